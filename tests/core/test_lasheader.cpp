/*
 * Tests LASheader's bookkeeping of variable-length records and user data, the packed payloads of
 * several record types, and the extra-bytes attribute descriptors. Most tests add, replace or
 * remove VLRs and EVLRs and then check through expect_consistent that offset_to_point_data still
 * equals the header size, plus each VLR's 54-byte record header and payload, plus the user data
 * after the header. Other tests pack tiling, original-counts and Raster TNX records into bytes and
 * compare them with layouts built by hand. take_over_from is checked to move every owned buffer to
 * the target once and to leave the source as an empty but usable header.
 */
#include <gtest/gtest.h>
#include "core/lasheader.hpp"
#include "core/tarnex.hpp"
#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"
#include <string>
#include <vector>

// The buffer comes from LASheader::alloc_payload, so the header can later release it with its own
// free_payload after add_vlr has kept it.
static U8* payload_of(I64 length, U8 fill)
{
  U8* p = LASheader::alloc_payload(length);
  memset(p, fill, (size_t)length);
  return p;
}

// offset_to_point_data = header_size + every VLR's 54 bytes and payload + user data after the header
static void expect_consistent(const LASheader& h)
{
  // Example: the default 227-byte header with one 100-byte VLR gives 227 + 54 + 100 = 381.
  U64 sum = h.header_size + h.user_data_after_header_size;
  for (U32 i = 0; i < h.number_of_variable_length_records; i++) sum += 54 + h.vlrs[i].record_length_after_header;
  EXPECT_EQ(sum, h.offset_to_point_data);
}

// Fixed-width name fields need not end in a zero byte; strnlen stops at n, so a field that fills
// all its bytes is still read correctly.
static std::string field(const CHAR* f, size_t n) { return std::string(f, strnlen(f, n)); }

TEST(LASheader, Defaults)
{
  LASheader h;
  EXPECT_EQ(0, memcmp("LASF", h.file_signature, 4));
  EXPECT_EQ(1, h.version_major);
  EXPECT_EQ(2, h.version_minor);
  // A default header is version 1.2, and 227 bytes is the standard header size for that version,
  // so the point data start right after it.
  EXPECT_EQ(227, h.header_size);
  EXPECT_EQ(227u, h.offset_to_point_data);
  EXPECT_EQ(20, h.point_data_record_length);
  EXPECT_EQ(0, h.point_data_format);
  EXPECT_EQ(0.01, h.x_scale_factor);
  EXPECT_EQ(0.01, h.z_scale_factor);
  EXPECT_EQ(0.0, h.y_offset);
  EXPECT_TRUE(h.attributes_linked);
  EXPECT_EQ(0, h.number_attributes);
  EXPECT_EQ(nullptr, h.vlrs);
  EXPECT_EQ(nullptr, h.tarnex);
}

