// drapehue with layer files: '-olay' writes the changes beside the input,
// and reading the input with its layers gives exactly the points that '-o'
// writes (compared by the Python LAS oracle); a second run appends its
// layers; sylvagrid reads the layers and makes the same rasters as from the
// written file.
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
const std::string work = "drape_layers_" + std::to_string(getpid());
const std::string images = work + "/images";
const std::string python = QUORVANE_PYTHON;
const std::string source = QUORVANE_SOURCE_DIR;
const std::string binary = QUORVANE_BINARY_DIR;
const std::string drapehue = binary + "/tools/drapehue/drapehue -quiet";
const std::string sylvagrid = binary + "/tools/sylvagrid/sylvagrid";
const std::string lascopy = binary + "/devtools/lascopy";
const std::string compare = python + " " + source + "/tests/fixtures/lasfile.py compare ";

using Result = testfiles::ShellResult;
using testfiles::read_file;
using testfiles::run_shell;

std::string make_input(const std::string& name, const std::string& image, int format, int minor)
{
  const std::string path = work + "/" + name;
  const Result r = run_shell(python + " " + source + "/tests/fixtures/drape_oracle.py make " + path + " " + images + "/" + image + " --format " +
                       std::to_string(format) + " --version " + std::to_string(minor) + " --count 600 --extra 0");
  EXPECT_EQ(r.status, 0) << r.err;
  return path;
}

unsigned num_layers(const std::string& lay)
{
  const std::string bytes = read_file(lay);
  unsigned n = 0;
  if (bytes.size() >= 20) memcpy(&n, bytes.data() + 16, 4);
  return n;
}

class DrapehueLayers : public ::testing::Test
{
public:
  static void SetUpTestSuite()
  {
    std::system(("rm -rf " + work + " && mkdir -p " + images).c_str());
    std::system((python + " " + source + "/tests/fixtures/make_drape_images.py " + images +
                 " strip16_rgb8.tif gray16.tif rgbnir8_tiled_band.tif rgb8.png 2>" + work + "/images.log").c_str());
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + work).c_str()); }
};

} // namespace

TEST_F(DrapehueLayers, LayeredInputEqualsTheWrittenFile)
{
  struct Row
  {
    const char* image;
    int format, minor;
    const char* options;
    unsigned layers;
  };
  const Row rows[] = {
      {"strip16_rgb8.tif", 1, 2, "", 1},                          // RGB added to points without colour
      {"rgb8.png", 3, 2, "", 1},                                  // 8-bit colours over existing ones
      {"rgb8.png", 0, 2, "-dont_scale_rgb_up", 1},                // 8-bit colours in the low byte
      {"rgb8.png", 0, 2, "-scale_rgb_up", 2},                     // a transform of the reader comes first
      {"gray16.tif", 1, 2, "-intensity", 1},
      {"rgbnir8_tiled_band.tif", 6, 4, "-rgbnir", 2},             // LAS 1.4, RGB and NIR added
      {"rgbnir8_tiled_band.tif", 1, 2, "-rgbnir -intensity", 2},  // intensity and RGB
      {"rgbnir8_tiled_band.tif", 7, 4, "-nir", 1},
      {"strip16_rgb8.tif", 1, 2, "-classify_black -classify_as 7 -band 0", 1},
      {"strip16_rgb8.tif", 3, 2, "-ignore_class 2", 1},
      {"strip16_rgb8.tif", 1, 2, "-keep_class 2", 2},             // the filter becomes the first layer
  };
  // the inputs in one run of the oracle, the comparisons in one run of the LAS module
  const size_t count = sizeof(rows) / sizeof(rows[0]);
  std::ofstream makes(work + "/makes.txt");
  for (size_t n = 0; n < count; n++)
    makes << "make " << work << "/in" << n << ".las " << images << "/" << rows[n].image << " --format " << rows[n].format << " --version "
          << rows[n].minor << " --count 600 --extra 0\n";
  makes.close();
  const Result m = run_shell(python + " " + source + "/tests/fixtures/drape_oracle.py batch " + work + "/makes.txt > " + work + "/makes.out");
  ASSERT_EQ(m.status, 0) << m.err << read_file(work + "/makes.out");
  std::string pairs;
  for (size_t n = 0; n < count; n++)
  {
    const Row& r = rows[n];
    SCOPED_TRACE(std::string(r.image) + " format " + std::to_string(r.format) + " " + r.options);
    const std::string stem = work + "/in" + std::to_string(n);
    const std::string image = " -image " + images + "/" + r.image + " " + r.options;
    Result d = run_shell(drapehue + " -i " + stem + ".las" + image + " -o " + stem + "_ref.las");
    ASSERT_EQ(d.status, 0) << d.err;
    d = run_shell(drapehue + " -i " + stem + ".las" + image + " -olay");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(num_layers(stem + ".lay"), r.layers);
    d = run_shell(lascopy + " -i " + stem + ".las -ilay " + stem + "_lay.las");
    ASSERT_EQ(d.status, 0) << d.err;
    pairs += "('" + stem + "_ref.las', '" + stem + "_lay.las'),";
  }
  std::ofstream script(work + "/compare.py");
  script << "import sys\nsys.path.insert(0, '" << source << "/tests/fixtures')\nimport lasfile\nbad = 0\n"
         << "for a, b in [" << pairs << "]:\n"
         << "    d = lasfile.compare(lasfile.read(a), lasfile.read(b))\n"
         << "    if d:\n        bad += 1\n        print(a, b, d[:5])\n"
         << "sys.exit(1 if bad else 0)\n";
  script.close();
  const Result c = run_shell(python + " " + work + "/compare.py > " + work + "/compare.out");
  EXPECT_EQ(c.status, 0) << read_file(work + "/compare.out") << c.err;
}

