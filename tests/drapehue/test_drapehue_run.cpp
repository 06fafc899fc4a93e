// drapehue end to end: LAS files made by the Python LAS oracle, images made by
// GDAL, every output point checked against the pixel GDAL names for it
// (tests/fixtures/drape_oracle.py).
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// one folder per test process: ctest runs the tests of this file in parallel
const std::string work = "drape_run_" + std::to_string(getpid());
const std::string images = work + "/images";
const std::string python = QUORVANE_PYTHON;
const std::string oracle = python + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/drape_oracle.py";
const std::string drapehue = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";

using Result = testfiles::ShellResult;
using testfiles::read_file;
using testfiles::run_shell;

std::string img(const std::string& name) { return images + "/" + name; }

// Runs the oracle commands (make or check, one a string) in one Python
// process; the failures are in the returned text.
Result oracle_batch(const std::vector<std::string>& commands)
{
  const std::string list = work + "/batch.txt";
  std::ofstream out(list);
  for (const std::string& c : commands) out << c << "\n";
  out.close();
  const Result r = run_shell(oracle + " batch " + list + " > " + work + "/batch.out");
  return {r.status, read_file(work + "/batch.out") + r.err};
}

// The oracle command that makes an input file of the format and version,
// points spread over (and around) the image.
std::string make_command(const std::string& path, const std::string& image, int format, int minor, int extra = 0, int count = 600)
{
  return "make " + path + " " + image + " --format " + std::to_string(format) + " --version " + std::to_string(minor) + " --count " +
         std::to_string(count) + " --extra " + std::to_string(extra);
}

std::string make_input(const std::string& name, const std::string& image, int format, int minor, int extra = 0, int count = 600)
{
  const std::string path = work + "/" + name;
  const Result r = oracle_batch({make_command(path, image, format, minor, extra, count)});
  EXPECT_EQ(r.status, 0) << r.err;
  return path;
}

class Drapehue : public ::testing::Test
{
public:
  static void SetUpTestSuite()
  {
    std::system(("rm -rf " + work + " && mkdir -p " + images).c_str());
    const std::string command = python + " " + QUORVANE_SOURCE_DIR +
                                "/tests/fixtures/make_drape_images.py " + images +
                                " strip16_rgb8.tif gray16.tif rgbnir8_tiled_band.tif rgb8.png gray8_blocks.img claims_large.tif claims_large.img"
                                " dropped_strip1.tif dropped_strip1_band.tif dropped_ycbcr.tif dropped_tiled.tif no_counts_past_end.tif"
                                " no_rps_strip_band.tif no_rps_no_counts_strip_band.tif no_rps_lzw_strip_band.tif no_rps_strip.tif"
                                " no_rps_lzw_strip.tif no_rps_claims_band.tif no_rps_claims_no_counts_band.tif classes1_8.tif classes3_8.tif classes4_8.tif"
                                " 2>" + work + "/images.log";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  static void TearDownTestSuite() { std::system(("rm -rf " + work).c_str()); }
};
} // namespace

TEST_F(Drapehue, ColourModesAndUpgradesMatchTheGdalPixel)
{
  struct Row
  {
    const char* image;
    int format, minor, extra;
    const char* options;      // of drapehue
    const char* check;        // of the oracle
  };
  const Row rows[] = {
      // format upgrades: 1 -> 3, 0 -> 2 with extra bytes behind the colour, 6 -> 7 -> 8
      {"strip16_rgb8.tif", 1, 2, 0, "", "--mode rgb --out-format 3 --zero"},
      {"strip16_rgb8.tif", 0, 2, 3, "-rgb", "--mode rgb --out-format 2 --zero"},
      {"strip16_rgb8.tif", 6, 4, 0, "", "--mode rgb --out-format 7 --zero"},
      {"rgbnir8_tiled_band.tif", 7, 4, 2, "-rgbnir", "--mode rgbnir --out-format 8 --zero"},
      {"rgbnir8_tiled_band.tif", 1, 4, 0, "-nir", "--mode nir --out-format 8 --zero"},
      {"rgbnir8_tiled_band.tif", 4, 4, 0, "-rgbnir", "--mode rgbnir --out-format 10 --zero"},
      // inputs with colour keep the colours of uncovered points
      {"strip16_rgb8.tif", 3, 2, 0, "", "--mode rgb"},
      {"strip16_rgb8.tif", 3, 2, 0, "-zero_rgb", "--mode rgb --zero"},
      {"strip16_rgb8.tif", 2, 2, 0, "-dont_scale_rgb_up", "--mode rgb --no-scale-up"},
      {"strip16_rgb8.tif", 2, 2, 0, "-gray -band 2", "--mode gray --band 2"},
      {"strip16_rgb8.tif", 2, 2, 0, "-green -band 1", "--mode green --band 1"},
      {"gray16.tif", 5, 2, 0, "-blue", "--mode blue"},
      // intensity targets never upgrade
      {"gray16.tif", 1, 2, 0, "-intensity", "--mode intensity"},
      {"rgbnir8_tiled_band.tif", 1, 2, 0, "-rgbnir -intensity", "--mode rgbnir_intensity --out-format 3 --zero"},
      {"rgb8.png", 8, 4, 0, "-rgb", "--mode rgb"},
      {"gray8_blocks.img", 0, 2, 0, "-gray", "--mode gray --out-format 2 --zero"},
      // classification: black, white and the opposite tests on raw samples
      {"strip16_rgb8.tif", 1, 2, 0, "-classify_black -classify_as 7 -band 0", "--mode classify_black --class 7 --band 0"},
      {"gray8_blocks.img", 1, 2, 0, "-classify_white -classify_as 9", "--mode classify_white --class 9"},
      {"gray8_blocks.img", 6, 4, 0, "-classify_non_white -classify_as 17", "--mode classify_non_white --class 17"},
      {"gray16.tif", 0, 2, 0, "-classify_non_black -classify_as 3", "--mode classify_non_black --class 3"},
  };
  std::vector<std::string> makes, checks;
  const size_t count = sizeof(rows) / sizeof(rows[0]);
  for (size_t n = 0; n < count; n++)
  {
    const Row& r = rows[n];
    makes.push_back(make_command(work + "/in" + std::to_string(n) + ".las", img(r.image), r.format, r.minor, r.extra));
  }
  const Result made = oracle_batch(makes);
  ASSERT_EQ(made.status, 0) << made.err;
  for (size_t n = 0; n < count; n++)
  {
    const Row& r = rows[n];
    const std::string in = work + "/in" + std::to_string(n) + ".las";
    const std::string out = work + "/out" + std::to_string(n) + ".las";
    const Result d = run_shell(drapehue + " -i " + in + " -image " + img(r.image) + " " + r.options + " -o " + out);
    EXPECT_EQ(d.status, 0) << r.image << " format " << r.format << " " << r.options << "\n" << d.err;
    checks.push_back("check " + in + " " + out + " " + img(r.image) + " " + r.check);
  }
  const Result checked = oracle_batch(checks);
  EXPECT_EQ(checked.status, 0) << checked.err;
}

TEST_F(Drapehue, CompressedOutputDecodesToTheSameColours)
{
  const std::string in = make_input("tnx_in.las", img("strip16_rgb8.tif"), 1, 2);
  const std::string tnx = work + "/tnx_out.tnx";
  const std::string las = work + "/tnx_out.las";
  ASSERT_EQ(run_shell(drapehue + " -i " + in + " -image " + img("strip16_rgb8.tif") + " -o " + tnx).status, 0);
  // the compressed points read back through drapehue's own reader path
  const Result back = run_shell(drapehue + " -i " + tnx + " -image " + img("strip16_rgb8.tif") + " -o " + las);
  ASSERT_EQ(back.status, 0) << back.err;
  const Result c = oracle_batch({"check " + in + " " + las + " " + img("strip16_rgb8.tif") + " --mode rgb --out-format 3 --zero"});
  EXPECT_EQ(c.status, 0) << c.err;
}

