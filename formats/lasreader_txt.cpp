/*
 * Reads point clouds from text, one point per line. Each line is split on spaces, commas, tabs and
 * semicolons and read field by field as a parse string of one-character symbols directs, filling a
 * LAS point and its extra-bytes attributes. open_stream sets up attributes, point format and
 * header, then parses the first point. It may first run a populate pass over the whole input to
 * count points, returns and bounds, then rewind. Without that pass, the header starts from the
 * first point and grows as read_point_default reads, and at the end fit_quantization may coarsen
 * the x and y scale for later passes. Streams that cannot be read twice are copied to a temporary
 * file when a second pass is needed.
 */
#include "formats/lasreader_txt.hpp"

#include "core/fopen_compressed.hpp"
#include "platform/platform.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace
{
// parse skips any run of these, so several separators in a row count as one.
inline bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == ';'; }

// "%lf": the leading part of the text that converts.
inline bool scan_f64(const char* s, F64* v)
{
  char* end;
  *v = strtod(s, &end);
  // Success only means some text converted; "nan" and "inf" succeed too, and only the coordinate
  // fields reject them.
  return end != s;
}

inline bool scan_f32(const char* s, F32* v)
{
  char* end;
  *v = strtof(s, &end);
  return end != s;
}

// "%d", with values beyond the I32 range clamped to it.
inline bool scan_i32(const char* s, I32* v)
{
  char* end;
  errno = 0;
  const long long l = strtoll(s, &end, 10);
  if (end == s) return false;
  *v = (l < (long long)I32_MIN) ? I32_MIN : ((l > (long long)I32_MAX) ? I32_MAX : (I32)l);
  return true;
}

// "%x" into an unsigned 32-bit value (larger values clamped).
inline bool scan_hex(const char* s, U32* v)
{
  char* end;
  const unsigned long long l = strtoull(s, &end, 16);
  if (end == s) return false;
  *v = (l > 0xFFFFFFFFull) ? 0xFFFFFFFFu : (U32)l;
  return true;
}

// Two hexadecimal characters ("%2x"); false when the first is no hex digit.
inline bool scan_hex2(const char* s, U32* v)
{
  U32 r = 0;
  int n = 0;
  for (; n < 2 && s[n]; n++)
  {
    const char c = s[n];
    U32 d;
    if (c >= '0' && c <= '9') d = (U32)(c - '0');
    else if (c >= 'a' && c <= 'f') d = (U32)(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = (U32)(c - 'A' + 10);
    else break;
    r = (r << 4) | d;
  }
  // "ff0" gives 255 and a final single "f" gives 15; "g1" fails. A non-hex second character ends
  // the value after one digit.
  if (n == 0) return false;
  *v = r;
  return true;
}

// The low bits of an integer-valued double, formed through a 64-bit integer
// (values beyond it are clamped first).
inline U64 low_bits(F64 v) { return (U64)checked_cast_from_double<I64>(v); }

// The scale factors that the default x and y quantization coarsens to,
// finest first, when a finer one cannot hold the extent of the points.
const F64 coarser_scales[] = {0.0000001, 0.000001, 0.00001, 0.0001, 0.001, 0.01};

// Whether every coordinate in [min, max] quantizes into a 32-bit integer
// (rounded half away from zero) with this scale factor and offset.
bool quantization_holds(F64 min, F64 max, F64 scale, F64 offset)
{
  const F64 low = (min - offset) / scale;
  const F64 high = (max - offset) / scale;
  // The half-unit bounds follow from rounding half away from zero. With scale 0.01 and offset 0,
  // 21474836.47 maps to 2147483647 and holds, while 21474836.48 maps to 2147483648 and does not.
  return low > -2147483648.5 && high < 2147483647.5;
}

// memcpy writes in native byte order without needing the target to be aligned.
void put_f32(U8* p, F32 v) { memcpy(p, &v, 4); }
void put_f64(U8* p, F64 v) { memcpy(p, &v, 8); }
void put_i64(U8* p, I64 v) { memcpy(p, &v, 8); }
} // namespace

LASreaderTXT::LASreaderTXT()
  : LASreaderForeign(VARIANT_AFTER_OPEN), point_type(0), translate_intensity(0.0f), scale_intensity(1.0f), translate_scan_angle(0.0f),
    scale_scan_angle(1.0f), skip_lines(0), populated_header(FALSE), ipts(FALSE), iptx(FALSE), file_is_stdin(FALSE), line(nullptr),
    line_capacity(0), line_length(0), number_attributes(0), ptx_cols(0), ptx_rows(0), grown_count(0), ply_rules(FALSE),
    box_first_pass(FALSE), box_pass(FALSE), spooled(FALSE), box_margin(0.0), left_out_of_area(0)
{
  for (int i = 0; i < LAS_TXT_MAX_ATTRIBUTES; i++)
  {
    attribute_data_types[i] = 0;
    attribute_has_description[i] = FALSE;
    attribute_scales[i] = 1.0;
    attribute_offsets[i] = 0.0;
    attribute_pre_scales[i] = 1.0;
    attribute_pre_offsets[i] = 0.0;
    // 2e307 stands for "no no-data value given"; init_attributes tests for exactly this value.
    attribute_no_data[i] = 2e307;
    attribute_starts[i] = 0;
  }
  memset(ptx_translation, 0, sizeof(ptx_translation));
  memset(ptx_rotation, 0, sizeof(ptx_rotation));
  memset(ptx_matrix, 0, sizeof(ptx_matrix));
}

LASreaderTXT::~LASreaderTXT()
{
  clean();
  // line was grown by getline, so it is released with free.
  free(line);
}

void LASreaderTXT::set_pts(BOOL pts)
{
  ipts = pts;
  // PTS intensities get 2048 added before the range check and storage in parse_field.
  translate_intensity = 2048.0f;
  scale_intensity = 1.0f;
}

void LASreaderTXT::set_ptx(BOOL ptx)
{
  iptx = ptx;
  translate_intensity = 0.0f;
  // PTX intensities are multiplied by 4095, so 0.5 is stored as 2048 after rounding.
  scale_intensity = 4095.0f;
}

BOOL LASreaderTXT::add_attribute(I32 data_type, const char* name, const char* description, F64 scale, F64 offset, F64 pre_scale, F64 pre_offset,
                                 F64 no_data)
{
  if (number_attributes >= LAS_TXT_MAX_ATTRIBUTES)
  {
    fprintf(stderr, "ERROR: no more than %d extra bytes attributes\n", LAS_TXT_MAX_ATTRIBUTES);
    return FALSE;
  }
  const I32 i = number_attributes;
  attribute_data_types[i] = data_type;
  // An unnamed attribute gets a name from its index, for example "attribute 3".
  if (name) attribute_names[i] = name;
  else attribute_names[i] = "attribute " + std::to_string(i);
  // The flag keeps a missing description apart from an empty one, so init_attributes can pass
  // nullptr to LASattribute.
  attribute_has_description[i] = (description != nullptr);
  attribute_descriptions[i] = description ? description : "";
  attribute_scales[i] = scale;
  attribute_offsets[i] = offset;
  attribute_pre_scales[i] = pre_scale;
  attribute_pre_offsets[i] = pre_offset;
  attribute_no_data[i] = no_data;
  number_attributes++;
  return TRUE;
}

void LASreaderTXT::drop_stream()
{
  // Standard input is never closed, only forgotten. A decompressor's pipe needs close_piped rather
  // than fclose.
  if (file && !file_is_stdin)
  {
    if (piped) close_piped(file);
    else fclose(file);
  }
  file = nullptr;
  piped = FALSE;
  file_is_stdin = FALSE;
}

void LASreaderTXT::clean()
{
  // no draining here: the input is abandoned
  drop_stream();
  spooled = FALSE;
  parse_string.clear();
  skip_lines = 0;
  populated_header = FALSE;
}

BOOL LASreaderTXT::read_line()
{
  if (file == nullptr) return FALSE;
  // getline grows line and line_capacity as needed; the length includes the line end and is -1 at
  // the end or on error.
  line_length = getline(&line, &line_capacity, file);
  return line_length >= 0;
}

