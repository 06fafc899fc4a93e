/*
 * Tests the Tarnex descriptor: its defaults, the checks on single items and item lists, setup from
 * an item list or from a point type, version and chunk-size requests, standard point-type
 * detection, and the packed record round trip. Each test builds fresh descriptors and reads
 * failures through get_error(), which holds the last message. Only setup() fills the item list
 * that request_version(), set_chunk_size(), check() and pack() work on, so those calls must come
 * after it.
 */
#include <gtest/gtest.h>
#include "core/tarnex.hpp"
#include <string>
#include <vector>

// Every expected message ends in this suffix and is compared whole, so the version fields checked
// in NewDescriptor and this text must change together.
static std::string suffixed(const std::string& text) { return text + " (Tarnex v3.4r3)"; }

TEST(Tarnex, NewDescriptor)
{
  // A fresh descriptor: compressor 2, chunk size 50000, no items, no error, and -1 for both
  // special-EVLR fields.
  Tarnex t;
  EXPECT_EQ(2, t.compressor);
  EXPECT_EQ(0, t.coder);
  EXPECT_EQ(3, t.version_major);
  EXPECT_EQ(4, t.version_minor);
  EXPECT_EQ(3, t.version_revision);
  EXPECT_EQ(0u, t.options);
  EXPECT_EQ(50000u, t.chunk_size);
  EXPECT_EQ(-1, t.number_of_special_evlrs);
  EXPECT_EQ(-1, t.offset_to_special_evlrs);
  EXPECT_EQ(0, t.num_items);
  EXPECT_EQ(nullptr, t.get_error());
}

TEST(Tarnex, CheckItemMessages)
{
  // Each row breaks exactly one rule of its item type, either the size or the version, so the
  // message names only that rule.
  struct Row { I32 type; U16 size; U16 version; const char* text; };
  const Row rows[] = {
    {0, 0, 0, "BYTE has size < 1"},
    {0, 1, 3, "BYTE has version > 2"},
    {6, 19, 0, "POINT10 has size != 20"},
    {6, 20, 3, "POINT10 has version > 2"},
    {7, 4, 0, "GPSTIME11 has size != 8"},
    {7, 8, 3, "GPSTIME11 has version > 2"},
    {8, 8, 0, "RGB12 has size != 6"},
    {8, 6, 3, "RGB12 has version > 2"},
    {9, 28, 0, "WAVEPACKET13 has size != 29"},
    {9, 29, 2, "WAVEPACKET13 has version > 1"},
    {10, 20, 0, "POINT14 has size != 30"},
    {10, 30, 1, "POINT14 has version != 0 and != 2 and != 3 and != 4"},
    {11, 8, 0, "RGB14 has size != 6"},
    {11, 6, 5, "RGB14 has version != 0 and != 2 and != 3 and != 4"},
    {12, 6, 0, "RGBNIR14 has size != 8"},
    {12, 8, 1, "RGBNIR14 has version != 0 and != 2 and != 3 and != 4"},
    {13, 30, 0, "WAVEPACKET14 has size != 29"},
    {13, 29, 2, "WAVEPACKET14 has version != 0 and != 3 and != 4"},
    {14, 0, 0, "BYTE14 has size < 1"},
    {14, 3, 1, "BYTE14 has version != 0 and != 2 and != 3 and != 4"},
    {3, 4, 0, "item unknown (3,4,0)"},
    {15, 2, 1, "item unknown (15,2,1)"},
  };
  for (const Row& r : rows)
  {
    // A fresh descriptor per row, so an error left by an earlier row cannot satisfy the
    // assertions.
    Tarnex t;
    LASitem item((LASitem::Type)r.type, r.size, r.version);
    EXPECT_FALSE(t.check_item(&item));
    ASSERT_NE(nullptr, t.get_error());
    // Unknown types print the full triple, e.g. type 3 with size 4 and version 0 gives "item
    // unknown (3,4,0)".
    EXPECT_EQ(suffixed(r.text), t.get_error());
  }
  // accepted versions
  const LASitem good[] = {LASitem(LASitem::BYTE, 1, 2), LASitem(LASitem::POINT10, 20, 2), LASitem(LASitem::WAVEPACKET13, 29, 1),
                          LASitem(LASitem::POINT14, 30, 4), LASitem(LASitem::WAVEPACKET14, 29, 3), LASitem(LASitem::BYTE14, 200, 2)};
  // These sit on the accepted bounds, e.g. BYTE version 2 and WAVEPACKET13 version 1; BYTE14 of
  // 200 bytes shows that BYTE14 is only bounded below.
  for (const LASitem& item : good)
  {
    Tarnex t;
    EXPECT_TRUE(t.check_item(&item)) << item.get_name();
  }
}

