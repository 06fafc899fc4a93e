/*
 * Writes points as one VRML point set. open_stream prints the scene header and opens the
 * coordinate list. Each write_point appends one "x y z" line and, when colours are kept, stores
 * the point's colour as three bytes in a buffer that doubles when it is full. close ends the
 * coordinate list, prints the buffered colours as a Color block in the same point order, and ends
 * the scene. Colours must be buffered because their block is written only after the last
 * coordinate.
 */
#include "output/laswriter_wrl.hpp"
#include "output/outputstream.hpp"
#include "platform/platform.hpp"

#include <cstdlib>
#include <cstring>

LASwriterWRL::LASwriterWRL() : file(nullptr), own_file(FALSE), file_name(nullptr), header(nullptr), rgb(nullptr), rgb_alloc(0) {}

LASwriterWRL::~LASwriterWRL()
{
  if (file) close();
  free(rgb);
  free(file_name);
}

BOOL LASwriterWRL::open(const char* name, const LASheader* header, const char* parse_string)
{
  BOOL created = FALSE;
  FILE* out = open_output_file(name, "w", 0, &created);
  if (out == nullptr) return FALSE;
  file = out;
  own_file = TRUE;
  free(file_name);
  file_name = strdup(name);
  if (open_stream(header, parse_string)) return TRUE;
  fclose(file);
  file = nullptr;
  // a file that was there before the open stays
  if (created) platform::remove_regular_file(name);
  return FALSE;
}

BOOL LASwriterWRL::open(FILE* out, const LASheader* header, const char* parse_string)
{
  if (out == nullptr)
  {
    fprintf(stderr, "ERROR: file pointer is zero\n");
    return FALSE;
  }
  file = out;
  own_file = FALSE;
  if (open_stream(header, parse_string)) return TRUE;
  // The caller's stream is left open here and only detached from the writer.
  file = nullptr;
  return FALSE;
}

BOOL LASwriterWRL::open_stream(const LASheader* header, const char* parse_string)
{
  if (header == nullptr)
  {
    fprintf(stderr, "ERROR: LASheader pointer is zero\n");
    return FALSE;
  }
  this->header = header;
  // get_x, get_y and get_z in write_point, and the scale factors that pick the number format, come
  // from this copy of the header.
  quantizer = *header;
  npoints = header->get_number_of_point_records();
  p_count = 0;
  const U8 format = header->point_data_format;
  // Only point formats 2, 3 and 5 are treated as carrying RGB here.
  const BOOL format_has_rgb = (format == 2) || (format == 3) || (format == 5);
  BOOL colors = FALSE;
  // Without a parse string, colours follow the format. With one, colours are kept only if "RGB"
  // appears anywhere in it, as in "xyzRGB", so a string without it drops colours even for a format
  // with RGB.
  if (parse_string == nullptr)
  {
    colors = format_has_rgb;
  }
  else if (strstr(parse_string, "RGB"))
  {
    if (format_has_rgb)
      colors = TRUE;
    else
      fprintf(stderr, "WARNING: points do not have RGB colors\n");
  }
  // A buffer left by an earlier open is released so that a reopened writer starts with no stored
  // colours.
  free(rgb);
  rgb = nullptr;
  rgb_alloc = 0;
  if (colors)
  {
    // The buffer starts at 1024 points of 3 bytes, which is 3072 bytes.
    rgb_alloc = 1024;
    rgb = (U8*)malloc((size_t)rgb_alloc * 3);
    if (rgb == nullptr)
    {
      fprintf(stderr, "ERROR: cannot allocate colour buffer\n");
      return FALSE;
    }
  }
  fprintf(file, "#VRML V2.0 utf8\n");
  fprintf(file, "Shape {\n");
  // Without per-point colours, one emissive material colours every point.
  if (!colors)
  {
    fprintf(file, "\tappearance Appearance {\n");
    fprintf(file, "\t\tmaterial Material {\n");
    fprintf(file, "\t\t\temissiveColor .5 .2 .7\n");
    fprintf(file, "\t\t}\n");
    fprintf(file, "\t}\n");
  }
  fprintf(file, "\tgeometry PointSet {\n");
  fprintf(file, "\t\tcoord Coordinate {\n");
  fprintf(file, "\t\t\tpoint [\n");
  return TRUE;
}

