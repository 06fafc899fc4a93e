// The layered reader: how many layers it loads, deleted and appended points,
// filter and transform layers, the order of its own area query and filter,
// a failed load that leaves the inner reader as it was, and damaged LAY
// files that end in ERROR lines.
#include "layers_test_util.hpp"

#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"
#include "layers/laslayer_compressed.hpp"
#include "layers/laslayer_raw.hpp"
#include "layers/lasreader_lay.hpp"

#include <climits>
#include <gtest/gtest.h>

using namespace laytest;

namespace
{

// Fixture for the layered reader. Its points are laid out so a read result names its source: point
// i has X = i * 100, so X / 100 gives back its index, and its class cycles 1, 2, 3. The LAY file
// is written to the .lay name and the reader is opened with the .las name of the same stem.
class LayeredReader : public LayPointsTest
{
protected:
  // The stem "t" gives t.las and t.lay in the scratch folder. Seed 5 fixes the other point values.
  LayeredReader() : LayPointsTest("t", 5) {}

  void SetUp() override
  {
    // The base SetUp must run first, since it fills refs, which the loop below changes.
    LayPointsTest::SetUp();
    for (U32 i = 0; i < 10; i++)
    {
      // Index 0 gets class 1, index 1 gets class 2, index 2 gets class 3, index 3 gets class 1
      // again. Later tests count on this, e.g. "-keep_class 2" keeps points 1, 4 and 7.
      refs[i]->set_classification((U8)(i % 3 + 1));   // classes 1, 2, 3, 1, ...
      refs[i]->X = (I32)(i * 100);
      refs[i]->Y = 0;
    }
  }
  // copies of the points with a changed class
  std::vector<LASpoint*> with_class(U8 c)
  {
    // make_points only supplies initialised points in this header's layout. Every value is then
    // overwritten from refs, so the seed has no effect. The caller frees the result with
    // free_points.
    std::vector<LASpoint*> v = make_points(header, refs.size(), 5);
    for (size_t i = 0; i < v.size(); i++) { v[i]->copy_values_from(*refs[i]); v[i]->set_classification(c); }
    return v;
  }
  // reads everything through a layered reader over the points
  std::vector<LASpoint*> read_all(I32 number = I32_MAX, LASreaderLAY** keep = nullptr)
  {
    // The inner reader is never deleted here. Elsewhere the tests delete an inner reader
    // themselves only when open or load_layers fails, and otherwise leave it with the layered
    // reader.
    VectorReader* inner = new VectorReader(1, refs);
    LASreaderLAY* reader = new LASreaderLAY();
    std::vector<LASpoint*> out;
    // These are EXPECTs because the helper must return its vector. A failed open still falls
    // through to an empty read.
    EXPECT_TRUE(reader->open(las.c_str(), inner));
    EXPECT_TRUE(reader->load_layers(number));
    while (reader->read_point())
    {
      LASpoint* p = new LASpoint();
      // Format 1 with a record length of 28 matches what setup_header gives the fixture's header,
      // so copy_values_from copies every field.
      p->init(&header, 1, 28, &header);
      p->copy_values_from(reader->point);
      out.push_back(p);
    }
    // With keep, the caller can inspect the reader's header and counters after the read and must
    // delete the reader itself.
    if (keep) *keep = reader;
    else delete reader;
    return out;
  }
};

} // namespace

