// sylvagrid end to end: LAS fixtures made by our Python scripts, the program
// run as a user runs it, the rasters read back with GDAL and compared with
// the metric oracle cell by cell.
#include "canopy_test_support.hpp"
#include "sylvagrid_run_support.hpp"

#include "core/lasreader_las.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
// A file with a point exactly on a cell border, a cell with one point, a cell
// with points below the cutoff only and a cell with return numbers 0.
std::string make_border_file(const std::string& dir)
{
  // offset 1000/2000, scale 0.01: X = 1000 is x = 1010.00, on the border of two 10 m cells
  write_text(dir + "/b.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [1000, 2000, 0],
    "points": [[0, 0, 1500, 100, 1, 2], [1000, 500, 1720, 90, 1, 1], [999, 500, 800, 80, 2, 2],
               [1000, 999, 250, 70, 1, 3], [1500, 1500, 40, 300, 1, 1], [1600, 1600, 120, 310, 1, 1],
               [2500, 100, 3000, 50, 0, 1], [2400, 200, 2900, 40, 0, 1], [2450, 300, 10, 320, 2, 2],
               [2200, 2000, 900, 77, 1, 1]]})");
  const std::string las = dir + "/b.las";
  EXPECT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir + "/b.json " + las), 0);
  return las;
}

const char* every_metric =
    " -abv -all -min -max -avg -qav -std -ske -kur -hom -p 5 25 50 75 95 -b 10 50 90 -c 2 5 10 20 -d 2 5 10 20"
    " -vc 1 0.5 -int_min -int_max -int_avg -int_qav -int_std -int_ske -int_kur -int_p 10 50 -int_c 0 100 300"
    " -int_d 0 100 300 -cov -dns";
const char* every_metric_json =
    R"("abv": true, "all": true, "min": true, "max": true, "avg": true, "qav": true, "std": true, "ske": true,
    "kur": true, "hom": true, "p": [5, 25, 50, 75, 95], "b": [10, 50, 90], "c": [2, 5, 10, 20], "d": [2, 5, 10, 20],
    "vc": [1, 0.5], "int_min": true, "int_max": true, "int_avg": true, "int_qav": true, "int_std": true,
    "int_ske": true, "int_kur": true, "int_p": [10, 50], "int_c": [0, 100, 300], "int_d": [0, 100, 300],
    "cov": true, "dns": true)";

int check(const std::string& dir, const std::string& spec, std::string* out)
{
  write_text(dir + "/check.json", spec);
  const std::string log = dir + "/check.txt";
  const int code = run(python + " " + fixtures + "check_canopy_rasters.py " + dir + "/check.json >'" + log + "'");
  *out = read_file(log);
  return code;
}

class SylvagridRun : public testing::Test
{
protected:
  void SetUp() override
  {
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  }
};
} // namespace

TEST_F(SylvagridRun, EveryMetricOfTwoFilesMatchesTheOracle)
{
  const std::string dir = fresh_dir("run_every_metric");
  const std::string a = make_forest(dir, "a.las", 6000, 3);
  const std::string b = make_border_file(dir);
  std::string err;
  ASSERT_EQ(run(program + " -i " + a + " " + b + " -step 10 -o " + dir + "/out.asc" + every_metric, &err), 0) << err;
  EXPECT_EQ(err, "");
  std::string report;
  EXPECT_EQ(check(dir, std::string("{\"selection\": {") + every_metric_json + R"(}, "step": 10, "files": [
      {"las": ")" + a + R"(", "base": ")" + dir + R"(/out", "ext": ".asc"},
      {"las": ")" + b + R"(", "base": ")" + dir + R"(/b", "ext": ".asc", "ll": [1000, 2000], "ncols": 3, "nrows": 3}]})",
                  &report),
            0)
      << report;
  // the projection of the first file's GeoTIFF keys went into a projection file
  EXPECT_EQ(run(python + " -c \"from osgeo import osr; s = osr.SpatialReference(); s.SetFromUserInput(open('" + dir +
                "/out_max.prj').read()); import sys; sys.exit(0 if s.GetUTMZone() == 32 else 1)\""),
            0);
}

// The cells are computed by worker threads: one thread and several give the
// same files, byte for byte, for the whole catalogue in two raster formats
// and with the modifiers that change the arithmetic.
TEST_F(SylvagridRun, OneThreadAndManyWriteTheSameRasters)
{
  const std::string dir = fresh_dir("run_threads");
  const std::string a = make_forest(dir, "a.las", 20000, 5);
  const std::string b = make_border_file(dir);
  const struct
  {
    const char* name;
    const char* options;
  } cases[] = {{"asc", " -step 5 -oasc"},
               {"bil", " -step 2 -fractions -gap -height_cutoff 2 -cover_cutoff 4 -obil"}};
  for (const auto& c : cases)
  {
    std::string listing[2];
    for (int k = 0; k < 2; k++)
    {
      const std::string out = dir + "/" + c.name + (k ? "_many" : "_one");
      ASSERT_EQ(run("mkdir -p " + out), 0);
      std::string err;
      ASSERT_EQ(run(std::string("QUORVANE_THREADS=") + (k ? "6" : "1") + " " + program + " -i " + a + " " + b +
                        c.options + " -odir " + out + every_metric,
                    &err),
                0)
          << err;
      EXPECT_EQ(run("ls " + out + " | grep -q a_max"), 0) << c.name;
    }
    EXPECT_EQ(run("diff -r " + dir + "/" + c.name + "_one " + dir + "/" + c.name + "_many >/dev/null"), 0) << c.name;
  }
}

