// Projection (.prj) texts and the WKT reader. Texts are pinned where their
// bytes matter and checked with PROJ's projinfo, which must read them and
// find the same projection as for the EPSG code.
#include <gtest/gtest.h>

#include "geo/geoprojectionconverter.hpp"
#include "geotestutil.hpp"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace
{

// Copies the .prj text of the source side, or of the target side when source is FALSE, into a
// std::string and releases the returned buffer with free, so the caller owns it. An empty string
// stands for the converter reporting no text, which lets tests compare "no projection" with "".
std::string prj_of(const GeoProjectionConverter& g, BOOL source = TRUE)
{
  I32 length = 0;
  CHAR* prj = 0;
  if (!g.get_prj_from_projection(&length, &prj, source)) return "";
  std::string text(prj);
  // The reported length counts the terminating zero: a text of 10 characters must come with a
  // length of 11.
  EXPECT_EQ(length, (I32)text.size() + 1);
  free(prj);
  return text;
}

TEST(GeoPrj, PinnedTexts)
{
  GeoProjectionConverter g;
  // A fresh converter has no projection, so no text is produced.
  EXPECT_EQ(prj_of(g), "");
  g.set_longlat_projection(0);
  EXPECT_EQ(prj_of(g), "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
                       "UNIT[\"Degree\",0.017453292519943295],AXIS[\"Longitude\",EAST],AXIS[\"Latitude\",NORTH]]");
  // Clearing the projection must drop the text again, not keep the previous longlat one.
  g.set_no_projection(0);
  EXPECT_EQ(prj_of(g), "");

  GeoProjectionConverter utm;
  utm.set_epsg_code(32717);
  EXPECT_EQ(prj_of(utm), "PROJCS[\"WGS 84 / UTM 17S\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                         "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]],PROJECTION[\"Transverse_Mercator\"],"
                         "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",-81],PARAMETER[\"scale_factor\",0.9996],"
                         "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",10000000],UNIT[\"Meter\",1]]");

  // a TM in survey feet: false origin and unit in survey feet
  GeoProjectionConverter tm;
  tm.set_survey_feet();
  tm.set_transverse_mercator_projection(500000, 0, 47, -120.833333, 0.99996, 0);
  const std::string tm_text = prj_of(tm);
  char false_easting[128];
  // The false easting is written in the projection's unit: 500000 m / 0.3048006096012 is about
  // 1640416.667 survey feet. It is printed with %.15g so that the bytes match those in the text.
  snprintf(false_easting, sizeof(false_easting), "PARAMETER[\"false_easting\",%.15g],", 500000 / 0.3048006096012);
  EXPECT_NE(tm_text.find(false_easting), std::string::npos);
  // The unit factor in the text has more digits than the 0.3048006096012 used for the conversion.
  EXPECT_NE(tm_text.find("UNIT[\"US survey foot\",0.3048006096012192]]"), std::string::npos);

  // the target side in feet
  GeoProjectionConverter target;
  // FALSE selects the target side, so only prj_of(target, FALSE) sees the feet unit.
  target.set_utm_projection("32U", 0, FALSE);
  target.set_feet(FALSE);
  EXPECT_NE(prj_of(target, FALSE).find("UNIT[\"foot\",0.3048]"), std::string::npos);

  // vertical datums: a compound system of horizontal and vertical parts
  GeoProjectionConverter navd;
  navd.set_epsg_code(26915);
  navd.set_VerticalCSTypeGeoKey(5103);
  navd.set_elevation_feet();
  const std::string navd_text = prj_of(navd);
  // 36 characters are exactly the COMPD_CS opening with the quoted name and its trailing comma.
  EXPECT_EQ(navd_text.substr(0, 36), "COMPD_CS[\"NAD83 / UTM 15N + NAVD88\",");
  // In feet the vertical part must end with unit foot and authority 6360.
  const std::string navd_end = "UNIT[\"foot\",0.3048],AXIS[\"Gravity-related height\",UP],AUTHORITY[\"EPSG\",\"6360\"]]]";
  // Guards the substr below, whose start would otherwise wrap around as an unsigned size.
  ASSERT_GT(navd_text.size(), navd_end.size());
  EXPECT_EQ(navd_text.substr(navd_text.size() - navd_end.size()), navd_end);
  navd.set_elevation_meter();
  // Back in meters, the 5103 set above is written as system code 5703.
  EXPECT_NE(prj_of(navd).find("AUTHORITY[\"EPSG\",\"5703\"]]]"), std::string::npos);
  navd.set_VerticalCSTypeGeoKey(7839);
  // For 7839 the vertical system and its datum carry the same code, with unit metre.
  EXPECT_NE(prj_of(navd).find("VERT_CS[\"NZVD2016\",VERT_DATUM[\"New Zealand Vertical Datum 2016\",2005,AUTHORITY[\"EPSG\",\"7839\"]],UNIT[\"metre\",1.0],AXIS[\"Gravity-related height\",UP],AUTHORITY[\"EPSG\",\"7839\"]]]"),
            std::string::npos);
}

