/*
 * Writes points as BIN files. open_stream turns the LAS header's scales and offsets into integer
 * units and origins, then writes the 56-byte header. write_point converts each point's stored
 * coordinates to world values and quantizes them again onto the BIN grid. close patches the count
 * at byte 16 when it changed. The output member owns the stream. failed stops every write after
 * the first error, and npoints and p_count hold the announced and written counts.
 */
#include "output/laswriter_bin.hpp"
#include "output/outputstream.hpp"
#include "base/bytestreamout.hpp"
#include "platform/platform.hpp"

#include <cstring>

namespace
{
// Each helper writes the value's bytes little-endian and returns TRUE only when the stream took
// them.
BOOL put_i32(ByteStreamOut* s, I32 v) { return s->put_32bits_le((const U8*)&v); }
BOOL put_u32(ByteStreamOut* s, U32 v) { return s->put_32bits_le((const U8*)&v); }
BOOL put_f64(ByteStreamOut* s, F64 v) { return s->put_64bits_le((const U8*)&v); }
BOOL put_u16(ByteStreamOut* s, U16 v) { return s->put_16bits_le((const U8*)&v); }
} // namespace

LASwriterBIN::LASwriterBIN()
  : version(0), units(0), origin_x(0), origin_y(0), origin_z(0), has_time(FALSE), has_color(FALSE), failed(FALSE),
    warned_time(FALSE)
{
}

LASwriterBIN::~LASwriterBIN()
{
  // Closing from the destructor also patches the count, since update_npoints defaults to TRUE.
  if (output.stream) close();
}

BOOL LASwriterBIN::open(const char* name, const LASheader* header, const char* version, U32 io_buffer_size)
{
  return output.open(name, io_buffer_size, [&](ByteStreamOut* out) { return open_stream(out, header, version); });
}

BOOL LASwriterBIN::open(FILE* out, const LASheader* header, const char* version)
{
  return output.open(out, [&](ByteStreamOut* stream) { return open_stream(stream, header, version); });
}

BOOL LASwriterBIN::open_stream(ByteStreamOut* out, const LASheader* header, const char* version_text)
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
  quantizer = *header;
  failed = FALSE;
  warned_time = FALSE;
  p_count = 0;
  version = (version_text && strstr(version_text, "ts16")) ? 20020715 : 20010712;
  // The finest of the three scales sets the units per coordinate unit: scales 0.01, 0.01 and 0.001
  // give 1000 units.
  F64 scale = header->x_scale_factor;
  if (header->y_scale_factor < scale) scale = header->y_scale_factor;
  if (header->z_scale_factor < scale) scale = header->z_scale_factor;
  BOOL in_range = TRUE;
  units = checked_cast_from_double<I32>(1.0 / scale, &in_range);
  if (!in_range || units <= 0)
  {
    fprintf(stderr, "ERROR: scale factor %g gives no valid BIN units\n", scale);
    return FALSE;
  }
  // The origin in BIN units maps the header's offset to 0. With offset 500000 and scale 0.01 (100
  // units) it is -50000000, so x = 500000.25 becomes 100 * 500000.25 - 50000000 = 25.
  origin_x = -header->x_offset / scale;
  origin_y = -header->y_offset / scale;
  origin_z = -header->z_offset / scale;
  const U8 format = header->point_data_format;
  has_time = (format == 1) || (format >= 3 && format <= 10);
  has_color = (format == 2) || (format == 3) || (format == 5) || (format == 7) || (format == 8) || (format == 10);
  // The header field holds 32 bits: the legacy count, else the low 32 bits of the extended count.
  // npoints keeps the full count for the check at close.
  const U32 count = header->number_of_point_records ? header->number_of_point_records
                                                      : (U32)(header->extended_number_of_point_records & 0xFFFFFFFFu);
  npoints = header->get_number_of_point_records();
  // The fields add up to 56 bytes: six 4-byte integers (size, version, 970401, "CXYZ", count,
  // units), three 8-byte origins and the two flags. The count sits at byte 16, where close patches
  // it.
  return put_i32(out, 56) && put_i32(out, version) && put_i32(out, 970401) && out->put_bytes((const U8*)"CXYZ", 4) &&
         put_u32(out, count) && put_i32(out, units) && put_f64(out, origin_x) && put_f64(out, origin_y) &&
         put_f64(out, origin_z) && put_i32(out, has_time ? 1 : 0) && put_i32(out, has_color ? 1 : 0);
}

// units x coordinate + origin, rounded half away from zero; a value that does
// not fit the record's 32 bits is refused rather than wrapped.
BOOL LASwriterBIN::coordinate(F64 value, F64 origin, I32* result)
{
  const I64 v = I64_QUANTIZE(units * value + origin);
  if (v < I32_MIN || v > I32_MAX)
  {
    // The message appears only while the writer has not failed yet; write_point sets failed after
    // the first refused coordinate.
    if (!failed) fprintf(stderr, "ERROR: coordinate %g does not fit into a BIN record with %d units\n", value, units);
    return FALSE;
  }
  *result = (I32)v;
  return TRUE;
}