void LASreaderTXT::warn_skipping(const char* parse_string)
{
  // the line without its line end
  size_t n = line_length > 0 ? (size_t)line_length : 0;
  if (n && line[n - 1] == '\n') n--;
  if (n && line[n - 1] == '\r') n--;
  std::string shown(line, n);
  // The box-first pass reads the same lines again in its keeping pass, which gives the warning, so
  // each bad line is reported once.
  if (box_pass) return; // the pass that keeps the points warns
  fprintf(stderr, "WARNING: cannot parse '%s' with '%s'. skipping ...\n", shown.c_str(), parse_string);
}

BOOL LASreaderTXT::parse_next_line(const char* parse_string)
{
  // Only the end of the input ends the loop; lines that do not parse are warned about and skipped.
  while (read_line())
  {
    if (parse(parse_string)) return TRUE;
    warn_skipping(parse_string);
  }
  return FALSE;
}

BOOL LASreaderTXT::parse_attribute_value(I32 index, F64 v)
{
  // The index must name an attribute in the header and in these arrays, and the point must have
  // extra bytes to write to.
  if (index < 0 || index >= header.number_attributes || index >= LAS_TXT_MAX_ATTRIBUTES || point.extra_bytes == nullptr) return FALSE;
  // Under ply_rules, the pre-scale and pre-offset apply only to attributes added through
  // add_attribute.
  if (!ply_rules || index < number_attributes)
  {
    // Multiply first, then subtract: pre-scale 10 and pre-offset 5 turn 2 into 15.
    if (attribute_pre_scales[index] != 1.0) v = v * attribute_pre_scales[index];
    if (attribute_pre_offsets[index] != 0.0) v = v - attribute_pre_offsets[index];
  }
  const LASattribute& a = header.attributes[index];
  U8* p = point.extra_bytes + header.attribute_starts[index];
  const I32 type = a.get_type();
  struct Range { const char* name; I32 lo, hi; };
  // The table is looked up by the attribute type itself.
  static const Range ranges[4] = {{"U8", 0, 255}, {"I8", -128, 127}, {"U16", 0, 65535}, {"I16", -32768, 32767}};
  switch (type)
  {
  case LAS_ATTRIBUTE_U8:
  case LAS_ATTRIBUTE_I8:
  case LAS_ATTRIBUTE_U16:
  case LAS_ATTRIBUTE_I16:
  {
    if (a.has_offset()) v -= a.offset[0];
    if (a.has_scale()) v /= a.scale[0];
    // The stored integer is (v - offset) / scale. For example, offset 100 and scale 0.1 turn
    // 112.34 into 123.4, quantized to 123.
    I32 r = I32_QUANTIZE(v);
    const Range& range = ranges[type];
    if (r < range.lo || r > range.hi)
    {
      fprintf(stderr, "WARNING: attribute %d of type %s is %d. clamped to [%d %d] range.\n", index, range.name, r, range.lo, range.hi);
      // Out-of-range values are clamped after the warning: 300 as U8 becomes 255.
      r = (r < range.lo) ? range.lo : range.hi;
    }
    if (type == LAS_ATTRIBUTE_U8) *p = (U8)r;
    else if (type == LAS_ATTRIBUTE_I8) *p = (U8)(I8)r;
    else
    {
      const U16 u = (U16)r;
      memcpy(p, &u, 2);
    }
    break;
  }
  case LAS_ATTRIBUTE_U32:
  case LAS_ATTRIBUTE_I32:
  {
    if (a.has_offset()) v -= a.offset[0];
    if (a.has_scale()) v /= a.scale[0];
    U32 u;
    // U32 turns negatives into 0 and rounds half up (4.5 gives 5). I32 rounds half away from zero,
    // and a negative value is stored by its two's complement bits.
    if (type == LAS_ATTRIBUTE_U32) u = (v < 0) ? 0u : (U32)low_bits(std::trunc(v + 0.5));
    else u = (U32)low_bits(round_half_away(v));
    memcpy(p, &u, 4);
    break;
  }
  case LAS_ATTRIBUTE_F32:
    put_f32(p, (F32)v);
    break;
  case LAS_ATTRIBUTE_F64:
    put_f64(p, v);
    break;
  default:
    fprintf(stderr, "WARNING: attribute %d not (yet) implemented.\n", index);
    return FALSE;
  }
  return TRUE;
}

// The return number or (returns) the number of returns: four bits for the
// extended point types, three bits for the others.
void LASreaderTXT::set_return_field(BOOL returns, I32 n, BOOL extended)
{
  if (extended)
  {
    // Out-of-range values warn but are still masked, not clamped: 9 in three bits is stored as 1.
    if (n < 0 || n > 15)
    {
      if (returns) fprintf(stderr, "WARNING: number of returns of given pulse %d is out of range of four bits\n", n);
      else fprintf(stderr, "WARNING: return number %d is out of range of four bits\n", n);
    }
    if (returns) point.set_extended_number_of_returns((U8)(n & 15));
    else point.set_extended_return_number((U8)(n & 15));
  }
  else
  {
    if (n < 0 || n > 7)
    {
      if (returns) fprintf(stderr, "WARNING: number of returns of given pulse %d is out of range of three bits\n", n);
      else fprintf(stderr, "WARNING: return number %d is out of range of three bits\n", n);
    }
    if (returns) point.set_number_of_returns((U8)(n & 7));
    else point.set_return_number((U8)(n & 7));
  }
}

// The withheld (h), keypoint (k), synthetic (g) and overlap (o) flags.
void LASreaderTXT::set_flag_field(char symbol, I32 n)
{
  // Any nonzero value sets the flag; only 'g' is taken without a range warning.
  if (symbol == 'h' && (n < 0 || n > 1)) fprintf(stderr, "WARNING: withheld flag %d is out of range of single bit\n", n);
  if (symbol == 'k' && (n < 0 || n > 1)) fprintf(stderr, "WARNING: keypoint flag %d is out of range of single bit\n", n);
  if (symbol == 'o' && (n < 0 || n > 1)) fprintf(stderr, "WARNING: overlap flag %d is out of range of single bit\n", n);
  const U8 v = (n != 0) ? 1 : 0;
  // The bit is set in the extended flags byte and, for h, k and g, also in the legacy flag, so
  // both kinds of point type read the same. Overlap exists only in the extended byte.
  U8 flags = point.get_extended_classification_flags();
  const U8 bit = (symbol == 'g') ? 0x01 : ((symbol == 'k') ? 0x02 : ((symbol == 'h') ? 0x04 : 0x08));
  flags = v ? (U8)(flags | bit) : (U8)(flags & ~bit);
  point.set_extended_classification_flags(flags);
  if (symbol == 'h') point.set_withheld_flag(v);
  else if (symbol == 'k') point.set_keypoint_flag(v);
  else if (symbol == 'g') point.set_synthetic_flag(v);
}

void LASreaderTXT::set_classification_field(I32 n, BOOL extended)
{
  if (ply_rules)
  {
    if (n < 0 || n > 255)
    {
      fprintf(stderr, "WARNING: classification %d is out of range of unsigned char\n", n);
      n = (n < 0) ? 0 : 255;
    }
    // Under ply_rules the legacy classification is set only for 0 to 31 and otherwise keeps its
    // earlier value.
    if (n <= 31) point.set_classification((U8)n);
    point.extended_classification = (U8)n;
  }
  else if (n < 0)
  {
    fprintf(stderr, "WARNING: classification %d is negative. zeroing ...\n", n);
    point.set_classification(0);
    point.extended_classification = 0;
  }
  else if (extended)
  {
    // For extended types, 40 sets extended classification 40 with legacy 0, and 300 clamps to 255,
    // also with legacy 0.
    if (n > 255)
    {
      fprintf(stderr, "WARNING: extended classification %d is larger than 255. clamping ...\n", n);
      point.extended_classification = 255;
      point.set_classification(0);
    }
    else
    {
      point.extended_classification = (U8)n;
      point.set_classification((n <= 31) ? (U8)n : 0);
    }
  }
  else if (n > 31)
  {
    // For legacy types, 40 is clamped to 31 in both fields.
    fprintf(stderr, "WARNING: classification %d is larger than 31. clamping ...\n", n);
    point.set_classification(31);
    point.extended_classification = 31;
  }
  else
  {
    point.set_classification((U8)n);
    point.extended_classification = (U8)n;
  }
}

