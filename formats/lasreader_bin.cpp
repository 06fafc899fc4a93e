/*
 * Reads a binary point file: a 56-byte little-endian header, then fixed records, each optionally
 * followed by a 4-byte time and a 4-byte colour. open checks the header's size, magic number and
 * tag, picks the point format from the time and colour flags, and derives scale and offset from
 * the units and origin. It then samples points to estimate the bounding box and seeks back to
 * point 0. read_point_default decodes one record in one of two layouts chosen by the header
 * version, widens the box, maps the echo code to return numbers and converts the point; seek jumps
 * to a computed record offset.
 */
#include "formats/lasreader_bin.hpp"

#include <cstring>

namespace
{
// Bytes are assembled lowest first, so the result does not depend on the host's byte order.
inline I32 le_i32(const U8* b) { return (I32)((U32)b[0] | ((U32)b[1] << 8) | ((U32)b[2] << 16) | ((U32)b[3] << 24)); }
inline U32 le_u32(const U8* b) { return (U32)le_i32(b); }
inline U16 le_u16(const U8* b) { return (U16)(b[0] | (b[1] << 8)); }
inline F64 le_f64(const U8* b)
{
  U64 v = 0;
  // Byte 7 is shifted in first, so it ends up as the highest byte.
  for (int i = 7; i >= 0; i--) v = (v << 8) | b[i];
  F64 d;
  memcpy(&d, &v, 8);
  return d;
}
} // namespace

LASreaderBIN::LASreaderBIN()
  : LASreaderForeign(VARIANT_AFTER_OPEN_CONVERT), stream(nullptr), version(0), has_time(FALSE), has_color(FALSE), jumped(FALSE)
{
}

LASreaderBIN::~LASreaderBIN()
{
  if (stream) close(TRUE);
}

BOOL LASreaderBIN::open(const char* file_name)
{
  if (stream) close(TRUE);
  if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_BINARY, FALSE)) return FALSE;
  begin_open("LASreaderBIN", file_name);
  // The stream wraps this reader's file; the reader owns the stream and deletes it in close(TRUE).
  return open(new ByteStreamInFileLE(file));
}

BOOL LASreaderBIN::open(ByteStreamIn* stream)
{
  if (stream == nullptr)
  {
    fprintf(stderr, "ERROR: ByteStreamIn* pointer is zero\n");
    return FALSE;
  }
  // An earlier, different stream is deleted; passing the current stream again keeps it.
  if (this->stream && this->stream != stream) delete this->stream;
  this->stream = stream;
  // When a caller's stream is opened without a file, the open begins here instead.
  if (file == nullptr) begin_open("LASreaderBIN", nullptr);

  U8 h[56];
  try
  {
    stream->get_bytes(h, 56);
  }
  catch (...)
  {
    fprintf(stderr, "ERROR: reading terrasolid header\n");
    return FALSE;
  }
  // Header offsets: 0 size, 4 version, 8 magic number, 12 tag, 16 point count, 20 units, 24 to 47
  // origin, 48 time flag, 52 colour flag.
  const I32 hdr_size = le_i32(h + 0);
  const I32 hdr_version = le_i32(h + 4);
  const I32 recog_val = le_i32(h + 8);
  const I32 number_of_points = le_i32(h + 16);
  const I32 units = le_i32(h + 20);
  const F64 origin_x = le_f64(h + 24);
  const F64 origin_y = le_f64(h + 32);
  const F64 origin_z = le_f64(h + 40);
  const I32 time = le_i32(h + 48);
  const I32 color = le_i32(h + 52);
  if (hdr_size != 56)
  {
    fprintf(stderr, "ERROR: corrupt terrasolid header. size != 56.\n");
    return FALSE;
  }
  if (recog_val != 970401)
  {
    fprintf(stderr, "ERROR: corrupt terrasolid header. recog_val != 970401.\n");
    return FALSE;
  }
  if (memcmp(h + 12, "CXYZ", 4) != 0)
  {
    fprintf(stderr, "ERROR: corrupt terrasolid header. recog_str != CXYZ.\n");
    return FALSE;
  }
  // a scale of 1 / units needs positive units; anything else makes every coordinate inf or NaN
  if (units <= 0)
  {
    fprintf(stderr, "ERROR: corrupt terrasolid header. units %d <= 0.\n", units);
    return FALSE;
  }
  if (number_of_points < 0)
  {
    fprintf(stderr, "ERROR: corrupt terrasolid header. number_of_points %d < 0.\n", number_of_points);
    return FALSE;
  }
  version = hdr_version;
  has_time = (time != 0);
  has_color = (color != 0);

  if (has_time && has_color) { header.point_data_format = 3; header.point_data_record_length = 34; }
  else if (has_time) { header.point_data_format = 1; header.point_data_record_length = 28; }
  else if (has_color) { header.point_data_format = 2; header.point_data_record_length = 26; }
  else { header.point_data_format = 0; header.point_data_record_length = 20; }

  header.number_of_point_records = (U32)number_of_points;
  npoints = number_of_points;

  // A coordinate becomes (X - origin) / units: with units 100 and origin_x 5000, X 15000 gives
  // 15000 * 0.01 - 50 = 100.
  const F64 scale = 1.0 / units;
  header.x_scale_factor = scale;
  header.y_scale_factor = scale;
  header.z_scale_factor = scale;
  header.x_offset = -(origin_x * scale);
  header.y_offset = -(origin_y * scale);
  header.z_offset = -(origin_z * scale);

  point.clean();
  if (!point.init(&header, header.point_data_format, header.point_data_record_length, &header)) return FALSE;

  // the box is estimated from point 0 and every (n / 10)-th point
  p_count = 0;
  // With 25 points the step is 2, so the points read are 0, 2, ..., 24.
  bounding_box_exact = (npoints == 0);
  if (npoints > 0)
  {
    if (read_point_default())
    {
      header.min_x = header.max_x = header.get_x(point.X);
      header.min_y = header.max_y = header.get_y(point.Y);
      header.min_z = header.max_z = header.get_z(point.Z);
      if (npoints > 10)
      {
        const I64 step = npoints / 10;
        for (I64 k = step; k < npoints; k += step)
        {
          if (!seek(k) || !read_point_default()) return FALSE;
        }
      }
    }
    // Sampling counted returns; they are cleared so that the full pass counts each point once.
    header.number_of_points_by_return[0] = 0;
    header.number_of_points_by_return[1] = 0;
    // sampling every point reads the whole file: the box is then exact
    bounding_box_exact = (npoints <= 1) || (npoints > 10 && npoints / 10 == 1);
    if (!seek(0)) return FALSE;
    // seek(0) counts as a jump; clearing it lets a sequential pass from the start mark the box
    // exact.
    jumped = FALSE;
  }
  finish_open();
  return TRUE;
}

