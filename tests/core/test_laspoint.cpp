/*
 * Tests LASpoint's in-memory record: its first 20 bytes must match the legacy point record, and
 * its packed flag bytes must hold their bit fields in order. init, given either a format and
 * record length or an explicit item list, must build the items, the total size and a pointer for
 * each item into the point's own fields or its extra-bytes buffer. The tests also check the
 * warning for a record length that is too short, and that zero and copy_values_from keep the
 * layout set by init. LASitem::is_type and the coordinate conversions through the quantizer are
 * covered as well.
 */
#include <gtest/gtest.h>
#include "core/laspoint.hpp"
#include "core/tarnex.hpp"
#include <string>
#include <vector>

// Bytes of a little-endian value.
template <typename T> static void le(std::vector<U8>& out, T v)
{
  // Going through U64 gives negative values their two's complement bytes, low byte first.
  for (size_t i = 0; i < sizeof(T); i++) out.push_back((U8)((U64)v >> (8 * i)));
}

TEST(LASpoint, FirstTwentyBytesAreThePoint10Record)
{
  LASpoint p;
  p.X = -123456;
  p.Y = 0x01020304;
  p.Z = -1;
  p.intensity = 0xBEEF;
  p.set_return_number(5);
  p.set_number_of_returns(6);
  p.set_scan_direction_flag(1);
  p.set_edge_of_flight_line(0);
  p.set_classification(19);
  p.set_synthetic_flag(0);
  p.set_keypoint_flag(1);
  p.set_withheld_flag(1);
  p.scan_angle_rank = -90;
  p.user_data = 200;
  p.point_source_ID = 0x1234;

  // the POINT10 record of the public LAS layout, field by field
  std::vector<U8> expected;
  le<I32>(expected, -123456);
  le<I32>(expected, 0x01020304);
  le<I32>(expected, -1);
  le<U16>(expected, 0xBEEF);
  expected.push_back(5 | (6 << 3) | (1 << 6));         // return number, number of returns, scan direction, edge
  expected.push_back(19 | (0 << 5) | (1 << 6) | (1 << 7)); // class, synthetic, keypoint, withheld
  expected.push_back((U8)(I8)-90);
  expected.push_back(200);
  le<U16>(expected, 0x1234);
  ASSERT_EQ(20u, expected.size());
  // Comparing from &p.X requires twenty contiguous bytes, starting at X, with no padding between
  // the fields.
  EXPECT_EQ(0, memcmp(expected.data(), &p.X, 20));

  // the accessors read back what the setters stored, without touching neighbours
  EXPECT_EQ(5, p.get_return_number());
  EXPECT_EQ(6, p.get_number_of_returns());
  EXPECT_EQ(1, p.get_scan_direction_flag());
  EXPECT_EQ(0, p.get_edge_of_flight_line());
  EXPECT_EQ(19, p.get_classification());
  EXPECT_EQ(0, p.get_synthetic_flag());
  EXPECT_EQ(1, p.get_keypoint_flag());
  EXPECT_EQ(1, p.get_withheld_flag());
  p.set_classification(0xFF);  // only 5 bits are kept
  EXPECT_EQ(31, p.get_classification());
  // Masking the class to 5 bits leaves the withheld bit above it still set.
  EXPECT_EQ(1, p.get_withheld_flag());
}

TEST(LASpoint, ExtendedBytesHoldTheirBitsInOrder)
{
  LASpoint p;
  p.set_extended_point_type(1);
  p.set_extended_scanner_channel(2);
  p.set_extended_classification_flags(0x9);  // synthetic and overlap
  // Point type sits in bits 0–1, scanner channel in bits 2–3, and the classification flags in bits
  // 4–7.
  EXPECT_EQ(1 | (2 << 2) | (0x9 << 4), p.extended_flags_byte);
  EXPECT_EQ(1, p.get_extended_overlap_flag());
  p.set_extended_overlap_flag(0);
  // Clearing overlap removes bit 0x8 and leaves only the synthetic bit.
  EXPECT_EQ(0x1, p.get_extended_classification_flags());
  EXPECT_EQ(2, p.get_extended_scanner_channel());
  p.set_extended_return_number(13);
  p.set_extended_number_of_returns(15);
  // Return number goes in the low nibble and number of returns in the high nibble.
  EXPECT_EQ(13 | (15 << 4), p.extended_returns_byte);
}