// 'H': three two-character hexadecimal numbers, never beyond the line.
// Returns where the field's rest begins.
const char* LASreaderTXT::parse_hex_rgb(const char* l)
{
  U32 c;
  for (int k = 0; k < 3; k++)
  {
    // Stops at the line's terminator, so a short field never reads beyond it.
    if (l[0] == '\0') break;
    // A pair whose first character is not hex leaves that channel as it was; "ff8000" gives 255,
    // 128, 0.
    if (scan_hex2(l, &c)) point.rgb[k] = (U16)c;
    // A single last character advances by one, so l never passes the terminator.
    l += (l[1] == '\0') ? 1 : 2;
  }
  return l;
}

// 'J': a six-digit hexadecimal intensity.
const char* LASreaderTXT::parse_hex_intensity(const char* l)
{
  U32 h;
  if (scan_hex(l, &h))
  {
    const F64 w = (F64)h * 5.960464832810452e-08 * 255;
    // The scaled value is clamped to 0..255.
    point.intensity = (w <= 0) ? 0 : ((w >= 255) ? 255 : (U16)w);
  }
  // At most six characters are passed; parse's rest-of-field loop skips any remaining hex digits.
  for (int k = 0; k < 6 && *l; k++) l++;
  return l;
}

// Reads the field at l for one symbol of the parse string. l is moved past
// what the field's own rule reads (hexadecimal fields) and s past the
// symbol's own characters ("(12)").
LASreaderTXT::FieldResult LASreaderTXT::parse_field(char symbol, const char*& l, const char*& s, BOOL extended)
{
  I32 n;
  F64 d;
  F32 f;
  switch (symbol)
  {
  case 'x':
  case 'y':
  case 'z':
    // "nan" and "inf" convert, but a point needs a place
    if (!scan_f64(l, &d) || !std::isfinite(d)) return FIELD_FAILED;
    // x, y and z map to coordinates 0, 1 and 2.
    point.coordinates[symbol - 'x'] = d;
    return FIELD_READ;
  case 't':
    if (!scan_f64(l, &point.gps_time)) return FIELD_FAILED;
    return FIELD_READ;
  case 'R':
  case 'G':
  case 'B':
  case 'I':
    if (!scan_i32(l, &n)) return FIELD_FAILED;
    // 'I' writes the fourth entry. The U16 cast keeps the low bits, so 70000 is stored as 4464.
    point.rgb[symbol == 'R' ? 0 : (symbol == 'G' ? 1 : (symbol == 'B' ? 2 : 3))] = (U16)n;
    return FIELD_READ;
  case 's':
    // Nothing is read; parse's rest-of-field loop passes over the field.
    return FIELD_READ;
  case 'i':
  {
    if (!scan_f32(l, &f)) return FIELD_FAILED;
    if (translate_intensity != 0.0f) f = f + translate_intensity;
    if (scale_intensity != 1.0f) f = f * scale_intensity;
    if (f < 0.0f || f >= 65535.5f) fprintf(stderr, "WARNING: intensity %g is out of range of unsigned short\n", f);
    // The rounded value keeps its low 16 bits in the cast, so 65536 is stored as 0, after the
    // warning.
    point.intensity = (f < 0.0f) ? 0 : (U16)low_bits(std::trunc((F64)f + 0.5));
    return FIELD_READ;
  }
  case 'a':
  {
    if (!scan_f32(l, &f)) return FIELD_FAILED;
    // ply_rules keep the value as read, without the translation and scale.
    if (!ply_rules)
    {
      if (translate_scan_angle != 0.0f) f = f + translate_scan_angle;
      if (scale_scan_angle != 1.0f) f = f * scale_scan_angle;
    }
    if (f < -128.0f || f > 127.0f) fprintf(stderr, "WARNING: scan angle %g is out of range of char\n", f);
    // Both angles are rounded half away from zero; values beyond the target type wrap in the
    // casts.
    if (extended) point.extended_scan_angle = (I16)(U16)low_bits(round_half_away((F64)(F32)(f * 166.66667f)));
    else point.scan_angle_rank = (I8)(U8)low_bits(round_half_away((F64)f));
    return FIELD_READ;
  }
  case 'n':
  case 'r':
    if (!scan_i32(l, &n)) return FIELD_FAILED;
    set_return_field(symbol == 'n', n, extended);
    return FIELD_READ;
  case 'h':
  case 'k':
  case 'g':
  case 'o':
    if (!scan_i32(l, &n)) return FIELD_FAILED;
    set_flag_field(symbol, n);
    return FIELD_READ;
  case 'l':
    if (!scan_i32(l, &n)) return FIELD_FAILED;
    if (n < 0 || n > 3) fprintf(stderr, "WARNING: scanner channel %d is out of range of two bits\n", n);
    point.set_extended_scanner_channel((U8)(n & 3));
    return FIELD_READ;
  case 'E':
    if (!scan_i32(l, &n)) return FIELD_FAILED;
    if (n < 0 || n > 3) fprintf(stderr, "WARNING: terrasolid echo encoding %d is out of range of 0 to 3\n", n);
    // 0 gives return 1 of 1, 1 gives 1 of 2, 3 gives 2 of 2; 2 and any out-of-range value give 2
    // of 3.
    if (n == 0) { point.set_return_number(1); point.set_number_of_returns(1); }
    else if (n == 1) { point.set_return_number(1); point.set_number_of_returns(2); }
    else if (n == 3) { point.set_return_number(2); point.set_number_of_returns(2); }
    else { point.set_return_number(2); point.set_number_of_returns(3); }
    return FIELD_READ;
  case 'c':
    if (!scan_i32(l, &n)) return FIELD_FAILED;
    set_classification_field(n, extended);
    return FIELD_READ;
  case 'u':
    if (!scan_i32(l, &n)) return FIELD_FAILED;
    if (n < 0 || n > 255) fprintf(stderr, "WARNING: user data %d is out of range of unsigned char\n", n);
    point.user_data = U8_CLAMP(n);
    return FIELD_READ;
  case 'p':
    if (!scan_i32(l, &n)) return FIELD_FAILED;
    if (n < 0 || n > 65535) fprintf(stderr, "WARNING: point source ID %d is out of range of unsigned short\n", n);
    point.point_source_ID = U16_CLAMP(n);
    return FIELD_READ;
  case 'e':
    if (!scan_i32(l, &n)) return FIELD_FAILED;
    if (n < 0 || n > 1) fprintf(stderr, "WARNING: edge of flight line flag %d is out of range of boolean flag\n", n);
    point.set_edge_of_flight_line(n != 0 ? 1 : 0);
    return FIELD_READ;
  case 'd':
    if (!scan_i32(l, &n)) return FIELD_FAILED;
    if (n < 0 || n > 1) fprintf(stderr, "WARNING: direction of scan flag %d is out of range of boolean flag\n", n);
    point.set_scan_direction_flag(n != 0 ? 1 : 0);
    return FIELD_READ;
  case 'H':
    l = parse_hex_rgb(l);
    return FIELD_READ;
  case 'J':
    l = parse_hex_intensity(l);
    return FIELD_READ;
  case '(':
  {
    I32 index = 0;
    // s is moved onto the digits and left on ')', which parse's loop then steps past.
    s++;
    while (*s >= '0' && *s <= '9')
    {
      // The cap keeps a long run of digits from overflowing while still naming no attribute;
      // "(12)" gives 12.
      if (index < 100000) index = index * 10 + (*s - '0');
      s++;
    }
    if (*s != ')') return FIELD_FAILED;
    if (!scan_f64(l, &d)) return FIELD_FAILED;
    if (!parse_attribute_value(index, d)) return FIELD_FAILED;
    return FIELD_READ;
  }
  default:
    // A digit symbol names attribute 0 to 9 directly.
    if (symbol >= '0' && symbol <= '9')
    {
      if (!scan_f64(l, &d)) return FIELD_FAILED;
      if (!parse_attribute_value(symbol - '0', d)) return FIELD_FAILED;
      return FIELD_READ;
    }
    fprintf(stderr, "ERROR: unknown symbol '%c' in parse string\n", symbol);
    // The line position stays put, so the next symbol reads this same field.
    return FIELD_NONE;  // consumes no field
  }
}

