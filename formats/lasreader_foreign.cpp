/*
 * Holds the shared code of the foreign readers. begin_open and finish_open bracket every open: the
 * first resets the header's identification, creation date and per-open state, and the second
 * applies a variant's scale factors and offsets once the header has been read. With
 * VARIANT_AFTER_OPEN_CONVERT, finish_open keeps the file's own quantization in file_quantizer and
 * arms convert_point_quantization, which requantizes each point's integers into the header's. The
 * default quantization helpers fill in the header's scales, offsets and requantized box. quantize
 * counts I32 overflows per axis for report_overflows, and open_file and close_file own the FILE
 * and any decompressor pipe.
 */
#include "formats/lasreader_foreign.hpp"

#include "core/fopen_compressed.hpp"
#include "platform/platform.hpp"

#include <cstring>

LASreaderForeign::LASreaderForeign(VariantTiming timing)
  : variant_timing(timing), scale_factor(nullptr), offset(nullptr), variant_rescale(FALSE), variant_reoffset(FALSE),
    convert_armed(FALSE), bounding_box_exact(TRUE), file(nullptr), piped(FALSE)
{
  // The requested arrays stay null until set_scale_factor or set_offset allocates them.
  for (int i = 0; i < 3; i++)
  {
    variant_scale[i] = 0.0;
    variant_offset[i] = 0.0;
    convert_axis[i] = FALSE;
    overflow_I32[i] = 0;
  }
}

LASreaderForeign::~LASreaderForeign()
{
  if (file) close_file();
  delete[] scale_factor;
  delete[] offset;
}

// The array is allocated on first use and then reused, so the caller's values are copied and the
// caller keeps its own pointer. A null argument frees the array, and the default quantization then
// chooses every value itself.
void LASreaderForeign::set_scale_factor(const F64* scale_factor)
{
  if (scale_factor)
  {
    if (this->scale_factor == nullptr) this->scale_factor = new F64[3];
    for (int i = 0; i < 3; i++) this->scale_factor[i] = scale_factor[i];
  }
  else
  {
    delete[] this->scale_factor;
    this->scale_factor = nullptr;
  }
}

void LASreaderForeign::set_offset(const F64* offset)
{
  if (offset)
  {
    if (this->offset == nullptr) this->offset = new F64[3];
    for (int i = 0; i < 3; i++) this->offset[i] = offset[i];
  }
  else
  {
    delete[] this->offset;
    this->offset = nullptr;
  }
}

void LASreaderForeign::request_rescale(F64 x_scale_factor, F64 y_scale_factor, F64 z_scale_factor)
{
  variant_rescale = TRUE;
  variant_scale[0] = x_scale_factor;
  variant_scale[1] = y_scale_factor;
  variant_scale[2] = z_scale_factor;
}

void LASreaderForeign::request_reoffset(F64 x_offset, F64 y_offset, F64 z_offset)
{
  variant_reoffset = TRUE;
  variant_offset[0] = x_offset;
  variant_offset[1] = y_offset;
  variant_offset[2] = z_offset;
}

// The leap day is added from March on whenever the year divides by 4: 1 March 2024 gives 59 + 1 +
// 1 = 61. The day itself is not range-checked.
U16 LASreaderForeign::creation_day_of_year(I32 year, I32 month, I32 day)
{
  static const I32 days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (month < 1 || month > 12) return 0;
  I32 d = days_before_month[month - 1] + day;
  if ((year % 4) == 0 && month >= 3) d++;
  return (U16)d;
}

void LASreaderForeign::begin_open(const char* reader_name, const char* file_name, BOOL clean_header)
{
  // an area query of an earlier file (a merged reader's files, a reopen)
  // holds nothing of this one: the box that the open learns is the
  // header's, and whoever set the query sets it again
  if (area_kind) inside_none();
  if (clean_header) header.clean();
  memset(header.system_identifier, 0, sizeof(header.system_identifier));
  // The copy leaves out the literal's terminating zero and relies on the memset above to end the
  // text.
  memcpy(header.system_identifier, LAS_FOREIGN_SYSTEM_IDENTIFIER, sizeof(LAS_FOREIGN_SYSTEM_IDENTIFIER) - 1);
  memset(header.generating_software, 0, sizeof(header.generating_software));
  snprintf(header.generating_software, sizeof(header.generating_software), "via %s (%d)", reader_name, LAS_FOREIGN_VERSION);
  header.file_creation_day = 0;
  header.file_creation_year = 0;
  int year, month, day;
  if (file_name && platform::file_creation_date(file_name, &year, &month, &day))
  {
    header.file_creation_day = creation_day_of_year(year, month, day);
    header.file_creation_year = (U16)year;
  }
  // These are reset on every open, so a reopen never converts with the previous file's settings or
  // keeps its exactness flag.
  convert_armed = FALSE;
  bounding_box_exact = TRUE;
  p_count = 0;
  if (variant_timing == VARIANT_BEFORE_OPEN)
  {
    if (variant_rescale) set_scale_factor(variant_scale);
    if (variant_reoffset) set_offset(variant_offset);
  }
}

