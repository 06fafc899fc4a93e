// Every layer class writes a changed copy of seeded points and the layered
// reader gives the changed points back over the unchanged ones; ignored
// points keep their values (or get zero colour where the layer says so).
#include "layers_test_util.hpp"

#include "layers/laslayer_compressed.hpp"
#include "layers/laslayer_raw.hpp"
#include "layers/lasreader_lay.hpp"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace laytest;

namespace
{

// One layer class under test: how to build it on the output header, how to derive each written
// point from its reference point, and which fields to compare when reading back.
struct RoundTrip
{
  const char* name;
  U8 in_format;    // the point file's format
  U8 out_format;   // the format the layers announce (0xC30 when it differs)
  // Builds the layer on the output header; the lambdas below set options such as palettes, bit
  // widths, class lists or zero bytes before it is written.
  std::function<LASlayer*(LASheader*)> make;
  // Derives written point i from its reference; `out` already holds a copy of the reference
  // values, so only the fields set here differ.
  std::function<void(LASpoint& out, const LASpoint& ref, U32 i)> change;
  // Compares only the fields this layer carries, so a difference in any other field does not fail
  // the case.
  std::function<void(const LASpoint& got, const LASpoint& expected)> check;
  // A nonzero value is a classification whose points the layer ignores; with 7, points of class 7
  // must read back with their reference values.
  U32 ignore_class;   // 0: none
  // When TRUE, ignored points must read back with zero colour (or zero NIR) instead of their
  // reference values.
  BOOL zero_if_ignored;
};

void same_class(const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.get_classification(), b.get_classification()); }
void same_xyz(const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.X, b.X); EXPECT_EQ(a.Y, b.Y); EXPECT_EQ(a.Z, b.Z); }
void same_rgb(const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.rgb[0], b.rgb[0]); EXPECT_EQ(a.rgb[1], b.rgb[1]); EXPECT_EQ(a.rgb[2], b.rgb[2]); }

// Factory for layers that need no options: constructs L on the header with 0 and nullptr as its
// other two arguments.
template <class L> std::function<LASlayer*(LASheader*)> plain() { return [](LASheader* h) { return new L(h, 0, nullptr); }; }

