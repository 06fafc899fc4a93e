/*
 * Writes each point as a line of text. open writes either to a named file it creates or to the
 * caller's FILE, and open_stream stores the header and picks the separator. For PTS or PTX output
 * (opts and optx, both FALSE after construction), open_stream writes a preamble and may take the
 * parse string from the header's records. It then checks every symbol of the parse string.
 * write_point builds each line in `line` through put, one field per symbol, and emit writes it
 * out, counts its bytes and sets failed on a short write. close finishes the stream and returns
 * the byte count, or 0 if any write or the finish failed.
 */
#include "output/laswriter_txt.hpp"
#include "output/outputstream.hpp"
#include "platform/platform.hpp"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
struct SeparatorName { const char* name; char c; };
// A separator name not in this table makes open fail.
const SeparatorName separator_names[] = {
    {"comma", ','}, {"tab", '\t'}, {"dot", '.'}, {"period", '.'}, {"colon", ':'},
    {"semicolon", ';'}, {"hyphen", '-'}, {"minus", '-'}, {"space", ' '},
};

// Printed in full when the parse string holds an unknown symbol.
const char* const legend[] = {
    "       'x' : the x coordinate\n",
    "       'y' : the y coordinate\n",
    "       'z' : the z coordinate\n",
    "       't' : the gps time\n",
    "       'R' : the red channel of the RGB field\n",
    "       'G' : the green channel of the RGB field\n",
    "       'B' : the blue channel of the RGB field\n",
    "       's' : a string or a number that we don't care about\n",
    "       'i' : the intensity\n",
    "       'a' : the scan angle\n",
    "       'n' : the number of returns of that given pulse\n",
    "       'r' : the number of the return\n",
    "       'c' : the classification\n",
    "       'u' : the user data\n",
    "       'p' : the point source ID\n",
    "       'e' : the edge of flight line flag\n",
    "       'd' : the direction of scan flag\n",
    "       'h' : the withheld flag\n",
    "       'k' : the keypoint flag\n",
    "       'g' : the synthetic flag\n",
    "       'o' : the overlap flag\n",
    "       'l' : the scanner channel\n",
    "       'M' : the index of the point\n",
    "       'w' : the wavepacket descriptor index\n",
    "       'W' : all wavepacket attributes\n",
    "       'X' : the unscaled and unoffset integer x coordinate\n",
    "       'Y' : the unscaled and unoffset integer y coordinate\n",
    "       'Z' : the unscaled and unoffset integer z coordinate\n",
};

// Digits are not listed because the parse loop accepts them separately as attribute indices.
const char* const valid_letters = "BGMRWXYZacdeghiklmnoprstuwxyz";

// Returns a malloc copy with its terminator, or nullptr for nullptr; the caller frees it.
char* copy_text(const char* text)
{
  if (text == nullptr) return nullptr;
  const size_t n = strlen(text);
  char* copy = (char*)malloc(n + 1);
  memcpy(copy, text, n + 1);
  return copy;
}

// The parse string field of the PTS and PTX records: at most 16 bytes at
// payload offset 16, terminated or not.
char* parse_string_of(const LASvlr* vlr)
{
  const char* field = (const char*)vlr->data + 16;
  const size_t n = strnlen(field, 16);
  // The copy always ends in a terminator, even when all 16 field bytes are used; the caller frees
  // it.
  char* copy = (char*)malloc(n + 1);
  memcpy(copy, field, n);
  copy[n] = '\0';
  return copy;
}

// printf format of a coordinate by its scale factor; NULL for the trimmed "%.15f".
const char* coordinate_format(F64 scale)
{
  // Scales must match exactly. For example, 0.01 prints 12.3 as "12.30", while 0.005 falls through
  // to the trimmed form.
  if (scale == 0.1) return "%.1f";
  if (scale == 0.01) return "%.2f";
  if (scale == 0.001) return "%.3f";
  if (scale == 0.0001) return "%.4f";
  if (scale == 0.00001) return "%.5f";
  if (scale == 0.000001) return "%.6f";
  if (scale == 0.0000001) return "%.7f";
  if (scale == 0.00000001) return "%.8f";
  if (scale == 0.000000001) return "%.9f";
  return nullptr;
}
} // namespace