TEST(LASpoint, NewZeroAndClean)
{
  LASpoint p;
  // A new point starts as return 1 of 1 in both the legacy and the extended fields.
  EXPECT_EQ(1, p.get_return_number());
  EXPECT_EQ(1, p.get_number_of_returns());
  EXPECT_EQ(1, p.get_extended_return_number());
  EXPECT_EQ(1, p.get_extended_number_of_returns());
  EXPECT_EQ(nullptr, p.items);

  LASquantizer q;
  // Format 6 with 32 bytes is the 30-byte base plus two extra bytes, so there are two items.
  ASSERT_TRUE(p.init(&q, 6, 32, nullptr));
  EXPECT_EQ(1, p.get_extended_point_type());
  p.X = 7;
  p.gps_time = 3.5;
  p.set_extended_scanner_channel(3);
  p.set_classification(9);
  p.extra_bytes[1] = 42;
  p.zero();
  EXPECT_EQ(0, p.X);
  EXPECT_EQ(0.0, p.gps_time);
  EXPECT_EQ(0, p.get_classification());
  EXPECT_EQ(1, p.get_extended_point_type());     // survives zero
  // The scanner channel is cleared along with the other point values.
  EXPECT_EQ(0, p.get_extended_scanner_channel());
  EXPECT_EQ(42, p.extra_bytes[1]);               // extra bytes and layout stay
  EXPECT_EQ(2u, p.num_items);
  p.clean();
  // clean undoes init: the extended type, items, extra bytes, total size and have_ flags are all
  // reset.
  EXPECT_EQ(0, p.get_extended_point_type());
  EXPECT_EQ(0u, p.num_items);
  EXPECT_EQ(nullptr, p.extra_bytes);
  EXPECT_EQ(0u, p.total_point_size);
  EXPECT_FALSE(p.have_gps_time);
}

// One init case: a format, an offset from its base record length, and the item list and last item
// size that init must produce.
struct LayoutCase
{
  U8 format;
  I32 delta;  // record length minus the base size
  std::vector<LASitem::Type> types;
  U16 last_size;  // size of the last item
};

// Item lists of the public LAS point data formats.
static const std::vector<LayoutCase> layout_cases = {
  {0, 0, {LASitem::POINT10}, 20},
  {1, 0, {LASitem::POINT10, LASitem::GPSTIME11}, 8},
  {2, 0, {LASitem::POINT10, LASitem::RGB12}, 6},
  {3, 0, {LASitem::POINT10, LASitem::GPSTIME11, LASitem::RGB12}, 6},
  {3, 6, {LASitem::POINT10, LASitem::GPSTIME11, LASitem::RGB12, LASitem::BYTE}, 6},
  {4, 0, {LASitem::POINT10, LASitem::GPSTIME11, LASitem::WAVEPACKET13}, 29},
  {5, 6, {LASitem::POINT10, LASitem::GPSTIME11, LASitem::RGB12, LASitem::WAVEPACKET13, LASitem::BYTE}, 6},
  {6, 0, {LASitem::POINT14}, 30},
  {6, 1, {LASitem::POINT14, LASitem::BYTE14}, 1},
  {7, 0, {LASitem::POINT14, LASitem::RGB14}, 6},
  {8, 6, {LASitem::POINT14, LASitem::RGBNIR14, LASitem::BYTE14}, 6},
  {9, 0, {LASitem::POINT14, LASitem::WAVEPACKET14}, 29},
  {10, 0, {LASitem::POINT14, LASitem::RGBNIR14, LASitem::WAVEPACKET14}, 29},
  {10, 6, {LASitem::POINT14, LASitem::RGBNIR14, LASitem::WAVEPACKET14, LASitem::BYTE14}, 6},
  {1, -8, {LASitem::POINT10, LASitem::GPSTIME11}, 8},  // too short: warning, no extra bytes
};

