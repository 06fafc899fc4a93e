// The counters and value arrays that one raster cell or one plot collects.
#ifndef QUORVANE_CANOPYACCUMULATOR_HPP
#define QUORVANE_CANOPYACCUMULATOR_HPP

#include "base/mydefs.hpp"
#include "tools/sylvagrid/chunkedvaluearray.hpp"
#include "tools/sylvagrid/metricselection.hpp"

class CanopyAccumulator
{
public:
  CanopyAccumulator() = default;
  ~CanopyAccumulator() { free_arrays(); }
  CanopyAccumulator(const CanopyAccumulator&) = delete;
  CanopyAccumulator& operator=(const CanopyAccumulator&) = delete;

  // What add needs of the selection, copied where many points are added in a
  // row.
  struct Rules
  {
    explicit Rules(const MetricSelection& s)
      : cover_cutoff_q(s.cover_cutoff_q), height_cutoff_q(s.height_cutoff_q), need_heights(s.need_heights),
        need_intensities(s.need_intensities)
    {
    }
    I32 cover_cutoff_q, height_cutoff_q;
    BOOL need_heights, need_intensities;
  };

  // Adds one point: its quantized z, intensity and 3-bit return number.
  // Return number 0 counts as a first return for both cover counters, so that
  // the first returns above the cover cutoff are a subset of the first returns.
  inline void add(I32 Z, U16 intensity, U8 return_number, const MetricSelection& selection)
  {
    add(Z, intensity, return_number, Rules(selection));
  }

  __attribute__((always_inline)) inline void add(I32 Z, U16 intensity, U8 return_number, const Rules& rules)
  {
    num_all++;
    const BOOL first = (return_number <= 1);
    if (first) num_first++;
    if (Z >= rules.cover_cutoff_q)
    {
      num_above_cover_cutoff++;
      if (first) num_first_above_cover_cutoff++;
    }
    if (Z >= rules.height_cutoff_q)
    {
      num_above_height_cutoff++;
      if (rules.need_heights)
      {
        if (heights == nullptr) new_heights();
        heights->add_i32(Z);
      }
      if (rules.need_intensities)
      {
        if (intensities == nullptr) new_intensities();
        intensities->add_u16(intensity);
      }
    }
  }

  void free_arrays()
  {
    delete heights;
    heights = nullptr;
    delete intensities;
    intensities = nullptr;
  }

  I32 points_expected = 0;
  I32 num_all = 0;
  I32 num_above_height_cutoff = 0;
  I32 num_first = 0;
  I32 num_above_cover_cutoff = 0;
  I32 num_first_above_cover_cutoff = 0;
  ChunkedValueArray* heights = nullptr;
  ChunkedValueArray* intensities = nullptr;

private:
  __attribute__((noinline)) void new_heights() { heights = new ChunkedValueArray(4, FALSE); }
  __attribute__((noinline)) void new_intensities() { intensities = new ChunkedValueArray(2, TRUE); }
};

#endif