LASwriterTXT::LASwriterTXT()
  : file(nullptr), own_file(FALSE), file_name(nullptr), header(nullptr), parse_string(nullptr), opts(FALSE), optx(FALSE),
    scale_rgb(1.0f), separator(' '), failed(FALSE), bytes_written(0)
{
  // Only the attributes named by digits in the parse string get their start filled in at open.
  for (I32 i = 0; i < 10; i++) attribute_starts[i] = 0;
}

LASwriterTXT::~LASwriterTXT()
{
  if (file) close();
  free(parse_string);
  free(file_name);
}

BOOL LASwriterTXT::open(const char* name, const LASheader* header, const char* parse_string, const char* separator)
{
  BOOL created = FALSE;
  // created records whether the file was new, so a failed open removes only a file it made.
  FILE* out = open_output_file(name, "w", 0, &created);
  if (out == nullptr) return FALSE;
  file = out;
  own_file = TRUE;
  free(file_name);
  // The name is kept for finish_output_stream at close.
  file_name = copy_text(name);
  if (open_stream(header, parse_string, separator)) return TRUE;
  fclose(file);
  file = nullptr;
  own_file = FALSE;
  // a file that was there before the open stays
  if (created) platform::remove_regular_file(name);
  return FALSE;
}

BOOL LASwriterTXT::open(FILE* out, const LASheader* header, const char* parse_string, const char* separator)
{
  if (out == nullptr)
  {
    fprintf(stderr, "ERROR: file pointer is zero\n");
    return FALSE;
  }
  file = out;
  own_file = FALSE;
  if (open_stream(header, parse_string, separator)) return TRUE;
  // The caller's FILE is left open after a failed open.
  file = nullptr;
  return FALSE;
}

BOOL LASwriterTXT::write_pts_count()
{
  line.clear();
  // The PTS count line is padded with spaces. Versions before 1.4 use the legacy count; later
  // versions use the extended count unless it is 0. A failed write sets failed, so close then
  // reports 0.
  if (header->version_minor < 4)
    put("%u       \n", header->number_of_point_records);
  else
    put("%" PRId64 "       \n",
            (I64)(header->extended_number_of_point_records ? header->extended_number_of_point_records : header->number_of_point_records));
  return emit();
}

