// The Terrasolid BIN reader against files written by a Python script from
// the public layout, with the values the script computed.
#include "formats/lasreader_bin.hpp"
#include "formats_test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// One line of the script's ".expected.txt" file: 15 values separated by white space, read in the
// order of the fields.
struct Expected
{
  I32 X, Y, Z;
  double x, y, z;
  unsigned classification, r, n, intensity, line;
  double gps;
  unsigned rgb[3];
};

// Lines are read in point order, so entry i belongs to the i-th delivered point. A missing file
// yields an empty vector, which the size assertions in the callers catch.
std::vector<Expected> load_expected(const std::string& name)
{
  std::vector<Expected> out;
  std::ifstream in(name + ".expected.txt");
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream s(line);
    Expected e;
    s >> e.X >> e.Y >> e.Z >> e.x >> e.y >> e.z >> e.classification >> e.r >> e.n >> e.intensity >> e.line >> e.gps >> e.rgb[0] >> e.rgb[1] >> e.rgb[2];
    out.push_back(e);
  }
  return out;
}

// Runs make_foreign_bin.py with the target path followed by the options. The script writes the
// file and its ".expected.txt" beside it. The path is returned even when the script fails; that
// failure is reported through EXPECT_EQ.
std::string make_bin(const formatstest::ScratchDir& dir, const std::string& name, const std::vector<std::string>& options)
{
  const std::string path = dir.file(name);
  std::vector<std::string> args = {formatstest::fixture_script("make_foreign_bin.py"), path};
  args.insert(args.end(), options.begin(), options.end());
  EXPECT_EQ(formatstest::run_python(args), 0);
  return path;
}

TEST(ReaderBIN, RecordVersionsAndOptionalFieldsMatchTheLayout)
{
  formatstest::ScratchDir dir;
  // The options set the record layout. The base record is 20 bytes; time adds 8 (28), colour adds
  // 6 (26), and both give 34, with point formats 0 to 3. Each case builds its file with 25 points.
  const struct { const char* version; bool time, color; U8 format; U16 length; } cases[] = {
    {"20020715", false, false, 0, 20}, {"20020715", true, false, 1, 28}, {"20020715", false, true, 2, 26},
    {"20020715", true, true, 3, 34}, {"20020714", true, true, 3, 34}, {"20010712", false, false, 0, 20},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.version << " time " << c.time << " color " << c.color);
    std::vector<std::string> options = {"--version", c.version, "--n", "25"};
    if (c.time) options.push_back("--time");
    if (c.color) options.push_back("--color");
    const std::string name = make_bin(dir, "p.bin", options);
    const std::vector<Expected> expected = load_expected(name);
    ASSERT_EQ(expected.size(), 25u);

    LASreaderBIN reader;
    ASSERT_TRUE(reader.open(name.c_str()));
    EXPECT_EQ(reader.get_format(), 3);
    EXPECT_EQ(reader.header.point_data_format, c.format);
    EXPECT_EQ(reader.header.point_data_record_length, c.length);
    EXPECT_EQ(reader.npoints, 25);
    EXPECT_EQ(reader.header.number_of_point_records, 25u);
    EXPECT_EQ(reader.header.x_scale_factor, 0.001);
    EXPECT_EQ(reader.header.x_offset, 500000.0);
    EXPECT_EQ(reader.header.y_offset, 4000000.0);
    EXPECT_STREQ(reader.header.generating_software, "via LASreaderBIN (201003)");
    // Right after open, no point has been read, so both counters for first and later returns are
    // still 0.
    EXPECT_EQ(reader.header.number_of_points_by_return[0], 0u);
    EXPECT_EQ(reader.header.number_of_points_by_return[1], 0u);

    // the sampled box: points 0, 2, ..., 24
    double min_x = expected[0].x, max_x = expected[0].x;
    for (size_t i = 0; i < 25; i += 2)
    {
      min_x = std::min(min_x, expected[i].x);
      max_x = std::max(max_x, expected[i].x);
    }
    EXPECT_EQ(reader.header.min_x, min_x);
    EXPECT_EQ(reader.header.max_x, max_x);
    EXPECT_FALSE(reader.has_exact_bounding_box());

    const std::vector<formatstest::RealPoint> points = formatstest::read_all(&reader);
    ASSERT_EQ(points.size(), 25u);
    U32 first = 0, later = 0;
    for (size_t i = 0; i < 25; i++)
    {
      const Expected& e = expected[i];
      const formatstest::RealPoint& p = points[i];
      EXPECT_EQ(p.X, e.X);
      EXPECT_EQ(p.x, e.x);
      EXPECT_EQ(p.y, e.y);
      EXPECT_EQ(p.z, e.z);
      EXPECT_EQ(p.classification, e.classification);
      EXPECT_EQ(p.return_number, e.r);
      EXPECT_EQ(p.number_of_returns, e.n);
      EXPECT_EQ(p.intensity, e.intensity);
      EXPECT_EQ(p.gps_time, e.gps);
      for (int k = 0; k < 3; k++) EXPECT_EQ(p.rgb[k], e.rgb[k]);
      (e.r == 1 ? first : later)++;
      min_x = std::min(min_x, e.x);
      max_x = std::max(max_x, e.x);
    }
    EXPECT_EQ(reader.header.number_of_points_by_return[0], first);
    EXPECT_EQ(reader.header.number_of_points_by_return[1], later);
    EXPECT_EQ(reader.header.min_x, min_x);
    EXPECT_EQ(reader.header.max_x, max_x);
    // Reading every record in order turns the sampled box into the exact one.
    EXPECT_TRUE(reader.has_exact_bounding_box());
    reader.close();
  }
}