TEST(LASpoint, InitByFormatLaysOutTheItems)
{
  // Base record lengths of formats 0 to 10, indexed by format.
  const U16 base_sizes[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
  LASquantizer q;
  for (const LayoutCase& c : layout_cases)
  {
    SCOPED_TRACE("format " + std::to_string(c.format) + " delta " + std::to_string(c.delta));
    const U16 base = base_sizes[c.format];
    EXPECT_EQ(base, las_point_base_size(c.format));
    // Example: format 3 with delta 6 gives 34 + 6 = 40 bytes and a six-byte BYTE item at the end.
    const U16 length = (U16)(base + c.delta);
    LASpoint p;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(p.init(&q, c.format, length, nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    // A negative delta makes init warn and fall back to the base size without extra bytes.
    if (c.delta < 0)
    {
      EXPECT_EQ("WARNING: point size " + std::to_string(length) + " too small by " + std::to_string(-c.delta) +
                " bytes for point type " + std::to_string(c.format) + ". assuming point_size of " + std::to_string(base) + "\n", err);
    }
    else
    {
      EXPECT_EQ("", err);
    }
    ASSERT_EQ(c.types.size(), p.num_items);
    for (size_t i = 0; i < c.types.size(); i++)
    {
      EXPECT_EQ(c.types[i], p.items[i].type);
      EXPECT_EQ(0, p.items[i].version);
    }
    EXPECT_EQ(c.last_size, p.items[p.num_items - 1].size);
    // A positive delta keeps the given length; zero or negative gives the base size.
    EXPECT_EQ((U32)(c.delta > 0 ? length : base), p.total_point_size);
    EXPECT_EQ(c.delta > 0 ? c.delta : 0, p.extra_bytes_number);

    const BOOL ext = c.format >= 6;
    EXPECT_EQ(ext ? 1 : 0, p.get_extended_point_type());
    EXPECT_EQ(c.format == 1 || c.format >= 3, p.have_gps_time);
    EXPECT_EQ(c.format == 2 || c.format == 3 || c.format == 5 || c.format == 7 || c.format == 8 || c.format == 10, p.have_rgb);
    EXPECT_EQ(c.format == 8 || c.format == 10, p.have_nir);
    EXPECT_EQ(c.format == 4 || c.format == 5 || c.format == 9 || c.format == 10, p.have_wavepacket);

    // every item points at its field
    for (U32 i = 0; i < p.num_items; i++)
    {
      switch (p.items[i].type)
      {
      // POINT10 and POINT14 both begin at X, so the core record's bytes are the struct fields from
      // X onward.
      case LASitem::POINT10: case LASitem::POINT14: EXPECT_EQ((U8*)&p.X, p.point[i]); break;
      case LASitem::GPSTIME11: EXPECT_EQ((U8*)&p.gps_time, p.point[i]); break;
      case LASitem::RGB12: case LASitem::RGB14: case LASitem::RGBNIR14: EXPECT_EQ((U8*)p.rgb, p.point[i]); break;
      case LASitem::WAVEPACKET13: case LASitem::WAVEPACKET14: EXPECT_EQ(p.wave_packet, p.point[i]); break;
      case LASitem::BYTE: case LASitem::BYTE14:
        ASSERT_NE(nullptr, p.extra_bytes);
        EXPECT_EQ(p.extra_bytes, p.point[i]);
        for (I32 j = 0; j < p.extra_bytes_number; j++) EXPECT_EQ(0, p.extra_bytes[j]);
        break;
      }
    }
    EXPECT_EQ(&q, p.quantizer);

    // the builder's list is a standard format of the same record length
    if (c.delta >= 0)
    {
      Tarnex t;
      U8 type = 0;
      U16 record_length = 0;
      // get_standard_point_type maps the item list back to a format and record length; the
      // too-short case is skipped because its list describes the base length, not the given one.
      EXPECT_TRUE(t.get_standard_point_type(p.num_items, p.items, &type, &record_length));
      EXPECT_EQ(c.format, type);
      EXPECT_EQ(length, record_length);
    }
  }
}

TEST(LASpoint, InitFailures)
{
  LASquantizer q;
  LASpoint p;
  testing::internal::CaptureStderr();
  // Format 11 is beyond the known formats, so init fails and prints an error.
  EXPECT_FALSE(p.init(&q, 11, 40, nullptr));
  EXPECT_EQ("ERROR: unknown point type 11 with point size 40\n", testing::internal::GetCapturedStderr());

  // unused item types and unknown values give FALSE without a message
  for (I32 bad : {1, 5, 15, 255})
  {
    // A valid POINT10 followed by an item of an unused or unknown type.
    LASitem items[2] = {LASitem(LASitem::POINT10, 20), LASitem((LASitem::Type)bad, 4)};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p.init(&q, 2, items, nullptr));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    // A failed init leaves no items behind.
    EXPECT_EQ(0u, p.num_items);
  }

  // init again replaces the old layout (the sanitizer checks the old buffers are freed)
  ASSERT_TRUE(p.init(&q, 3, 40, nullptr));
  ASSERT_TRUE(p.init(&q, 0, 20, nullptr));
  EXPECT_EQ(1u, p.num_items);
  EXPECT_EQ(nullptr, p.extra_bytes);

  // a list from a damaged compression record may hold two extra-bytes items:
  // each gets its own part of the extra bytes (none points into a freed buffer)
  LASitem two[3] = {LASitem(LASitem::POINT10, 20), LASitem(LASitem::BYTE, 3), LASitem(LASitem::BYTE, 5)};
  // The two BYTE items share one 8-byte buffer, each pointing at its running offset, 0 and then 3.
  ASSERT_TRUE(p.init(&q, 3, two, nullptr));
  EXPECT_EQ(8, p.extra_bytes_number);
  EXPECT_EQ(p.extra_bytes, p.point[1]);
  EXPECT_EQ(p.extra_bytes + 3, p.point[2]);
  memset(p.point[2], 0xAB, 5);
  // Filling the whole second item reaches the buffer's last byte, index 3 + 5 - 1 = 7.
  EXPECT_EQ(0xAB, p.extra_bytes[7]);
}

TEST(LASitem, IsType)
{
  struct Row { LASitem item; LASitem::Type type; BOOL expected; };
  // is_type also needs the standard size for the type: RGB12 with 8 bytes, POINT14 with 20 and
  // BYTE with 0 all fail, and type numbers 3 and 15 do not match.
  const Row rows[] = {
    {LASitem(LASitem::RGB12, 8), LASitem::RGB12, FALSE},
    {LASitem(LASitem::RGB12, 6), LASitem::RGB12, TRUE},
    {LASitem(LASitem::RGB12, 6), LASitem::RGB14, FALSE},
    {LASitem(LASitem::BYTE14, 1), LASitem::BYTE14, TRUE},
    {LASitem(LASitem::BYTE, 0), LASitem::BYTE, FALSE},
    {LASitem(LASitem::POINT14, 30), LASitem::POINT14, TRUE},
    {LASitem(LASitem::POINT14, 20), LASitem::POINT14, FALSE},
    {LASitem(LASitem::WAVEPACKET13, 29), LASitem::WAVEPACKET13, TRUE},
    {LASitem((LASitem::Type)3, 4), (LASitem::Type)3, FALSE},
    {LASitem((LASitem::Type)15, 4), (LASitem::Type)15, FALSE},
  };
  for (const Row& r : rows) EXPECT_EQ(r.expected, r.item.is_type(r.type)) << r.item.type << "/" << r.item.size;
}

TEST(LASpoint, CoordinatesThroughTheQuantizer)
{
  LASquantizer q;
  q.x_scale_factor = 0.001;
  q.x_offset = 500000.0;
  q.y_scale_factor = 0.01;
  q.y_offset = -10.0;
  q.z_scale_factor = 0.25;
  LASpoint p;
  ASSERT_TRUE(p.init(&q, 0, 20, nullptr));
  p.X = 1234567;
  p.Y = -5;
  p.Z = 3;
  // Coordinates are integer × scale + offset: -5 × 0.01 - 10 = -10.05, and 3 × 0.25 = 0.75 with
  // the default z offset adding nothing.
  EXPECT_DOUBLE_EQ(0.001 * 1234567 + 500000.0, p.get_x());
  EXPECT_DOUBLE_EQ(-10.05, p.get_y());
  EXPECT_EQ(0.75, p.get_z());
  // quantizing rounds half away from zero
  p.set_z(-0.125);  // -0.5 steps
  EXPECT_EQ(-1, p.Z);
  p.set_z(0.125);
  EXPECT_EQ(1, p.Z);
  // The point is still return 1 from construction, so it counts as first.
  EXPECT_TRUE(p.is_first());
}

TEST(LASpoint, CopyValuesKeepsTheLayout)
{
  LASquantizer q;
  LASpoint a, b;
  ASSERT_TRUE(a.init(&q, 3, 40, nullptr));  // 6 extra bytes, legacy
  ASSERT_TRUE(b.init(&q, 7, 38, nullptr));  // 2 extra bytes, extended
  a.X = 5;
  a.set_classification(6);
  a.gps_time = 2.5;
  a.rgb[2] = 77;
  for (int i = 0; i < 6; i++) a.extra_bytes[i] = (U8)(i + 1);
  // copy_values_from copies field values but not the layout: b keeps its extended type and its 3
  // items, and only its own 2 extra bytes receive the first two of a's 6.
  b.copy_values_from(a);
  EXPECT_EQ(5, b.X);
  EXPECT_EQ(6, b.get_classification());
  EXPECT_EQ(2.5, b.gps_time);
  EXPECT_EQ(77, b.rgb[2]);
  EXPECT_EQ(1, b.get_extended_point_type());  // the destination's own
  EXPECT_EQ(1, b.extra_bytes[0]);
  EXPECT_EQ(2, b.extra_bytes[1]);
  EXPECT_EQ(3u, b.num_items);
}
