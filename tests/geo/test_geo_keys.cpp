// GeoTIFF keys: reading key directories, building them for every kind, and
// refusing malformed ones without reading outside the given parameters.
#include <gtest/gtest.h>

#include "geo/geoprojectionconverter.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{

struct Keys
{
  std::vector<GeoKeyEntry> keys;
  std::vector<double> doubles;
  Keys& key(U16 id, U16 value) { keys.push_back({ id, 0, 1, value }); return *this; }
  Keys& dbl(U16 id, double value)
  {
    keys.push_back({ id, 34736, 1, (U16)doubles.size() });
    doubles.push_back(value);
    return *this;
  }
  BOOL apply(GeoProjectionConverter& g, char* description = 0) const
  {
    return g.set_projection_from_geo_keys((I32)keys.size(), keys.data(), 0, 0, (I32)doubles.size(), doubles.data(), description);
  }
};

TEST(GeoKeys, ReadingKeyDirectories)
{
  {
    GeoProjectionConverter g;
    ASSERT_TRUE(Keys().key(1024, 1).key(3072, 32617).key(3076, 9001).apply(g));
    const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)g.get_projection();
    EXPECT_EQ(utm->utm_zone_number, 17);
    EXPECT_TRUE(utm->utm_northern_hemisphere);
    EXPECT_EQ(g.get_gcs_code(), 4326);
    EXPECT_EQ(g.get_coordinates2meter(), 1.0);
  }
  {
    GeoProjectionConverter g;
    ASSERT_TRUE(Keys().key(1024, 2).key(2048, 4326).apply(g));
    EXPECT_EQ(g.get_projection()->type, GEO_PROJECTION_LONG_LAT);
  }
  {
    // the unit key before the code still holds: units apply after all keys
    GeoProjectionConverter g;
    ASSERT_TRUE(Keys().key(3076, 9002).key(1024, 1).key(3072, 32617).apply(g));
    EXPECT_EQ(g.get_coordinates2meter(), 0.3048);
  }
  {
    // the central meridian of a transverse Mercator in ProjNatOriginLongGeoKey is accepted
    GeoProjectionConverter g;
    char description[GEO_DESCRIPTION_SIZE];
    ASSERT_TRUE(Keys().key(1024, 1).key(3072, 32767).key(3075, 1).dbl(3080, -2).dbl(3081, 49).dbl(3092, 0.9996012717)
                      .dbl(3082, 400000).dbl(3083, -100000).apply(g, description));
    EXPECT_STREQ(description, "generic transverse mercator");
    const GeoProjectionParametersTM* tm = (const GeoProjectionParametersTM*)g.get_projection();
    EXPECT_EQ(tm->tm_long_meridian_degree, -2);
  }
  {
    // a Lambert projection with the false origin keys
    GeoProjectionConverter g;
    ASSERT_TRUE(Keys().key(1024, 1).key(3072, 32767).key(3075, 8).dbl(3078, 35).dbl(3079, 45).dbl(3084, -100).dbl(3085, 40)
                      .dbl(3086, 1000).dbl(3087, 2000).apply(g));
    const GeoProjectionParametersLCC* lcc = (const GeoProjectionParametersLCC*)g.get_projection();
    EXPECT_EQ(lcc->lcc_false_easting_meter, 1000);
    EXPECT_EQ(lcc->lcc_false_northing_meter, 2000);
    EXPECT_EQ(lcc->lcc_lat_origin_degree, 40);
    EXPECT_EQ(lcc->lcc_long_meridian_degree, -100);
  }
  {
    // Hotine without a rectified grid angle takes the azimuth
    GeoProjectionConverter g;
    ASSERT_TRUE(Keys().key(1024, 1).key(3072, 32767).key(3075, 3).dbl(3088, -86).dbl(3089, 45.3).dbl(3094, 337.25556).dbl(3093, 0.9996)
                      .dbl(3082, 2546731.496).dbl(3083, -4354009.816).apply(g));
    const GeoProjectionParametersHOM* hom = (const GeoProjectionParametersHOM*)g.get_projection();
    EXPECT_EQ(hom->hom_rectified_grid_angle_degree, 337.25556);
  }
  {
    // a transverse Mercator that lacks its scale is not set, and the result says so
    GeoProjectionConverter g;
    EXPECT_FALSE(Keys().key(1024, 1).key(3072, 32767).key(3075, 1).dbl(3088, -2).dbl(3081, 49).dbl(3082, 400000).dbl(3083, 0).apply(g));
    EXPECT_FALSE(g.has_projection());
  }
  {
    // a refused transform: its message and no projection, even after 1024 = 2
    GeoProjectionConverter g;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Keys().key(1024, 2).key(3072, 32767).key(3075, 7).key(3075, 99).apply(g));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ProjCoordTransGeoKey: CT_Mercator not implemented\nProjCoordTransGeoKey: look-up for 99 not implemented\n");
    EXPECT_FALSE(g.has_projection());
  }
  {
    // the datum key of a known system (NAD83(HARN): GCS 4152, datum 6152) is
    // taken silently, the system giving the datum; an unknown datum is named
    for (const auto& row : std::vector<std::pair<U16, std::string>>{
             { 6152, "" }, { 6759, "" }, { 1116, "" }, { 6999, "GeogGeodeticDatumGeoKey: look-up for 6999 not implemented\n" } })
    {
      GeoProjectionConverter g;
      testing::internal::CaptureStderr();
      ASSERT_TRUE(Keys().key(1024, 2).key(2048, 4152).key(2050, row.first).apply(g));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), row.second) << row.first;
      EXPECT_EQ(g.get_gcs_code(), 4152);
    }
  }
  {
    // an ellipsoid-only code makes a user-defined datum on that ellipsoid
    GeoProjectionConverter g;
    ASSERT_TRUE(Keys().key(1024, 2).key(2048, 4001).apply(g));
    EXPECT_EQ(g.get_ellipsoid()->id, 1);
    EXPECT_EQ(g.get_gcs_code(), -1);
    EXPECT_EQ(g.get_GeographicTypeGeoKey(), 4001);
  }
}