TEST(LASheader, AddReplaceRemoveKeepOffsetsConsistent)
{
  LASheader h;
  ASSERT_TRUE(h.add_vlr("first", 1, 100, payload_of(100, 1)));
  // 154 is the 54-byte record header plus the 100-byte payload.
  EXPECT_EQ(227u + 154u, h.offset_to_point_data);
  EXPECT_EQ(1u, h.number_of_variable_length_records);
  expect_consistent(h);

  // same user id and record id: replaced in place
  ASSERT_TRUE(h.add_vlr("first", 1, 40, payload_of(40, 2)));
  // The new payload is 40 bytes instead of 100, so the offset shrinks by 60 while the record count
  // stays at one.
  EXPECT_EQ(227u + 154u - 60u, h.offset_to_point_data);
  EXPECT_EQ(1u, h.number_of_variable_length_records);
  EXPECT_EQ(2, h.vlrs[0].data[0]);
  expect_consistent(h);

  ASSERT_TRUE(h.add_vlr("second", 2, 10, payload_of(10, 3)));
  // A record without a payload keeps a null data pointer and adds only its 54 header bytes.
  ASSERT_TRUE(h.add_vlr("third", 3, 0, nullptr));
  EXPECT_EQ(nullptr, h.vlrs[2].data);
  // The last argument forces an append, so two records with the ids "first"/1 now exist and
  // find-based lookups will see the earlier one.
  ASSERT_TRUE(h.add_vlr("first", 1, 8, payload_of(8, 4), FALSE, nullptr, TRUE));  // appended although it exists
  EXPECT_EQ(4u, h.number_of_variable_length_records);
  expect_consistent(h);

  // a payload handed with length 0 is not taken
  U8* unused = payload_of(4, 5);
  // A zero length together with a non-null buffer leaves the buffer unowned by the header, so the
  // test has to free it itself.
  ASSERT_TRUE(h.add_vlr("third", 3, 0, unused));
  EXPECT_EQ(nullptr, h.vlrs[2].data);
  LASheader::free_payload(unused);

  // removing the first record moves the last one into its slot
  ASSERT_TRUE(h.remove_vlr("first", 1));
  EXPECT_EQ(3u, h.number_of_variable_length_records);
  EXPECT_EQ("first", field(h.vlrs[0].user_id, 16));
  EXPECT_EQ(8, h.vlrs[0].record_length_after_header);
  EXPECT_EQ("second", field(h.vlrs[1].user_id, 16));
  EXPECT_EQ("third", field(h.vlrs[2].user_id, 16));
  expect_consistent(h);

  // A record is removed only when both its user id and its record id match; matching just one of
  // them changes nothing.
  EXPECT_FALSE(h.remove_vlr("nothing", 1));
  EXPECT_FALSE(h.remove_vlr("second", 3));
  EXPECT_EQ(3u, h.number_of_variable_length_records);

  ASSERT_TRUE(h.remove_vlr("first", 1));
  ASSERT_TRUE(h.remove_vlr("second", 2));
  ASSERT_TRUE(h.remove_vlr("third", 3));
  EXPECT_EQ(0u, h.number_of_variable_length_records);
  // Removing the last remaining record frees the array and brings the offset back to the bare
  // 227-byte header.
  EXPECT_EQ(nullptr, h.vlrs);
  EXPECT_EQ(227u, h.offset_to_point_data);

  // the user data take part in the bookkeeping
  h.user_data_after_header_size = 12;
  h.user_data_after_header = payload_of(12, 0);
  h.offset_to_point_data += 12;
  h.user_data_in_header_size = 5;
  h.user_data_in_header = payload_of(5, 0);
  h.header_size += 5;
  h.offset_to_point_data += 5;
  ASSERT_TRUE(h.add_vlr("x", 1, 3, payload_of(3, 0)));
  expect_consistent(h);
  h.clean_user_data_in_header();
  EXPECT_EQ(227, h.header_size);
  h.clean_user_data_after_header();
  expect_consistent(h);
  // The offset returns to 227 here, which shows that both user-data cleanups also took their sizes
  // off offset_to_point_data.
  h.clean_vlrs();
  EXPECT_EQ(227u, h.offset_to_point_data);
}

TEST(LASheader, UserIdsAndDescriptions)
{
  LASheader h;
  ASSERT_TRUE(h.add_vlr("a_user_id_longer_than_16", 7, 0, nullptr));
  // A user id is cut to exactly 16 bytes with no terminator.
  EXPECT_EQ(0, memcmp("a_user_id_longer", h.vlrs[0].user_id, 16));
  // Without a description argument, add_vlr writes a default description.
  EXPECT_EQ("Quorvane (Quorvane developers)", field(h.vlrs[0].description, 32));
  ASSERT_TRUE(h.add_vlr("b", 7, 0, nullptr, FALSE, "0123456789012345678901234567890123456789"));
  EXPECT_EQ("0123456789012345678901234567890", field(h.vlrs[1].description, 32));  // cut to 31
  // replaced records keep their description on request
  ASSERT_TRUE(h.add_vlr("b", 7, 0, nullptr, TRUE, "new"));
  EXPECT_EQ("0123456789012345678901234567890", field(h.vlrs[1].description, 32));
  // When keep_description is FALSE, a replacement takes the new description.
  ASSERT_TRUE(h.add_vlr("b", 7, 0, nullptr, FALSE, "new"));
  EXPECT_EQ("new", field(h.vlrs[1].description, 32));
  // a user id that fills all 16 bytes is found again
  EXPECT_EQ(0, h.find_vlr("a_user_id_longer_than_16", 7));
  EXPECT_EQ(-1, h.find_vlr("a_user_id", 7));
}