TEST_F(SylvagridRun, ModifiersCutoffsAndGridOffsetMatchTheOracle)
{
  const std::string dir = fresh_dir("run_modifiers");
  const std::string a = make_forest(dir, "a.las", 5000, 5);
  std::string err;
  ASSERT_EQ(run(program + " -i " + a + " -step 7.5 -grid_ll 2.5 1 -o " + dir + "/m.asc" + every_metric +
                    " -gap -fractions -s_upper 90 -b_upper 95 -height_cutoff 0.5 -cover_cutoff 3",
                &err),
            0)
      << err;
  std::string report;
  EXPECT_EQ(check(dir, std::string("{\"selection\": {") + every_metric_json +
                           R"(, "gap": true, "fractions": true, "s_upper": 90, "b_upper": 95, "height_cutoff": 0.5,
                           "cover_cutoff": 3}, "step": 7.5, "grid_ll": [2.5, 1], "files": [
      {"las": ")" + a + R"(", "base": ")" + dir + R"(/m", "ext": ".asc"}]})",
                  &report),
            0)
      << report;
}

TEST_F(SylvagridRun, BothPassesSeeTheSamePointsWithAnEveryNthFilter)
{
  const std::string dir = fresh_dir("run_every_nth");
  std::string points;
  for (int i = 0; i < 10; i++) points += std::string(i ? ", " : "") + "[" + std::to_string(i * 100) + ", 0, 500, 10, 1, 1]";
  write_text(dir + "/t.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0], "points": [)" + points + "]}");
  ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir + "/t.json " + dir + "/t.las"), 0);
  std::string err;
  ASSERT_EQ(run(program + " -i " + dir + "/t.las " + dir + "/t.las -keep_every_nth 3 -step 20 -all -odir " + dir +
                    " -o first.asc",
                &err),
            0)
      << err;
  EXPECT_EQ(err.find("unfinalized"), std::string::npos) << err;
  EXPECT_EQ(run(python + " -c \"from osgeo import gdal; import sys; a = gdal.Open('" + dir +
                "/first_all.asc').ReadAsArray(); sys.exit(0 if a[a > 0].sum() == 3 else 1)\""),
            0);
}

TEST_F(SylvagridRun, GeographicInputGetsItsStepAndLongLatProjection)
{
  const std::string dir = fresh_dir("run_geographic");
  // scale 1e-7 degrees, offset 10/50: points spread over 0.01 degrees
  std::string points;
  for (int i = 0; i < 50; i++)
    points += std::string(i ? ", " : "") + "[" + std::to_string(1000 + i * 2000) + ", " + std::to_string(2000 + (i * 7919) % 100000) +
              ", " + std::to_string(100 + i * 37) + ", 5, 1, 1]";
  write_text(dir + "/g.json", R"({"format": 1, "scale": [1e-7, 1e-7, 0.01], "offset": [10, 50, 0], "points": [)" + points + "]}");
  ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir + "/g.json " + dir + "/g.las"), 0);
  std::string err;
  ASSERT_EQ(run(program + " -i " + dir + "/g.las -max -v", &err), 0) << err;
  EXPECT_NE(err.find("step size was unspecified. set to 0.002 degree.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("WARNING: assuming longitude/latitude projection for georeferencing\n"), std::string::npos) << err;
  EXPECT_EQ(run(python + " -c \"from osgeo import osr; s = osr.SpatialReference(); s.SetFromUserInput(open('" + dir +
                "/g_max.prj').read()); import sys; sys.exit(0 if s.IsGeographic() else 1)\""),
            0);
  std::string report;
  EXPECT_EQ(check(dir, R"({"selection": {"max": true}, "step": 0.002, "files": [{"las": ")" + dir + R"(/g.las", "base": ")" +
                           dir + R"(/g", "ext": ".asc", "ll": [10.0, 50.0], "ncols": 5, "nrows": 5}]})",
                  &report),
            0)
      << report;
}

