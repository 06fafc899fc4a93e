/*
 * Writes QFIT altimetry records. Both open overloads reach open_stream through the
 * BinaryPointOutput callback. open_stream checks that the header's bounding box fits in degrees,
 * copies the header as the quantizer, picks the record length and writes two header records of
 * that length. write_point fills the I32 word buffer for each point and writes its first
 * record_length bytes. close finishes the output and reports the bytes written. Words 4, 9 and 11
 * to 13 are never filled, so they keep the zero that open gives them.
 */
#include "output/laswriter_qfit.hpp"
#include "output/outputstream.hpp"
#include "base/bytestreamout.hpp"

#include <cstring>

namespace
{
// Passes the address of the I32 so its four in-memory bytes become one header word.
BOOL put_i32(ByteStreamOut* s, I32 v) { return s->put_32bits_le((const U8*)&v); }

// The text of a header record after its leading words, zero-padded to fill it.
BOOL put_padded_text(ByteStreamOut* s, const char* text, I32 size)
{
  // Sized for the largest record: with a 56-byte record the text fields are 52 and 48 bytes, and
  // with a 40-byte record they are 36 and 32.
  U8 bytes[56] = {0};
  // strnlen caps the copy at the field size, so text longer than the field is cut and stored
  // without a terminator.
  const size_t n = strnlen(text, (size_t)size);
  memcpy(bytes, text, n);
  return s->put_bytes(bytes, (U32)size);
}
} // namespace

LASwriterQFIT::LASwriterQFIT()
  : record_length(0), rescale(TRUE), scan_azimuth_start(-1), pitch_start(-1), roll_start(-1), pulse_width_start(-1),
    failed(FALSE), warned_time(FALSE)
{
  memset(buffer, 0, sizeof(buffer));
}

LASwriterQFIT::~LASwriterQFIT()
{
  // A writer destroyed while still open is closed here, so its output is still finished.
  if (output.stream) close();
}

BOOL LASwriterQFIT::open(const char* name, const LASheader* header, I32 record_length, U32 io_buffer_size)
{
  return output.open(name, io_buffer_size, [&](ByteStreamOut* out) { return open_stream(out, header, record_length); });
}

BOOL LASwriterQFIT::open(FILE* out, const LASheader* header, I32 record_length)
{
  return output.open(out, [&](ByteStreamOut* stream) { return open_stream(stream, header, record_length); });
}

BOOL LASwriterQFIT::open_stream(ByteStreamOut* out, const LASheader* header, I32 length)
{
  if (out == nullptr)
  {
    fprintf(stderr, "ERROR: ByteStreamOut pointer is zero\n");
    return FALSE;
  }
  if (header == nullptr)
  {
    fprintf(stderr, "ERROR: LASheader pointer is zero\n");
    return FALSE;
  }
  if (header->min_x <= -361 || header->min_y <= -361 || header->max_x >= 361 || header->max_y >= 361)
  {
    fprintf(stderr, "ERROR: bounding box (%g %g / %g %g) exceeds longitude / latitude\n", header->min_x, header->min_y,
            header->max_x, header->max_y);
    return FALSE;
  }
  // The copied header later turns the integer X, Y and Z into degrees and metres.
  quantizer = *header;
  npoints = header->get_number_of_point_records();
  p_count = 0;
  failed = FALSE;
  warned_time = FALSE;
  // Scales of exactly 0.000001, 0.000001 and 0.001 with zero offsets mean the stored integers are
  // already micro-degrees and millimetres, so write_point copies them without rescaling.
  rescale = !(header->x_scale_factor == 0.000001 && header->y_scale_factor == 0.000001 && header->z_scale_factor == 0.001 &&
              header->x_offset == 0.0 && header->y_offset == 0.0 && header->z_offset == 0.0);
  scan_azimuth_start = header->get_attribute_start("scan azimuth");
  pitch_start = header->get_attribute_start("pitch");
  roll_start = header->get_attribute_start("roll");
  pulse_width_start = header->get_attribute_start("pulse width");
  if (length == 0)
  {
    // 0 picks 48 only when a "pulse width" attribute exists, because word 10 is the first word
    // past byte 40.
    length = (pulse_width_start == -1) ? 40 : 48;
  }
  else if (length != 40 && length != 48 && length != 56)
  {
    fprintf(stderr, "WARNING: version %d of QFIT unknown ... using 48\n", length);
    length = 48;
  }
  record_length = length;

  char text[64];
  snprintf(text, sizeof(text), "via LASwriterQFIT (version %d)", 201003);
  // First record: the length word, then the text filling the rest. For example, a 48-byte record
  // holds 4 bytes of length and 44 of text.
  if (!put_i32(out, record_length))
  {
    fprintf(stderr, "ERROR: while writing version of QFIT header\n");
    return FALSE;
  }
  if (!put_padded_text(out, text, record_length - 4))
  {
    fprintf(stderr, "ERROR: writing first header record of QFIT header\n");
    return FALSE;
  }
  // Second record: -9000000, the byte offset of the first point (two header records, for example
  // 96 for 48-byte records), then record_length - 8 bytes of text.
  if (!put_i32(out, -9000000))
  {
    fprintf(stderr, "ERROR: while writing -9000000 into QFIT header\n");
    return FALSE;
  }
  if (!put_i32(out, 2 * record_length))
  {
    fprintf(stderr, "ERROR: while writing offset into QFIT header\n");
    return FALSE;
  }
  if (!put_padded_text(out, "Quorvane (c) the Quorvane developers", record_length - 8))
  {
    fprintf(stderr, "ERROR: writing second header record of QFIT header\n");
    return FALSE;
  }
  // Words that no point sets must be zero in every record.
  memset(buffer, 0, sizeof(buffer));
  return TRUE;
}