void LASreaderForeign::finish_open()
{
  p_count = 0;
  convert_armed = FALSE;
  if (variant_timing == VARIANT_BEFORE_OPEN) return;
  // The file's own quantization is saved before the header is patched, because the conversion
  // needs both the old and the new values.
  file_quantizer = header;
  F64* scales[3] = {&header.x_scale_factor, &header.y_scale_factor, &header.z_scale_factor};
  F64* offsets[3] = {&header.x_offset, &header.y_offset, &header.z_offset};
  for (int i = 0; i < 3; i++)
  {
    convert_axis[i] = FALSE;
    // A requested scale of 0 leaves that axis alone. An axis is marked for conversion only when a
    // requested value actually differs.
    if (variant_rescale && variant_scale[i] != 0.0 && variant_scale[i] != *scales[i])
    {
      *scales[i] = variant_scale[i];
      convert_axis[i] = TRUE;
    }
    if (variant_reoffset && variant_offset[i] != *offsets[i])
    {
      *offsets[i] = variant_offset[i];
      convert_axis[i] = TRUE;
    }
  }
  // Only the CONVERT timing arms the conversion. With VARIANT_AFTER_OPEN the header is patched,
  // and the points are quantized with the new values directly.
  if (variant_timing == VARIANT_AFTER_OPEN_CONVERT) convert_armed = convert_axis[0] || convert_axis[1] || convert_axis[2];
}

void LASreaderForeign::convert_point_quantization()
{
  I32* coordinates[3] = {&point.X, &point.Y, &point.Z};
  const F64 old_scales[3] = {file_quantizer.x_scale_factor, file_quantizer.y_scale_factor, file_quantizer.z_scale_factor};
  const F64 old_offsets[3] = {file_quantizer.x_offset, file_quantizer.y_offset, file_quantizer.z_offset};
  const F64 new_scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
  const F64 new_offsets[3] = {header.x_offset, header.y_offset, header.z_offset};
  for (int i = 0; i < 3; i++)
  {
    if (!convert_axis[i]) continue;
    const F64 c = (F64)*coordinates[i];
    // When the offsets are equal the offset drops out. For example, X 1234 at scale 0.01 converted
    // to scale 0.001 gives 12340.
    if (old_offsets[i] == new_offsets[i]) *coordinates[i] = I32_QUANTIZE_WRAP(c * old_scales[i] / new_scales[i]);
    else *coordinates[i] = I32_QUANTIZE_WRAP(((c * old_scales[i] + old_offsets[i]) - new_offsets[i]) / new_scales[i]);
  }
}

void LASreaderForeign::populate_scale_and_offset()
{
  // scale factors
  if (header.min_x > -360 && header.min_y > -360 && header.max_x < 360 && header.max_y < 360)
  {
    header.x_scale_factor = 0.0000001;
    header.y_scale_factor = 0.0000001;
  }
  else
  {
    header.x_scale_factor = 0.01;
    header.y_scale_factor = 0.01;
  }
  header.z_scale_factor = 0.01;
  // Any non-zero requested scale factor replaces the default for its axis.
  if (scale_factor)
  {
    if (scale_factor[0] != 0.0) header.x_scale_factor = scale_factor[0];
    if (scale_factor[1] != 0.0) header.y_scale_factor = scale_factor[1];
    if (scale_factor[2] != 0.0) header.z_scale_factor = scale_factor[2];
  }
  populate_offsets();
}

void LASreaderForeign::populate_offsets()
{
  if (offset)
  {
    header.x_offset = offset[0];
    header.y_offset = offset[1];
    header.z_offset = offset[2];
    return;
  }
  header.x_offset = default_offset(header.min_x, header.max_x, header.x_scale_factor);
  header.y_offset = default_offset(header.min_y, header.max_y, header.y_scale_factor);
  header.z_offset = default_offset(header.min_z, header.max_z, header.z_scale_factor);
}

F64 LASreaderForeign::default_offset(F64 min, F64 max, F64 scale)
{
  // A NaN bound also fails these comparisons and gives an offset of 0.
  if (!(F64_MIN < min && min < F64_MAX && F64_MIN < max && max < F64_MAX)) return 0.0;
  // the truncated centre is bounded so that its product with 10^7 stays a 64-bit integer
  const F64 limit = (F64)(I64_MAX / 10000000);
  // This is the range centre in units, divided by 10^7 and truncated. For example, min 500000, max
  // 600000 and scale 0.01 give 1.1e8 * 5e-8 = 5.5, which truncates to 5, so the offset is 5e7 *
  // 0.01 = 500000.
  F64 centre = std::trunc((min + max) / scale * 0.00000005);
  if (centre > limit) centre = limit;
  else if (centre < -limit) centre = -limit;
  const I64 units = checked_cast_from_double<I64>(centre) * (I64)10000000;
  return (F64)units * scale;
}

