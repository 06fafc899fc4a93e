/*
 * Writes small UTM 32N rasters and checks the side files their writers produce against independent
 * tools. For the ASCII grid writer, the KML overlay's box and rotation are compared with corners
 * converted by PROJ through GDAL's Python bindings. The .prj file is read back by GDAL. A
 * converter without a projection must make both side-file calls fail, print errors and leave no
 * files behind. The DTM header test reads two 16-bit fields straight from the written bytes to
 * check that the UTM zone reaches the binary header.
 */
#include <gtest/gtest.h>

#include "geo/geoprojectionconverter.hpp"
#include "raster/srwriter_asc.hpp"
#include "raster/srwriter_dtm.hpp"
#include "raster_test_util.hpp"

#include <cstring>
#include <memory>

namespace
{
// Opens an ASCII grid of 100 by 100 cells with step 10, so the grid spans 1000 units from (llx,
// lly); the test's +1000 corner arguments rest on this. The header is written and cell (0, 0) gets
// a value before the writer is returned still open, so each caller must close it.
std::unique_ptr<SRwriter_asc> open_asc(const std::string& name, GeoProjectionConverter* converter, F64 llx, F64 lly)
{
  std::unique_ptr<SRwriter_asc> writer(new SRwriter_asc());
  EXPECT_TRUE(writer->open(fopen(name.c_str(), "w")));
  writer->set_file_name(name.c_str());
  writer->set_geoprojection_converter(converter);
  writer->set_nrows(100);
  writer->set_ncols(100);
  writer->set_nbits(32);
  writer->set_lower_left(llx, lly);
  writer->set_step(10.0);
  EXPECT_TRUE(writer->write_header());
  writer->set(0, 0, 1);
  return writer;
}

// PROJ (through GDAL's osr) converts the raster corners; prints the expected
// LatLonBox (with the half-micro-degree margins of the overlay) and the
// rotation: the mean of the angles of the bottom edge against east and of the
// left edge against north (in longitude/latitude degrees), turned against
// the lean of the left edge.
const char* proj_corners = R"(
import sys, math
from osgeo import osr
src = osr.SpatialReference(); src.ImportFromEPSG(32632)
dst = osr.SpatialReference(); dst.ImportFromEPSG(4326)
dst.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
t = osr.CoordinateTransformation(src, dst)
llx, lly, urx, ury = map(float, sys.argv[1:5])
LL = t.TransformPoint(llx, lly); UL = t.TransformPoint(llx, ury)
LR = t.TransformPoint(urx, lly); UR = t.TransformPoint(urx, ury)
print('%.10f' % ((LL[1] + LR[1] - 0.0000005) * 0.5))
print('%.10f' % ((UL[0] + LL[0] - 0.0000005) * 0.5))
print('%.10f' % ((UR[1] + UL[1] + 0.0000005) * 0.5))
print('%.10f' % ((UR[0] + LR[0] + 0.0000005) * 0.5))
a1 = math.atan2((UR[1] + LR[1]) - (UL[1] + LL[1]), (UR[0] + LR[0]) - (UL[0] + LL[0]))
a2 = math.atan2((UL[0] + UR[0]) - (LL[0] + LR[0]), (UL[1] + UR[1]) - (LL[1] + LR[1]))
r = math.degrees(abs(a1) + abs(a2)) / 2
print('%.10f' % (-r if UL[0] > LL[0] else r))
)";

// Reads the number right after the first "<tag>", skipping the tag plus its two angle brackets;
// for example "<south>47.8</south>" gives 47.8. A missing tag yields 1e300, so the EXPECT_NEAR
// that uses it fails instead of comparing against zero.
F64 kml_value(const std::string& kml, const std::string& tag)
{
  const size_t at = kml.find("<" + tag + ">");
  return (at == std::string::npos) ? 1e300 : atof(kml.c_str() + at + tag.size() + 2);
}
} // namespace