BOOL LASreaderTXT::parse(const char* ps)
{
  const char* l = line;
  if (l == nullptr) return FALSE;
  // Point types 6 and up use the extended return, classification and scan angle fields.
  const BOOL extended = (point_type >= 6);
  for (const char* s = ps; *s; s++)
  {
    const char symbol = *s;
    // Hex fields may be quoted, so quotes before them are skipped as well.
    if (symbol == 'H' || symbol == 'J')
    {
      while (is_separator(*l) || *l == '"') l++;
    }
    else
    {
      while (is_separator(*l)) l++;
    }
    // A line with fewer fields than the parse string has symbols fails as a whole.
    if (*l == '\0') return FALSE;
    const FieldResult result = parse_field(symbol, l, s, extended);
    if (result == FIELD_FAILED) return FALSE;
    if (result == FIELD_NONE) continue;
    // the rest of the field
    while (*l && !is_separator(*l)) l++;
  }
  return TRUE;
}

BOOL LASreaderTXT::check_parse_string(const char* ps)
{
  static const char* const valid = "xyztRGBIsianrhkgolEcuepdHJ";
  for (const char* s = ps; *s; s++)
  {
    if (strchr(valid, *s) && *s != '\0') continue;
    if (*s >= '0' && *s <= '9')
    {
      const I32 d = *s - '0';
      if (d >= header.number_attributes)
      {
        fprintf(stderr, "ERROR: extra bytes attribute '%d' was not described.\n", d);
        return FALSE;
      }
      // Records each referenced attribute's byte offset within the extra bytes.
      attribute_starts[d] = header.get_attribute_start(d);
      continue;
    }
    if (*s == '(')
    {
      s++;
      if (!(*s >= '0' && *s <= '9'))
      {
        fprintf(stderr, "ERROR: parse string opening bracket '(' misses extra bytes index.\n");
        return FALSE;
      }
      I32 index = 0;
      while (*s >= '0' && *s <= '9')
      {
        // a long run of digits stays an index beyond every attribute
        if (index < 100000) index = index * 10 + (*s - '0');
        s++;
      }
      // The index is checked before the closing bracket, so "(99" with too few attributes reports
      // the undescribed attribute.
      if (index >= header.number_attributes)
      {
        fprintf(stderr, "ERROR: extra bytes attribute '%d' was not described.\n", index);
        return FALSE;
      }
      if (*s != ')')
      {
        fprintf(stderr, "ERROR: extra bytes attribute '%d' misses closing bracket.\n", index);
        return FALSE;
      }
      attribute_starts[index] = header.get_attribute_start(index);
      continue;
    }
    fprintf(stderr, "ERROR: unknown symbol '%c' in parse string. valid are\n", *s);
    fprintf(stderr, "       'x' : the <x> coordinate\n");
    fprintf(stderr, "       'y' : the <y> coordinate\n");
    fprintf(stderr, "       'z' : the <z> coordinate\n");
    fprintf(stderr, "       't' : the gps <t>ime\n");
    fprintf(stderr, "       'R' : the <R>ed channel of the RGB field\n");
    fprintf(stderr, "       'G' : the <G>reen channel of the RGB field\n");
    fprintf(stderr, "       'B' : the <B>lue channel of the RGB field\n");
    fprintf(stderr, "       'I' : the N<I>R channel of LAS 1.4 point type 8\n");
    fprintf(stderr, "       's' : <s>kip a string or a number that we don't care about\n");
    fprintf(stderr, "       'i' : the <i>ntensity\n");
    fprintf(stderr, "       'a' : the scan <a>ngle\n");
    fprintf(stderr, "       'n' : the <n>umber of returns of that given pulse\n");
    fprintf(stderr, "       'r' : the number of the <r>eturn\n");
    fprintf(stderr, "       'h' : the with<h>eld flag\n");
    fprintf(stderr, "       'k' : the <k>eypoint flag\n");
    fprintf(stderr, "       'g' : the synthetic fla<g>\n");
    fprintf(stderr, "       'o' : the <o>verlap flag of LAS 1.4 point types 6, 7, 8\n");
    fprintf(stderr, "       'l' : the scanner channe<l> of LAS 1.4 point types 6, 7, 8\n");
    fprintf(stderr, "       'E' : terrasolid <E>hco Encoding\n");
    fprintf(stderr, "       'c' : the <c>lassification\n");
    fprintf(stderr, "       'u' : the <u>ser data\n");
    fprintf(stderr, "       'p' : the <p>oint source ID\n");
    fprintf(stderr, "       'e' : the <e>dge of flight line flag\n");
    fprintf(stderr, "       'd' : the <d>irection of scan flag\n");
    fprintf(stderr, "   '0'-'9' : additional attributes described as extra bytes (0 through 9)\n");
    fprintf(stderr, "    '(13)' : additional attributes described as extra bytes (10 and up)\n");
    fprintf(stderr, "       'H' : a hexadecimal string encoding the RGB color\n");
    fprintf(stderr, "       'J' : a hexadecimal string encoding the intensity\n");
    return FALSE;
  }
  return TRUE;
}

BOOL LASreaderTXT::init_attributes()
{
  for (I32 i = 0; i < number_attributes; i++)
  {
    if (attribute_data_types[i] <= 0)
    {
      // the name is always set; a description may not be
      fprintf(stderr, "ERROR: initializing attribute %s\n",
              attribute_has_description[i] ? attribute_descriptions[i].c_str() : attribute_names[i].c_str());
      return FALSE;
    }
    // The data types count from 1 in steps that repeat every 10: 1 and 11 give base type 0, 3
    // gives 2.
    const I32 type = ((attribute_data_types[i] - 1) % 10);
    LASattribute a((U32)type, attribute_names[i].c_str(), attribute_has_description[i] ? attribute_descriptions[i].c_str() : nullptr);
    // A scale is also set whenever an offset is given, so an offset never stands without a scale.
    if (attribute_scales[i] != 1.0 || attribute_offsets[i] != 0.0) a.set_scale(attribute_scales[i]);
    if (attribute_offsets[i] != 0.0) a.set_offset(attribute_offsets[i]);
    if (attribute_no_data[i] != 2e307)
    {
      if (type == LAS_ATTRIBUTE_F32 || type == LAS_ATTRIBUTE_F64) a.set_no_data(attribute_no_data[i]);
      else
      {
        // For integer types the no-data value is truncated into the 8-byte slot, so -9999.7
        // becomes -9999.
        put_i64(a.no_data[0], checked_cast_from_double<I64>(std::trunc(attribute_no_data[i])));
        a.options |= LAS_ATTRIBUTE_OPTION_NO_DATA;
      }
    }
    if (header.add_attribute(a) < 0)
    {
      fprintf(stderr, "ERROR: initializing attribute %s\n", attribute_names[i].c_str());
      return FALSE;
    }
  }
  return TRUE;
}