// Rebuilt on every call; the test body and the instantiation both index it, so the order of
// entries fixes each case's parameter number.
std::vector<RoundTrip> cases()
{
  std::vector<RoundTrip> v;
  // Adds 3 modulo 32, so class 4 becomes 7 yet is not ignored; ignoring goes by the reference
  // class, and a reference 7 reads back as 7 although its written value is 10.
  v.push_back({"classification raw", 1, 1, plain<LASlayerReplaceClassificationRaw>(),
               [](LASpoint& o, const LASpoint& r, U32) { o.set_classification((U8)((r.get_classification() + 3) % 32)); }, same_class, 7, FALSE});
  // Written values fall on 0, 50 and 100 only, a small set of distinct values for the palette
  // option.
  v.push_back({"user data raw palette", 1, 1, [](LASheader* h) { auto* l = new LASlayerReplaceUserDataRaw(h, 0, nullptr); l->few_values = TRUE; return l; },
               [](LASpoint& o, const LASpoint& r, U32) { o.user_data = (U8)((r.user_data % 3) * 50); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.user_data, b.user_data); }, 0, FALSE});
  // (u + 5) & 7 stays within 0 to 7 and fits the 3 bits set here; for example 250 gives 255 & 7 =
  // 7.
  v.push_back({"user data raw 3 bits", 1, 1, [](LASheader* h) { auto* l = new LASlayerReplaceUserDataRaw(h, 0, nullptr); l->max_value_bits = 3; return l; },
               [](LASpoint& o, const LASpoint& r, U32) { o.user_data = (U8)((r.user_data + 5) & 7); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.user_data, b.user_data); }, 0, FALSE});
  v.push_back({"Z raw", 1, 1, plain<LASlayerReplaceZRaw>(), [](LASpoint& o, const LASpoint& r, U32) { o.Z = r.Z * 3 + 7; }, same_xyz, 0, FALSE});
  v.push_back({"RGB raw", 2, 2, plain<LASlayerAddRGBRaw>(),
               [](LASpoint& o, const LASpoint& r, U32 i) { o.rgb[0] = (U16)(r.rgb[1] ^ i); o.rgb[2] = 5; }, same_rgb, 0, FALSE});
  v.push_back({"classification default list", 1, 1, plain<LASlayerReplaceClassificationCompressed>(),
               [](LASpoint& o, const LASpoint& r, U32 i) { o.set_classification((U8)((r.get_classification() * 5 + i) % 32)); }, same_class, 7, FALSE});
  // Every point gets class 2 or 6, both in the list; the FALSE cases never leave a point at its
  // reference class.
  v.push_back({"classification two classes", 1, 1,
               [](LASheader* h) { auto* l = new LASlayerReplaceClassificationCompressed(h, 0, nullptr); const U32 c[2] = {2, 6}; l->set_classifications(2, c, FALSE); return l; },
               [](LASpoint& o, const LASpoint&, U32 i) { o.set_classification((i % 3) ? 2 : 6); }, same_class, 0, FALSE});
  // Only every fourth point gets class 6; the rest keep their reference class, which the TRUE
  // passed here goes with.
  v.push_back({"classification one class or unchanged", 1, 1,
               [](LASheader* h) { auto* l = new LASlayerReplaceClassificationCompressed(h, 0, nullptr); const U32 c[1] = {6}; l->set_classifications(1, c, TRUE); return l; },
               [](LASpoint& o, const LASpoint&, U32 i) { if (i % 4 == 0) o.set_classification(6); }, same_class, 0, FALSE});
  // Points with i a multiple of 5 keep their reference class; the others get 9, 10 or 11 in turn,
  // while reference class 7 is ignored.
  v.push_back({"classification three classes or unchanged", 1, 1,
               [](LASheader* h) { auto* l = new LASlayerReplaceClassificationCompressed(h, 0, nullptr); const U32 c[3] = {9, 10, 11}; l->set_classifications(3, c, TRUE); return l; },
               [](LASpoint& o, const LASpoint&, U32 i) { if (i % 5) o.set_classification((U8)(9 + i % 3)); }, same_class, 7, FALSE});
  v.push_back({"withheld", 1, 1, plain<LASlayerReplaceWithheldFlagCompressed>(), [](LASpoint& o, const LASpoint&, U32 i) { o.set_withheld_flag((U8)(i % 3 == 0)); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.get_withheld_flag(), b.get_withheld_flag()); }, 0, FALSE});
  v.push_back({"synthetic", 1, 1, plain<LASlayerReplaceSyntheticFlagCompressed>(), [](LASpoint& o, const LASpoint&, U32 i) { o.set_synthetic_flag((U8)(i % 2)); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.get_synthetic_flag(), b.get_synthetic_flag()); }, 7, FALSE});
  v.push_back({"keypoint", 1, 1, plain<LASlayerReplaceKeypointFlagCompressed>(), [](LASpoint& o, const LASpoint&, U32 i) { o.set_keypoint_flag((U8)(i % 7 == 1)); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.get_keypoint_flag(), b.get_keypoint_flag()); }, 0, FALSE});
  v.push_back({"overlap", 6, 6, plain<LASlayerReplaceOverlapFlagCompressed>(), [](LASpoint& o, const LASpoint&, U32 i) { o.set_extended_overlap_flag((U8)(i % 2)); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.get_extended_overlap_flag(), b.get_extended_overlap_flag()); }, 0, FALSE});
  v.push_back({"intensity both bytes", 1, 1, plain<LASlayerReplaceIntensityCompressed>(),
               [](LASpoint& o, const LASpoint& r, U32 i) { o.intensity = (i % 3) ? (U16)(r.intensity * 7) : r.intensity; },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.intensity, b.intensity); }, 7, FALSE});
  // The change keeps only the low byte of intensity, matching the byte choice passed to
  // set_zero_bytes here.
  v.push_back({"intensity low byte", 1, 1, [](LASheader* h) { auto* l = new LASlayerReplaceIntensityCompressed(h, 0, nullptr); l->set_zero_bytes(FALSE, TRUE); return l; },
               [](LASpoint& o, const LASpoint& r, U32) { o.intensity = (U16)(r.intensity & 0xFF); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.intensity, b.intensity); }, 0, FALSE});
  v.push_back({"intensity high byte", 1, 1, [](LASheader* h) { auto* l = new LASlayerReplaceIntensityCompressed(h, 0, nullptr); l->set_zero_bytes(TRUE, FALSE); return l; },
               [](LASpoint& o, const LASpoint& r, U32) { o.intensity = (U16)(r.intensity & 0xFF00); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.intensity, b.intensity); }, 0, FALSE});
  // Squares modulo 3 are only 0 or 1, so values are 10 or 11 and never reach the range's upper end
  // 12; i = 2 gives 4 % 3 = 1, so 11.
  v.push_back({"user data compressed", 1, 1, [](LASheader* h) { auto* l = new LASlayerReplaceUserDataCompressed(h, 0, nullptr); l->set_range(10, 12); return l; },
               [](LASpoint& o, const LASpoint&, U32 i) { o.user_data = (U8)(10 + (i * i) % 3); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.user_data, b.user_data); }, 0, FALSE});
  v.push_back({"extended attributes", 6, 6, plain<LASlayerReplaceExtendedCompressed>(),
               [](LASpoint& o, const LASpoint& r, U32 i) {
                 o.extended_scan_angle = (I16)(-r.extended_scan_angle * 3);
                 // Return numbers run from 1 to 15 against 15 returns, covering the whole extended
                 // range.
                 o.set_extended_return_number((U8)(1 + i % 15)); o.set_extended_number_of_returns(15);
                 o.extended_classification = (U8)(40 + i % 200); o.set_extended_scanner_channel((U8)(i % 4)); o.set_extended_overlap_flag((U8)(i % 2)); },
               [](const LASpoint& a, const LASpoint& b) {
                 EXPECT_EQ(a.extended_scan_angle, b.extended_scan_angle); EXPECT_EQ(a.extended_returns_byte, b.extended_returns_byte);
                 EXPECT_EQ(a.extended_classification, b.extended_classification); EXPECT_EQ(a.extended_flags_byte, b.extended_flags_byte); }, 0, FALSE});
  v.push_back({"Z compressed", 1, 1, plain<LASlayerReplaceZCompressed>(), [](LASpoint& o, const LASpoint& r, U32 i) { o.Z = r.Z / 2 + (I32)i; }, same_xyz, 7, FALSE});
  v.push_back({"Z differences", 1, 1, plain<LASlayerDiffZCompressed>(), [](LASpoint& o, const LASpoint& r, U32 i) { o.Z = r.Z + (I32)(i % 5) - 2; }, same_xyz, 0, FALSE});
  v.push_back({"XY differences", 1, 1, plain<LASlayerDiffXYCompressed>(),
               [](LASpoint& o, const LASpoint& r, U32 i) { o.X = r.X + (I32)(i % 3); o.Y = r.Y - (I32)(i % 4); }, same_xyz, 0, FALSE});
  // At i = 3 X jumps to I32_MIN and at i = 4 Z to I32_MAX, so the difference from the reference
  // leaves the 32-bit range and must still read back exactly.
  v.push_back({"XYZ differences with wrap", 1, 1, plain<LASlayerDiffXYZCompressed>(),
               [](LASpoint& o, const LASpoint& r, U32 i) { o.X = (i == 3) ? I32_MIN : r.X + 1; o.Y = r.Y; o.Z = (i == 4) ? I32_MAX : r.Z - 9; }, same_xyz, 7, FALSE});
  v.push_back({"RGB both bytes", 3, 3, plain<LASlayerAddRGBCompressed>(),
               [](LASpoint& o, const LASpoint& r, U32 i) { if (i % 4 == 0) o.rgb[1] = o.rgb[2] = o.rgb[0]; else o.rgb[2] = (U16)(r.rgb[0] + 300); }, same_rgb, 7, FALSE});
  // Ignored points of class 7 are expected to read back with all three channels zero, not with
  // their reference colour.
  v.push_back({"RGB high byte, zero when ignored", 3, 3,
               [](LASheader* h) { auto* l = new LASlayerAddRGBCompressed(h, 0, nullptr); l->set_zero_bytes(TRUE, FALSE, TRUE); return l; },
               [](LASpoint& o, const LASpoint& r, U32) { for (int c = 0; c < 3; c++) o.rgb[c] = (U16)(r.rgb[c] & 0xFF00); }, same_rgb, 7, TRUE});
  v.push_back({"RGB low byte", 3, 3,
               [](LASheader* h) { auto* l = new LASlayerAddRGBCompressed(h, 0, nullptr); l->set_zero_bytes(FALSE, TRUE, FALSE); return l; },
               [](LASpoint& o, const LASpoint& r, U32 i) { for (int c = 0; c < 3; c++) o.rgb[c] = (U16)((r.rgb[c] + (i % 2) * c) & 0xFF); }, same_rgb, 0, FALSE});
  // The point file has format 1 and no colour; the layers must make the reader announce format 3
  // and supply the colour.
  v.push_back({"RGB added to points without colour", 1, 3, [](LASheader* h) { return new LASlayerAddRGBCompressed(h, 0xC30, nullptr); },
               [](LASpoint& o, const LASpoint&, U32 i) { o.rgb[0] = (U16)(i * 77); o.rgb[1] = (U16)(i * 13); o.rgb[2] = (U16)(i * 77); }, same_rgb, 0, FALSE});
  v.push_back({"NIR high byte, zero when ignored", 8, 8,
               [](LASheader* h) { auto* l = new LASlayerAddNIRCompressed(h, 0, nullptr); l->set_zero_bytes(TRUE, FALSE, TRUE); return l; },
               [](LASpoint& o, const LASpoint& r, U32) { o.rgb[3] = (U16)(r.rgb[3] & 0xFF00); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.rgb[3], b.rgb[3]); }, 7, TRUE});
  // Also checks rgb[0], so the colour already in the format 7 points must survive while NIR is
  // added.
  v.push_back({"NIR added to points with colour", 7, 8, [](LASheader* h) { return new LASlayerAddNIRCompressed(h, 0xC30, nullptr); },
               [](LASpoint& o, const LASpoint&, U32 i) { o.rgb[3] = (U16)(i * 1001); },
               [](const LASpoint& a, const LASpoint& b) { EXPECT_EQ(a.rgb[3], b.rgb[3]); EXPECT_EQ(a.rgb[0], b.rgb[0]); }, 0, FALSE});
  return v;
}

