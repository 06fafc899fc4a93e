// Converter state: construction, UTM zone texts, units, ellipsoids, datums
// (built in and from gcs.csv) and the state-plane zones.
#include <gtest/gtest.h>

#include "geo/geoprojectionconverter.hpp"
#include "geo/geotables.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

// A default converter must start on the WGS 84 geographic system with no projection on either
// side, factors of exactly 1 between coordinates, elevations and meters, "units" as the text of
// the unset unit, and no program path.
TEST(GeoConverter, FreshConverter)
{
  GeoProjectionConverter g;
  EXPECT_EQ(g.get_gcs_code(), 4326);
  EXPECT_STREQ(g.get_gcs_name(), "WGS 84");
  EXPECT_EQ(g.get_datum_code(), 6326);
  EXPECT_EQ(g.get_ellipsoid_code(), 7030);
  EXPECT_STREQ(g.get_ellipsoid_name(), "WGS-84");
  EXPECT_FALSE(g.has_projection(TRUE));
  EXPECT_FALSE(g.has_projection(FALSE));
  EXPECT_EQ(g.get_coordinates2meter(), 1.0);
  EXPECT_EQ(g.get_meter2coordinates(), 1.0);
  EXPECT_EQ(g.get_elevation2meter(), 1.0);
  EXPECT_EQ(g.get_meter2elevation(), 1.0);
  EXPECT_STREQ(g.get_coordinate_unit_description_string(FALSE, TRUE), "units");
  EXPECT_EQ(g.get_program_path(), nullptr);
}

TEST(GeoConverter, UtmZoneTexts)
{
  // Each row pairs a zone text with whether set_utm_projection must accept it and, when it does,
  // the zone number, hemisphere, central meridian and name it must produce.
  struct Row { const char* zone; bool ok; int number; bool north; int meridian; const char* name; };
  // The band letter picks the hemisphere: U and N give north, L and M give south. The meridian
  // follows the zone as 6*zone-183, so zone 32 gives 9 and zone 49 gives 111. A lower-case letter,
  // the letter Y, a word and the empty text must all be refused.
  const Row rows[] =
  {
    { "32U", true, 32, true, 9, "UTM zone 32N" },
    { "49L", true, 49, false, 111, "UTM zone 49S" },
    { "17N", true, 17, true, -81, "UTM zone 17N" },
    { "60M", true, 60, false, 177, "UTM zone 60S" },
    { "32u", false, 0, false, 0, nullptr },
    { "32Y", false, 0, false, 0, nullptr },
    { "auto", false, 0, false, 0, nullptr },
    { "", false, 0, false, 0, nullptr },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.zone);
    // A fresh converter for each row keeps a projection set by an earlier row from being seen by a
    // row that must fail.
    GeoProjectionConverter g;
    char description[GEO_DESCRIPTION_SIZE] = "";
    // ASSERT ends the test on a mismatch, because the accepted rows go on to read the projection
    // as a UTM parameter block.
    ASSERT_EQ(g.set_utm_projection(r.zone, description) != FALSE, r.ok);
    if (!r.ok)
    {
      // A refused zone must leave the converter with no projection at all.
      EXPECT_FALSE(g.has_projection());
      continue;
    }
    const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)g.get_projection();
    EXPECT_EQ(utm->type, GEO_PROJECTION_UTM);
    EXPECT_EQ(utm->utm_zone_number, r.number);
    EXPECT_EQ(utm->utm_northern_hemisphere != FALSE, r.north);
    EXPECT_EQ(utm->utm_long_meridian, r.meridian);
    EXPECT_STREQ(utm->name, r.name);
    // The description buffer must receive the same text as the projection's own name.
    EXPECT_STREQ(description, r.name);
  }
  // The name depends on the call as well as the datum. With GCS 4283 set first,
  // set_utm_projection_by_zone must give "GDA94 / MGA 55S", while set_utm_projection with band H
  // on the same object must give "MGA zone 55S".
  GeoProjectionConverter mga;
  mga.set_gcs(4283);
  mga.set_utm_projection_by_zone(55, FALSE, 0, TRUE, 0, TRUE);
  EXPECT_STREQ(mga.get_projection_name(), "GDA94 / MGA 55S");
  mga.set_utm_projection("55H", 0, TRUE, 0, TRUE);
  EXPECT_STREQ(mga.get_projection_name(), "MGA zone 55S");
}