BOOL LASreaderTXT::set_point_format(U8 requested, const char* ps)
{
  U8 format = 0;
  U16 length = 20;
  // With no request, the smallest format carrying the parse string's fields is chosen: NIR gives
  // 8, overlap or channel give 6 or 7, time gives 1 or 3, colour alone gives 2, otherwise 0.
  // "xyztRGB" gives 3.
  if (requested == 0)
  {
    if (ps)
    {
      const BOOL ol = strchr(ps, 'o') || strchr(ps, 'l');
      const BOOL nir = strchr(ps, 'I') != nullptr;
      const BOOL rgb = strchr(ps, 'R') || strchr(ps, 'G') || strchr(ps, 'B') || strchr(ps, 'H');
      const BOOL t = strchr(ps, 't') != nullptr;
      if (nir) format = 8;
      else if (ol) format = rgb ? 7 : 6;
      else if (t) format = rgb ? 3 : 1;
      else if (rgb) format = 2;
    }
  }
  else
  {
    format = requested;
  }
  switch (format)
  {
  case 0: length = 20; break;
  case 1: length = 28; break;
  case 2: length = 26; break;
  case 3: length = 34; break;
  case 6: length = 30; break;
  case 7: length = 36; break;
  case 8: length = 38; break;
  // Any other format, requested or not, makes the open fail.
  default: return FALSE;
  }
  if (header.number_attributes > 0)
  {
    const I32 last = header.number_attributes - 1;
    // Extra bytes extend the record: format 1 (28 bytes) with attributes ending at byte 6 gives
    // 34.
    length = (U16)(length + header.attribute_starts[last] + header.attribute_sizes[last]);
  }
  header.point_data_format = format;
  header.point_data_record_length = length;
  point_type = format;
  return TRUE;
}

void LASreaderTXT::add_extra_bytes_vlr()
{
  const I32 n = header.number_attributes;
  // Each description takes 192 bytes and the record length is a U16, so at most 341 attributes fit
  // (341 * 192 = 65472).
  if (n > 0 && 192 * n <= 65535)
  {
    U8* payload = LASheader::alloc_payload(192 * n);
    if (payload == nullptr) return;
    memcpy(payload, header.attributes, (size_t)(192 * n));
    header.add_vlr("LASF_Spec", 4, (U16)(192 * n), payload);
  }
  else if (n == 0)
  {
    // With no attributes, an extra-bytes record left from an earlier setup is removed.
    header.remove_vlr("LASF_Spec", 4);
  }
}

void LASreaderTXT::set_counts_from_npoints()
{
  // A 1.2 header is used only when the format is at most 5, the count fits 32 bits and no return
  // above 5 was counted. The legacy counts then take over the extended ones.
  if (header.point_data_format <= 5 && npoints <= (I64)U32_MAX)
  {
    bool high_returns = false;
    for (int i = 5; i < 15; i++) high_returns = high_returns || header.extended_number_of_points_by_return[i] != 0;
    if (!high_returns)
    {
      header.version_minor = 2;
      header.header_size = 227;
      header.offset_to_point_data = 227;
      header.number_of_point_records = (U32)npoints;
      for (int i = 0; i < 5; i++)
      {
        header.number_of_points_by_return[i] = (U32)header.extended_number_of_points_by_return[i];
        header.extended_number_of_points_by_return[i] = 0;
      }
      header.extended_number_of_point_records = 0;
      return;
    }
  }
  // Otherwise the 1.4 header takes the 64-bit counts and the legacy ones are zeroed.
  header.version_minor = 4;
  header.header_size = 375;
  header.offset_to_point_data = 375;
  header.extended_number_of_point_records = (U64)npoints;
  header.number_of_point_records = 0;
  for (int i = 0; i < 5; i++) header.number_of_points_by_return[i] = 0;
}

void LASreaderTXT::attributes_min_max(BOOL first)
{
  for (I32 i = 0; i < header.number_attributes; i++)
  {
    LASattribute& a = header.attributes[i];
    const I32 type = a.get_type();
    // 64-bit types are passed over, as are negative types.
    if (type == LAS_ATTRIBUTE_U64 || type == LAS_ATTRIBUTE_I64 || type < 0) continue;
    const F64 v = a.get_raw_value(point.extra_bytes + header.attribute_starts[i]);
    if (first)
    {
      a.set_min(v);
      a.set_max(v);
    }
    else
    {
      const U8* pmin = a.min[0];
      const F64 min = a.get_raw_value(pmin);
      const F64 max = a.get_raw_value(a.max[0]);
      // Once min is at most max, a value can be a new minimum or a new maximum but not both, so
      // else is enough.
      if (v < min) a.set_min(v);
      else if (v > max) a.set_max(v);
    }
  }
}

void LASreaderTXT::count_return()
{
  const I32 r = (point_type >= 6) ? point.get_extended_return_number() : point.get_return_number();
  // Only returns 1 to 15 are counted; 0 and anything else are ignored.
  if (r >= 1 && r <= 15) header.extended_number_of_points_by_return[r - 1]++;
}

void LASreaderTXT::grow_box()
{
  const F64* c = point.coordinates;
  widen_box(c[0], c[1], c[2]);
}

BOOL LASreaderTXT::read_pts_ptx_header(BOOL populate_pass)
{
  if (ipts)
  {
    if (!read_line())
    {
      fprintf(stderr, "ERROR: reading PTS header for '-itps'\n");
      return FALSE;
    }
    // The stated count sets npoints only outside the populate pass and when no pass populated the
    // header; the populate pass counts for itself.
    if (populate_pass || !populated_header)
    {
      I64 count;
      if (sscanf(line, "%" SCNd64, &count) != 1)
      {
        fprintf(stderr, "ERROR: parsing number of points for '-itps'\n");
        return FALSE;
      }
      if (populate_pass) fprintf(stderr, "PTS header states %" PRId64 " points. ignoring ...\n", count);
      else npoints = (count < 0) ? 0 : count;
    }
    return TRUE;
  }
  if (!iptx) return TRUE;
  // The PTX header is ten lines: columns, rows, translation, three rotation rows and four matrix
  // rows.
  I32 cols, rows;
  if (!read_line()) { fprintf(stderr, "ERROR: reading line with number of cols\n"); return FALSE; }
  if (sscanf(line, "%d", &cols) != 1) { fprintf(stderr, "ERROR: parsing number of cols\n"); return FALSE; }
  if (!read_line()) { fprintf(stderr, "ERROR: reading line with number of rows\n"); return FALSE; }
  if (sscanf(line, "%d", &rows) != 1) { fprintf(stderr, "ERROR: parsing number of rows\n"); return FALSE; }
  // Columns and rows are kept even in the populate pass, for the record written at open.
  ptx_cols = cols;
  ptx_rows = rows;
  if (populate_pass) fprintf(stderr, "PTX header states %d cols by %d rows aka %" PRId64 " points. ignoring ...\n", cols, rows, (I64)cols * (I64)rows);
  if (!read_line()) { fprintf(stderr, "ERROR: reading line with translation\n"); return FALSE; }
  if (sscanf(line, "%lf %lf %lf", &ptx_translation[0], &ptx_translation[1], &ptx_translation[2]) != 3) { fprintf(stderr, "ERROR: parsing translation\n"); return FALSE; }
  for (int r = 0; r < 3; r++)
  {
    if (!read_line()) { fprintf(stderr, "ERROR: reading line with rotation row %d\n", r); return FALSE; }
    if (sscanf(line, "%lf %lf %lf", &ptx_rotation[3 * r], &ptx_rotation[3 * r + 1], &ptx_rotation[3 * r + 2]) != 3)
    {
      fprintf(stderr, "ERROR: parsing rotation row %d\n", r);
      return FALSE;
    }
  }
  for (int r = 0; r < 4; r++)
  {
    if (!read_line()) { fprintf(stderr, "ERROR: reading line with transformation row %d\n", r); return FALSE; }
    if (sscanf(line, "%lf %lf %lf %lf", &ptx_matrix[4 * r], &ptx_matrix[4 * r + 1], &ptx_matrix[4 * r + 2], &ptx_matrix[4 * r + 3]) != 4)
    {
      fprintf(stderr, "ERROR: parsing transformation row %d\n", r);
      return FALSE;
    }
  }
  // 100 columns by 20 rows gives 2000; a count that is not positive gives 0.
  if (!populate_pass) npoints = (cols > 0 && rows > 0) ? (I64)cols * (I64)rows : 0;
  return TRUE;
}

BOOL LASreaderTXT::skip_header_lines()
{
  // Running out of lines here is not an error; a PTS or PTX header then fails its own read.
  for (I32 i = 0; i < skip_lines; i++)
    if (!read_line()) break;
  return read_pts_ptx_header(FALSE);
}