// Each of the three layers replaces every class with its own value, so the class read back names
// the last layer loaded.
TEST_F(LayeredReader, NumberOfLayersLoaded)
{
  std::vector<LASpoint*> one = with_class(11), two = with_class(12), three = with_class(13);
  // one file with three layers, each writing its own class for every point
  struct Row { I32 number; U8 expected; };
  // The file is built by hand rather than with write_lay because each layer needs its own points.
  // write_lay hands the same point to every layer.
  FILE* f = fopen(lay.c_str(), "wb+");
  ByteStreamOutFileLE out(f);
  LAYheader lh;
  lh.num_layers = 3;
  ASSERT_TRUE(lh.write(&out, &header));
  std::vector<LASlayer*> layers = {new LASlayerReplaceClassificationRaw(&header, 0, nullptr), new LASlayerReplaceClassificationRaw(&header, 0, nullptr),
                                   new LASlayerReplaceClassificationRaw(&header, 0, nullptr)};
  // Only the first layer streams into the file; the other two are buffered until done_writing, as
  // write_lay does it.
  for (size_t i = 0; i < 3; i++) ASSERT_TRUE(layers[i]->init_writing(i == 0 ? &out : nullptr));
  for (size_t p = 0; p < refs.size(); p++)
  {
    ASSERT_TRUE(layers[0]->write_point(one[p]));
    ASSERT_TRUE(layers[1]->write_point(two[p]));
    ASSERT_TRUE(layers[2]->write_point(three[p]));
  }
  for (LASlayer* l : layers) { ASSERT_TRUE(l->done_writing(&out)); delete l; }
  fclose(f);
  // A positive count loads that many layers, capped at three: 1 gives 11, and 5 or I32_MAX gives
  // 13. A negative count leaves that many off the end: -1 loads two layers and gives 12. -3,
  // INT_MIN and 0 load none, shown by expected 0.
  const Row rows[] = {{-1, 12}, {5, 13}, {0, 0}, {1, 11}, {-3, 0}, {INT_MIN, 0}, {I32_MAX, 13}};
  for (const Row& r : rows)
  {
    std::vector<LASpoint*> got = read_all(r.number);
    ASSERT_EQ(got.size(), refs.size()) << r.number;
    for (size_t i = 0; i < got.size(); i++)
      EXPECT_EQ(got[i]->get_classification(), r.expected ? r.expected : refs[i]->get_classification()) << r.number;
    free_points(got);
  }
  free_points(one); free_points(two); free_points(three);
}

TEST_F(LayeredReader, DeletedPointsAreSkippedAndLaterLayersStayInStep)
{
  // Each output class is 20 + i, so a class read back also shows which layer record it came from.
  std::vector<LASpoint*> outs = with_class(20);
  for (size_t i = 0; i < outs.size(); i++) outs[i]->set_classification((U8)(20 + i));
  outs[1]->deleted_flag = 1;
  outs[6]->deleted_flag = 1;
  // the delete layer ignores class 3: points 2, 5, 8 are never deleted (nor coded)
  LASlayerDelete* del = new LASlayerDelete(&header, 0, nullptr);
  del->ignore.ignore_mask = 1;
  del->ignore.classification_mask[0] = 1u << 3;
  outs[5]->deleted_flag = 1;   // ignored by the delete layer: stays
  // write_lay gives a deleted point to no later layer. The replace layer therefore holds records
  // for the kept points only, and the reader must skip in the same way or every class after point
  // 1 would shift.
  ASSERT_TRUE(write_lay(lay, &header, {del, new LASlayerReplaceClassificationRaw(&header, 0, nullptr)}, outs, refs));
  LASreaderLAY* reader = nullptr;
  std::vector<LASpoint*> got = read_all(I32_MAX, &reader);
  // Two of the ten points are deleted. The header count drops to 8 and p_count counts delivered
  // points, while npoints stays at the inner reader's 10.
  EXPECT_EQ(reader->header.number_of_point_records, 8u);
  EXPECT_EQ(reader->npoints, 10);
  EXPECT_EQ(reader->p_count, 8);
  delete reader;
  // Points 1 and 6 are dropped. Point 5 is class 3, so its deleted flag is ignored and it stays.
  const U32 kept[8] = {0, 2, 3, 4, 5, 7, 8, 9};
  ASSERT_EQ(got.size(), 8u);
  for (size_t i = 0; i < 8; i++)
  {
    EXPECT_EQ(got[i]->X, (I32)(kept[i] * 100));
    EXPECT_EQ(got[i]->get_classification(), 20 + kept[i]);
  }
  free_points(got);
  free_points(outs);
}

