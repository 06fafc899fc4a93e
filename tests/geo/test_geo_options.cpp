// The projection options: parsing (with blanking, messages and errors) and
// unparse, whose text rebuilds the same converter in a child process.
#include <gtest/gtest.h>

#include "geo/geoprojectionconverter.hpp"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// An argument vector of modifiable strings built from a command-line text.
struct Args
{
  // storage owns modifiable copies of the words, since parse blanks the arguments it consumes.
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;
  explicit Args(const std::string& line)
  {
    // "program " is prepended so that argv[0] is the program path, as for a real command line.
    // get_program_path later returns it.
    std::istringstream in("program " + line);
    std::string word;
    while (in >> word) storage.emplace_back(word.begin(), word.end()), storage.back().push_back('\0');
    for (auto& s : storage) argv.push_back(s.data());
  }
  int argc() const { return (int)argv.size(); }
  // Joins, each followed by a space, the arguments that parse left non-empty. An empty result
  // means parse consumed every option.
  std::string rest() const
  {
    std::string text;
    for (size_t i = 1; i < argv.size(); i++) if (argv[i][0]) text += std::string(argv[i]) + " ";
    return text;
  }
};

// Returns "" when the converter yields no prj text. Otherwise the text is copied and the allocated
// buffer freed.
std::string prj_of(const GeoProjectionConverter& g)
{
  I32 length;
  CHAR* prj;
  if (!g.get_prj_from_projection(&length, &prj, TRUE)) return "";
  std::string text(prj);
  free(prj);
  return text;
}

// Each line is parsed and unparsed, and the unparsed text is parsed again. The second unparse must
// repeat the text exactly, and the prj, gcs, ellipsoid, unit factor and vertical key must match
// the first converter's.
TEST(GeoOptions, RoundTripThroughUnparse)
{
  struct Row { const char* line; const char* unparsed; };
  // Units are converted to meters on parse and then named by a separate flag: "-tm 1500000 0 feet"
  // gives 1500000 × 0.3048 = 457200 m plus "-feet".
  const Row rows[] =
  {
    { "-nad83 -utm 17n", "-nad83 -utm 17n " },
    { "-epsg 26917", "-epsg 26917 " },
    { "-utm 55south -elevation_feet", "-wgs84 -utm 55s -elevation_feet " },
    { "-lcc 1640416.666667 0 survey_feet 47 -120.833333 47.5 48.733333",
      "-wgs84 -lcc 500000.00000007 0.000000 m 47.000000 -120.833333 47.500000 48.733333 -surveyfeet " },
    { "-lcc 609601.22 0 meter 33.75 -79 34.333333333333336 36.166666666666664",
      "-wgs84 -lcc 609601.220000 0.000000 m 33.750000 -79.000000 34.333333333333336 36.166666666666664 " },
    { "-tm 1500000 0 feet 47 -120.833333 0.99996 -nad27", "-nad27 -tm 457200.000000 0.000000 m 47.000000 -120.833333 0.999960 -feet " },
    { "-aeac 0 0 m 23 -96 29.5 45.5 -gda2020", "-gda2020 -aeac 0.000000 0.000000 m 23.000000 -96.000000 29.500000 45.500000 " },
    { "-ellipsoid 3 -latlong", "-ellipsoid 3 -latlong " },
    { "-grs80 -ecef", "-ellipsoid 11 -ecef " },
    { "-sp83 CO_N -vertical_navd88_geoid12b", "-epsg 26953 -vertical_navd88 " },
    { "-sp27 HI_1 -vertical_epsg 5703", "-epsg 26761 -surveyfeet -vertical_epsg 5703 " },
    { "-longlat -vertical_nn2000 -target_utm auto -target_precision 0.01",
      "-wgs84 -longlat -vertical_nn2000 -target_utm auto -target_precision 0.010000 " },
    { "-utm 32U -target_utm 33s -target_feet -target_elevation_survey_feet -target_elevation_precision 0.001",
      "-wgs84 -utm 32n -target_utm 33K -target_feet -target_elevation_surveyfeet -target_elevation_precision 0.001000 " },
    { "-etrs89 -target_tm 500000 0 m 0 9 0.9996 -target_epsg 25832", "-target_epsg 25832 " },
    { "-osgb1936 -target_lcc 1 2 ft 40 -100 35 45", "-osgb1936 -target_lcc 0.304800 0.609600 m 40.000000 -100.000000 35.000000 45.000000 -target_feet " },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.line);
    Args a(r.line);
    GeoProjectionConverter first;
    // Asserted, because after a failed parse neither rest() nor unparse would mean anything.
    ASSERT_TRUE(first.parse(a.argc(), a.argv.data()));
    EXPECT_EQ(a.rest(), "");
    const std::string text = first.unparse();
    EXPECT_EQ(text, r.unparsed);
    Args b(text);
    GeoProjectionConverter second;
    ASSERT_TRUE(second.parse(b.argc(), b.argv.data()));
    EXPECT_EQ(second.unparse(), text);
    // The prj text compares the projection parameters that the getters below do not cover.
    EXPECT_EQ(prj_of(second), prj_of(first));
    EXPECT_EQ(second.get_gcs_code(), first.get_gcs_code());
    EXPECT_EQ(second.get_ellipsoid()->id, first.get_ellipsoid()->id);
    EXPECT_EQ(second.get_coordinates2meter(), first.get_coordinates2meter());
    EXPECT_EQ(second.get_VerticalCSTypeGeoKey(), first.get_VerticalCSTypeGeoKey());
  }
}

