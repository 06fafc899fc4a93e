// The read opener and the merged reader on shapefiles, ASCII grids, BIL
// rasters, PLANS-PC DTM grids and QFIT files: the reader of each name, its
// options, a second pass, and several files of one format read as one.
#include "input/lasreader_merged.hpp"
#include "input/lasreadopener.hpp"

#include "formats/lasreader_asc.hpp"
#include "formats/lasreader_bil.hpp"
#include "formats/lasreader_dtm.hpp"
#include "formats/lasreader_qfit.hpp"
#include "formats/lasreader_shp.hpp"
#include "tests/formats/foreign_fixtures.hpp"
#include "test_support.hpp"

#include <memory>

namespace
{
using testsupport::parse;

// Shorthand for the fixture paths of the raster and point formats.
std::string raster(const char* kind, const char* name) { return foreigntest::raster_fixture(kind, name); }
std::string points(const char* kind, const char* name) { return foreigntest::point_fixture(kind, name); }

TEST(LASreadOpenerForeign, EachNameGetsTheReaderOfItsFormat)
{
  // Each case gives a fixture name, the options added after it and the value get_format must
  // return for it.
  const struct
  {
    std::string name;
    std::vector<std::string> options;
    I32 format;
  } cases[] = {
    {points("shp", "pointz.shp.gz"), {}, 7},
    {raster("asc", "comma.asc"), {"-comma_not_point"}, 9},
    {raster("bil", "f32be.bil"), {"-rescale", "0.001", "0.001", "0.001"}, 10},
    {raster("dtm", "t3.dtm"), {"-reoffset", "1000", "2000", "0"}, 10},
    {points("qfit", "r56be.qi"), {"-rescale_xy", "0.00001", "0.00001"}, 4},
  };
  for (const auto& c : cases)
  {
    LASreadOpener opener;
    std::vector<std::string> args = {"-i", c.name};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_TRUE(parse(opener, args));
    testing::internal::CaptureStderr();
    // The unique_ptr deletes the reader when the next case starts or the test ends; close is
    // called first.
    std::unique_ptr<LASreader> reader(opener.open());
    testing::internal::GetCapturedStderr();
    ASSERT_NE(reader, nullptr) << c.name;
    EXPECT_EQ(reader->get_format(), c.format);
    const std::vector<formatstest::RealPoint> first = formatstest::read_all(reader.get());
    // The points read must match the count the reader reported in npoints.
    EXPECT_EQ((I64)first.size(), reader->npoints) << c.name;
    EXPECT_GT(first.size(), 0u);
    // The reopen goes through the same opener and reader object, and the second pass must give the
    // same x values in the same order.
    ASSERT_TRUE(opener.reopen(reader.get())) << c.name;
    const std::vector<formatstest::RealPoint> second = formatstest::read_all(reader.get());
    ASSERT_EQ(second.size(), first.size()) << c.name;
    for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(second[i].x, first[i].x);
    reader->close();
  }
  // the requested quantization reaches the variants
  LASreadOpener opener;
  // Rescale and reoffset together must both reach the DTM reader's header.
  ASSERT_TRUE(parse(opener, {"-i", raster("dtm", "t3.dtm"), "-rescale", "0.5", "0.5", "0.25", "-reoffset", "1000", "2000", "0"}));
  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_NE(reader, nullptr);
  EXPECT_DOUBLE_EQ(reader->header.x_scale_factor, 0.5);
  EXPECT_DOUBLE_EQ(reader->header.z_scale_factor, 0.25);
  EXPECT_DOUBLE_EQ(reader->header.y_offset, 2000.0);
}

TEST(LASreadOpenerForeign, FilesOfOneFormatMerge)
{
  const struct
  {
    std::vector<std::string> names;
    // The expected total is the sum of the points of both files.
    I64 points;
  } cases[] = {
    {{points("shp", "point.shp"), points("shp", "pointzm.shp")}, 5},
    {{raster("asc", "f32.asc"), raster("asc", "i16.asc")}, 15},
    {{raster("bil", "u8.bil"), raster("bil", "f32be.bil")}, 22},
    {{raster("dtm", "t0.dtm"), raster("dtm", "t3.dtm")}, 10},
    {{points("qfit", "r40le.qi"), points("qfit", "r48be.qi")}, 200},
  };
  for (const auto& c : cases)
  {
    LASreadOpener opener;
    std::vector<std::string> args = {"-i"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    args.push_back("-merged");
    ASSERT_TRUE(parse(opener, args));
    testing::internal::CaptureStderr();
    std::unique_ptr<LASreader> reader(opener.open());
    const std::string messages = testing::internal::GetCapturedStderr();
    // A merged reader is required even for two files, and on failure the captured messages are
    // printed with the first name.
    ASSERT_NE(dynamic_cast<LASreaderMerged*>(reader.get()), nullptr) << c.names[0] << "\n" << messages;
    const std::vector<formatstest::RealPoint> all = formatstest::read_all(reader.get());
    EXPECT_EQ((I64)all.size(), c.points) << c.names[0];
    // after the pass the header's extent holds every point
    for (const formatstest::RealPoint& p : all)
    {
      // The 1e-9 slack allows for rounding when the extent and the points' z are computed
      // separately.
      EXPECT_LE(reader->header.min_z, p.z + 1e-9) << c.names[0];
      EXPECT_GE(reader->header.max_z, p.z - 1e-9) << c.names[0];
    }
  }
}
} // namespace