TEST_F(LayeredReader, FilterAndTransformLayers)
{
  std::vector<LASpoint*> outs = with_class(0);
  // Overwriting the class 0 from with_class leaves the layers the input values unchanged.
  for (size_t i = 0; i < outs.size(); i++) outs[i]->copy_values_from(*refs[i]);
  ASSERT_TRUE(write_lay(lay, &header, {new LASlayerFilter(&header, "-keep_class 2", 0, nullptr),
                                       new LASlayerTransform(&header, "-keep_class 1 -filtered_transform -translate_raw_z 5", 0, nullptr)},
                        outs, refs));
  std::vector<LASpoint*> got = read_all();
  // Everything the filter layer drops is deleted, so the transform layer only ever sees class-2
  // points and never finds a class-1 point to move.
  ASSERT_EQ(got.size(), 3u);   // points 1, 4, 7 have class 2
  for (size_t i = 0; i < got.size(); i++)
  {
    EXPECT_EQ(got[i]->X, (I32)((1 + 3 * i) * 100));
    EXPECT_EQ(got[i]->Z, refs[1 + 3 * i]->Z);   // the transform's own filter keeps class 1 only
  }
  free_points(got);
  // without the filter layer the transform changes the class-1 points
  ASSERT_TRUE(write_lay(lay, &header, {new LASlayerTransform(&header, "-keep_class 1 -filtered_transform -translate_raw_z 5", 0, nullptr)}, outs, refs));
  got = read_all();
  ASSERT_EQ(got.size(), 10u);
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i]->Z, refs[i]->Z + ((i % 3 == 0) ? 5 : 0)) << i;
  free_points(got);
  free_points(outs);
}

// The three extra points are their own references, so the append layer records them as new points
// after the ten inputs.
TEST_F(LayeredReader, AppendedPointsComeLastAndPassTheReadersFilter)
{
  // 10 input points, then 3 more points given with themselves as reference
  std::vector<LASpoint*> outs = with_class(0), refs13;
  for (size_t i = 0; i < outs.size(); i++) { outs[i]->copy_values_from(*refs[i]); refs13.push_back(refs[i]); }
  std::vector<LASpoint*> extra = make_points(header, 3, 9);
  for (size_t i = 0; i < 3; i++) { extra[i]->X = 5000 + (I32)i; extra[i]->set_classification((U8)(i == 1 ? 2 : 1)); outs.push_back(extra[i]); refs13.push_back(extra[i]); }
  ASSERT_TRUE(write_lay(lay, &header, {new LASlayerAppend(&header, 0, nullptr)}, outs, refs13));
  VectorReader* inner = new VectorReader(1, refs);
  LASfilter filter;
  char command[] = "-keep_class 1";
  ASSERT_TRUE(filter.parse(command));
  // The filter is a local object that must outlive the reader. The reader is declared after it, so
  // it is destroyed first.
  inner->set_filter(&filter);
  LASreaderLAY reader;
  ASSERT_TRUE(reader.open(las.c_str(), inner));
  ASSERT_TRUE(reader.load_layers());
  EXPECT_EQ(reader.header.number_of_point_records, 13u);
  std::vector<I32> xs;
  while (reader.read_point()) xs.push_back(reader.point.X);
  // The filter keeps class 1: inputs 0, 3, 6 and 9 give X 0, 300, 600 and 900. Among the appended
  // points (classes 1, 2, 1) it keeps X 5000 and 5002, so appended points are filtered too.
  EXPECT_EQ(xs, (std::vector<I32>{0, 300, 600, 900, 5000, 5002}));
  // The last three pointers in outs are the same objects as extra. Cutting outs back to the ten
  // copies avoids deleting them twice.
  outs.resize(10);
  free_points(outs);
  free_points(extra);
}

TEST_F(LayeredReader, AreaQueryAndFilterOfTheInnerReaderBothApply)
{
  std::vector<LASpoint*> outs = with_class(2);
  ASSERT_TRUE(write_lay(lay, &header, {new LASlayerReplaceClassificationRaw(&header, 0, nullptr)}, outs, refs));
  VectorReader* inner = new VectorReader(1, refs);
  // The inner bounds span x from 0 to 9, which is X 0 to 900 at scale 0.01.
  inner->header.min_x = 0; inner->header.max_x = 9; inner->header.min_y = 0; inner->header.max_y = 0;
  LASfilter filter;
  char command[] = "-drop_x 4.5 5.5";
  ASSERT_TRUE(filter.parse(command));
  // With the upper x bound at 7.5, points 0 to 7 (x 0 to 7) fall inside. Dropping x from 4.5 to
  // 5.5 then removes point 5, which leaves the seven X values expected below.
  inner->inside_rectangle(0.0, -1.0, 7.5, 1.0);
  inner->set_filter(&filter);
  LASreaderLAY reader;
  ASSERT_TRUE(reader.open(las.c_str(), inner));
  ASSERT_TRUE(reader.load_layers());
  // After loading, the inner reader has neither an area nor a filter: the layered reader applies
  // both itself, after the layers. The expected classes show the replace layer still reaches every
  // kept point.
  EXPECT_EQ(inner->get_area_kind(), 0u);
  EXPECT_EQ(inner->get_filter(), nullptr);
  std::vector<I32> xs;
  while (reader.read_point())
  {
    xs.push_back(reader.point.X);
    EXPECT_EQ(reader.point.get_classification(), 2);
  }
  EXPECT_EQ(xs, (std::vector<I32>{0, 100, 200, 300, 400, 600, 700}));
  free_points(outs);
}

