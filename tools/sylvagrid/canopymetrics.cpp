/*
 * Turns the heights and intensities gathered in a CanopyAccumulator for one cell or plot into the
 * selected metrics. Raster mode, with a null table, stores integers through emit_value; plot mode
 * appends comma-prefixed text to a table row. compute emits in a fixed order: counts, height
 * metrics, intensity metrics, then cover and density. Each branch, including the ones without
 * points, emits one field per selected metric, so the columns stay aligned. The height branch
 * copies and sorts the heights once and shares that array with the moments, percentiles,
 * bincentiles, intervals and complexity index. Raster values are scaled integers, mostly
 * hundredths or thousandths, while text values are in real units.
 */
#include "tools/sylvagrid/canopymetrics.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>

// Single-precision constants, widened where they take part in F64 arithmetic.
static const F64 F32_0_01 = (F64)0.01f;
// A widened float constant differs slightly from the matching F64 literal, and every percentage
// and per-mille value here is computed with that float value.
static const F64 F32_1000 = (F64)1000.0f;

// Rounded F64 (halves away from zero) into an I32; out of range values are
// clamped and NaN becomes 0.
static inline I32 round_to_i32(F64 value)
{
  return checked_cast_from_double<I32>(round_half_away(value));
}

// Rounded F64 (halves away from zero) as an integral F64; a negative value
// that rounds to zero gives 0, not -0.
static inline F64 R(F64 value)
{
  return (F64)checked_cast_from_double<I64>(round_half_away(value));
}

// Linear interpolation at position x = percentage * (n - 1) * 0.01f of n sorted
// values, rounded half away from zero.
template <typename T>
static F64 interpolated(const T* v, I32 n, F64 x)
{
  // x is a fractional index, lo is its whole part and f the fraction; for example, x = 2.4 over
  // the values 10, 20, 30, 40 gives 30 * 0.6 + 40 * 0.4 = 34.
  const I32 lo = (I32)x;
  const F64 f = x - lo;
  // At or past the last index, the last value is returned unrounded, so v[lo + 1] is never read
  // beyond the array.
  if (lo + 1 >= n) return v[n - 1];
  return R(v[lo] * (1.0 - f) + v[lo + 1] * f);
}

template <typename T>
static F64 percentile(const T* v, I32 n, I32 p)
{
  // n must be at least 1, and a single value is its own percentile. For example, p = 50 over five
  // values gives x of about 2, which selects the middle value.
  if (n <= 1) return v[0];
  return interpolated(v, n, (F64)p * (F64)(n - 1) * F32_0_01);
}

// Formats into a 128-byte buffer, truncating longer text, and appends it to the row; it is only
// called in plot mode.
void CanopyMetrics::emit_text(const char* format, ...)
{
  char text[128];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  table->append(text);
}

// Raster mode stores value, plot mode prints the formatted field.
void CanopyMetrics::emit(I32 value, const char* format, ...)
{
  // Callers pass the number twice, as value and as a format argument, so one call serves both
  // modes; for example, intensity std passes the hundredths integer and v * 0.01.
  if (table == nullptr)
  {
    emit_value(value);
    return;
  }
  char text[128];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  table->append(text);
}

void CanopyMetrics::density_text(I32 value, BOOL have_points)
{
  // value is in thousandths of all points: fractions prints 237 as 0.237, otherwise it prints 23.7
  // percent. Without points, the zero keeps the same number of decimals.
  if (!have_points) emit_text(selection.fractions ? ",0.000" : ",0.0");
  else if (selection.fractions) emit_text(",%.3f", value * (F64)0.001f);
  else emit_text(",%.1f", value * (F64)0.1f);
}