TEST(Tarnex, CheckListCompressorAndCoder)
{
  Tarnex t;
  const LASitem items[2] = {LASitem(LASitem::POINT10, 20), LASitem(LASitem::GPSTIME11, 8)};
  // The count is tested first, then the pointer, then the sum of sizes: 20 + 8 = 28, so a point
  // size of 30 fails, while 0 skips the sum check.
  EXPECT_FALSE(t.check_items(0, items, 0));
  EXPECT_EQ(suffixed("number of items cannot be zero"), t.get_error());
  EXPECT_FALSE(t.check_items(2, nullptr, 0));
  EXPECT_EQ(suffixed("items pointer cannot be NULL"), t.get_error());
  EXPECT_FALSE(t.check_items(2, items, 30));
  EXPECT_EQ(suffixed("point has size of 30 but items only add up to 28 bytes"), t.get_error());
  EXPECT_TRUE(t.check_items(2, items, 28));
  EXPECT_TRUE(t.check_items(2, items, 0));
  // Compressor 3 passes and 4 fails; coder 1 fails, so 0 is the only coder tried that passes.
  EXPECT_TRUE(t.check_compressor(3));
  EXPECT_FALSE(t.check_compressor(4));
  EXPECT_EQ(suffixed("compressor 4 not supported"), t.get_error());
  EXPECT_FALSE(t.check_coder(1));
  EXPECT_EQ(suffixed("coder 1 not supported"), t.get_error());

  // check() validates the fields as they stand, so writing coder 7 directly after setup makes it
  // fail.
  ASSERT_TRUE(t.setup(2, items, 2));
  EXPECT_TRUE(t.check(28));
  t.coder = 7;
  EXPECT_FALSE(t.check(28));
  EXPECT_EQ(suffixed("coder 7 not supported"), t.get_error());
}

TEST(Tarnex, SetupWithList)
{
  const LASitem legacy[2] = {LASitem(LASitem::POINT10, 20), LASitem(LASitem::GPSTIME11, 8)};
  const LASitem modern[2] = {LASitem(LASitem::POINT14, 30), LASitem(LASitem::RGB14, 6)};
  {
    Tarnex t;
    // POINT14 items refused with compressor 2, and no message is set.
    EXPECT_FALSE(t.setup(2, modern, 2));  // POINT14 needs the layered compressor
    EXPECT_EQ(nullptr, t.get_error());
    // The zero set here does not survive: setup with compressor 3 restores 50000.
    t.chunk_size = 0;
    ASSERT_TRUE(t.setup(2, modern, 3));
    EXPECT_EQ(3, t.compressor);
    EXPECT_EQ(50000u, t.chunk_size);
    ASSERT_EQ(2, t.num_items);
    EXPECT_EQ(modern[1], t.items[1]);
  }
  {
    Tarnex t;
    // A layered request on POINT10 items comes back as compressor 2.
    ASSERT_TRUE(t.setup(2, legacy, 3));
    EXPECT_EQ(2, t.compressor);
    t.chunk_size = 0;
    ASSERT_TRUE(t.setup(2, legacy, 1));
    EXPECT_EQ(1, t.compressor);
    // Compressor 1 leaves chunk_size as it was, here 0, unlike compressor 3.
    EXPECT_EQ(0u, t.chunk_size);  // point-wise keeps it
    ASSERT_TRUE(t.setup(2, legacy, 0));
    EXPECT_EQ(0, t.compressor);
    EXPECT_EQ(0u, t.chunk_size);
    EXPECT_FALSE(t.setup(2, legacy, 4));
    EXPECT_EQ(suffixed("compressor 4 not supported"), t.get_error());
  }
}

