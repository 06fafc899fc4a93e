// Point shapefiles written by GDAL's OGR driver (z records without m values,
// measured records, null shapes) read as points and compared with what OGR
// reads back; packed copies and damaged multipoint counts.
#include "formats/lasreader_shp.hpp"

#include "foreign_fixtures.hpp"

using foreigntest::point_fixture;

namespace
{
// Builds the path of a shapefile fixture; its ".xyz" companion holds the coordinates OGR reads
// back.
std::string shp(const std::string& name) { return point_fixture("shp", name); }

// Parameterized by fixture name, so each file below becomes its own test instance.
class ShpOgrFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(ShpOgrFiles, DeliverThePointsOgrReads)
{
  LASreaderSHP reader;
  ASSERT_TRUE(reader.open(shp(GetParam()).c_str()));
  testing::internal::CaptureStderr();
  // Both passes compare against the same table with 0.005 tolerances; the second pass runs after
  // reopen, which must start over at the first record.
  foreigntest::expect_points(&reader, shp(GetParam()) + ".xyz", 0.005, 0.005);
  reader.close();
  ASSERT_TRUE(reader.reopen(shp(GetParam()).c_str()));
  foreigntest::expect_points(&reader, shp(GetParam()) + ".xyz", 0.005, 0.005);
  reader.close();
  // no shape type warnings: null shapes and optional m values are passed over
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // After the reads, npoints must equal the number of rows OGR delivered.
  EXPECT_EQ(reader.npoints, (I64)foreigntest::read_table(shp(GetParam()) + ".xyz").size());
}

// Point and multipoint records, each plain and with z, z and m, or m only, plus gzip, zip and 7z
// copies of the PointZ file.
INSTANTIATE_TEST_SUITE_P(Files, ShpOgrFiles,
                         ::testing::Values("point.shp", "pointz.shp", "pointzm.shp", "pointm.shp", "multipoint.shp",
                                           "multipointz.shp", "multipointzm.shp", "multipointm.shp", "pointz.shp.gz",
                                           "pointz.shp.zip", "pointz.shp.7z"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "pointz.shp.gz" becomes "pointz_shp_gz".
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

TEST(LASreaderSHP, HeaderEstimateAndQuantization)
{
  LASreaderSHP reader;
  ASSERT_TRUE(reader.open(shp("pointz.shp").c_str()));
  EXPECT_EQ(reader.get_format(), 7);
  EXPECT_STREQ(reader.header.generating_software, "via LASreaderSHP (201003)");
  // three PointZ records of 18 words and one null shape: the first record's size gives 3
  EXPECT_EQ(reader.header.number_of_point_records, 3u);
  // The z range is taken from the file's header before any point is read.
  EXPECT_DOUBLE_EQ(reader.header.min_z, -3.25);
  EXPECT_DOUBLE_EQ(reader.header.max_z, 99.0);
  EXPECT_DOUBLE_EQ(reader.header.x_scale_factor, 0.01);
  // half away from zero: -0.005 with scale 0.01 is -1
  LASreaderSHP point;
  ASSERT_TRUE(point.open(shp("point.shp").c_str()));
  ASSERT_TRUE(point.read_point());
  // The second read delivers the record whose x is -0.005.
  ASSERT_TRUE(point.read_point());
  EXPECT_EQ(point.point.X, I32_QUANTIZE_WRAP((-0.005 - point.header.x_offset) / 0.01));
}

TEST(LASreaderSHP, VariantsQuantizeWithTheirValues)
{
  LASreaderSHPrescalereoffset reader(0.001, 0.001, 0.0, 1000.0, 2000.0, 0.0);
  ASSERT_TRUE(reader.open(shp("pointz.shp").c_str()));
  EXPECT_DOUBLE_EQ(reader.header.x_scale_factor, 0.001);
  EXPECT_DOUBLE_EQ(reader.header.z_scale_factor, 0.01);
  EXPECT_DOUBLE_EQ(reader.header.x_offset, 1000.0);
  ASSERT_TRUE(reader.read_point());
  // With scale 0.001 and offset 1000, raw X 250 stands for x = 1000.25, and raw Y 500 stands for y
  // = 2000.5 with offset 2000.
  EXPECT_EQ(reader.point.X, 250);
  EXPECT_EQ(reader.point.Y, 500);
  EXPECT_EQ(reader.point.Z, 1250);
}

TEST(LASreaderSHP, DamagedMultipointCountsEndTheRead)
{
  // Two fixtures whose multipoint counts the reader rejects: opening succeeds, but the first read
  // fails with an error and counts no points.
  for (const char* name : {"badcount.shp", "hugecount.shp"})
  {
    LASreaderSHP reader;
    ASSERT_TRUE(reader.open(shp(name).c_str()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.read_point()) << name;
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("ERROR: multipoint record of "), std::string::npos) << messages;
    EXPECT_EQ(reader.npoints, 0);
  }
}

TEST(LASreaderSHP, RefusesFilesThatAreNoPointShapefiles)
{
  formatstest::ScratchDir dir;
  // A hand-built 100-byte main header; the file code is big-endian in bytes 2 and 3, the version
  // little-endian in bytes 28 and 29.
  std::string header(100, '\0');
  header[2] = 0x27;
  header[3] = 0x0a;  // 9994
  header[28] = (char)0xe8;
  header[29] = 0x03;  // version 1000
  std::string polygon = header;
  // Shape type 5 is not one of the point types that the error message lists.
  polygon[32] = 5;
  std::string wrong_code = header;
  // Raising the low byte of the file code turns 9994 into 9995.
  wrong_code[3] = 0x0b;
  const struct
  {
    std::string content;
    const char* message;
  } cases[] = {
    {polygon, "ERROR: wrong shape type 5 != 1,11,21,8,18,28\n"},
    {wrong_code, "ERROR: wrong shapefile code 9995 != 9994\n"},
    {header.substr(0, 30), ""},
  };
  for (const auto& c : cases)
  {
    ASSERT_TRUE(formatstest::write_file(dir.file("x.shp"), c.content));
    LASreaderSHP reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(dir.file("x.shp").c_str()));
    // Compared exactly: a header cut to 30 bytes must fail without printing anything.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}
} // namespace
