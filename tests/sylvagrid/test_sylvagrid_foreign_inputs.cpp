// sylvagrid on raster inputs read as points: grids and rasters written by
// GDAL come out as the same cells (checked with GDAL), the projection of a
// PLANS-PC DTM reaches the GeoTIFF (checked with gdalsrsinfo), a DTM that
// sylvagrid writes reads back, and broken inputs end with an ERROR.
#include "formats/lasreader_dtm.hpp"
#include "tests/formats/foreign_fixtures.hpp"
#include "sylvagrid_run_support.hpp"

#include <algorithm>

#include <sys/stat.h>

using namespace sylvagrid_run;

namespace
{
TEST(SylvagridForeignInputs, GridsAndRastersComeOutAsTheirCells)
{
  formatstest::ScratchDir dir;
  const struct
  {
    std::string input;
    const char* step;
  } cases[] = {
    {foreigntest::raster_fixture("asc", "f32.asc"), "10"},
    {foreigntest::raster_fixture("bil", "f32.bil"), "2"},
    {foreigntest::raster_fixture("bil", "u16.bil"), "2"},
  };
  // every value lies above the height cutoff of 1.37, so that max is the value
  for (const auto& c : cases)
  {
    const std::string output = dir.file("o.tif");
    std::string err;
    ASSERT_EQ(run_program({program, "-i", c.input, "-all", "-max", "-step", c.step, "-o", output}, nullptr, &err), 0) << err;
    std::string report;
    EXPECT_EQ(run_program({QUORVANE_PYTHON, formatstest::fixture_script("make_foreign_rasters.py"), "check", c.input,
                           dir.file("o_max.tif"), dir.file("o_all.tif")},
                          &report),
              0)
      << c.input << "\n" << report;
  }
}

TEST(SylvagridForeignInputs, DtmProjectionReachesTheGeoTiff)
{
  formatstest::ScratchDir dir;
  const struct
  {
    const char* input;
    const char* epsg;
  } cases[] = {{"t2.dtm", "EPSG:26917"}, {"sp1602.dtm", "EPSG:26980"}};
  for (const auto& c : cases)
  {
    std::string err;
    ASSERT_EQ(run_program({program, "-i", foreigntest::raster_fixture("dtm", c.input), "-max", "-step", "10", "-o",
                           dir.file("o.tif")},
                          nullptr, &err),
              0)
      << err;
    std::string srs;
    ASSERT_EQ(run_program({"gdalsrsinfo", "-o", "epsg", dir.file("o_max.tif")}, &srs), 0);
    EXPECT_NE(srs.find(c.epsg), std::string::npos) << c.input << ": " << srs;
  }
}

TEST(SylvagridForeignInputs, DtmWrittenBySylvagridReadsBack)
{
  formatstest::ScratchDir dir;
  const std::string input = foreigntest::raster_fixture("dtm", "t2.dtm");
  std::string err;
  ASSERT_EQ(run_program({program, "-i", input, "-max", "-step", "10", "-o", dir.file("back.dtm")}, nullptr, &err), 0) << err;
  LASreaderDTM reader;
  ASSERT_TRUE(reader.open(dir.file("back_max.dtm").c_str()));
  foreigntest::expect_points(&reader, input + ".xyz", 1e-6, 0.005);
  // the writer's projection comes back as the same coordinate system
  const std::vector<std::pair<int, int>> keys = foreigntest::geo_keys(reader.header);
  EXPECT_NE(std::find(keys.begin(), keys.end(), std::make_pair(3072, 26917)), keys.end());
}

TEST(SylvagridForeignInputs, BrokenInputsEndWithAnError)
{
  formatstest::ScratchDir dir;
  ASSERT_TRUE(formatstest::write_file(dir.file("neg.asc"), "ncols -3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n"));
  ASSERT_TRUE(formatstest::write_file(dir.file("a.bil.gz"), "packed"));
  ASSERT_TRUE(formatstest::write_file(dir.file("bad.dtm"), std::string(250, 'G')));
  for (const char* name : {"neg.asc", "a.bil.gz", "bad.dtm"})
  {
    std::string err;
    EXPECT_EQ(run_program({program, "-i", dir.file(name), "-max", "-o", dir.file("o.asc")}, nullptr, &err), 1) << name;
    EXPECT_EQ(err.find("ERROR: "), 0u) << name << ": " << err;
    EXPECT_FALSE(platform::file_exists(dir.file("o_max.asc").c_str())) << name;
  }
}
} // namespace