TEST_F(SylvagridRun, MessagesAndExitCodes)
{
  const std::string dir = fresh_dir("run_messages");
  const std::string b = make_border_file(dir);
  struct Row { std::string args; int code; std::string expected; BOOL exact; } rows[] = {
    {"", 1, "ERROR: cannot open the window: no display\n", TRUE},
    {"-max", 1, "ERROR: no input specified\n", TRUE},
    {"-i " + b + " -max -foo", 1, "ERROR: cannot understand argument '-foo'\n", TRUE},
    {"-i " + b + " -p 0", 1, "ERROR: '-p' needs a percentage between 0 and 100, not 0\n", TRUE},
    {"-i " + b + " -use_tile_bb -max", 1, "ERROR: no tiling information. maybe '-use_orig_bb' ... ?\n", TRUE},
    {"-i " + b + " -max -ll 5000 0", 0, "WARNING: lower left x is right of bounding box of '" + b + "'. skipping ...\n", TRUE},
    {"-i " + b + " -max -ncols 0", 1, "ERROR: cannot grid '" + b + "' with 0 columns and 2 rows\n", TRUE},
    // the format "nil" and a tiled output need no name of their own
    {"-i " + b + " -max -p 50 -cov -nil", 0, "", TRUE},
    {"-i " + b + " -max -step 5 -tiling_ns tiles 10", 0, "", TRUE},
    {"-i " + b + " -max -vv -nil", 0, "now outputting the raster(s).\ndone with '" + b + "'. took ", FALSE},
    {"-h", 0, "usage:\nsylvagrid -i *.las -max -avg -qav -p 50 95 -verbose\n", FALSE},
    {"-version", 0, "sylvagrid of Quorvane by the Quorvane developers, version 201003\n", TRUE},
  };
  for (const Row& row : rows)
  {
    std::string err;
    EXPECT_EQ(run("cd '" + dir + "' && env -u DISPLAY " + program + " " + row.args, &err), row.code) << row.args;
    if (row.exact) EXPECT_EQ(err, row.expected) << row.args;
    else EXPECT_NE(err.find(row.expected), std::string::npos) << row.args << "\n" << err;
  }
}

// A raster, a tile or a file beside a raster (by the name each metric or
// tile gives it) never replaces a file the run reads, here the list of
// files: the run ends with one line naming both and the list stays as it
// was. With another list name the same run succeeds.
TEST_F(SylvagridRun, NoRasterOrSideFileReplacesAFileTheRunReads)
{
  const std::string dir = fresh_dir("run_replace");
  make_border_file(dir);
  struct Row { const char* list; const char* options; } rows[] = {
    {"out_min.asc", "-max -min -o out.asc"},             // the second metric's raster
    {"tiles_000_000_max.asc", "-max -tiling_ns tiles 20"},  // a tile
    {"o_max.tfw", "-max -o o.tif"},                       // the world file of a GeoTIFF
  };
  for (const Row& row : rows)
  {
    for (const std::string& list : {std::string(row.list), std::string("free.lst")})
    {
      const BOOL refused = (list == row.list);
      EXPECT_EQ(0, run("cd '" + dir + "' && rm -f *.asc *.tif *.tfw *.kml *.prj && printf 'b.las\\n' >" + list));
      std::string err;
      EXPECT_EQ(run("cd '" + dir + "' && " + program + " -lof " + list + " " + row.options, &err), refused ? 1 : 0) << row.options << " " << list;
      if (refused) EXPECT_EQ(err, "ERROR: output '" + list + "' would replace the input '" + list + "'\n") << row.options;
      else EXPECT_EQ(err, "") << row.options;
      EXPECT_EQ(read_file(dir + "/" + list), "b.las\n") << row.options << " " << list;
    }
  }
}

// Standard input redirected from a file is a file the run reads: a raster or
// a plot table that is that file is refused with one line and the points
// stay. Redirected from another file the same runs succeed.
TEST_F(SylvagridRun, NoOutputReplacesStandardInput)
{
  const std::string dir = fresh_dir("run_stdin");
  make_border_file(dir);
  const std::string points = read_file(dir + "/b.las");
  ASSERT_FALSE(points.empty());
  ASSERT_EQ(0, run("cd '" + dir + "' && printf '1010 2010 5\\n' > c.txt"));
  struct Row { const char* input; const char* options; const char* error; } rows[] = {
    {"o_max.asc", "-stdin -stored -max -o o.asc", "ERROR: output 'o_max.asc' would replace the input 'standard input'\n"},
    {"tab.csv", "-stdin -loc c.txt -max -o tab.csv", "ERROR: plot table 'tab.csv' would overwrite the input 'standard input'\n"},
  };
  for (const Row& row : rows)
  {
    for (const std::string& input : {std::string(row.input), std::string("b.las")})
    {
      const BOOL refused = (input == row.input);
      EXPECT_EQ(0, run("cd '" + dir + "' && rm -f *.asc *.csv && cp b.las " + row.input));
      std::string err;
      EXPECT_EQ(run("cd '" + dir + "' && " + program + " " + row.options + " < " + input, &err), refused ? 1 : 0) << row.options << " " << input;
      if (refused)
      {
        EXPECT_EQ(err, row.error) << row.options;
      }
      EXPECT_TRUE(read_file(dir + "/" + input) == points) << row.options << " " << input;
    }
    EXPECT_NE(read_file(dir + "/" + row.input), points) << row.options << ": the run from b.las writes it";
  }
}