// values and table are kept for the emit helpers, and count is reset at the start of each call.
void CanopyMetrics::compute(CanopyAccumulator* accumulator, F64 z_scale, F64 z_offset, I32* values, std::string* table)
{
  const MetricSelection& s = selection;
  this->values = values;
  this->table = table;
  count = 0;

  // 1 and 2: counts
  if (s.abv) emit(accumulator->num_above_height_cutoff, ",%d", accumulator->num_above_height_cutoff);
  if (s.all) emit(accumulator->num_all, ",%d", accumulator->num_all);

  // 3 to 15: heights
  if (s.need_heights)
  {
    // Height metrics need at least one accumulated height; otherwise placeholders keep the column
    // count.
    if (accumulator->heights && accumulator->heights->get_number() > 0) heights_metrics(accumulator, z_scale, z_offset);
    else no_heights_metrics(z_scale, z_offset);
  }

  // 16 to 25: intensities
  const BOOL any_intensity_metric = s.int_min || s.int_max || s.int_avg || s.int_qav || s.int_std || s.int_ske ||
                                    s.int_kur || !s.intensity_percentiles.empty() || s.num_intensity_counts > 0 ||
                                    s.num_intensity_densities > 0;
  if (any_intensity_metric)
  {
    if (accumulator->intensities && accumulator->intensities->get_number() > 0) intensity_metrics(accumulator);
    else no_intensity_metrics();
  }

  // 26 and 27: cover and density from the counters
  for (int which = 0; which < 2; which++)
  {
    if (which == 0 && !s.cov) continue;
    if (which == 1 && !s.dns) continue;
    // Cover uses first returns and density uses all returns, both as per mille above the cover
    // cutoff. For example, 30 of 120 first returns give v = 250, written as 25.0 or 0.250, and
    // with gap as 750, 75.0 or 0.750.
    const I32 F = (which == 0) ? accumulator->num_first : accumulator->num_all;
    const I32 C = (which == 0) ? accumulator->num_first_above_cover_cutoff : accumulator->num_above_cover_cutoff;
    if (F > 0)
    {
      const I32 v = round_to_i32((F64)C * F32_1000 / F);
      if (table == nullptr) emit_value(s.gap ? 1000 - v : v);
      else if (s.fractions) emit_text(",%.3f", s.gap ? 1.0 - v * 0.001 : v * 0.001);
      else emit_text(",%.1f", s.gap ? 100.0 - v * 0.1 : v * 0.1);
    }
    else
    {
      // With no returns the cover is 0, so gap reports the full 1000.
      if (table == nullptr) emit_value(s.gap ? 1000 : 0);
      else if (s.fractions) emit_text(s.gap ? ",1.000" : ",0.000");
      else emit_text(s.gap ? ",100.0" : ",0.0");
    }
  }

  // The accumulator's arrays are released once the record is emitted, so compute must be their
  // last reader.
  accumulator->free_arrays();
}

// Copies the heights (and, for the height of median intensity, their
// intensities) out of the accumulator and sorts them when a metric needs them
// in order. Returns the number of heights; sets Ih when the heights were sorted
// together with their intensities.
I32 CanopyMetrics::sorted_heights(CanopyAccumulator* accumulator, U16** Ih, BOOL* sorted)
{
  const MetricSelection& s = selection;
  const I32 n = accumulator->heights->get_number();
  heights.resize(n);
  // The size argument counts bytes: four per I32 height here, two per U16 intensity below.
  accumulator->heights->get_all(heights.data(), n * 4);
  I32* H = heights.data();
  *Ih = nullptr;
  *sorted = FALSE;
  // The height of median intensity needs each height paired with its intensity, so both arrays are
  // sorted together by height. If intensities are missing or their count differs, an error is
  // printed, Ih stays null, and the plain sort below runs.
  if (s.hom)
  {
    const I32 ni = accumulator->intensities ? accumulator->intensities->get_number() : 0;
    if (accumulator->intensities == nullptr)
    {
      fprintf(stderr, "ERROR: no intensities were accumulated\n");
    }
    else if (ni != n)
    {
      fprintf(stderr, "ERROR: num_heights %d != %d num_intensities\n", n, ni);
    }
    else
    {
      height_intensities.resize(n);
      accumulator->intensities->get_all(height_intensities.data(), n * 2);
      *Ih = height_intensities.data();
      sort_values(H, *Ih, 0, n - 1);
      *sorted = TRUE;
    }
  }
  // The plain sort runs when a metric needs order, or for hom when the paired sort could not run.
  if (!*sorted && (s.need_sorted_heights || s.hom))
  {
    sort_ascending(H, n, bins);
    *sorted = TRUE;
  }
  return n;
}