TEST(GeoOptions, Values)
{
  Args lcc("-lcc 1640416.666667 0 survey_feet 47 -120.833333 47.5 48.733333");
  GeoProjectionConverter g;
  ASSERT_TRUE(g.parse(lcc.argc(), lcc.argv.data()));
  // The expected easting is the given value times 0.3048006096012 m per survey foot, compared
  // exactly; this is the 500000.00000007 m in the round-trip rows.
  EXPECT_EQ(((const GeoProjectionParametersLCC*)g.get_projection())->lcc_false_easting_meter, 1640416.666667 * 0.3048006096012);
  EXPECT_STREQ(g.get_coordinate_unit_description_string(FALSE, TRUE), "surveyfeet");
  Args tm("-tm 1500000 0 ft 47 -120.833333 0.99996");
  // The same converter parses again, and the new projection replaces the survey-feet LCC: 1500000
  // ft × 0.3048 = 457200 m.
  ASSERT_TRUE(g.parse(tm.argc(), tm.argv.data()));
  EXPECT_EQ(((const GeoProjectionParametersTM*)g.get_projection())->tm_false_easting_meter, 457200.0);

  // the zone text is rewritten in place
  Args utm("-utm 10s");
  ASSERT_TRUE(g.parse(utm.argc(), utm.argv.data()));
  const GeoProjectionParametersUTM* p = (const GeoProjectionParametersUTM*)g.get_projection();
  EXPECT_EQ(p->utm_zone_number, 10);
  EXPECT_FALSE(p->utm_northern_hemisphere);

  // -ellipsoid alone makes the datum user-defined
  Args ellipsoid("-ellipsoid 5");
  // A fresh converter, so that the projection and units left in g do not mix into the ellipsoid
  // case.
  GeoProjectionConverter e;
  ASSERT_TRUE(e.parse(ellipsoid.argc(), ellipsoid.argv.data()));
  EXPECT_EQ(e.get_gcs_code(), -1);
  EXPECT_EQ(e.get_GeogGeodeticDatumGeoKey(), 0);
  // With the datum user-defined, the gcs code is -1 and the datum key is 0, yet the geographic
  // type key reports 4267.
  EXPECT_EQ(e.get_GeographicTypeGeoKey(), 4267);

  // the program path, -h, -v and unknown options
  Args help("-v -foo -h -utm 32n");
  GeoProjectionConverter h;
  // parse succeeds, yet every word after the program path stays in place, -utm 32n included, and
  // no projection is set.
  ASSERT_TRUE(h.parse(help.argc(), help.argv.data()));
  EXPECT_STREQ(h.get_program_path(), "program");
  EXPECT_EQ(help.rest(), "-v -foo -h -utm 32n ");
  EXPECT_FALSE(h.has_projection());
  // arguments that do not begin with '-' are no options, whatever follows their first character
  Args other("-vertical_foo -nad83 xutm 32n +feet _latlong");
  // Only -nad83 is consumed. The -vertical_foo word stays unconsumed, and neither a projection nor
  // coordinate units are set.
  ASSERT_TRUE(h.parse(other.argc(), other.argv.data()));
  EXPECT_EQ(other.rest(), "-vertical_foo xutm 32n +feet _latlong ");
  EXPECT_FALSE(h.has_projection());
  EXPECT_FALSE(h.has_coordinate_units());
}

