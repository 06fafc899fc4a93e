// lasdemo OUT.las [point_format [version_minor [num_points]]]
//
// Writes a small LAS file through the header model, the point record and the
// byte streams, then reads its header back and prints it. Point i carries
// values computed from i (see fill_point), which tests check with a LAS
// reader of their own.
#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"
#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "core/tarnex.hpp"
#include "platform/outputguard.hpp"
#include "platform/platform.hpp"
#include "platform/unfinishedoutputs.hpp"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sets every field that any point format could hold from i alone. This lets main's counting pass
// and its writing pass build identical points without storing them. zero() first clears whatever
// the previous point left. Example for i = 3: X 250, Y -600, Z 21, intensity 1003, return 4 of 5,
// classification 3, scan angle 0, GPS time 1003.5.
static void fill_point(LASpoint& p, U32 i)
{
  p.zero();
  p.X = 100 * (I32)i - 50;
  p.Y = -200 * (I32)i;
  p.Z = 7 * (I32)i;
  p.intensity = (U16)(1000 + i);
  // 1 + i % 5 keeps the return number in 1..5, never above the 5 returns set next. The extended
  // pair below follows the same pattern with 15.
  p.set_return_number((U8)(1 + i % 5));
  p.set_number_of_returns(5);
  p.set_scan_direction_flag(i & 1);
  p.set_edge_of_flight_line((i >> 1) & 1);
  // i % 32 stays within the 5-bit legacy classification, so point 33 gets class 1.
  p.set_classification((U8)(i % 32));
  p.set_synthetic_flag(i & 1);
  p.set_keypoint_flag((i >> 1) & 1);
  p.set_withheld_flag((i >> 2) & 1);
  // Subtracting 3 makes the first three points carry negative angles: i = 0 gives -3.
  p.scan_angle_rank = (I8)((I32)i - 3);
  p.user_data = (U8)(10 + i);
  p.point_source_ID = (U16)(500 + i);
  p.extended_classification = (U8)(40 + i);
  p.extended_scan_angle = (I16)(-1000 * (I32)i);
  p.set_extended_scanner_channel((U8)(i % 4));
  p.set_extended_classification_flags((U8)(i % 16));
  p.set_extended_return_number((U8)(1 + i % 15));
  p.set_extended_number_of_returns(15);
  p.gps_time = 1000.5 + i;
  p.rgb[0] = (U16)(3 * i);
  p.rgb[1] = (U16)(5 * i);
  p.rgb[2] = (U16)(7 * i);
  p.rgb[3] = (U16)(11 * i);
  U8 index = (U8)i;
  U64 offset = 10000000000ull + i;
  U32 size = 100 + i;
  F32 location = 0.5f + (F32)i;
  F32 xyz[3] = {0.25f * (F32)i, -0.25f * (F32)i, 1.0f};
  // The wave packet bytes are index (1), offset (8), size (4), location (4) and x, y, z (12). They
  // sit at offsets 0, 1, 9, 13 and 17, 29 bytes in all, each in host byte order. For i = 2 that is
  // index 2, size 102, location 2.5.
  memcpy(p.wave_packet, &index, 1);
  memcpy(p.wave_packet + 1, &offset, 8);
  memcpy(p.wave_packet + 9, &size, 4);
  memcpy(p.wave_packet + 13, &location, 4);
  memcpy(p.wave_packet + 17, xyz, 12);
  // The count comes from the point as init set it up, so nothing is written when the record has no
  // extra bytes. Byte j of point i is (16 i + j) mod 256; byte 1 of point 17 is 17.
  for (I32 j = 0; j < p.extra_bytes_number; j++) p.extra_bytes[j] = (U8)((i * 16 + j) & 255);
}

// The 30-byte POINT14 record of a point.
static void pack_point14(const LASpoint& p, U8* out)
{
  // The 14 bytes copied from X onwards are taken as X, Y, Z (4 bytes each) and intensity (2). This
  // needs those four fields to lie next to each other, in that order, inside LASpoint.
  memcpy(out, &p.X, 14);  // X, Y, Z, intensity
  // The extended return number goes in the low nibble and the number of returns in the high one:
  // return 3 of 15 gives 3 | 0xF0 = 0xF3.
  out[14] = (U8)(p.get_extended_return_number() | (p.get_extended_number_of_returns() << 4));
  // Byte 15 holds the four classification flags in bits 0-3, the scanner channel in bits 4-5, scan
  // direction in bit 6 and edge of flight line in bit 7.
  out[15] = (U8)(p.get_extended_classification_flags() | (p.get_extended_scanner_channel() << 4) |
                 (p.get_scan_direction_flag() << 6) | (p.get_edge_of_flight_line() << 7));
  out[16] = p.extended_classification;
  out[17] = p.user_data;
  memcpy(out + 18, &p.extended_scan_angle, 2);
  memcpy(out + 20, &p.point_source_ID, 2);
  // GPS time fills bytes 22..29, so the caller's buffer must hold 30 bytes.
  memcpy(out + 22, &p.gps_time, 8);
}

