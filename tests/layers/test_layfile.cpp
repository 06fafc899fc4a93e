// LAY files byte for byte: expected bytes are spelled out from the layout
// (header, LAS header copy, layer record, specialised headers, bit packing).
#include "layers_test_util.hpp"

#include "layers/laslayer_compressed.hpp"
#include "layers/laslayer_raw.hpp"

#include <gtest/gtest.h>

using namespace laytest;

namespace
{

// The 56-byte LAY header and the LAS header copy of setup_header's header.
std::string expected_prefix(const LASheader& h, U32 num_layers)
{
  // A minor version of 4 or more selects the longer copy: 276 bytes grow to 404, as the test of
  // formats 1 and 6 expects.
  const BOOL ext = h.version_minor >= 4;
  Bytes b;
  // The 56-byte LAY header is 4+4+1+1+2+4+4+4 bytes plus four 64-bit zeros. The 32-bit word after
  // the layer count is the full prefix size, 276 or 404, which is where the first layer record
  // starts.
  b.text("LAYF", 4).text("BIN\n", 4).put<U8>(0).put<U8>(0).put<U16>(0).put<U32>(0).put<U32>(num_layers)
   .put<U32>(ext ? 404 : 276).put<I64>(0).put<I64>(0).put<I64>(0).put<I64>(0);
  // The copy of the LAS header is 104 bytes up to the point count. The version major is written as
  // 1, and the point data format appears twice, at offsets 96 and 97 of the copy.
  b.put<U16>(h.file_source_ID).put<U16>(h.global_encoding).put<U32>(0).put<U16>(0).put<U16>(0).text("", 8)
   .put<U8>(1).put<U8>(h.version_minor).text(h.system_identifier, 32).text(h.generating_software, 32)
   .put<U16>(0).put<U16>(0).put<U16>(h.header_size).put<U32>(0).put<U8>(h.point_data_format).put<U8>(h.point_data_format)
   .put<U16>(h.point_data_record_length).put<U32>(h.number_of_point_records);
  // Then come five 32-bit zeros, the scales and offsets (124 + 48 bytes), and six zero doubles,
  // which make 220 bytes; 56 + 220 gives 276.
  for (int i = 0; i < 5; i++) b.put<U32>(0);
  b.put<F64>(0.01).put<F64>(0.01).put<F64>(0.01).put<F64>(0.0).put<F64>(0.0).put<F64>(0.0);
  for (int i = 0; i < 6; i++) b.put<F64>(0.0);
  if (ext)
  {
    // The extended part adds 8 + 15*8 = 128 bytes, giving 276 + 128 = 404.
    b.put<U64>(h.extended_number_of_point_records);
    for (int i = 0; i < 15; i++) b.put<U64>(0);
  }
  return b.s;
}

// The 44-byte common record.
Bytes record(I64 size, U32 type, U32 fields, U32 compression, U32 mask, U32 ignore_mask, U32 description_size)
{
  Bytes b;
  // The record fields lie at these offsets: size at 0, type at 8, fields at 12, compression at 16,
  // modification mask at 20, ignore mask at 24 and description size at 28. Two zero words follow,
  // then the record length 44 at 40. The size counts the whole layer, this record included.
  b.put<I64>(size).put<U32>(type).put<U32>(fields).put<U32>(compression).put<U32>(mask).put<U32>(ignore_mask)
   .put<U32>(description_size).put<U32>(0).put<U32>(0).put<U32>(44);
  return b;
}

// Each test gets a fresh temporary directory, and TearDown removes it.
class LayFile : public ::testing::Test
{
protected:
  std::string dir = temp_dir();
  std::string path = dir + "/t.lay";
  // The (void)! cast discards system's result without a warning.
  void TearDown() override { std::string cmd = "rm -rf " + dir; (void)!system(cmd.c_str()); }
};

} // namespace

TEST_F(LayFile, HeaderCopiesOfLas12AndLas14)
{
  for (U8 format : {1, 6})
  {
    LASheader h;
    setup_header(h, format, 3);
    ASSERT_TRUE(write_lay(path, &h, {}, {}, {}));
    const std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), format > 5 ? 404u : 276u);
    EXPECT_EQ(bytes, expected_prefix(h, 0));
    // Byte 152 is 56 + 96, the first of the two format bytes.
    EXPECT_EQ((U8)bytes[152], format);
    EXPECT_EQ((U8)bytes[153], format);
  }
}

