// EPSG codes: built-in UTM ranges, approximations, pcs.csv definitions
// (parameters checked against `projinfo -o PROJ EPSG:<code>` of PROJ 9.1.1),
// units, vertical datums and the way back to codes.
#include <gtest/gtest.h>

#include "geo/geoprojectionconverter.hpp"

#include <functional>
#include <string>

namespace
{

TEST(GeoEpsg, AngleUnits)
{
  // Each row gives a value in an EPSG angle unit and the degrees it must convert to. Every row
  // must report the unit as known.
  struct Row { double value; int unit; double degrees; };
  // Unit 9110 packs degrees, minutes and seconds into one decimal: 45.3030 is 45°30'30", which is
  // 45+30/60+30/3600 = 45.508333. A sign, as in -0.3 → -0.5, applies to the whole angle. Unit 9105
  // turns 100 into 90, and 9102 keeps the degrees as they are.
  const Row rows[] =
  {
    { 46.570866, 9110, 46.95240555555556 },
    { 52.0922178, 9110, 52.15616055555556 },
    { -0.3, 9110, -0.5 },
    { 45.3030, 9110, 45.50833333333333 },
    { -45.3030, 9110, -45.50833333333333 },
    { 0.0, 9110, 0.0 },
    { 100.0, 9105, 90.0 },
    { 12.25, 9102, 12.25 },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.value);
    BOOL known = FALSE;
    // The tolerance of 1e-13 requires the packed fields to be split without visible loss. For
    // example, 46.570866 is 46°57'08.66", which gives 46.95240555555556.
    EXPECT_NEAR(angle_to_degrees(r.value, r.unit, &known), r.degrees, 1e-13);
    EXPECT_TRUE(known);
  }
  testing::internal::CaptureStderr();
  BOOL known = TRUE;
  // An unknown unit returns 0, clears the known flag and prints exactly one error line.
  EXPECT_EQ(angle_to_degrees(1.0, 9101, &known), 0.0);
  EXPECT_FALSE(known);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: unit 9101 not known\n");

  // 1500000 feet of unit 9002 at 0.3048 m each come to 457200 m exactly. Unit 9003 uses the
  // survey-foot factor, and unknown 9005 follows the same contract as unknown angle units.
  EXPECT_EQ(length_to_meter(1500000, 9002), 457200.0);
  EXPECT_EQ(length_to_meter(1640416.666667, 9003), 1640416.666667 * 0.3048006096012);
  testing::internal::CaptureStderr();
  EXPECT_EQ(length_to_meter(1.0, 9005, &known), 0.0);
  EXPECT_FALSE(known);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: unit 9005 not known\n");
}