TEST_F(LayeredReader, FailedLoadLeavesTheInnerReaderAsItWas)
{
  std::vector<LASpoint*> outs = with_class(2);
  LASheader changed;
  setup_header(changed, 1, 10);
  memcpy(changed.system_identifier, "changed by a layer", 18);
  // The first layer carries header changes (mask 0x30) from a header whose system identifier
  // differs. The test can then check that a failed load does not leave that change on the inner
  // reader.
  ASSERT_TRUE(write_lay(lay, &changed, {new LASlayerReplaceClassificationRaw(&changed, 0x30, nullptr),
                                        new LASlayerReplaceClassificationRaw(&changed, 0, nullptr)}, outs, refs));
  // the second layer gets a type no class has
  std::string bytes = read_file(lay);
  I64 first_size;
  // The layer records start at byte 276, each with an 8-byte size. The second record therefore
  // starts at 276 + first_size, and its 4-byte type follows that record's size field.
  memcpy(&first_size, bytes.data() + 276, 8);
  const U32 bad_type = 77;
  memcpy(&bytes[276 + first_size + 8], &bad_type, 4);
  write_file(lay, bytes);

  VectorReader* inner = new VectorReader(1, refs);
  const U8 payload[4] = {1, 2, 3, 4};
  U8* data = LASheader::alloc_payload(4);
  memcpy(data, payload, 4);
  inner->header.add_vlr("quorvane", 7, 4, data);
  const U32 offset_before = inner->header.offset_to_point_data;
  inner->header.min_x = 0; inner->header.max_x = 900;
  LASfilter filter;
  char command[] = "-keep_class 1";
  ASSERT_TRUE(filter.parse(command));
  inner->set_filter(&filter);
  inner->inside_rectangle(0.0, -1.0, 5.0, 1.0);
  {
    LASreaderLAY reader;
    ASSERT_TRUE(reader.open(las.c_str(), inner));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.load_layers());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: unknown layer of type 77 fields 256 compression 1"), std::string::npos) << err;
    EXPECT_NE(err.find("ERROR: loading LASlayer 2 of 2"), std::string::npos) << err;
    // A failed load gives the inner reader back, which is why the test deletes it itself further
    // down.
    EXPECT_EQ(reader.get_inner(), nullptr);
  }
  // The VLR, the offset, the identifier, the filter, the area and the clipped max_x all survive
  // the failed load, including the first layer's header change, which was read successfully.
  EXPECT_EQ(inner->header.number_of_variable_length_records, 1u);
  EXPECT_EQ(inner->header.offset_to_point_data, offset_before);
  EXPECT_STREQ(inner->header.system_identifier, "layer test");
  EXPECT_EQ(inner->get_filter(), &filter);
  EXPECT_EQ(inner->get_area_kind(), 3u);
  EXPECT_EQ(inner->header.max_x, 5.0);
  std::vector<I32> xs;
  while (inner->read_point()) xs.push_back(inner->point.X);
  // The filter keeps class 1 (X 0, 300, 600, 900) and the rectangle keeps x up to 5, so only X 0
  // and 300 are left.
  EXPECT_EQ(xs, (std::vector<I32>{0, 300}));
  delete inner;
  free_points(outs);
}