TEST(LASheader, FreedPayloadsLeaveNoPointersBehind)
{
  // The header also keeps typed pointers into VLR payloads; replacing or removing the record that
  // owns a payload must clear those pointers so none of them outlives its buffer.
  LASheader h;
  U8* keys = payload_of(16, 0);
  // The first four words form the key directory header and the next four form one key entry; the
  // entry's last word is what value_offset reads back below.
  U16 directory[8] = {1, 1, 0, 1, 3072, 0, 1, 32632};
  memcpy(keys, directory, 16);
  ASSERT_TRUE(h.add_vlr(LASF_PROJECTION_USER_ID, GEO_KEY_DIRECTORY_RECORD_ID, 16, keys));
  U8* ascii = payload_of(6, 'a');
  ASSERT_TRUE(h.add_vlr(LASF_PROJECTION_USER_ID, GEO_ASCII_PARAMS_RECORD_ID, 6, ascii));
  U8* wave = payload_of(26, 8);
  ASSERT_TRUE(h.add_vlr(LASF_SPEC_USER_ID, 100, 26, wave));
  h.vlr_geo_keys = (LASvlr_geo_keys*)keys;
  h.vlr_geo_keys_length = 16;
  h.vlr_geo_key_entries = (LASvlr_key_entry*)(keys + 8);
  h.vlr_geo_key_entries_length = 8;
  h.vlr_geo_ascii_params = (CHAR*)ascii;
  h.vlr_geo_ascii_params_length = 6;
  // The trailing () zero-initialises all 256 descriptor slots, so only slot 1 is set.
  h.vlr_wave_packet_descr = new LASvlr_wave_packet_descr*[256]();
  h.vlr_wave_packet_descr[1] = (LASvlr_wave_packet_descr*)wave;
  EXPECT_EQ(32632, h.vlr_geo_key_entries[0].value_offset);
  // The descriptor is read straight from the payload bytes, which were all filled with 8.
  EXPECT_EQ(8, h.vlr_wave_packet_descr[1]->get_bits_per_sample());

  // replacing the key directory forgets both pointers into it
  ASSERT_TRUE(h.add_vlr(LASF_PROJECTION_USER_ID, GEO_KEY_DIRECTORY_RECORD_ID, 8, payload_of(8, 0)));
  EXPECT_EQ(nullptr, h.vlr_geo_keys);
  EXPECT_EQ(nullptr, h.vlr_geo_key_entries);
  EXPECT_EQ(0, h.vlr_geo_keys_length);
  EXPECT_EQ((CHAR*)ascii, h.vlr_geo_ascii_params);

  ASSERT_TRUE(h.remove_vlr(LASF_PROJECTION_USER_ID, GEO_ASCII_PARAMS_RECORD_ID));
  EXPECT_EQ(nullptr, h.vlr_geo_ascii_params);
  ASSERT_TRUE(h.remove_vlr(LASF_SPEC_USER_ID, 100));
  EXPECT_EQ(nullptr, h.vlr_wave_packet_descr[1]);

  // the same for EVLR payloads
  U8* wkt = payload_of(10, 'w');
  ASSERT_TRUE(h.add_evlr(LASF_PROJECTION_USER_ID, OGC_COORDINATE_SYSTEM_WKT_RECORD_ID, 10, wkt));
  h.vlr_geo_ogc_wkt = (CHAR*)wkt;
  EXPECT_EQ(0, wkt[10]);  // payloads end with a zero byte beyond their length
  // Removing an EVLR clears its typed pointer in the same way that removing a VLR does.
  ASSERT_TRUE(h.remove_evlr(LASF_PROJECTION_USER_ID, OGC_COORDINATE_SYSTEM_WKT_RECORD_ID));
  EXPECT_EQ(nullptr, h.vlr_geo_ogc_wkt);
  EXPECT_EQ(0u, h.number_of_extended_variable_length_records);
}