// Parameterised by the index into cases(), one instance per layer class.
class LayerRoundTrip : public ::testing::TestWithParam<size_t>
{
};

} // namespace

TEST_P(LayerRoundTrip, ChangedValuesComeBack)
{
  // Copies the case out of a fresh vector so its lambdas outlive the temporary.
  const RoundTrip c = cases()[GetParam()];
  SCOPED_TRACE(c.name);
  const std::string dir = temp_dir();
  const U32 n = 300;
  // The unbuffered pass writes the tested layer alone; the buffered pass puts a header layer in
  // front of it.
  for (BOOL buffered : {FALSE, TRUE})
  {
    LASheader in_header, out_header;
    setup_header(in_header, c.in_format, n);
    setup_header(out_header, c.out_format, n);
    std::vector<LASpoint*> refs = make_points(in_header, n, 11);
    // Built on the output header so the written points have the fields of the announced format,
    // such as colour for 1 to 3.
    std::vector<LASpoint*> outs = make_points(out_header, n, 11);
    for (U32 i = 0; i < n; i++)
    {
      // Starting from a copy of the reference keeps every field the layer does not carry equal to
      // the point file.
      outs[i]->copy_values_from(*refs[i]);
      c.change(*outs[i], *refs[i], i);
    }
    LASlayer* layer = c.make(&out_header);
    if (c.ignore_class)
    {
      layer->ignore.ignore_mask = 1;
      // Sets bit ignore_class of the first mask word; for class 7 that is 1u << 7 = 128.
      layer->ignore.classification_mask[0] = 1u << c.ignore_class;
    }
    // a header layer in front makes the tested layer the buffered one
    std::vector<LASlayer*> layers;
    if (buffered) layers.push_back(new LASlayerHeader(&out_header, 0, nullptr));
    layers.push_back(layer);
    ASSERT_TRUE(write_lay(dir + "/t.lay", &out_header, layers, outs, refs));

    // The inner reader serves the unchanged reference points in the point file's format.
    VectorReader* inner = new VectorReader(c.in_format, refs);
    LASreaderLAY reader;
    // The name has the same stem as the t.lay just written, and load_layers then reads those
    // layers over the inner reader's points.
    ASSERT_TRUE(reader.open((dir + "/t.las").c_str(), inner));
    ASSERT_TRUE(reader.load_layers());
    // Cases that add colour or NIR must raise the announced format to out_format; all others keep
    // it.
    EXPECT_EQ(reader.header.point_data_format, c.out_format);
    U32 count = 0;
    while (reader.read_point())
    {
      ASSERT_LT(count, n);
      // Decided by the reference class, not the written one, so layers that rewrite classification
      // still ignore exactly the points of the original class.
      const BOOL ignored = c.ignore_class && refs[count]->get_classification() == c.ignore_class;
      if (ignored && c.zero_if_ignored)
      {
        // NIR cases check only rgb[3]; colour cases OR the three channels so any nonzero one
        // fails.
        const BOOL nir = (strstr(c.name, "NIR") != nullptr);
        EXPECT_EQ(nir ? reader.point.rgb[3] : (reader.point.rgb[0] | reader.point.rgb[1] | reader.point.rgb[2]), 0);
      }
      else
      {
        // An ignored point must read back unchanged, any other with the written values.
        c.check(reader.point, ignored ? *refs[count] : *outs[count]);
      }
      // HasFailure counts all failures so far in the test, so reading stops at the first bad point
      // and names its index instead of repeating 300 times.
      if (::testing::Test::HasFailure()) { ADD_FAILURE() << "point " << count; break; }
      count++;
    }
    // The layered reader must give exactly as many points as the point file has, no fewer.
    EXPECT_EQ(count, n);
    free_points(refs);
    free_points(outs);
  }
  // Removes the temporary directory and both passes' files through the shell, ignoring its result.
  std::string cmd = "rm -rf " + dir;
  (void)!system(cmd.c_str());
}

// Runs one instance for every entry of cases(), numbered 0 to its size minus one.
INSTANTIATE_TEST_SUITE_P(AllClasses, LayerRoundTrip, ::testing::Range<size_t>(0, cases().size()));