BOOL LASreaderTXT::open(const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines, BOOL populate_header)
{
  clean();
  if (!open_file(file_name, "r", LAS_FOREIGN_BUFFER_TEXT, TRUE)) return FALSE;
  // The stream and its piped flag move into open_stream, so this reader's fields do not keep a
  // second copy of them.
  FILE* f = file;
  file = nullptr; // handed to the stream open, which owns it
  const BOOL was_piped = piped;
  piped = FALSE;
  return open_stream(f, was_piped, file_name, point_type, parse_string, skip_lines, populate_header);
}

BOOL LASreaderTXT::open(FILE* file, const char* file_name, U8 point_type, const char* parse_string, I32 skip_lines, BOOL populate_header)
{
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: file pointer is zero\n");
    return FALSE;
  }
  clean();
  // A caller's stream is never taken as a decompressor's pipe.
  return open_stream(file, FALSE, file_name, point_type, parse_string, skip_lines, populate_header);
}

BOOL LASreaderTXT::open_stream(FILE* f, BOOL f_piped, const char* file_name, U8 requested_type, const char* ps, I32 skip, BOOL populate_header)
{
  begin_open("LASreaderTXT", file_name);
  file = f;
  piped = f_piped;
  file_is_stdin = platform::is_stdin(f);
  spooled = FALSE;
  left_out_of_area = 0;
  // a quantization of the reader's own that a box-first pass settles, or a
  // populate pass before the points: a stream that cannot be read twice
  // (standard input, a named FIFO) is copied for the first pass, and the
  // second reads the copy (a decompressor's pipe is started again instead)
  const BOOL populate = populate_header && file_name;
  // Settling applies only with a box-first pass, no populate pass, and at least one scale factor
  // or offset chosen by the reader.
  const BOOL settle = box_first_pass && !populate && own_quantization();
  // A read-once stream is copied before any pass reads it.
  if ((settle || populate) && is_read_once(f, f_piped, file_name) && !spool_input(file_name)) return FALSE;
  if (file_name == nullptr)
  {
    header.file_creation_day = 1;
    header.file_creation_year = 2019;
  }
  grown_count = 0;

  // Attributes go into the header first: check_parse_string tests indexes against them and
  // set_point_format adds their bytes.
  if (!init_attributes()) return FALSE;
  if (ps && !check_parse_string(ps)) return FALSE;
  if (!set_point_format(requested_type, ps)) return FALSE;
  point.clean();
  // A failed point init only prints an error; the open goes on.
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header))
  {
    fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", (I32)header.point_data_format, (I32)header.point_data_record_length);
  }
  npoints = 0;
  skip_lines = skip;
  // With no parse string, each line gives x, y and z.
  parse_string = ps ? ps : "xyz";

  if (populate)
  {
    // The populate pass reads the whole input and reopens or rewinds it, so the header lines are
    // skipped again below.
    if (!populate_pass(file_name)) return FALSE;
  }

  // the header lines before the first point
  if (!skip_header_lines()) return FALSE;
  // Without a populate pass, PTS and PTX counts come from the count their header states.
  if (!populated_header && (ipts || iptx)) set_counts_from_npoints();
  if (ipts || iptx)
  {
    // Payload layout: translation at 0, scale at 4, up to 15 parse-string characters at 16, then
    // for PTX the columns at 32, rows at 40, translation at 48, rotation at 72 and matrix at 144,
    // ending at 272.
    const U16 length = iptx ? 272 : 32;
    U8* payload = LASheader::alloc_payload(length);
    if (payload)
    {
      memcpy(payload + 0, &translate_intensity, 4);
      memcpy(payload + 4, &scale_intensity, 4);
      // the parse string field holds at most 15 characters and its terminator
      strncpy((char*)payload + 16, parse_string.c_str(), 15);
      if (iptx)
      {
        memcpy(payload + 32, &ptx_cols, 8);
        memcpy(payload + 40, &ptx_rows, 8);
        memcpy(payload + 48, ptx_translation, 24);
        memcpy(payload + 72, ptx_rotation, 72);
        memcpy(payload + 144, ptx_matrix, 128);
      }
      header.add_vlr("Quorvane", iptx ? 2001 : 2000, length, payload);
    }
  }
  else if (!populated_header)
  {
    if (header.point_data_format <= 5)
    {
      header.version_minor = 2;
      header.header_size = 227;
      header.offset_to_point_data = 227;
    }
    else
    {
      header.version_minor = 4;
      header.header_size = 375;
      header.offset_to_point_data = 375;
    }
  }
  add_extra_bytes_vlr();

  // the first point
  if (!parse_next_line(parse_string.c_str()))
  {
    fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", parse_string.c_str());
    close_file();
    parse_string.clear();
    return FALSE;
  }
  // Without a populate pass, the box starts at the first point and is marked inexact until reading
  // ends.
  if (!populated_header)
  {
    header.min_x = header.max_x = point.coordinates[0];
    header.min_y = header.max_y = point.coordinates[1];
    header.min_z = header.max_z = point.coordinates[2];
    attributes_min_max(TRUE);
    populate_scale_and_offset();
    bounding_box_exact = FALSE;
  }
  finish_open();
  // The box-first pass reads everything, fixes the quantization and leaves the input at its first
  // point again.
  if (settle) return settle_quantization(file_name);
  return TRUE;
}

BOOL LASreaderTXT::is_read_once(FILE* f, BOOL f_piped, const char* file_name)
{
  // Standard input and nameless streams cannot be opened again by name.
  if (platform::is_stdin(f) || file_name == nullptr) return TRUE;
  // a decompressor started again opens the packed file by its name, which
  // gives its bytes once more only when it is a regular file
  if (f_piped)
  {
    struct stat st;
    // A failed stat or a file that is not regular, such as a named FIFO, counts as read-once.
    return stat(file_name, &st) != 0 || !S_ISREG(st.st_mode);
  }
  return !platform::file_is_seekable(f);
}

BOOL LASreaderTXT::spool_input(const char* file_name)
{
  const std::string purpose = file_name ? std::string("to read '") + file_name + "' twice" : std::string("to read standard input twice");
  FILE* copy = platform::copy_into_temporary_file(file, purpose);
  if (copy == nullptr)
  {
    fprintf(stderr, "ERROR: cannot keep the input in a temporary file to read it twice\n");
    return FALSE;
  }
  // the caller's stream is read to its end (the copy holds what a
  // decompressor unpacked, read as the plain text it is)
  drop_stream();
  file = copy;
  spooled = TRUE;
  return TRUE;
}

BOOL LASreaderTXT::settle_quantization(const char* file_name)
{
  box_pass = TRUE;
  // At the end of input, read_point_default grows the box and calls fit_quantization.
  while (read_point_default()) {}
  // the pass that keeps the points reports what they overflow
  overflow_I32[0] = overflow_I32[1] = overflow_I32[2] = 0;
  // Counts follow npoints, which reading to the end set to the points actually read.
  set_record_counts();
  BOOL ok = TRUE;
  // A copy or a plain file is rewound; a decompressor is started again by name.
  if (spooled || !piped)
  {
    ok = platform::fseek64(file, 0, SEEK_SET);
    if (!ok) fprintf(stderr, "ERROR: cannot read the input again from its start\n");
  }
  else
  {
    ok = open_file(file_name, "r", LAS_FOREIGN_BUFFER_TEXT, TRUE, TRUE);
  }
  // the lines before the first point were warned about at open
  ok = ok && restart_at_first_point();
  box_pass = FALSE;
  return ok;
}

void LASreaderTXT::set_record_counts()
{
  // A 1.4 header fills the legacy count too, but only for formats up to 5 whose count fits 32
  // bits.
  if (header.version_minor >= 4)
  {
    header.extended_number_of_point_records = (U64)npoints;
    header.number_of_point_records = (header.point_data_format <= 5 && npoints <= (I64)U32_MAX) ? (U32)npoints : 0;
  }
  else
  {
    // A count beyond 32 bits is clamped to U32_MAX.
    header.number_of_point_records = (npoints <= (I64)U32_MAX) ? (U32)npoints : U32_MAX;
  }
}