TEST(GeoEpsg, BuiltInCodes)
{
  // Each row gives a projected code that must be set as UTM, with the GCS it implies, the zone,
  // the hemisphere and the name.
  struct Row { int code; int gcs; int zone; bool north; const char* name; };
  const Row rows[] =
  {
    { 32632, 4326, 32, true, "WGS 84 / UTM 32N" },
    { 32760, 4326, 60, false, "WGS 84 / UTM 60S" },
    { 3158, 4617, 14, true, "NAD83(CSRS) / UTM 14N" },
    { 3157, 4617, 10, true, "NAD83(CSRS) / UTM 10N" },
    { 28355, 4283, 55, false, "GDA94 / MGA 55S" },
    { 7856, 7844, 56, false, "GDA2020 / MGA 56S" },
    { 26915, 4269, 15, true, "NAD83 / UTM 15N" },
    { 29185, 4291, 25, false, "SAD69 / UTM 25S" },
    { 26703, 4267, 3, true, "NAD27 / UTM 3N" },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.code);
    GeoProjectionConverter g;
    // set_feet() comes first, yet the coordinate factor checked below must still come out at 1.0.
    g.set_feet();
    char description[GEO_DESCRIPTION_SIZE];
    ASSERT_TRUE(g.set_epsg_code(r.code, description));
    const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)g.get_projection();
    ASSERT_EQ(utm->type, GEO_PROJECTION_UTM);
    EXPECT_EQ(g.get_gcs_code(), r.gcs);
    EXPECT_EQ(utm->utm_zone_number, r.zone);
    EXPECT_EQ(utm->utm_northern_hemisphere != FALSE, r.north);
    EXPECT_STREQ(utm->name, r.name);
    EXPECT_STREQ(description, r.name);
    // The UTM block keeps the code it was set from in geokey, and get_ProjectedCSTypeGeoKey must
    // return that code.
    EXPECT_EQ(utm->geokey, r.code);
    // these codes are defined in meters
    EXPECT_EQ(g.get_coordinates2meter(), 1.0);
    EXPECT_EQ(g.get_ProjectedCSTypeGeoKey(), r.code);
  }

  GeoProjectionConverter g;
  char description[GEO_DESCRIPTION_SIZE];
  // For 21781 the description gets only the GCS name "CH1903", not the projection name as for the
  // UTM rows. The projection is transverse Mercator.
  ASSERT_TRUE(g.set_epsg_code(21781, description));
  EXPECT_STREQ(description, "CH1903");
  EXPECT_STREQ(g.get_projection_name(), "CH1903 / LV03");
  EXPECT_EQ(g.get_projection()->type, GEO_PROJECTION_TM);
  // A geographic code gives a long/lat projection. 4978 gives an earth-centred one that keeps 4978
  // as its geokey.
  ASSERT_TRUE(g.set_epsg_code(4326, description));
  EXPECT_EQ(g.get_projection()->type, GEO_PROJECTION_LONG_LAT);
  ASSERT_TRUE(g.set_epsg_code(4978, description));
  EXPECT_EQ(g.get_projection()->type, GEO_PROJECTION_ECEF);
  EXPECT_EQ(g.get_projection()->geokey, 4978);
}