TEST(Tarnex, SetupByPointType)
{
  // Point type, point size, options and the item list setup must produce; the bytes past the
  // standard items become a trailing byte item, e.g. type 7: 40 - 30 - 6 = 4 gives BYTE14 of 4.
  struct Row { U8 type; U16 size; U32 options; std::vector<LASitem> items; };
  const std::vector<Row> rows = {
    {7, 40, 0, {LASitem(LASitem::POINT14, 30), LASitem(LASitem::RGB14, 6), LASitem(LASitem::BYTE14, 4)}},
    {2, 26, 0, {LASitem(LASitem::POINT10, 20), LASitem(LASitem::RGB12, 6)}},
    {4, 60, 0, {LASitem(LASitem::POINT10, 20), LASitem(LASitem::GPSTIME11, 8), LASitem(LASitem::WAVEPACKET13, 29), LASitem(LASitem::BYTE, 3)}},
    {10, 67, 0, {LASitem(LASitem::POINT14, 30), LASitem(LASitem::RGBNIR14, 8), LASitem(LASitem::WAVEPACKET14, 29)}},
    // the legacy-only layout: the 5 extended bytes and the NIR travel as extra bytes
    {6, 30, 1, {LASitem(LASitem::POINT10, 20), LASitem(LASitem::GPSTIME11, 8), LASitem(LASitem::BYTE, 5)}},
    {10, 67, 1, {LASitem(LASitem::POINT10, 20), LASitem(LASitem::GPSTIME11, 8), LASitem(LASitem::RGB12, 6), LASitem(LASitem::WAVEPACKET13, 29), LASitem(LASitem::BYTE, 7)}},
    // option bit 0 changes nothing for legacy types
    {3, 34, 1, {LASitem(LASitem::POINT10, 20), LASitem(LASitem::GPSTIME11, 8), LASitem(LASitem::RGB12, 6)}},
  };
  for (const Row& r : rows)
  {
    Tarnex t;
    t.options = r.options;
    U16 n = 0;
    LASitem* items = nullptr;
    // This overload hands back a new array that the caller owns and frees with delete[], and fills
    // neither items nor num_items of the descriptor.
    ASSERT_TRUE(t.setup(&n, &items, r.type, r.size, 0));
    ASSERT_EQ(r.items.size(), n) << (int)r.type;
    for (U16 i = 0; i < n; i++) EXPECT_EQ(r.items[i], items[i]) << (int)r.type << " item " << i;
    EXPECT_EQ(0, t.num_items);  // the descriptor's own list is untouched
    delete[] items;
  }
  Tarnex t;
  U16 n = 0;
  LASitem* items = nullptr;
  // An unknown type fails before any allocation, leaving items null, so there is nothing to free.
  EXPECT_FALSE(t.setup(&n, &items, 11, 40, 0));
  EXPECT_EQ(suffixed("point type 11 unknown"), t.get_error());
  EXPECT_EQ(nullptr, items);
}

TEST(Tarnex, SetupByPointTypeIntoTheDescriptor)
{
  Tarnex t;
  // With compressor 2 every item of the type-3 layout gets version 2.
  ASSERT_TRUE(t.setup(3, 34, 2));
  EXPECT_EQ(2, t.compressor);
  ASSERT_EQ(3, t.num_items);
  for (U16 i = 0; i < 3; i++) EXPECT_EQ(2, t.items[i].version);

  // a LAS 1.4 layout can only be compressed layered
  ASSERT_TRUE(t.setup(8, 38, 2));
  // Type 8 is a LAS 1.4 layout, so compressor 2 is raised to 3 and its items get version 3.
  EXPECT_EQ(3, t.compressor);
  ASSERT_EQ(2, t.num_items);
  EXPECT_EQ(LASitem::RGBNIR14, t.items[1].type);
  EXPECT_EQ(3, t.items[0].version);
  EXPECT_EQ(3, t.items[1].version);

  // Type 1 of 30 bytes: POINT10 20 + GPSTIME11 8 = 28, leaving BYTE of 2; compressor 0 sets
  // version 0.
  ASSERT_TRUE(t.setup(1, 30, 0));
  EXPECT_EQ(0, t.compressor);
  ASSERT_EQ(3, t.num_items);
  EXPECT_EQ(LASitem(LASitem::BYTE, 2, 0), t.items[2]);
}