TEST_F(LayeredReader, VlrLayersAndHeaderChangesReachTheHeader)
{
  LASheader changed;
  setup_header(changed, 1, 10);
  memcpy(changed.generating_software, "drapehue", 8);
  const U8 data[3] = {9, 8, 7};
  // No points are written. The header layer (mask 0x20) and the VLR layer act on the header alone.
  ASSERT_TRUE(write_lay(lay, &changed, {new LASlayerHeader(&changed, 0x20, nullptr), new LASlayerAddVLR(&changed, "quorvane", 3, 3, data, FALSE, 0, nullptr)}, {}, {}));
  VectorReader* inner = new VectorReader(1, refs);
  LASreaderLAY reader;
  ASSERT_TRUE(reader.open(las.c_str(), inner));
  ASSERT_TRUE(reader.load_layers());
  EXPECT_STREQ(reader.header.generating_software, "drapehue");
  ASSERT_EQ(reader.header.number_of_variable_length_records, 1u);
  // One VLR adds its 54-byte record header plus 3 bytes of data: 227 + 54 + 3 = 284.
  EXPECT_EQ(reader.header.offset_to_point_data, inner->header.header_size + 54u + 3u);
  const LASvlr* vlr = reader.header.get_vlr("quorvane", 3);
  ASSERT_NE(vlr, nullptr);
  EXPECT_EQ(vlr->data[2], 7);
}

// Each LAY file holds no layers and only a header copy that differs in one field. The outcome of
// open therefore depends on that field alone.
TEST_F(LayeredReader, HeaderCopyMismatchesAndWarnings)
{
  struct Row { const char* what; U16 file_source_ID; U16 global_encoding; U32 points; BOOL opens; const char* message; };
  const Row rows[] = {
    {"file source", 8, 0, 10, FALSE, "ERROR: mismatch in header file_source_ID (LAY 8 LAS 7)"},
    {"encoding", 7, 1, 10, TRUE, "WARNING: mismatch in header global_encoding (LAY 1 LAS 0)"},
    // the layers were written for another number of points
    {"fewer points", 7, 0, 9, FALSE, "ERROR: mismatch in header number_of_point_records (LAY 9 LAS 10)"},
    {"more points", 7, 0, 11, FALSE, "ERROR: mismatch in header number_of_point_records (LAY 11 LAS 10)"},
  };
  for (const Row& r : rows)
  {
    LASheader other;
    setup_header(other, 1, r.points);
    other.file_source_ID = r.file_source_ID;
    other.global_encoding = r.global_encoding;
    ASSERT_TRUE(write_lay(lay, &other, {}, {}, {}));
    VectorReader* inner = new VectorReader(1, refs);
    LASreaderLAY reader;
    ::testing::internal::CaptureStderr();
    // A wrong file source ID or point count makes open fail, while a different global encoding
    // only warns. Any of them prints the zero-layer warning.
    EXPECT_EQ(reader.open(las.c_str(), inner), r.opens) << r.what;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
    EXPECT_NE(err.find("WARNING: LAY file with 0 layers"), std::string::npos) << err;
    // On a failed open the inner reader is still the test's; on success the layered reader owns
    // it, and loading zero layers succeeds.
    if (!r.opens) delete inner;
    else EXPECT_TRUE(reader.load_layers());
  }
}