// Writes n bytes as they lie in memory, for the fixed-width text and byte-array fields that need
// no byte-order conversion.
static BOOL put(ByteStreamOut* s, const void* v, U32 n) { return s->put_bytes((const U8*)v, n); }

static BOOL write_header(ByteStreamOut* s, const LASheader& h)
{
  // ok is combined with &=, so every later write still runs after a failure, and the result is
  // FALSE if any single write failed.
  BOOL ok = TRUE;
  ok &= put(s, h.file_signature, 4);
  ok &= s->put_16bits_le((const U8*)&h.file_source_ID);
  ok &= s->put_16bits_le((const U8*)&h.global_encoding);
  ok &= s->put_32bits_le((const U8*)&h.project_ID_GUID_data_1);
  ok &= s->put_16bits_le((const U8*)&h.project_ID_GUID_data_2);
  ok &= s->put_16bits_le((const U8*)&h.project_ID_GUID_data_3);
  ok &= put(s, h.project_ID_GUID_data_4, 8);
  ok &= s->put_byte(h.version_major);
  ok &= s->put_byte(h.version_minor);
  ok &= put(s, h.system_identifier, 32);
  ok &= put(s, h.generating_software, 32);
  ok &= s->put_16bits_le((const U8*)&h.file_creation_day);
  ok &= s->put_16bits_le((const U8*)&h.file_creation_year);
  ok &= s->put_16bits_le((const U8*)&h.header_size);
  ok &= s->put_32bits_le((const U8*)&h.offset_to_point_data);
  ok &= s->put_32bits_le((const U8*)&h.number_of_variable_length_records);
  ok &= s->put_byte(h.point_data_format);
  ok &= s->put_16bits_le((const U8*)&h.point_data_record_length);
  ok &= s->put_32bits_le((const U8*)&h.number_of_point_records);
  for (int i = 0; i < 5; i++) ok &= s->put_32bits_le((const U8*)&h.number_of_points_by_return[i]);
  // The twelve doubles go out as scale x y z, offset x y z, then, for each axis, max before min;
  // read_header lists the same order.
  const F64 f[12] = {h.x_scale_factor, h.y_scale_factor, h.z_scale_factor, h.x_offset, h.y_offset, h.z_offset,
                     h.max_x, h.min_x, h.max_y, h.min_y, h.max_z, h.min_z};
  for (int i = 0; i < 12; i++) ok &= s->put_64bits_le((const U8*)&f[i]);
  // The waveform start appears only from minor version 3 and the extended fields only from minor
  // version 4. read_header tests the same conditions, so the two stay in step.
  if (h.version_minor >= 3) ok &= s->put_64bits_le((const U8*)&h.start_of_waveform_data_packet_record);
  if (h.version_minor >= 4)
  {
    ok &= s->put_64bits_le((const U8*)&h.start_of_first_extended_variable_length_record);
    ok &= s->put_32bits_le((const U8*)&h.number_of_extended_variable_length_records);
    ok &= s->put_64bits_le((const U8*)&h.extended_number_of_point_records);
    for (int i = 0; i < 15; i++) ok &= s->put_64bits_le((const U8*)&h.extended_number_of_points_by_return[i]);
  }
  // User bytes inside the header follow the fixed fields. read_header passes over them by seeking
  // to header_size.
  if (h.user_data_in_header_size) ok &= put(s, h.user_data_in_header, h.user_data_in_header_size);
  // Each record is a 54-byte record header (2 + 16 + 2 + 2 + 32) followed by
  // record_length_after_header payload bytes. An empty payload writes nothing.
  for (U32 i = 0; i < h.number_of_variable_length_records; i++)
  {
    const LASvlr& v = h.vlrs[i];
    ok &= s->put_16bits_le((const U8*)&v.reserved);
    ok &= put(s, v.user_id, 16);
    ok &= s->put_16bits_le((const U8*)&v.record_id);
    ok &= s->put_16bits_le((const U8*)&v.record_length_after_header);
    ok &= put(s, v.description, 32);
    if (v.record_length_after_header) ok &= put(s, v.data, v.record_length_after_header);
  }
  if (h.user_data_after_header_size) ok &= put(s, h.user_data_after_header, h.user_data_after_header_size);
  return ok;
}