TEST_F(Drapehue, ZeroingIsDecidedPerFile)
{
  // the first input needs an upgrade (its uncovered points get 0), the second
  // has colour of its own, which its uncovered points keep
  const std::string a = work + "/perfile_a.las";
  const std::string b = work + "/perfile_b.las";
  ASSERT_EQ(oracle_batch({make_command(a, img("strip16_rgb8.tif"), 1, 2), make_command(b, img("strip16_rgb8.tif"), 3, 2)}).status, 0);
  const Result d = run_shell(drapehue + " -i " + a + " " + b + " -image " + img("strip16_rgb8.tif") + " -odix _rgb -quiet");
  ASSERT_EQ(d.status, 0) << d.err;
  const Result c = oracle_batch({"check " + a + " " + work + "/perfile_a_rgb.las " + img("strip16_rgb8.tif") + " --mode rgb --out-format 3 --zero",
                                 "check " + b + " " + work + "/perfile_b_rgb.las " + img("strip16_rgb8.tif") + " --mode rgb"});
  EXPECT_EQ(c.status, 0) << c.err;
}

TEST_F(Drapehue, PerFileImagesAndSkippedFiles)
{
  // tile.las finds tile.tif beside it; lonely.las has no image and is skipped
  std::system(("cp " + img("strip16_rgb8.tif") + " " + work + "/tile.tif").c_str());
  const std::string tile = work + "/tile.las";
  const std::string lonely = work + "/lonely.las";
  ASSERT_EQ(oracle_batch({make_command(tile, img("strip16_rgb8.tif"), 2, 2), make_command(lonely, img("strip16_rgb8.tif"), 2, 2)}).status, 0);
  const Result d = run_shell(drapehue + " -i " + tile + " " + lonely + " -odix _c");
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.err.find("ERROR: cannot read '" + work + "/lonely.tif'. skipping 'lonely.las' ...\n"), std::string::npos) << d.err;
  EXPECT_EQ(oracle_batch({"check " + tile + " " + work + "/tile_c.las " + img("strip16_rgb8.tif") + " --mode rgb"}).status, 0);
  EXPECT_NE(std::system(("test -e " + work + "/lonely_c.las").c_str()), 0);
}

TEST_F(Drapehue, ErrorsAndTheirExitCodes)
{
  const std::string in12 = make_input("err12.las", img("strip16_rgb8.tif"), 1, 2, 0, 10);
  const std::string image = " -image " + img("strip16_rgb8.tif");
  struct Row
  {
    std::string args;
    int status;
    std::string first_line;
  };
  const std::vector<Row> rows = {
      {"-i " + in12 + " -image " + img("rgbnir8_tiled_band.tif") + " -rgbnir -o " + work + "/x.las", 1,
       "ERROR: colored point type 8 needs LAS 1.4. the input is LAS 1.2.\n"},
      {"-i " + in12 + image + " -classify_as 32", 1, "ERROR: '-classify_as' needs argument between 0 and 31 but '32' is out of range\n"},
      {"-i " + in12 + image + " -classify_as x", 1, "ERROR: '-classify_as' needs argument between 0 and 31 but 'x' is no valid code\n"},
      {"-i " + in12 + image + " -classify_black", 1, "ERROR: missing classification code. add specify '-classify_as 9' or similar\n"},
      {"-i " + in12 + image + " -classify_white -classify_as 2 -red", 1,
       "ERROR: when classifying specifying target field '-red' makes no sense\n"},
      {"-i " + in12 + image + " -classify_white -classify_as 2 -intensity", 1,
       "ERROR: when classifying specifying target field '-intensity' makes no sense\n"},
      {"-i " + in12 + image + " -rgb -rgbnir", 1, "ERROR: specify only one target field, either '-rgb' or '-rgbnir'\n"},
      {"-i " + in12 + image + " -rgb -nir", 1, "ERROR: specify only one target field, either '-rgb' or '-nir'\n"},
      {"-i " + in12 + image + " -rgb -gray", 1, "ERROR: combination of '-rgb' and '-gray' not supported\n"},
      {"-i " + in12 + image + " -rgbnir -blue", 1, "ERROR: specify only one target field, either '-rgbnir' or '-blue'\n"},
      {"-i " + in12 + image + " -intensity -nir", 1, "ERROR: specify only one target field, either '-intensity' or '-nir'\n"},
      {"-i " + in12 + image + " -imagedir " + images, 1, "ERROR: specify only one, either image file name or image directory\n"},
      {image + " -rgb", 1, "ERROR: no input specified\n"},
      {"-i " + in12 + " -image " + work + "/none.tif", 1, "ERROR: cannot open TIF image '" + work + "/none.tif'\n"},
      {"-i " + in12 + image + " -rgbnir -o " + work + "/x.las -wrong", 1, "ERROR: cannot understand argument '-wrong'\n"},
      {"-i " + in12 + " -image " + img("gray16.tif") + " -rgb -o " + work + "/x.las", 1, ""},
      {"-i " + in12 + image + " -band 3 -gray -o " + work + "/x.las", 1,
       "ERROR: image '" + img("strip16_rgb8.tif") + "' has only 3 bands so band 3 does not exist.\n"},
      {"-i " + in12 + image + " -o " + in12, 1, "ERROR: input and output file name are identical\n"},
      {"-i " + in12 + image + " -add_extra 1 height heights 0", 1, "ERROR: cannot understand argument '0'\n"},
      {"-i " + in12 + image + " -add_extra 1 height heights 0.01 -o " + work + "/x.las", 0, ""},
      {"-version", 0, "drapehue of Quorvane by the Quorvane developers, version 201003\n"},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.args);
    const Result d = run_shell(drapehue + " " + r.args);
    EXPECT_EQ(d.status, r.status) << d.err;
    if (!r.first_line.empty())
    {
      EXPECT_NE(d.err.find(r.first_line), std::string::npos) << d.err;
    }
  }
}