TEST(Tarnex, RequestVersionAndChunkSize)
{
  Tarnex t;
  // Both requests need setup() first and fail with their own message otherwise.
  EXPECT_FALSE(t.request_version(2));
  EXPECT_EQ(suffixed("call setup() before requesting version"), t.get_error());
  EXPECT_FALSE(t.set_chunk_size(100));
  EXPECT_EQ(suffixed("call setup() before setting chunk size"), t.get_error());

  const LASitem modern[3] = {LASitem(LASitem::POINT14, 30), LASitem(LASitem::RGBNIR14, 8), LASitem(LASitem::WAVEPACKET14, 29)};
  ASSERT_TRUE(t.setup(3, modern, 3));
  // Under compressor 3 a request for 2 still leaves every LAS 1.4 item at version 3.
  ASSERT_TRUE(t.request_version(2));
  for (U16 i = 0; i < 3; i++) EXPECT_EQ(3, t.items[i].version);
  // With compression the accepted range is 1 to 2.
  EXPECT_FALSE(t.request_version(0));
  EXPECT_EQ(suffixed("with compression version is at least 1"), t.get_error());
  EXPECT_FALSE(t.request_version(3));
  EXPECT_EQ(suffixed("version larger than 2 not supported"), t.get_error());
  // Compressor 3 takes a chunk size of 0.
  EXPECT_TRUE(t.set_chunk_size(0));
  EXPECT_EQ(0u, t.chunk_size);

  // without compression the version stays 0, yet the LAS 1.4 items and
  // WAVEPACKET13 still get their fixed versions
  const LASitem mixed[4] = {LASitem(LASitem::POINT10, 20), LASitem(LASitem::GPSTIME11, 8), LASitem(LASitem::WAVEPACKET13, 29), LASitem(LASitem::BYTE, 4)};
  ASSERT_TRUE(t.setup(4, mixed, 0));
  // Without compression only 0 is accepted, yet WAVEPACKET13 comes out as version 1.
  EXPECT_FALSE(t.request_version(1));
  EXPECT_EQ(suffixed("without compression version is always 0"), t.get_error());
  ASSERT_TRUE(t.request_version(0));
  EXPECT_EQ(0, t.items[0].version);
  EXPECT_EQ(1, t.items[2].version);
  EXPECT_EQ(0, t.items[3].version);

  ASSERT_TRUE(t.setup(4, mixed, 1));
  ASSERT_TRUE(t.request_version(1));
  EXPECT_EQ(1, t.items[0].version);
  EXPECT_EQ(1, t.items[2].version);
  // set_chunk_size fails under compressor 1 without a message of its own, so the previous error is
  // still read back.
  EXPECT_FALSE(t.set_chunk_size(1000));  // point-wise has no chunks, and says nothing
  EXPECT_EQ(suffixed("without compression version is always 0"), t.get_error());
}