TEST_F(LayFile, HeaderLayerWithModificationsIgnoreWordsAndDescription)
{
  LASheader h;
  setup_header(h, 1, 0);
  memcpy(h.generating_software, "drapehue", 8);
  LASlayerHeader* layer = new LASlayerHeader(&h, 0x30, "ab");
  layer->ignore.ignore_mask = 0x81;
  layer->ignore.classification_mask[0] = 0x80;
  layer->ignore.classification_mask[7] = 0x1;
  ASSERT_TRUE(write_lay(path, &h, {layer}, {}, {}));
  // The size is 44 + 64 (two 32-byte strings selected by mask 0x30) + 8 (class mask words 0 and 7)
  // + 2 (description) + a trailing 16-bit word.
  Bytes expected = record(44 + 64 + 8 + 2 + 2, 8, 0, 1, 0x30, 0x81, 2);
  expected.text(h.system_identifier, 32).text(h.generating_software, 32).put<U32>(0x80).put<U32>(0x1).text("ab", 2).put<U16>(2);
  const std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 276 + expected.s.size());
  EXPECT_EQ(bytes.substr(276), expected.s);
  EXPECT_EQ(bytes.substr(0, 276), expected_prefix(h, 1));
}

TEST_F(LayFile, VlrLayerOfTenBytes)
{
  LASheader h;
  setup_header(h, 0, 0);
  const U8 data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(write_lay(path, &h, {new LASlayerAddVLR(&h, "quorvane", 42, 10, data, FALSE, 0, nullptr)}, {}, {}));
  // The layer body is 34 bytes: its own 4-byte size, a 16-byte name, two 16-bit numbers and the 10
  // data bytes.
  Bytes expected = record(44 + 34, 256, 0, 1, 0, 0, 0);
  expected.put<U32>(34).text("quorvane", 16).put<U16>(42).put<U16>(10);
  expected.s.append((const char*)data, 10);
  EXPECT_EQ(read_file(path).substr(276), expected.s);
}

TEST_F(LayFile, RawClassificationPalettePacksTwentyBitsIntoOneWord)
{
  LASheader h;
  setup_header(h, 0, 4);
  std::vector<LASpoint*> points = make_points(h, 4, 1);
  const U8 classes[4] = {2, 2, 6, 2};
  for (int i = 0; i < 4; i++) points[i]->set_classification(classes[i]);
  ASSERT_TRUE(write_lay(path, &h, {new LASlayerReplaceClassificationRaw(&h, 0, nullptr)}, points, {}));
  // 2 in 8 bits, index 0 in 1 bit, escape 1 in 1 bit, 6 in 8 bits, index 0 in 2 bits
  const U32 word = 2u | (0u << 8) | (1u << 9) | (6u << 10) | (0u << 18);
  // The 16-bit 3 is the offset from the start of the body to the packed word: 2 + 1 bytes. The 8
  // is the width in bits of a value.
  Bytes expected = record(44 + 3 + 4, 1, 0x100, 1, 0, 0, 0);
  expected.put<U16>(3).put<U8>(8).put<U32>(word);
  EXPECT_EQ(read_file(path).substr(276), expected.s);
  free_points(points);
}

TEST_F(LayFile, RawUserDataAndZ)
{
  LASheader h;
  setup_header(h, 0, 3);
  std::vector<LASpoint*> points = make_points(h, 3, 2);
  const I32 zs[3] = {40000, -40000, -32767};
  for (int i = 0; i < 3; i++) { points[i]->user_data = (U8)(10 + i); points[i]->Z = zs[i]; }
  LASlayerReplaceZRaw* z = new LASlayerReplaceZRaw(&h, 0, nullptr);
  // With 16 bits, Z values are clamped: 40000 becomes 32767, -40000 becomes -32768, and -32767 is
  // kept.
  z->max_value_bits = 16;
  ASSERT_TRUE(write_lay(path, &h, {new LASlayerReplaceUserDataRaw(&h, 0, nullptr), z}, points, {}));
  // The user data layer has its data at offset 4, after the 16-bit offset, a zero byte and the
  // width 8.
  Bytes first = record(44 + 4 + 3, 1, 0x4000, 1, 0, 0, 0);
  first.put<U16>(4).put<U8>(0).put<U8>(8).put<U8>(10).put<U8>(11).put<U8>(12);
  Bytes second = record(44 + 3 + 6, 1, 4, 1, 0, 0, 0);
  second.put<U16>(3).put<U8>(16).put<I16>(32767).put<I16>(-32768).put<I16>(-32767);
  EXPECT_EQ(read_file(path).substr(276), first.s + second.s);
  free_points(points);
}

TEST_F(LayFile, DefaultClassificationListStoredOnlyByBufferedLayers)
{
  LASheader h;
  setup_header(h, 0, 0);
  for (BOOL buffered : {FALSE, TRUE})
  {
    ASSERT_TRUE(write_lay(path, &h, {new LASlayerReplaceClassificationCompressed(&h, 0, nullptr)}, {}, {}, buffered));
    const std::string bytes = read_file(path);
    U16 offset_to_data;
    memcpy(&offset_to_data, bytes.data() + 276 + 44, 2);
    // The buffered layer adds a 32-byte default class list, the count in byte 2, so the data moves
    // from offset 4 to 4 + 32 = 36.
    EXPECT_EQ(offset_to_data, buffered ? 36 : 4);
    EXPECT_EQ((U8)bytes[276 + 46], buffered ? 32 : 0);
  }
}