// Parameters as `projinfo -o PROJ EPSG:<code>` prints them.
TEST(GeoEpsg, CodesFromTheTable)
{
  {
    // +proj=sterea +lat_0=52.1561605555556 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 +ellps=bessel
    GeoProjectionConverter g;
    char description[GEO_DESCRIPTION_SIZE];
    // 28992 must resolve to the oblique stereographic type, and its description is the full
    // projected name.
    ASSERT_TRUE(g.set_epsg_code(28992, description));
    EXPECT_STREQ(description, "Amersfoort / RD New");
    const GeoProjectionParametersOS* os = (const GeoProjectionParametersOS*)g.get_projection();
    ASSERT_EQ(os->type, GEO_PROJECTION_OS);
    // Angles printed with rounded decimals are compared within 1e-12. Exact values such as 155000
    // use EXPECT_EQ.
    EXPECT_NEAR(os->os_lat_origin_degree, 52.1561605555556, 1e-12);
    EXPECT_NEAR(os->os_long_meridian_degree, 5.38763888888889, 1e-12);
    EXPECT_EQ(os->os_scale_factor, 0.9999079);
    EXPECT_EQ(os->os_false_easting_meter, 155000);
    EXPECT_EQ(os->os_false_northing_meter, 463000);
    // The Bessel ellipsoid of this definition must map to internal id 3, and the GCS code 4289
    // comes with the projected code.
    EXPECT_EQ(g.get_ellipsoid()->id, 3);
    EXPECT_EQ(g.get_gcs_code(), 4289);
  }
  {
    // +proj=omerc +no_uoff +lat_0=45.3091666666667 +lonc=-86 +alpha=337.25556 +gamma=337.25556 +k=0.9996
    // +x_0=2546731.496 +y_0=-4354009.816 +ellps=GRS80 (parameters in EPSG order: centre first, false origin last)
    GeoProjectionConverter g;
    // 3079 gives a Hotine oblique Mercator whose centre is filled from the leading parameters.
    // Azimuth and rectified grid angle are both 337.25556, and the negative false northing must be
    // kept with its sign.
    ASSERT_TRUE(g.set_epsg_code(3079));
    const GeoProjectionParametersHOM* hom = (const GeoProjectionParametersHOM*)g.get_projection();
    ASSERT_EQ(hom->type, GEO_PROJECTION_HOM);
    EXPECT_NEAR(hom->hom_lat_center_degree, 45.3091666666667, 1e-12);
    EXPECT_EQ(hom->hom_long_center_degree, -86);
    EXPECT_EQ(hom->hom_azimuth_degree, 337.25556);
    EXPECT_EQ(hom->hom_rectified_grid_angle_degree, 337.25556);
    EXPECT_EQ(hom->hom_scale_factor, 0.9996);
    EXPECT_EQ(hom->hom_false_easting_meter, 2546731.496);
    EXPECT_EQ(hom->hom_false_northing_meter, -4354009.816);
    EXPECT_EQ(g.get_gcs_code(), 4152);
  }
  {
    // +proj=lcc +lat_0=40.1666666666667 +lon_0=-74 +lat_1=41.0333333333333 +lat_2=40.6666666666667 +x_0=300000 +y_0=0 +units=us-ft
    GeoProjectionConverter g;
    // 2263 is defined in US survey feet. The false easting is still stored as 300000 in meters
    // (within 1e-6), while coordinates2meter becomes the survey-foot factor and the linear unit
    // key becomes 9003.
    ASSERT_TRUE(g.set_epsg_code(2263));
    const GeoProjectionParametersLCC* lcc = (const GeoProjectionParametersLCC*)g.get_projection();
    ASSERT_EQ(lcc->type, GEO_PROJECTION_LCC);
    EXPECT_NEAR(lcc->lcc_lat_origin_degree, 40.1666666666667, 1e-12);
    EXPECT_EQ(lcc->lcc_long_meridian_degree, -74);
    EXPECT_NEAR(lcc->lcc_first_std_parallel_degree, 41.0333333333333, 1e-12);
    // The parallels stay in the order the definition gives, so here the first is the larger one.
    EXPECT_NEAR(lcc->lcc_second_std_parallel_degree, 40.6666666666667, 1e-12);
    EXPECT_NEAR(lcc->lcc_false_easting_meter, 300000, 1e-6);
    EXPECT_EQ(g.get_coordinates2meter(), 0.3048006096012);
    EXPECT_EQ(g.get_ProjLinearUnitsGeoKey(), 9003);
  }
  {
    // one standard parallel with its scale factor, angles in grads:
    // +proj=lcc +lat_1=33.3 +lat_0=33.3 +lon_0=-5.4 +k_0=0.999625769 +x_0=500000 +y_0=300000
    GeoProjectionConverter g;
    testing::internal::CaptureStderr();
    // 26191 must be set without a single line on stderr, even though it has one parallel and
    // angles in grads.
    ASSERT_TRUE(g.set_epsg_code(26191));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const GeoProjectionParametersLCC* lcc = (const GeoProjectionParametersLCC*)g.get_projection();
    // The grads are converted at 0.9 degrees each, as unit 9105 is above: 37 grads give 33.3 and
    // -6 give -5.4.
    EXPECT_NEAR(lcc->lcc_lat_origin_degree, 33.3, 1e-12);
    EXPECT_NEAR(lcc->lcc_long_meridian_degree, -5.4, 1e-12);
    // With one parallel, the first standard parallel takes the value of the latitude of origin,
    // and the scale factor is kept as given.
    EXPECT_EQ(lcc->lcc_first_std_parallel_degree, lcc->lcc_lat_origin_degree);
    EXPECT_EQ(lcc->lcc_scale_factor, 0.999625769);
    EXPECT_EQ(lcc->lcc_false_northing_meter, 300000);
  }
  {
    // the corrected definition of the deprecated NAD27 California zone VII (false northing 4160926.74 ftUS)
    GeoProjectionConverter g;
    // The NAD27 LCC setter for CA_VII must give the corrected false northing, converted with the
    // survey-foot factor, on the NAD27 GCS 4267.
    ASSERT_TRUE(g.set_state_plane_nad27_lcc("CA_VII"));
    const GeoProjectionParametersLCC* lcc = (const GeoProjectionParametersLCC*)g.get_projection();
    EXPECT_NEAR(lcc->lcc_false_northing_meter, 4160926.74 * 0.3048006096012, 1e-6);
    EXPECT_EQ(g.get_gcs_code(), 4267);
  }
  {
    // Albers: +proj=aea +lat_0=23 +lon_0=-96 +lat_1=29.5 +lat_2=45.5 +x_0=0 +y_0=0 +datum=NAD83
    GeoProjectionConverter g;
    // The Albers code fills the AEAC centre from lat_0 and lon_0 (23 and -96) and keeps both
    // parallels exactly.
    ASSERT_TRUE(g.set_epsg_code(5070));
    const GeoProjectionParametersAEAC* aeac = (const GeoProjectionParametersAEAC*)g.get_projection();
    ASSERT_EQ(aeac->type, GEO_PROJECTION_AEAC);
    EXPECT_EQ(aeac->aeac_lat_center_degree, 23);
    EXPECT_EQ(aeac->aeac_long_center_degree, -96);
    EXPECT_EQ(aeac->aeac_first_std_parallel_degree, 29.5);
    EXPECT_EQ(aeac->aeac_second_std_parallel_degree, 45.5);
  }
}