// Damaged LAY files: every row opens or loads with an ERROR line (or reads
// to an end) and never reads out of bounds or loops.
TEST_F(LayeredReader, DamagedFiles)
{
  std::vector<LASpoint*> outs = with_class(4);
  for (size_t i = 0; i < outs.size(); i++) outs[i]->set_classification((U8)(i * 3 % 32));
  LASlayerReplaceClassificationCompressed* compressed = new LASlayerReplaceClassificationCompressed(&header, 0, "a");
  ASSERT_TRUE(write_lay(lay, &header, {new LASlayerReplaceClassificationRaw(&header, 0x30, "x"), compressed,
                                       new LASlayerFilter(&header, "-keep_class 3", 0, nullptr)}, outs, refs));
  const std::string good = read_file(lay);
  I64 size1;
  memcpy(&size1, good.data() + 276, 8);
  // special1 is where the first layer's specialized header starts: a 2-byte offset_to_data, then a
  // 1-byte max_value_bits at +2. data1, three bytes on, is the first byte past that header, which
  // the error message treats as the minimum offset_to_data.
  const size_t layer1 = 276, special1 = 276 + 44 + 64 + 1, data1 = special1 + 3;
  // The second layer starts where the first one's stored size ends, counted from the first record
  // at 276.
  const size_t layer2 = 276 + (size_t)size1;
  // Each patch copies the good file and overwrites n bytes at the given position, so each row
  // differs from the good file in one place only.
  auto patch = [&](size_t at, const void* v, size_t n) { std::string s = good; memcpy(&s[at], v, n); return s; };
  const U32 huge = 0xFFFFFFF0u, zero = 0, small_size = 10;
  const U16 big16 = 0xFFFF, one16 = 1;
  const U8 bits0 = 0, bits40 = 40;
  const U8 one8 = 1, two8 = 2;
  const U32 one32 = 1;
  // As signed sizes, past reads as -2^63 and all_ones as -1. The first layer's 112 header bytes
  // then end 112 + 2^63 = 9223372036854775920 bytes, or 113 bytes, beyond the stated size.
  const U64 largest = (U64)INT64_MAX, past = (U64)1 << 63, all_ones = UINT64_MAX;
  // raw palette data: a first value 0, then index 3 of 1 known value
  const U32 bad_palette = (1u << 8) | (5u << 9) | (3u << 17);   // 0, escape, 5, then index 3 of 2 values
  const U32 index_bits_escape = 0xFFFFFFFFu;
  struct Row { const char* what; std::string bytes; const char* message; };
  std::vector<Row> rows = {
    {"truncated in the LAY header", good.substr(0, 30), "ERROR: reading reserved0"},
    {"truncated in the header copy", good.substr(0, 200), "ERROR: reading header_z_scale_factor"},
    {"truncated in a record", good.substr(0, layer1 + 22), "ERROR: reading layer modification_mask"},
    {"truncated in the modifications", good.substr(0, layer1 + 60), "ERROR: reading modified system_identifier"},
    {"huge description", patch(layer1 + 28, &huge, 4), "ERROR: reading description of size"},
    {"zero layer count", patch(16, &zero, 4), "WARNING: LAY file with 0 layers"},
    {"offset to layers too small", patch(20, &small_size, 4), "ERROR: LAY file offset to layers of 10 smaller than minimum 276"},
    {"huge offset_to_data", patch(special1, &big16, 2), "ERROR: specialized header of LASlayer ends"},
    {"offset_to_data below the minimum", patch(special1, &one16, 2), "ERROR: layer replace classification raw specialized header has offset_to_data 1 < 3"},
    {"zero bit width", patch(special1 + 2, &bits0, 1), "unsupported max_value_bits of 0"},
    {"bit width above a byte", patch(special1 + 2, &bits40, 1), "unsupported max_value_bits of 40"},
    {"palette index beyond the table", patch(data1, &bad_palette, 4), "ERROR: layer 1 of 3"},
    {"palette escapes all the way", patch(data1, &index_bits_escape, 4), "ERROR: layer 1 of 3"},
    {"layer size below a record", patch(layer2, &small_size, 4), "ERROR: loading LASlayer 2 of 3"},
    // sizes that reach past the largest position or are negative (the first
    // layer's header takes 112 bytes)
    {"layer size at the largest value", patch(layer1, &largest, 8), "ERROR: LASlayer 1 of 3 has a size of 9223372036854775807\n"},
    {"second layer size at the largest value", patch(layer2, &largest, 8), "ERROR: LASlayer 2 of 3 has a size of 9223372036854775807\n"},
    {"layer size of 2^63", patch(layer1, &past, 8),
     "ERROR: specialized header of LASlayer ends 9223372036854775920 bytes beyond the layer's size of -9223372036854775808\n"},
    {"layer size of all ones", patch(layer1, &all_ones, 8), "ERROR: specialized header of LASlayer ends 113 bytes beyond the layer's size of -1\n"},
    {"classification list longer than its offset", patch(layer2 + 44 + 1 + 2, &big16, 1), "ERROR: offset_to_data 36 < 3+255+1"},
    {"bad signature", patch(0, "LAYX", 4), "ERROR: wrong file signature 'LAYX'"},
    // each field of the LAY header and of the LAS header copy that is checked
    {"unknown encoding", patch(4, "TXT", 3), "ERROR: unknown file encoding 'TXT"},
    {"LAY version major", patch(8, &one8, 1), "ERROR: unknown LAY version major 1"},
    {"LAY version minor", patch(9, &one8, 1), "ERROR: unknown LAY version minor 1"},
    {"LAY version release", patch(10, &one16, 2), "ERROR: unknown LAY version release 1"},
    {"compression", patch(12, &one32, 4), "ERROR: unknown LAY compression 1"},
    {"reserved word", patch(40, &one32, 4), "WARNING: unknown LAY reserved2 of 1"},
    {"project GUID 1", patch(60, &one32, 4), "ERROR: mismatch in header project_ID_GUID_data_1 (LAY 1 LAS 0)"},
    {"project GUID 2", patch(64, &one16, 2), "ERROR: mismatch in header project_ID_GUID_data_2 (LAY 1 LAS 0)"},
    {"project GUID 3", patch(66, &one16, 2), "ERROR: mismatch in header project_ID_GUID_data_3 (LAY 1 LAS 0)"},
    {"project GUID 4", patch(68, "GUIDFOUR", 8), "ERROR: mismatch in header project_ID_GUID_data_4 (LAY 'GUIDFOUR' LAS ''"},
    {"copy version major", patch(76, &two8, 1), "ERROR: mismatch in header version_major (LAY 2 LAS 1)"},
    {"system identifier", patch(78, "other", 5), "WARNING: mismatch in header system_identifier (LAY 'other"},
    {"generating software", patch(110, "other", 5), "WARNING: mismatch in header generating_software (LAY 'other"},
    {"truncated in the copy's identity", good.substr(0, 100), "ERROR: reading header_system_identifier"},
  };
  for (const Row& r : rows)
  {
    write_file(lay, r.bytes);
    VectorReader* inner = new VectorReader(1, refs);
    LASreaderLAY* reader = new LASreaderLAY();
    ::testing::internal::CaptureStderr();
    // On any failure the test deletes the inner reader itself; after a full load it belongs to the
    // layered reader.
    if (reader->open(las.c_str(), inner))
    {
      if (reader->load_layers())
      {
        I64 n = 0;
        while (reader->read_point() && n < 100) n++;
        EXPECT_LT(n, 100) << r.what;
      }
      else delete inner;
    }
    else delete inner;
    // The reader is deleted before stderr is collected, so messages printed while it closes are
    // checked too.
    delete reader;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(r.message), std::string::npos) << r.what << ":\n" << err;
  }
  free_points(outs);
}