TEST_F(SylvagridRun, EveryRasterFormatIsReadByGdalWithItsGeoreference)
{
  const std::string dir = fresh_dir("run_formats");
  const std::string a = make_forest(dir, "a.las", 20000, 11);
  // values and CRS where the format keeps them exactly, the grid for the 8- and 16-bit images
  const struct { const char* format; BOOL values; BOOL crs; } formats[] = {
    {"bil", TRUE, TRUE}, {"flt", TRUE, TRUE}, {"img", TRUE, TRUE}, {"tif", TRUE, TRUE}, {"xyz", TRUE, FALSE},
    {"png", FALSE, FALSE}, {"jpg", FALSE, FALSE},
  };
  for (const auto& f : formats)
  {
    std::string err;
    ASSERT_EQ(run(program + " -i " + a + " -max -int_avg -dns -o" + f.format + " -o " + dir + "/t_" + f.format + "." + f.format, &err), 0)
        << f.format << "\n" << err;
    std::string report;
    if (f.values)
    {
      EXPECT_EQ(check(dir, std::string(R"({"selection": {"max": true, "int_avg": true, "dns": true}, "step": 20, "files": [{"las": ")") +
                               a + R"(", "base": ")" + dir + "/t_" + f.format + R"(", "ext": ".)" + f.format + "\"" +
                               (f.crs ? ", \"epsg\": 32632" : "") + "}]}",
                      &report),
                0)
          << f.format << "\n" << report;
      continue;
    }
    // the image's grid: corner and cell size as for the other formats
    EXPECT_EQ(run(python + " -c \"from osgeo import gdal; import sys; a = gdal.Open('" + dir + "/t_bil_max.bil').GetGeoTransform(); b = gdal.Open('" +
                  dir + "/t_" + f.format + "_max." + f.format + "').GetGeoTransform(); sys.exit(0 if max(abs(x - y) for x, y in zip(a, b)) < 1e-6 else 1)\""),
              0)
        << f.format;
  }
}

TEST_F(SylvagridRun, HeightsFromAnExtraBytesAttribute)
{
  const std::string dir = fresh_dir("run_attribute");
  // LAS 1.4 points whose z is 0 while attribute 0 holds the heights
  write_text(dir + "/h.json", R"({"format": 6, "version": [1, 4], "scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0],
    "points": [[100, 100, 0, 5, 1, 1], [200, 300, 0, 6, 1, 1], [300, 200, 0, 7, 1, 1], [2500, 100, 0, 8, 1, 1]],
    "extra_heights": [12.5, 3.25, 0.5, 20.0]})");
  ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir + "/h.json " + dir + "/h.las"), 0);
  std::string err;
  ASSERT_EQ(run(program + " -i " + dir + "/h.las -height_in_attribute 0 -max -abv -step 20 -odir " + dir, &err), 0) << err;
  EXPECT_EQ(read_file(dir + "/h_max.asc").substr(read_file(dir + "/h_max.asc").find("NODATA")),
            "NODATA_value -9999.0\n12.50 20.00\n");
  EXPECT_NE(read_file(dir + "/h_abv.asc").find("\n2 1\n"), std::string::npos) << read_file(dir + "/h_abv.asc");
}

