/*
 * Tests GuiProjection, which turns the chosen projection type, zone, datum, units and vertical
 * datum into command-line options. Also tests parse_my_epsg_file, which reads code and name pairs
 * for the EPSG list. set_type must come first: it fills zone_list, sets start values and decides
 * which fields are enabled. The tests then set fields and call gui_append_projection to append the
 * options to a GuiCommand. The last test feeds these options back through
 * GeoProjectionConverter::parse to check the resulting EPSG code.
 */
#include <gtest/gtest.h>

#include "frontend/guiprojection.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "tests/input/test_support.hpp"

#include <cstdio>
#include <string>

namespace
{
// Joins the words with '|', with no leading separator, so an expected option list reads as one
// string.
std::string words(const GuiCommand& c)
{
  std::string s;
  for (const std::string& w : c) s += (s.empty() ? "" : "|") + w;
  return s;
}

// Returns the id of the zone with this display name, or -1 if there is none; it relies on set_type
// having filled zone_list.
I32 zone_id(const GuiProjection& p, const char* name)
{
  for (const auto& z : p.zone_list)
    if (z.second == name) return z.first;
  return -1;
}
} // namespace

TEST(GuiProjection, ComposesTheOptionsOfEachType)
{
  GeoProjectionConverter converter;
  struct Case
  {
    const char* what;
    I32 type;
    void (*set)(GuiProjection&);
    const char* expected;
  };
  // The expected strings show the type numbers: 0 none, 1 utm, 2 sp83, 3 sp27, 4 longlat, 6 lcc, 7
  // tm, 8 epsg, 9 ecef. The vertical datum is dropped for types 0 and 9. Type 4's default datum
  // writes -wgs84, while datum 0 writes no datum option.
  const Case cases[] = {
    {"none, even with a vertical datum", 0, [](GuiProjection& p) { p.set_vertical_datum(5103); }, ""},
    {"utm south etrs89", 1, [](GuiProjection& p) { p.zone = 32; p.northern = FALSE; p.datum = 3; }, "-etrs89|-utm|32south"},
    {"utm north, elevation feet, navd88 geoid12b", 1,
     [](GuiProjection& p) { p.zone = 11; p.elevation_units = 1; p.set_vertical_datum(5103); p.geoid = 1145103; },
     "-utm|11north|-elevation_feet|-vertical_navd88_geoid12b"},
    {"navd88 without geoid", 4, [](GuiProjection& p) { p.set_vertical_datum(5103); }, "-wgs84|-longlat|-vertical_navd88"},
    {"nzvd2016", 4, [](GuiProjection& p) { p.datum = 0; p.set_vertical_datum(7839); }, "-longlat|-vertical_nzvd2016"},
    {"sp83 survey feet", 2, [](GuiProjection& p) { p.zone = zone_id(p, "CA_I"); p.units = 2; p.elevation_units = 1; },
     "-sp83|CA_I|-survey_feet|-elevation_feet"},
    {"sp27 tm zone in feet", 3, [](GuiProjection& p) { p.zone = zone_id(p, "AZ_E"); }, "-sp27|AZ_E|-feet"},
    {"lcc keeps every digit", 6,
     [](GuiProjection& p) {
       p.false_easting = 609601.22; p.false_northing = 0; p.units = 0; p.nat_origin_lat = 33.75; p.center_long = -79;
       p.std_parallel_1 = 36.1666666666667; p.std_parallel_2 = 34.3333333333333; },
     "-nad83|-lcc|609601.22|0|meter|33.75|-79|36.1666666666667|34.3333333333333"},
    {"tm", 7,
     [](GuiProjection& p) { p.false_easting = 500000; p.false_northing = 0; p.units = 1; p.nat_origin_lat = 0; p.center_long = 9; p.scale_factor = 0.9996; p.elevation_units = 2; },
     "-nad83|-tm|500000|0|feet|0|9|0.9996|-elevation_survey_feet"},
    {"epsg", 8, [](GuiProjection& p) { p.zone = 25832; p.set_vertical_datum(5783); }, "-epsg|25832|-vertical_dhhn92"},
    {"ecef, no vertical datum", 9, [](GuiProjection& p) { p.vertical_datum = 5030; }, "-ecef"},
  };
  for (const Case& c : cases)
  {
    GuiProjection p;
    // Every case gets a one-entry EPSG list holding 25832, so type 8 has a code to choose.
    p.set_type(c.type, &converter, {{25832, "ETRS89 / UTM zone 32N\n"}});
    c.set(p);
    GuiCommand cmd;
    EXPECT_TRUE(p.gui_append_projection(&converter, cmd)) << c.what;
    EXPECT_EQ(c.expected, words(cmd)) << c.what;
  }
}