TEST_F(LayFile, DeleteLayerCountsKeptPointsIntoTheHeader)
{
  LASheader h;
  setup_header(h, 0, 3);
  std::vector<LASpoint*> points = make_points(h, 3, 3);
  points[1]->deleted_flag = 1;
  LASlayerDelete* layer = new LASlayerDelete(&h, 0, nullptr);
  ASSERT_TRUE(write_lay(path, &h, {layer}, points, {}));
  const std::string bytes = read_file(path);
  U32 mask, count;
  memcpy(&mask, bytes.data() + 276 + 20, 4);
  EXPECT_EQ(mask, 0x703000u);
  memcpy(&count, bytes.data() + 276 + 44, 4);   // bit 12 comes first
  // Three points, one of them flagged deleted, leave 2 kept.
  EXPECT_EQ(count, 2u);
  free_points(points);
}

TEST(LayerPrint, TextOfARecord)
{
  LASheader h;
  LASlayerHeader layer(&h, 0x30, "made by a test");
  // The ignore mask is 1 + 0x800 + 0x100 + 0x1000 = 6401, which print renders as the flags listed
  // below.
  layer.ignore.ignore_mask = 0x1 | 0x800 | 0x100 | 0x1000;
  layer.ignore.classification_mask[0] = (1u << 2) | (1u << 7);
  char* text = nullptr;
  size_t length = 0;
  // open_memstream collects the printed text in a heap buffer. fclose flushes it and sets text,
  // and that buffer is freed at the end.
  FILE* f = open_memstream(&text, &length);
  layer.print(f);
  fclose(f);
  // Mask 48 (0x30) names two 32-byte strings, so the modification size is 64. The description size
  // 14 is the length of "made by a test".
  EXPECT_STREQ(text,
               "  start_position             0\n"
               "  size                       0\n"
               "  type                       8 (header)\n"
               "  fields                     0 (all)\n"
               "  compression                1 (none)\n"
               "  modification_mask         48 (system_identifier generating_software \b)\n"
               "  ignore_mask             6401 -ignore_class 2 7 -ignore_first -ignore_synthetic \n"
               "  header_size               44\n"
               "  modification size         64\n"
               "  ignore size                4\n"
               "  description size          14\n"
               "  description           made by a test\n");
  free(text);
}

TEST(LayerWords, UnknownCodes)
{
  // The word for type 256 is checked exactly as the library spells it.
  EXPECT_STREQ(LASlayer::type_word(256), "add VRL");
  for (U32 fields : {7u, 0x100000u, 0x2000000u, 5u}) EXPECT_STREQ(LASlayer::fields_word(fields), "unknown");
  EXPECT_STREQ(LASlayer::compression_word(3), "unknown");
}

TEST(LayerContext, ReturnContextTable)
{
  // Rows are indexed by the number of returns and columns by the return number; each cell is the
  // context returned, 0 to 3.
  static const U8 table[8][8] = {
    {0, 1, 2, 3, 3, 3, 3, 3}, {1, 0, 1, 1, 1, 1, 1, 1}, {2, 1, 2, 3, 3, 3, 3, 3}, {3, 1, 3, 2, 3, 3, 3, 3},
    {3, 1, 3, 3, 2, 3, 3, 3}, {3, 1, 3, 3, 3, 2, 3, 3}, {3, 1, 3, 3, 3, 3, 2, 3}, {3, 1, 3, 3, 3, 3, 3, 2}};
  LASpoint p;
  for (U8 n = 0; n < 8; n++)
    for (U8 r = 0; r < 8; r++)
    {
      p.set_number_of_returns(n);
      p.set_return_number(r);
      // The failure message names n and r so a wrong cell can be found.
      EXPECT_EQ(laslayer_return_context(&p), table[n][r]) << "n " << (int)n << " r " << (int)r;
    }
}

TEST(LayerNames, LayFileNames)
{
  struct Case { const char* name; const char* dir; const char* expected; };
  // In these cases the last three characters of the name become "lay": "flight.qi" gives
  // "flightlay". A directory, with or without a trailing slash, replaces the path. A base name
  // shorter than three characters gives an empty string.
  const Case cases[] = {
    {"data/tile.tnx", nullptr, "data/tile.lay"},
    {"data/tile.las", "out", "out/tile.lay"},
    {"tile.las", "out/", "out/tile.lay"},
    {"flight.qi", nullptr, "flightlay"},
    {"ab", nullptr, ""},
    {"data/ab", "out", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lay_file_name_for(c.name, c.dir), c.expected) << c.name;
}