TEST_F(DrapehueLayers, SecondRunAppendsItsLayers)
{
  const std::string in = make_input("chain.las", "strip16_rgb8.tif", 1, 2);
  const std::string lay = work + "/chain.lay";
  const std::string classify = " -image " + images + "/strip16_rgb8.tif -classify_black -classify_as 7 -band 0";
  const std::string intensity = " -image " + images + "/gray16.tif -intensity";
  ASSERT_EQ(run_shell(drapehue + " -i " + in + classify + " -olay").status, 0);
  EXPECT_EQ(num_layers(lay), 1u);
  const std::string first = read_file(lay);
  const Result d = run_shell(drapehue + " -i " + in + " -ilay" + intensity + " -olay");
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(num_layers(lay), 2u);
  // the first layer stays as it was
  const std::string second = read_file(lay);
  ASSERT_GT(second.size(), first.size());
  EXPECT_EQ(second.substr(20, first.size() - 20), first.substr(20));

  ASSERT_EQ(run_shell(drapehue + " -i " + in + classify + " -o " + work + "/chain1.las").status, 0);
  ASSERT_EQ(run_shell(drapehue + " -i " + work + "/chain1.las" + intensity + " -o " + work + "/chain2.las").status, 0);
  ASSERT_EQ(run_shell(lascopy + " -i " + in + " -ilay " + work + "/chain_lay.las").status, 0);
  const Result c = run_shell(compare + work + "/chain2.las " + work + "/chain_lay.las");
  EXPECT_EQ(c.status, 0) << c.err;
}