// Mean, quadratic mean, moments and height of median intensity of the lowest
// m heights.
CanopyMetrics::HeightMoments CanopyMetrics::height_moments(const I32* H, const U16* Ih, I32 m, F64 z_scale,
                                                          F64 z_offset) const
{
  const MetricSelection& s = selection;
  HeightMoments r;
  // avg_rel is the mean height above z_offset in real units, summed over the lowest m heights in
  // I64.
  if (s.avg || s.std || s.ske || s.kur)
  {
    I64 sum = 0;
    for (I32 i = 0; i < m; i++) sum += H[i];
    r.avg_rel = (F64)sum * z_scale / m;
  }
  if (s.qav)
  {
    F64 sum = 0.0;
    for (I32 i = 0; i < m; i++)
    {
      const F64 h = H[i] * z_scale + z_offset;
      sum += h * h;
    }
    // Unlike the other moments, qav uses absolute heights that include z_offset.
    r.qav = std::sqrt(sum / m);
  }
  // With fewer than two heights, std, ske and kur keep the values HeightMoments starts with.
  if ((s.std || s.ske || s.kur) && m > 1)
  {
    F64 a2 = 0.0, a3 = 0.0, a4 = 0.0;
    for (I32 i = 0; i < m; i++)
    {
      const F64 d = H[i] * z_scale - r.avg_rel;
      const F64 d2 = d * d;
      a2 += d2;
      a3 += d2 * d;
      a4 += d2 * d2;
    }
    const F64 var = a2 / (m - 1);
    r.std_dev = std::sqrt(var);
    // The variance is a sample variance over m − 1. Skewness and kurtosis are computed only when
    // it exceeds z_scale * 1e-6, so nearly equal heights never divide by a tiny number.
    if (var > z_scale * 1e-6)
    {
      r.ske = (a3 / (m - 1)) / (var * r.std_dev);
      r.kur = (a4 / (m - 1)) / (var * var);
    }
  }
  if (s.hom)
  {
    // hom takes the first index where the running intensity reaches half the total. For example,
    // intensities 10, 30, 20 give a total of 60 and a half of 30; the running sums 10 then 40
    // select index 1. Without paired intensities it falls back to the lowest height.
    I32 index = 0;
    if (Ih)
    {
      I64 total = 0;
      for (I32 i = 0; i < m; i++) total += Ih[i];
      const I64 half = total / 2;
      I64 running = 0;
      for (I32 i = 0; i < m; i++)
      {
        running += Ih[i];
        if (running >= half)
        {
          index = i;
          break;
        }
      }
    }
    r.hom_rel = H[index] * z_scale;
  }
  return r;
}

void CanopyMetrics::emit_height_moments(const I32* H, I32 n, const HeightMoments& r, F64 z_scale, F64 z_offset)
{
  const MetricSelection& s = selection;
  if (table == nullptr)
  {
    // In raster mode, min and max are quantized heights and the rest are hundredths of real units
    // relative to z_offset, with qav's offset subtracted back out.
    if (s.min) emit_value(H[0]);
    if (s.max) emit_value(H[n - 1]);
    if (s.avg) emit_value(round_to_i32(100.0 * r.avg_rel));
    if (s.qav) emit_value(round_to_i32(100.0 * (r.qav - z_offset)));
    if (s.std) emit_value(round_to_i32(100.0 * r.std_dev));
    if (s.ske) emit_value(round_to_i32(100.0 * r.ske));
    if (s.kur) emit_value(round_to_i32(100.0 * r.kur));
    if (s.hom) emit_value(round_to_i32(100.0 * r.hom_rel));
  }
  else
  {
    if (s.min) emit_text(",%g", H[0] * z_scale + z_offset);
    if (s.max) emit_text(",%g", H[n - 1] * z_scale + z_offset);
    // Text mode rounds to the quantization step before adding z_offset; for example, with z_scale
    // 0.01, an avg_rel of 12.3456 prints 12.35 plus the offset.
    if (s.avg) emit_text(",%g", R(r.avg_rel / z_scale) * z_scale + z_offset);
    if (s.qav) emit_text(",%g", R((r.qav - z_offset) / z_scale) * z_scale + z_offset);
    if (s.std) emit_text(",%g", R(r.std_dev / z_scale) * z_scale);
    if (s.ske) emit_text(",%g", R(r.ske / z_scale) * z_scale);
    if (s.kur) emit_text(",%g", R(r.kur / z_scale) * z_scale);
    if (s.hom) emit_text(",%g", R(r.hom_rel / z_scale) * z_scale + z_offset);
  }
}