TEST(LASheader, TakeOverMovesOwnershipOnce)
{
  // The source is filled the way a reader would fill it: a 1.4 header of 375 bytes plus 3 bytes of
  // user data inside it, and later 4 bytes of user data after it.
  LASheader* source = new LASheader();
  source->version_minor = 4;
  source->header_size = 375 + 3;
  source->user_data_in_header_size = 3;
  source->user_data_in_header = payload_of(3, 9);
  source->offset_to_point_data = 378;
  source->x_scale_factor = 0.001;
  source->point_data_format = 7;
  source->extended_number_of_point_records = 99;
  ASSERT_TRUE(source->add_vlr("a", 1, 10, payload_of(10, 1)));
  U8* text = payload_of(5, 'x');
  ASSERT_TRUE(source->add_vlr(LASF_PROJECTION_USER_ID, GEO_ASCII_PARAMS_RECORD_ID, 5, text));
  source->vlr_geo_ascii_params = (CHAR*)text;
  source->vlr_geo_ascii_params_length = 5;
  ASSERT_TRUE(source->add_evlr("e", 2, 7, payload_of(7, 2)));
  source->start_of_first_extended_variable_length_record = 5000;
  source->tarnex = new Tarnex();
  source->vlr_lastiling = new LASvlr_lastiling();
  source->set_lasoriginal();
  source->user_data_after_header_size = 4;
  source->user_data_after_header = payload_of(4, 3);
  source->offset_to_point_data += 4;
  LASattribute a(LAS_ATTRIBUTE_I32, "z2");
  ASSERT_EQ(0, source->add_attribute(a));
  expect_consistent(*source);

  LASheader target;
  ASSERT_TRUE(target.add_vlr("old", 1, 2, payload_of(2, 0)));  // freed by the take-over
  // The target's own "old" VLR is released, and the source's records, typed pointers, owned
  // objects and user data become the target's.
  target.take_over_from(source);

  EXPECT_EQ(0.001, target.x_scale_factor);
  EXPECT_EQ(7, target.point_data_format);
  EXPECT_EQ(99u, target.extended_number_of_point_records);
  EXPECT_EQ(378, target.header_size);
  EXPECT_EQ(2u, target.number_of_variable_length_records);
  EXPECT_EQ(1u, target.number_of_extended_variable_length_records);
  EXPECT_EQ(5000u, target.start_of_first_extended_variable_length_record);
  EXPECT_EQ((CHAR*)text, target.vlr_geo_ascii_params);
  EXPECT_NE(nullptr, target.tarnex);
  EXPECT_NE(nullptr, target.vlr_lastiling);
  EXPECT_NE(nullptr, target.vlr_lasoriginal);
  EXPECT_EQ(1, target.number_attributes);
  EXPECT_EQ(9, target.user_data_in_header[0]);
  expect_consistent(target);

  // The source is left like a fresh 1.4 header: no records and no owned objects, header_size back
  // at 375, and the offset equal to it.
  EXPECT_EQ(0u, source->number_of_variable_length_records);
  EXPECT_EQ(0u, source->number_of_extended_variable_length_records);
  EXPECT_EQ(nullptr, source->vlrs);
  EXPECT_EQ(nullptr, source->evlrs);
  EXPECT_EQ(nullptr, source->tarnex);
  EXPECT_EQ(nullptr, source->vlr_lastiling);
  EXPECT_EQ(nullptr, source->vlr_lasoriginal);
  EXPECT_EQ(nullptr, source->vlr_geo_ascii_params);
  EXPECT_EQ(0u, source->user_data_in_header_size);
  EXPECT_EQ(375, source->header_size);
  EXPECT_EQ((U32)source->header_size, source->offset_to_point_data);
  // both keep usable attribute descriptors of their own
  EXPECT_EQ(1, source->number_attributes);
  // Different arrays show that the attribute descriptors are copied rather than moved.
  EXPECT_NE(source->attributes, target.attributes);
  // deleting the source frees nothing that the target holds (the sanitizer checks)
  delete source;
  // Reading these values after the delete shows that the target's buffers no longer belonged to
  // the source.
  EXPECT_EQ('x', target.vlr_geo_ascii_params[0]);
  EXPECT_EQ(1, target.vlrs[0].data[0]);
}