// seek(37) followed by a read gives record 37 and a p_count of 38. With 40 records, 40 and -1 are
// both refused.
TEST(ReaderBIN, SeekAndReopen)
{
  formatstest::ScratchDir dir;
  const std::string name = make_bin(dir, "s.bin", {"--time", "--n", "40"});
  const std::vector<Expected> expected = load_expected(name);
  LASreaderBIN reader;
  ASSERT_TRUE(reader.open(name.c_str()));
  ASSERT_TRUE(reader.seek(37));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.X, expected[37].X);
  EXPECT_EQ(reader.p_count, 38);
  EXPECT_FALSE(reader.seek(40));
  EXPECT_FALSE(reader.seek(-1));
  // read to the end after a jump: the box is still only an estimate
  while (reader.read_point()) {}
  EXPECT_FALSE(reader.has_exact_bounding_box());
  reader.close();
  // the merged reader opens the same object again
  ASSERT_TRUE(reader.reopen(name.c_str()));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.X, expected[0].X);
  EXPECT_EQ(reader.p_count, 1);
}

TEST(ReaderBIN, VariantsConvertTheFileIntegers)
{
  formatstest::ScratchDir dir;
  const std::string name = make_bin(dir, "v.bin", {"--n", "12"});
  const std::vector<Expected> expected = load_expected(name);
  // The new x scale of 0.01 with offset 500000 gives X = round_half_away((x - 500000) / 0.01). A z
  // scale of 0.0 leaves the file's 0.001, so Z stays equal to the file's value. Reading can only
  // widen the sampled box.
  LASreaderBINrescalereoffset reader(0.01, 0.01, 0.0, 500000.0, 4000000.0, 0.0);
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(reader.header.x_scale_factor, 0.01);
  EXPECT_EQ(reader.header.z_scale_factor, 0.001);
  const double sampled_min = reader.header.min_x;
  for (const Expected& e : expected)
  {
    ASSERT_TRUE(reader.read_point());
    // the coordinate moves by at most half the new scale factor
    EXPECT_EQ(reader.point.X, (I32)round_half_away((e.x - 500000.0) / 0.01));
    EXPECT_NEAR(reader.header.get_x(reader.point.X), e.x, 0.005 + 1e-9);
    EXPECT_EQ(reader.point.Z, e.Z);
  }
  EXPECT_LE(reader.header.min_x, sampled_min);

  // Without new offsets, only the scale changes from 0.001 to 0.01, so X is divided by 10. For
  // example, 12345 becomes 1235, since the half is rounded away from zero.
  LASreaderBINrescale rescaled(0.01, 0.01, 0.01);
  ASSERT_TRUE(rescaled.open(name.c_str()));
  ASSERT_TRUE(rescaled.read_point());
  EXPECT_EQ(rescaled.point.X, (I32)round_half_away(expected[0].X / 10.0));
}