BOOL LASwriterTXT::open_stream(const LASheader* header, const char* parse_string, const char* separator_name)
{
  if (header == nullptr)
  {
    fprintf(stderr, "ERROR: LASheader pointer is zero\n");
    return FALSE;
  }
  // The header is kept for write_pts_count and write_attribute; it is not copied.
  this->header = header;
  quantizer = *header;
  npoints = header->get_number_of_point_records();
  p_count = 0;
  failed = FALSE;
  bytes_written = 0;
  free(this->parse_string);
  this->parse_string = copy_text(parse_string);

  separator = ' ';
  if (separator_name)
  {
    BOOL known = FALSE;
    for (const SeparatorName& s : separator_names)
    {
      if (strcmp(separator_name, s.name) == 0)
      {
        separator = s.c;
        known = TRUE;
        break;
      }
    }
    if (!known)
    {
      fprintf(stderr, "ERROR: unknown seperator '%s'\n", separator_name);
      return FALSE;
    }
  }

  // With no parse string, or "original", PTS and PTX output take the parse string from the
  // header's record.
  const BOOL wants_original = (this->parse_string == nullptr) || (strcmp(this->parse_string, "original") == 0);
  const char* kind = nullptr;
  if (opts)
  {
    kind = "PTS";
    const LASvlr* pts = header->get_vlr(QUORVANE_USER_ID, 2000);
    const LASvlr* ptx = header->get_vlr(QUORVANE_USER_ID, 2001);
    if (pts == nullptr && ptx == nullptr)
    {
      fprintf(stderr, "WARNING: found no VLR with PTS or PTX info.\n");
    }
    else if (wants_original)
    {
      // The PTS record is preferred, and the PTX record is used only when no PTS record exists. At
      // least 32 bytes are required so that the field at bytes 16 to 31 lies inside the payload.
      if (pts && pts->record_length_after_header >= 32 && pts->data)
      {
        free(this->parse_string);
        this->parse_string = parse_string_of(pts);
      }
      else if (pts == nullptr && ptx->record_length_after_header >= 32 && ptx->data)
      {
        free(this->parse_string);
        this->parse_string = parse_string_of(ptx);
      }
      else if (pts)
      {
        fprintf(stderr, "WARNING: found VLR for PTS with wrong payload size of %d.\n", (I32)pts->record_length_after_header);
      }
      else
      {
        fprintf(stderr, "WARNING: found VLR for PTX with wrong payload size of %d.\n", (I32)ptx->record_length_after_header);
      }
    }
    // The count line is written even when no record was found.
    write_pts_count();
  }
  else if (optx)
  {
    kind = "PTX";
    const LASvlr* ptx = header->get_vlr(QUORVANE_USER_ID, 2001);
    // PTX needs exactly 272 bytes: 48 bytes of leading fields plus 28 F64 values (224 bytes).
    if (ptx == nullptr || ptx->record_length_after_header != 272 || ptx->data == nullptr)
    {
      if (ptx == nullptr)
        fprintf(stderr, "WARNING: found no VLR with PTX info.\n");
      else
        fprintf(stderr, "WARNING: found VLR for PTX with wrong payload size of %d.\n", (I32)ptx->record_length_after_header);
      fprintf(stderr, "         outputting PTS instead ...\n");
      write_pts_count();
    }
    else
    {
      if (wants_original)
      {
        free(this->parse_string);
        this->parse_string = parse_string_of(ptx);
      }
      // Columns and rows are I64 values at bytes 32 and 40. They are followed by twelve values
      // printed three per line and sixteen printed four per line.
      const U8* d = ptx->data;
      I64 columns, rows;
      F64 values[3 + 9 + 16];
      memcpy(&columns, d + 32, 8);
      memcpy(&rows, d + 40, 8);
      memcpy(values, d + 48, sizeof(values));
      line.clear();
      // The counts are printed as unsigned 32-bit numbers.
      put("%u     \n", (U32)(U64)columns);
      put("%u     \n", (U32)(U64)rows);
      for (I32 r = 0; r < 4; r++) put("%g %g %g\n", values[3 * r], values[3 * r + 1], values[3 * r + 2]);
      for (I32 r = 0; r < 4; r++) put("%g %g %g %g\n", values[12 + 4 * r], values[12 + 4 * r + 1], values[12 + 4 * r + 2], values[12 + 4 * r + 3]);
      emit();
    }
  }
  // These checks only warn; the open still goes ahead.
  if (kind)
  {
    const char* p = this->parse_string;
    if (p == nullptr || (strcmp(p, "xyz") && strcmp(p, "xyzi") && strcmp(p, "xyziRGB") && strcmp(p, "xyzRGB")))
      fprintf(stderr, "WARNING: the parse string for %s should be 'xyz', 'xyzi', 'xyziRGB', or 'xyzRGB'\n", kind);
    if (separator != ' ')
      fprintf(stderr, "WARNING: the separator for %s should be 'space' not '%s'\n", kind, separator_name);
  }

  // A parse string left as "original", because no usable record was found, also gets the default.
  // For example, point format 3 gives "xyztRGB".
  if (this->parse_string == nullptr || strcmp(this->parse_string, "original") == 0)
  {
    free(this->parse_string);
    switch (header->point_data_format)
    {
    case 1: case 4: this->parse_string = copy_text("xyzt"); break;
    case 2: this->parse_string = copy_text("xyzRGB"); break;
    case 3: case 5: this->parse_string = copy_text("xyztRGB"); break;
    default: this->parse_string = copy_text("xyz"); break;
    }
  }

  for (const char* s = this->parse_string; *s; s++)
  {
    // A single digit can name only attributes 0 to 9. Each start is recorded for write_attribute.
    if (*s >= '0' && *s <= '9')
    {
      const I32 index = *s - '0';
      if (index >= header->number_attributes)
      {
        fprintf(stderr, "ERROR: extra bytes attribute '%d' does not exist.\n", index);
        return FALSE;
      }
      attribute_starts[index] = header->get_attribute_start(index);
    }
    else if (strchr(valid_letters, *s) == nullptr)
    {
      fprintf(stderr, "ERROR: unknown symbol '%c' in parse string. valid are\n", *s);
      for (const char* line : legend) fprintf(stderr, "%s", line);
      return FALSE;
    }
  }
  return TRUE;
}