TEST(GeoConverter, UnitDescriptions)
{
  GeoProjectionConverter g;
  // The side flag of a setter picks the side, and FALSE changes only the target. For the
  // description getters, the first argument asks for the short form ("ft" instead of "feet") and
  // the second asks for the source side.
  g.set_feet(FALSE);
  EXPECT_STREQ(g.get_coordinate_unit_description_string(FALSE, FALSE), "feet");
  EXPECT_STREQ(g.get_coordinate_unit_description_string(TRUE, FALSE), "ft");
  // The factors are compared exactly, so any change to the feet constants shows here.
  // meter2coordinates reports the target side that set_feet(FALSE) changed.
  EXPECT_EQ(g.get_meter2coordinates(), 3.280839895013123);
  g.set_survey_feet(FALSE);
  EXPECT_STREQ(g.get_coordinate_unit_description_string(FALSE, FALSE), "surveyfeet");
  EXPECT_STREQ(g.get_coordinate_unit_description_string(TRUE, FALSE), "sft");
  EXPECT_EQ(g.get_meter2coordinates(), 3.28083333333354);
  // the source side is still unset
  EXPECT_STREQ(g.get_coordinate_unit_description_string(TRUE, TRUE), "units");
  g.set_elevation_survey_feet(TRUE);
  EXPECT_STREQ(g.get_elevation_unit_description_string(FALSE, TRUE), "surveyfeet");
  EXPECT_STREQ(g.get_elevation_unit_description_string(TRUE, TRUE), "sft");
  // elevation2meter reports the source side set just above. It is 0.3048006096012 m per survey
  // foot, the same factor the EPSG tests expect for codes in US feet.
  EXPECT_EQ(g.get_elevation2meter(), 0.3048006096012);
  // The source side can still be set after the target. set_meter(TRUE) then replaces the source
  // feet, abbreviated "m".
  g.set_feet(TRUE);
  EXPECT_STREQ(g.get_coordinate_unit_description_string(FALSE, TRUE), "feet");
  g.set_meter(TRUE);
  EXPECT_STREQ(g.get_coordinate_unit_description_string(TRUE, TRUE), "m");
}

TEST(GeoConverter, Ellipsoids)
{
  GeoProjectionConverter g;
  char description[GEO_DESCRIPTION_SIZE];
  // set_ellipsoid takes an id of the internal table, not an EPSG code. The description holds a
  // right-aligned two-digit id, the name, and then the equatorial radius and eccentricity squared
  // in six significant digits.
  ASSERT_TRUE(g.set_ellipsoid(23, description));
  EXPECT_STREQ(description, "23 - WGS-84 (6.37814e+06 0.00669438)");
  ASSERT_TRUE(g.set_ellipsoid(4, description));
  EXPECT_STREQ(description, " 4 - Bessel 1841 (Namibia)  (6.37748e+06 0.00667437)");
  // Ids 0 and 25 are refused.
  EXPECT_FALSE(g.set_ellipsoid(0, description));
  EXPECT_FALSE(g.set_ellipsoid(25, description));
  // A refused id must leave the last accepted ellipsoid, id 4, in place.
  EXPECT_EQ(g.get_ellipsoid()->id, 4);
  const GeoProjectionEllipsoid* e = g.get_ellipsoid();
  // The polar radius is derived from the equatorial radius and eccentricity squared as
  // a*sqrt(1-e²), here 6377483.865*sqrt(1-0.006674372).
  EXPECT_DOUBLE_EQ(e->polar_radius, 6377483.865 * std::sqrt(1 - 0.006674372));
  // EPSG ellipsoid codes map to internal ids, and a code the table lacks yields -1. 7050 is such a
  // code, and set_gcs(3821) fails on it below.
  EXPECT_EQ(GeoProjectionConverter::ellipsoid_id_from_epsg_code(7034), 6);
  EXPECT_EQ(GeoProjectionConverter::ellipsoid_id_from_epsg_code(7021), 24);
  EXPECT_EQ(GeoProjectionConverter::ellipsoid_id_from_epsg_code(7050), -1);
}

