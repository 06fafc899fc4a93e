// Reading the geodetic tables: quoted names, long lines, and the message
// when the tables are missing.
#include <gtest/gtest.h>

#include "geo/geoprojectionconverter.hpp"
#include "geo/geoutil.hpp"
#include "geotestutil.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace
{

TEST(GeoTables, QuotedNamesWithCommas)
{
  CHAR* name = lookup_pcs_name(0, 3067);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "ETRS89 / TM35FIN(E,N)");
  free(name);
  EXPECT_EQ(lookup_pcs_name(0, 12345), nullptr);

  GeoProjectionConverter g;
  char description[GEO_DESCRIPTION_SIZE];
  ASSERT_TRUE(g.set_epsg_code(3067, description));
  EXPECT_STREQ(description, "ETRS89 / TM35FIN(E,N)");
  const GeoProjectionParametersTM* tm = (const GeoProjectionParametersTM*)g.get_projection();
  EXPECT_EQ(tm->tm_long_meridian_degree, 27);
  EXPECT_EQ(tm->tm_false_easting_meter, 500000);
}

// Only a piece that starts a line can be the line of a code; the rest of a
// line longer than the buffer is skipped, also when it happens to start
// with the code.
TEST(GeoTables, LongLinesComeInPieces)
{
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  std::string line = "1,\"a long one\",";
  while (line.size() < 2047) line += 'x';
  line += "77,\"the rest of line 1\"\n";
  fputs(line.c_str(), file);
  fputs("code,name\n", file);
  fputs("77,\"Seventy, seven\",9001\n", file);
  rewind(file);
  CHAR buffer[2048];
  ASSERT_TRUE(geo_csv_find_code(file, 77, buffer));
  CHAR name[64];
  const CHAR* rest = geo_csv_name(buffer, name, sizeof(name));
  EXPECT_STREQ(name, "Seventy, seven");
  EXPECT_STREQ(rest, "9001\n");
  rewind(file);
  ASSERT_TRUE(geo_csv_find_code(file, 1, buffer));
  EXPECT_EQ(strlen(buffer), 2047u);
  fclose(file);
  // bounded copies of names
  geo_csv_name("5,\"a name that is far too long\",1", name, 8);
  EXPECT_STREQ(name, "a name ");
}

// A copy of this test program in a folder without zuvo/geo finds no tables.
TEST(GeoTables, MissingTables)
{
  if (getenv("QUORVANE_GEO_NO_TABLES"))
  {
    // work in the copy's own folder, away from any table
    ASSERT_EQ(chdir(platform::executable_folder().c_str()), 0);
    testing::internal::CaptureStderr();
    GeoProjectionConverter g;
    EXPECT_FALSE(g.set_epsg_code(28992));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: cannot open 'pcs.csv' file. maybe your Quorvane distribution\n"
              "       has no .\\Quorvane\\bin\\zuvo\\geo\\pcs.csv file. download the\n"
              "       latest Quorvane distribution and keep its zuvo/geo folder next to the executable.\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g.set_gcs(4619));
    EXPECT_FALSE(g.set_VerticalCSTypeGeoKey(5703));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("ERROR: cannot open 'gcs.csv' file. maybe your Quorvane distribution\n"), std::string::npos);
    EXPECT_NE(messages.find("has no .\\Quorvane\\bin\\zuvo\\geo\\vertcs.csv file. download the\n"), std::string::npos);
    // the built-in codes need no table
    EXPECT_TRUE(g.set_epsg_code(32632));
    return;
  }
  char folder[] = "/tmp/geotablesXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string copy = std::string(folder) + "/test_geo";
  std::string out;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  ASSERT_EQ(run_capture({ "cp", self, copy }, &out), 0);
  setenv("QUORVANE_GEO_NO_TABLES", "1", 1);
  const int status = run_capture({ copy, "--gtest_filter=GeoTables.MissingTables" }, &out);
  unsetenv("QUORVANE_GEO_NO_TABLES");
  remove(copy.c_str());
  rmdir(folder);
  EXPECT_EQ(status, 0) << out;
}

} // namespace