TEST_F(DrapehueLayers, SylvagridReadsTheLayers)
{
  const std::string in = make_input("grid.las", "strip16_rgb8.tif", 1, 2);
  const std::string classify = " -image " + images + "/strip16_rgb8.tif -classify_black -classify_as 7 -band 0";
  ASSERT_EQ(run_shell(drapehue + " -i " + in + classify + " -o " + work + "/grid_ref.las").status, 0);
  ASSERT_EQ(run_shell(drapehue + " -i " + in + classify + " -olay").status, 0);
  const std::string metrics = " -keep_class 7 -max -avg -step 2";
  Result s = run_shell(sylvagrid + " -i " + work + "/grid_ref.las" + metrics + " -o " + work + "/ref.asc");
  ASSERT_EQ(s.status, 0) << s.err;
  s = run_shell(sylvagrid + " -i " + in + " -ilay" + metrics + " -o " + work + "/lay.asc");
  ASSERT_EQ(s.status, 0) << s.err;
  for (const char* metric : {"_max.asc", "_avg.asc"})
  {
    const std::string a = read_file(work + "/ref" + metric), b = read_file(work + "/lay" + metric);
    EXPECT_FALSE(a.empty()) << metric;
    EXPECT_EQ(a, b) << metric;
  }
  // a LAY file that does not belong to the input is skipped with a warning
  std::system(("cp " + work + "/grid.lay " + work + "/other.lay").c_str());
  const std::string other = make_input("other.las", "strip16_rgb8.tif", 1, 3);
  s = run_shell(sylvagrid + " -i " + other + " -ilay" + metrics + " -o " + work + "/other.asc");
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.err.find("ERROR: mismatch in header version_minor (LAY 2 LAS 3)"), std::string::npos) << s.err;
  EXPECT_NE(s.err.find("WARNING: could not open LAY file ... skipping"), std::string::npos) << s.err;
}

// An '-olay' run that cannot append to the existing LAY file (it belongs to
// a.las of LAS 1.2 while the input is a.tnx of LAS 1.4, or to a file with
// another number of points) fails and leaves the LAY file as it was.
TEST_F(DrapehueLayers, FailedAppendLeavesTheLayFile)
{
  const std::string in = make_input("a.las", "strip16_rgb8.tif", 1, 2);
  const std::string classify = " -image " + images + "/strip16_rgb8.tif -classify_black -classify_as 7 -band 0";
  const std::string intensity = " -image " + images + "/gray16.tif -intensity";
  ASSERT_EQ(run_shell(drapehue + " -i " + in + classify + " -olay").status, 0);
  const std::string before = read_file(work + "/a.lay");
  ASSERT_FALSE(before.empty());
  // the same points in LAS 1.4 beside it, and a file of the same name with more points elsewhere
  make_input("a14.las", "strip16_rgb8.tif", 1, 4);
  ASSERT_EQ(run_shell(lascopy + " " + work + "/a14.las " + work + "/a.tnx -otnx").status, 0);
  std::system(("mkdir -p " + work + "/more && cp " + work + "/a.lay " + work + "/more/a.lay").c_str());
  const Result m = run_shell(python + " " + source + "/tests/fixtures/drape_oracle.py make " + work + "/more/a.las " + images +
                       "/strip16_rgb8.tif --format 1 --version 2 --count 601 --extra 0");
  ASSERT_EQ(m.status, 0) << m.err;
  struct Row
  {
    std::string input;
    const char* mismatch;
  };
  const Row rows[] = {
      {work + "/a.tnx", "ERROR: mismatch in header version_minor (LAY 2 LAS 4)"},
      {work + "/more/a.las", "ERROR: mismatch in header number_of_point_records (LAY 600 LAS 601)"},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.input);
    const std::string lay = r.input.substr(0, r.input.size() - 3) + "lay";
    const Result d = run_shell(drapehue + " -i " + r.input + " -ilay" + intensity + " -olay");
    EXPECT_EQ(d.status, 1) << d.err;
    EXPECT_NE(d.err.find(r.mismatch), std::string::npos) << d.err;
    EXPECT_NE(d.err.find("WARNING: could not open LAY file ... skipping"), std::string::npos) << d.err;
    EXPECT_NE(d.err.find("ERROR: checking LAY header(s)"), std::string::npos) << d.err;
    EXPECT_NE(d.err.find("ERROR: cannot open the layer file for '" + r.input + "'"), std::string::npos) << d.err;
    EXPECT_TRUE(read_file(lay) == before) << "the LAY file changed";
  }
  // the LAY file still serves the file it belongs to
  const Result c = run_shell(lascopy + " -i " + in + " -ilay " + work + "/a_lay.las");
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.err.find("ERROR"), std::string::npos) << c.err;
}

