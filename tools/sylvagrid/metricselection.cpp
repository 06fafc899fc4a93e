/*
 * Turns a MetricSelection into what the accumulation needs and what the writers emit.
 * get_metric_outputs walks the selection in fixed catalogue order (rows 1 to 27) and makes one
 * MetricOutput per selected single metric, per list value or per interval, and
 * get_number_of_outputs counts that same list. set_interval_counts must run after the break lists
 * are filled and before any_selected or get_metric_outputs, which see break lists only through the
 * num_ counts. set_needed_flags derives the accumulator flags from the same fields, and
 * quantize_cutoffs is redone for each file's z scale and offset.
 */
#include "tools/sylvagrid/metricselection.hpp"

#include <cstdio>

I32 MetricSelection::get_number_of_outputs() const
{
  // Counts by building the whole catalogue, so the count always matches the writers that
  // get_metric_outputs names.
  return (I32)get_metric_outputs(*this).size();
}

BOOL MetricSelection::any_selected() const
{
  // gap and fractions only change names and scales, so they do not count as a selection; a break
  // list with one break gives zero intervals and selects nothing.
  return abv || all || min || max || avg || qav || std || ske || kur || hom || int_min || int_max || int_avg ||
         int_qav || int_std || int_ske || int_kur || cov || dns || !height_percentiles.empty() ||
         !height_bincentiles.empty() || num_height_counts > 0 || num_height_densities > 0 || !vci_bin_sizes.empty() ||
         !intensity_percentiles.empty() || num_intensity_counts > 0 || num_intensity_densities > 0;
}

void MetricSelection::set_interval_counts()
{
  // Breaks {2, 5, 10} give 2 intervals; a single break gives 0, the same as an empty list.
  num_height_counts = height_count_breaks.empty() ? 0 : (I32)height_count_breaks.size() - 1;
  num_height_densities = height_density_breaks.empty() ? 0 : (I32)height_density_breaks.size() - 1;
  num_intensity_counts = intensity_count_breaks.empty() ? 0 : (I32)intensity_count_breaks.size() - 1;
  num_intensity_densities = intensity_density_breaks.empty() ? 0 : (I32)intensity_density_breaks.size() - 1;
}

void MetricSelection::set_needed_flags()
{
  const BOOL height_lists = !height_percentiles.empty() || !height_bincentiles.empty() ||
                            !height_count_breaks.empty() || !height_density_breaks.empty() || !vci_bin_sizes.empty();
  // An upper bound below 100 makes the moment metrics need the sorted heights too: s_upper 95 with
  // only avg sets need_heights and need_sorted_heights, while s_upper 100 with only avg needs
  // unsorted heights.
  const BOOL upper = (s_upper < 100.0f) && (avg || qav || std || ske || kur);
  need_heights = min || max || avg || qav || std || ske || kur || hom || height_lists || upper;
  need_sorted_heights = min || max || hom || height_lists || upper;
  need_heights_with_intensities = hom;
  // Higher moments pull in the lower ones: kur alone sets need_sum, need_std and need_kur.
  need_sum = avg || std || ske || kur;
  need_sum_of_squares = qav;
  need_std = std || ske || kur;
  need_ske = ske;
  need_kur = kur;
  const BOOL intensity_lists =
      !intensity_percentiles.empty() || !intensity_count_breaks.empty() || !intensity_density_breaks.empty();
  // hom needs intensities as well as heights, paired through need_heights_with_intensities.
  need_intensities = hom || int_min || int_max || int_avg || int_qav || int_std || int_ske || int_kur || intensity_lists;
  need_sorted_intensities = int_min || int_max || intensity_lists;
  need_int_sum = int_avg || int_std || int_ske || int_kur;
  need_int_sum_of_squares = int_qav;
  need_int_std = int_std || int_ske || int_kur;
  need_int_ske = int_ske;
  need_int_kur = int_kur;
}

void MetricSelection::quantize_cutoffs(F32 height_cutoff, F32 cover_cutoff, F64 z_scale, F64 z_offset)
{
  // Cutoffs become stored z units: cutoff 2.0 with offset 0 and scale 0.01 gives about 200, so
  // cutoffs compare with raw integer z without unscaling each point.
  height_cutoff_q = I32_QUANTIZE(((F64)height_cutoff - z_offset) / z_scale);
  cover_cutoff_q = I32_QUANTIZE(((F64)cover_cutoff - z_offset) / z_scale);
}