TEST(GeoKeys, MalformedDirectoriesAreRefused)
{
  // parameter keys whose index lies outside the doubles, or that do not point
  // into the double parameters at all, are skipped with a warning
  std::vector<GeoKeyEntry> keys = { { 1024, 0, 1, 1 }, { 3072, 0, 1, 32767 }, { 3075, 0, 1, 1 }, { 3088, 34736, 1, 0 },
                                    { 3081, 34736, 1, 1 }, { 3092, 34736, 1, 60000 }, { 3082, 0, 1, 2 }, { 3083, 34736, 2, 3 } };
  const double doubles[4] = { -2, 49, 0.9996, 400000 };
  GeoProjectionConverter g;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(g.set_projection_from_geo_keys((I32)keys.size(), keys.data(), 0, 0, 4, doubles));
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("ignoring GeoTIFF key 3092"), std::string::npos);
  EXPECT_NE(messages.find("ignoring GeoTIFF key 3082"), std::string::npos);
  EXPECT_NE(messages.find("ignoring GeoTIFF key 3083"), std::string::npos);
  EXPECT_FALSE(g.has_projection());
  // the getters read only the stored copy, within its bounds
  EXPECT_EQ(g.get_GeogSemiMajorAxisGeoKey(), 0.0);
  // nothing given at all
  EXPECT_FALSE(g.set_projection_from_geo_keys(0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(g.set_projection_from_geo_keys(3, 0, 0, 0, 0, 0));
}

// Keys, units and vertical datum that came from a file go with its projection.
TEST(GeoKeys, StoredKeysLeaveWithTheirProjection)
{
  GeoProjectionConverter g;
  ASSERT_TRUE(Keys().key(1024, 1).key(3072, 26917).key(3076, 9002).key(4099, 9003).key(4096, 5103).apply(g));
  EXPECT_EQ(g.get_coordinates2meter(), 0.3048);
  EXPECT_EQ(g.get_ProjectedCSTypeGeoKey(), 26917);
  EXPECT_EQ(g.get_VerticalCSTypeGeoKey(), 5103);
  g.reset_projection(TRUE);
  EXPECT_EQ(g.get_ProjectedCSTypeGeoKey(), 0);
  EXPECT_EQ(g.get_coordinates2meter(), 1.0);
  EXPECT_EQ(g.get_elevation2meter(), 1.0);
  EXPECT_EQ(g.get_VerticalCSTypeGeoKey(), 0);
  // the next file has only a code: meters, not the feet of the previous file
  ASSERT_TRUE(Keys().key(1024, 1).key(3072, 32617).apply(g));
  EXPECT_EQ(g.get_coordinates2meter(), 1.0);
  EXPECT_EQ(g.get_ProjLinearUnitsGeoKey(), 9001);
  // units given on the command line come back when the file's projection goes
  GeoProjectionConverter options;
  options.set_feet();
  ASSERT_TRUE(Keys().key(1024, 1).key(3072, 32617).key(3076, 9001).apply(options));
  EXPECT_EQ(options.get_coordinates2meter(), 1.0);
  options.reset_projection(TRUE);
  EXPECT_EQ(options.get_coordinates2meter(), 0.3048);
  options.set_utm_projection("17N", 0);
  options.reset_projection(TRUE);
  EXPECT_EQ(options.get_coordinates2meter(), 0.3048);
}

// Keys built for a projection and read back on a fresh converter, in reverse
// order, give the same projection and the same longitude and latitude.
TEST(GeoKeys, BuildAndReadBackEveryKind)
{
  struct Row { const char* name; std::function<void(GeoProjectionConverter&)> setup; int num_keys; int num_doubles; };
  const Row rows[] =
  {
    { "utm code", [](GeoProjectionConverter& g) { g.set_epsg_code(32632); }, 4, 0 },
    { "utm code in feet with vertical", [](GeoProjectionConverter& g) { g.set_epsg_code(26915); g.set_feet(); g.set_VerticalCSTypeGeoKey(5103); }, 5, 0 },
    { "state plane in survey feet", [](GeoProjectionConverter& g) { g.set_epsg_code(2263); }, 4, 0 },
    { "lcc", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_lambert_conformal_conic_projection(609601.22, 0, 33.75, -79, 34.33333, 36.16666, 0); }, 12, 6 },
    { "tm survey feet", [](GeoProjectionConverter& g) { g.set_survey_feet(); g.set_transverse_mercator_projection(500000, 0, 47, -120.833333, 0.99996, 0); }, 11, 5 },
    { "aeac", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_albers_equal_area_conic_projection(100, 200, 23, -96, 29.5, 45.5, 0); g.set_VerticalCSTypeGeoKey(5103); }, 13, 6 },
    { "hom", [](GeoProjectionConverter& g) { g.set_gcs(4152); g.set_hotine_oblique_mercator_projection(2546731.496, -4354009.816, 45.30916666666667, -86, 337.25556, 337.25556, 0.9996, 0); }, 13, 7 },
    { "os", [](GeoProjectionConverter& g) { g.set_gcs(4258); g.set_oblique_stereographic_projection(155000, 463000, 52.15616055555556, 5.387638888888889, 0.9999079, 0); }, 11, 5 },
    { "utm on an ellipsoid without code", [](GeoProjectionConverter& g) { g.set_gcs(4277); g.set_utm_projection("30U", 0); }, 11, 5 },
    { "longlat", [](GeoProjectionConverter& g) { g.set_longlat_projection(0); }, 3, 0 },
    { "ecef", [](GeoProjectionConverter& g) { g.set_ecef_projection(0); }, 2, 0 },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.name);
    GeoProjectionConverter a;
    r.setup(a);
    I32 num_keys = 0, num_doubles = 0;
    GeoKeyEntry* keys = 0;
    F64* doubles = 0;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(a.get_geo_keys_from_projection(&num_keys, &keys, &num_doubles, &doubles));
    EXPECT_EQ(num_keys, r.num_keys);
    EXPECT_EQ(num_doubles, r.num_doubles);
    EXPECT_EQ(doubles == 0, r.num_doubles == 0);
    std::reverse(keys, keys + num_keys);
    GeoProjectionConverter b;
    ASSERT_TRUE(b.set_projection_from_geo_keys(num_keys, keys, 0, 0, num_doubles, doubles));
    testing::internal::GetCapturedStderr();
    free(keys);
    free(doubles);
    EXPECT_EQ(b.get_projection()->type, a.get_projection()->type == GEO_PROJECTION_UTM && r.num_doubles ? GEO_PROJECTION_TM : a.get_projection()->type);
    EXPECT_EQ(b.get_coordinates2meter(), a.get_coordinates2meter());
    EXPECT_EQ(b.get_elevation2meter(), a.get_elevation2meter());
    EXPECT_EQ(b.get_VerticalCSTypeGeoKey(), a.get_VerticalCSTypeGeoKey());
    EXPECT_EQ(b.get_ellipsoid()->id, a.get_ellipsoid()->id);
    const double point[3] = { 450000 / a.get_coordinates2meter(), 5100000 / a.get_coordinates2meter(), 10 };
    const double ecef[3] = { 4198944.6, 174747.2, 4781886.9 };
    const double* p = (a.get_projection()->type == GEO_PROJECTION_ECEF) ? ecef : point;
    double lon_a, lat_a, lon_b, lat_b, ele;
    ASSERT_TRUE(a.to_lon_lat_ele(p, &lon_a, &lat_a, &ele));
    ASSERT_TRUE(b.to_lon_lat_ele(p, &lon_b, &lat_b, &ele));
    // the UTM written as transverse Mercator uses the other series: sub-millimeter
    EXPECT_NEAR(lon_a, lon_b, 1e-8);
    EXPECT_NEAR(lat_a, lat_b, 1e-8);
  }
  GeoProjectionConverter none;
  I32 n, nd;
  GeoKeyEntry* keys;
  F64* doubles;
  EXPECT_FALSE(none.get_geo_keys_from_projection(&n, &keys, &nd, &doubles));
  none.set_no_projection(0);
  EXPECT_FALSE(none.get_geo_keys_from_projection(&n, &keys, &nd, &doubles));
}