// A LAY file cut short in its data: reading stops where the layer ends,
// says so, and the reader tells the tool that the points are incomplete.
TEST_F(LayeredReader, LayerEndingBeforeThePointsIsReported)
{
  // Three thousand points make the compressed layer long enough that a file cut halfway still
  // decodes some points but not all of them.
  const U32 count = 3000;
  LASheader big;
  setup_header(big, 1, count);
  // The same seed makes in and outs equal until the classes are changed, so only the layer's
  // classes differ from the input.
  std::vector<LASpoint*> in = make_points(big, count, 17), outs = make_points(big, count, 17);
  for (U32 i = 0; i < count; i++) outs[i]->set_classification((U8)((i * 7 + i / 13) % 32));
  ASSERT_TRUE(write_lay(lay, &big, {new LASlayerReplaceClassificationCompressed(&big, 0, nullptr)}, outs, in));
  const std::string whole = read_file(lay);
  for (const BOOL cut : {FALSE, TRUE})
  {
    SCOPED_TRACE(cut ? "cut" : "whole");
    // The cut keeps the 276 bytes before the layer records and half of the rest.
    write_file(lay, cut ? whole.substr(0, 276 + (whole.size() - 276) / 2) : whole);
    LASreaderLAY reader;
    ASSERT_TRUE(reader.open(las.c_str(), new VectorReader(1, in)));
    ASSERT_TRUE(reader.load_layers());
    ::testing::internal::CaptureStderr();
    U32 n = 0;
    while (reader.read_point())
    {
      EXPECT_EQ(reader.point.get_classification(), outs[n]->get_classification()) << n;
      n++;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lasreader_lay_ended_early(&reader), cut);
    if (cut)
    {
      EXPECT_LT(n, count);
      EXPECT_GT(n, 0u);
      EXPECT_NE(err.find("ERROR: layer 1 of 1 of '" + lay + "' ends after " + std::to_string(n) + " points"), std::string::npos) << err;
    }
    else
    {
      EXPECT_EQ(n, count);
      EXPECT_EQ(err, "");
    }
  }
  // A null reader counts as not ended early.
  EXPECT_FALSE(lasreader_lay_ended_early(nullptr));
  free_points(in);
  free_points(outs);
}