TEST(SRwriterSideFiles, KmlCornersAgreeWithProj)
{
  GeoProjectionConverter converter;
  ASSERT_TRUE(converter.set_utm_projection("32N", nullptr));
  struct Row { F64 llx, lly; };
  const Row rows[] = {{499500, 5300000}, {650000, 5300000}};  // on and east of the central meridian
  for (const Row& row : rows)
  {
    testfiles::TempDir dir("raster");
    auto writer = open_asc(dir / "dem.asc", &converter, row.llx, row.lly);
    ASSERT_TRUE(writer->write_kml());
    const std::string kml = rtest::read_file(dir / "dem.kml");
    auto lines = rtest::lines(kml);
    ASSERT_EQ(11u, lines.size()) << kml;
    EXPECT_EQ("<GroundOverlay>", lines[0]);
    char name[64];
    // For the first row this is "  <name>E499.500k N5300.000k</name>": the lower-left corner in
    // kilometres with three decimals.
    snprintf(name, sizeof(name), "  <name>E%.3fk N%.3fk</name>", row.llx * 0.001, row.lly * 0.001);
    EXPECT_EQ(name, lines[1]);
    EXPECT_EQ("  <Icon><href>dem.asc</href></Icon>", lines[2]);
    char args[4][32];
    snprintf(args[0], 32, "%.3f", row.llx);
    snprintf(args[1], 32, "%.3f", row.lly);
    snprintf(args[2], 32, "%.3f", row.llx + 1000);
    snprintf(args[3], 32, "%.3f", row.lly + 1000);
    // The script gets the raster's lower-left and upper-right corners in the source EPSG:32632
    // system and prints five lines: south, west, north, east and rotation.
    auto expected = rtest::lines(rtest::python(proj_corners, {args[0], args[1], args[2], args[3]}));
    ASSERT_EQ(5u, expected.size());
    EXPECT_NEAR(atof(expected[0].c_str()), kml_value(kml, "south"), 1e-7);
    EXPECT_NEAR(atof(expected[1].c_str()), kml_value(kml, "west"), 1e-7);
    EXPECT_NEAR(atof(expected[2].c_str()), kml_value(kml, "north"), 1e-7);
    EXPECT_NEAR(atof(expected[3].c_str()), kml_value(kml, "east"), 1e-7);
    // the overlay turns by the lean of the grid against true north
    EXPECT_NEAR(atof(expected[4].c_str()), kml_value(kml, "rotation"), 1e-7);
    // Closing with the second flag FALSE keeps the grid even though only one cell holds a value.
    ASSERT_TRUE(writer->close(TRUE, FALSE));
  }
}

TEST(SRwriterSideFiles, ProjectionFileAndNoSideFilesWithoutProjection)
{
  testfiles::TempDir dir("raster");
  GeoProjectionConverter converter;
  ASSERT_TRUE(converter.set_utm_projection("32N", nullptr));
  {
    auto writer = open_asc(dir / "a.asc", &converter, 600000, 5300000);
    ASSERT_TRUE(writer->close(TRUE, FALSE));  // the .prj comes with close
  }
  // GDAL parses the .prj text; the line printed must be the UTM zone 32 and a linear unit factor
  // of 1.0.
  const char* zone = "from osgeo import osr\nimport sys\ns = osr.SpatialReference()\n"
                     "s.SetFromUserInput(open(sys.argv[1]).read())\nprint(s.GetUTMZone(), s.GetLinearUnits())\n";
  EXPECT_EQ("32 1.0\n", rtest::python(zone, {dir / "a.prj"}));

  // without a projection: messages, and no KML or .prj is left behind
  GeoProjectionConverter none;
  // A default-constructed converter has no projection set, so both side-file writers below must
  // refuse.
  auto writer = open_asc(dir / "b.asc", &none, 600000, 5300000);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer->write_kml());
  EXPECT_FALSE(writer->write_prj());
  EXPECT_EQ("ERROR: cannot produce KML file without geoprojectionconverter having projection\n"
            "ERROR: cannot produce prj file without geoprojectionconverter having projection\n",
            testing::internal::GetCapturedStderr());
  EXPECT_FALSE(rtest::exists(dir / "b.kml"));
  EXPECT_FALSE(rtest::exists(dir / "b.prj"));
  // Closing may print more messages for this converter; capturing them keeps the test output
  // quiet, and their content is not checked.
  testing::internal::CaptureStderr();
  writer->close(TRUE, FALSE);
  testing::internal::GetCapturedStderr();
}

TEST(SRwriterSideFiles, DtmHeaderCarriesTheProjectionCodes)
{
  testfiles::TempDir dir("raster");
  GeoProjectionConverter converter;
  ASSERT_TRUE(converter.set_utm_projection("32N", nullptr));
  const std::string name = dir / "a.dtm";
  SRwriter_dtm writer;
  // The DTM is opened in binary mode because its header is raw bytes read back by offset below.
  ASSERT_TRUE(writer.open(fopen(name.c_str(), "wb")));
  writer.set_geoprojection_converter(&converter);
  writer.set_nrows(1);
  writer.set_ncols(1);
  writer.set_nbits(32);
  writer.set_step(1);
  ASSERT_TRUE(writer.write_header());
  ASSERT_TRUE(writer.close(TRUE, FALSE));
  const std::string bytes = rtest::read_file(name);
  I16 system, zone;
  // Copies the 16-bit fields at byte offsets 156 and 158 in host byte order; the expected zone 32
  // is the one given to set_utm_projection.
  memcpy(&system, bytes.data() + 156, 2);
  memcpy(&zone, bytes.data() + 158, 2);
  EXPECT_EQ(2, system);
  EXPECT_EQ(32, zone);
}