TEST(GeoKeys, WriterGetters)
{
  GeoProjectionConverter g;
  g.set_epsg_code(26915);
  EXPECT_EQ(g.get_GTModelTypeGeoKey(), 1);
  EXPECT_EQ(g.get_GeographicTypeGeoKey(), 4269);
  EXPECT_EQ(g.get_GeogGeodeticDatumGeoKey(), 6269);
  EXPECT_EQ(g.get_GeogEllipsoidGeoKey(), 7019);
  // the NAD83 realisations name their own datums
  g.set_gcs(4617);
  EXPECT_EQ(g.get_GeogGeodeticDatumGeoKey(), 6140);
  g.set_gcs(6318);
  EXPECT_EQ(g.get_GeogGeodeticDatumGeoKey(), 1116);
  g.set_longlat_projection(0);
  EXPECT_EQ(g.get_GTModelTypeGeoKey(), 2);
  // stored keys answer first, also for doubles within bounds
  const GeoKeyEntry keys[] = { { 1024, 0, 1, 2 }, { 2048, 0, 1, 4326 }, { 2057, 34736, 1, 0 } };
  const double doubles[] = { 6378137.0 };
  GeoProjectionConverter s;
  ASSERT_TRUE(s.set_projection_from_geo_keys(3, keys, 0, 0, 1, doubles));
  EXPECT_EQ(s.get_GeogSemiMajorAxisGeoKey(), 6378137.0);
  EXPECT_EQ(s.get_GeogInvFlatteningGeoKey(), 0.0);
  // stored unit keys answer for the source side, also with units the converter cannot convert
  GeoProjectionConverter u;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Keys().key(1024, 1).key(3072, 32617).key(3076, 9036).key(4099, 9036).apply(u));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "set_VerticalUnitsGeoKey: look-up for 9036 not implemented\nset_ProjLinearUnitsGeoKey: look-up for 9036 not implemented\n");
  EXPECT_EQ(u.get_ProjLinearUnitsGeoKey(TRUE), 9036);
  EXPECT_EQ(u.get_VerticalUnitsGeoKey(TRUE), 9036);
  EXPECT_EQ(u.get_ProjLinearUnitsGeoKey(FALSE), 9001);
  EXPECT_EQ(u.get_VerticalUnitsGeoKey(FALSE), 9001);
  u.reset_projection(TRUE);
  EXPECT_EQ(u.get_ProjLinearUnitsGeoKey(TRUE), 9001);
}

} // namespace