// Type 3 sets units to 1, which the tm case shows is feet, and its zone ids group by hundreds:
// CA_I is below 100 and AZ_E is in the 100s. Type 6 sets datum 2 and enables both standard
// parallels. Type 9 sets datum 1.
TEST(GuiProjection, TypeSetsStartValuesAndEnablesItsControls)
{
  GeoProjectionConverter converter;
  GuiProjection p;
  p.set_type(1, &converter, {});
  EXPECT_EQ(60u, p.zone_list.size());
  EXPECT_EQ(1, p.zone);
  EXPECT_TRUE(p.enabled.zone && p.enabled.northern && p.enabled.datum && p.enabled.elevation_units && p.enabled.vertical_datum);
  EXPECT_FALSE(p.enabled.units || p.enabled.false_easting || p.enabled.geoid);
  p.set_type(3, &converter, {});
  EXPECT_EQ(1, p.units);
  EXPECT_EQ(0, p.zone_list.front().first);
  EXPECT_EQ(100, zone_id(p, "AZ_E") / 100 * 100);
  EXPECT_LT(zone_id(p, "CA_I"), 100);
  p.set_type(6, &converter, {});
  EXPECT_EQ(2, p.datum);
  EXPECT_TRUE(p.enabled.std_parallel_1 && p.enabled.std_parallel_2);
  EXPECT_FALSE(p.enabled.scale_factor);
  p.set_vertical_datum(5103);
  EXPECT_TRUE(p.enabled.geoid);
  p.set_type(9, &converter, {});
  EXPECT_FALSE(p.enabled.vertical_datum);
  EXPECT_EQ(1, p.datum);
  p.set_type(0, &converter, {});
  EXPECT_FALSE(p.enabled.vertical_datum || p.enabled.datum || p.enabled.zone);
}

// With no converter and an empty EPSG list, type 8 has no code to write: the call fails, prints a
// warning and appends nothing.
TEST(GuiProjection, EmptyEpsgListComposesNothing)
{
  GuiProjection p;
  p.set_type(8, nullptr, {});
  GuiCommand cmd;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(p.gui_append_projection(nullptr, cmd));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("WARNING: "));
  EXPECT_TRUE(cmd.empty());
}

// Going by the expected list, a line is kept only when a non-zero number is followed directly by a
// comma within the first 15 characters. The name is everything after the first comma, line end
// included, and a last line without a newline still counts. A null file gives an empty list.
TEST(GuiProjection, MyEpsgLinesNeedACodeAndAnEarlyComma)
{
  testsupport::ScratchDir dir;
  const std::string name = dir.file("my_epsg.csv");
  FILE* f = fopen(name.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fputs("25832,ETRS89 / UTM zone 32N\n", f);
  fputs("0,zero is no code\n", f);
  fputs("code,no number\n", f);
  fputs("26941 ,blank before the comma\n", f);
  fputs("2193,a,b\n", f);
  fputs("00000000000032,comma at 15\n", f);
  fputs("000000000000032,comma at 16\n", f);
  fputs("3857,last line without end", f);
  fclose(f);
  f = fopen(name.c_str(), "r");
  const GuiListItems items = parse_my_epsg_file(f);
  fclose(f);
  const GuiListItems expected = {{25832, "ETRS89 / UTM zone 32N\n"}, {2193, "a,b\n"}, {32, "comma at 15\n"}, {3857, "last line without end"}};
  EXPECT_EQ(expected, items);
  EXPECT_TRUE(parse_my_epsg_file(nullptr).empty());
}

// The composed options run through the tool's own converter give the EPSG
// codes that PROJ's database names for these systems.
TEST(GuiProjection, ComposedOptionsParseToTheExpectedSystems)
{
  // A fresh converter must read back the code: UTM zone 32 with datum 3 gives 25832, and SP83 zone
  // CA_I gives 26941.
  struct Case
  {
    I32 type;
    void (*set)(GuiProjection&);
    I32 epsg;
  };
  const Case cases[] = {
    {1, [](GuiProjection& p) { p.zone = 32; p.datum = 3; }, 25832},
    {2, [](GuiProjection& p) { p.zone = zone_id(p, "CA_I"); }, 26941},
  };
  for (const Case& c : cases)
  {
    GeoProjectionConverter converter;
    GuiProjection p;
    p.set_type(c.type, &converter, {});
    c.set(p);
    // cmd starts with a program word so that the appended options follow it, as in an argument
    // vector.
    GuiCommand cmd = {"tool"};
    ASSERT_TRUE(p.gui_append_projection(&converter, cmd));
    std::vector<char*> argv;
    // parse takes mutable char pointers, so these point into the strings of cmd, which outlive the
    // call.
    for (std::string& w : cmd) argv.push_back(&w[0]);
    GeoProjectionConverter parsed;
    ASSERT_TRUE(parsed.parse((int)argv.size(), argv.data())) << words(cmd);
    EXPECT_EQ(c.epsg, parsed.get_ProjectedCSTypeGeoKey()) << words(cmd);
  }
}