TEST(LASheader, SetLasoriginalByVersion)
{
  LASheader h;
  h.number_of_point_records = 100;
  for (int i = 0; i < 5; i++) h.number_of_points_by_return[i] = 10 + i;
  h.extended_number_of_point_records = 5000000000ull;
  for (int i = 0; i < 15; i++) h.extended_number_of_points_by_return[i] = 100 + i;
  h.max_x = 2; h.min_x = 1; h.max_y = 4; h.min_y = 3; h.max_z = 6; h.min_z = 5;
  // At version 1.2 the 32-bit count and five return counts are copied, so returns 6 to 15 stay at
  // zero; the bounds are copied as they are.
  h.set_lasoriginal();
  ASSERT_NE(nullptr, h.vlr_lasoriginal);
  EXPECT_EQ(100, h.vlr_lasoriginal->number_of_point_records);
  EXPECT_EQ(14, h.vlr_lasoriginal->number_of_points_by_return[4]);
  for (int i = 5; i < 15; i++) EXPECT_EQ(0, h.vlr_lasoriginal->number_of_points_by_return[i]);
  EXPECT_EQ(2.0, h.vlr_lasoriginal->max_x);
  EXPECT_EQ(5.0, h.vlr_lasoriginal->min_z);
  // At version 1.4 the 64-bit count and all fifteen extended return counts are taken instead.
  h.version_minor = 4;
  h.set_lasoriginal();
  EXPECT_EQ(5000000000ll, h.vlr_lasoriginal->number_of_point_records);
  EXPECT_EQ(114, h.vlr_lasoriginal->number_of_points_by_return[14]);
}

TEST(LASattributer, StartsSizesAndNames)
{
  LASattributer at;
  LASattribute u16(LAS_ATTRIBUTE_U16, "height", "above ground");
  LASattribute triple(LAS_ATTRIBUTE_F64, "normal");
  // Adding 20 moves the data type into the range of triples; three F64 values give the 24-byte
  // size checked below.
  triple.data_type = 20 + LAS_ATTRIBUTE_F64 + 1;  // a triple of F64
  EXPECT_EQ(0, at.add_attribute(u16));
  EXPECT_EQ(1, at.add_attribute(triple));
  EXPECT_EQ(0, at.attribute_starts[0]);
  // Starts accumulate sizes: the 2-byte U16 starts at 0, the triple at 2, and the total is 2 + 24
  // = 26.
  EXPECT_EQ(2, at.attribute_starts[1]);
  EXPECT_EQ(2, at.attribute_sizes[0]);
  EXPECT_EQ(24, at.attribute_sizes[1]);
  EXPECT_EQ(2, at.get_attribute_start("normal"));
  EXPECT_EQ(-1, at.get_attribute_start("unknown"));
  // A name has to match in full, so a prefix is not found.
  EXPECT_EQ(-1, at.get_attribute_start("norm"));
  EXPECT_EQ(26, at.get_attributes_size());

  LASattribute raw;
  raw.options = 5;  // data type 0: the options hold the size
  EXPECT_EQ(5, raw.get_size());
  EXPECT_EQ(2, at.add_attribute(raw));
  raw.options = 0;
  // A raw attribute with size 0 is refused with -1 and the count stays at 3.
  EXPECT_EQ(-1, at.add_attribute(raw));
  EXPECT_EQ(3, at.number_attributes);

  // init_attributes recomputes the starts, also from its own array
  ASSERT_TRUE(at.init_attributes(2, at.attributes + 1));
  EXPECT_EQ(2, at.number_attributes);
  EXPECT_EQ(0, at.attribute_starts[0]);
  EXPECT_EQ(24, at.attribute_starts[1]);
  EXPECT_EQ(5, at.attribute_sizes[1]);
  at.clean_attributes();
  EXPECT_EQ(0, at.number_attributes);
  // After clean_attributes no name is found any more.
  EXPECT_EQ(-1, at.get_attribute_start("normal"));
}