// A run that takes each input's projection from its keys returns the
// converter to the state before the first input: after a NAD27 input, a
// transverse Mercator without a datum key, a key list with its ellipsoid only
// as numbers and one that sets no projection describe themselves as on a
// converter that saw nothing else, with the datum and units of the options.
TEST(GeoKeys, EachInputStartsFromTheStateBeforeTheFirst)
{
  auto tm = []() { return Keys().key(1024, 1).key(3072, 32767).key(3075, 1).dbl(3080, -93.0).dbl(3081, 0.0).dbl(3082, 500000.0).dbl(3083, 0.0).dbl(3092, 0.9996); };
  const Keys inputs[] = {
      Keys().key(1024, 1).key(3072, 26715).key(3076, 9002).key(4099, 9003),
      tm(),
      tm().key(2048, 32767).key(2056, 32767).dbl(2057, 6378206.4).dbl(2059, 294.9786982),
      Keys().key(1024, 1).key(3072, 26715),
      Keys().key(4096, 5103),
      tm(),
  };
  const std::function<void(GeoProjectionConverter&)> options[] = {
      [](GeoProjectionConverter&) {},
      [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_feet(); g.set_elevation_survey_feet(); },
  };
  for (const auto& option : options)
  {
    GeoProjectionConverter used;
    option(used);
    const GeoProjectionConverter::InputStart start = used.get_input_start();
    for (size_t i = 0; i < sizeof(inputs) / sizeof(inputs[0]); i++)
    {
      SCOPED_TRACE(i);
      if (i) used.start_input(start);
      GeoProjectionConverter alone;
      option(alone);
      const BOOL set = inputs[i].apply(alone);
      EXPECT_EQ(set, inputs[i].apply(used));
      EXPECT_EQ(alone.get_gcs_code(), used.get_gcs_code());
      EXPECT_EQ(alone.get_datum_code(), used.get_datum_code());
      EXPECT_EQ(alone.get_GeogEllipsoidGeoKey(), used.get_GeogEllipsoidGeoKey());
      EXPECT_EQ(alone.get_ellipsoid()->id, used.get_ellipsoid()->id);
      EXPECT_EQ(alone.get_coordinates2meter(), used.get_coordinates2meter());
      EXPECT_EQ(alone.get_elevation2meter(), used.get_elevation2meter());
      EXPECT_EQ(alone.get_VerticalCSTypeGeoKey(), used.get_VerticalCSTypeGeoKey());
      I32 length[2] = {0, 0};
      CHAR* prj[2] = {nullptr, nullptr};
      alone.get_prj_from_projection(&length[0], &prj[0]);
      used.get_prj_from_projection(&length[1], &prj[1]);
      EXPECT_EQ(std::string(prj[0] ? prj[0] : ""), std::string(prj[1] ? prj[1] : ""));
      free(prj[0]);
      free(prj[1]);
      const F64 point[3] = {510000.0, 4980000.0, 100.0};
      F64 a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
      EXPECT_EQ(alone.to_lon_lat_ele(point, &a[0], &a[1], &a[2]), used.to_lon_lat_ele(point, &b[0], &b[1], &b[2]));
      for (int k = 0; k < 3; k++) EXPECT_EQ(a[k], b[k]) << k;
    }
    // the state of the start is the one given back
    used.start_input(start);
    EXPECT_FALSE(used.has_projection(TRUE));
    GeoProjectionConverter fresh;
    option(fresh);
    EXPECT_EQ(fresh.get_gcs_code(), used.get_gcs_code());
    EXPECT_EQ(fresh.get_coordinates2meter(), used.get_coordinates2meter());
    EXPECT_EQ(fresh.get_elevation2meter(), used.get_elevation2meter());
  }
}