BOOL LASreaderBIN::seek(const I64 p_index)
{
  if (p_index < 0 || p_index >= npoints) return FALSE;
  // A 20-byte record with time and colour takes 28 bytes, so point 3 starts at 56 + 84 = 140.
  const I64 per_point = (I64)record_size() + (has_time ? 4 : 0) + (has_color ? 4 : 0);
  const I64 position = 56 + p_index * per_point;
  // A seek to the current point is not a jump.
  if (p_index != p_count) jumped = TRUE;
  p_count = p_index;
  return stream->seek(position);
}

BOOL LASreaderBIN::read_point_default()
{
  if (p_count >= npoints)
  {
    // every point of the pass widened the box, unless a seek skipped some
    if (!jumped) bounding_box_exact = TRUE;
    return FALSE;
  }
  U8 r[20];
  U8 echo;
  try
  {
    stream->get_bytes(r, record_size());
  }
  catch (...)
  {
    if (version == 20020715) fprintf(stderr, "ERROR: reading terrasolid point after %u of %u\n", (U32)p_count, (U32)npoints);
    else fprintf(stderr, "ERROR: reading terrasolid row after %u of %u\n", (U32)p_count, (U32)npoints);
    count_read_error();
    return FALSE;
  }
  // This version: X, Y, Z at bytes 0, 4 and 8, class at 12, echo at 13, source ID at 16 and
  // intensity at 18.
  if (version == 20020715)
  {
    point.X = le_i32(r + 0);
    point.Y = le_i32(r + 4);
    point.Z = le_i32(r + 8);
    point.set_classification(r[12]);
    echo = r[13];
    point.point_source_ID = le_u16(r + 16);
    point.intensity = le_u16(r + 18);
  }
  else
  {
    // Other versions: a class byte, a one-byte source ID, then a word whose low 14 bits are the
    // intensity and whose top 2 bits are the echo.
    point.set_classification(r[0]);
    point.point_source_ID = r[1];
    const U16 echo_intensity = le_u16(r + 2);
    point.intensity = echo_intensity & 0x3FFF;
    echo = (U8)(echo_intensity >> 14);
    point.X = le_i32(r + 4);
    point.Y = le_i32(r + 8);
    point.Z = le_i32(r + 12);
  }

  // the box in the file's coordinates, before a variant converts the integers
  const LASquantizer& q = convert_armed ? file_quantizer : (const LASquantizer&)header;
  const F64 x = q.get_x(point.X);
  const F64 y = q.get_y(point.Y);
  const F64 z = q.get_z(point.Z);
  widen_box(x, y, z);

  // Echo 0 is a single return, 1 the first of two, 3 the second of two; any other code becomes the
  // second of three.
  switch (echo)
  {
  case 0: point.set_return_number(1); point.set_number_of_returns(1); header.number_of_points_by_return[0]++; break;
  case 1: point.set_return_number(1); point.set_number_of_returns(2); header.number_of_points_by_return[0]++; break;
  case 3: point.set_return_number(2); point.set_number_of_returns(2); header.number_of_points_by_return[1]++; break;
  default: point.set_return_number(2); point.set_number_of_returns(3); header.number_of_points_by_return[1]++; break;
  }

  U8 b[4];
  if (has_time)
  {
    try
    {
      stream->get_bytes(b, 4);
    }
    catch (...)
    {
      fprintf(stderr, "ERROR: reading terrasolid time\n");
      return FALSE;
    }
    // Time counts in steps of 0.0002, so 5000 gives 1.0.
    point.gps_time = 0.0002 * (F64)le_u32(b);
  }
  if (has_color)
  {
    try
    {
      stream->get_bytes(b, 4);
    }
    catch (...)
    {
      fprintf(stderr, "ERROR: reading terrasolid color\n");
      return FALSE;
    }
    // Bytes 0 to 2 are widened to 16 bits, so 255 becomes 65280; byte 3 is not read.
    point.rgb[0] = (U16)(b[0] * 256);
    point.rgb[1] = (U16)(b[1] * 256);
    point.rgb[2] = (U16)(b[2] * 256);
  }
  convert_point();
  p_count++;
  return TRUE;
}

void LASreaderBIN::close(BOOL close_stream)
{
  // Overflows are reported on every close, whether or not the stream is deleted.
  report_overflows();
  if (close_stream)
  {
    delete stream;
    stream = nullptr;
    close_file();
  }
}