// The counts a filter layer stores reach a LAS 1.4 header as its extended
// counts (returns counted by the extended return number, also those above
// 5); the LAS 1.4 point formats keep legacy counts of 0. A layer that stored
// only the legacy counts gives the extended counts of returns 1 to 5.
TEST_F(LayeredReader, CountsInLas14Headers)
{
  // By return, 1, 2 and 6 each occur three times and 7 occurs once. These are the inner header's
  // extended counts.
  const U8 returns[10] = {1, 2, 6, 1, 2, 6, 7, 1, 2, 6};
  const auto las14 = [&returns](LASheader& h, U8 format) {
    setup_header(h, format, 10);
    h.version_minor = 4;
    h.header_size = h.offset_to_point_data = 375;
    h.extended_number_of_point_records = 10;
    for (const U8 r : returns) h.extended_number_of_points_by_return[r - 1]++;
    // Legacy formats also get the legacy counts of returns 1 to 5: 3, 3, 0, 0, 0.
    if (format < 6)
    {
      h.number_of_point_records = 10;
      for (int i = 0; i < 5; i++) h.number_of_points_by_return[i] = (U32)h.extended_number_of_points_by_return[i];
    }
  };
  for (const U8 format : {1, 8})
  {
    SCOPED_TRACE("format " + std::to_string(format));
    LASheader h;
    las14(h, format);
    std::vector<LASpoint*> points = make_points(h, 10, 23), kept;
    for (U32 i = 0; i < 10; i++)
    {
      LASpoint* p = points[i];
      p->set_number_of_returns(7);
      p->set_return_number(returns[i]);
      p->set_extended_number_of_returns(7);
      p->set_extended_return_number(returns[i]);
      // Points 1, 4, 6 and 9 are kept. Their returns 2, 2, 7 and 6 give the filter layer's
      // expected counts 0, 2, 0, 0, 0, 1, 1.
      const U8 c = (i == 1 || i == 4 || i == 6 || i == 9) ? 2 : 1;   // returns 2, 2, 7, 6 are kept
      p->set_classification(c);
      p->extended_classification = c;
      if (c == 2) kept.push_back(p);
    }
    for (const BOOL legacy_only : {FALSE, TRUE})
    {
      SCOPED_TRACE(legacy_only ? "legacy counts only" : "filter layer");
      if (legacy_only)
      {
        // a header layer that says 10 points: 4, 3, 2, 1, 0 of returns 1 to 5
        LASheader changed;
        las14(changed, format);
        changed.number_of_point_records = 10;
        for (int i = 0; i < 5; i++) changed.number_of_points_by_return[i] = (U32)(4 - i);
        // The header layer changes only the legacy counts. Returns 6 and 7 therefore keep the
        // inner reader's 3 and 1, giving 4, 3, 2, 1, 0, 3, 1.
        ASSERT_TRUE(write_lay(lay, &changed, {new LASlayerHeader(&changed, LASLAYER_MOD_COUNT | LASLAYER_MOD_COUNT_BY_RETURN, nullptr)}, {}, {}));
      }
      else ASSERT_TRUE(write_lay(lay, &h, {new LASlayerFilter(&h, "-keep_class 2", 0, nullptr)}, kept, kept));
      VectorReader* inner = new VectorReader(format, points);
      // The reader's constructor set up version 1.2 for format 1. Calling las14 again turns its
      // header into the same LAS 1.4 header the layers were written against.
      las14(inner->header, format);
      LASreaderLAY reader;
      ASSERT_TRUE(reader.open(las.c_str(), inner));
      ASSERT_TRUE(reader.load_layers());
      const LASheader& r = reader.header;
      // returns 1 to 7
      const std::vector<U64> expected = legacy_only ? std::vector<U64>{4, 3, 2, 1, 0, 3, 1} : std::vector<U64>{0, 2, 0, 0, 0, 1, 1};
      EXPECT_EQ(r.extended_number_of_point_records, legacy_only ? 10u : 4u);
      EXPECT_EQ(std::vector<U64>(r.extended_number_of_points_by_return, r.extended_number_of_points_by_return + 7), expected);
      // Format 8 must report legacy counts of 0. Format 1 copies its extended counts into them.
      EXPECT_EQ(r.number_of_point_records, format < 6 ? (U32)r.extended_number_of_point_records : 0u);
      for (int i = 0; i < 5; i++) EXPECT_EQ(r.number_of_points_by_return[i], format < 6 ? (U32)expected[i] : 0u) << i;
    }
    free_points(points);
  }
}