// An input that ends in the middle of its points: the output holds the points
// before the cut, coloured as from a sound file of just those points, and the
// run ends with exit code 1.
TEST_F(Drapehue, AnInputCutShortIsColouredAsFarAsItGoesAndEndsWithExitCodeOne)
{
  const std::string in = make_input("whole.las", img("strip16_rgb8.tif"), 1, 2);
  const std::string cut = work + "/cut.las", sound = work + "/sound.las";
  ASSERT_EQ(run_shell(python + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/cut_las.py " + in + " 400 " + cut + " " + sound).status, 0);
  const std::string image = " -image " + img("strip16_rgb8.tif");
  const Result s = run_shell(drapehue + " -i " + sound + image + " -o " + work + "/sound_rgb.las");
  ASSERT_EQ(s.status, 0) << s.err;
  const Result c = run_shell(drapehue + " -i " + cut + image + " -o " + work + "/cut_rgb.las");
  EXPECT_EQ(c.status, 1) << c.err;
  EXPECT_NE(c.err.find("ERROR: 'end-of-file' after 400 of 600 points for '" + cut + "'"), std::string::npos) << c.err;
  EXPECT_GT(read_file(work + "/sound_rgb.las").size(), 1000u);
  EXPECT_EQ(read_file(work + "/cut_rgb.las"), read_file(work + "/sound_rgb.las"));
}

// A damaged LAS 1.4 point count of 2^63 or more is read as the largest I64,
// as a count just below it is: every point is coloured, the short file is
// reported and the run ends with exit code 1; from a file, standard input and
// merged with a sound file. The sound file is the twin.
TEST_F(Drapehue, PointCountsPastTheLargestI64AreReadAsTheLargest)
{
  const std::string in = make_input("count_sound.las", img("strip16_rgb8.tif"), 6, 4);
  const std::string image = " -image " + img("strip16_rgb8.tif");
  const std::string rows[] = {"-i IN" + image + " -o OUT", "-stdin" + image + " -o OUT < IN", "-i IN " + in + " -merged" + image + " -o OUT"};
  const auto command = [&](std::string row, const std::string& input, const std::string& out) {
    row.replace(row.find("IN"), 2, input);
    row.replace(row.find("OUT"), 3, out);
    return drapehue + " " + row;
  };
  const std::string sound = read_file(in);
  const struct
  {
    U64 count;
    const char* read_as;
  } counts[] = {{((U64)1 << 63) + 5, "9223372036854775807"},
                {UINT64_MAX, "9223372036854775807"},
                {((U64)1 << 62) + 10, "4611686018427387914"},
                {(U64)INT64_MAX, "9223372036854775807"}};
  for (size_t r = 0; r < 3; r++)
  {
    SCOPED_TRACE(rows[r]);
    const std::string reference = work + "/count_ref" + std::to_string(r) + ".las";
    const Result s = run_shell(command(rows[r], in, reference));
    ASSERT_EQ(s.status, 0) << s.err;
    ASSERT_GT(read_file(reference).size(), 1000u);
    for (const auto& c : counts)
    {
      SCOPED_TRACE(c.count);
      std::string data = sound;
      memcpy(&data[247], &c.count, 8);
      const std::string damaged = work + "/count_" + std::to_string(c.count) + ".las";
      std::ofstream(damaged, std::ios::binary) << data;
      const std::string out = work + "/count_out.las";
      const Result d = run_shell(command(rows[r], damaged, out));
      EXPECT_EQ(d.status, 1) << d.err;
      EXPECT_NE(d.err.find(std::string("ERROR: 'end-of-file' after 600 of ") + c.read_as + " points for '"), std::string::npos) << d.err;
      EXPECT_EQ(d.err.find("runtime error"), std::string::npos) << d.err;
      EXPECT_EQ(read_file(out), read_file(reference));
    }
  }
}

TEST_F(Drapehue, ProjectionOfTheCommandLineGoesIntoTheOutputHeader)
{
  const std::string in = make_input("epsg_in.las", img("strip16_rgb8.tif"), 2, 2, 0, 20);
  const std::string out = work + "/epsg_out.las";
  const Result d = run_shell(drapehue + " -i " + in + " -image " + img("strip16_rgb8.tif") + " -epsg 32632 -o " + out);
  ASSERT_EQ(d.status, 0) << d.err;
  // the key directory: version 1.1.0, then keys of four U16; ProjectedCSTypeGeoKey (3072) is 32632
  const std::string script =
      "import sys, struct; sys.path.insert(0, '" + std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures'); import lasfile\n"
      "las = lasfile.read('" + out + "')\n"
      "v = {(r['user_id'], r['record_id']): r['data'] for r in las.vlrs}\n"
      "d = v[('LASF_Projection', 34735)]\n"
      "h = struct.unpack_from('<4H', d)\n"
      "keys = {struct.unpack_from('<4H', d, 8 + 8 * i)[0]: struct.unpack_from('<4H', d, 8 + 8 * i)[3] for i in range(h[3])}\n"
      "assert h[:3] == (1, 1, 0) and len(d) == 8 + 8 * h[3], h\n"
      "assert keys.get(3072) == 32632, keys\n"
      "assert ('LASF_Projection', 34737) not in v\n";
  std::ofstream(work + "/epsg_check.py") << script;
  const Result c = run_shell(python + " " + work + "/epsg_check.py");
  EXPECT_EQ(c.status, 0) << c.err;
}

TEST_F(Drapehue, MultiCoreRunWritesTheSameFilesAsOneProcess)
{
  const std::string a = work + "/cores_a.las";
  const std::string b = work + "/cores_b.las";
  ASSERT_EQ(oracle_batch({make_command(a, img("strip16_rgb8.tif"), 1, 2), make_command(b, img("strip16_rgb8.tif"), 3, 2)}).status, 0);
  const std::string image = " -image " + img("strip16_rgb8.tif");
  const Result one = run_shell(drapehue + " -i " + a + " " + b + image + " -odix _one -quiet");
  ASSERT_EQ(one.status, 0) << one.err;
  const Result two = run_shell(drapehue + " -i " + a + " " + b + image + " -odix _two -cores 2 -quiet");
  ASSERT_EQ(two.status, 0) << two.err;
  for (const char* name : {"cores_a", "cores_b"})
  {
    const std::string w = work + "/" + name;
    EXPECT_EQ(read_file(w + "_one.las"), read_file(w + "_two.las")) << name;
    EXPECT_GT(read_file(w + "_two.las").size(), 1000u);
  }
}

// -cores 2 writes the points of one process: a filter that counts on from one
// input to the next keeps the run in one process (with a warning that says
// why), and the job list of a buffered run takes -temp_files as a base name.
TEST_F(Drapehue, MultiCoreRowsOfFiltersAndTempFilesEqualOneProcess)
{
  const std::string a = work + "/rows_a.las";
  const std::string b = work + "/rows_b.las";
  ASSERT_EQ(oracle_batch({make_command(a, img("strip16_rgb8.tif"), 1, 2), make_command(b, img("strip16_rgb8.tif"), 3, 2, 0, 500)}).status, 0);
  ASSERT_EQ(run_shell("mkdir -p " + work + "/rows_tmp").status, 0);
  struct Row
  {
    std::string options;
    bool one_process; // runs in one process with a warning
  } rows[] = {
      {"-keep_every_nth 3", true},
      {"-drop_every_nth 4", true},
      {"-buffered 10 -temp_files " + work + "/rows_tmp/run_", false},
      // twins
      {"-buffered 10 -temp_files " + work + "/rows_tmp", false},
      {"-keep_random_fraction 0.5", false},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    const std::string out = work + "/rows" + std::to_string(k++);
    ASSERT_EQ(run_shell("mkdir -p " + out + "/one " + out + "/two").status, 0);
    const std::string command = drapehue + " -i " + a + " " + b + " -image " + img("strip16_rgb8.tif") + " -olas " + row.options + " -odir " + out;
    const Result one = run_shell(command + "/one");
    ASSERT_EQ(one.status, 0) << row.options << "\n" << one.err;
    const Result two = run_shell(command + "/two -cores 2");
    ASSERT_EQ(two.status, 0) << row.options << "\n" << two.err;
    EXPECT_EQ(row.one_process, two.err.find("WARNING: the filter counts the points on from one input file to the next. ignoring '-cores 2'") !=
                                   std::string::npos) << row.options << "\n" << two.err;
    for (const char* name : {"rows_a.las", "rows_b.las"})
    {
      EXPECT_GT(read_file(out + "/one/" + name).size(), 1000u) << row.options << " " << name;
      EXPECT_EQ(read_file(out + "/one/" + name), read_file(out + "/two/" + name)) << row.options << " " << name;
    }
  }
  EXPECT_EQ(run_shell("test -z \"$(ls " + work + "/rows_tmp)\"").status, 0);
}

// Inputs whose coordinate system is an OGC WKT record (LAS 1.4, point format
// 6): drapehue takes no projection from an input, and the output keeps the
// input's record unchanged (as a VLR or as an EVLR), with no GeoTIFF keys
// added beside it.
TEST_F(Drapehue, CoordinateSystemsGivenAsWktStayWithThePoints)
{
  const std::string make = work + "/wkt_make.py";
  std::ofstream(make) << "import sys, json\n"
                         "from osgeo import osr\n"
                         "sys.path.insert(0, '" << QUORVANE_SOURCE_DIR << "/tests/fixtures')\n"
                         "import make_points_las\n"
                         "s = osr.SpatialReference(); s.ImportFromEPSG(32617); wkt = s.ExportToWkt()\n"
                         "points = [[i * 97 % 500, i * 61 % 500, 100 + i, 100, 1, 1] for i in range(30)]\n"
                         "for name, evlr in (('wkt_vlr', False), ('wkt_evlr', True)):\n"
                         "    spec = {'format': 6, 'version': [1, 4], 'scale': [0.01, 0.01, 0.01], 'offset': [600000, 4500000, 0],\n"
                         "            'points': points, 'wkt': wkt, 'wkt_in_evlr': evlr}\n"
                         "    json.dump(spec, open('" << work << "/%s.json' % name, 'w'))\n"
                         "    sys.argv = ['', '" << work << "/%s.json' % name, '" << work << "/%s.las' % name]\n"
                         "    make_points_las.main()\n";
  ASSERT_EQ(run_shell(python + " " + make).status, 0);
  const Result d = run_shell(drapehue + " -i " + work + "/wkt_vlr.las " + work + "/wkt_evlr.las -image " + img("strip16_rgb8.tif") + " -odix _out -quiet");
  ASSERT_EQ(d.status, 0) << d.err;
  const std::string check = work + "/wkt_check.py";
  std::ofstream(check) << "import sys\n"
                          "sys.path.insert(0, '" << QUORVANE_SOURCE_DIR << "/tests/fixtures')\n"
                          "import lasfile\n"
                          "def records(las):\n"
                          "    return {(r['user_id'], r['record_id']): r['data'] for r in las.vlrs + las.evlrs}\n"
                          "for name in ('wkt_vlr', 'wkt_evlr'):\n"
                          "    src = lasfile.read('" << work << "/%s.las' % name)\n"
                          "    out = lasfile.read('" << work << "/%s_out.las' % name)\n"
                          "    r = records(out)\n"
                          "    assert r.get(('LASF_Projection', 2112)) == records(src)[('LASF_Projection', 2112)], name\n"
                          "    assert ('LASF_Projection', 34735) not in r, name\n"
                          "    assert out.header['global_encoding'] & 16, name\n"
                          "    assert out.header['point_data_format'] == 7, name\n";
  const Result c = run_shell(python + " " + check);
  EXPECT_EQ(c.status, 0) << c.err;
}

// With -faf each child of the multi-core runner numbers its one file by its
// place in the parent's list: the point source IDs (and the file source ID)
// of every output equal those of the single-process run.
TEST_F(Drapehue, MultiCoreFlightLineNumbersFollowTheParentsList)
{
  std::vector<std::string> inputs;
  std::vector<std::string> commands;
  for (const char* n : {"faf_a.las", "faf_b.las", "faf_c.las"})
  {
    inputs.push_back(work + "/" + n);
    commands.push_back(make_command(inputs.back(), img("strip16_rgb8.tif"), 1, 2, 0, 40));
  }
  ASSERT_EQ(oracle_batch(commands).status, 0);
  const std::string all = " -i " + inputs[0] + " " + inputs[1] + " " + inputs[2] + " -image " + img("strip16_rgb8.tif") + " -faf 10 -quiet";
  const Result one = run_shell(drapehue + all + " -odix _one");
  ASSERT_EQ(one.status, 0) << one.err;
  const Result three = run_shell(drapehue + all + " -odix _three -cores 3");
  ASSERT_EQ(three.status, 0) << three.err;
  const std::string check = work + "/faf_check.py";
  std::ofstream(check) << "import sys\n"
                          "sys.path.insert(0, '" << QUORVANE_SOURCE_DIR << "/tests/fixtures')\n"
                          "import lasfile\n"
                          "for k, name in enumerate(('faf_a', 'faf_b', 'faf_c')):\n"
                          "    for run in ('one', 'three'):\n"
                          "        las = lasfile.read('" << work << "/%s_%s.las' % (name, run))\n"
                          "        ids = set(int(i) for i in las.points['point_source_ID'])\n"
                          "        assert ids == {10 + k} and las.header['file_source_ID'] == 10 + k, (name, run, ids)\n";
  const Result c = run_shell(python + " " + check);
  EXPECT_EQ(c.status, 0) << c.err;
  for (const char* name : {"faf_a", "faf_b", "faf_c"})
    EXPECT_EQ(read_file(work + "/" + name + "_one.las"), read_file(work + "/" + name + "_three.las")) << name;
}

// A run on -cores prints the warnings of one process, each as often: the
// flight-line index that the runner hands each child (which may read as too
// large where the user's options did not) warns of nothing, and the image's
// own warning (no GDAL nodata tag) comes once, from the parent that tried
// the image, not once more from every child. The outputs are the same.
TEST_F(Drapehue, MultiCoreRunPrintsTheWarningsOfOneProcess)
{
  std::vector<std::string> commands;
  std::string inputs;
  for (const char* n : {"w_a", "w_b", "w_c"})
  {
    commands.push_back(make_command(work + "/" + n + ".las", img("strip16_rgb8.tif"), 1, 2, 0, 20));
    inputs += " " + work + "/" + n + ".las";
  }
  ASSERT_EQ(oracle_batch(commands).status, 0);
  // the same pixels as a 4-band GeoTIFF without a nodata tag
  const std::string image = work + "/w4.tif";
  ASSERT_EQ(run_shell("gdal_translate -q -a_nodata none -b 1 -b 2 -b 3 -b 1 " + img("strip16_rgb8.tif") + " " + image).status, 0);
  const auto warnings = [](const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, 8, "WARNING:") == 0) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  for (const char* faf : {" -faf -faf_index 65534", " -faf 65535", ""})
  {
    const std::string all = " -i" + inputs + " -image " + image + faf + " -quiet";
    const Result one = run_shell(drapehue + all + " -odix _w1");
    ASSERT_EQ(one.status, 0) << one.err;
    const std::vector<std::string> once = warnings(one.err);
    ASSERT_EQ(1, std::count(once.begin(), once.end(), "WARNING: failed to get TIFFTAG_GDAL_NODATA. assuming nodata is -32767"))
        << one.err;
    for (const char* cores : {" -cores 2", " -cores 3"})
    {
      SCOPED_TRACE(std::string(faf) + cores);
      const Result many = run_shell(drapehue + all + cores + " -odix _w2");
      ASSERT_EQ(many.status, 0) << many.err;
      EXPECT_EQ(once, warnings(many.err)) << one.err << "\n" << many.err;
      for (const char* n : {"w_a", "w_b", "w_c"})
        EXPECT_EQ(read_file(work + "/" + n + "_w1.las"), read_file(work + "/" + n + "_w2.las")) << n;
    }
  }
}

// Images whose headers claim 20000 rows of RGB pixels over a few kilobytes
// of data: the run fails at the first block, naming its row, and holds no
// more memory than a run with a sound image of the same format; touching the
// pixel buffer of the claimed image (1.6 and 3.2 GB), or the caches of a
// whole row of claimed blocks (240 MB), before reading took that memory.
// GeoTIFFs whose block tables do not fit their claimed size fail before
// reading, where reading their dropped tables as absent blocks filled the
// buffer with zeros (128 to 320 MB) and succeeded.
TEST_F(Drapehue, ImagesClaimingFarMoreThanTheyHoldFailWithLittleMemory)
{
  struct Row
  {
    std::string image;
    std::string sound;     // of the same format
    std::string message;   // a line of the refusal
  };
  const std::vector<Row> rows = {
      {"claims_large.tif", "strip16_rgb8.tif", "ERROR: reading row 0 of 20000 of image '" + img("claims_large.tif") + "' failed\n"},
      {"claims_large.img", "gray8_blocks.img", "ERROR: reading row 0 of 20000 of image '" + img("claims_large.img") + "' failed\n"},
      // a few hundred bytes whose block tables libtiff dropped for a size that
      // claims far more blocks: refused before the image buffer is filled
      {"dropped_strip1.tif", "strip16_rgb8.tif", "ERROR: TIFFTAG_STRIPOFFSETS of image '" + img("dropped_strip1.tif") + "' has a count of 1"},
      {"dropped_strip1_band.tif", "strip16_rgb8.tif", "ERROR: TIFFTAG_STRIPOFFSETS of image '" + img("dropped_strip1_band.tif") + "' has a count of 3"},
      {"dropped_ycbcr.tif", "strip16_rgb8.tif", "ERROR: TIFFTAG_STRIPOFFSETS of image '" + img("dropped_ycbcr.tif") + "' has a count of 1"},
      {"dropped_tiled.tif", "strip16_rgb8.tif", "ERROR: TIFFTAG_TILEOFFSETS of image '" + img("dropped_tiled.tif") + "' has a count of 1"},
      // an uncompressed strip without byte counts whose count computed from
      // the layout runs past the end of the file: refused before reading
      {"no_counts_past_end.tif", "strip16_rgb8.tif", "ERROR: TIFFTAG_STRIPBYTECOUNTS of image '" + img("no_counts_past_end.tif") + "' is missing"},
      // separate planes without rows per strip, one strip of 60000 rows per
      // plane in 60 KB: refused on opening, with byte counts and without
      {"no_rps_claims_band.tif", "strip16_rgb8.tif",
       "ERROR: strip 0 of image '" + img("no_rps_claims_band.tif") + "' needs 120000000 bytes for its 60000 rows at offset "},
      {"no_rps_claims_no_counts_band.tif", "strip16_rgb8.tif",
       "ERROR: TIFFTAG_STRIPBYTECOUNTS of image '" + img("no_rps_claims_no_counts_band.tif") + "' is missing"},
  };
  const std::string in = make_input("claims.las", img("strip16_rgb8.tif"), 1, 2, 0, 10);
  // the memory of the program, not the sanitizer's marking of freed memory
  const char* asan = getenv("ASAN_OPTIONS");
  const std::vector<std::string> env = {std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "poison_heap=0"};
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.image);
    std::string err;
    long sound = -1, claimed = -1;
    const std::string out = work + "/claims_out.las";
    ASSERT_EQ(testfiles::run_program_peak(drapehue, {drapehue, "-i", in, "-image", img(r.sound), "-gray", "-o", out}, env, &err, &sound), 0) << err;
    EXPECT_EQ(testfiles::run_program_peak(drapehue, {drapehue, "-i", in, "-image", img(r.image), "-gray", "-o", out}, env, &err, &claimed), 1) << err;
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
    EXPECT_GT(sound, 0);
    EXPECT_LT(claimed, sound + 64L * 1024) << "kilobytes; a sound image took " << sound;
  }
}