// The WARNING about heights that all lie above the cutoff speaks of the
// heights the run grids: z as a transform moves it, or the values of the
// attribute of -height_in_attribute (its descriptor's declared range, scale
// applied, where it declares one, else as read), on every path that warns.
// Without a transform of z it judges the header's z as before.
TEST_F(SylvagridRun, TheHeightWarningJudgesTheHeightsTheRunGrids)
{
  const std::string dir = fresh_dir("run_height_warning");
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  // 300 points over 200 x 200 m with heights 0-30 (in hundredths), the first in the middle
  std::string pts, hz, ha, hb;
  I32 low = 1500, high = 1500;
  U32 state = 12345;
  for (int i = 0; i < 300; i++)
  {
    const auto next = [&state](U32 n) { state = state * 1103515245u + 12345u; return (I32)((state >> 8) % n); };
    const I32 x = i ? next(20000) : 10000, y = i ? next(20000) : 10000, z = i ? 3 + next(2993) : 1500;
    low = std::min(low, z);
    high = std::max(high, z);
    char xy[64];
    snprintf(xy, sizeof(xy), "%d.%02d %d.%02d ", 630000 + x / 100, x % 100, 4834000 + y / 100, y % 100);
    const auto h = [](I32 v) { char t[32]; snprintf(t, sizeof(t), "%d.%02d", v / 100, v % 100); return std::string(t); };
    pts += xy + h(z) + "\n";
    hz += xy + h(z + 25000) + "\n";
    ha += xy + h(z + 25000) + " " + h(z) + "\n";
    hb += xy + h(z + 25000) + " " + h(z + 500) + "\n";
  }
  write_text(dir + "/pts.txt", pts);
  write_text(dir + "/hz.txt", hz);
  write_text(dir + "/ha.txt", ha);
  write_text(dir + "/hb.txt", hb);
  write_text(dir + "/c.txt", "630100 4834100 20\n630050 4834050 10\n");
  write_text(dir + "/c1.txt", "630100 4834100 20\n");
  const std::string q = " -rescale 0.01 0.01 0.01 -reoffset 630000 4834000 0";
  const std::string f64 = " -iparse xyz0 -iadd_extra 10 height \"height above ground\"";
  const std::string i32 = " -iparse xyz0 -iadd_extra 6 height \"height above ground\" 0.01";
  for (const std::string& c : {
           "pts.txt -o pts.las" + q, "hz.txt -o hz.las" + q, "hz.txt -o hz2.las" + q,
           // the attribute without a declared range, with one (F64), with one
           // in stored units of 0.01 (I32)
           "ha.txt -o ha.las" + f64 + q, "ha.txt -o hap.las -populate" + f64 + q, "ha.txt -o has.las -populate" + i32 + q,
           // heights 5-35: above the cutoff, as read and as declared
           "hb.txt -o hb.las" + f64 + q, "hb.txt -o hbs.las -populate" + i32 + q})
    ASSERT_EQ(run("cd " + dir + " && " + lascopy + " -i " + c + " 2>/dev/null"), 0) << c;

  const auto warning = [](I32 from, I32 to, const std::string& name) {
    char range[96];
    snprintf(range, sizeof(range), "%g to %g", from * 0.01, to * 0.01);
    return "WARNING: z coordinates range from " + std::string(range) + " for '" + name + "'\n" +
           "         all values are above the height_cutoff 1.37.\n"
           "         maybe normalize the file first so that z holds heights above the ground.\n";
  };
  const std::string raised = warning(low + 25000, high + 25000, "hz.las");
  const struct
  {
    std::string command; // run in dir; outputs are named after the row
    std::string err;
  } rows[] = {
      // heights 0-30 once z is moved or taken from the attribute: no warning
      {"-i hz.las -translate_z -250", ""},
      {"-i ha.las -height_in_attribute 0", ""},
      {"-i hap.las -height_in_attribute 0", ""},
      {"-i has.las -height_in_attribute 0", ""},
      {"-i hz.las hz.las -merged -translate_z -250", ""},
      {"-i hz.las hz2.las -cores 2 -translate_z -250", ""},
      {"-stdin -stored -translate_z -250 < hz.las", ""},
      {"-i hz.las -translate_z -250 -files_are_plots", ""},
      {"-i hz.las -translate_z -250 -loc c.txt", ""},
      {"-i ha.las -height_in_attribute 0 -loc c.txt", ""},
      {"-stdin -translate_z -250 -loc c1.txt < hz.las", ""},
      {"-stdin -height_in_attribute 0 -loc c.txt < ha.las", ""},
      // heights above the cutoff after the transform: the warning with them
      {"-i pts.las -translate_z 250", warning(low + 25000, high + 25000, "pts.las")},
      {"-i hb.las -height_in_attribute 0", warning(low + 500, high + 500, "hb.las")},
      {"-i hbs.las -height_in_attribute 0", warning(low + 500, high + 500, "hbs.las")},
      // the twins: no transform of z, the header's z as before
      {"-i hz.las", raised},
      {"-i hz.las -scale_intensity 2", raised},
      {"-i hz.las -files_are_plots", raised},
      {"-i hz.las -loc c.txt", raised},
      {"-stdin -loc c.txt < hz.las", warning(low + 25000, high + 25000, "standard input")},
  };
  int k = 0;
  for (const auto& row : rows)
  {
    const BOOL plots = row.command.find("-loc") != std::string::npos || row.command.find("-files_are_plots") != std::string::npos;
    const std::string out = " -o r" + std::to_string(k++) + (plots ? ".csv" : ".asc");
    // standard input through a pipe, as a user pipes it
    const size_t from = row.command.find(" < ");
    const std::string command = (from == std::string::npos)
                                    ? program + " " + row.command + " -step 10 -max" + out
                                    : "cat " + row.command.substr(from + 3) + " | " + program + " " + row.command.substr(0, from) + " -step 10 -max" + out;
    std::string err;
    EXPECT_EQ(run("cd " + dir + " && " + command, &err), 0) << row.command << "\n" << err;
    EXPECT_EQ(err, row.err) << row.command;
  }
  // each process of -cores 2 warns of its own input, as before
  std::string err;
  EXPECT_EQ(run("cd " + dir + " && " + program + " -i hz.las hz2.las -cores 2 -step 10 -max -odix _c", &err), 0) << err;
  EXPECT_NE(err.find(raised), std::string::npos) << err;
  EXPECT_NE(err.find(warning(low + 25000, high + 25000, "hz2.las")), std::string::npos) << err;
}

TEST_F(SylvagridRun, EmptyRastersAreRemovedExceptTheComplexityRasters)
{
  const std::string dir = fresh_dir("run_remove_empty");
  const std::string b = make_border_file(dir);
  std::string err;
  // a 5 m cell inside the bounding box that holds no point
  ASSERT_EQ(run(program + " -i " + b + " -ll 1020 2010 -step 5 -ncols 1 -nrows 1 -max -vc 1 -remove_empty_raster -odir " + dir, &err), 0)
      << err;
  EXPECT_NE(access((dir + "/b_vc0.asc").c_str(), F_OK), -1);
  EXPECT_EQ(access((dir + "/b_max.asc").c_str(), F_OK), -1);
  // without the option both stay, all nodata
  ASSERT_EQ(run(program + " -i " + b + " -ll 1020 2010 -step 5 -ncols 1 -nrows 1 -max -vc 1 -odir " + dir, &err), 0) << err;
  EXPECT_NE(read_file(dir + "/b_max.asc").find("\n-9999"), std::string::npos);
}