TEST(GeoEpsg, Failures)
{
  // Each row is a code set_epsg_code must refuse, with the exact text it must print. For 3828 the
  // ellipsoid error of the inner set_gcs comes before the line for the code itself.
  struct Row { int code; const char* message; };
  const Row rows[] =
  {
    // 32661 is not a built-in UTM code: the table has it as a polar stereographic
    { 32661, "transform 9810 of EPSG code 32661 not implemented.\n" },
    { 12345, "EPSG code 12345 not found in 'pcs.csv' file\n" },
    // a datum whose ellipsoid is not in the table
    { 3828, "ERROR: ellipsoid with EPSG code 7050 for 'TWD67' not supported\nGCS 3821 of EPSG code 3828 not implemented.\n" },
    // a datum on the Paris meridian: longitudes are measured from Greenwich only
    { 27572, "GCS 4807 of EPSG code 27572 not implemented.\n" },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.code);
    GeoProjectionConverter g;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g.set_epsg_code(r.code));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    // A refused code must not leave any projection behind.
    EXPECT_FALSE(g.has_projection());
  }
}

TEST(GeoEpsg, ProjectedCodeOfAProjection)
{
  // setup runs on a fresh converter before the look-up. code is what get_ProjectedCSTypeGeoKey
  // must return, with 0 for none or for an error, and message is the exact stderr text.
  struct Row { const char* name; std::function<void(GeoProjectionConverter&)> setup; int code; const char* message; };
  // Without a projection, or with set_no_projection, the result is 0. Long/lat gives 4326, ECEF
  // gives 4978, and a transverse Mercator without a code gives 32767. For UTM the code depends on
  // the GCS set before the zone. MGA 45 south and NAD27 23 north are reported as not existing or
  // out of range, the Airy ellipsoid (id 1) has no look-up, and ellipsoid 14 alone still yields
  // 23032.
  const Row rows[] =
  {
    { "none", [](GeoProjectionConverter&) {}, 0, "" },
    { "longlat", [](GeoProjectionConverter& g) { g.set_longlat_projection(0); }, 4326, "" },
    { "ecef", [](GeoProjectionConverter& g) { g.set_ecef_projection(0); }, 4978, "" },
    { "intentionally none", [](GeoProjectionConverter& g) { g.set_no_projection(0); }, 0, "" },
    { "tm without code", [](GeoProjectionConverter& g) { g.set_transverse_mercator_projection(0, 0, 0, 0, 1, 0); }, 32767, "" },
    { "nad83 utm 17n", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_utm_projection("17N", 0); }, 26917, "" },
    { "harn utm 12n", [](GeoProjectionConverter& g) { g.set_gcs(4152); g.set_utm_projection("12N", 0); }, 3742, "" },
    { "harn utm 2s", [](GeoProjectionConverter& g) { g.set_gcs(4152); g.set_utm_projection("2L", 0); }, 2195, "" },
    { "csrs utm 11n", [](GeoProjectionConverter& g) { g.set_gcs(4617); g.set_utm_projection("11N", 0); }, 2955, "" },
    { "2011 utm 60n", [](GeoProjectionConverter& g) { g.set_gcs(6318); g.set_utm_projection("60N", 0); }, 6329, "" },
    { "gda94 mga 55", [](GeoProjectionConverter& g) { g.set_gcs(4283); g.set_utm_projection("55H", 0); }, 28355, "" },
    { "gda94 mga 45", [](GeoProjectionConverter& g) { g.set_gcs(4283); g.set_utm_projection("45H", 0); }, 0,
      "get_ProjectedCSTypeGeoKey: southern MGA zone 45 for GDA94 does not exist\n" },
    { "wgs72 utm 10s", [](GeoProjectionConverter& g) { g.set_gcs(4322); g.set_utm_projection("10L", 0); }, 32310, "" },
    { "nad27 utm 23n", [](GeoProjectionConverter& g) { g.set_gcs(4267); g.set_utm_projection("23N", 0); }, 0,
      "get_ProjectedCSTypeGeoKey: northern UTM zone 23 for NAD27 out-of-range\n" },
    { "ed50 utm 32n", [](GeoProjectionConverter& g) { g.set_ellipsoid(14); g.set_utm_projection("32N", 0); }, 23032, "" },
    { "airy utm 30n", [](GeoProjectionConverter& g) { g.set_gcs(4277); g.set_utm_projection("30N", 0); }, 0,
      "get_ProjectedCSTypeGeoKey: look-up for UTM zone 30 and ellipsoid with id 1 not implemented\n" },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.name);
    GeoProjectionConverter g;
    r.setup(g);
    // Capture starts after setup, so only the messages of the look-up itself are compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.get_ProjectedCSTypeGeoKey(), r.code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
  }
}