// The coordinate formatted by its scale factor as the text writer does it.
void LASwriterWRL::write_coordinate(F64 value, F64 scale)
{
  // A scale of exactly 0.01 matches i = 1, so "%.2f" prints 1234.5 as "1234.50".
  static const F64 scales[9] = {0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001, 0.00000001, 0.000000001};
  for (int i = 0; i < 9; i++)
  {
    if (scale == scales[i])
    {
      fprintf(file, "%.*f", i + 1, value);
      return;
    }
  }
  // Any other scale gets 15 decimals with trailing zeros and a bare point cut off: 2.5 becomes
  // "2.500000000000000" and then "2.5", and 3.0 becomes "3".
  char text[512];
  snprintf(text, sizeof(text), "%.15f", value);
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == '0') n--;
  if (n > 0 && text[n - 1] == '.') n--;
  text[n] = '\0';
  fputs(text, file);
}

BOOL LASwriterWRL::write_point(const LASpoint* point)
{
  if (file == nullptr) return FALSE;
  write_coordinate(quantizer.get_x(point->X), quantizer.x_scale_factor);
  fputc(' ', file);
  write_coordinate(quantizer.get_y(point->Y), quantizer.y_scale_factor);
  fputc(' ', file);
  write_coordinate(quantizer.get_z(point->Z), quantizer.z_scale_factor);
  fputc('\n', file);
  if (rgb)
  {
    // p_count equal to the capacity means the buffer is full, so it doubles, for example from 1024
    // to 2048 points.
    if (p_count == rgb_alloc)
    {
      U8* grown = (U8*)realloc(rgb, (size_t)rgb_alloc * 2 * 3);
      // If realloc fails, the old buffer stays allocated and in use.
      if (grown == nullptr)
      {
        fprintf(stderr, "ERROR: cannot allocate colour buffer\n");
        return FALSE;
      }
      rgb = grown;
      rgb_alloc *= 2;
    }
    for (int c = 0; c < 3; c++)
    {
      const U16 channel = point->rgb[c];
      // A 16-bit channel above 255 keeps its high byte, so 65535 gives 255 and 512 gives 2. Values
      // up to 255 are taken as 8-bit as they are.
      rgb[3 * p_count + c] = (U8)((channel > 255) ? (channel >> 8) : channel);
    }
  }
  p_count++;
  // ferror also reports a failure of any earlier write on this stream.
  return !ferror(file);
}

I64 LASwriterWRL::close(BOOL)
{
  // A writer that was never opened or is already closed returns 0.
  if (file == nullptr) return 0;
  fprintf(file, "\t\t\t]\n");
  fprintf(file, "\t\t}\n");
  if (rgb)
  {
    fprintf(file, "\t\tcolor Color {\n");
    fprintf(file, "\t\t\tcolor [\n");
    for (I64 i = 0; i < p_count; i++)
      fprintf(file, "%.2f %.2f %.2f\n", rgb[3 * i] * 0.003921569, rgb[3 * i + 1] * 0.003921569, rgb[3 * i + 2] * 0.003921569);
    fprintf(file, "\t\t\t]\n");
    fprintf(file, "\t\t}\n");
  }
  fprintf(file, "\t}\n");
  fprintf(file, "}\n");
  fflush(file);
  // the scene's header and closing lines are always written, so the count
  // only tells success here: a pipe has no position, and a device such as
  // /dev/null (also standard output opened there when it was closed) stays
  // at position 0
  I64 bytes = platform::ftell64(file);
  // A position of 0 or less is raised to 1 so that a successful finish is never read as the 0 of
  // failure.
  if (bytes <= 0) bytes = 1;
  if (!finish_output_stream(file, own_file, file_name)) bytes = 0;
  file = nullptr;
  free(rgb);
  rgb = nullptr;
  // After close, npoints holds the number of points written.
  npoints = p_count;
  p_count = 0;
  return bytes;
}