// The +key=value pairs of a PROJ string that describe the projection.
std::map<std::string, std::string> projection_keys(const std::string& text)
{
  // Only these keys are compared. k_0 is stored as k, so +k=0.9996 and +k_0=0.9996 match.
  static const char* keys[] = { "proj", "zone", "south", "lat_0", "lon_0", "lat_1", "lat_2", "lonc", "alpha", "gamma", "k", "k_0",
                                "x_0", "y_0", "units", "ellps", "vunits", "no_uoff" };
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
  {
    // Words of projinfo output that are not +key pairs are ignored.
    if (word[0] != '+') continue;
    const size_t eq = word.find('=');
    // "+lat_0=49" has its '=' at 6 and gives key "lat_0" and value "49". A flag such as "+south"
    // has no '=' and gives key "south" with an empty value.
    const std::string key = word.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
    for (const char* k : keys)
      if (key == k) out[key == "k_0" ? "k" : key] = (eq == std::string::npos) ? "" : word.substr(eq + 1);
  }
  return out;
}

// Only keys of the reference b are checked, so extra keys in a pass. Numbers match within 1e-9 *
// (1 + |vb|), e.g. about 5e-4 for x_0=500000. Anything else must match as text.
void expect_same_projection(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
  for (const auto& kv : b)
  {
    if (kv.first == "ellps") continue; // PROJ names a datum's ellipsoid through +datum
    ASSERT_TRUE(a.count(kv.first)) << kv.first;
    char* end_a;
    char* end_b;
    const double va = strtod(a.at(kv.first).c_str(), &end_a);
    const double vb = strtod(kv.second.c_str(), &end_b);
    // strtod on an empty value stops at its terminating zero and would look numeric. The empty
    // check sends flags like +south to the text comparison instead.
    if (*end_a == '\0' && *end_b == '\0' && !kv.second.empty())
      EXPECT_NEAR(va, vb, 1e-9 * (1 + std::fabs(vb))) << kv.first;
    else
      EXPECT_EQ(a.at(kv.first), kv.second) << kv.first;
  }
}

TEST(GeoPrj, ProjReadsOurTexts)
{
  // Without projinfo the test is skipped rather than failed.
  if (!tool_exists("/usr/bin/projinfo")) GTEST_SKIP() << "projinfo (Debian proj-bin) is not installed";
  struct Row { const char* name; std::function<void(GeoProjectionConverter&)> setup; const char* reference; };
  const Row rows[] =
  {
    { "utm 17s", [](GeoProjectionConverter& g) { g.set_epsg_code(32717); }, "EPSG:32717" },
    { "utm in feet", [](GeoProjectionConverter& g) { g.set_epsg_code(32632); g.set_feet(); },
      "+proj=tmerc +lat_0=0 +lon_0=9 +k=0.9996 +x_0=500000 +y_0=0 +datum=WGS84 +units=ft" },
    { "nad83 utm with navd88 heights", [](GeoProjectionConverter& g) { g.set_epsg_code(26915); g.set_VerticalCSTypeGeoKey(5103); }, "EPSG:26915+5703" },
    { "state plane in survey feet", [](GeoProjectionConverter& g) { g.set_epsg_code(2263); }, "EPSG:2263" },
    { "british national grid", [](GeoProjectionConverter& g) { g.set_epsg_code(27700); }, "EPSG:27700" },
    { "rd new", [](GeoProjectionConverter& g) { g.set_epsg_code(28992); }, "EPSG:28992" },
    { "michigan oblique", [](GeoProjectionConverter& g) { g.set_epsg_code(3079); }, "EPSG:3079" },
    { "conus albers", [](GeoProjectionConverter& g) { g.set_epsg_code(5070); }, "EPSG:5070" },
    { "lambert two parallels", [](GeoProjectionConverter& g) { g.set_epsg_code(3942); }, "EPSG:3942" },
    { "lambert one parallel", [](GeoProjectionConverter& g) { g.set_epsg_code(2085); }, "EPSG:2085" },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.name);
    GeoProjectionConverter g;
    r.setup(g);
    const std::string prj = prj_of(g);
    std::string ours, reference;
    // Our whole text goes to projinfo as a single argument; a nonzero exit means it could not read
    // it.
    ASSERT_EQ(run_capture({ "projinfo", "-q", "-o", "PROJ", prj }, &ours), 0) << prj;
    ASSERT_EQ(run_capture({ "projinfo", "-q", "-o", "PROJ", r.reference }, &reference), 0);
    expect_same_projection(projection_keys(ours), projection_keys(reference));
  }
}