TEST(GeoEpsg, UnitKeys)
{
  GeoProjectionConverter g;
  // TRUE sets the source side, and the geographic linear unit key must follow it to 9002. The
  // FALSE side keeps its own value, 9003.
  EXPECT_TRUE(g.set_ProjLinearUnitsGeoKey(9002, TRUE));
  EXPECT_EQ(g.get_ProjLinearUnitsGeoKey(TRUE), 9002);
  EXPECT_EQ(g.get_GeogLinearUnitsGeoKey(), 9002);
  EXPECT_TRUE(g.set_ProjLinearUnitsGeoKey(9003, FALSE));
  EXPECT_EQ(g.get_ProjLinearUnitsGeoKey(FALSE), 9003);
  testing::internal::CaptureStderr();
  // Unknown codes are refused, with one line for each setter.
  EXPECT_FALSE(g.set_ProjLinearUnitsGeoKey(9005, TRUE));
  EXPECT_FALSE(g.set_VerticalUnitsGeoKey(9036));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "set_ProjLinearUnitsGeoKey: look-up for 9005 not implemented\nset_VerticalUnitsGeoKey: look-up for 9036 not implemented\n");
  // After a long/lat projection the source linear unit key reads 9000, not the 9002 set before.
  g.set_longlat_projection(0);
  EXPECT_EQ(g.get_ProjLinearUnitsGeoKey(TRUE), 9000);
  // The vertical unit set without a side flag must show on the source side, while the target side
  // reads 9001.
  EXPECT_TRUE(g.set_VerticalUnitsGeoKey(9003));
  EXPECT_EQ(g.get_VerticalUnitsGeoKey(TRUE), 9003);
  EXPECT_EQ(g.get_VerticalUnitsGeoKey(FALSE), 9001);
}

