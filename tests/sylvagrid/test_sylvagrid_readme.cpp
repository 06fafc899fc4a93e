// The README's examples as written: every folder an example writes into is
// made by the example itself, and the buffered tile examples (GNU parallel
// over the machines of a list, a Slurm array task), run on local tiles, give
// the rasters of the tiles without a buffer.
//
// sylvagrid_README.txt, the program's own reference that the window's README
// button shows: it has an entry for every option of the parsers sylvagrid
// runs, fits a terminal, lies beside the program in the build tree, and its
// worked examples run as written on the demo's files.
#include "sylvagrid_run_support.hpp"
#include "tests/support/readmetext.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lasignore.hpp"
#include "filter/lastransform.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "raster/srwriteopener.hpp"
#include "tools/sylvagrid/canopyoptions.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
// The README's code blocks (lines indented by four blanks, up to the next
// line that is not), each as its command lines; a line that ends in a
// backslash goes on in the next.
std::vector<std::vector<std::string>> readme_blocks()
{
  std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/README.md");
  std::vector<std::vector<std::string>> blocks;
  std::string line, pending;
  BOOL in_block = FALSE;
  while (std::getline(in, line))
  {
    if (line.compare(0, 4, "    ") != 0)
    {
      in_block = FALSE;
      continue;
    }
    if (!in_block) blocks.emplace_back();
    in_block = TRUE;
    const std::string text = pending + line.substr(4);
    pending.clear();
    if (!text.empty() && text.back() == '\\') pending = text.substr(0, text.size() - 1);
    else blocks.back().push_back(text);
  }
  return blocks;
}

std::vector<std::string> words(const std::string& line)
{
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  return w;
}

// The block whose lines hold all the given texts, as a script with /data
// replaced by a local folder.
std::string script_of(const std::vector<std::vector<std::string>>& blocks, const std::vector<std::string>& texts,
                      const std::string& data)
{
  for (const std::vector<std::string>& block : blocks)
  {
    std::string script;
    for (const std::string& line : block) script += line + "\n";
    BOOL all = TRUE;
    for (const std::string& t : texts) all = all && script.find(t) != std::string::npos;
    if (!all) continue;
    for (size_t at = script.find("/data"); at != std::string::npos; at = script.find("/data", at + data.size()))
      script.replace(at, 5, data);
    return script;
  }
  return "";
}
} // namespace

TEST(SylvagridReadme, ExamplesMakeTheFoldersTheyWriteInto)
{
  const std::vector<std::vector<std::string>> blocks = readme_blocks();
  ASSERT_GT(blocks.size(), 5u);
  size_t checked = 0;
  for (const std::vector<std::string>& block : blocks)
  {
    // out/demo is the demo's own folder
    std::set<std::string> made = {"out/demo"};
    for (const std::string& line : block)
    {
      const std::vector<std::string> w = words(line);
      if (w.size() > 2 && w[0] == "mkdir" && w[1] == "-p") made.insert(w.begin() + 2, w.end());
      for (size_t i = 0; i + 1 < w.size(); i++)
      {
        if (w[i] != "-odir") continue;
        checked++;
        EXPECT_TRUE(made.count(w[i + 1])) << "'" << w[i + 1] << "' is not made before: " << line;
      }
    }
  }
  EXPECT_GT(checked, 5u);
}