TEST(GeoConverter, Datums)
{
  // Each row gives a GCS code and the name, datum code, internal ellipsoid id and EPSG ellipsoid
  // code it must set. ok is true on every row.
  struct Row { int code; bool ok; const char* name; int datum; int ellipsoid_id; int ellipsoid_code; };
  const Row rows[] =
  {
    { 4267, true, "NAD27", 6267, 5, 7008 },
    { 4277, true, "OSGB1936", 6277, 1, 7001 },
    { 4617, true, "NAD83(CSRS)", 6140, 11, 7019 },
    // the NAD83 realisations carry their own datum codes
    { 6318, true, "NAD83(2011)", 1116, 11, 7019 },
    { 6322, true, "NAD83(PA11)", 1117, 11, 7019 },
    // from gcs.csv
    { 4619, true, "SWEREF99", 6619, 11, 7019 },
    { 4230, true, "ED50", 6230, 14, 7022 },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.code);
    GeoProjectionConverter g;
    char description[GEO_DESCRIPTION_SIZE];
    // On success set_gcs writes the GCS name into description, so the same text must come back
    // from get_gcs_name.
    ASSERT_EQ(g.set_gcs(r.code, description) != FALSE, r.ok);
    EXPECT_STREQ(description, r.name);
    EXPECT_EQ(g.get_gcs_code(), r.code);
    EXPECT_STREQ(g.get_gcs_name(), r.name);
    EXPECT_EQ(g.get_datum_code(), r.datum);
    EXPECT_EQ(g.get_ellipsoid()->id, r.ellipsoid_id);
    EXPECT_EQ(g.get_ellipsoid_code(), r.ellipsoid_code);
  }
  // The checks below share one converter, so each step starts from the state the previous step
  // left.
  GeoProjectionConverter g;
  char description[GEO_DESCRIPTION_SIZE];
  // 4230's datum name comes from gcs.csv with underscores
  g.set_gcs(4230);
  EXPECT_STREQ(g.get_datum_name(), "European_Datum_1950");

  // an ellipsoid outside the table: the message, false, and the old datum stays
  testing::internal::CaptureStderr();
  // The failing call still stores GCS code 3821. The datum code stays 6230 from the earlier
  // set_gcs(4230), and the description becomes "unknown".
  EXPECT_FALSE(g.set_gcs(3821, description));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: ellipsoid with EPSG code 7050 for 'TWD67' not supported\n");
  EXPECT_STREQ(description, "unknown");
  EXPECT_EQ(g.get_gcs_code(), 3821);
  EXPECT_EQ(g.get_datum_code(), 6230);

  // a code without a line
  EXPECT_FALSE(g.set_gcs(32000, description));
  // A code missing from every table gives the same "unknown" description.
  EXPECT_STREQ(description, "unknown");

  // long names from gcs.csv are cut to the fixed fields
  ASSERT_TRUE(g.set_gcs(4172, description));
  EXPECT_STREQ(g.get_gcs_name(), "POSGAR");
  ASSERT_TRUE(g.set_gcs(4022, description));
  // The kept name holds 27 characters, so anything longer is cut at that length.
  EXPECT_STREQ(g.get_gcs_name(), "Unknown datum based upon th");
  // An entry whose name was cut still gets its ellipsoid: id 14, the same as ED50 above.
  EXPECT_EQ(g.get_ellipsoid()->id, 14);
}

