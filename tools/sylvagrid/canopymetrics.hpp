// The metrics of one finished raster cell or plot, in catalogue order.
#ifndef QUORVANE_CANOPYMETRICS_HPP
#define QUORVANE_CANOPYMETRICS_HPP

#include "base/mydefs.hpp"
#include "tools/sylvagrid/canopyaccumulator.hpp"
#include "tools/sylvagrid/metricselection.hpp"

#include <string>
#include <vector>

class CanopyMetrics
{
public:
  explicit CanopyMetrics(const MetricSelection& selection) : selection(selection) {}

  // Computes every selected metric of the accumulator for a file with the
  // given z scale factor and offset. Raster mode (table == NULL): stores one
  // integer per output of get_metric_outputs into values, in that order.
  // Plot mode: appends the comma-separated fields of the table row to table.
  // Destroys the accumulator's arrays afterwards.
  void compute(CanopyAccumulator* accumulator, F64 z_scale, F64 z_offset, I32* values, std::string* table);

private:
  void emit_value(I32 value) { values[count++] = value; }
  void emit_text(const char* format, ...);
  void emit(I32 value, const char* format, ...);

  struct HeightMoments
  {
    F64 avg_rel = 0.0; // mean of the heights relative to the z offset
    F64 qav = 0.0;     // quadratic mean of the real heights
    F64 std_dev = 0.0, ske = 0.0, kur = 0.0;
    F64 hom_rel = 0.0; // height of median intensity relative to the z offset
  };

  void heights_metrics(CanopyAccumulator* accumulator, F64 z_scale, F64 z_offset);
  I32 sorted_heights(CanopyAccumulator* accumulator, U16** Ih, BOOL* sorted);
  HeightMoments height_moments(const I32* H, const U16* Ih, I32 m, F64 z_scale, F64 z_offset) const;
  void emit_height_moments(const I32* H, I32 n, const HeightMoments& r, F64 z_scale, F64 z_offset);
  void emit_bincentiles(const I32* H, I32 n);
  void emit_height_intervals(const I32* H, I32 n, I32 num_all, F64 z_scale, F64 z_offset);
  void emit_vci(const I32* H, I32 n, F64 z_scale);
  void no_heights_metrics(F64 z_scale, F64 z_offset);
  void intensity_metrics(CanopyAccumulator* accumulator);
  void no_intensity_metrics();
  void density_text(I32 value, BOOL have_points);

  const MetricSelection& selection;
  I32* values = nullptr;
  std::string* table = nullptr;
  I32 count = 0;
  std::vector<I32> heights;
  std::vector<U16> height_intensities;
  std::vector<U16> intensities;
  std::vector<F32> fractions;
  std::vector<U32> bins; // scratch of the sorts
};

#endif