// Bincentiles, computed from the largest to the smallest percentage with a
// carried position, emitted in list order.
void CanopyMetrics::emit_bincentiles(const I32* H, I32 n)
{
  const MetricSelection& s = selection;
  const I32 nb = (I32)s.height_bincentiles.size();
  if (nb == 0) return;
  fractions.assign(nb, 0.0f);
  std::vector<F64> raster_fractions(nb, 0.0);
  // With fewer than two heights every fraction stays 0.
  if (n > 1)
  {
    const I64 cutoff = s.height_cutoff_q;
    F64 top = H[n - 1];
    // top is the highest height, or the interpolated height at b_upper percent when that is below
    // 100.
    if (s.b_upper < 100.0f) top = interpolated(H, n, (F64)(n - 1) * (F64)s.b_upper * F32_0_01);
    I32 k = n - 1;
    for (I32 b = nb - 1; b >= 0; b--)
    {
      // threshold is the given percentage of the way from the cutoff to top, in quantized units. k
      // only moves down, so the percentages must ascend in list order. For example, cutoff 0, top
      // 100 and 50 percent give threshold 50; over the heights 0, 20, 40, 60, 80, 100, raster mode
      // stops at k = 2, a fraction of 0.4.
      const I64 threshold = cutoff + (I64)R((top - cutoff) * (F64)s.height_bincentiles[b] * F32_0_01);
      // Raster mode stops at the first height not above the threshold and text mode at the first
      // height below it. With threshold 40 in the example above, raster mode gives 0.4 and text
      // mode 0.2.
      if (table == nullptr)
        while (k > 0 && H[k] > threshold) k--;
      else
        while (k > 0 && H[k] >= threshold) k--;
      raster_fractions[b] = (F64)k / (n - 1);
      fractions[b] = (F32)raster_fractions[b];
    }
  }
  for (I32 b = 0; b < nb; b++)
  {
    // Raster mode stores per mille, and text mode prints a fraction or a percent from the F32
    // copy.
    if (table == nullptr) emit_value(round_to_i32(raster_fractions[b] * F32_1000));
    else if (s.fractions) emit_text(",%.3f", (F64)fractions[b]);
    else emit_text(",%.1f", (F64)(fractions[b] * 100.0f));
  }
}

// Counts and densities of height intervals [c[j-1], c[j]).
void CanopyMetrics::emit_height_intervals(const I32* H, I32 n, I32 num_all, F64 z_scale, F64 z_offset)
{
  const MetricSelection& s = selection;
  for (int which = 0; which < 2; which++)
  {
    const std::vector<F32>& breaks = (which == 0) ? s.height_count_breaks : s.height_density_breaks;
    const I32 intervals = (which == 0) ? s.num_height_counts : s.num_height_densities;
    if (intervals <= 0) continue;
    // Heights below the first break are skipped, then each interval counts heights in
    // [breaks[j-1], breaks[j]) by advancing i. This needs sorted heights, ascending breaks and
    // intervals + 1 entries in breaks; heights at or above the last break are never counted.
    I32 i = 0;
    while (i < n && H[i] * z_scale + z_offset < (F64)breaks[0]) i++;
    for (I32 j = 1; j <= intervals; j++)
    {
      I32 c = 0;
      while (i < n && H[i] * z_scale + z_offset < (F64)breaks[j])
      {
        i++;
        c++;
      }
      if (which == 0)
      {
        emit(c, ",%d", c);
      }
      else
      {
        // The density is per mille of all points, not of the heights that were counted.
        const I32 density = (num_all > 0) ? round_to_i32((F64)c * F32_1000 / num_all) : 0;
        if (table == nullptr) emit_value(density);
        else density_text(density, num_all > 0);
      }
    }
  }
}

// Vertical complexity index per bin size.
void CanopyMetrics::emit_vci(const I32* H, I32 n, F64 z_scale)
{
  const MetricSelection& s = selection;
  for (F32 size : s.vci_bin_sizes)
  {
    F64 vci = 0.0;
    if (n > 1)
    {
      // For example, a size of 0.5 with z_scale 0.01 gives a width of 50 quantized units.
      I64 w = (I64)R((F64)size / z_scale);
      if (w < 1) w = 1; // a bin must advance by at least one unit
      const I64 cutoff = s.height_cutoff_q;
      F64 sum = 0.0;
      I32 occupied = 0;
      I32 i = 0;
      while (i < n)
      {
        const I64 bin = ((I64)H[i] - cutoff) / w; // heights are at or above the cutoff
        I32 c = 0;
        // Consecutive sorted heights with the same bin index form one run, so each run is one
        // occupied bin.
        while (i < n && ((I64)H[i] - cutoff) / w == bin)
        {
          i++;
          c++;
        }
        const F64 p = (F64)c / n;
        sum += p * std::log(p);
        occupied++;
      }
      // vci is the Shannon entropy of the bin shares divided by the log of the number of occupied
      // bins, so one bin gives 0 and equal shares give 1; for example, two bins of two heights
      // each give 1.0.
      if (occupied >= 2) vci = -sum / std::log((F64)occupied);
    }
    if (table == nullptr) emit_value(round_to_i32(vci * F32_1000));
    else emit_text(",%.3f", vci);
  }
}