TEST_F(SylvagridRun, AnOutputNameGoesToTheFirstFileThatIsNotSkipped)
{
  const std::string dir = fresh_dir("run_skip_names");
  const std::string b = make_border_file(dir);
  write_text(dir + "/c.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [5000, 2000, 0],
    "points": [[100, 100, 1500, 10, 1, 1], [900, 300, 700, 20, 1, 1], [500, 500, 20, 5, 1, 1]]})");
  ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir + "/c.json " + dir + "/c.las"), 0);
  const std::string c = dir + "/c.las";
  struct Row { std::string args; std::vector<std::string> written, not_written; } rows[] = {
    // b lies west of the corner and is skipped: the '-o' name serves c
    {"-o " + dir + "/q.asc", {"q_max.asc"}, {"b_max.asc", "c_max.asc"}},
    // without '-o' the name made from b stays with b
    {"-odir " + dir, {"c_max.asc"}, {"b_max.asc", "q_max.asc"}},
  };
  for (const Row& row : rows)
  {
    for (const char* f : {"/q_max.asc", "/b_max.asc", "/c_max.asc"}) std::remove((dir + f).c_str());
    std::string err;
    ASSERT_EQ(run(program + " -i " + b + " " + c + " -ll 4990 2000 -step 10 -max " + row.args, &err), 0) << err;
    EXPECT_EQ(err, "WARNING: lower left x is right of bounding box of '" + b + "'. skipping ...\n");
    for (const std::string& f : row.written) EXPECT_EQ(access((dir + "/" + f).c_str(), F_OK), 0) << row.args << " " << f;
    for (const std::string& f : row.not_written) EXPECT_NE(access((dir + "/" + f).c_str(), F_OK), 0) << row.args << " " << f;
    // c's grid: one row of two cells, the west one empty
    const std::string raster = read_file(dir + "/" + row.written[0]);
    EXPECT_NE(raster.find("\n-9999.0 15.00\n"), std::string::npos) << raster;
  }
}

TEST_F(SylvagridRun, APointFarOutsideAFalseBoundingBoxStaysOutOfTheGrid)
{
  const std::string dir = fresh_dir("run_far_point");
  // the header claims a box of one micrometre; the second point lies 2e12 away,
  // beyond every 64-bit cell index at a step of 1e-7
  write_text(dir + "/f.json", R"({"format": 1, "scale": [1000, 1, 0.01], "offset": [0, 0, 0],
    "points": [[0, 0, 300, 10, 1, 1], [2000000000, 0, 5000, 10, 1, 1]], "bbox": [0, 0, 1e-6, 1e-6]})");
  ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir + "/f.json " + dir + "/f.las"), 0);
  std::string err;
  ASSERT_EQ(run(program + " -i " + dir + "/f.las -step 1e-7 -max -odir " + dir, &err), 0) << err;
  const std::string raster = read_file(dir + "/f_max.asc");
  // the first point alone in the south-west cell, nothing else written
  EXPECT_NE(raster.find("\n3.00 -9999"), std::string::npos) << raster;
  EXPECT_EQ(raster.find("50.00"), std::string::npos) << raster;
}

// Rasters as compressed points: each raster's points decode to the cells of
// its XYZ twin (heights of a file with a z offset, 16-bit intensities), and
// the file's projection travels as GeoTIFF keys.
TEST_F(SylvagridRun, RastersAsCompressedPointsHoldTheCellsOfTheXyzOutput)
{
  const std::string dir = fresh_dir("run_tnx");
  make_forest(dir, "a.las", 3000, 3);
  std::string points;
  for (int i = 0; i < 40; i++)
    points += std::string(i ? ", " : "") + "[" + std::to_string(i * 97 % 2000) + ", " + std::to_string(i * 53 % 2000) + ", " +
              std::to_string(10000 + i * 131) + ", " + std::to_string(i * 1700) + ", 1, 1]";
  write_text(dir + "/z.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [1000, 2000, -100], "points": [)" + points + "]}");
  ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir + "/z.json " + dir + "/z.las"), 0);
  for (const char* format : {"xyz", "tnx"})
  {
    std::string err;
    ASSERT_EQ(run(program + " -i " + dir + "/a.las " + dir + "/z.las -max -int_avg -step 2 -odir " + dir + " -o" + format, &err), 0)
        << format << "\n" << err;
  }
  for (const char* raster : {"a_max", "a_int_avg", "z_max", "z_int_avg"})
  {
    SCOPED_TRACE(raster);
    std::istringstream xyz(read_file(dir + "/" + raster + ".xyz"));
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open((dir + "/" + raster + ".tnx").c_str()));
    I64 count = 0;
    std::string line;
    while (std::getline(xyz, line))
    {
      std::replace(line.begin(), line.end(), ',', ' ');
      F64 x, y, z;
      ASSERT_TRUE(std::istringstream(line) >> x >> y >> z);
      ASSERT_TRUE(reader.read_point());
      EXPECT_NEAR(x, reader.header.get_x(reader.point.X), 1e-6);
      EXPECT_NEAR(y, reader.header.get_y(reader.point.Y), 1e-6);
      EXPECT_NEAR(z, reader.header.get_z(reader.point.Z), 0.0051);
      count++;
    }
    EXPECT_GE(count, 20);
    EXPECT_FALSE(reader.read_point());
    if (raster[0] == 'z') continue;
    ASSERT_NE(nullptr, reader.header.vlr_geo_key_entries);
    bool utm = false;
    for (I32 k = 0; k < reader.header.vlr_geo_keys->number_of_keys; k++)
      utm = utm || (reader.header.vlr_geo_key_entries[k].key_id == 3072 && reader.header.vlr_geo_key_entries[k].value_offset == 32632);
    EXPECT_TRUE(utm);
  }
}