TEST(SylvagridReadme, BufferedTileExamplesGiveTheRastersOfTheTilesWithoutBuffer)
{
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  const std::string dir = fresh_dir("readme_tiles_" + std::to_string(getpid()));
  const std::string data = dir + "/data";
  // four tiles of 100 m side by side, on the 20 m grid of the examples
  ASSERT_EQ(run("mkdir -p " + data + "/tiles " + dir + "/ref"), 0);
  for (int i = 0; i < 4; i++)
  {
    const std::string origin = std::to_string(500000 + 100 * (i % 2)) + " " + std::to_string(5400000 + 100 * (i / 2));
    const std::string las = make_forest(data + "/tiles", "t" + std::to_string(i) + ".las", 4000, i + 1,
                                        (" --width 100 --height 100 --origin " + origin).c_str());
    ASSERT_EQ(run(program + " -i " + las + " -step 20 -max -p 95 -cov -odir " + dir + "/ref -otif"), 0);
  }
  ASSERT_EQ(run("ls " + data + "/tiles/*.las > " + data + "/tiles.txt"), 0);
  const std::string tools = program.substr(0, program.rfind('/'));
  const std::string shell = "cd " + dir + " && PATH=" + tools + ":$PATH PARALLEL=--will-cite ";
  const std::vector<std::vector<std::string>> blocks = readme_blocks();
  std::string err;

  // GNU parallel, the machines of nodes.txt being this one (":"): the rasters
  // of the run without a buffer, then those of the buffered run over them
  if (run("command -v parallel >/dev/null") == 0)
  {
    const std::string script = script_of(blocks, {"parallel ", "-buffered"}, data);
    ASSERT_FALSE(script.empty());
    write_text(dir + "/nodes.txt", ":\n");
    write_text(dir + "/parallel.sh", script);
    EXPECT_EQ(run(shell + "bash -e parallel.sh", &err), 0) << script << err;
    EXPECT_EQ(run("diff -r " + dir + "/ref " + data + "/rasters"), 0) << script;
  }

  // each task of the Slurm array
  const std::string script = script_of(blocks, {"#SBATCH", "-buffered"}, data);
  ASSERT_FALSE(script.empty());
  write_text(dir + "/job.sh", script);
  for (int task = 1; task <= 4; task++)
  {
    const std::string job = data + "/rasters/job_" + std::to_string(task);
    EXPECT_EQ(run(shell + "SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " bash -e job.sh", &err), 0) << script << err;
    const std::string tile = "t" + std::to_string(task - 1);
    EXPECT_EQ(run("test $(ls " + job + " | wc -l) -eq 9"), 0) << job;
    for (const char* metric : {"_max", "_p95", "_cov"})
      for (const char* extension : {".tif", ".tfw", ".kml"})
      {
        const std::string name = tile + metric + extension;
        EXPECT_EQ(run("cmp " + dir + "/ref/" + name + " " + job + "/" + name), 0) << name;
      }
  }
  run("rm -rf '" + dir + "'");
}

// The README's forms that pass every tile on through a pipe: one run and one
// reader per tile, and one merged stream. Tiles of 4,000 points are larger
// than a pipe holds, so each reader has to take its points while the run
// writes them. A tile name holds a blank (the examples quote every name), and
// the rasters are those of runs without a pipe under the names the comments
// promise (the merged one all_max.tif). Twin: several tiles passed on to one
// reader give it the first only, and the run names the others and exits 1.
TEST(SylvagridReadme, PipedTileExamplesTakeEveryTile)
{
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  if (run(python + " -c 'import osgeo.gdal'") != 0) GTEST_SKIP() << "no GDAL";
  const std::string dir = fresh_dir("readme_piped_" + std::to_string(getpid()));
  const std::string data = dir + "/data";
  ASSERT_EQ(run("mkdir -p " + data + "/tiles " + dir + "/ref"), 0);
  const std::string tiles[] = {"t0", "t1", "t2 b"};
  for (int i = 0; i < 3; i++)
  {
    const std::string origin = std::to_string(500000 + 100 * i) + " 5400000";
    const std::string made = make_forest(data + "/tiles", "t" + std::to_string(i) + ".las", 4000, i + 1,
                                         (" --width 100 --height 100 --origin " + origin).c_str());
    const std::string las = data + "/tiles/" + tiles[i] + ".las";
    if (las != made) { ASSERT_EQ(run("mv '" + made + "' '" + las + "'"), 0); }
    ASSERT_EQ(run(program + " -i '" + las + "' -step 20 -max -odir " + dir + "/ref -otif"), 0);
  }
  ASSERT_EQ(run(program + " -i '" + data + "/tiles/*.las' -merged -step 20 -max -o " + dir + "/ref/all.tif"), 0);
  // an RGB image of 1 m pixels over the three tiles
  write_text(dir + "/ortho.py", "import sys\nfrom osgeo import gdal, osr\nimport numpy as np\n"
                                "ds = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 300, 100, 3, gdal.GDT_Byte)\n"
                                "ds.SetGeoTransform([500000, 1, 0, 5400100, 0, -1])\n"
                                "s = osr.SpatialReference(); s.ImportFromEPSG(32632); ds.SetProjection(s.ExportToWkt())\n"
                                "for b in range(3): ds.GetRasterBand(b + 1).WriteArray(np.full((100, 300), 40 * (b + 1), np.uint8))\n"
                                "ds = None\n");
  ASSERT_EQ(run(python + " " + dir + "/ortho.py " + data + "/ortho.tif"), 0);
  const std::string tools = program.substr(0, program.rfind('/'));
  const std::string drapehue = tools + "/../drapehue/drapehue";
  ASSERT_EQ(access(drapehue.c_str(), X_OK), 0);
  const std::string shell = "cd " + dir + " && mkdir -p bin && ln -sf " + program + " " + drapehue + " bin/ && PATH=" + dir + "/bin:$PATH ";
  // the count of points a LAS 1.2 header announces
  const auto count_of = [&](const std::string& las) {
    std::string out;
    run_program({python, "-c", "import struct, sys; print(struct.unpack('<I', open(sys.argv[1], 'rb').read(111)[107:111])[0])", las}, &out);
    return out;
  };

  const std::string script = script_of(readme_blocks(), {"-pipe_on |", "-merged"}, data);
  ASSERT_FALSE(script.empty());
  write_text(dir + "/piped.sh", script);
  std::string err;
  EXPECT_EQ(run(shell + "bash -e piped.sh", &err), 0) << script << err;
  long long all = 0;
  for (const std::string& tile : tiles)
  {
    EXPECT_EQ(count_of(data + "/coloured/" + tile + ".las"), count_of(data + "/tiles/" + tile + ".las")) << tile;
    all += std::stoll(count_of(data + "/tiles/" + tile + ".las"));
  }
  EXPECT_EQ(count_of(data + "/coloured/all.las"), std::to_string(all) + "\n");
  // every raster under its name: the tiles' and the merged one's
  EXPECT_EQ(access((data + "/rasters/all_max.tif").c_str(), R_OK), 0);
  EXPECT_EQ(run("diff -r " + dir + "/ref " + data + "/rasters"), 0) << script;

  // one reader of the tiles passed on in one run takes the first only
  const std::string one = "sylvagrid -i '" + data + "/tiles/*.las' -step 20 -max -odir " + dir + "/one -otif -pipe_on | drapehue -stdin -image " +
                          data + "/ortho.tif -o " + dir + "/one.las; echo \"${PIPESTATUS[0]} ${PIPESTATUS[1]}\" > " + dir + "/status";
  write_text(dir + "/one.sh", "mkdir -p " + dir + "/one\n" + one + "\n");
  ASSERT_EQ(run(shell + "bash one.sh", &err), 0) << err;
  EXPECT_EQ(testfiles::read_file(dir + "/status"), "1 0\n") << err;
  EXPECT_NE(err.find("ERROR: the reader of the points passed on to stdout closed it before it took all points of '" + data + "/tiles/t1.las', '" +
                     data + "/tiles/t2 b.las'"),
            std::string::npos)
      << err;
  EXPECT_EQ(count_of(dir + "/one.las"), count_of(data + "/tiles/t0.las"));
  run("rm -rf '" + dir + "'");
}

namespace
{
const std::string readme_file = std::string(QUORVANE_SOURCE_DIR) + "/tools/sylvagrid/sylvagrid_README.txt";

// A value of 'gdalinfo -stats' ("STATISTICS_MAXIMUM", "Size is"): the rest of
// its first line, "" when there is none.
std::string gdalinfo_value(const std::string& raster, const std::string& key)
{
  std::string out;
  run_program({"/usr/bin/env", "GDAL_PAM_ENABLED=NO", "gdalinfo", "-stats", raster}, &out);
  const size_t at = out.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return out.substr(start, out.find('\n', start) - start);
}
} // namespace

TEST(SylvagridReadmeFile, EveryOptionOfTheTableHasAnEntryAndEveryEntryAnOption)
{
  const std::vector<std::string> table = canopy_option_keywords();
  ASSERT_GT(table.size(), 60u);
  const std::vector<std::string> lines = readmetext::lines_of(readme_file);
  ASSERT_GT(lines.size(), 200u);
  const std::vector<std::string> entries = readmetext::entry_keywords(readmetext::section(lines, "OPTIONS OF SYLVAGRID"));
  for (const std::string& keyword : table)
    EXPECT_NE(std::find(entries.begin(), entries.end(), keyword), entries.end()) << keyword << " has no entry";
  for (const std::string& keyword : entries)
    EXPECT_NE(std::find(table.begin(), table.end(), keyword), table.end()) << keyword << " is no option of sylvagrid";
}

// The options of every parser that sylvagrid runs (projection, input,
// filter, transform, raster output and its own) each have an entry in the
// reference, filters and transforms also by their line in -h's usage; every
// entry and every option that -h names is one that a parser takes.
TEST(SylvagridReadmeFile, EveryOptionOfEveryParserItRunsHasAnEntry)
{
  const std::vector<readmetext::OptionTable> tables = {
      {"sylvagrid", canopy_option_keywords(), false},
      {"projection", GeoProjectionConverter::option_keywords(), false},
      {"input", LASreadOpener::option_keywords(), false},
      {"filter", LASfilter::option_keywords(), true},
      {"transform", LAStransform::option_keywords(), true},
      {"raster output", SRwriteOpener::option_keywords(), false},
  };
  for (const readmetext::OptionTable& table : tables) EXPECT_GT(table.keywords.size(), 10u) << table.parser;
  const std::vector<std::string> lines = readmetext::lines_of(readme_file);
  const std::vector<std::string> entries = readmetext::option_entries(lines, "OPTIONS OF SYLVAGRID");
  const std::string help = testfiles::read_file(fixtures + "sylvagrid_help.txt");
  ASSERT_GT(help.size(), 1000u);
  for (const std::string& keyword : readmetext::undocumented_options(entries, help, tables))
    ADD_FAILURE() << keyword << " has no entry";
  for (const std::string& word : readmetext::unknown_options(entries, tables))
    ADD_FAILURE() << word << " has an entry but is no option of sylvagrid";
  // -h also prints the ignore rules, which sylvagrid refuses
  std::vector<readmetext::OptionTable> suite = tables;
  suite.push_back({"ignore rules", LASignore::option_keywords(), false});
  for (const std::string& word : readmetext::unknown_options(readmetext::words_of(help), suite))
    ADD_FAILURE() << word << " is printed by -h but is no option";
}

TEST(SylvagridReadmeFile, IsPlainTextOfShortLinesBesideTheProgram)
{
  const std::vector<std::string> lines = readmetext::lines_of(readme_file);
  for (const std::string& line : readmetext::unfit_lines(lines)) ADD_FAILURE() << "not plain or too long: " << line;
  // the copy the README button of the build tree shows
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  const std::string beside = program.substr(0, program.rfind('/')) + "/sylvagrid_README.txt";
  EXPECT_EQ(testfiles::read_file(beside), testfiles::read_file(readme_file));
}

TEST(SylvagridReadmeFile, ExamplesRunAsWrittenOnTheDemoFiles)
{
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  if (run("command -v gdaldem >/dev/null && command -v gdalinfo >/dev/null") != 0) GTEST_SKIP() << "no GDAL programs";
  testfiles::TempDir dir("readme_sylvagrid");
  ASSERT_FALSE(dir.path.empty());
  const std::string made = readmetext::make_demo_files(dir.path);
  ASSERT_EQ(made, "");
  EXPECT_GE(readmetext::run_examples(readme_file, dir.path), 8u);

  // the canopy height model of 10 m cells is the demo's one (an ASCII grid
  // of the same cells), as GDAL reads them
  const std::string tif = dir / "out/sylvagrid/forest_max.tif";
  EXPECT_EQ(gdalinfo_value(tif, "Size is "), "20, 20");
  const std::string highest = gdalinfo_value(dir / "out/demo/forest_max.asc", "STATISTICS_MAXIMUM=");
  EXPECT_FALSE(highest.empty());
  EXPECT_EQ(gdalinfo_value(tif, "STATISTICS_MAXIMUM="), highest);
  // the heights in feet: the highest is the highest in metres in feet
  const std::string feet = gdalinfo_value(dir / "out/sylvagrid/feet_max.asc", "STATISTICS_MAXIMUM=");
  EXPECT_NEAR(atof(feet.c_str()), atof(highest.c_str()) * 3.2808399, 0.011) << feet << " " << highest;
  // the empty cells of the intensities are 65535
  EXPECT_EQ(gdalinfo_value(dir / "out/sylvagrid/intensity_int_p50.bil", "NoData Value="), "65535");
  // one row per plot, with the plots' names
  const std::string circles = testfiles::read_file(dir / "out/sylvagrid/circles.csv");
  EXPECT_EQ(circles.substr(0, circles.find('\n')), "index,name,center_x,center_y,radius,avg,std,p50,p95,cov");
  EXPECT_NE(circles.find("\n0,plot_a,632050.000,5340050.000,11.28,"), std::string::npos) << circles;
  EXPECT_NE(circles.find("\n1,plot_b,632150.000,5340120.000,11.28,"), std::string::npos) << circles;
  EXPECT_EQ(std::count(circles.begin(), circles.end(), '\n'), 3);
  const std::string tiles = testfiles::read_file(dir / "out/sylvagrid/tiles.csv");
  EXPECT_EQ(std::count(tiles.begin(), tiles.end(), '\n'), 3) << tiles;
}

TEST(SylvagridReadmeFile, CorrectedClaimsHoldInRuns)
{
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  if (run("command -v ogr2ogr >/dev/null && " + python + " -c 'import osgeo.gdal, numpy'") != 0)
    GTEST_SKIP() << "no GDAL";
  testfiles::TempDir dir("readme_claims");
  ASSERT_FALSE(dir.path.empty());
  const std::string claims = python + " " + fixtures + "readme_claims.py";
  // h.las: the heights 2 3 4 5 6 in one 10 m cell; n.las: two points of
  // intensity 300 and 500 in the western of two cells, the eastern empty, and
  // one below the height cutoff (so that no WARNING says to normalise it);
  // c.txt: a circle around the points, far.txt one beside them; s.shp: two
  // squares named by a text attribute of width 10; t_max.tnx: a raster of
  // h.las as points
  write_text(dir / "h.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [1000, 2000, 0],
    "points": [[100, 100, 200, 10, 1, 1], [200, 200, 300, 20, 1, 1], [300, 300, 400, 30, 1, 1],
               [400, 400, 500, 40, 1, 1], [500, 500, 600, 50, 1, 1]]})");
  write_text(dir / "n.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [1000, 2000, 0],
    "points": [[100, 100, 500, 300, 1, 1], [200, 200, 500, 500, 1, 1], [150, 150, 50, 999, 1, 1]],
    "bbox": [1000, 2000, 1019, 2009]})");
  write_text(dir / "c.txt", "1005 2005 8\n");
  write_text(dir / "far.txt", "9005 9005 8\n");
  // w.las: LAS 1.4, point format 6, whose only coordinate system is a WKT2 record
  write_text(dir / "w.json", R"({"format": 6, "version": [1, 4], "scale": [0.01, 0.01, 0.01], "offset": [1000, 2000, 0],
    "points": [[100, 100, 50, 10, 1, 1], [200, 200, 300, 20, 1, 1]],
    "wkt": "PROJCRS[\"WGS 84 / UTM zone 32N\",BASEGEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",ELLIPSOID[\"WGS 84\",6378137,298.257223563]]],CONVERSION[\"UTM zone 32N\",METHOD[\"Transverse Mercator\"]],CS[Cartesian,2],ID[\"EPSG\",32632]]"})");
  // g.las: three points at x 1000, 1005 and 1010 on the lines of a 5 m grid
  write_text(dir / "g.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [1000, 2000, 0],
    "points": [[0, 0, 200, 10, 1, 1], [500, 0, 300, 20, 1, 1], [1000, 0, 400, 30, 1, 1]]})");
  for (const char* las : {"h", "n", "w", "g"})
  {
    ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir / las + ".json " + dir / las + ".las"), 0);
  }
  ASSERT_EQ(run(claims + " stands " + dir / "s.shp 10"), 0);
  ASSERT_EQ(run("cd " + dir.path + " && " + program + " -i h.las -max -o t.tnx 2>/dev/null && cp t_max.tnx kept.tnx"),
            0);
  ASSERT_EQ(run("mkdir " + dir / "csv"), 0);

  const std::string u16 = " -i n.las -step 10 -int_avg";
  const std::string out_of_range = "WARNING: nodata -9999 out-of-range of unsigned 16 bits integer. using 0.";
  const std::vector<readmetext::Claim> table = {
      // points on grid lines
      {"A point on a grid line falls into the cell above the line or to its right, so a bounding box whose maximum x "
       "or y lies on a grid line gets one more column or row",
       "-i h.las -step 5 -max -o gl.asc", 0, "head -4 gl_max.asc; " + claims + " cells gl_max.asc",
       "ncols 2\nnrows 2\nxllcorner 1000.000000\nyllcorner 2000.000000\nFloat32 nodata -9999 cells -9999 6 5 -9999\n", "", "", ""},
      {"at -step 5 a file with x from 1000 to 1010 gives three columns, the third holding the points at x 1010",
       "-i g.las -step 5 -max -o gt.asc", 0, "head -2 gt_max.asc; " + claims + " cells gt_max.asc",
       "ncols 3\nnrows 1\nFloat32 nodata -9999 cells 2 3 4\n", "", "", ""},
      // bincentiles: k / (n - 1) of the highest index at or below the threshold
      {"Heights 2 3 4 5 6 with -b 25 50 90 give 0, 25 and 75", "-i h.las -step 10 -b 25 50 90 -o b.asc", 0,
       "for b in 25 50 90; do " + claims + " cells b_b$b.asc; done",
       "Float32 nodata -9999 cells 0\nFloat32 nodata -9999 cells 25\nFloat32 nodata -9999 cells 75\n", "", "", ""},
      {"and k the highest index whose height is at or below the threshold (0 when there is none)",
       "-i h.las -loc c.txt -b 25 50 90 -o p.csv", 0, "cat p.csv",
       "index,center_x,center_y,radius,b25,b50,b90\n0,1005.000,2005.000,8,0.0,25.0,75.0\n", "", "", ""},
      {"with -height_cutoff 2 the same heights give -b 25 50 the values 25 and 50 in a raster",
       "-i h.las -step 10 -height_cutoff 2 -b 25 50 -o bc.asc", 0,
       "for b in 25 50; do " + claims + " cells bc_b$b.asc; done",
       "Float32 nodata -9999 cells 25\nFloat32 nodata -9999 cells 50\n", "", "", ""},
      // p.csv is the table of the claim before the last
      {"when every plot of the list misses it, no table is written (an earlier table of that name stays) and a "
       "WARNING says so",
       "-i h.las -loc far.txt -b 25 -o p.csv", 0, "cat p.csv",
       "index,center_x,center_y,radius,b25,b50,b90\n0,1005.000,2005.000,8,0.0,25.0,75.0\n",
       "WARNING: no plot overlaps any input. no table was written.", "", ""},
      {"In plot tables a height equal to the threshold counts above it",
       "-i h.las -loc c.txt -height_cutoff 2 -b 25 50 -o pc.csv", 0, "cat pc.csv",
       "index,center_x,center_y,radius,b25,b50\n0,1005.000,2005.000,8,0.0,25.0\n", "", "", ""},
      // the name column of -lop with an attribute, blanks of the field's width kept
      {"The name column comes with -names, and with -lop FILE ATTRIBUTE without -names",
       "-i n.las -lop s.shp NAME -max -o lop.csv", 0, "cat lop.csv",
       "index,name,min_x,min_y,max_x,max_y,max\n0,stand_a   ,1000.000,2000.000,1010.000,2010.000,5\n"
       "1,stand_b   ,1010.000,2000.000,1020.000,2010.000,\n",
       "", "", ""},
      {"the trailing blanks that fill the field's width kept", "-i n.las -lop s.shp -max -o lopn.csv", 0,
       "head -1 lopn.csv", "index,min_x,min_y,max_x,max_y,max\n", "", "", ""},
      // a raster named like its input is refused, the input kept
      {"the run ends before anything is written (exit code 1), with -oforce too. With -o the ERROR says that the "
       "output would replace the input 't_max.tnx'",
       "-i t_max.tnx -max -o t.tnx -oforce", 1, "cmp t_max.tnx kept.tnx && echo kept", "kept\n",
       "ERROR: output 't_max.tnx' would replace the input ", "'t_max.tnx'", ""},
      {"(-i t_max.tnx -max -otnx with -o t.tnx or with -ocut 4) is not written", "-i t_max.tnx -max -otnx -ocut 4", 1,
       "cmp t_max.tnx kept.tnx && ls temp.tnx 2>/dev/null; echo kept", "kept\n", "WARNING: generated output name ",
       "'t_max.tnx'", ""},
      {"an ERROR follows because the cut leaves that name without a file name", "-i t_max.tnx -max -otnx -ocut 4", 1,
       "cmp t_max.tnx kept.tnx && echo kept", "kept\n", "ERROR: cutting 4 characters from ", "'temp.tnx'", ""},
      // empty cells of unsigned 16-bit rasters per format
      {"-oasc, -oflt, -odtm -9999, as in every raster (DTM: four-byte integers).", u16 + " -oasc -odix _a", 0,
       claims + " cells n_a_int_avg.asc", "Int32 nodata -9999 cells 400 -9999\n", "", "", "WARNING"},
      {"-oasc, -oflt, -odtm -9999", u16 + " -oflt -odix _f", 0, claims + " cells n_f_int_avg.flt",
       "Float32 nodata -9999 cells 400 -9999\n", "", "", "WARNING"},
      {"(DTM: four-byte integers)", u16 + " -odtm -odix _d", 0, claims + " dtm n_d_int_avg.dtm",
       "type 1 cells 400 -9999\n", "", "", "WARNING"},
      {"-oxyz, -ocsv, -otnx nothing: no line, an empty field, no point.", u16 + " -oxyz -odix _x", 0,
       "cat n_x_int_avg.xyz", "1005,2005,400\n", "", "", "WARNING"},
      {"empty for an empty cell", u16 + " -ocsv -odir csv", 0, "cat csv/n.csv",
       "index,x,y,int_avg\n0,1005.000,2005.000,400\n1,1015.000,2005.000,\n", "", "", "WARNING"},
      {"-obil, -otif 0, the file's nodata, after \"WARNING: nodata -9999 out-of-range of unsigned 16 bits integer. "
       "using 0.\"",
       u16 + " -obil -odix _b", 0, claims + " cells n_b_int_avg.bil", "UInt16 nodata 0 cells 400 0\n", "", out_of_range,
       ""},
      {"-obil, -otif 0", u16 + " -otif -odix _t", 0, claims + " cells n_t_int_avg.tif", "UInt16 nodata 0 cells 400 0\n",
       "", out_of_range, ""},
      {"-oimg 0, the file's nodata, without a WARNING", u16 + " -oimg -odix _i", 0, claims + " cells n_i_int_avg.img",
       "UInt16 nodata 0 cells 400 0\n", "", "", "WARNING"},
      {"0 is the nodata of every IMG raster without -nodata", "-i n.las -step 10 -max -oimg -odix _i", 0,
       claims + " cells n_i_max.img", "Float32 nodata 0 cells 5 0\n", "", "", "WARNING"},
      {"-opng 0 and transparent, without a WARNING.", u16 + " -opng -odix _p", 0, claims + " cells n_p_int_avg.png",
       "UInt16 nodata none cells 400 0 | UInt16 nodata none cells 65535 0\n", "", "", "WARNING"},
      {"JPEG has 8 bits (\"WARNING: forcing nbits from 16 to 8\"): each cell keeps its lowest byte",
       u16 + " -ojpg -odix _j", 0, claims + " type n_j_int_avg.jpg", "Byte\n", "",
       "WARNING: forcing nbits from 16 to 8", "WARNING: nodata"},
      {"give -nodata 65535, which BIL, GeoTIFF, IMG and PNG rasters hold without a WARNING",
       u16 + " -nodata 65535 -obil -odix _b6", 0, claims + " cells n_b6_int_avg.bil",
       "UInt16 nodata 65535 cells 400 65535\n", "", "", "WARNING"},
      {"which BIL, GeoTIFF, IMG and PNG", u16 + " -nodata 65535 -otif -odix _t6", 0, claims + " cells n_t6_int_avg.tif",
       "UInt16 nodata 65535 cells 400 65535\n", "", "", "WARNING"},
      {"BIL, GeoTIFF, IMG and PNG rasters hold without a WARNING", u16 + " -nodata 65535 -oimg -odix _i6", 0,
       claims + " cells n_i6_int_avg.img", "UInt16 nodata 65535 cells 400 65535\n", "", "", "WARNING"},
      {"(PNG: opaque)", u16 + " -nodata 65535 -opng -odix _p6", 0, claims + " cells n_p6_int_avg.png",
       "UInt16 nodata none cells 400 65535 | UInt16 nodata none cells 65535 65535\n", "", "", "WARNING"},
      // raster output options that -h does not print
      {"-ocsv all rasters of an input in one CSV table instead of a file each: forest.las gives forest.csv (-o "
       "NAME.csv names it",
       "-i n.las -step 10 -max -p 50 -int_avg -o all.csv", 0, "cat all.csv",
       "index,x,y,max,p50,int_avg\n0,1005.000,2005.000,5.00,5.00,400\n1,1015.000,2005.000,,,\n", "", "", ""},
      {"-osep NAME the separator of the columns of -oxyz: space, semicolon, colon, comma or tab",
       "-i n.las -step 10 -max -oxyz -osep semicolon -odix _s", 0, "cat n_s_max.xyz", "1005;2005;5.00\n", "", "", ""},
      {"semicolon, colon, comma or tab", "-i n.las -step 10 -max -oxyz -osep tab -odix _tab", 0, "cat n_tab_max.xyz",
       "1005\t2005\t5.00\n", "", "", ""},
      {"any other value with LZW (the default)", "-i n.las -step 10 -max -otif -odix _lzw", 0,
       claims + " compression n_lzw_max.tif", "LZW\n", "", "", ""},
      {"GeoTIFF: 0 writes it uncompressed", "-i n.las -step 10 -max -otif -compression_quality 0 -odix _u", 0,
       claims + " compression n_u_max.tif", "none\n", "", "", ""},
      {"JPEG: the quality from 10 to 90 (default 85); another value prints an ERROR line and keeps 85",
       "-i n.las -step 10 -max -ojpg -compression_quality 95 -odix _q", 0, "ls n_q_max.jpg", "n_q_max.jpg\n", "",
       "ERROR: compression_quality == 95 not supported by SRwriter_jpg", ""},
      {"named NAME_CCC_RRR with the metric's appendix and the format's extension (tl_000_001_max.asc)",
       "-i n.las -step 10 -max -tiling_ns tl 1", 0, "ls tl_*; " + claims + " cells tl_000_000_max.asc",
       "tl_000_000_max.asc\nFloat32 nodata -9999 cells 5\n", "", "", ""},
      {"a run with more than one raster (two metrics, one metric with two values such as -p 50 95 or -vc 1 2, or "
       "-ocsv) is refused with an ERROR before anything is written",
       "-i n.las -step 10 -max -avg -tiling_ns tl2 1", 1, "ls tl2_* 2>/dev/null | wc -l", "0\n",
       "ERROR: ", "-tiling_ns", ""},
      {"one metric with two values such as -p 50 95", "-i n.las -step 10 -p 50 95 -tiling_ns tl3 1", 1,
       "ls tl3_* 2>/dev/null | wc -l", "0\n", "ERROR: ", "-tiling_ns", ""},
      // plot tables: a final .asc becomes .csv, another raster format is refused
      {"-o t.asc writes t.csv (the final .asc replaced)", "-i h.las -loc c.txt -max -o pt.asc", 0, "ls pt.*",
       "pt.csv\n", "", "", ""},
      {"Another raster format, by the -o name (-o t.tif) or by its switch without an -o name (-otif), ends the run "
       "with an ERROR before anything is written",
       "-i h.las -loc c.txt -max -otif", 1, "ls h.tif h.csv 2>/dev/null; echo none", "none\n", "ERROR: ", "-o NAME.csv",
       ""},
      {"by the -o name (-o t.tif)", "-i h.las -loc c.txt -max -o pt.tif", 1, "ls pt.tif 2>/dev/null; echo none",
       "none\n", "ERROR: ", "-o NAME.csv", ""},
      {"With -o NAME.csv (or -o t.asc) or -stdout a raster switch changes nothing: -otif -o t.csv writes the table "
       "t.csv.",
       "-i h.las -loc c.txt -max -otif -o pt2.csv", 0, "cat pt2.csv; ls pt2.*",
       "index,center_x,center_y,radius,max\n0,1005.000,2005.000,8,6\npt2.csv\n", "", "", "ERROR"},
      {"(or -o t.asc)", "-i h.las -loc c.txt -max -o pt3.asc -otif", 0, "ls pt3.*", "pt3.csv\n", "", "", "ERROR"},
      {"or -stdout a raster switch changes nothing", "-i h.las -loc c.txt -max -otif -stdout > pt4.txt", 0, "cat pt4.txt",
       "index,center_x,center_y,radius,max\n0,1005.000,2005.000,8,6\n", "", "", "ERROR"},
      // the vertical datum: in the .prj and the keys of -otnx, not in GeoTIFF rasters
      {"the vertical datum of z, written with the projection into the .prj files and the GeoTIFF keys of -otnx "
       "rasters; the keys of GeoTIFF rasters (-otif) do not record it.",
       "-i n.las -step 10 -max -epsg 32632 -vertical_navd88 -oasc -odix _v", 0, claims + " vertical n_v_max.asc",
       "NAVD88\n", "", "", ""},
      {"and the GeoTIFF keys of -otnx rasters", "-i n.las -step 10 -max -epsg 32632 -vertical_navd88 -otnx -odix _v", 0,
       claims + " geokeys n_v_max.tnx", "1024=1 3072=32632 3076=9001 4099=9001 4096=5103\n", "", "", ""},
      {"the keys of GeoTIFF rasters (-otif) do not record it", "-i n.las -step 10 -max -epsg 32632 -vertical_navd88 -otif -odix _v",
       0, claims + " vertical n_v_max.tif", "none\n", "", "", ""},
      // -pipe_on: refused where children would share the stream; one input pipes
      {"Refused with -cpu64, and with -cores for several inputs, before any child starts",
       "-i h.las n.las -step 10 -max -pipe_on -cores 2 -oasc -odix _pc2 > hp2.las", 1,
       "ls h_pc2_max.asc n_pc2_max.asc 2>/dev/null; wc -c < hp2.las", "0\n",
       "ERROR: child processes cannot pass the points on to standard output", "", ""},
      {"a run of one input ignores -cores (WARNING) and pipes.", "-i h.las -step 10 -max -pipe_on -cores 2 -oasc -odix _pc > hp.las",
       0, claims + " las hp.las; ls h_pc_max.asc", "format 1 intensity 10 20 30 40 50 class 0\nh_pc_max.asc\n", "WARNING: ",
       "ignoring '-cores 2'", ""},
      // a coordinate system only in WKT2: rasters without one, -epsg gives it
      {"its rasters are written without a projection (no .prj, no GeoTIFF keys, no KML)",
       "-i w.las -step 10 -max -o w.asc", 0, "ls w_max.*", "w_max.asc\n", "WARNING: ", "OGC WKT", ""},
      {"give the projection with -epsg CODE", "-i w.las -step 10 -max -epsg 32632 -o we.asc", 0,
       "ls we_max.*; " + claims + " utm we_max.asc", "we_max.asc\nwe_max.prj\n32\n", "", "", "WARNING"},
      // target projections: taken and ignored, the outputs those without them
      {"taken so that old scripts run, and ignored: sylvagrid does not reproject. One \"WARNING: \" line per run "
       "names the first of them",
       "-i w.las -step 10 -max -epsg 32632 -target_epsg 32633 -target_feet -o tg.asc", 0,
       claims + " utm tg_max.asc && cmp tg_max.asc we_max.asc && cmp tg_max.prj we_max.prj && echo same", "32\nsame\n",
       "WARNING: ",
       "'-target_epsg'", "-target_feet"},
  };
  readmetext::expect_claims_hold(readme_file, program, dir.path, table);
}