void CanopyMetrics::heights_metrics(CanopyAccumulator* accumulator, F64 z_scale, F64 z_offset)
{
  const MetricSelection& s = selection;
  U16* Ih = nullptr;
  BOOL sorted = FALSE;
  const I32 n = sorted_heights(accumulator, &Ih, &sorted);
  const I32* H = heights.data();

  // the statistics use the lowest m heights
  I32 m = n;
  // When s_upper is below 100, the statistics use m = ceil((n − 1) * s_upper percent) sorted
  // heights; for example, n = 11 with 95 gives 9.5 and m = 10.
  if (sorted && s.s_upper < 100.0f && n > 1)
  {
    const F64 product = (F64)(n - 1) * (F64)s.s_upper * F32_0_01;
    m = (I32)product;
    if (m < product) m++;
  }
  // min, max and the percentiles below still use all n heights.
  emit_height_moments(H, n, height_moments(H, Ih, m, z_scale, z_offset), z_scale, z_offset);

  for (I32 p : s.height_percentiles)
  {
    const F64 value = percentile(H, n, p);
    // Raster percentiles stay in quantized units, since interpolated already rounds them, while
    // text converts to real heights.
    if (table == nullptr) emit_value(checked_cast_from_double<I32>(value));
    else emit_text(",%g", value * z_scale + z_offset);
  }
  emit_bincentiles(H, n);
  emit_height_intervals(H, n, accumulator->num_all, z_scale, z_offset);
  emit_vci(H, n, z_scale);
}

void CanopyMetrics::no_heights_metrics(F64 z_scale, F64 z_offset)
{
  const MetricSelection& s = selection;
  if (table == nullptr)
  {
    // For example, with z_offset 2 and z_scale 0.01, raster min, max and the percentiles get −200
    // (height 0 quantized), and avg, qav and hom also get −200 (hundredths relative to the
    // offset).
    const I32 zero_z = round_to_i32(-z_offset / z_scale);
    const I32 zero_rel = round_to_i32(-100.0 * z_offset);
    if (s.min) emit_value(zero_z);
    if (s.max) emit_value(zero_z);
    if (s.avg) emit_value(zero_rel);
    if (s.qav) emit_value(zero_rel);
    if (s.std) emit_value(0);
    if (s.ske) emit_value(0);
    if (s.kur) emit_value(0);
    if (s.hom) emit_value(zero_rel);
    for (size_t i = 0; i < s.height_percentiles.size(); i++) emit_value(zero_z);
    const size_t zeros = s.height_bincentiles.size() + s.num_height_counts + s.num_height_densities + s.vci_bin_sizes.size();
    for (size_t i = 0; i < zeros; i++) emit_value(0);
    return;
  }
  // Text mode writes zeros in each field's format, in the same order as the raster fields.
  const BOOL flags[8] = {s.min, s.max, s.avg, s.qav, s.std, s.ske, s.kur, s.hom};
  for (BOOL f : flags)
    if (f) emit_text(",0.00");
  for (size_t i = 0; i < s.height_percentiles.size(); i++) emit_text(",0.00");
  for (size_t i = 0; i < s.height_bincentiles.size(); i++) emit_text(s.fractions ? ",0.000" : ",0.0");
  for (I32 i = 0; i < s.num_height_counts; i++) emit_text(",0");
  for (I32 i = 0; i < s.num_height_densities; i++) emit_text(s.fractions ? ",0.000" : ",0.0");
  for (size_t i = 0; i < s.vci_bin_sizes.size(); i++) emit_text(",0.000");
}