// A LAY file cut short in its data: the tools read the points its layers
// cover, write what they make of them, say where the layers end, and fail.
TEST_F(DrapehueLayers, ShortLayFileFailsTheRun)
{
  const std::string in = make_input("short.las", "strip16_rgb8.tif", 1, 2);
  const std::string lay = work + "/short.lay";
  ASSERT_EQ(run_shell(drapehue + " -i " + in + " -image " + images + "/strip16_rgb8.tif -olay").status, 0);
  const std::string whole = read_file(lay);
  ASSERT_GT(whole.size(), 600u);
  {
    std::ofstream cut(lay, std::ios::binary | std::ios::trunc);
    cut << whole.substr(0, 276 + (whole.size() - 276) / 2);
  }
  const std::string ends = "ERROR: layer 1 of 1 of '" + lay + "' ends after ";
  Result d = run_shell(drapehue + " -i " + in + " -ilay -image " + images + "/gray16.tif -intensity -o " + work + "/short_out.las");
  EXPECT_EQ(d.status, 1) << d.err;
  EXPECT_NE(d.err.find(ends), std::string::npos) << d.err;
  // the points read are written, with a header that counts them
  const Result r = run_shell(lascopy + " " + work + "/short_out.las -readonly > " + work + "/short_count.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  const int written = std::atoi(read_file(work + "/short_count.txt").c_str());
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 600);
  EXPECT_NE(d.err.find(ends + std::to_string(written) + " points"), std::string::npos) << d.err;

  const std::string metrics = " -max -step 2";
  d = run_shell(sylvagrid + " -i " + in + " -ilay" + metrics + " -o " + work + "/short.asc");
  EXPECT_EQ(d.status, 1) << d.err;
  EXPECT_NE(d.err.find(ends), std::string::npos) << d.err;
  EXPECT_FALSE(read_file(work + "/short_max.asc").empty()) << "the raster of the points read";
  d = run_shell(sylvagrid + " -i " + in + " -ilay -files_are_plots -max -o " + work + "/short_plots.csv");
  EXPECT_EQ(d.status, 1) << d.err;
  EXPECT_NE(d.err.find(ends), std::string::npos) << d.err;
  EXPECT_FALSE(read_file(work + "/short_plots.csv").empty()) << "the table of the points read";
  d = run_shell(lascopy + " -i " + in + " -ilay " + work + "/short_copy.las");
  EXPECT_EQ(d.status, 1) << d.err;
  EXPECT_NE(d.err.find(ends + std::to_string(written) + " points"), std::string::npos) << d.err;
}

// After a filter layer on LAS 1.4 points of format 8 (returns 1 to 15) the
// header read through the layers counts the points that pass: legacy counts
// 0, extended counts by the extended return number.
TEST_F(DrapehueLayers, FilterLayerCountsInLas14Header)
{
  const std::string in = make_input("c8.las", "rgbnir8_tiled_band.tif", 8, 4);
  const std::string image = " -image " + images + "/rgbnir8_tiled_band.tif -rgbnir -keep_class 1 2 3 4 5 6 7 8 9 10 11 12";
  ASSERT_EQ(run_shell(drapehue + " -i " + in + image + " -o " + work + "/c8_ref.las").status, 0);
  ASSERT_EQ(run_shell(drapehue + " -i " + in + image + " -olay").status, 0);
  const Result c = run_shell(lascopy + " -i " + in + " -ilay " + work + "/c8_lay.las");
  ASSERT_EQ(c.status, 0) << c.err;
  std::ofstream script(work + "/counts.py");
  script << "import sys\nimport numpy as np\nsys.path.insert(0, '" << source << "/tests/fixtures')\nimport lasfile\n"
         << "bad = []\n"
         << "for name in ('" << work << "/c8_ref.las', '" << work << "/c8_lay.las'):\n"
         << "    las = lasfile.read(name)\n"
         << "    h = las.header\n"
         << "    ret = lasfile.return_number(las.points)\n"
         << "    want = [int(np.sum(ret == i)) for i in range(1, 16)]\n"
         << "    got = (h['number_of_point_records'], list(h['number_of_points_by_return']),\n"
         << "           h['extended_number_of_point_records'], list(h['extended_number_of_points_by_return']))\n"
         << "    if got != (0, [0] * 5, len(las.points), want) or len(las.points) == 0:\n"
         << "        bad.append((name, got, len(las.points), want))\n"
         << "print(bad)\nsys.exit(1 if bad else 0)\n";
  script.close();
  const Result p = run_shell(python + " " + work + "/counts.py > " + work + "/counts.out");
  EXPECT_EQ(p.status, 0) << read_file(work + "/counts.out") << p.err;
}