// With no records to sample, the box counts as exact from the start.
TEST(ReaderBIN, EmptyFileOpensWithoutPoints)
{
  formatstest::ScratchDir dir;
  const std::string name = make_bin(dir, "e.bin", {"--n", "0"});
  LASreaderBIN reader;
  ASSERT_TRUE(reader.open(name.c_str()));
  EXPECT_EQ(reader.npoints, 0);
  EXPECT_FALSE(reader.read_point());
  EXPECT_TRUE(reader.has_exact_bounding_box());
}

TEST(ReaderBIN, BrokenFilesFailWithTheirMessages)
{
  formatstest::ScratchDir dir;
  struct Case { std::vector<std::string> options; size_t cut; bool opens; const char* message; };
  // The header is 56 bytes, so cutting at 40 ends inside it. Cutting at 66 = 56 + 10 ends inside
  // the first 20-byte record. With 30 points cut to 56 + 20 * 20, only 20 records remain and the
  // sampling pass runs past the data.
  const Case cases[] = {
    {{"--units", "0"}, 0, false, "ERROR: corrupt terrasolid header. units 0 <= 0.\n"},
    {{"--units", "-5"}, 0, false, "ERROR: corrupt terrasolid header. units -5 <= 0.\n"},
    {{"--count", "-3"}, 0, false, "ERROR: corrupt terrasolid header. number_of_points -3 < 0.\n"},
    {{}, 40, false, "ERROR: reading terrasolid header\n"},
    // ends inside the first record: the open still succeeds, the box stays 0
    {{"--n", "3"}, 66, true, "ERROR: reading terrasolid point after 0 of 3\n"},
    // a sample beyond the data fails the open
    {{"--n", "30", "--count", "30"}, 56 + 20 * 20, false, "ERROR: reading terrasolid point after 21 of 30\n"},
  };
  for (const Case& c : cases)
  {
    const std::string name = make_bin(dir, "b.bin", c.options);
    // truncate shortens the generated file in place; a cut of 0 keeps the whole file.
    if (c.cut) { ASSERT_EQ(truncate(name.c_str(), (off_t)c.cut), 0); }
    LASreaderBIN reader;
    // The read error count is global. Comparing it before and after this open isolates this case
    // from earlier ones; only messages with "point after" may raise it.
    const U32 read_errors = LASreader::get_read_error_count();
    testing::internal::CaptureStderr();
    const BOOL opened = reader.open(name.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, c.opens ? TRUE : FALSE) << c.message;
    // The whole stderr text must equal the message, so any extra output fails the case.
    EXPECT_EQ(err, c.message);
    // points that end early count as a damaged input (the tools end with exit code 1)
    EXPECT_EQ(LASreader::get_read_error_count() > read_errors, strstr(c.message, "point after") != nullptr) << c.message;
    // When the open succeeds on a file cut inside its first record, no point was read, and the box
    // stays at 0.
    if (opened) { EXPECT_EQ(reader.header.min_x, 0.0); }
  }
  // header words
  const std::string name = make_bin(dir, "h.bin", {});
  // Each entry overwrites one 4-byte header word: the size at offset 0, the recognition value at 8
  // and the recognition string at 12.
  const struct { long offset; const char* bytes; const char* message; } words[] = {
    {0, "\x39\x00\x00\x00", "ERROR: corrupt terrasolid header. size != 56.\n"},
    {8, "\x00\x00\x00\x00", "ERROR: corrupt terrasolid header. recog_val != 970401.\n"},
    {12, "CXYW", "ERROR: corrupt terrasolid header. recog_str != CXYZ.\n"},
  };
  for (const auto& w : words)
  {
    const std::string copy = dir.file("w.bin");
    // Each entry starts from a fresh copy of the intact file, so every case damages exactly one
    // word.
    std::filesystem::copy_file(name, copy, std::filesystem::copy_options::overwrite_existing);
    FILE* f = fopen(copy.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    fseek(f, w.offset, SEEK_SET);
    fwrite(w.bytes, 1, 4, f);
    fclose(f);
    LASreaderBIN reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(copy.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), w.message);
  }
}
} // namespace