// Strips without a RowsPerStrip tag hold all rows of the image (of each
// plane with separate planes), as the TIFF default has it: such an image
// colours every point as the same picture stored with the tag does, in every
// layout, with byte counts and without.
TEST_F(Drapehue, ImagesWithoutRowsPerStripColourAsWithIt)
{
  const std::string in = make_input("no_rps.las", img("strip16_rgb8.tif"), 2, 2, 0, 600);
  const auto colour = [&](const std::string& image, const std::string& out) {
    std::string err;
    EXPECT_EQ(testfiles::run_program({drapehue, "-i", in, "-image", img(image), "-o", work + "/" + out}, nullptr, &err), 0) << image << "\n" << err;
    return read_file(work + "/" + out);
  };
  // the same picture with the tag, in strips of 16 rows
  const std::string reference = colour("strip16_rgb8.tif", "rps_reference.las");
  ASSERT_GT(reference.size(), 10000u);
  for (const char* image : {"no_rps_strip_band.tif", "no_rps_no_counts_strip_band.tif", "no_rps_lzw_strip_band.tif", "no_rps_strip.tif",
                            "no_rps_lzw_strip.tif"})
  {
    EXPECT_TRUE(colour(image, "no_rps_out.las") == reference) << image << " colours otherwise than the image with the tag";
  }
}