void CanopyMetrics::intensity_metrics(CanopyAccumulator* accumulator)
{
  const MetricSelection& s = selection;
  const I32 ni = accumulator->intensities->get_number();
  intensities.resize(ni);
  accumulator->intensities->get_all(intensities.data(), ni * 2);
  U16* I = intensities.data();
  // int_min, int_max, the percentiles and the intervals all read the array as sorted, so
  // need_sorted_intensities must be set whenever any of them is.
  if (s.need_sorted_intensities) sort_ascending(I, ni, bins);

  U64 sum = 0, sum_of_squares = 0;
  for (I32 i = 0; i < ni; i++)
  {
    sum += I[i];
    sum_of_squares += (U64)I[i] * I[i];
  }
  const F64 iavg = (F64)sum / ni;
  F64 std_dev = 0.0, ske = 0.0, kur = 0.0;
  if ((s.int_std || s.int_ske || s.int_kur) && ni > 1)
  {
    F64 a2 = 0.0, a3 = 0.0, a4 = 0.0;
    for (I32 i = 0; i < ni; i++)
    {
      const F64 d = I[i] - iavg;
      const F64 d2 = d * d;
      a2 += d2;
      a3 += d2 * d;
      a4 += d2 * d2;
    }
    const F64 var = a2 / (ni - 1);
    std_dev = std::sqrt(var);
    // The threshold is absolute here because intensities are unscaled integers.
    if (var > 1e-6)
    {
      ske = (a3 / (ni - 1)) / (var * std_dev);
      kur = (a4 / (ni - 1)) / (var * var);
    }
  }
  if (s.int_min) emit(I[0], ",%d", (I32)I[0]);
  if (s.int_max) emit(I[ni - 1], ",%d", (I32)I[ni - 1]);
  if (s.int_avg)
  {
    // The average is rounded half up by adding 0.5.
    const I32 v = (iavg < 0.0) ? 0 : (I32)(iavg + 0.5);
    emit(v, ",%d", v);
  }
  if (s.int_qav)
  {
    // the quadratic mean of the intensities, which never exceeds 65535
    const I32 v = round_to_i32(std::sqrt((F64)sum_of_squares / ni));
    emit(v, ",%d", v);
  }
  const BOOL flags[3] = {s.int_std, s.int_ske, s.int_kur};
  const F64 moments[3] = {std_dev, ske, kur};
  for (int k = 0; k < 3; k++)
  {
    if (!flags[k]) continue;
    const I32 v = round_to_i32(100.0 * moments[k]);
    // Moments are stored as hundredths and printed as the same rounded value; for example, a std
    // of 12.3456 stores 1235 and prints 12.35.
    emit(v, ",%g", v * 0.01);
  }
  for (I32 p : s.intensity_percentiles)
  {
    const I32 v = checked_cast_from_double<I32>(percentile(I, ni, p));
    emit(v, ",%d", v);
  }
  for (int which = 0; which < 2; which++)
  {
    const std::vector<I32>& breaks = (which == 0) ? s.intensity_count_breaks : s.intensity_density_breaks;
    const I32 intervals = (which == 0) ? s.num_intensity_counts : s.num_intensity_densities;
    if (intervals <= 0) continue;
    // This is the same interval walk as for heights, with integer breaks.
    I32 i = 0;
    while (i < ni && (I32)I[i] < breaks[0]) i++;
    for (I32 j = 1; j <= intervals; j++)
    {
      I32 c = 0;
      while (i < ni && (I32)I[i] < breaks[j])
      {
        i++;
        c++;
      }
      if (which == 0)
      {
        emit(c, ",%d", c);
      }
      else
      {
        const I32 num_all = accumulator->num_all;
        const I32 density = (num_all > 0) ? round_to_i32((F64)c * F32_1000 / num_all) : 0;
        if (table == nullptr) emit_value(density);
        else density_text(density, num_all > 0);
      }
    }
  }
}

void CanopyMetrics::no_intensity_metrics()
{
  const MetricSelection& s = selection;
  if (table == nullptr)
  {
    // The BOOL flags are summed as a count of selected fields, matching the number
    // intensity_metrics emits.
    const size_t zeros = (size_t)(s.int_min + s.int_max + s.int_avg + s.int_qav + s.int_std + s.int_ske + s.int_kur) +
                         s.intensity_percentiles.size() + s.num_intensity_counts + s.num_intensity_densities;
    for (size_t i = 0; i < zeros; i++) emit_value(0);
    return;
  }
  const BOOL counts[4] = {s.int_min, s.int_max, s.int_avg, s.int_qav};
  for (BOOL f : counts)
    if (f) emit_text(",0");
  const BOOL moments[3] = {s.int_std, s.int_ske, s.int_kur};
  for (BOOL f : moments)
    if (f) emit_text(",0.00");
  for (size_t i = 0; i < s.intensity_percentiles.size(); i++) emit_text(",0");
  for (I32 i = 0; i < s.num_intensity_counts; i++) emit_text(",0");
  for (I32 i = 0; i < s.num_intensity_densities; i++) emit_text(s.fractions ? ",0.000" : ",0.0");
}