TEST(GeoOptions, Messages)
{
  struct Row { const char* line; bool ok; const char* message; };
  // The order matters: "-utm 32north -v" prints nothing, while "-v -utm 32north" reports the
  // projection, so -v only affects the options after it.
  const Row rows[] =
  {
    { "-utm 32north -v", true, "" },
    { "-v -utm 32north", true, "using projection UTM 'UTM zone 32N'\n" },
    { "-v -target_utm auto", true, "using target projection UTM 'auto select'\n" },
    { "-v -nad83", true, "using datum 'NAD83' with ellipsoid 'GRS 1980'\n" },
    { "-v -epsg 32632", true, "using projection EPSG code 32632\n" },
    { "-v -sp83 KY_N", true, "using state plane 'KY_N' (NAD83 LCC) 'NAD83 / Kentucky North'\n" },
    { "-utm auto", false, "ERROR: utm zone 'auto' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n" },
    { "-utm 32x", false, "ERROR: utm zone '32x' is unknown. use '32north', '55south', '10n', '56s', '17U', or '49L'\n" },
    { "-nad83_foo", false, "ERROR: unknown datum '-nad83_foo'.\n" },
    { "-vertical_navd88_geoid18", true, "WARNING: unknown specialization of NAVD88 '_geoid18'\n" },
    { "-epsg 70000", false, "ERROR: '-epsg' needs 1 argument: EPSG code but 70000 is not a valid code\n" },
    { "-epsg abc", false, "ERROR: '-epsg' needs 1 argument: EPSG code but 'abc' is not a valid code\n" },
    // read as an unsigned decimal: a sign wraps around
    { "-vertical_epsg -1", false, "ERROR: '-vertical_epsg' needs 1 argument: EPSG code but 4294967295 is not a valid code\n" },
    { "-target_epsg", false, "ERROR: '-target_epsg' needs 1 argument: EPSG code\n" },
    { "-epsg 12345", false, "EPSG code 12345 not found in 'pcs.csv' file\nERROR: unknown EPSG code in '-epsg 12345'.\n" },
    { "-vertical_epsg 17", false,
      "EPSG code 17 not found in 'vertcs.csv' file\nset_VerticalCSTypeGeoKey: look-up for 17 not implemented\nERROR: unknown vertical EPSG code in '-vertical_epsg 17'.\n" },
    { "-ellipsoid", false, "ERROR: '-ellipsoid' needs 1 argument: ellipsoid_id\n" },
    { "-lcc 1 2 yards 3 4 5 6", false,
      "ERROR: wrong options for '-lcc'. use like shown in these examples:\n"
      "  -lcc 609601.22 0 meter 33.75 -79 34.33333 36.16666\n"
      "  -lcc 1640416.666667 0 survey_feet 47.000000 -120.833333 47.5 48.733333\n"
      "  -lcc 1500000 0 feet 47.000000 -120.833333 47.5 48.733333\n" },
    { "-target_tm 1 2 yards 3 4 5", false,
      "ERROR: wrong options for '-target_tm'. use like shown in these examples:\n"
      "  -target_tm 500000 0 meter 0 -93 0.99996\n"
      "  -target_tm 1500000 0 feet 47 -120.833333 0.99996\n"
      "  -target_tm 1640416.666667 0 survey_feet 47 -120.833333 0.99996\n" },
    // arguments that are missing or no numbers
    { "-lcc 1 2", false,
      "ERROR: '-lcc' needs 7 arguments: false_easting false_northing unit latitude_of_origin central_meridian first_std_parallel second_std_parallel\n" },
    { "-utm", false, "ERROR: '-utm' needs 1 argument: zone\n" },
    { "-sp27", false, "ERROR: '-sp27' needs 1 argument: state plane zone\n" },
    { "-target_precision", false, "ERROR: '-target_precision' needs 1 argument: precision\n" },
    { "-target_precision x", false, "ERROR: '-target_precision' needs 1 argument: precision but 'x' is not a number\n" },
  };
  // Each row uses a new converter, so one row's state or messages cannot carry into the next.
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.line);
    Args a(r.line);
    GeoProjectionConverter g;
    testing::internal::CaptureStderr();
    // The BOOL is turned into bool with != FALSE before it is compared with r.ok.
    EXPECT_EQ(g.parse(a.argc(), a.argv.data()) != FALSE, r.ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
  }

  // an unknown state-plane zone lists the zones of its datum
  Args sp("-sp83 XX");
  // One converter serves both listings. Each parse fails, and only the captured text is checked.
  GeoProjectionConverter g;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(g.parse(sp.argc(), sp.argv.data()));
  const std::string listing = testing::internal::GetCapturedStderr();
  // Only the first line is compared exactly. The zone listing is checked through two entries found
  // inside it.
  EXPECT_EQ(listing.substr(0, listing.find('\n') + 1), "ERROR: bad state code in '-sp83 XX'.\n");
  EXPECT_NE(listing.find("\nAK_10 - false east/north: 1e+06/0 [m]"), std::string::npos);
  EXPECT_NE(listing.find("\nWY_W - false east/north"), std::string::npos);

  // an unknown ellipsoid lists the known ones
  Args ellipsoid("-ellipsoid 99");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(g.parse(ellipsoid.argc(), ellipsoid.argv.data()));
  const std::string ellipsoids = testing::internal::GetCapturedStderr();
  // The header line is followed by one line per known ellipsoid, and one of them is checked
  // verbatim.
  EXPECT_EQ(ellipsoids.substr(0, ellipsoids.find('\n') + 1), "ERROR: ellipsoid with id 99 is unknown. use one of those: \n");
  EXPECT_NE(ellipsoids.find("\n  24 - Indonesian National 1974 (6.37816e+06 0.00669461)\n"), std::string::npos);
}