BOOL LASreaderTXT::populate_pass(const char* file_name)
{
  // x, y, z, r and the attribute references; everything else skipped
  std::string reduced = parse_string;
  // Only x, y, z, r and attributes are kept; "(10)" groups are kept whole. "xyzti(10)c" becomes
  // "xyzss(10)".
  for (size_t i = 0; i < reduced.size(); i++)
  {
    const char c = reduced[i];
    if (c == '(')
    {
      while (i < reduced.size() && reduced[i] != ')') i++;
      continue;
    }
    if (!(c == 'x' || c == 'y' || c == 'z' || c == 'r' || (c >= '0' && c <= '9'))) reduced[i] = 's';
  }
  while (!reduced.empty() && reduced.back() == 's') reduced.pop_back();

  for (I32 i = 0; i < skip_lines; i++)
    if (!read_line()) break;
  if (!read_pts_ptx_header(TRUE)) return FALSE;
  // The PTS header in this pass leaves npoints as it was, so the count starts here.
  npoints = 0;

  if (!parse_next_line(reduced.c_str()))
  {
    fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", reduced.c_str());
    close_file();
    return FALSE;
  }
  npoints = 1;
  count_return();
  header.min_x = header.max_x = point.coordinates[0];
  header.min_y = header.max_y = point.coordinates[1];
  header.min_z = header.max_z = point.coordinates[2];
  attributes_min_max(TRUE);
  while (read_line())
  {
    if (parse(reduced.c_str()))
    {
      npoints++;
      count_return();
      grow_box();
      attributes_min_max(FALSE);
    }
    else
    {
      warn_skipping(reduced.c_str());
    }
  }
  fprintf(stderr, "counted %" PRId64 " points in populate pass.\n", npoints);
  set_counts_from_npoints();
  populate_scale_and_offset();
  // With the extent known, the x and y scale may be coarsened before any point is quantized.
  fit_quantization(FALSE);
  populate_bounding_box();
  return reopen_after_populate(file_name, "r");
}

BOOL LASreaderTXT::reopen_after_populate(const char* file_name, const char* mode)
{
  // The header is final from here on, and the box is exact because every point grew it.
  populated_header = TRUE;
  bounding_box_exact = TRUE;
  if (spooled)
  {
    // the temporary copy the populate pass read
    if (file != nullptr && platform::fseek64(file, 0, SEEK_SET)) return TRUE;
    fprintf(stderr, "ERROR: cannot read the input again from its start\n");
    return FALSE;
  }
  close_file();
  bool is_piped = false;
  // A packed file is opened through its decompressor again.
  file = fopen_compressed(file_name, mode, &is_piped);
  piped = is_piped ? TRUE : FALSE;
  if (file == nullptr)
  {
    piped = FALSE;
    fprintf(stderr, "ERROR: could not open '%s' for second pass\n", file_name);
    return FALSE;
  }
  if (setvbuf(file, nullptr, _IOFBF, LAS_FOREIGN_BUFFER_TEXT) != 0)
    fprintf(stderr, "WARNING: setvbuf() failed with buffer size %d\n", LAS_FOREIGN_BUFFER_TEXT);
  return TRUE;
}

BOOL LASreaderTXT::fit_quantization(BOOL after_reading)
{
  // a quantization that cannot hold the margin still holds the points
  if (box_margin != 0.0 && fit_quantization(after_reading, box_margin)) return TRUE;
  return fit_quantization(after_reading, 0.0);
}

BOOL LASreaderTXT::fit_quantization(BOOL after_reading, F64 margin)
{
  // the points' own extent chooses the finest scale factor and the offsets;
  // the extent grown by the margin is what must be held
  const F64 mins[2] = {header.min_x, header.min_y};
  const F64 maxs[2] = {header.max_x, header.max_y};
  const F64 low[2] = {mins[0] - margin, mins[1] - margin};
  const F64 high[2] = {maxs[0] + margin, maxs[1] + margin};
  F64* scales[2] = {&header.x_scale_factor, &header.y_scale_factor};
  F64* offsets[2] = {&header.x_offset, &header.y_offset};
  // FALSE means nothing changed: the current scale and offsets already hold.
  if (quantization_holds(low[0], high[0], *scales[0], *offsets[0]) && quantization_holds(low[1], high[1], *scales[1], *offsets[1]))
    return FALSE;
  // requested scale factors and offsets stay as they were asked for; the
  // others start from the default for the whole box (what populating gives)
  BOOL own_scale[2];
  F64 finest = 0.0;
  F64 old_scale = *scales[0];
  for (int i = 0; i < 2; i++)
  {
    own_scale[i] = this->own_scale(i);
    if (own_scale[i])
    {
      old_scale = *scales[i];
      // Coordinates within ±360 allow scale 0.0000001; any others start at 0.01.
      finest = (mins[0] > -360 && mins[1] > -360 && maxs[0] < 360 && maxs[1] < 360) ? 0.0000001 : 0.01;
    }
  }
  const BOOL own_offset = this->own_offset();
  // With neither a scale nor an offset to choose, nothing can change.
  if (finest == 0.0 && !own_offset) return FALSE;
  const F64 old_offsets[2] = {*offsets[0], *offsets[1]};
  F64 s[2], o[2];
  BOOL holds = FALSE;
  F64 new_scale = 0.0;
  for (const F64 candidate : coarser_scales)
  {
    // The tolerance keeps the candidate equal to finest from being skipped by floating-point
    // error.
    if (finest != 0.0 && candidate < finest * 0.999999) continue;
    holds = TRUE;
    for (int i = 0; i < 2; i++)
    {
      s[i] = own_scale[i] ? candidate : *scales[i];
      // Offsets are recomputed for each candidate scale when the reader chooses them.
      o[i] = own_offset ? default_offset(mins[i], maxs[i], s[i]) : *offsets[i];
      holds = holds && quantization_holds(low[i], high[i], s[i], o[i]);
    }
    new_scale = (finest != 0.0) ? candidate : s[0];
    if (holds) break;
  }
  // an extent wider than the coarsest of them holds: each axis is coarsened
  // as merging files coarsens it (the offset centred on the extent where the
  // one chosen at the first point cannot hold it, the scale factor ten times
  // larger until it does), so that a file alone and merged gives the same points
  BOOL per_axis = FALSE;
  if (!holds && finest != 0.0)
  {
    holds = TRUE;
    for (int i = 0; i < 2 && holds; i++)
    {
      s[i] = *scales[i];
      o[i] = *offsets[i];
      auto fits = [&](F64 scale, F64 offset) { return !((high[i] - offset) / scale > 2147483647.0 || (low[i] - offset) / scale < -2147483648.0); };
      // An axis that already fits keeps its scale and offset.
      if (fits(s[i], o[i])) continue;
      const F64 centred = own_offset ? round_half_away((low[i] + high[i]) * 0.5) : o[i];
      if (own_scale[i])
        while (std::isfinite(s[i]) && !fits(s[i], centred)) s[i] = s[i] * 10.0;
      if (!std::isfinite(s[i]) || !fits(s[i], centred)) holds = FALSE;
      else if (!fits(s[i], o[i])) o[i] = centred;
    }
    per_axis = TRUE;
    new_scale = own_scale[0] ? s[0] : s[1];
  }
  // Nothing is written when no choice holds both axes.
  if (!holds) return FALSE;
  for (int i = 0; i < 2; i++)
  {
    *scales[i] = s[i];
    *offsets[i] = o[i];
  }
  // "0.1", or "0.1 0.01" when the axes were coarsened apart
  const BOOL apart = per_axis && own_scale[0] && own_scale[1] && s[0] != s[1];
  char used[64];
  if (apart) snprintf(used, sizeof(used), "%g %g", s[0], s[1]);
  else snprintf(used, sizeof(used), "%g", new_scale);
  char grown[64] = "";
  if (margin != 0.0) snprintf(grown, sizeof(grown), " grown by the buffer of %g", margin);
  if (after_reading)
  {
    // the points of this pass were quantized with the old values (those
    // of a box-first pass are not kept: its caller drops their overflows)
    if (!box_pass) report_overflows();
    fprintf(stderr,
            "WARNING: scale factor %g and offsets %.10g %.10g chosen at the first point cannot hold the extent [%.10g %.10g] x [%.10g %.10g] "
            "of the points read%s. reading again uses scale factor%s %s and offsets %.10g %.10g\n",
            old_scale, old_offsets[0], old_offsets[1], mins[0], maxs[0], mins[1], maxs[1], grown, apart ? "s" : "", used, o[0], o[1]);
  }
  else
  {
    fprintf(stderr, "WARNING: scale factor %g cannot hold the extent [%.10g %.10g] x [%.10g %.10g] of the points%s. using %s\n", old_scale, mins[0],
            maxs[0], mins[1], maxs[1], grown, used);
  }
  return TRUE;
}