namespace
{
size_t count_of(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

bool exists(const std::string& path) { return std::system(("test -e '" + path + "'").c_str()) == 0; }
} // namespace

// Classification tests the bands the options ask for, by one rule wherever
// the image lies (-image, beside the input, -imagedir): -band that band, -gray
// band 0, -rgb bands 0 to 2, none of them RGB for 3 or more bands, else band
// 0. An image without the bands is refused with -image and skips the input
// otherwise (which fails the run of this one input).
TEST_F(Drapehue, ClassificationBandsAreTheSameWhereverTheImageLies)
{
  struct Row
  {
    const char* image;
    const char* options;
    const char* check;        // of the oracle; nullptr: the image lacks the bands
    const char* refused;      // with -image
    const char* skipped;      // per input (before " skipping '<input>' ...")
  };
  const Row rows[] = {
      {"classes4_8.tif", "-classify_white -classify_as 7 -band 3", "--mode classify_white --class 7 --band 3", "", ""},
      {"classes3_8.tif", "-classify_black -classify_as 5 -gray", "--mode classify_black --class 5 --band 0", "", ""},
      {"classes4_8.tif", "-classify_black -classify_as 3 -gray -band 2", "--mode classify_black --class 3 --band 2", "", ""},
      {"classes4_8.tif", "-classify_non_white -classify_as 9 -rgb", "--mode classify_non_white --class 9", "", ""},
      // twins: without a band the bands follow the image
      {"classes3_8.tif", "-classify_white -classify_as 6", "--mode classify_white --class 6", "", ""},
      {"classes4_8.tif", "-classify_non_black -classify_as 2", "--mode classify_non_black --class 2", "", ""},
      {"classes1_8.tif", "-classify_non_black -classify_as 4", "--mode classify_non_black --class 4", "", ""},
      // the bands asked for are missing
      {"classes1_8.tif", "-classify_non_white -classify_as 2 -rgb", nullptr, "has only 1 bands. cannot classify with RGB\n",
       "has only 1 band but RGB mode needs 3 bands."},
      {"classes1_8.tif", "-classify_white -classify_as 2 -band 2", nullptr, "has only 1 bands. cannot classify with band 2\n",
       "has only 1 band so band 2 does not exist."},
      {"classes3_8.tif", "-classify_white -classify_as 2 -gray -band 3", nullptr, "has only 3 bands. cannot classify with band 3\n",
       "has only 3 bands so band 3 does not exist."},
  };
  std::vector<std::string> makes;
  const size_t count = sizeof(rows) / sizeof(rows[0]);
  for (size_t n = 0; n < count; n++)
    makes.push_back(make_command(work + "/cls" + std::to_string(n) + ".las", img(rows[n].image), 1, 2, 0, 800));
  ASSERT_EQ(oracle_batch(makes).status, 0);
  std::vector<std::string> checks;
  for (size_t n = 0; n < count; n++)
  {
    const Row& r = rows[n];
    SCOPED_TRACE(std::string(r.image) + " " + r.options);
    const std::string name = "cls" + std::to_string(n);
    const std::string in = work + "/" + name + ".las";
    const std::string dir = work + "/cls_images" + std::to_string(n);
    ASSERT_EQ(run_shell("mkdir -p " + dir + " && cp " + img(r.image) + " " + work + "/" + name + ".tif && cp " + img(r.image) + " " + dir + "/" +
                        name + ".tif").status, 0);
    const std::string base = drapehue + " -i " + in + " " + r.options + " -o " + work + "/" + name;
    const Result given = run_shell(base + "_image.las -image " + img(r.image));
    const Result beside = run_shell(base + "_beside.las");
    const Result in_dir = run_shell(base + "_dir.las -imagedir " + dir);
    if (r.check)
    {
      ASSERT_EQ(given.status, 0) << given.err;
      ASSERT_EQ(beside.status, 0) << beside.err;
      ASSERT_EQ(in_dir.status, 0) << in_dir.err;
      const std::string out = read_file(work + "/" + name + "_image.las");
      EXPECT_GT(out.size(), 1000u);
      EXPECT_TRUE(read_file(work + "/" + name + "_beside.las") == out) << "beside the input";
      EXPECT_TRUE(read_file(work + "/" + name + "_dir.las") == out) << "in the image directory";
      checks.push_back("check " + in + " " + work + "/" + name + "_image.las " + img(r.image) + " " + r.check);
    }
    else
    {
      EXPECT_EQ(given.status, 1);
      EXPECT_NE(given.err.find("ERROR: image '" + img(r.image) + "' " + r.refused), std::string::npos) << given.err;
      const std::string skip = std::string(" ") + r.skipped + " skipping '" + name + ".las' ...\n";
      EXPECT_EQ(beside.status, 1);
      EXPECT_NE(beside.err.find("ERROR: image '" + work + "/" + name + ".tif'" + skip), std::string::npos) << beside.err;
      EXPECT_EQ(in_dir.status, 1);
      EXPECT_NE(in_dir.err.find("ERROR: image '" + dir + "/" + name + ".tif'" + skip), std::string::npos) << in_dir.err;
      for (const char* way : {"_image.las", "_beside.las", "_dir.las"}) EXPECT_FALSE(exists(work + "/" + name + way)) << way;
    }
  }
  const Result checked = oracle_batch(checks);
  EXPECT_EQ(checked.status, 0) << checked.err;
}

// A run that skips every input (no image beside it, too few bands, an image
// that cannot be read) has written nothing and fails, in one process and
// under -cores alike, with one closing line; a batch that colours some of
// its inputs succeeds as before, with the same files either way.
TEST_F(Drapehue, RunsThatSkipEveryInputFail)
{
  const std::string d = work + "/skips";
  ASSERT_EQ(run_shell("mkdir -p " + d + " && cp " + img("strip16_rgb8.tif") + " " + d + "/good.tif && cp " + img("classes1_8.tif") + " " + d +
                      "/gray.tif && echo 'no image' > " + d + "/broken.tif").status, 0);
  std::vector<std::string> makes;
  for (const char* n : {"good", "lonely", "gray", "broken"}) makes.push_back(make_command(d + "/" + n + ".las", img("strip16_rgb8.tif"), 2, 2));
  ASSERT_EQ(oracle_batch(makes).status, 0);
  const std::string all_skipped = "ERROR: every input was skipped. nothing was written.\n";
  struct Row
  {
    std::string inputs;
    std::string cores;
    int status;
  };
  const std::string skipped = d + "/lonely.las " + d + "/gray.las " + d + "/broken.las";
  const Row rows[] = {
      {d + "/lonely.las", "", 1},
      {skipped, "", 1},
      {skipped, " -cores 2", 1},
      {skipped, " -cores 3 -rgb", 1},
      // twins: one input coloured
      {d + "/good.las " + skipped, "", 0},
      {d + "/good.las " + skipped, " -cores 2", 0},
      {skipped + " " + d + "/good.las", " -cores 4", 0},
  };
  int k = 0;
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.inputs + r.cores);
    const std::string out = d + "/out" + std::to_string(k++);
    ASSERT_EQ(run_shell("mkdir -p " + out).status, 0);
    const Result run = run_shell(drapehue + " -i " + r.inputs + " -odir " + out + r.cores);
    EXPECT_EQ(run.status, r.status) << run.err;
    EXPECT_EQ(count_of(run.err, all_skipped), r.status == 1 ? 1u : 0u) << run.err;
    EXPECT_EQ(count_of(run.err, "failed with exit code"), 0u) << run.err;
    if (r.inputs.find("lonely") != std::string::npos)
    {
      EXPECT_NE(run.err.find("ERROR: cannot read '" + d + "/lonely.tif'. skipping 'lonely.las' ...\n"), std::string::npos) << run.err;
    }
    if (r.inputs.find("gray") != std::string::npos)
    {
      EXPECT_NE(run.err.find("ERROR: image '" + d + "/gray.tif' has only 1 band but RGB mode needs 3 bands. skipping 'gray.las' ...\n"),
                std::string::npos) << run.err;
    }
    if (r.status == 1) { EXPECT_EQ(run_shell("test -z \"$(ls " + out + ")\"").status, 0) << "nothing is written"; }
    else { EXPECT_EQ(run_shell("test \"$(ls " + out + ")\" = good.las").status, 0); }
  }
  EXPECT_EQ(read_file(d + "/out4/good.las"), read_file(d + "/out5/good.las"));
  EXPECT_EQ(read_file(d + "/out4/good.las"), read_file(d + "/out6/good.las"));
  EXPECT_EQ(oracle_batch({"check " + d + "/good.las " + d + "/out4/good.las " + img("strip16_rgb8.tif") + " --mode rgb"}).status, 0);
}