// A target projection is taken and ignored with one WARNING per run: in one
// process, and with -cores and -cpu64 from the parent only; the rasters are
// those of the run without it.
TEST(SylvagridReadmeFile, TargetProjectionsAreNamedOncePerRunAndChangeNothing)
{
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  testfiles::TempDir dir("readme_target");
  ASSERT_FALSE(dir.path.empty());
  for (const char* name : {"a", "b"})
  {
    write_text(dir / (std::string(name) + ".json"),
               R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [1000, 2000, 0], "epsg": 32632,
                  "points": [[100, 100, 20, 10, 1, 1], [900, 700, 300, 20, 1, 1]]})");
    ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir / name + ".json " + dir / name + ".las"), 0);
  }
  ASSERT_EQ(run("cd " + dir.path + " && mkdir plain && " + program + " -i a.las b.las -step 5 -max -odir plain -oasc"), 0);
  const std::string inputs = "cd " + dir.path + " && " + program + " -i a.las b.las -step 5 -max -oasc ";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"-target_utm 33north -target_precision 0.01", "'-target_utm'"},
      {"-cores 2 -target_epsg 32633", "'-target_epsg'"},
      {"-cpu64 -target_longlat", "'-target_longlat'"},
  };
  int k = 0;
  for (const auto& row : rows)
  {
    const std::string out = "out" + std::to_string(k++);
    std::string err;
    EXPECT_EQ(run("mkdir " + dir / out + " && " + inputs + row.first + " -odir " + out, &err), 0) << row.first << err;
    size_t warnings = 0;
    for (size_t at = err.find("is ignored"); at != std::string::npos; at = err.find("is ignored", at + 1)) warnings++;
    EXPECT_EQ(warnings, 1u) << row.first << "\n" << err;
    EXPECT_NE(err.find("WARNING: " + row.second + " is ignored"), std::string::npos) << row.first << "\n" << err;
    EXPECT_EQ(run("diff -r " + dir / "plain " + dir / out), 0) << row.first;
  }
  // without a target option no such WARNING
  std::string err;
  EXPECT_EQ(run(inputs + "-cores 2 -odir plain", &err), 0) << err;
  EXPECT_EQ(err.find("is ignored"), std::string::npos) << err;
}
