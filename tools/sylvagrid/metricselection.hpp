// The selection of canopy metrics of one run, and the catalogue that orders
// them: one raster writer (or one table column) per selected metric.
#ifndef QUORVANE_METRICSELECTION_HPP
#define QUORVANE_METRICSELECTION_HPP

#include "base/mydefs.hpp"

#include <string>
#include <vector>

class MetricSelection
{
public:
  // single-valued metrics, rows 1 to 10, 16 to 22, 26 and 27 of the catalogue
  BOOL abv = FALSE, all = FALSE;
  BOOL min = FALSE, max = FALSE, avg = FALSE, qav = FALSE, std = FALSE, ske = FALSE, kur = FALSE, hom = FALSE;
  BOOL int_min = FALSE, int_max = FALSE, int_avg = FALSE, int_qav = FALSE, int_std = FALSE, int_ske = FALSE, int_kur = FALSE;
  BOOL cov = FALSE, dns = FALSE;
  BOOL gap = FALSE, fractions = FALSE;

  // value lists; the break lists hold the breaks (k + 1 breaks give k intervals)
  // and the number of intervals is kept beside them after parsing
  std::vector<I32> height_percentiles;
  std::vector<I32> height_bincentiles;
  std::vector<F32> height_count_breaks;
  std::vector<F32> height_density_breaks;
  std::vector<F32> vci_bin_sizes;
  std::vector<I32> intensity_percentiles;
  std::vector<I32> intensity_count_breaks;
  std::vector<I32> intensity_density_breaks;
  I32 num_height_counts = 0, num_height_densities = 0, num_intensity_counts = 0, num_intensity_densities = 0;

  F32 s_upper = 100.0f;
  F32 b_upper = 100.0f;

  BOOL need_heights = FALSE;
  BOOL need_sorted_heights = FALSE;
  BOOL need_heights_with_intensities = FALSE;
  BOOL need_sum = FALSE;
  BOOL need_sum_of_squares = FALSE;
  BOOL need_std = FALSE;
  BOOL need_ske = FALSE;
  BOOL need_kur = FALSE;
  BOOL need_intensities = FALSE;
  BOOL need_sorted_intensities = FALSE;
  BOOL need_int_sum = FALSE;
  BOOL need_int_sum_of_squares = FALSE;
  BOOL need_int_std = FALSE;
  BOOL need_int_ske = FALSE;
  BOOL need_int_kur = FALSE;

  // the two cutoffs in quantized z of the current input file
  I32 height_cutoff_q = 0;
  I32 cover_cutoff_q = 0;

  // Number of metric values one cell or plot emits (the number of writers).
  I32 get_number_of_outputs() const;
  // TRUE when at least one metric is selected.
  BOOL any_selected() const;
  // Converts the break lists into interval counts (n + 1 breaks give n
  // intervals; one break gives none).
  void set_interval_counts();
  // Sets the "needed" flags from the selected metrics and lists: which raw
  // values the accumulators keep and which sorts and sums the metrics take.
  void set_needed_flags();
  // The two cutoffs in quantized z of a file with this z scale and offset.
  void quantize_cutoffs(F32 height_cutoff, F32 cover_cutoff, F64 z_scale, F64 z_offset);
};

// How a writer turns the stored integer into the written value.
enum MetricScale { METRIC_SCALE_ONE, METRIC_SCALE_Z, METRIC_SCALE_CENTI, METRIC_SCALE_FRACTION, METRIC_SCALE_MILLI };
enum MetricOffset { METRIC_OFFSET_ZERO, METRIC_OFFSET_Z };

// One output of the catalogue: one raster writer or one table column.
struct MetricOutput
{
  I32 row;               // catalogue row 1 to 27
  I32 list_index;        // index into the value list (-1 for single-valued metrics)
  std::string appendix;  // "_max", "_p95", "_c00", "_vc0", "_int_p50", "_cov_gap", ...
  std::string column;    // ",max", ",p95", ...
  std::string writer_name; // name in the "ERROR: opening %s with name" messages
  I32 nbits;             // 16 or 32
  BOOL is_unsigned;      // 16-bit writers only
  MetricScale scale;
  MetricOffset offset;

  // the writer's scale and offset for the current file's z scale and offset
  F64 get_scale(F64 z_scale, BOOL fractions) const;
  F64 get_offset(F64 z_offset) const;
};

// Every selected metric in catalogue order, lists in list (or interval) order.
std::vector<MetricOutput> get_metric_outputs(const MetricSelection& selection);

#endif