TEST(Tarnex, StandardPointType)
{
  Tarnex t;
  U8 type = 0;
  U16 length = 0;
  const LASitem f10[4] = {LASitem(LASitem::POINT14, 30), LASitem(LASitem::RGBNIR14, 8), LASitem(LASitem::WAVEPACKET14, 29), LASitem(LASitem::BYTE14, 5)};
  // Sizes 30 + 8 + 29 + 5 = 72, and this item set is type 10.
  ASSERT_TRUE(t.get_standard_point_type(4, f10, &type, &length));
  EXPECT_EQ(10, type);
  EXPECT_EQ(72, length);

  const LASitem wave13[2] = {LASitem(LASitem::POINT14, 30), LASitem(LASitem::WAVEPACKET13, 29)};
  ASSERT_TRUE(t.get_standard_point_type(2, wave13, &type, &length));
  EXPECT_EQ(9, type);

  struct Bad { std::vector<LASitem> items; const char* text; };
  const std::vector<Bad> bad = {
    {{LASitem(LASitem::POINT10, 20), LASitem(LASitem::RGB12, 6), LASitem(LASitem::GPSTIME11, 8)}, "LASitem array does not match LAS specification 1.4"},
    {{LASitem(LASitem::POINT10, 20), LASitem(LASitem::BYTE14, 6)}, "LASitem array does not match LAS specification 1.4"},
    {{LASitem(LASitem::POINT14, 30), LASitem(LASitem::RGB12, 6)}, "LASitem array does not match LAS specification 1.4"},
    {{LASitem(LASitem::POINT10, 21)}, "first LASitem is neither POINT10 nor POINT14"},
    {{LASitem(LASitem::GPSTIME11, 8), LASitem(LASitem::POINT10, 20)}, "first LASitem is neither POINT10 nor POINT14"},
    {{}, "less than one LASitem entries"},
    {std::vector<LASitem>(6, LASitem(LASitem::POINT10, 20)), "more than five LASitem entries"},
  };
  for (const Bad& b : bad)
  {
    // dummy gives the empty case a non-null pointer, so the count check is reached rather than the
    // null check.
    const LASitem dummy;
    type = 0;
    EXPECT_FALSE(t.get_standard_point_type((U16)b.items.size(), b.items.empty() ? &dummy : b.items.data(), &type, &length));
    EXPECT_EQ(suffixed(b.text), t.get_error());
    // Each failure sets type to 127.
    EXPECT_EQ(127, type);
  }
  // A null array with count 1 gives the null-array message.
  EXPECT_FALSE(t.get_standard_point_type(1, nullptr, &type, &length));
  EXPECT_EQ(suffixed("LASitem array is zero"), t.get_error());
}

TEST(Tarnex, CompressionRecordPayload)
{
  Tarnex t;
  // Type 3 of 34 bytes yields three items, POINT10, GPSTIME11 and RGB12, each at version 2.
  ASSERT_TRUE(t.setup(3, 34, 2));
  // Four distinct bytes make the byte order visible: little-endian, stored as 4, 3, 2, 1.
  t.chunk_size = 0x01020304;
  // 52 = 34 header bytes + 3 items × 6 bytes (type, size and version as 16-bit values).
  ASSERT_EQ(52u, t.get_payload_size());
  std::vector<U8> payload(52);
  t.pack(payload.data());
  // the byte layout of the compression record
  const U8 expected_head[34] = {
    2, 0, 0, 0, 3, 4, 3, 0,                      // compressor, coder, version 3.4 revision 3
    0, 0, 0, 0, 4, 3, 2, 1,                      // options, chunk size
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // number of special EVLRs -1
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // offset to special EVLRs -1
    3, 0};                                       // three items
  EXPECT_EQ(0, memcmp(expected_head, payload.data(), 34));
  const U8 expected_items[18] = {6, 0, 20, 0, 2, 0, 7, 0, 8, 0, 2, 0, 8, 0, 6, 0, 2, 0};
  EXPECT_EQ(0, memcmp(expected_items, payload.data() + 34, 18));

  Tarnex back;
  ASSERT_TRUE(back.unpack(payload.data(), 52));
  EXPECT_EQ(0x01020304u, back.chunk_size);
  ASSERT_EQ(3, back.num_items);
  for (U16 i = 0; i < 3; i++) EXPECT_EQ(t.items[i], back.items[i]);

  // a length that does not match num_items is refused and changes nothing
  Tarnex other;
  // 51 is not 34 + 6 × 3, so it is refused and num_items stays 0.
  EXPECT_FALSE(other.unpack(payload.data(), 51));
  EXPECT_NE(nullptr, other.get_error());
  EXPECT_EQ(0, other.num_items);
  // Offset 32 is the low byte of the item count; 200 items would need 34 + 1200 bytes, so 52 is
  // refused, and 10 is shorter than the header.
  payload[32] = 200;
  EXPECT_FALSE(other.unpack(payload.data(), 52));
  EXPECT_FALSE(other.unpack(payload.data(), 10));
  // Failed unpacks leave chunk_size at its default.
  EXPECT_EQ(50000u, other.chunk_size);

  // copies are deep
  Tarnex copy(t);
  // The copy owns its own item array, so editing it leaves t unchanged.
  copy.items[0].version = 9;
  EXPECT_EQ(2, t.items[0].version);
}
