// The read opener with foreign inputs: the reader class chosen for BIN and
// text names, the text settings handed over, reopening through the reader
// object, merging BIN, text and PLY files.
#include "input/lasreadopener.hpp"
#include "core/lasreader.hpp"
#include "formats/lasreader_bin.hpp"
#include "formats/lasreader_ply.hpp"
#include "formats/lasreader_txt.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using testsupport::parse;

// Reads every remaining point and turns its integer X into a coordinate with the header's scale
// factor and offset; it starts wherever the reader stands, so after a reopen it yields the whole
// file again, and closing and deleting the reader stays with the caller.
std::vector<double> xs(LASreader* reader)
{
  std::vector<double> out;
  while (reader->read_point()) out.push_back(reader->header.get_x(reader->point.X));
  return out;
}

TEST(ReadOpenerBinText, BinInputsGetTheirVariantAndReopen)
{
  testsupport::ScratchDir dir;
  const std::string name = dir.file("a.bin");
  // The fixture script writes 15 points into the BIN file, the count checked after the first pass.
  ASSERT_EQ(testsupport::run_python({testsupport::fixture_script("make_foreign_bin.py"), name, "--n", "15"}), 0);
  LASreadOpener opener;
  // A -rescale on a BIN name is what makes the opener build the rescaling BIN reader checked below
  // instead of the plain one.
  ASSERT_TRUE(parse(opener, {"-i", name, "-rescale", "0.01", "0.01", "0.01"}));
  LASreader* reader = opener.open();
  ASSERT_NE(reader, nullptr);
  EXPECT_NE(dynamic_cast<LASreaderBINrescale*>(reader), nullptr);
  EXPECT_EQ(reader->header.x_scale_factor, 0.01);
  const std::vector<double> first = xs(reader);
  EXPECT_EQ(first.size(), 15u);
  // The reopen reuses the same reader object, and the second pass must give the same coordinates,
  // so the rescaling survives the reopen.
  ASSERT_TRUE(opener.reopen(reader));
  EXPECT_EQ(xs(reader), first);
  reader->close();
  delete reader;
}