F64 MetricOutput::get_scale(F64 z_scale, BOOL fractions) const
{
  switch (scale)
  {
  // Height extremes and percentiles are kept in stored z units, so each file's own z scale
  // converts them back.
  case METRIC_SCALE_Z: return z_scale;
  case METRIC_SCALE_CENTI: return 0.01;
  // A stored 500 is written as 0.5 with fractions and as 50 without.
  case METRIC_SCALE_FRACTION: return fractions ? 0.001 : 0.1;
  case METRIC_SCALE_MILLI: return 0.001;
  default: return 1.0;
  }
}

F64 MetricOutput::get_offset(F64 z_offset) const
{
  // Only the METRIC_OFFSET_Z outputs shift by the file's z_offset; every other output gets 0.
  return (offset == METRIC_OFFSET_Z) ? z_offset : 0.0;
}

// The two-digit appendix: the decimal text of value + 100 with its leading '1'
// replaced by the letter.
static std::string two_digits(char letter, I32 value)
{
  char text[32];
  // Value 5 prints "105" and becomes "p05"; value 95 becomes "p95", so both appendices keep two
  // digits.
  snprintf(text, sizeof(text), "%d", value + 100);
  text[0] = letter;
  return text;
}

static std::string column_text(const char* format, I32 value)
{
  char text[64];
  // With ",p%0.2d" the value 5 gives ",p05", matching the two-digit appendix.
  snprintf(text, sizeof(text), format, value);
  return text;
}

static std::string indexed_name(const char* name, I32 index)
{
  char text[96];
  // For example "height_count_writers[3]".
  snprintf(text, sizeof(text), "%s[%d]", name, index);
  return text;
}

