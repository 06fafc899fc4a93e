/*
 * Reads QFIT airborne laser records as point format 1. open(ByteStreamIn*) takes the byte order
 * from the first word, which must be a valid record size, finds where the records start and
 * derives the point count from the file size. It then declares the angle attributes and estimates
 * the bounding box from sampled records before seeking back to the first. read_point_default
 * decodes one record's words through word(), which applies the byte order found at open, and
 * widens the box until a pass reaches the end.
 */
#include "formats/lasreader_qfit.hpp"

#include "base/filebytes.hpp"
#include "formats/lasgeokeys_foreign.hpp"

#include <cstring>

namespace
{
// These three sizes also serve as the byte-order test, because a size read with the wrong byte
// order is none of them.
BOOL is_record_size(I32 v) { return v == 40 || v == 48 || v == 56; }
} // namespace

LASreaderQFIT::~LASreaderQFIT()
{
  if (stream) close(TRUE);
}

// Word i is bytes 4i to 4i+3 of the last record read into buffer.
I32 LASreaderQFIT::word(I32 index) const
{
  const U32 le = decode_u32_le(buffer + 4 * index);
  return (I32)(swap ? swap_u32(le) : le);
}

// get_bytes reports a short read by throwing, and this turns that into FALSE.
BOOL LASreaderQFIT::read_word(I32* value)
{
  U8 b[4];
  try
  {
    stream->get_bytes(b, 4);
  }
  catch (...)
  {
    return FALSE;
  }
  const U32 le = decode_u32_le(b);
  *value = (I32)(swap ? swap_u32(le) : le);
  return TRUE;
}

BOOL LASreaderQFIT::open(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  if (stream) close(TRUE);
  if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_DEFAULT, FALSE)) return FALSE;
  stream = new ByteStreamInFileLE(file);
  begin_open("LASreaderQFIT", file_name);
  // WGS 84 longitude and latitude with ellipsoidal heights in metres
  const LASvlr_key_entry keys[4] = {{1024, 0, 1, 2}, {2048, 0, 1, 4326}, {4096, 0, 1, 5030}, {4099, 0, 1, 9001}};
  // The geo keys are added before the stream is opened; a failure to add them ends open here.
  if (!add_geo_key_directory(&header, keys, 4)) return FALSE;
  return open(stream);
}

BOOL LASreaderQFIT::add_attributes()
{
  static const struct
  {
    const char* name;
    const char* description;
    F64 min, max;
  } angles[3] = {
    {"scan azimuth", "Scan Azimuth (degrees X 1,000)", 0, 360000},
    {"pitch", "Pitch (degrees X 1,000)", -90000, 90000},
    {"roll", "Roll (degrees X 1,000)", -90000, 90000},
  };
  static const char* const failures[4] = {"scan_azimuth", "pitch", "roll", "pulse width"};
  header.clean_attributes();
  // The three angles are I32 attributes scaled by 0.001, so a stored 90000 reads as 90.0.
  for (int i = 0; i < 3; i++)
  {
    LASattribute attribute(LAS_ATTRIBUTE_I32, angles[i].name, angles[i].description);
    attribute.set_scale(0.001);
    attribute.set_min(angles[i].min);
    attribute.set_max(angles[i].max);
    if (header.add_attribute(attribute) < 0)
    {
      fprintf(stderr, "ERROR: initializing attribute %s\n", failures[i]);
      return FALSE;
    }
  }
  // Only 48-byte records get the pulse width attribute.
  if (record_size == 48)
  {
    LASattribute attribute(LAS_ATTRIBUTE_U8, "pulse width", "Pulse Width (digitizer samples)");
    if (header.add_attribute(attribute) < 0)
    {
      fprintf(stderr, "ERROR: initializing attribute %s\n", failures[3]);
      return FALSE;
    }
  }
  // The extra bytes VLR's payload is a copy of the header's attribute array.
  const U16 bytes = (U16)(header.number_attributes * (I32)sizeof(LASattribute));
  U8* payload = LASheader::alloc_payload(bytes);
  if (payload == nullptr) return FALSE;
  memcpy(payload, header.attributes, bytes);
  return header.add_vlr(LASF_SPEC_USER_ID, LAS_EXTRA_BYTES_RECORD_ID, bytes, payload);
}