// unparse names every datum and vertical datum with the keyword parse reads
TEST(GeoOptions, UnparseKeywordsOfDatumsAndVerticalDatums)
{
  struct Row { const char* line; const char* unparsed; };
  // Most keywords come back unchanged, but "-vertical_navd29" unparses as "-vertical_ngvd29" and a
  // NAVD88 geoid suffix is dropped to "-vertical_navd88".
  const Row rows[] =
  {
    { "-wgs84 -utm 32n", "-wgs84 -utm 32n " }, { "-nad27 -utm 32n", "-nad27 -utm 32n " }, { "-nad83 -utm 32n", "-nad83 -utm 32n " },
    { "-nad83_2011 -utm 32n", "-nad83_2011 -utm 32n " }, { "-nad83_harn -utm 32n", "-nad83_harn -utm 32n " },
    { "-nad83_csrs -utm 32n", "-nad83_csrs -utm 32n " }, { "-nad83_pa11 -utm 32n", "-nad83_pa11 -utm 32n " },
    { "-gda94 -utm 32n", "-gda94 -utm 32n " }, { "-gda2020 -utm 32n", "-gda2020 -utm 32n " }, { "-etrs89 -utm 32n", "-etrs89 -utm 32n " },
    { "-osgb1936 -utm 32n", "-osgb1936 -utm 32n " }, { "-wgs72 -utm 32n", "-wgs72 -utm 32n " },
    { "-epsg 32632 -vertical_wgs84", "-epsg 32632 -vertical_wgs84 " }, { "-epsg 32632 -vertical_navd29", "-epsg 32632 -vertical_ngvd29 " },
    { "-epsg 32632 -vertical_ngvd29", "-epsg 32632 -vertical_ngvd29 " }, { "-epsg 32632 -vertical_navd88_geoid12a", "-epsg 32632 -vertical_navd88 " },
    { "-epsg 32632 -vertical_cgvd2013", "-epsg 32632 -vertical_cgvd2013 " }, { "-epsg 32632 -vertical_evrf2007", "-epsg 32632 -vertical_evrf2007 " },
    { "-epsg 32632 -vertical_cgvd28", "-epsg 32632 -vertical_cgvd28 " }, { "-epsg 32632 -vertical_dvr90", "-epsg 32632 -vertical_dvr90 " },
    { "-epsg 32632 -vertical_nn2000", "-epsg 32632 -vertical_nn2000 " }, { "-epsg 32632 -vertical_nn54", "-epsg 32632 -vertical_nn54 " },
    { "-epsg 32632 -vertical_dhhn92", "-epsg 32632 -vertical_dhhn92 " }, { "-epsg 32632 -vertical_dhhn2016", "-epsg 32632 -vertical_dhhn2016 " },
    { "-epsg 32632 -vertical_nzvd2016", "-epsg 32632 -vertical_nzvd2016 " }, { "-epsg 32632 -vertical_epsg 5703", "-epsg 32632 -vertical_epsg 5703 " },
  };
  // A new converter per row, so that each unparse reflects that line alone.
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.line);
    Args a(r.line);
    GeoProjectionConverter g;
    ASSERT_TRUE(g.parse(a.argc(), a.argv.data()));
    EXPECT_EQ(g.unparse(), r.unparsed);
  }
}

TEST(GeoOptions, UnparseIntoABuffer)
{
  GeoProjectionConverter g;
  // Printed with six decimals, each 1e300 yields more than 300 characters, far more than the
  // 64-byte buffer holds.
  g.set_lambert_conformal_conic_projection(1e300, 1e300, 40, -100, 35, 45, 0);
  const std::string text = g.unparse();
  char small[64];
  // A buffer that is too small returns -1 and is left holding an empty string, not a truncated
  // text.
  EXPECT_EQ(g.unparse(small, sizeof(small)), -1);
  EXPECT_STREQ(small, "");
  // One byte more than the text leaves room for the terminating NUL. The return value is the
  // length without it.
  std::vector<char> large(text.size() + 1);
  EXPECT_EQ(g.unparse(large.data(), (I32)large.size()), (I32)text.size());
  EXPECT_EQ(std::string(large.data()), text);
}

} // namespace