TEST(LASattribute, SizesOfEveryDataTypeAndTheConstructor)
{
  // element widths of the LAS 1.4 extra-bytes data types 1..10; 11..20 pairs, 21..30 triples
  const I32 widths[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
  // Example: data type 13 gives (13 - 1) % 10 = 2, a 2-byte element, and 1 + 12 / 10 = 2 elements,
  // so its size is 4.
  for (int dt = 1; dt <= 30; dt++)
  {
    LASattribute a;
    a.data_type = (U8)dt;
    EXPECT_EQ(widths[(dt - 1) % 10] * (1 + (dt - 1) / 10), a.get_size()) << dt;
  }

  LASattribute a(LAS_ATTRIBUTE_I32, "a name that is longer than thirty-two characters", "pitch");
  // The stored data type is 6; the name is cut to its 32 bytes with no terminator, while the short
  // description is zero-terminated.
  EXPECT_EQ(6, a.data_type);
  EXPECT_EQ(0, a.options);
  EXPECT_EQ(4, a.get_size());
  EXPECT_EQ(1.0, a.scale[0]);
  EXPECT_EQ(1.0, a.scale[2]);
  EXPECT_EQ(0.0, a.offset[0]);
  EXPECT_EQ(0, memcmp("a name that is longer than thirt", a.name, 32));
  EXPECT_EQ("pitch", field(a.description, 32));
  // The type value 10 and a null name both make the constructor throw.
  EXPECT_THROW(LASattribute(10, "x"), std::exception);
  EXPECT_THROW(LASattribute(0, nullptr), std::exception);

  // option setters store 8-byte values and set their bits
  a.set_scale(0.001);
  a.set_min(-90000);
  a.set_no_data(-1);
  EXPECT_EQ(LAS_ATTRIBUTE_OPTION_SCALE | LAS_ATTRIBUTE_OPTION_MIN | LAS_ATTRIBUTE_OPTION_NO_DATA, a.options);
  I64 stored;
  memcpy(&stored, a.min[0], 8);
  EXPECT_EQ(-90000, stored);
  const I32 raw = 45000;
  // 45000 stored as an I32 and scaled by 0.001 reads back as 45.0.
  EXPECT_DOUBLE_EQ(45.0, a.get_value((const U8*)&raw));

  // the declared range read back from its 8-byte slots as values, scale and
  // offset applied, for unsigned, signed and floating types
  const struct
  {
    U32 type;
    // min and max are the raw values handed to the setters; min_value and max_value are what the
    // getters must return once scale and offset are applied.
    F64 min, max, scale, offset, min_value, max_value;
  } ranges[] = {
      {LAS_ATTRIBUTE_U8, 3, 250, 0.1, 0.0, 0.3, 25.0},
      {LAS_ATTRIBUTE_I16, -300, 2995, 0.01, 0.0, -3.0, 29.95},
      {LAS_ATTRIBUTE_U64, 7, 9, 1.0, 100.0, 107.0, 109.0},
      {LAS_ATTRIBUTE_F32, 0.5, 30.25, 1.0, 0.0, 0.5, 30.25},
      {LAS_ATTRIBUTE_F64, -1.5, 2.5, 2.0, 1.0, -2.0, 6.0},
  };
  for (const auto& r : ranges)
  {
    LASattribute d(r.type, "height");
    d.set_min(r.min);
    d.set_max(r.max);
    // Scale and offset are set only when they differ from 1 and 0, so the default rows leave those
    // option bits clear.
    if (r.scale != 1.0) d.set_scale(r.scale);
    if (r.offset != 0.0) d.set_offset(r.offset);
    EXPECT_TRUE(d.has_min() && d.has_max());
    EXPECT_DOUBLE_EQ(r.min_value, d.get_min_value()) << r.type;
    EXPECT_DOUBLE_EQ(r.max_value, d.get_max_value()) << r.type;
  }
}

TEST(LASvlrRasterTNX, EightyBytesAndMessages)
{
  LASvlrRasterTNX r;
  EXPECT_EQ("Raster TNX", field(r.get_user_id(), 16));
  EXPECT_EQ(7113, r.get_record_id());
  r.nbands = 1; r.nbits = 32; r.ncols = 300; r.nrows = 200; r.reserved1 = -1; r.reserved2 = 7;
  r.stepx = 0.5; r.stepx_y = 0.0; r.stepy = -0.5; r.stepy_x = 0.25; r.llx = 600000.0; r.lly = 4000000.0; r.sigmaxy = 0.125;
  U8* payload = r.get_payload();
  ASSERT_NE(nullptr, payload);
  // the packed record: six I32, then seven F64 from byte 24
  std::vector<U8> expected;
  // Each I32 is appended low byte first, so the expected bytes are little-endian on any host.
  for (I32 v : {1, 32, 300, 200, -1, 7}) for (int i = 0; i < 4; i++) expected.push_back((U8)((U32)v >> (8 * i)));
  for (F64 v : {0.5, 0.0, -0.5, 0.25, 600000.0, 4000000.0, 0.125})
  {
    U64 bits;
    memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; i++) expected.push_back((U8)(bits >> (8 * i)));
  }
  // Six I32 and seven F64 give 6 × 4 + 7 × 8 = 80 bytes.
  ASSERT_EQ(80u, expected.size());
  EXPECT_EQ(0, memcmp(expected.data(), payload, 80));

  LASvlrRasterTNX back;
  ASSERT_TRUE(back.set_payload(payload, 80));
  EXPECT_EQ(300, back.ncols);
  EXPECT_EQ(0.125, back.sigmaxy);

  testing::internal::CaptureStderr();
  // One byte short fails while reading the last F64; ten bytes fail at the third I32, which
  // occupies bytes 8 to 11.
  EXPECT_FALSE(back.set_payload(payload, 79));
  EXPECT_EQ("ERROR: reading LASvlrRasterTNX.sigmax\n", testing::internal::GetCapturedStderr());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(back.set_payload(payload, 10));
  EXPECT_EQ("ERROR: reading LASvlrRasterTNX.ncols\n", testing::internal::GetCapturedStderr());
  LASheader::free_payload(payload);

  // a stream that refuses every write
  FILE* full = fopen("/dev/full", "wb");
  if (full)
  {
    setvbuf(full, nullptr, _IONBF, 0);
    ByteStreamOutFileLE out(full);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.save(&out));
    EXPECT_EQ("ERROR: writing LASvlrRasterTNX.nbands\n", testing::internal::GetCapturedStderr());
    fclose(full);
  }
}

