// The README's examples as written: every folder an example writes into is
// made by the example itself, and the buffered tile examples (GNU parallel
// over the machines of a list, a Slurm array task), run on local tiles, give
// the rasters of the tiles without a buffer.
//
// sylvagrid_README.txt, the program's own reference that the window's README
// button shows: it has an entry for every option of sylvagrid's option
// table, fits a terminal, lies beside the program in the build tree, and its
// worked examples run as written on the demo's files.
#include "sylvagrid_run_support.hpp"
#include "tests/support/readmetext.hpp"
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