void LASreaderForeign::populate_bounding_box()
{
  // Each bound is quantized and turned back into a coordinate, giving the value a point at that
  // bound would read back as.
  const F64 min_x = header.get_x(header.get_X(header.min_x));
  const F64 max_x = header.get_x(header.get_X(header.max_x));
  const F64 min_y = header.get_y(header.get_Y(header.min_y));
  const F64 max_y = header.get_y(header.get_Y(header.max_y));
  const F64 min_z = header.get_z(header.get_Z(header.min_z));
  const F64 max_z = header.get_z(header.get_Z(header.max_z));
  struct Bound
  {
    F64* v;
    F64 requantized;
    const char* name;
    char axis;
    F64 scale;
  } bounds[6] = {
    {&header.min_x, min_x, "min_x", 'x', header.x_scale_factor}, {&header.max_x, max_x, "max_x", 'x', header.x_scale_factor},
    {&header.min_y, min_y, "min_y", 'y', header.y_scale_factor}, {&header.max_y, max_y, "max_y", 'y', header.y_scale_factor},
    {&header.min_z, min_z, "min_z", 'z', header.z_scale_factor}, {&header.max_z, max_z, "max_z", 'z', header.z_scale_factor},
  };
  for (const Bound& b : bounds)
  {
    // A bound of exactly 0 counts as not positive. A positive bound that comes back as 0 or below,
    // or the reverse, keeps its old value and prints a warning suggesting a coarser scale.
    if ((*b.v > 0) == (b.requantized > 0))
    {
      *b.v = b.requantized;
    }
    else
    {
      fprintf(stderr, "WARNING: quantization sign flip for %s from %g to %g.\n", b.name, *b.v, b.requantized);
      fprintf(stderr, "         set scale factor for %c coarser than %g with '-rescale'\n", b.axis, b.scale);
    }
  }
}

I32 LASreaderForeign::quantize(F64 value, U32 axis, F64 offset, F64 scale)
{
  // The value is rounded half away from zero into 64 bits first, so a result outside the I32 range
  // can be detected before it is cut down.
  const I64 q = checked_cast_from_double<I64>(round_half_away((value - offset) / scale));
  if (q < (I64)I32_MIN || q > (I64)I32_MAX) overflow_I32[axis]++;
  // Only the low 32 bits are kept, so a q of 2^32 + 5 yields 5, and the overflow has already been
  // counted.
  return (I32)(U32)(U64)q;
}

void LASreaderForeign::report_overflows()
{
  static const char axes[3] = {'x', 'y', 'z'};
  for (int i = 0; i < 3; i++)
  {
    if (overflow_I32[i])
    {
      fprintf(stderr, "WARNING: total of %" PRId64 " integer overflows in %c\n", overflow_I32[i], axes[i]);
      // The count is reset after it is printed, so each close reports only the overflows since the
      // last report.
      overflow_I32[i] = 0;
    }
  }
}

void LASreaderForeign::close(BOOL close_stream)
{
  (void)close_stream;
  report_overflows();
  if (file) close_file();
}

BOOL LASreaderForeign::open_file(const char* file_name, const char* mode, I32 buffer_size, BOOL packed, BOOL reopening)
{
  if (file) close_file();
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  bool is_piped = false;
  if (packed) file = fopen_compressed(file_name, mode, &is_piped);
  else file = fopen(file_name, mode);
  // The pipe flag is recorded here because close_file must close a decompressor's pipe differently
  // from a plain file.
  piped = is_piped ? TRUE : FALSE;
  if (file == nullptr)
  {
    piped = FALSE;
    if (reopening) fprintf(stderr, "ERROR: cannot reopen file '%s'\n", file_name);
    else fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name);
    return FALSE;
  }
  // setvbuf comes right after the open because the C library needs it before any other operation
  // on the stream.
  if (buffer_size > 0 && setvbuf(file, nullptr, _IOFBF, (size_t)buffer_size) != 0)
  {
    fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", buffer_size);
  }
  return TRUE;
}

BOOL LASreaderForeign::close_file()
{
  if (file == nullptr) return TRUE;
  BOOL ok = TRUE;
  if (piped) ok = close_piped(file);
  else ok = (fclose(file) == 0);
  // file is cleared even when the close fails, so a second close_file (from close or the
  // destructor) does nothing.
  file = nullptr;
  piped = FALSE;
  return ok;
}