TEST(GeoEpsg, VerticalDatums)
{
  struct Row { int code; bool ok; const char* description; double elevation2meter; };
  // The first three codes must give fixed descriptions. 6360 also moves elevation2meter to the
  // survey-foot factor, because its axis is in US feet.
  const Row rows[] =
  {
    { 5103, true, "North American Vertical Datum 1988", 1.0 },
    { 5050, true, "Some Ellipsoid Vertical Datum", 1.0 },
    { 5030, true, "WGS 84 Ellipsoid", 1.0 },
    // from vertcs.csv, with the unit of its axis
    { 5703, true, "NAVD88 height", 1.0 },
    { 6360, true, "NAVD88 height (ftUS)", 0.3048006096012 },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.code);
    GeoProjectionConverter g;
    char description[GEO_DESCRIPTION_SIZE];
    // Every row is accepted, and the key must read back as the code that was set.
    ASSERT_EQ(g.set_VerticalCSTypeGeoKey(r.code, description) != FALSE, r.ok);
    EXPECT_STREQ(description, r.description);
    EXPECT_EQ(g.get_VerticalCSTypeGeoKey(), r.code);
    EXPECT_EQ(g.get_elevation2meter(), r.elevation2meter);
  }
  GeoProjectionConverter g;
  testing::internal::CaptureStderr();
  // Code 17 prints two lines, first the failed file look-up and then the setter's own. The key
  // stays 0.
  EXPECT_FALSE(g.set_VerticalCSTypeGeoKey(17));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "EPSG code 17 not found in 'vertcs.csv' file\nset_VerticalCSTypeGeoKey: look-up for 17 not implemented\n");
  EXPECT_EQ(g.get_VerticalCSTypeGeoKey(), 0);
}

TEST(GeoEpsg, DtmCodes)
{
  struct Row { const char* name; std::function<void(GeoProjectionConverter&)> setup; short h, v, system, zone, hdatum, vdatum; };
  // Zone 17 south is reported as zone 117, while state-plane zones come as 1601 for KY_N and 5200
  // for PR. The datum outputs follow the setup: 3 with nothing set, 2 for NAD83 state plane, 1 for
  // NAD27. The vertical datum is 2, 1 and 3 for codes 5103, 5102 and 5030, and 0 with none.
  const Row rows[] =
  {
    { "nothing", [](GeoProjectionConverter&) {}, 1, 1, 0, 0, 3, 0 },
    { "utm 17s feet", [](GeoProjectionConverter& g) { g.set_utm_projection("17L", 0); g.set_feet(); g.set_elevation_feet(); }, 0, 0, 2, 117, 3, 0 },
    { "kentucky north", [](GeoProjectionConverter& g) { g.set_state_plane_nad83_lcc("KY_N"); g.set_VerticalCSTypeGeoKey(5103); }, 1, 1, 3, 1601, 2, 2 },
    { "puerto rico", [](GeoProjectionConverter& g) { g.set_state_plane_nad83_lcc("PR"); }, 1, 1, 3, 5200, 2, 0 },
    { "nad27 utm", [](GeoProjectionConverter& g) { g.set_epsg_code(26715); g.set_VerticalCSTypeGeoKey(5102); }, 1, 1, 2, 15, 1, 1 },
    { "longlat", [](GeoProjectionConverter& g) { g.set_longlat_projection(0); g.set_VerticalCSTypeGeoKey(5030); }, 2, 1, 0, 0, 3, 3 },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.name);
    GeoProjectionConverter g;
    r.setup(g);
    // Every output starts at -1, so an output the call leaves untouched fails its comparison.
    I16 h = -1, v = -1, system = -1, zone = -1, hdatum = -1, vdatum = -1;
    ASSERT_TRUE(g.get_dtm_projection_parameters(&h, &v, &system, &zone, &hdatum, &vdatum));
    EXPECT_EQ(h, r.h);
    EXPECT_EQ(v, r.v);
    EXPECT_EQ(system, r.system);
    EXPECT_EQ(zone, r.zone);
    EXPECT_EQ(hdatum, r.hdatum);
    EXPECT_EQ(vdatum, r.vdatum);
  }
  // a Lambert projection without a state-plane code leaves system and zone as the caller set them
  GeoProjectionConverter g;
  g.set_lambert_conformal_conic_projection(0, 0, 40, -100, 35, 45, 0);
  I16 h, v, system = 7, zone = 8, hdatum, vdatum;
  // The return value is ignored here, and only the system and zone that the caller preset are
  // checked.
  g.get_dtm_projection_parameters(&h, &v, &system, &zone, &hdatum, &vdatum);
  EXPECT_EQ(system, 7);
  EXPECT_EQ(zone, 8);
}

} // namespace