// The layers were written for every point of the file in order: read through
// -stored, -pipe_on or both, a layered input gives the points and rasters of
// the plain read, with the filter, the transform and the area query applied
// after the layers (none of them dropped, no layer value on another point).
// The points passed on to standard output are those the program reads.
TEST_F(DrapehueLayers, StoredAndPipedOnInputsApplyTheRulesAfterTheLayers)
{
  // the point records of two LAS files are the same bytes
  const auto same_points = [&](const std::string& a, const std::string& b) {
    return run_shell(python + " -c \"import sys; sys.path.insert(0, '" + source + "/tests/fixtures'); import lasfile; "
                     "a = lasfile.read('" + a + "').points; b = lasfile.read('" + b + "').points; "
                     "sys.exit(0 if len(a) and a.tobytes() == b.tobytes() else 1)\"").status == 0;
  };
  const std::string in = make_input("paths.las", "gray16.tif", 1, 2);
  ASSERT_EQ(run_shell(drapehue + " -i " + in + " -image " + images + "/gray16.tif -intensity -olay").status, 0);
  // the lower left quarter of the points' box
  const std::string quarter_file = work + "/quarter.txt";
  ASSERT_EQ(run_shell(python + " -c \"import sys; sys.path.insert(0, '" + source + "/tests/fixtures'); import lasfile; "
                      "h = lasfile.read('" + in + "').header; "
                      "print(h['min_x'], h['min_y'], (h['min_x'] + h['max_x']) / 2, (h['min_y'] + h['max_y']) / 2)\" > " + quarter_file)
                .status,
            0);
  std::string quarter = read_file(quarter_file);
  while (!quarter.empty() && quarter.back() == '\n') quarter.pop_back();
  const std::string rules[] = {
      " -keep_every_nth 3",
      " -translate_z 100",
      " -inside " + quarter,
      " -keep_every_nth 2 -translate_z 100 -inside " + quarter,
  };
  const char* const paths[] = {" -stored", " -pipe_on", " -stored -pipe_on"};
  for (const std::string& rule : rules)
  {
    const std::string ref = work + "/paths_ref.las";
    Result r = run_shell(lascopy + " -i " + in + " -ilay" + rule + " " + ref);
    ASSERT_EQ(r.status, 0) << rule << "\n" << r.err;
    const std::string expected = read_file(ref);
    for (const char* path : paths)
    {
      const std::string out = work + "/paths_out.las";
      std::remove(out.c_str());
      const std::string stream = work + "/paths_stream.las";
      r = run_shell(lascopy + " -i " + in + " -ilay" + rule + path + " " + out + " > " + stream);
      EXPECT_EQ(r.status, 0) << rule << path << "\n" << r.err;
      EXPECT_TRUE(read_file(out) == expected) << rule << path;
      if (std::string(path).find("-pipe_on") != std::string::npos) { EXPECT_TRUE(same_points(stream, ref)) << rule << path; }
    }
  }
  // drapehue's ignore rules reach it through the wrappers as well
  const std::string ignore = " -image " + images + "/gray16.tif -intensity -ignore_class 1 2 3 4 5";
  Result d = run_shell(drapehue + " -i " + in + ignore + " -o " + work + "/paths_ref.las");
  ASSERT_EQ(d.status, 0) << d.err;
  for (const char* path : paths)
  {
    d = run_shell(drapehue + " -i " + in + ignore + path + " -o " + work + "/paths_out.las > /dev/null");
    EXPECT_EQ(d.status, 0) << path << "\n" << d.err;
    EXPECT_TRUE(read_file(work + "/paths_out.las") == read_file(work + "/paths_ref.las")) << "drapehue" << path;
  }
  // sylvagrid: intensities of the layer averaged over the quarter
  const std::string metrics = " -int_avg -max -step 2 -inside " + quarter + " -keep_every_nth 2 -translate_z 100";
  Result s = run_shell(sylvagrid + " -i " + in + " -ilay" + metrics + " -o " + work + "/paths_ref.asc");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::string read_points = work + "/paths_read.las";
  ASSERT_EQ(run_shell(lascopy + " -i " + in + " -ilay -inside " + quarter + " -keep_every_nth 2 -translate_z 100 " + read_points).status, 0);
  for (const char* path : paths)
  {
    s = run_shell(sylvagrid + " -i " + in + " -ilay" + metrics + path + " -o " + work + "/paths_out.asc > " + work + "/paths_stream.las");
    EXPECT_EQ(s.status, 0) << path << "\n" << s.err;
    if (std::string(path).find("-pipe_on") != std::string::npos)
    {
      EXPECT_TRUE(same_points(work + "/paths_stream.las", read_points)) << "sylvagrid" << path;
    }
    for (const char* metric : {"_int_avg.asc", "_max.asc"})
    {
      const std::string a = read_file(work + "/paths_ref" + metric);
      EXPECT_FALSE(a.empty()) << metric;
      EXPECT_EQ(a, read_file(work + "/paths_out" + metric)) << path << metric;
    }
  }
}