BOOL LASreaderQFIT::open(ByteStreamIn* stream)
{
  if (stream == nullptr)
  {
    fprintf(stderr, "ERROR: ByteStreamIn* pointer is zero\n");
    return FALSE;
  }
  this->stream = stream;
  swap = FALSE;
  I32 first;
  if (!read_word(&first))
  {
    fprintf(stderr, "ERROR: reading QFIT header\n");
    return FALSE;
  }
  if (!is_record_size(first))
  {
    // A big-endian 40 has the bytes 00 00 00 28, which little-endian reading gives as 0x28000000;
    // swapping it back gives 40 and sets swap.
    first = (I32)swap_u32((U32)first);
    if (!is_record_size(first))
    {
      fprintf(stderr, "ERROR: corrupt QFIT header.\n");
      return FALSE;
    }
    swap = TRUE;
  }
  record_size = first;
  try
  {
    // record_size bytes are skipped in 4-byte reads (10 reads for 40 bytes), with buffer as
    // scratch; the next word is the offset of the first record.
    for (I32 skipped = 0; skipped < record_size; skipped += 4) stream->get_bytes(buffer, 4);
  }
  catch (...)
  {
    fprintf(stderr, "ERROR: reading %d bytes until point start offset from QFIT header\n", record_size);
    return FALSE;
  }
  I32 start;
  if (!read_word(&start))
  {
    fprintf(stderr, "ERROR: reading point start offset from QFIT header\n");
    return FALSE;
  }
  offset = start;
  if (!stream->seek_end())
  {
    fprintf(stderr, "ERROR: cannot find the size of the QFIT file\n");
    return FALSE;
  }
  const I64 end = stream->tell();
  // The offset must lie between 8 and the file size.
  if (offset < 8 || offset > end)
  {
    fprintf(stderr, "ERROR: corrupt QFIT header. point start offset %" PRId64 " outside the file of %" PRId64 " bytes\n", offset, end);
    return FALSE;
  }
  // A trailing partial record is not counted. For example, a file of 10048 bytes with offset 48
  // and 40-byte records holds 250 points.
  npoints = (end - offset) / record_size;
  if (!stream->seek(offset)) return FALSE;

  header.number_of_point_records = (U32)npoints;
  // Every point is counted as a first return.
  header.number_of_points_by_return[0] = (U32)npoints;
  header.extended_number_of_point_records = (U64)npoints;
  header.extended_number_of_points_by_return[0] = (U64)npoints;
  // X and Y are integers in millionths of a degree and Z in thousandths.
  header.x_scale_factor = 0.000001;
  header.y_scale_factor = 0.000001;
  header.z_scale_factor = 0.001;
  header.x_offset = 0.0;
  header.y_offset = 0.0;
  header.z_offset = 0.0;
  if (!add_attributes()) return FALSE;
  header.point_data_format = 1;
  // The 28 bytes of format 1 are followed by the extra bytes.
  header.point_data_record_length = (U16)(28 + header.get_attributes_size());
  point.init(&header, header.point_data_format, header.point_data_record_length, &header);
  // The attribute offsets are looked up once for read_point_default.
  scan_azimuth_start = header.get_attribute_start("scan azimuth");
  pitch_start = header.get_attribute_start("pitch");
  roll_start = header.get_attribute_start("roll");
  pulse_width_start = (record_size == 48) ? header.get_attribute_start("pulse width") : -1;

  p_count = 0;
  end_reached = FALSE;
  // a file without records opens with none; otherwise the bounding box is
  // estimated from the first record and up to 50 more spread over the file
  if (npoints > 0)
  {
    if (!read_point_default()) return FALSE;
    header.min_x = header.max_x = header.get_x(point.X);
    header.min_y = header.max_y = header.get_y(point.Y);
    header.min_z = header.max_z = header.get_z(point.Z);
    const U32 n = header.number_of_point_records;
    if (n >= 50)
    {
      // With 1000 records the step is 20, so records 20, 40, …, 980 are read after record 0.
      for (U32 k = 1; (U64)k * (n / 50) < n; k++)
      {
        if (!seek((I64)k * (n / 50)) || !read_point_default()) return FALSE;
      }
    }
  }
  // a box from some of the records is an estimate until a pass has read them all
  bounding_box_exact = (npoints <= 1);
  finish_open();
  // With no records seek(0) fails, so npoints == 0 is what lets open succeed.
  return seek(0) || npoints == 0;
}

