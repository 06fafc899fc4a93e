// `cmake --install` into a fresh prefix gives programs that run on their own:
// the geodetic tables and the modules are installed where the installed
// programs look for them.
#include <gtest/gtest.h>

#include "../support/testfiles.hpp"
#include "platform/datafiles.hpp"

#include <string>

namespace
{

TEST(Install, InstalledProgramsFindTheGeodeticTables)
{
  testfiles::ScratchDir dir("install");
  ASSERT_FALSE(dir.path().empty());
  const std::string prefix = dir.file("prefix");
  ASSERT_EQ(platform::run_and_wait({ QUORVANE_CMAKE, "--install", QUORVANE_BINARY_DIR, "--prefix", prefix }), 0);
  const std::string sylvagrid = prefix + "/bin/sylvagrid";
  ASSERT_EQ(access(sylvagrid.c_str(), X_OK), 0);
  ASSERT_EQ(access((prefix + "/bin/drapehue").c_str(), X_OK), 0);

  const std::string las = dir.file("tile.las");
  ASSERT_EQ(testfiles::run_python({ testfiles::forest_maker(), las, "--points", "2000", "--width", "50",
                                    "--height", "50" }),
            0);
  // codes that need the projected-system table pcs.csv, run from a folder
  // where no other copy of the tables can be found
  struct Row
  {
    const char* epsg;
    const char* name;
  };
  const Row rows[] = { { "2193", "NZGD2000 / New Zealand Transverse Mercator 2000" },
                       { "27700", "OSGB" },
                       { "31467", "DHDN / 3-degree Gauss-Kruger zone 3" } };
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (const Row& row : rows)
  {
    const std::string out = dir.file(std::string("epsg") + row.epsg + ".asc");
    EXPECT_EQ(platform::run_and_wait({ sylvagrid, "-i", las, "-epsg", row.epsg, "-step", "10", "-max", "-o", out }), 0)
        << row.epsg;
    const std::string prj = testfiles::read_file(dir.file(std::string("epsg") + row.epsg + "_max.prj"));
    EXPECT_NE(prj.find(row.name), std::string::npos) << row.epsg << ": " << prj;
  }
  // the GeoTIFF and ERDAS IMAGINE writers are modules, installed where the
  // installed programs find them
  for (const char* name : { "epsg2193.tif", "epsg2193.img" })
  {
    const std::string out = dir.file(name);
    EXPECT_EQ(platform::run_and_wait({ sylvagrid, "-i", las, "-epsg", "2193", "-step", "10", "-max", "-o", out }), 0) << name;
    std::string written = out;
    written.insert(written.size() - 4, "_max");
    EXPECT_GT(testfiles::read_file(written).size(), 100u) << written;
  }
  ASSERT_EQ(chdir(QUORVANE_BINARY_DIR), 0);
}

// The programs' README files are installed into <prefix>/share/quorvane,
// where the README button of <prefix>/bin/sylvagrid and <prefix>/bin/drapehue
// looks (the window's lookup from the program's folder).
TEST(Install, TheReadmeFilesAreInstalledWhereTheInstalledProgramsFindThem)
{
  testfiles::ScratchDir dir("install");
  ASSERT_FALSE(dir.path().empty());
  const std::string prefix = dir.file("prefix");
  ASSERT_EQ(platform::run_and_wait({ QUORVANE_CMAKE, "--install", QUORVANE_BINARY_DIR, "--prefix", prefix }), 0);
  for (const char* tool : { "sylvagrid", "drapehue" })
  {
    const std::string name = std::string(tool) + "_README.txt";
    const std::string installed = prefix + "/share/quorvane/" + name;
    const std::string source = testfiles::read_file(std::string(QUORVANE_SOURCE_DIR) + "/tools/" + tool + "/" + name);
    ASSERT_GT(source.size(), 5000u) << name;
    EXPECT_EQ(testfiles::read_file(installed), source) << name;
    EXPECT_EQ(platform::find_data_file(prefix + "/bin", name), installed) << name;
    EXPECT_EQ(access((prefix + "/bin/" + tool).c_str(), X_OK), 0) << tool;
  }
}

} // namespace