// Standard input has no name to find an image by: without -image it is
// refused before anything is read, as a pipe and as a redirection; with
// -image it is coloured as the file is.
TEST_F(Drapehue, StandardInputNeedsTheImageGiven)
{
  const std::string in = make_input("stdin_in.las", img("strip16_rgb8.tif"), 1, 2);
  const std::string image = " -image " + img("strip16_rgb8.tif");
  const std::string reference = work + "/stdin_file.las";
  ASSERT_EQ(run_shell(drapehue + " -i " + in + image + " -o " + reference).status, 0);
  const std::string refusal = "ERROR: standard input has no file name to find its image by. give the image with '-image'\n";
  struct Row
  {
    std::string command;
    bool refused;
  };
  const std::string out = work + "/stdin_out.las";
  const Row rows[] = {
      {drapehue + " -stdin -o " + out + " < " + in, true},
      {"cat " + in + " | " + drapehue + " -stdin -o " + out, true},
      {drapehue + " -stdin -imagedir " + images + " -o " + out + " < " + in, true},
      {drapehue + " -stdin -classify_black -classify_as 2 -otxt -stdout < " + in + " > " + out, true},
      {drapehue + " -stdin" + image + " -o " + out + " < " + in, false},
      {"cat " + in + " | " + drapehue + " -stdin" + image + " -o " + out, false},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.command);
    std::remove(out.c_str());
    const Result status = run_shell(r.command);
    if (r.refused)
    {
      EXPECT_EQ(status.status, 1);
      EXPECT_EQ(status.err, refusal);
      EXPECT_TRUE(!exists(out) || read_file(out).empty());
    }
    else
    {
      EXPECT_EQ(status.status, 0) << status.err;
      EXPECT_TRUE(read_file(out) == read_file(reference));
    }
  }
}

// A layer file is named after its input: standard input, which has no name,
// is refused before it is read (by pipe and by '<'); the same input by name
// gets its layer file.
TEST_F(Drapehue, StandardInputHasNoNameForALayerFile)
{
  const std::string in = make_input("stdin_lay.las", img("strip16_rgb8.tif"), 1, 2);
  const std::string image = " -image " + img("strip16_rgb8.tif");
  const std::string refusal = "ERROR: '-olay' names the layer file after its input, and standard input has no file name. give the input with '-i'";
  for (const std::string& command : {drapehue + " -stdin" + image + " -olay -quiet < " + in,
                                     "cat " + in + " | " + drapehue + " -stdin" + image + " -olay -quiet"})
  {
    SCOPED_TRACE(command);
    const Result status = run_shell(command);
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.err.find(refusal), std::string::npos) << status.err;
    EXPECT_EQ(status.err.find("cannot open file"), std::string::npos) << status.err;
  }
  const std::string lay = work + "/stdin_lay.lay";
  std::remove(lay.c_str());
  const Result named = run_shell(drapehue + " -i " + in + image + " -olay -quiet");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(exists(lay));
}