BOOL LASreaderQFIT::seek(const I64 p_index)
{
  if (p_index < 0 || p_index >= npoints || stream == nullptr) return FALSE;
  p_count = p_index;
  // Record 3 with an offset of 48 and 40-byte records starts at byte 168.
  return stream->seek(offset + p_index * (I64)record_size);
}

BOOL LASreaderQFIT::reopen(const char* file_name)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  // Reopening keeps the offset, count and header found by open; the header is not read again.
  if (stream) close(TRUE);
  if (!open_file(file_name, "rb", LAS_FOREIGN_BUFFER_DEFAULT, FALSE, TRUE)) return FALSE;
  stream = new ByteStreamInFileLE(file);
  p_count = 0;
  return stream->seek(offset);
}

void LASreaderQFIT::close(BOOL close_stream)
{
  // close(FALSE) leaves the stream and file open.
  if (!close_stream) return;
  delete stream;
  stream = nullptr;
  if (file) close_file();
}

BOOL LASreaderQFIT::read_point_default()
{
  if (p_count >= npoints)
  {
    end_reached = TRUE;
    // Reaching the end means the box has seen every record.
    bounding_box_exact = TRUE;
    return FALSE;
  }
  try
  {
    stream->get_bytes(buffer, (U32)record_size);
  }
  catch (...)
  {
    fprintf(stderr, "ERROR: reading QFIT point after %u of %u\n", (U32)p_count, (U32)npoints);
    count_read_error();
    return FALSE;
  }
  point.gps_time = word(0) * 0.001;
  I32 longitude = word(2);
  // Longitudes are stored from 0 to 360 degrees: 359000000 becomes -1000000, that is -1.0 degree
  // at this scale.
  if (longitude > 180000000) longitude -= 360000000;
  point.X = longitude;
  point.Y = word(1);
  point.Z = word(3);
  point.intensity = (U16)(word(5) & 0xFFFF);
  const I32 azimuth = word(6);
  // An azimuth of 200000 gives 20. An azimuth of 350000 gives 170, which is clamped to 127.
  const F64 s = round_half_away(azimuth * 0.001 - 180.0);
  point.scan_angle_rank = (s <= -128.0) ? (I8)-128 : ((s >= 127.0) ? (I8)127 : (I8)s);
  const I32 pitch = word(7);
  const I32 roll = word(8);
  // The raw words are stored in the attributes; their 0.001 scale turns them into degrees.
  memcpy(point.extra_bytes + scan_azimuth_start, &azimuth, 4);
  memcpy(point.extra_bytes + pitch_start, &pitch, 4);
  memcpy(point.extra_bytes + roll_start, &roll, 4);
  // Only the low byte of word 10 is kept.
  if (pulse_width_start >= 0) point.extra_bytes[pulse_width_start] = (U8)(word(10) & 0xFF);
  convert_point();
  // Once a pass has reached the end, later passes no longer widen the box.
  if (!end_reached)
  {
    const F64 x = header.get_x(point.X);
    const F64 y = header.get_y(point.Y);
    const F64 z = header.get_z(point.Z);
    widen_box(x, y, z);
  }
  p_count++;
  return TRUE;
}