namespace
{
// A text input without populate has a header box of its first point only:
// the grid still covers every point.
TEST(SylvagridForeignInputs, GridOfAnEstimatedBoxCoversEveryPoint)
{
  formatstest::ScratchDir dir;
  const std::string input = dir.file("g.txt");
  ASSERT_TRUE(formatstest::write_file(input, "100 200 20\n150 250 30\n190 290 40\n105 205 25\n"));
  std::string err;
  ASSERT_EQ(run_program({program, "-i", input, "-max", "-step", "10", "-o", dir.file("o.asc")}, nullptr, &err), 0) << err;
  const std::string raster = foreigntest::read_file(dir.file("o_max.asc"));
  EXPECT_NE(raster.find("ncols 10\nnrows 10\nxllcorner 100.000000\nyllcorner 200.000000\n"), std::string::npos) << raster;
  // the first and the last point share a cell, the higher wins
  for (const char* v : {"30.00", "40.00", "25.00"}) EXPECT_NE(raster.find(v), std::string::npos) << v;
  EXPECT_EQ(raster.find("20.00"), std::string::npos);
}

// A scan in local metres that spreads 550 m around a first point near the
// origin: with and without populate every point reaches its own cell.
TEST(SylvagridForeignInputs, LocalScanPointsReachTheirCells)
{
  formatstest::ScratchDir dir;
  std::string text = "1.2 3.4 20\n";
  for (int i = 0; i <= 10; i++) text += std::to_string(-245 + 50 * i) + " 10 " + std::to_string(2 + i) + "\n";
  text += "299 10 1.5\n";
  const std::string input = dir.file("scan.txt");
  ASSERT_TRUE(formatstest::write_file(input, text));
  std::string rasters[2];
  for (int populate = 0; populate < 2; populate++)
  {
    std::vector<std::string> args = {program, "-i", input, "-max", "-step", "50", "-o", dir.file(populate ? "p.asc" : "u.asc")};
    if (populate) args.push_back("-populate");
    std::string err;
    ASSERT_EQ(run_program(args, nullptr, &err), 0) << err;
    rasters[populate] = foreigntest::read_file(dir.file(populate ? "p_max.asc" : "u_max.asc"));
  }
  EXPECT_EQ(rasters[0], rasters[1]);
  EXPECT_NE(rasters[0].find("ncols 11\nnrows 1\nxllcorner -250.000000\nyllcorner 0.000000\n"), std::string::npos) << rasters[0];
  EXPECT_NE(rasters[0].find("\n2.00 3.00 4.00 5.00 6.00 20.00 8.00 9.00 10.00 11.00 12.00"), std::string::npos) << rasters[0];
}

// Two text tiles side by side in local metres, buffered: the neighbour
// points of the tile whose quantization is 1e-7 (2^32 units span 429 m) are
// not wrapped into it, and its raster is that of the same points given as LAS
// files (scale factors 0.001), as GDAL reads both (the text's z to the centimetre).
TEST(SylvagridForeignInputs, BufferedTextTilesGiveTheRastersOfTheLasTiles)
{
  formatstest::ScratchDir dir;
  ASSERT_EQ(run_program({python, fixtures + "make_merge_fixture.py", "text_tiles", dir.path(), "a:0:300", "b:300:600"}), 0);
  for (const char* ext : {"txt", "las"})
  {
    const std::string out = dir.file(ext);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    std::string err;
    ASSERT_EQ(run_program({program, "-i", dir.file(std::string("a.") + ext), dir.file(std::string("b.") + ext), "-buffered", "10", "-max", "-step", "10",
                           "-oasc", "-odir", out},
                          nullptr, &err),
              0)
      << err;
    EXPECT_EQ(err.find("integer overflows"), std::string::npos) << err;
  }
  const char* check = "import sys\n"
                      "import numpy as np\n"
                      "from osgeo import gdal\n"
                      "t, l = (gdal.Open(sys.argv[i]) for i in (1, 2))\n"
                      "assert t.GetGeoTransform() == l.GetGeoTransform(), (t.GetGeoTransform(), l.GetGeoTransform())\n"
                      "a, b = (d.GetRasterBand(1).ReadAsArray().astype(float) for d in (t, l))\n"
                      "assert a.shape == b.shape, (a.shape, b.shape)\n"
                      "assert ((a == -9999) == (b == -9999)).all()\n"
                      "assert np.abs(a - b).max() <= 0.0051, np.abs(a - b).max()\n";
  std::string report;
  EXPECT_EQ(run_program({python, "-c", check, dir.file("txt/a_max.asc"), dir.file("las/a_max.asc")}, &report, &report), 0) << report;
}
} // namespace