TEST(GeoConverter, StatePlaneZones)
{
  GeoProjectionConverter g;
  // Zones are read by index. Index 0 of the NAD83 LCC table is AK_10, and index 53 is the last
  // NAD27 TM zone, since index 54 already yields nullptr.
  EXPECT_STREQ(g.get_state_plane_nad83_lcc_zone(0), "AK_10");
  EXPECT_STREQ(g.get_state_plane_nad27_tm_zone(53), "WY_W");
  EXPECT_EQ(g.get_state_plane_nad27_tm_zone(54), nullptr);
  EXPECT_EQ(g.get_state_plane_nad83_lcc_zone(1000), nullptr);
  // Counting up to the first nullptr gives each table's length. The counts are held to 67, 54, 73
  // and 54 for NAD83 LCC, NAD83 TM, NAD27 LCC and NAD27 TM.
  int counts[4] = { 0, 0, 0, 0 };
  while (g.get_state_plane_nad83_lcc_zone(counts[0])) counts[0]++;
  while (g.get_state_plane_nad83_tm_zone(counts[1])) counts[1]++;
  while (g.get_state_plane_nad27_lcc_zone(counts[2])) counts[2]++;
  while (g.get_state_plane_nad27_tm_zone(counts[3])) counts[3]++;
  EXPECT_EQ(counts[0], 67);
  EXPECT_EQ(counts[1], 54);
  EXPECT_EQ(counts[2], 73);
  EXPECT_EQ(counts[3], 54);

  struct Row { const char* zone; int table; int code; };
  // table picks the setter in the switch below (0 NAD83 LCC, 1 NAD83 TM, 2 NAD27 LCC, 3 NAD27 TM).
  // A code of 0 means the setter must refuse the zone, as with lower-case "ca_i", CA_I in the
  // NAD83 TM table, or the unknown XX.
  const Row rows[] =
  {
    { "CA_I", 0, 26941 }, { "CA_I", 2, 26741 }, { "KY_N", 0, 2205 }, { "TN", 2, 2204 }, { "MT", 0, 32100 },
    { "HI_5", 1, 26965 }, { "NJ", 3, 32011 },
    // ESRI-only and deprecated codes of the NAD27 tables
    { "St.Croix", 2, 32060 }, { "HI_1", 3, 26761 }, { "CA_VII", 2, 26747 }, { "MI_N", 2, 26788 },
    { "ca_i", 0, 0 }, { "CA_I", 1, 0 }, { "XX", 3, 0 },
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(std::string(r.zone) + " " + std::to_string(r.table));
    GeoProjectionConverter s;
    char description[GEO_DESCRIPTION_SIZE];
    BOOL ok = FALSE;
    switch (r.table)
    {
    case 0: ok = s.set_state_plane_nad83_lcc(r.zone, description); break;
    case 1: ok = s.set_state_plane_nad83_tm(r.zone, description); break;
    case 2: ok = s.set_state_plane_nad27_lcc(r.zone, description); break;
    case 3: ok = s.set_state_plane_nad27_tm(r.zone, description); break;
    }
    // Success must match a nonzero expected code, and only then is the projected code compared.
    ASSERT_EQ(ok != FALSE, r.code != 0);
    if (r.code) { EXPECT_EQ(s.get_ProjectedCSTypeGeoKey(), r.code); }
  }
}