static BOOL write_point(ByteStreamOut* s, const LASpoint& p)
{
  // Items are written in the point's item order. A POINT14 item goes through pack_point14; every
  // other item is written as the raw bytes of p.point[i] with the item's size. The first failed
  // write ends the point with FALSE.
  for (U32 i = 0; i < p.num_items; i++)
  {
    if (p.items[i].type == LASitem::POINT14)
    {
      U8 record[30];
      pack_point14(p, record);
      if (!s->put_bytes(record, 30)) return FALSE;
    }
    else if (!s->put_bytes(p.point[i], p.items[i].size))
    {
      return FALSE;
    }
  }
  return TRUE;
}

// Reads the fields that the demo prints; FALSE at a premature end.
static BOOL read_header(ByteStreamIn* s, LASheader& h)
{
  // A premature end shows up as an int thrown by the stream's get calls and is caught below, so
  // the individual reads are not checked one by one.
  try
  {
    s->get_bytes((U8*)h.file_signature, 4);
    s->get_16bits_le((U8*)&h.file_source_ID);
    s->get_16bits_le((U8*)&h.global_encoding);
    s->get_32bits_le((U8*)&h.project_ID_GUID_data_1);
    s->get_16bits_le((U8*)&h.project_ID_GUID_data_2);
    s->get_16bits_le((U8*)&h.project_ID_GUID_data_3);
    s->get_bytes(h.project_ID_GUID_data_4, 8);
    h.version_major = (U8)s->get_byte();
    h.version_minor = (U8)s->get_byte();
    s->get_bytes((U8*)h.system_identifier, 32);
    s->get_bytes((U8*)h.generating_software, 32);
    s->get_16bits_le((U8*)&h.file_creation_day);
    s->get_16bits_le((U8*)&h.file_creation_year);
    s->get_16bits_le((U8*)&h.header_size);
    s->get_32bits_le((U8*)&h.offset_to_point_data);
    // The record count from the file is kept locally and only bounds the record loop below.
    U32 number_of_vlrs;
    s->get_32bits_le((U8*)&number_of_vlrs);
    h.point_data_format = (U8)s->get_byte();
    s->get_16bits_le((U8*)&h.point_data_record_length);
    s->get_32bits_le((U8*)&h.number_of_point_records);
    for (int i = 0; i < 5; i++) s->get_32bits_le((U8*)&h.number_of_points_by_return[i]);
    F64* f[12] = {&h.x_scale_factor, &h.y_scale_factor, &h.z_scale_factor, &h.x_offset, &h.y_offset, &h.z_offset,
                  &h.max_x, &h.min_x, &h.max_y, &h.min_y, &h.max_z, &h.min_z};
    for (int i = 0; i < 12; i++) s->get_64bits_le((U8*)f[i]);
    if (h.version_minor >= 3) s->get_64bits_le((U8*)&h.start_of_waveform_data_packet_record);
    if (h.version_minor >= 4)
    {
      s->get_64bits_le((U8*)&h.start_of_first_extended_variable_length_record);
      s->get_32bits_le((U8*)&h.number_of_extended_variable_length_records);
      s->get_64bits_le((U8*)&h.extended_number_of_point_records);
      for (int i = 0; i < 15; i++) s->get_64bits_le((U8*)&h.extended_number_of_points_by_return[i]);
    }
    // the records, as far as the header announces them
    if (!s->seek(h.header_size)) return FALSE;
    // Records are read back in the layout write_header produced. Each non-empty payload gets its
    // own buffer, and a failed allocation ends the read with FALSE.
    for (U32 i = 0; i < number_of_vlrs; i++)
    {
      LASvlr v;
      s->get_16bits_le((U8*)&v.reserved);
      s->get_bytes((U8*)v.user_id, 16);
      s->get_16bits_le((U8*)&v.record_id);
      s->get_16bits_le((U8*)&v.record_length_after_header);
      s->get_bytes((U8*)v.description, 32);
      U8* data = nullptr;
      if (v.record_length_after_header)
      {
        data = LASheader::alloc_payload(v.record_length_after_header);
        if (data == nullptr) return FALSE;
        s->get_bytes(data, v.record_length_after_header);
      }
      // user_id and description are fixed-width fields with no terminator guaranteed. Copying them
      // into zeroed buffers one byte longer hands add_vlr terminated text even when all 16 or 32
      // bytes are used.
      char user_id[17] = {0};
      memcpy(user_id, v.user_id, 16);
      char description[33] = {0};
      memcpy(description, v.description, 32);
      h.add_vlr(user_id, v.record_id, v.record_length_after_header, data, FALSE, description, TRUE);
    }
  }
  catch (int)
  {
    return FALSE;
  }
  return TRUE;
}