std::vector<MetricOutput> get_metric_outputs(const MetricSelection& s)
{
  std::vector<MetricOutput> outputs;
  // Appends one output with list_index -1, appendix "_" plus the name and column "," plus the
  // name; is_unsigned is TRUE only for the 16-bit writers.
  auto single = [&](BOOL selected, I32 row, const char* name, const char* writer, I32 nbits, MetricScale scale,
                    MetricOffset offset) {
    if (!selected) return;
    outputs.push_back(MetricOutput{row, -1, std::string("_") + name, std::string(",") + name, writer, nbits,
                                   nbits == 16, scale, offset});
  };
  // The order of these calls and loops is the row order of the outputs, and with it the order of
  // writers and columns.
  single(s.abv, 1, "abv", "all_returns_above_height_cutoff_writer", 32, METRIC_SCALE_ONE, METRIC_OFFSET_ZERO);
  single(s.all, 2, "all", "all_returns_writer", 32, METRIC_SCALE_ONE, METRIC_OFFSET_ZERO);
  single(s.min, 3, "min", "height_minimum_writer", 32, METRIC_SCALE_Z, METRIC_OFFSET_Z);
  single(s.max, 4, "max", "height_maximum_writer", 32, METRIC_SCALE_Z, METRIC_OFFSET_Z);
  single(s.avg, 5, "avg", "height_average_writer", 32, METRIC_SCALE_CENTI, METRIC_OFFSET_Z);
  single(s.qav, 6, "qav", "height_quadratic_average_writer", 32, METRIC_SCALE_CENTI, METRIC_OFFSET_Z);
  single(s.std, 7, "std", "height_stddev_writer", 32, METRIC_SCALE_CENTI, METRIC_OFFSET_ZERO);
  single(s.ske, 8, "ske", "height_skewness_writer", 32, METRIC_SCALE_CENTI, METRIC_OFFSET_ZERO);
  single(s.kur, 9, "kur", "height_kurtosis_writer", 32, METRIC_SCALE_CENTI, METRIC_OFFSET_ZERO);
  single(s.hom, 10, "hom", "height_home_writer", 32, METRIC_SCALE_CENTI, METRIC_OFFSET_Z);
  // Percentile names come from the value and list_index from the position: {50, 95} gives "_p50"
  // and "_p95" at indices 0 and 1.
  for (size_t i = 0; i < s.height_percentiles.size(); i++)
  {
    I32 v = s.height_percentiles[i];
    outputs.push_back(MetricOutput{11, (I32)i, "_" + two_digits('p', v), column_text(",p%0.2d", v),
                                   indexed_name("height_percentile_writers", (I32)i), 32, FALSE, METRIC_SCALE_Z,
                                   METRIC_OFFSET_Z});
  }
  for (size_t i = 0; i < s.height_bincentiles.size(); i++)
  {
    I32 v = s.height_bincentiles[i];
    outputs.push_back(MetricOutput{12, (I32)i, "_" + two_digits('b', v), column_text(",b%0.2d", v),
                                   indexed_name("height_bincentile_writers", (I32)i), 32, FALSE,
                                   METRIC_SCALE_FRACTION, METRIC_OFFSET_ZERO});
  }
  // Count and density outputs are named by interval index, not by break value: 3 breaks give
  // "_c00" and "_c01".
  for (I32 i = 0; i < s.num_height_counts; i++)
    outputs.push_back(MetricOutput{13, i, "_" + two_digits('c', i), column_text(",c%0.2d", i),
                                   indexed_name("height_count_writers", i), 32, FALSE, METRIC_SCALE_ONE,
                                   METRIC_OFFSET_ZERO});
  for (I32 i = 0; i < s.num_height_densities; i++)
    outputs.push_back(MetricOutput{14, i, "_" + two_digits('d', i), column_text(",d%0.2d", i),
                                   indexed_name("height_density_writers", i), 32, FALSE, METRIC_SCALE_FRACTION,
                                   METRIC_OFFSET_ZERO});
  for (size_t i = 0; i < s.vci_bin_sizes.size(); i++)
  {
    // "_1i" with the two characters after the underscore replaced by "vc"
    std::string appendix = "_" + two_digits('v', (I32)i);
    // Index 3 gives "_v03", which becomes "_vc3", matching the column ",vc3".
    appendix[2] = 'c';
    outputs.push_back(MetricOutput{15, (I32)i, appendix, column_text(",vc%0.1d", (I32)i),
                                   indexed_name("vci_bin_writers", (I32)i), 32, FALSE, METRIC_SCALE_MILLI,
                                   METRIC_OFFSET_ZERO});
  }
  // These four are 16-bit and thus unsigned; the intensity moments below are 32-bit and scaled by
  // 0.01.
  single(s.int_min, 16, "int_min", "intensity_minimum_writer", 16, METRIC_SCALE_ONE, METRIC_OFFSET_ZERO);
  single(s.int_max, 17, "int_max", "intensity_maximum_writer", 16, METRIC_SCALE_ONE, METRIC_OFFSET_ZERO);
  single(s.int_avg, 18, "int_avg", "intensity_average_writer", 16, METRIC_SCALE_ONE, METRIC_OFFSET_ZERO);
  single(s.int_qav, 19, "int_qav", "intensity_quadratic_average_writer", 16, METRIC_SCALE_ONE, METRIC_OFFSET_ZERO);
  single(s.int_std, 20, "int_std", "intensity_stddev_writer", 32, METRIC_SCALE_CENTI, METRIC_OFFSET_ZERO);
  single(s.int_ske, 21, "int_ske", "intensity_skewness_writer", 32, METRIC_SCALE_CENTI, METRIC_OFFSET_ZERO);
  single(s.int_kur, 22, "int_kur", "intensity_kurtosis_writer", 32, METRIC_SCALE_CENTI, METRIC_OFFSET_ZERO);
  for (size_t i = 0; i < s.intensity_percentiles.size(); i++)
  {
    I32 v = s.intensity_percentiles[i];
    // Intensity percentiles are the one list written as unsigned 16-bit values.
    outputs.push_back(MetricOutput{23, (I32)i, "_int_" + two_digits('p', v), column_text(",int_p%0.2d", v),
                                   indexed_name("intensity_percentile_writers", (I32)i), 16, TRUE,
                                   METRIC_SCALE_ONE, METRIC_OFFSET_ZERO});
  }
  for (I32 i = 0; i < s.num_intensity_counts; i++)
    outputs.push_back(MetricOutput{24, i, "_int_" + two_digits('c', i), column_text(",int_c%0.2d", i),
                                   indexed_name("intensity_count_writers", i), 32, FALSE, METRIC_SCALE_ONE,
                                   METRIC_OFFSET_ZERO});
  for (I32 i = 0; i < s.num_intensity_densities; i++)
    outputs.push_back(MetricOutput{25, i, "_int_" + two_digits('d', i), column_text(",int_d%0.2d", i),
                                   indexed_name("intensity_density_writers", i), 32, FALSE,
                                   METRIC_SCALE_FRACTION, METRIC_OFFSET_ZERO});
  // gap changes only the appendix and column of cover and density; their row, scale and offset
  // stay the same.
  if (s.cov)
    outputs.push_back(MetricOutput{26, -1, s.gap ? "_cov_gap" : "_cov", s.gap ? ",cov_gap" : ",cov",
                                   "canopy_cover_writer", 32, FALSE, METRIC_SCALE_FRACTION, METRIC_OFFSET_ZERO});
  if (s.dns)
    outputs.push_back(MetricOutput{27, -1, s.gap ? "_dns_gap" : "_dns", s.gap ? ",dns_gap" : ",dns",
                                   "canopy_density_writer", 32, FALSE, METRIC_SCALE_FRACTION, METRIC_OFFSET_ZERO});
  return outputs;
}