TEST(GeoWkt, Reader)
{
  {
    // an EPSG authority at the top of the projected system
    GeoProjectionConverter g;
    // The outer AUTHORITY gives the projected code 26915, and the AUTHORITY inside GEOGCS gives
    // the geographic code 4269.
    ASSERT_TRUE(g.set_projection_from_ogc_wkt(
      "PROJCS[\"NAD83 / UTM zone 15N\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\",SPHEROID[\"GRS 1980\",6378137,298.257222101,"
      "AUTHORITY[\"EPSG\",\"7019\"]],AUTHORITY[\"EPSG\",\"6269\"]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],"
      "AUTHORITY[\"EPSG\",\"4269\"]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
      "PARAMETER[\"central_meridian\",-93],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
      "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"26915\"]]"));
    EXPECT_EQ(g.get_ProjectedCSTypeGeoKey(), 26915);
    EXPECT_EQ(g.get_gcs_code(), 4269);
  }
  {
    // ESRI names with capitals, US survey feet: the unit is recorded
    GeoProjectionConverter g;
    // Parameter and unit names here use capitals and underscores.
    ASSERT_TRUE(g.set_projection_from_ogc_wkt(
      "PROJCS[\"NAD_1983_StatePlane_New_York_Long_Island_FIPS_3104_Feet\",GEOGCS[\"GCS_North_American_1983\",DATUM[\"D_North_American_1983\","
      "SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
      "PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting\",984250.0],PARAMETER[\"False_Northing\",0.0],"
      "PARAMETER[\"Central_Meridian\",-74.0],PARAMETER[\"Standard_Parallel_1\",40.6666666666667],"
      "PARAMETER[\"Standard_Parallel_2\",41.0333333333333],PARAMETER[\"Latitude_Of_Origin\",40.1666666666667],"
      "UNIT[\"Foot_US\",0.3048006096012192]]"));
    const GeoProjectionParametersLCC* lcc = (const GeoProjectionParametersLCC*)g.get_projection();
    ASSERT_EQ(lcc->type, GEO_PROJECTION_LCC);
    // 984250 survey feet times 0.3048006096012 is 300000 m, so parameters are stored in meters
    // after conversion.
    EXPECT_NEAR(lcc->lcc_false_easting_meter, 300000, 1e-6);
    EXPECT_EQ(lcc->lcc_long_meridian_degree, -74);
    EXPECT_EQ(g.get_coordinates2meter(), 0.3048006096012);
    // The Foot_US unit is recorded both as the factor and as unit code 9003.
    EXPECT_EQ(g.get_ProjLinearUnitsGeoKey(), 9003);
  }
  {
    // our own Albers text reads back to the same projection
    GeoProjectionConverter a, b;
    a.set_albers_equal_area_conic_projection(100, 200, 23, -96, 29.5, 45.5, 0);
    // Reading our own Albers text back and writing it again must give identical bytes.
    ASSERT_TRUE(b.set_projection_from_ogc_wkt(prj_of(a).c_str()));
    EXPECT_EQ(prj_of(b), prj_of(a));
  }
  {
    // vertical datum and its unit from our own compound text; the datum codes
    // written for NN2000 come back as the system's code
    GeoProjectionConverter a, b;
    a.set_epsg_code(32632);
    a.set_VerticalCSTypeGeoKey(5941);
    a.set_elevation_survey_feet();
    // Here the text is a compound system carrying a vertical datum in survey feet.
    ASSERT_TRUE(b.set_projection_from_ogc_wkt(prj_of(a).c_str()));
    EXPECT_EQ(b.get_VerticalCSTypeGeoKey(), 5941);
    EXPECT_EQ(b.get_elevation2meter(), 0.3048006096012);
    // the units and vertical datum go with the projection, as those of keys
    // do, so that nothing reaches the next input file
    b.reset_projection();
    EXPECT_EQ(b.get_VerticalCSTypeGeoKey(), 0);
    EXPECT_EQ(b.get_elevation2meter(), 1.0);
    // a text without a usable projection changes no unit
    EXPECT_FALSE(b.set_projection_from_ogc_wkt("COMPD_CS[\"x\",GEOGCS[\"WGS 84\"],VERT_CS[\"h\",VERT_DATUM[\"d\",2005],"
                                               "UNIT[\"US survey foot\",0.3048006096012192],AUTHORITY[\"EPSG\",\"6360\"]]]"));
    EXPECT_EQ(b.get_VerticalCSTypeGeoKey(), 0);
    EXPECT_EQ(b.get_elevation2meter(), 1.0);
  }
  GeoProjectionConverter g;
  // Each of these three texts is refused, and none leaves a projection behind.
  EXPECT_FALSE(g.set_projection_from_ogc_wkt("PROJCS[\"Mercator\",GEOGCS[\"WGS 84\"],PROJECTION[\"Mercator_1SP\"],PARAMETER[\"central_meridian\",0]]"));
  EXPECT_FALSE(g.set_projection_from_ogc_wkt("GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"]]"));
  EXPECT_FALSE(g.set_projection_from_ogc_wkt("PROJCS[\"x\",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"false_easting\",1]]"));
  EXPECT_FALSE(g.has_projection());

  F64 value = 0;
  // The unit factor is the number after the quoted name.
  EXPECT_TRUE(get_wkt_unit_value("UNIT[\"foot\",0.3048]", &value));
  EXPECT_EQ(value, 0.3048);
  // A parameter without a value is refused.
  EXPECT_FALSE(get_wkt_parameter_value("PARAMETER[\"k\"]", "k", &value));
  // The non-numeric item x is passed over and the value 2 is read.
  EXPECT_TRUE(get_wkt_parameter_value("PARAMETER[\"k\",x,2]", "k", &value));
  EXPECT_EQ(value, 2);
}

} // namespace