// LAS 1.4 files whose coordinate system is OGC WKT (made by GDAL's osr for
// each EPSG code): the rasters carry the same code for GDAL, in GeoTIFF keys
// and in the .prj of ASCII grids. Keys win over WKT; a WKT that gives no
// projection is reported and leaves the raster without one; nothing of one
// file's system reaches the next.
TEST_F(SylvagridRun, CoordinateSystemsGivenAsWktReachTheRasters)
{
  const std::string dir = fresh_dir("run_wkt");
  ASSERT_EQ(run(python + " " + fixtures + "make_wkt_las.py " + dir +
                " w32617:wkt=32617 w2263:wkt=2263 none w26915:wkt=26915,evlr w2154:wkt=2154 bad:wkt=3395"
                " both:wkt=26915,epsg=32632"),
            0);
  const std::vector<std::string> names = {"w32617", "w2263", "none", "w26915", "w2154", "bad", "both"};
  std::string inputs;
  for (const std::string& n : names) inputs += " " + dir + "/" + n + ".las";
  for (const char* format : {"tif", "asc"})
  {
    std::string err;
    ASSERT_EQ(run(program + " -i" + inputs + " -max -step 10 -odir " + dir + " -o" + format, &err), 0) << err;
    EXPECT_NE(err.find("WARNING: cannot use the OGC WKT coordinate system of '" + dir + "/bad.las'\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("OGC WKT coordinate system of '" + dir + "/w"), std::string::npos) << err;
  }
  // GDAL's reading: the code of the raster's system (the best match of a .prj)
  write_text(dir + "/codes.py", R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
for name in sys.argv[1:]:
    s = gdal.Open(name).GetSpatialRef()
    if s is None:
        print('none')
        continue
    code = s.GetAuthorityCode(None)
    print(code if code else s.FindMatches()[0][0].GetAuthorityCode(None))
)");
  const std::vector<std::string> expected = {"32617", "2263", "none", "26915", "2154", "none", "32632"};
  for (const char* format : {"tif", "asc"})
  {
    std::string rasters;
    for (const std::string& n : names) rasters += " " + dir + "/" + n + "_max." + format;
    const std::string log = dir + "/codes.txt";
    ASSERT_EQ(run(python + " " + dir + "/codes.py" + rasters + " >'" + log + "'"), 0);
    std::istringstream codes(read_file(log));
    for (const std::string& e : expected)
    {
      std::string code;
      codes >> code;
      EXPECT_EQ(e, code) << format;
    }
  }
}

// Every input whose projection comes from its own header starts from the same
// datum, ellipsoid and units: a NAD27 input before a user-defined transverse
// Mercator input without a datum key, before an input without a coordinate
// system whose box is longitude/latitude, and before an input that gives its
// ellipsoid only as numbers. Each raster with its side files (.prj, .kml,
// keys, DTM header) is the one that input gives alone, in one process and
// under -cores; inputs with EPSG codes keep theirs. GDAL reads the datum of
// each.
TEST_F(SylvagridRun, EachInputIsGeoreferencedAsIfItWereTheOnlyOne)
{
  const std::string dir = fresh_dir("run_datum_per_input");
  std::string points = "[";
  for (int i = 0; i < 40; i++) points += std::string(i ? "," : "") + "[" + std::to_string(i * 997 % 5000) + "," +
                                         std::to_string(i * 613 % 5000) + "," + std::to_string(100 + i * 37) + ",100,1,1]";
  points += "]";
  const std::string tm = R"([1024,0,1,1],[3072,0,1,32767],[3075,0,1,1],[3076,0,1,9001],[3080,34736,1,0],[3081,34736,1,1],)"
                         R"([3082,34736,1,2],[3083,34736,1,3],[3092,34736,1,4])";
  const std::string tm_doubles = "-93.0, 0.0, 500000.0, 0.0, 0.9996";
  const std::string projected = R"("scale": [0.01, 0.01, 0.01], "offset": [500000, 4980000, 0], )";
  const std::pair<std::string, std::string> inputs[] = {
      {"n27", projected + R"("geo_keys": [[1024,0,1,1],[3072,0,1,26715],[3076,0,1,9001]])"},
      {"tm", projected + R"("geo_keys": [)" + tm + R"(], "geo_doubles": [)" + tm_doubles + "]"},
      {"lonlat", R"("scale": [0.0000001, 0.0000001, 0.01], "offset": [-93.5, 45.0, 0])"},
      {"ell", projected + R"("geo_keys": [[2048,0,1,32767],[2056,0,1,32767],[2057,34736,1,5],[2059,34736,1,6],)" + tm +
                  R"(], "geo_doubles": [)" + tm_doubles + ", 6378206.4, 294.9786982]"},
      {"e32632", projected + R"("epsg": 32632)"},
      {"e26715", projected + R"("epsg": 26715)"},
  };
  std::string names;
  for (const auto& input : inputs)
  {
    write_text(dir + "/" + input.first + ".json", R"({"format": 1, )" + input.second + R"(, "points": )" + points + "}");
    ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir + "/" + input.first + ".json " + dir + "/" + input.first + ".las"), 0);
    names += " " + input.first + ".las";
  }
  for (const char* format : {"asc", "tif", "dtm", "tnx"})
  {
    const std::string f = dir + "/" + format;
    ASSERT_EQ(run("mkdir -p " + f + "/one " + f + "/cores && cp " + dir + "/*.las " + f + "/one && cp " + dir + "/*.las " + f + "/cores"), 0);
    std::string err;
    for (const auto& input : inputs)
    {
      const std::string alone = f + "/alone_" + input.first;
      ASSERT_EQ(run("mkdir -p " + alone + " && cp " + dir + "/" + input.first + ".las " + alone), 0);
      ASSERT_EQ(run("cd " + alone + " && " + program + " -i " + input.first + ".las -max -o" + format, &err), 0) << err;
    }
    ASSERT_EQ(run("cd " + f + "/one && " + program + " -i" + names + " -max -o" + format, &err), 0) << err;
    ASSERT_EQ(run("cd " + f + "/cores && " + program + " -i" + names + " -max -o" + format + " -cores 3", &err), 0) << err;
    for (const auto& input : inputs)
    {
      const std::string alone = f + "/alone_" + input.first;
      ASSERT_EQ(run("ls " + alone + " >" + alone + ".txt"), 0);
      const std::string listing = read_file(alone + ".txt");
      EXPECT_NE(std::string::npos, listing.find(input.first + "_max." + format)) << listing;
      const std::string side = strcmp(format, "asc") == 0 ? "_max.prj" : (strcmp(format, "tif") == 0 ? "_max.kml" : "_max.");
      EXPECT_NE(std::string::npos, listing.find(input.first + side)) << listing;
      std::istringstream files(listing);
      for (std::string file; files >> file;)
      {
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".las") == 0) continue;
        EXPECT_TRUE(read_file(alone + "/" + file) == read_file(f + "/one/" + file)) << format << " one process: " << file;
        EXPECT_TRUE(read_file(alone + "/" + file) == read_file(f + "/cores/" + file)) << format << " -cores: " << file;
      }
    }
  }
  // a datum given without a projection reaches the children: the inputs whose
  // keys name no datum of their own take it in one process and under -cores
  {
    const std::string f = dir + "/nad27";
    ASSERT_EQ(run("mkdir -p " + f + "/one " + f + "/cores && cp " + dir + "/*.las " + f + "/one && cp " + dir + "/*.las " + f + "/cores"), 0);
    std::string err;
    ASSERT_EQ(run("cd " + f + "/one && " + program + " -i" + names + " -max -nad27 -oasc", &err), 0) << err;
    ASSERT_EQ(run("cd " + f + "/cores && " + program + " -i" + names + " -max -nad27 -oasc -cores 3", &err), 0) << err;
    EXPECT_NE(read_file(f + "/one/lonlat_max.prj").find("1927"), std::string::npos) << read_file(f + "/one/lonlat_max.prj");
    EXPECT_EQ(run("diff -r " + f + "/one " + f + "/cores >&2", &err), 0) << err;
  }
  // GDAL: the semi-major axis of each raster's ellipsoid, and the datum of the longitude/latitude one
  write_text(dir + "/axes.py", R"(
import sys
from osgeo import gdal, osr
gdal.UseExceptions()
for name in sys.argv[1:]:
    s = gdal.Open(name).GetSpatialRef() if name.endswith('.tif') else osr.SpatialReference(open(name).read())
    print('%.1f %s' % (s.GetSemiMajor(), s.GetAttrValue('DATUM')))
)");
  const std::string log = dir + "/axes.txt";
  ASSERT_EQ(run(python + " " + dir + "/axes.py " + dir + "/tif/one/n27_max.tif " + dir + "/tif/one/tm_max.tif " + dir +
                "/tif/one/ell_max.tif " + dir + "/asc/one/lonlat_max.prj " + dir + "/tif/one/e32632_max.tif >'" + log + "'"),
            0);
  // (the ellipsoid given as numbers travels with its raster's keys)
  std::istringstream axes(read_file(log));
  const std::pair<const char*, const char*> expected[] = {{"6378206.4", "North_American_Datum_1927"}, {"6378137.0", "WGS_1984"},
                                                          {"6378206.4", "WGS_1984"}, {"6378137.0", "WGS_1984"}, {"6378137.0", "WGS_1984"}};
  for (const auto& e : expected)
  {
    std::string axis, datum;
    axes >> axis >> datum;
    EXPECT_EQ(e.first, axis) << datum;
    EXPECT_EQ(e.second, datum) << axis;
  }
  // GDAL: the overlay of the transverse Mercator raster lies on its lower left corner
  write_text(dir + "/corner.py", R"(
import re, sys
from osgeo import osr
kml = open(sys.argv[1]).read()
west, south = [float(re.search('<%s>([^<]*)<' % k, kml).group(1)) for k in ('west', 'south')]
tm = osr.SpatialReference()
tm.SetFromUserInput('+proj=tmerc +lon_0=-93 +lat_0=0 +k=0.9996 +x_0=500000 +y_0=0 +datum=WGS84')
ll = osr.SpatialReference()
ll.SetFromUserInput('+proj=longlat +datum=WGS84')
ll.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
x, y, _ = osr.CoordinateTransformation(ll, tm).TransformPoint(west, south)
sys.exit(0 if abs(x - 500000) < 0.1 and abs(y - 4980000) < 0.1 else 1)
)");
  EXPECT_EQ(run(python + " " + dir + "/corner.py " + dir + "/tif/one/tm_max.kml"), 0);
}