BOOL LASreaderTXT::own_scale(int axis) const
{
  // The reader chooses an axis's scale unless a scale factor or a rescale variant set it.
  return !((scale_factor && scale_factor[axis] != 0.0) || (variant_rescale && variant_scale[axis] != 0.0));
}

void LASreaderTXT::quantize_point()
{
  point.X = quantize_x(point.coordinates[0]);
  point.Y = quantize_y(point.coordinates[1]);
  point.Z = quantize_z(point.coordinates[2]);
}

BOOL LASreaderTXT::quantization_holds_point() const
{
  // The point is tested as an extent of zero width.
  return quantization_holds(point.coordinates[0], point.coordinates[0], header.x_scale_factor, header.x_offset) &&
         quantization_holds(point.coordinates[1], point.coordinates[1], header.y_scale_factor, header.y_offset);
}

BOOL LASreaderTXT::area_holds_point() const
{
  const F64 x = point.coordinates[0];
  const F64 y = point.coordinates[1];
  // Kind 1 is a tile and kind 3 a rectangle, both with half-open bounds (x = 100 is outside [0,
  // 100)); kind 2 is a circle, with its edge outside.
  if (area_kind == 1) return (tile_ll_x <= x) && (x < tile_ur_x) && (tile_ll_y <= y) && (y < tile_ur_y);
  if (area_kind == 2) return ((circle_center_x - x) * (circle_center_x - x) + (circle_center_y - y) * (circle_center_y - y)) < circle_radius_squared;
  if (area_kind == 3) return (rect_min_x <= x) && (x < rect_max_x) && (rect_min_y <= y) && (y < rect_max_y);
  return FALSE;
}

BOOL LASreaderTXT::read_point_default()
{
  while (TRUE)
  {
    // The first point was parsed at open or restart, so only later points read a line here.
    if (p_count > 0)
    {
      if (!parse_next_line(parse_string.c_str()))
      {
        // the end of the input
        if (populated_header)
        {
          if (p_count != npoints)
            fprintf(stderr, "WARNING: end-of-file after %" PRId64 " of %" PRId64 " points\n", p_count, npoints);
        }
        else
        {
          if (npoints && p_count != npoints)
            fprintf(stderr, "WARNING: end-of-file after %" PRId64 " of %" PRId64 " points\n", p_count, npoints);
          // Without a populated header, the count becomes the points actually read.
          npoints = p_count;
          // the quantization came from the first point: what was read since
          // may need a coarser one, which any further pass uses. A box
          // learned under an area query is the one the query saved.
          const BOOL learned = !bounding_box_exact;
          // The learned box is swapped in for fitting and populating, then swapped back.
          if (learned) exchange_saved_box();
          fit_quantization(TRUE);
          populate_bounding_box();
          if (learned) exchange_saved_box();
          // The box is exact only when every point read so far has grown it.
          if (grown_count >= p_count) bounding_box_exact = TRUE;
          // the pass that learned the box counted the points too (a reader
          // that reads them again announces them)
          if (learned && bounding_box_exact) set_record_counts();
        }
        return FALSE;
      }
    }
    else if (file == nullptr || parse_string.empty())
    {
      return FALSE;
    }
    // under an area query, a point whose x or y the quantization cannot
    // hold is passed over instead of being wrapped into the area (a buffered
    // tile's neighbours come in the tile's quantization)
    const BOOL beyond = (area_kind != 0) && !quantization_holds_point();
    // A point that is out of range keeps its old X, Y, Z, is not returned, and is still counted in
    // p_count.
    if (!beyond) quantize_point();
    p_count++;
    // grown_count carries over into later passes, so points read again do not count twice in the
    // returns, box or attribute bounds.
    if (!populated_header && p_count > grown_count)
    {
      grown_count = p_count;
      const I32 r = (point_type >= 6) ? point.get_extended_return_number() : point.get_return_number();
      // Point types 6 and up count returns 1 to 15 in the extended counts, and 1.4 headers returns
      // 1 to 7; otherwise the legacy counts take 1 to 5.
      if (point_type >= 6 || header.version_minor == 4)
      {
        if (r >= 1 && r <= ((point_type >= 6) ? 15 : 7)) header.extended_number_of_points_by_return[r - 1]++;
      }
      else if (r >= 1 && r <= 5)
      {
        header.number_of_points_by_return[r - 1]++;
      }
      grow_box();
      attributes_min_max(FALSE);
    }
    if (!beyond) return TRUE;
    // Counted only for the warning at close.
    if (area_holds_point()) left_out_of_area++;
  }
}

BOOL LASreaderTXT::seek(const I64 p_index)
{
  if (p_index < 0) return FALSE;
  if (p_index > p_count)
  {
    I64 delta = p_index - p_count;
    // Seeking forward reads and drops points one by one.
    while (delta-- > 0)
    {
      if (!read_point_default()) return FALSE;
    }
    p_count = p_index;
    return TRUE;
  }
  if (p_index < p_count)
  {
    // Seeking backward rereads from the start, so it needs a stream that can seek.
    if (piped || file_is_stdin || file == nullptr) return FALSE;
    if (!platform::fseek64(file, 0, SEEK_SET)) return FALSE;
    // skip_header_lines may set npoints again from a PTS or PTX header.
    const I64 kept_npoints = npoints;
    if (!skip_header_lines()) return FALSE;
    npoints = kept_npoints;
    if (!parse_next_line(parse_string.c_str()))
    {
      fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", parse_string.c_str());
      close_file();
      parse_string.clear();
      return FALSE;
    }
    p_count = 0;
    for (I64 i = 0; i < p_index; i++)
      if (!read_point_default()) return FALSE;
    p_count = p_index;
  }
  return TRUE;
}

void LASreaderTXT::close(BOOL close_stream)
{
  (void)close_stream;
  report_overflows();
  if (left_out_of_area)
  {
    fprintf(stderr,
            "WARNING: left out %" PRId64 " points of the area that scale factors %g %g and offsets %.10g %.10g cannot hold\n",
            left_out_of_area, header.x_scale_factor, header.y_scale_factor, header.x_offset, header.y_offset);
    left_out_of_area = 0;
  }
  if (file)
  {
    // Standard input is forgotten, not closed.
    if (file_is_stdin) file = nullptr;
    else close_file(); // a decompressor's pipe is read to its end first
  }
  file_is_stdin = FALSE;
}

BOOL LASreaderTXT::reopen(const char* file_name)
{
  // The copy of a stream is reread from its start instead of being opened by name.
  if (spooled)
  {
    // the temporary copy of a stream, read again from its start while open
    if (file == nullptr || !platform::fseek64(file, 0, SEEK_SET)) return FALSE;
  }
  else if (!open_file(file_name, "r", LAS_FOREIGN_BUFFER_TEXT, TRUE, TRUE))
  {
    return FALSE;
  }
  file_is_stdin = FALSE;
  return restart_at_first_point();
}

BOOL LASreaderTXT::restart_at_first_point()
{
  const I64 kept_npoints = npoints;
  if (!skip_header_lines()) return FALSE;
  // The header lines before the first point are read again but keep the count already known.
  npoints = kept_npoints;
  if (parse_string.empty() || !parse_next_line(parse_string.c_str()))
  {
    fprintf(stderr, "ERROR: could not parse any lines with '%s'\n", parse_string.c_str());
    close_file();
    return FALSE;
  }
  // The first point is parsed, so the next read_point_default returns it.
  p_count = 0;
  return TRUE;
}