BOOL LASwriterBIN::write_point(const LASpoint* point)
{
  ByteStreamOut* const stream = output.stream;
  if (stream == nullptr || failed) return FALSE;
  const I32 returns = point->get_number_of_returns();
  const I32 number = point->get_return_number();
  U8 echo = 0;
  // The echo code is 0 for a single return, 1 for the first of several and 3 for the last (or a
  // number past the count), with 2 in between. For example, return 2 of 3 gives 2.
  if (returns > 1) echo = (number == 1) ? 1 : ((number >= returns) ? 3 : 2);
  I32 x, y, z;
  // The quantizer is the header copy taken at open, so X, Y and Z become world coordinates before
  // the BIN units. A refused coordinate skips the rest through short-circuit evaluation and marks
  // the writer failed.
  if (!coordinate(quantizer.get_x(point->X), origin_x, &x) || !coordinate(quantizer.get_y(point->Y), origin_y, &y) ||
      !coordinate(quantizer.get_z(point->Z), origin_z, &z))
  {
    failed = TRUE;
    return FALSE;
  }
  BOOL ok;
  if (version == 20020715)
  {
    // The 20-byte record holds x, y and z, then class, echo and two zero bytes, then the full
    // 16-bit point source ID and intensity.
    const U8 bytes[4] = {point->get_classification(), echo, 0, 0};
    ok = put_i32(stream, x) && put_i32(stream, y) && put_i32(stream, z) && stream->put_bytes(bytes, 4) &&
         put_u16(stream, point->point_source_ID) && put_u16(stream, point->intensity);
  }
  else
  {
    // The 16-byte record holds class and the low byte of the point source ID, then the echo in the
    // top two bits above 14 bits of intensity, then x, y and z. Intensity 20000 keeps 20000 &
    // 0x3FFF = 3616.
    const U8 bytes[2] = {point->get_classification(), (U8)(point->point_source_ID & 0xFF)};
    const U16 echo_intensity = (U16)((point->intensity & 0x3FFF) | (echo << 14));
    ok = stream->put_bytes(bytes, 2) && put_u16(stream, echo_intensity) && put_i32(stream, x) && put_i32(stream, y) &&
         put_i32(stream, z);
  }
  if (ok && has_time)
  {
    // units of 0.2 milliseconds in 32 bits; times beyond them are clamped
    BOOL in_range = TRUE;
    // One second is 5000 units, so 12.5 s is 62500 units before the 0.5 is added.
    const U32 time = checked_cast_from_double<U32>(point->gps_time * 5000.0 + 0.5, &in_range);
    if (!in_range && !warned_time)
    {
      fprintf(stderr, "WARNING: GPS time %.6f does not fit into BIN output. clamped.\n", point->gps_time);
      warned_time = TRUE;
    }
    ok = put_u32(stream, time);
  }
  if (ok && has_color)
  {
    // Only the high byte of each 16-bit channel is kept (0xFF80 becomes 0xFF), and the fourth byte
    // is 0.
    const U8 rgba[4] = {(U8)(point->rgb[0] >> 8), (U8)(point->rgb[1] >> 8), (U8)(point->rgb[2] >> 8), 0};
    ok = stream->put_bytes(rgba, 4);
  }
  if (!ok)
  {
    failed = TRUE;
    return FALSE;
  }
  p_count++;
  return TRUE;
}

I64 LASwriterBIN::close(BOOL update_npoints)
{
  I64 bytes = 0;
  ByteStreamOut* const stream = output.stream;
  if (stream)
  {
    BOOL ok = !failed;
    // The count is patched only when it differs from the announced one and nothing failed; a
    // failed output is not touched.
    if (update_npoints && npoints != p_count && !failed)
    {
      if (stream->is_seekable())
      {
        const I64 end = stream->tell();
        // This seeks to the count field, writes the written count as 32 bits and returns to the
        // end, so tell below still gives the full size.
        ok = stream->seek(16) && put_i32(stream, (I32)p_count) && stream->seek(end) && ok;
      }
      else if (!platform::file_is_null_device(output.file))
      {
        // the header announces points that are not there: a reader of the
        // output fails on it, so the output failed (the null device keeps
        // nothing to read)
        fprintf(stderr, "ERROR: stream not seekable. cannot update header from %" PRId64 " to %" PRId64 " points.\n", npoints, p_count);
        ok = FALSE;
      }
    }
    // The size is taken before finish and is replaced by 0 whenever the patch or finish failed.
    bytes = stream->tell();
    if (!output.finish()) ok = FALSE;
    if (!ok) bytes = 0;
  }
  // After close, npoints holds the count written and p_count starts over for a later open.
  npoints = p_count;
  p_count = 0;
  return bytes;
}