TEST(ReadOpenerBinText, TextSettingsPopulateReopenAndMerge)
{
  testsupport::ScratchDir dir;
  const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
  // Each file starts with one header line, which -iskip 1 drops; a.txt then holds two points and
  // b.txt one.
  ASSERT_TRUE(testsupport::write_file(a, "header\n600000 4000000 50 7\n600010 4000010 60 8\n"));
  ASSERT_TRUE(testsupport::write_file(b, "header\n600020 4000020 70 9\n"));

  LASreadOpener opener;
  // The parse string reads x, y, z and then attribute 0, the extra attribute declared by
  // -iadd_extra with type 1, name "tag" and description "a tag", so the fourth column lands in the
  // extra bytes.
  ASSERT_TRUE(parse(opener, {"-i", a, "-iparse", "xyz0", "-iskip", "1", "-iadd_extra", "1", "tag", "a tag", "-populate"}));
  // The open prints messages here; capturing them and throwing them away keeps the test output
  // quiet.
  testing::internal::CaptureStderr();
  LASreader* reader = opener.open();
  testing::internal::GetCapturedStderr();
  ASSERT_NE(reader, nullptr);
  LASreaderTXT* txt = dynamic_cast<LASreaderTXT*>(reader);
  ASSERT_NE(txt, nullptr);
  EXPECT_TRUE(txt->is_populated());
  EXPECT_EQ(reader->header.number_of_point_records, 2u);
  // 21 is a 20-byte point record plus the one byte of the added attribute.
  EXPECT_EQ(reader->header.point_data_record_length, 21);
  // The expected offset equals 600000, the smallest x of the file.
  EXPECT_EQ(reader->header.x_offset, 600000.0);
  ASSERT_TRUE(reader->read_point());
  // The first point's fourth column, 7, is stored in the first extra byte.
  EXPECT_EQ(reader->point.extra_bytes[0], 7);
  // Only one point has been read, yet the reopen must restart at the file's first point, so both
  // points come back.
  ASSERT_TRUE(opener.reopen(reader));
  EXPECT_EQ(xs(reader), (std::vector<double>{600000, 600010}));
  reader->close();
  delete reader;

  LASreadOpener merged;
  // The single -iskip 1 applies to each merged file, so both header lines are skipped and the
  // three points arrive in list order.
  ASSERT_TRUE(parse(merged, {"-i", a, b, "-merged", "-iskip", "1"}));
  // The capture spans the whole read as well, since the merged reader may print while it moves
  // from one file to the next.
  testing::internal::CaptureStderr();
  reader = merged.open();
  ASSERT_NE(reader, nullptr);
  const std::vector<double> all = xs(reader);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(all, (std::vector<double>{600000, 600010, 600020}));
  reader->close();
  delete reader;
}
TEST(ReadOpenerBinText, PlyInputsSingleReopenedAndMerged)
{
  testing::internal::CaptureStderr();
  testsupport::ScratchDir dir;
  // The script writes its PLY fixtures into the scratch directory; the little-endian and the ASCII
  // file are expected to hold the same points.
  ASSERT_EQ(testsupport::run_python({testsupport::fixture_script("make_foreign_points.py"), "ply", dir.path()}), 0);
  const std::string le = dir.file("rich_le.ply"), ascii = dir.file("rich_ascii.ply");

  LASreadOpener opener;
  ASSERT_TRUE(parse(opener, {"-i", ascii, "-rescale", "0.001", "0.001", "0.001", "-populate"}));
  LASreader* reader = opener.open();
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(dynamic_cast<LASreaderPLY*>(reader), nullptr);
  EXPECT_EQ(reader->header.x_scale_factor, 0.001);
  const std::vector<double> first = xs(reader);
  ASSERT_EQ(first.size(), 20u);
  // The last of 20 points lies at 500000 + 19 * 12.25 = 500232.75, a value the 0.001 scale factor
  // holds exactly.
  EXPECT_EQ(first[19], 500000 + 19 * 12.25);
  ASSERT_TRUE(opener.reopen(reader));
  EXPECT_EQ(xs(reader), first);
  reader->close();
  delete reader;

  LASreadOpener merged;
  ASSERT_TRUE(parse(merged, {"-i", le, ascii, "-merged", "-rescale", "0.001", "0.001", "0.001"}));
  reader = merged.open();
  ASSERT_NE(reader, nullptr);
  // 40 is the 20 points of each of the two files.
  EXPECT_EQ(reader->npoints, 40);
  std::vector<double> both = first;
  // Both files hold the same points, so the merged pass must give the single pass twice, the
  // little-endian file first.
  both.insert(both.end(), first.begin(), first.end());
  EXPECT_EQ(xs(reader), both);
  EXPECT_EQ(reader->header.max_x, 500000 + 19 * 12.25);
  reader->close();
  delete reader;
  testing::internal::GetCapturedStderr();
}
// BIN files learn their counts and extent only while read: merged, they give
// the points of each file alone, in list order, and after the pass the
// merged header holds the counts and the extent of all of them.
TEST(ReadOpenerBinText, BinInputsMerge)
{
  testsupport::ScratchDir dir;
  const std::string a = dir.file("a.bin"), b = dir.file("b.bin");
  // Different seeds give the two files different points; 15 + 9 = 24 points in all.
  ASSERT_EQ(testsupport::run_python({testsupport::fixture_script("make_foreign_bin.py"), a, "--n", "15", "--seed", "3"}), 0);
  ASSERT_EQ(testsupport::run_python({testsupport::fixture_script("make_foreign_bin.py"), b, "--n", "9", "--seed", "4"}), 0);
  // The reference sequence is the two files read one at a time, in the order the merged opener
  // gets them.
  std::vector<double> alone;
  for (const std::string& name : {a, b})
  {
    LASreadOpener opener;
    ASSERT_TRUE(parse(opener, {"-i", name}));
    LASreader* reader = opener.open();
    ASSERT_NE(reader, nullptr);
    const std::vector<double> x = xs(reader);
    alone.insert(alone.end(), x.begin(), x.end());
    reader->close();
    delete reader;
  }
  LASreadOpener merged;
  ASSERT_TRUE(parse(merged, {"-i", a, b, "-merged"}));
  LASreader* reader = merged.open();
  ASSERT_NE(reader, nullptr);
  const std::vector<double> x = xs(reader);
  EXPECT_EQ(x, alone);
  U64 by_return = 0;
  // The five per-return counts must add up to all 24 points once the merged pass has filled the
  // header.
  for (int r = 0; r < 5; r++) by_return += reader->header.number_of_points_by_return[r];
  EXPECT_EQ(by_return, 24u);
  for (double v : x)
  {
    EXPECT_LE(reader->header.min_x, v + 1e-9);
    EXPECT_GE(reader->header.max_x, v - 1e-9);
  }
  reader->close();
  delete reader;
}