// Every zone of the four tables resolves through its code (pcs.csv) to a
// projection of its kind and datum whose parameters are those its row lists
// (the rows are rounded: 6 decimals or 8 significant digits).
TEST(GeoConverter, EveryStatePlaneZoneResolvesToItsRow)
{
  // nad27 is 0 and then 1, which chooses the NAD83 or the NAD27 lists. Each list ends with a row
  // whose zone is null.
  for (int nad27 = 0; nad27 < 2; nad27++)
  {
    const StatePlaneLCC* lcc = nad27 ? state_plane_lcc_nad27_list : state_plane_lcc_nad83_list;
    for (int i = 0; lcc[i].zone; i++)
    {
      SCOPED_TRACE(std::string(lcc[i].zone) + (nad27 ? " NAD27 LCC" : " NAD83 LCC"));
      GeoProjectionConverter g;
      ASSERT_TRUE(nad27 ? g.set_state_plane_nad27_lcc(lcc[i].zone) : g.set_state_plane_nad83_lcc(lcc[i].zone));
      EXPECT_EQ(g.get_ProjectedCSTypeGeoKey(), lcc[i].epsg_code);
      // NAD27 zones must end on internal ellipsoid 5 and NAD83 zones on 11. These are the ids the
      // Datums test expects for NAD27 and the NAD83 realisations.
      EXPECT_EQ(g.get_ellipsoid()->id, nad27 ? 5 : 11);
      const GeoProjectionParametersLCC* p = (const GeoProjectionParametersLCC*)g.get_projection();
      ASSERT_EQ(p->type, GEO_PROJECTION_LCC);
      // The tolerances follow the rounding of the rows: 1 cm for the false origin, 1e-5 degrees
      // for the angles and 1e-6 for the scale factor.
      EXPECT_NEAR(p->lcc_false_easting_meter, lcc[i].falseEastingMeter, 0.01);
      EXPECT_NEAR(p->lcc_false_northing_meter, lcc[i].falseNorthingMeter, 0.01);
      EXPECT_NEAR(p->lcc_lat_origin_degree, lcc[i].latOriginDegree, 1e-5);
      EXPECT_NEAR(p->lcc_long_meridian_degree, lcc[i].longMeridianDegree, 1e-5);
      // the parallels in either order
      EXPECT_NEAR(std::min(p->lcc_first_std_parallel_degree, p->lcc_second_std_parallel_degree),
                  std::min(lcc[i].firstStdParallelDegree, lcc[i].secondStdParallelDegree), 1e-5);
      EXPECT_NEAR(std::max(p->lcc_first_std_parallel_degree, p->lcc_second_std_parallel_degree),
                  std::max(lcc[i].firstStdParallelDegree, lcc[i].secondStdParallelDegree), 1e-5);
    }
    const StatePlaneTM* tm = nad27 ? state_plane_tm_nad27_list : state_plane_tm_nad83_list;
    for (int i = 0; tm[i].zone; i++)
    {
      SCOPED_TRACE(std::string(tm[i].zone) + (nad27 ? " NAD27 TM" : " NAD83 TM"));
      GeoProjectionConverter g;
      ASSERT_TRUE(nad27 ? g.set_state_plane_nad27_tm(tm[i].zone) : g.set_state_plane_nad83_tm(tm[i].zone));
      EXPECT_EQ(g.get_ProjectedCSTypeGeoKey(), tm[i].epsg_code);
      EXPECT_EQ(g.get_ellipsoid()->id, nad27 ? 5 : 11);
      const GeoProjectionParametersTM* p = (const GeoProjectionParametersTM*)g.get_projection();
      ASSERT_EQ(p->type, GEO_PROJECTION_TM);
      EXPECT_NEAR(p->tm_false_easting_meter, tm[i].falseEastingMeter, 0.01);
      EXPECT_NEAR(p->tm_false_northing_meter, tm[i].falseNorthingMeter, 0.01);
      EXPECT_NEAR(p->tm_lat_origin_degree, tm[i].latOriginDegree, 1e-5);
      EXPECT_NEAR(p->tm_long_meridian_degree, tm[i].longMeridianDegree, 1e-5);
      EXPECT_NEAR(p->tm_scale_factor, tm[i].scaleFactor, 1e-6);
    }
  }
}

TEST(GeoConverter, StatePlaneListings)
{
  GeoProjectionConverter g;
  testing::internal::CaptureStderr();
  g.print_all_state_plane_nad83_lcc();
  const std::string lcc = testing::internal::GetCapturedStderr();
  // Only the first line is compared, from the start through its newline. Values are printed in six
  // significant digits, so a false easting of one million appears as 1e+06.
  EXPECT_EQ(lcc.substr(0, lcc.find('\n') + 1),
            "AK_10 - false east/north: 1e+06/0 [m], origin lat/meridian long: 51/-176, parallel 1st/2nd: 51.8333/53.8333\n");
  // Later zones are found anywhere in the output, which keeps the check independent of where they
  // sit in the list.
  EXPECT_NE(lcc.find("CO_N - false east/north: 914402/304801 [m], origin lat/meridian long: 39.3333/-105.5, parallel 1st/2nd: 39.7167/40.7833\n"),
            std::string::npos);
  testing::internal::CaptureStderr();
  g.print_all_state_plane_nad27_tm();
  const std::string tm = testing::internal::GetCapturedStderr();
  // The NAD27 TM listing replaces the parallels with the scale factor.
  EXPECT_NE(tm.find("NJ - false east/north: 609601/0 [m], origin lat/meridian long: 38.8333/-74.6667, scale factor: 0.999975\n"),
            std::string::npos);
}

} // namespace