// An I32 attribute at its start in the point's extra bytes (0 when it lies beyond them).
I32 LASwriterQFIT::attribute_i32(const LASpoint* point, I32 start) const
{
  I32 value = 0;
  // memcpy reads the four bytes whatever their alignment, and only when all four lie inside the
  // extra bytes.
  if (point->extra_bytes && start >= 0 && start + 4 <= point->extra_bytes_number) memcpy(&value, point->extra_bytes + start, 4);
  return value;
}

BOOL LASwriterQFIT::write_point(const LASpoint* point)
{
  // After one failed write, every later point is refused.
  if (output.stream == nullptr || failed) return FALSE;
  // milliseconds in 32 bits; times beyond them are clamped
  BOOL in_range = TRUE;
  I64 time = I64_QUANTIZE(point->gps_time * 1000.0);
  // A negative time is written as its magnitude. I64_MIN cannot be negated, so it becomes I64_MAX
  // and is then clamped. For example, 3000000.5 s gives 3000000500, which is above 2147483647 and
  // is clamped, with the warning printed only once.
  if (time < 0) time = (time == I64_MIN) ? I64_MAX : -time;
  if (time > I32_MAX)
  {
    in_range = FALSE;
    time = I32_MAX;
  }
  if (!in_range && !warned_time)
  {
    fprintf(stderr, "WARNING: GPS time %.6f does not fit into QFIT output. clamped.\n", point->gps_time);
    warned_time = TRUE;
  }
  buffer[0] = (I32)time;
  if (rescale)
  {
    // The record stores latitude before longitude. For example, y = 45.123456 degrees gives
    // 45123456.
    buffer[1] = I32_QUANTIZE(quantizer.get_y(point->Y) * 1000000.0);
    buffer[2] = I32_QUANTIZE(quantizer.get_x(point->X) * 1000000.0);
    buffer[3] = I32_QUANTIZE(quantizer.get_z(point->Z) * 1000.0);
  }
  else
  {
    buffer[1] = point->Y;
    buffer[2] = point->X;
    buffer[3] = point->Z;
  }
  // Negative longitudes are moved into 0 to 360 degrees, summed in I64 so that no I32 overflow
  // occurs. For example, -120500000 becomes 239500000.
  if (buffer[2] < 0) buffer[2] = (I32)((I64)buffer[2] + 360000000);
  buffer[5] = point->intensity;
  // without the attribute the azimuth comes from the scan angle, stored so
  // that reading the file back gives the same scan angle (azimuth - 180 degrees)
  buffer[6] = (scan_azimuth_start != -1) ? attribute_i32(point, scan_azimuth_start) : ((I32)point->scan_angle_rank + 180) * 1000;
  buffer[7] = (pitch_start != -1) ? attribute_i32(point, pitch_start) : 0;
  buffer[8] = (roll_start != -1) ? attribute_i32(point, roll_start) : 0;
  // The pulse width is one byte of the extra bytes, written only when the record is long enough to
  // hold word 10.
  if (record_length >= 48 && pulse_width_start != -1 && point->extra_bytes && pulse_width_start < point->extra_bytes_number)
    buffer[10] = point->extra_bytes[pulse_width_start];
  U8 bytes[56];
  // A 40-byte record carries only words 0 to 9, so the later words are dropped.
  memcpy(bytes, buffer, (size_t)record_length);   // the host is little-endian, as the file
  if (!output.stream->put_bytes(bytes, (U32)record_length))
  {
    // The failed flag also makes close report 0 bytes.
    failed = TRUE;
    return FALSE;
  }
  p_count++;
  return TRUE;
}

I64 LASwriterQFIT::close(BOOL)
{
  I64 bytes = 0;
  if (output.stream)
  {
    // tell is read before finishing, so the count includes both header records.
    bytes = output.stream->tell();
    const BOOL ok = output.finish() && !failed;
    if (!ok) bytes = 0;
  }
  // npoints becomes the number of records actually written.
  npoints = p_count;
  p_count = 0;
  return bytes;
}