// An input without points gives its empty output (a text output of no
// points holds no byte) and the run goes on to the next input, for every
// output kind; the next input's output is the one it gets alone.
TEST_F(Drapehue, AnInputWithoutPointsGivesItsEmptyOutputAndTheRunGoesOn)
{
  const std::string d = work + "/empty";
  ASSERT_EQ(run_shell("mkdir -p " + d).status, 0);
  ASSERT_EQ(run_shell(python + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/lasfile.py make " + d + "/empty.las --format 1 --version 1.2 --count 0")
                .status, 0);
  ASSERT_EQ(oracle_batch({make_command(d + "/a.las", img("strip16_rgb8.tif"), 1, 2)}).status, 0);
  const std::string image = " -image " + img("strip16_rgb8.tif");
  for (const char* kind : {"las", "tnx", "txt", "bin", "wrl"})
  {
    SCOPED_TRACE(kind);
    const std::string both = d + "/both_" + kind, alone = d + "/alone_" + kind;
    ASSERT_EQ(run_shell("mkdir -p " + both + " " + alone).status, 0);
    const Result b = run_shell(drapehue + " -i " + d + "/empty.las " + d + "/a.las" + image + " -o" + kind + " -odir " + both);
    EXPECT_EQ(b.status, 0) << b.err;
    const Result a = run_shell(drapehue + " -i " + d + "/a.las" + image + " -o" + kind + " -odir " + alone);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(exists(both + "/empty." + kind));
    if (std::string(kind) == "txt") { EXPECT_TRUE(read_file(both + "/empty.txt").empty()); }
    EXPECT_GT(read_file(alone + "/a." + kind).size(), 100u);
    EXPECT_TRUE(read_file(both + "/a." + kind) == read_file(alone + "/a." + kind));
  }
  // QFIT (of longitude and latitude, which the fixture's points are not),
  // standard output and layer files
  const Result qfit = run_shell(drapehue + " -i " + d + "/empty.las" + image + " -oqi");
  EXPECT_EQ(qfit.status, 0) << qfit.err;
  EXPECT_GT(read_file(d + "/empty_1.qi").size(), 0u);
  const Result text = run_shell(drapehue + " -i " + d + "/empty.las" + image + " -otxt -stdout > " + d + "/stdout.txt");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(read_file(d + "/stdout.txt").empty());
  const Result layers = run_shell(drapehue + " -i " + d + "/empty.las " + d + "/a.las" + image + " -olay -quiet");
  EXPECT_EQ(layers.status, 0) << layers.err;
  EXPECT_TRUE(exists(d + "/empty.lay"));
  EXPECT_TRUE(exists(d + "/a.lay"));
}

// A derived output name that is the input itself is refused without advice
// to force it (no run writes over a file it reads); another folder works.
TEST_F(Drapehue, AnOutputNamedLikeItsInputIsRefusedWithoutAdviceThatCannotWork)
{
  const std::string in = make_input("odir_in.las", img("strip16_rgb8.tif"), 2, 2, 0, 20);
  const std::string before = read_file(in);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
  const std::string image = " -image " + std::string(here) + "/" + img("strip16_rgb8.tif");
  for (const char* extra : {"", " -oforce"})
  {
    const Result r = run_shell("cd " + work + " && " + drapehue + " -i odir_in.las" + image + " -odir ." + extra);
    EXPECT_EQ(r.status, 1) << extra;
    EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("-oforce"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(read_file(in) == before);
  ASSERT_EQ(run_shell("mkdir -p " + work + "/odir_out").status, 0);
  const Result twin = run_shell("cd " + work + " && " + drapehue + " -i odir_in.las" + image + " -odir odir_out");
  EXPECT_EQ(twin.status, 0) << twin.err;
  EXPECT_TRUE(exists(work + "/odir_out/odir_in.las"));
}

// Under -cores the '-o' name goes to the first input whose image serves by
// its header, and the jobs after it wait until it has ended (it hands the
// name on should its image fail in the decoding). When no input's image
// serves, no input can take the name and no job waits: the parent starts as
// many children as -cores allows before it reaps the first. The parent's
// process calls are traced, not timed. The twin: with the third input's image
// there, the first three children start and the others wait for the third,
// which writes the output of one process.
TEST_F(Drapehue, ChildrenWaitForTheOutputNameOnlyWhenAnImageCanTakeIt)
{
  if (run_shell("command -v strace >/dev/null").status != 0) GTEST_SKIP() << "strace is not installed";
  const std::string d = work + "/held";
  ASSERT_EQ(run_shell("mkdir -p " + d + "/ortho").status, 0);
  std::vector<std::string> makes;
  for (int i = 0; i < 6; i++) makes.push_back(make_command(d + "/in" + std::to_string(i) + ".las", img("strip16_rgb8.tif"), 1, 2));
  ASSERT_EQ(oracle_batch(makes).status, 0);
  // the children started before the first one is reaped
  auto started_at_once = [](const std::string& trace) {
    size_t started = 0;
    size_t from = 0;
    for (size_t end = trace.find('\n'); end != std::string::npos; from = end + 1, end = trace.find('\n', from))
    {
      const std::string line = trace.substr(from, end - from);
      const size_t result = line.rfind(") = ");
      if (result == std::string::npos || atol(line.c_str() + result + 4) <= 0) continue;
      if (line.rfind("wait4(", 0) == 0) break;
      const bool spawn = line.rfind("clone", 0) == 0 || line.rfind("vfork(", 0) == 0 || line.rfind("fork(", 0) == 0;
      if (spawn && line.find("CLONE_THREAD") == std::string::npos) started++;
    }
    return started;
  };
  struct Row
  {
    bool image;     // the third input's image is there
    int status;
    size_t at_once;
  } rows[] = {{false, 1, 4}, {true, 0, 3}};
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.image ? "an image" : "no image");
    if (r.image) { ASSERT_EQ(run_shell("cp " + img("strip16_rgb8.tif") + " " + d + "/ortho/in2.tif").status, 0); }
    const std::string run = drapehue + " -i " + d + "/in*.las -imagedir " + d + "/ortho -o " + d + "/x.las";
    const Result one = run_shell(run + " && mv " + d + "/x.las " + d + "/one.las");
    EXPECT_EQ(one.status, r.status) << one.err;
    // the leak checker of sanitizer builds cannot run under ptrace
    const Result cores = run_shell("ASAN_OPTIONS=detect_leaks=0 strace -e trace=process -o " + d + "/trace.txt " + run + " -cores 4");
    EXPECT_EQ(cores.status, r.status) << cores.err;
    EXPECT_EQ(started_at_once(read_file(d + "/trace.txt")), r.at_once) << read_file(d + "/trace.txt");
    if (r.image) { EXPECT_EQ(read_file(d + "/one.las"), read_file(d + "/x.las")); }
    else { EXPECT_EQ(run_shell("test ! -e " + d + "/x.las").status, 0); }
  }
}

// A world file whose terms place no pixel (a centre of nan or inf, a step of
// 0) reads as corrupt: the run ends with exit code 1 before anything is
// written, in one process and with -cores, for a PNG's .pgw and a GeoTIFF's
// .tfw alike. The twin: the same image with its sound world file colours the
// points.
TEST_F(Drapehue, AWorldFileThatPlacesNoPixelEndsTheRun)
{
  const std::string a = make_input("wf_a.las", img("rgb8.png"), 1, 2, 0, 30);
  const std::string b = make_input("wf_b.las", img("rgb8.png"), 1, 2, 0, 30);
  // wf.png with rgb8's world file; wf.tif the same pixels without georeference
  ASSERT_EQ(run_shell("cp " + img("rgb8.png") + " " + work + "/wf.png && " + python +
                      " -c \"from osgeo import gdal; s = gdal.Open('" + img("rgb8.png") + "'); d = gdal.GetDriverByName('GTiff')"
                      ".Create('" + work + "/wf.tif', s.RasterXSize, s.RasterYSize, 3, gdal.GDT_Byte); "
                      "d.WriteRaster(0, 0, s.RasterXSize, s.RasterYSize, s.ReadRaster())\"")
                .status,
            0);
  std::vector<std::string> lines;
  {
    std::ifstream in(img("rgb8.pgw"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 6u);
  auto world = [&](size_t at, const std::string& term) {
    std::string text;
    for (size_t i = 0; i < lines.size(); i++) text += (i == at ? term : lines[i]) + "\n";
    return text;
  };
  struct Row
  {
    const char* image;
    std::string world;
    bool placed;
  };
  const Row rows[] = {
      {"wf.png", world(4, "nan"), false}, {"wf.tif", world(4, "nan"), false}, {"wf.png", world(5, "inf"), false},
      {"wf.png", world(0, "0"), false},   {"wf.tif", world(3, "-0"), false},  {"wf.png", world(4, "-nan"), false},
      {"wf.png", world(6, ""), true},     {"wf.tif", world(6, ""), true},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    const std::string image = work + "/" + row.image;
    const std::string side = image.substr(0, image.size() - 3) + (std::string(row.image).find(".png") != std::string::npos ? "pgw" : "tfw");
    std::remove((work + "/wf.pgw").c_str());
    std::remove((work + "/wf.tfw").c_str());
    std::ofstream(side) << row.world;
    for (const char* cores : {"", " -cores 2"})
    {
      const std::string out = work + "/wf_out" + std::to_string(k++);
      ASSERT_EQ(run_shell("mkdir " + out).status, 0);
      const Result r = run_shell(drapehue + " -i " + a + " " + b + " -image " + image + " -odir " + out + " -olas" + cores);
      SCOPED_TRACE(std::string(row.image) + cores + "\n" + row.world + r.err);
      if (row.placed)
      {
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find("colored "), std::string::npos);
        EXPECT_EQ(r.err.find("colored 0 points"), std::string::npos);
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("WARNING: corrupt world file\n"), std::string::npos);
      EXPECT_EQ(testfiles::capture("ls -A " + out), "");
    }
  }
}

// The image libraries print a message in several pieces (its module, its
// text, its line end); the processes of a -cores run share standard error, so
// pieces of several children ran into one line. Each line of a damaged PNG's
// and a damaged GeoTIFF's messages now reaches standard error in one write,
// with the text the libraries print: every write to descriptor 2 ends a line.
TEST_F(Drapehue, LibraryMessagesReachStandardErrorInOneWriteEach)
{
  if (run_shell("command -v strace >/dev/null").status != 0) GTEST_SKIP() << "strace is not installed";
  const std::string input = make_input("cut_a.las", img("rgb8.png"), 1, 2, 0, 30);
  ASSERT_EQ(run_shell("head -c 4000 " + img("rgb8.png") + " > " + work + "/cut.png && cp " + img("rgb8.pgw") + " " + work +
                      "/cut.pgw && head -c 60000 " + img("strip16_rgb8.tif") + " > " + work + "/cut.tif")
                .status,
            0);
  const struct
  {
    const char* image;
    std::vector<std::string> lines;
  } rows[] = {
      {"cut.png", {"libpng error: Read Error\n", "ERROR: reading 'cut.png'\n"}},
      {"cut.tif", {"TIFFFillStrip: Read error on strip 3; got 512 bytes, expected 19646.\n", "ERROR: reading 'cut.tif'\n"}},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.image);
    const std::string trace = "cut_trace.txt";
    const Result r = run_shell("cd " + work + " && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=write -s 1000 -o " + trace +
                               " " + drapehue + " -i cut_a.las -image " + row.image + " -odix _cut -olas");
    EXPECT_EQ(1, r.status) << r.err;
    for (const std::string& line : row.lines) EXPECT_NE(std::string::npos, r.err.find(line)) << r.err;
    std::istringstream in(read_file(work + "/" + trace));
    int writes = 0;
    for (std::string call; std::getline(in, call);)
    {
      const size_t at = call.find("write(2, \"");
      if (at == std::string::npos) continue;
      writes++;
      const size_t end = call.rfind("\", ");
      ASSERT_NE(std::string::npos, end) << call;
      EXPECT_EQ("\\n", call.substr(end - 2, 2)) << call;
    }
    EXPECT_GE(writes, 2);
  }
}

// A GeoTIFF whose tie point or pixel scale tag holds nan or inf places no
// pixel either: refused as a corrupt world file is (exit code 1, nothing
// written, in one process and with -cores). The twin: the same 2 x 2 image
// with finite tags colours the two points over it and none of the points
// kilometres away, with the colours GDAL reads at their pixels.
TEST_F(Drapehue, GeoTiffTagsThatPlaceNoPixelEndTheRun)
{
  const char* const make = R"(
import json, subprocess, sys
from osgeo import gdal
gdal.UseExceptions()
d, fixtures = sys.argv[1], sys.argv[2]
for name, gt in [("finite", (100, 1, 0, 200, 0, -1)), ("nan_scale", (100, float("nan"), 0, 200, 0, -1)),
                 ("inf_scale", (100, float("inf"), 0, 200, 0, -1)), ("nan_tie", (float("nan"), 1, 0, 200, 0, -1)),
                 ("inf_tie", (100, 1, 0, float("-inf"), 0, -1))]:
    t = gdal.GetDriverByName("GTiff").Create(d + "/tag_" + name + ".tif", 2, 2, 3, gdal.GDT_Byte)
    t.SetGeoTransform(gt)
    for b in range(3):
        t.GetRasterBand(b + 1).WriteRaster(0, 0, 2, 2, bytes([40 * b + 10, 40 * b + 20, 40 * b + 30, 40 * b + 40]))
    t = None
pts = [[x, 19950, 0, 0, 1, 1] for x in (500000, -700000, 10050, 10150)]
for name in ("tag_a", "tag_b"):
    json.dump({"scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0], "points": pts}, open(d + "/" + name + ".json", "w"))
    subprocess.check_call([sys.executable, fixtures + "make_points_las.py", d + "/" + name + ".json", d + "/" + name + ".las"])
s = gdal.Open(d + "/tag_finite.tif")
px = [s.GetRasterBand(b + 1).ReadRaster(0, 0, 2, 1) for b in range(3)]
# the points outside keep no colour; 8-bit colours go to the high byte
print("0 0 0\n0 0 0\n" + "".join("%d %d %d\n" % (px[0][c] * 256, px[1][c] * 256, px[2][c] * 256) for c in range(2)), end="")
)";
  std::string colours;
  ASSERT_EQ(testfiles::run_python_script(make, {work, std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/"}, &colours), 0) << colours;
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  int k = 0;
  for (const char* name : {"finite", "nan_scale", "inf_scale", "nan_tie", "inf_tie"})
  {
    const bool placed = std::string(name) == "finite";
    for (const bool cores : {false, true})
    {
      const std::string out = work + "/tag_out" + std::to_string(k++);
      ASSERT_EQ(run_shell("mkdir " + out).status, 0);
      std::vector<std::string> argv = {drapehue, "-i", work + "/tag_a.las", work + "/tag_b.las", "-image", work + "/tag_" + name + ".tif", "-odir", out, "-olas"};
      if (cores) argv.insert(argv.end(), {"-cores", "2"});
      std::string err;
      const int status = testfiles::run_program(argv, nullptr, &err);
      SCOPED_TRACE(std::string(name) + (cores ? " -cores 2\n" : "\n") + err);
      if (!placed)
      {
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find("WARNING: corrupt tiepoint or pixscale tag\n"), std::string::npos);
        EXPECT_NE(err.find("ERROR: cannot open TIF image '" + work + "/tag_" + name + ".tif'\n"), std::string::npos);
        EXPECT_EQ(testfiles::capture("ls -A " + out), "");
        continue;
      }
      EXPECT_EQ(status, 0);
      EXPECT_NE(err.find("colored 2 points"), std::string::npos);
      std::string rgb;
      ASSERT_EQ(testfiles::run_program({lascopy, "-i", out + "/tag_a.las", "-otxt", "-oparse", "RGB", "-stdout"}, &rgb), 0);
      EXPECT_EQ(rgb, colours);
    }
  }
}