// A text file whose x spans 5e7 m, wider than 2^32 units of 0.01 reach: read
// alone it is coarsened as merging it coarsens it, so alone and merged (with
// a copy of itself), read through or populated, give the same integers and
// every point lies within half a unit of its line; none is wrapped.
TEST(ReadOpenerBinText, AWideTextFileGivesTheSamePointsAloneAndMerged)
{
  testsupport::ScratchDir dir;
  const std::string w = dir.file("w.txt"), copy = dir.file("w2.txt");
  // The inline script writes 500 lines, each with x drawn uniformly from -2.5e7 to 2.5e7 to three
  // decimals and y and z fixed at 0.5.
  ASSERT_EQ(testsupport::run_python({"-c",
                                     "import random,sys;random.seed(1);open(sys.argv[1],'w').write('\\n'.join('%.3f 0.5 0.5'%random.uniform(-2.5e7,2.5e7) "
                                     "for _ in range(500))+'\\n')",
                                     w}),
            0);
  const std::string text = testfiles::read_file(w);
  ASSERT_TRUE(testsupport::write_file(copy, text));
  std::vector<double> expected;
  // Each step parses the x at the line start and moves past the next newline; the text ends with a
  // newline, so the last step lands on the terminating null and ends the loop.
  for (const char* l = text.c_str(); *l; l = strchr(l, '\n') + 1) expected.push_back(strtod(l, nullptr));
  ASSERT_EQ(expected.size(), 500u);

  struct Read
  {
    std::vector<I32> X, Y;
    LASquantizer q;
    std::vector<double> x;
  };
  auto read = [](const std::vector<std::string>& args) {
    Read r;
    LASreadOpener opener;
    EXPECT_TRUE(parse(opener, args));
    testing::internal::CaptureStderr();
    LASreader* reader = opener.open();
    if (reader)
    {
      // Only the header's scale factors and offsets are kept, for comparing the quantization of
      // the two runs.
      r.q = reader->header;
      while (reader->read_point())
      {
        r.X.push_back(reader->point.X);
        r.Y.push_back(reader->point.Y);
        r.x.push_back(reader->header.get_x(reader->point.X));
      }
      reader->close();
      delete reader;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(reader, nullptr) << err;
    // The open and the read happen inside the capture, so a warning about integer overflow can be
    // caught here and printed with the failure.
    EXPECT_EQ(err.find("integer overflows"), std::string::npos) << err;
    return r;
  };
  for (const BOOL populate : {FALSE, TRUE})
  {
    SCOPED_TRACE(populate ? "populated" : "read through");
    std::vector<std::string> more;
    if (populate) more.push_back("-populate");
    std::vector<std::string> args = {"-i", w};
    args.insert(args.end(), more.begin(), more.end());
    const Read alone = read(args);
    args = {"-i", w, copy, "-merged"};
    args.insert(args.end(), more.begin(), more.end());
    const Read merged = read(args);
    ASSERT_EQ(alone.X.size(), 500u);
    ASSERT_EQ(merged.X.size(), 1000u);
    EXPECT_TRUE(std::equal(alone.X.begin(), alone.X.end(), merged.X.begin()));
    // The copy is the same text, so the second half of the merged points must carry the same
    // integers as the first.
    EXPECT_TRUE(std::equal(alone.X.begin(), alone.X.end(), merged.X.begin() + 500));
    EXPECT_TRUE(std::equal(alone.Y.begin(), alone.Y.end(), merged.Y.begin()));
    EXPECT_EQ(alone.q.x_scale_factor, merged.q.x_scale_factor);
    EXPECT_EQ(alone.q.x_offset, merged.q.x_offset);
    EXPECT_EQ(alone.q.y_scale_factor, merged.q.y_scale_factor);
    // 5e7 m at 0.01 would be 5e9 units, more than 2^32 (about 4.29e9), while 0.1 gives 5e8 units,
    // which fit.
    EXPECT_EQ(alone.q.x_scale_factor, 0.1);
    // y, as narrow as it is, keeps the finer scale factor
    EXPECT_EQ(alone.q.y_scale_factor, 0.01);
    size_t far = 0;
    for (size_t i = 0; i < 500; i++)
      if (std::fabs(alone.x[i] - expected[i]) > alone.q.x_scale_factor * 0.5 + 1e-6) far++;
    EXPECT_EQ(far, 0u);
  }
}
} // namespace