void LASwriterTXT::put(const char* format, ...)
{
  char text[512];
  va_list args;
  va_start(args, format);
  // Text longer than 511 characters is cut to what vsnprintf stored. A negative result appends
  // nothing.
  const int n = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (n > 0) line.append(text, ((size_t)n < sizeof(text)) ? (size_t)n : sizeof(text) - 1);
}

BOOL LASwriterTXT::emit()
{
  // bytes_written matters only when nothing failed, because close returns 0 otherwise.
  if (!line.empty() && fwrite(line.data(), 1, line.size(), file) != line.size()) failed = TRUE;
  bytes_written += (I64)line.size();
  line.clear();
  return !failed;
}

void LASwriterTXT::write_trimmed(const char* format, F64 value)
{
  char text[512];
  snprintf(text, sizeof(text), format, value);
  // Zeros are trimmed only after a dot, so "100" stays as it is. For example, "1.500" becomes
  // "1.5" and "2.000" becomes "2".
  if (strchr(text, '.'))
  {
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == '0') n--;
    if (n > 0 && text[n - 1] == '.') n--;
    text[n] = '\0';
  }
  put("%s", text);
}

void LASwriterTXT::write_coordinate(F64 value, F64 scale)
{
  // With an unlisted scale, 12.25 prints as "12.250000000000000" and is trimmed to "12.25".
  const char* format = coordinate_format(scale);
  if (format)
    put(format, value);
  else
    write_trimmed("%.15f", value);
}

void LASwriterTXT::write_attribute(const LASpoint* point, I32 index)
{
  if (index >= header->number_attributes) return;
  const LASattribute& a = header->attributes[index];
  const I32 start = attribute_starts[index];
  const I32 size = header->get_attribute_size(index);
  const U8 type = a.data_type;
  // If option bit 0x08 or 0x10 is set, the value is scaled and offset and printed with %g. For
  // example, a U16 of 500 with scale 0.01 and offset 0 prints "5".
  const BOOL scaled = (a.options & 0x18) != 0;
  F64 value = 0.0;
  I64 integer = 0;
  BOOL is_integer = TRUE;
  // Minimum byte counts by data type. Types 7 and 8 and any type above 10 only trigger a warning.
  static const I32 sizes[11] = {0, 1, 1, 2, 2, 4, 4, 0, 0, 4, 8};
  if (type > 10 || sizes[type] == 0)
  {
    fprintf(stderr, "WARNING: attribute %d not (yet) implemented.\n", index);
    return;
  }
  // a header whose attributes reach beyond the point's extra bytes writes nothing
  if (start < 0 || size < sizes[type] || point->extra_bytes == nullptr || start + sizes[type] > point->extra_bytes_number) return;
  const U8* b = point->extra_bytes + start;
  switch (type)
  {
  case 1: { U8 v; memcpy(&v, b, 1); integer = v; break; }
  case 2: { I8 v; memcpy(&v, b, 1); integer = v; break; }
  case 3: { U16 v; memcpy(&v, b, 2); integer = v; break; }
  case 4: { I16 v; memcpy(&v, b, 2); integer = v; break; }
  case 5: { U32 v; memcpy(&v, b, 4); integer = v; break; }
  case 6: { I32 v; memcpy(&v, b, 4); integer = v; break; }
  case 9: { F32 v; memcpy(&v, b, 4); value = v; is_integer = FALSE; break; }
  case 10: { F64 v; memcpy(&v, b, 8); value = v; is_integer = FALSE; break; }
  }
  // Integers are converted to doubles as well, so the scaled branch can use them.
  if (is_integer) value = (F64)integer;
  if (scaled)
    put("%g", value * a.scale[0] + a.offset[0]);
  else if (is_integer)
    put("%" PRId64, integer);
  else
    put("%g", value);
}