// A new LAY file that does not fit (each file limited to 512 bytes, SIGXFSZ
// ignored: the write fails as on a full disk) is removed, in one process and
// under -cores, and the ERROR names it, not the input. A LAY file updated in
// place keeps its earlier layers: the points read with it stay as before the
// failed run. The twin: with room the same runs write layer files that read
// back as before.
TEST_F(DrapehueLayers, ALayFileThatDoesNotFitIsRemovedAndNamed)
{
  const std::string intensity = " -image " + images + "/gray16.tif -intensity";
  for (const char* name : {"big_a", "big_b"})
  {
    const Result m = run_shell(python + " " + source + "/tests/fixtures/drape_oracle.py make " + work + "/" + name + ".las " + images +
                               "/gray16.tif --format 1 --version 2 --count 20000 --extra 0");
    ASSERT_EQ(m.status, 0) << m.err;
  }
  const std::string a = work + "/big_a", b = work + "/big_b";
  const std::string limited = "trap '' XFSZ && ulimit -f 1 && exec ";
  struct Row
  {
    std::string inputs;
    std::vector<std::string> stems;
  } rows[] = {
      {" -i " + a + ".las", {a}},
      {" -i " + a + ".las " + b + ".las -cores 2", {a, b}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.inputs);
    for (const std::string& stem : row.stems) std::remove((stem + ".lay").c_str());
    Result d = run_shell(limited + drapehue + row.inputs + intensity + " -olay");
    EXPECT_EQ(d.status, 1) << d.err;
    bool named = false;
    for (const std::string& stem : row.stems)
    {
      EXPECT_NE(access((stem + ".lay").c_str(), F_OK), 0) << stem;
      named = named || d.err.find("ERROR: writing '" + stem + ".lay' failed") != std::string::npos;
      EXPECT_EQ(d.err.find("ERROR: writing '" + stem + ".las' failed"), std::string::npos) << d.err;
    }
    EXPECT_TRUE(named) << d.err;
    // the twin: with room
    d = run_shell(drapehue + row.inputs + intensity + " -olay");
    ASSERT_EQ(d.status, 0) << d.err;
    for (const std::string& stem : row.stems) EXPECT_EQ(num_layers(stem + ".lay"), 1u) << stem;
  }
  // an update in place that does not fit keeps the earlier layer
  ASSERT_EQ(run_shell(lascopy + " -i " + a + ".las -ilay " + a + "_one.las").status, 0);
  const std::string classify = " -image " + images + "/strip16_rgb8.tif -classify_black -classify_as 7 -band 0";
  Result d = run_shell(limited + drapehue + " -i " + a + ".las -ilay" + classify + " -olay");
  EXPECT_EQ(d.status, 1) << d.err;
  EXPECT_EQ(num_layers(a + ".lay"), 1u);
  ASSERT_EQ(run_shell(lascopy + " -i " + a + ".las -ilay " + a + "_kept.las").status, 0);
  EXPECT_TRUE(read_file(a + "_one.las") == read_file(a + "_kept.las"));
}