int main(int argc, char* argv[])
{
  // a closed standard descriptor must not become the output's
  platform::open_closed_standard_descriptors();
  if (argc < 2)
  {
    fprintf(stderr, "usage: %s OUT.las [point_format [version_minor [num_points]]]\n", argv[0]);
    return 1;
  }
  const char* file_name = argv[1];
  // The defaults are point format 3 as LAS 1.2, minor version 4 when the format is above 5, and 5
  // points. "lasdemo out.las 7" writes format 7 as LAS 1.4.
  const U8 point_format = (U8)(argc > 2 ? atoi(argv[2]) : 3);
  const U8 version_minor = (U8)(argc > 3 ? atoi(argv[3]) : (point_format > 5 ? 4 : 2));
  const U32 num_points = (U32)(argc > 4 ? atoi(argv[4]) : 5);
  // Arguments pass through atoi and a cast to U8, so a negative value wraps high and fails here:
  // -1 becomes 255.
  if (point_format > 10 || version_minor > 4)
  {
    fprintf(stderr, "ERROR: point format %d of LAS 1.%d is not supported\n", point_format, version_minor);
    return 1;
  }

  // header: version, one extra-bytes attribute (U16 "height") and a text record
  LASheader header;
  header.version_minor = version_minor;
  header.header_size = header.get_standard_header_size();
  header.offset_to_point_data = header.header_size;
  las_copy_text_field(header.system_identifier, 32, "Quorvane demo");
  las_copy_text_field(header.generating_software, 32, "lasdemo (201003)");
  header.file_creation_day = 1;
  header.file_creation_year = 2024;
  header.point_data_format = point_format;
  header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.01;
  header.x_offset = 1000.0;

  LASattribute height(LAS_ATTRIBUTE_U16, "height", "height above ground");
  height.set_scale(0.01);
  header.add_attribute(height);
  // The extra-bytes record's payload is a byte copy of the header's first attribute descriptor,
  // sizeof(LASattribute) bytes, as height is the only attribute added.
  U8* descriptors = LASheader::alloc_payload(sizeof(LASattribute));
  memcpy(descriptors, header.attributes, sizeof(LASattribute));
  header.add_vlr(LASF_SPEC_USER_ID, LAS_EXTRA_BYTES_RECORD_ID, sizeof(LASattribute), descriptors, FALSE, "extra bytes");
  const char* wkt = "LOCAL_CS[\"demo\"]";
  // The text payload includes its terminating NUL, so its length is strlen + 1.
  U8* text = LASheader::alloc_payload(strlen(wkt) + 1);
  memcpy(text, wkt, strlen(wkt) + 1);
  header.add_vlr(LASF_PROJECTION_USER_ID, OGC_COORDINATE_SYSTEM_WKT_RECORD_ID, (U16)(strlen(wkt) + 1), text);

  const U16 base = las_point_base_size(point_format);
  // The record length is the format's base size plus the bytes of all attributes, so the extra
  // bytes that fill_point writes follow the base fields in each record.
  header.point_data_record_length = (U16)(base + header.get_attributes_size());

  LASpoint point;
  if (!point.init(&header, point_format, header.point_data_record_length, &header)) return 1;

  // counts and bounding box
  for (U32 i = 0; i < num_points; i++)
  {
    fill_point(point, i);
    // Extended point types count by their extended return number. A return above 5 enters only the
    // 15-entry extended array.
    const U32 r = point.is_extended_point_type() ? point.get_extended_return_number() : point.get_return_number();
    if (r >= 1 && r <= 5) header.number_of_points_by_return[r - 1]++;
    if (r >= 1 && r <= 15) header.extended_number_of_points_by_return[r - 1]++;
    const F64 x = point.get_x(), y = point.get_y(), z = point.get_z();
    // i == 0 seeds each bound with the first point, so whatever the header held beforehand never
    // takes part. With zero points the bounds stay untouched.
    if (i == 0 || x < header.min_x) header.min_x = x;
    if (i == 0 || x > header.max_x) header.max_x = x;
    if (i == 0 || y < header.min_y) header.min_y = y;
    if (i == 0 || y > header.max_y) header.max_y = y;
    if (i == 0 || z < header.min_z) header.min_z = z;
    if (i == 0 || z > header.max_z) header.max_z = z;
  }
  // Legacy counts are kept only for formats up to 5. For formats 6..10 the legacy per-return array
  // is cleared, and number_of_point_records is not set here.
  if (point_format <= 5) header.number_of_point_records = num_points;
  else memset(header.number_of_points_by_return, 0, sizeof(header.number_of_points_by_return));
  if (version_minor >= 4) header.extended_number_of_point_records = num_points;

  // the output is opened as every output is: a file being written is
  // removed when the program is stopped before it is complete
  platform::guard_output(file_name);
  FILE* file = fopen(file_name, "wb");
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open file '%s' for write\n", file_name);
    platform::forget_output(file_name);
    return 1;
  }
  BOOL ok;
  {
    // The stream lives in its own block so it is destroyed before fclose closes the FILE under it.
    ByteStreamOutFileLE stream(file);
    ok = write_header(&stream, header);
    // The second pass regenerates the same points through fill_point and stops at the first failed
    // write.
    for (U32 i = 0; ok && i < num_points; i++)
    {
      fill_point(point, i);
      ok = write_point(&stream, point);
    }
  }
  // A failed fclose also counts as a failed write, since buffered data may only reach the file
  // then. Either way the incomplete file is removed.
  if (fclose(file) != 0) ok = FALSE;
  if (!ok)
  {
    fprintf(stderr, "ERROR: writing '%s' failed\n", file_name);
    platform::remove_regular_file(file_name);
    return 1;
  }
  platform::forget_output(file_name);

  // read the header back
  file = fopen(file_name, "rb");
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name);
    return 1;
  }
  LASheader back;
  {
    // As on writing, the stream is scoped so it is gone before its FILE is closed.
    ByteStreamInFileLE stream(file);
    ok = read_header(&stream, back);
  }
  fclose(file);
  if (!ok)
  {
    fprintf(stderr, "ERROR: reading header of '%s'\n", file_name);
    return 1;
  }
  printf("file '%s'\n", file_name);
  printf("  file signature:             '%.4s'\n", back.file_signature);
  printf("  version major.minor:        %d.%d\n", back.version_major, back.version_minor);
  printf("  system identifier:          '%.32s'\n", back.system_identifier);
  printf("  generating software:        '%.32s'\n", back.generating_software);
  printf("  header size:                %d\n", back.header_size);
  printf("  offset to point data:       %u\n", back.offset_to_point_data);
  printf("  number var. length records: %u\n", back.number_of_variable_length_records);
  printf("  point data format:          %d\n", back.point_data_format);
  printf("  point data record length:   %d\n", back.point_data_record_length);
  printf("  number of point records:    %u\n", back.number_of_point_records);
  printf("  scale factor x y z:         %g %g %g\n", back.x_scale_factor, back.y_scale_factor, back.z_scale_factor);
  printf("  offset x y z:               %g %g %g\n", back.x_offset, back.y_offset, back.z_offset);
  printf("  min x y z:                  %.2f %.2f %.2f\n", back.min_x, back.min_y, back.min_z);
  printf("  max x y z:                  %.2f %.2f %.2f\n", back.max_x, back.max_y, back.max_z);
  // Only headers of minor version 4 and above carry the extended count, the same condition under
  // which read_header fills it.
  if (back.version_minor >= 4)
    printf("  extended number of points:  %" PRIu64 "\n", back.extended_number_of_point_records);
  for (U32 i = 0; i < back.number_of_variable_length_records; i++)
  {
    const LASvlr& v = back.vlrs[i];
    printf("  vlr %u: user id '%.16s' record id %d length %d description '%.32s'\n", i, v.user_id, v.record_id,
           v.record_length_after_header, v.description);
  }
  return 0;
}