BOOL LASwriterTXT::write_point(const LASpoint* point)
{
  if (file == nullptr) return FALSE;
  // Counting first makes 'M' start at 1 and 'm' at 0 for the first point.
  p_count++;
  line.clear();
  // Each symbol adds its field and then the separator, except after the last symbol, so "xyz"
  // gives "x y z". An 's' adds an empty field but still its separator.
  for (const char* s = parse_string; *s; s++)
  {
    switch (*s)
    {
    case 'x': write_coordinate(quantizer.get_x(point->X), quantizer.x_scale_factor); break;
    case 'y': write_coordinate(quantizer.get_y(point->Y), quantizer.y_scale_factor); break;
    case 'z': write_coordinate(quantizer.get_z(point->Z), quantizer.z_scale_factor); break;
    case 'X': put("%d", point->X); break;
    case 'Y': put("%d", point->Y); break;
    case 'Z': put("%d", point->Z); break;
    case 't': put("%.6f", point->gps_time); break;
    case 'i':
      // PTS intensity is shifted down by 2048. PTX intensity is scaled and trimmed, so 4095 gives
      // "1".
      if (opts)
        put("%d", (I32)point->intensity - 2048);
      else if (optx)
        write_trimmed("%.3f", (F64)((F32)point->intensity * 0.00024420026f));
      else
        put("%d", (I32)point->intensity);
      break;
    case 'a': put("%d", (I32)point->scan_angle_rank); break;
    case 'r': put("%d", (I32)point->get_return_number()); break;
    case 'n': put("%d", (I32)point->get_number_of_returns()); break;
    case 'c': put("%d", (I32)point->get_classification()); break;
    case 'd': put("%d", (I32)point->get_scan_direction_flag()); break;
    case 'e': put("%d", (I32)point->get_edge_of_flight_line()); break;
    case 'g': put("%d", (I32)point->get_synthetic_flag()); break;
    case 'k': put("%d", (I32)point->get_keypoint_flag()); break;
    case 'h': put("%d", (I32)point->get_withheld_flag()); break;
    case 'o': put("%d", (I32)point->get_extended_overlap_flag()); break;
    case 'l': put("%d", (I32)point->get_extended_scanner_channel()); break;
    case 'u': put("%d", (I32)point->user_data); break;
    case 'p': put("%d", (I32)point->point_source_ID); break;
    case 'R': case 'G': case 'B':
    {
      const U16 channel = point->rgb[*s == 'R' ? 0 : (*s == 'G' ? 1 : 2)];
      // A scale_rgb other than 1 prints each scaled channel with two decimals.
      if (scale_rgb != 1.0f)
        put("%.2f", (F64)((F32)channel * scale_rgb));
      else
        put("%d", (I32)channel);
      break;
    }
    case 'M': put("%" PRId64, p_count); break;
    case 'm': put("%" PRId64, p_count - 1); break;
    case 'w': put("%d", (I32)point->get_wavepacket_index()); break;
    case 'W':
      // 'W' writes seven fields joined by the separator itself, as one symbol.
      put("%d%c%" PRIu64 "%c%u%c%g%c%.15g%c%.15g%c%.15g", (I32)point->get_wavepacket_index(), separator,
              point->get_wavepacket_offset(), separator, point->get_wavepacket_size(), separator,
              (F64)point->get_wavepacket_location(), separator, (F64)point->get_wavepacket_xt(), separator,
              (F64)point->get_wavepacket_yt(), separator, (F64)point->get_wavepacket_zt());
      break;
    case 's': break;
    default:
      // Digits were checked at open; any other symbol that open accepted but that has no case here
      // writes an empty field.
      if (*s >= '0' && *s <= '9') write_attribute(point, *s - '0');
      break;
    }
    if (s[1]) line.push_back(separator);
  }
  line.push_back('\n');
  return emit();
}

I64 LASwriterTXT::close(BOOL)
{
  I64 bytes = 0;
  finished_ok = FALSE;
  if (file)
  {
    // The file, its ownership flag and its name go to finish_output_stream. A failed write earlier
    // also makes the result 0.
    const BOOL ok = finish_output_stream(file, own_file, file_name) && !failed;
    bytes = ok ? bytes_written : 0;
    finished_ok = ok;
    file = nullptr;
  }
  // Freeing the parse string lets a later open start fresh. npoints becomes the number of
  // write_point calls since open.
  free(parse_string);
  parse_string = nullptr;
  npoints = p_count;
  p_count = 0;
  return bytes;
}