TEST(LASvlrRecords, TilingAndOriginalCountsPayloads)
{
  LASvlr_lastiling t;
  t.level = 3;
  t.level_index = 21;
  t.implicit_levels = 5;
  t.buffer = 1;
  t.reversible = 0;
  t.min_x = 1.5f; t.max_x = 2.5f; t.min_y = -1.0f; t.max_y = 0.0f;
  U8 payload[28];
  t.pack(payload);
  U32 word;
  memcpy(&word, payload + 8, 4);
  // The word at byte 8 holds implicit_levels in its low bits and buffer at bit 30.
  EXPECT_EQ(5u | (1u << 30), word);
  F32 f;
  // The float bounds start at byte 12, min_x first and max_x next.
  memcpy(&f, payload + 12, 4);
  EXPECT_EQ(1.5f, f);
  memcpy(&f, payload + 16, 4);
  EXPECT_EQ(2.5f, f);
  LASvlr_lastiling back;
  back.unpack(payload);
  EXPECT_EQ(21u, back.level_index);
  EXPECT_EQ(1u, back.buffer);
  EXPECT_EQ(5u, back.implicit_levels);

  CHAR description[32];
  t.get_description(description);
  // A CHAR[32] initialised from a shorter literal is zero-padded, so comparing all 32 bytes also
  // checks the padding.
  const CHAR with_buffer[32] = "tile with buffer ";
  EXPECT_EQ(0, memcmp(with_buffer, description, 32));
  t.buffer = 0;
  t.reversible = 1;
  t.get_description(description);
  EXPECT_EQ(0, memcmp("tile without buffer , reversible", description, 32));  // all 32 bytes, no terminator

  LASvlr_lasoriginal o;
  o.number_of_point_records = 1234;
  o.number_of_points_by_return[14] = 7;
  o.max_x = 10; o.min_x = -10; o.max_y = 20; o.min_y = -20; o.max_z = 30; o.min_z = -30;
  U8 counts[176];
  o.pack(counts);
  F64 d[6];
  // The six F64 bounds start at byte 128, after one 8-byte count and fifteen 8-byte return counts:
  // 8 + 15 × 8 = 128.
  memcpy(d, counts + 128, 48);
  EXPECT_EQ(-10.0, d[0]);  // min before max
  EXPECT_EQ(10.0, d[1]);
  EXPECT_EQ(-20.0, d[2]);
  EXPECT_EQ(30.0, d[5]);
  I64 n;
  // The fifteenth return count sits at 8 + 14 × 8.
  memcpy(&n, counts + 8 + 14 * 8, 8);
  EXPECT_EQ(7, n);
  LASvlr_lasoriginal ob;
  ob.unpack(counts);
  EXPECT_EQ(1234, ob.number_of_point_records);
  EXPECT_EQ(-30.0, ob.min_z);
}

TEST(LASheaderLayout, StandardSizes)
{
  // Minor versions 0 to 2 share the 227-byte header, 1.3 adds 8 bytes, and 1.4 and 1.5 both give
  // 375.
  EXPECT_EQ(227, las_standard_header_size(0));
  EXPECT_EQ(227, las_standard_header_size(2));
  EXPECT_EQ(235, las_standard_header_size(3));
  EXPECT_EQ(375, las_standard_header_size(4));
  EXPECT_EQ(375, las_standard_header_size(5));
}
