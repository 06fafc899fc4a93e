// drapehue_README.txt, the program's own reference that the window's README
// button shows: it has an entry for every option of the parsers drapehue
// runs, fits a terminal, lies beside the program in the build tree, and its worked
// examples run as written on the demo's files.
#include "tests/support/readmetext.hpp"
#include "tests/support/testrun.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lasignore.hpp"
#include "filter/lastransform.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "output/laswriteopener.hpp"
#include "tools/drapehue/drapeoptions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";
const std::string readme_file = std::string(QUORVANE_SOURCE_DIR) + "/tools/drapehue/drapehue_README.txt";

// Little-endian fields of a LAS file's bytes.
uint32_t u32(const std::string& b, size_t at)
{
  uint32_t v = 0;
  memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t u16(const std::string& b, size_t at)
{
  uint16_t v = 0;
  memcpy(&v, b.data() + at, 2);
  return v;
}
double f64(const std::string& b, size_t at)
{
  double v = 0;
  memcpy(&v, b.data() + at, 8);
  return v;
}
} // namespace

TEST(DrapehueReadmeFile, EveryOptionOfTheTableHasAnEntryAndEveryEntryAnOption)
{
  const std::vector<std::string> table = drape_option_keywords();
  ASSERT_GT(table.size(), 30u);
  const std::vector<std::string> lines = readmetext::lines_of(readme_file);
  ASSERT_GT(lines.size(), 150u);
  const std::vector<std::string> entries = readmetext::entry_keywords(readmetext::section(lines, "OPTIONS OF DRAPEHUE"));
  for (const std::string& keyword : table)
    EXPECT_NE(std::find(entries.begin(), entries.end(), keyword), entries.end()) << keyword << " has no entry";
  for (const std::string& keyword : entries)
    EXPECT_NE(std::find(table.begin(), table.end(), keyword), table.end()) << keyword << " is no option of drapehue";
}

// The options of every parser that drapehue runs (projection, input with
// its ignore rules, filter, transform, point output and its own) each have an
// entry in the reference, filters and transforms also by their line in -h's
// usage; every entry and every option that -h names is one that a parser
// takes (the usage's format line named a QFIT switch that does not exist).
TEST(DrapehueReadmeFile, EveryOptionOfEveryParserItRunsHasAnEntry)
{
  const std::vector<readmetext::OptionTable> tables = {
      {"drapehue", drape_option_keywords(), false},
      {"projection", GeoProjectionConverter::option_keywords(), false},
      {"input", LASreadOpener::option_keywords(), false},
      {"ignore rules", LASignore::option_keywords(), true},
      {"filter", LASfilter::option_keywords(), true},
      {"transform", LAStransform::option_keywords(), true},
      {"point output", LASwriteOpener::option_keywords(), false},
  };
  for (const readmetext::OptionTable& table : tables) EXPECT_GT(table.keywords.size(), 10u) << table.parser;
  const std::vector<std::string> lines = readmetext::lines_of(readme_file);
  const std::vector<std::string> entries = readmetext::option_entries(lines, "OPTIONS OF DRAPEHUE");
  const std::string help = testfiles::read_file(std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/drapehue_help.txt");
  ASSERT_GT(help.size(), 1000u);
  for (const std::string& keyword : readmetext::undocumented_options(entries, help, tables))
    ADD_FAILURE() << keyword << " has no entry";
  for (const std::string& word : readmetext::unknown_options(entries, tables))
    ADD_FAILURE() << word << " has an entry but is no option of drapehue";
  for (const std::string& word : readmetext::unknown_options(readmetext::words_of(help), tables))
    ADD_FAILURE() << word << " is printed by -h but is no option";
}

TEST(DrapehueReadmeFile, IsPlainTextOfShortLinesBesideTheProgram)
{
  const std::vector<std::string> lines = readmetext::lines_of(readme_file);
  for (const std::string& line : readmetext::unfit_lines(lines)) ADD_FAILURE() << "not plain or too long: " << line;
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "drapehue is not built";
  const std::string beside = program.substr(0, program.rfind('/')) + "/drapehue_README.txt";
  EXPECT_EQ(testfiles::read_file(beside), testfiles::read_file(readme_file));
}

TEST(DrapehueReadmeFile, ExamplesRunAsWrittenOnTheDemoFiles)
{
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "drapehue is not built";
  std::string found;
  if (testfiles::run_program({"/bin/sh", "-c", "command -v gdaldem && command -v gdal_calc.py && command -v gdallocationinfo"},
                             &found) != 0)
    GTEST_SKIP() << "no GDAL programs";
  testfiles::TempDir dir("readme_drapehue");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(readmetext::make_demo_files(dir.path), "");
  EXPECT_GE(readmetext::run_examples(readme_file, dir.path), 9u);

  // format 1 became 3 (34-byte records), and a point's colour is the 8-bit
  // value of the pixel under it, as GDAL reads that pixel
  const std::string las = testfiles::read_file(dir / "out/drapehue/rgb8.las");
  ASSERT_GT(las.size(), 400u);
  EXPECT_EQ((int)(unsigned char)las[104], 3);
  ASSERT_EQ(u16(las, 105), 34u);
  const size_t first = u32(las, 96);
  const size_t count = u32(las, 107);
  ASSERT_GT(count, 1000u);
  for (size_t k = 0; k < 3; k++)
  {
    const size_t at = first + (count / 3) * k * 34;
    const double x = (int32_t)u32(las, at) * f64(las, 131) + f64(las, 155);
    const double y = (int32_t)u32(las, at + 4) * f64(las, 139) + f64(las, 163);
    std::string pixel;
    testfiles::run_program({"gdallocationinfo", "-valonly", "-geoloc", dir / "out/demo/tile_ortho.tif", std::to_string(x),
                            std::to_string(y)},
                           &pixel);
    const std::string colour = std::to_string(u16(las, at + 28)) + "\n" + std::to_string(u16(las, at + 30)) + "\n" +
                               std::to_string(u16(las, at + 32)) + "\n";
    EXPECT_EQ(colour, pixel) << x << " " << y;
  }
  // the intensity is the green band scaled up, and the format stays 1; with
  // -dont_scale_rgb_up the same samples as they are, 0 to 255
  const std::string green = testfiles::read_file(dir / "out/drapehue/green.las");
  ASSERT_GT(green.size(), 400u);
  EXPECT_EQ((int)(unsigned char)green[104], 1);
  std::string scaled;
  const std::string claims = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/readme_claims.py";
  testfiles::run_program(
      {QUORVANE_PYTHON, claims, "scaled", dir / "out/drapehue/green.las", dir / "out/drapehue/green8.las"}, &scaled);
  const std::string all_points = std::to_string(u32(green, 107));
  EXPECT_EQ(scaled, all_points + " of " + all_points + ", 0-255\n");
  // the points under the mask left out by sylvagrid are those drapehue
  // classified: the counts of the raster and of the classified file add up
  std::string all;
  testfiles::run_program({"/bin/sh", "-c",
                          "grep -v '^[a-zA-Z]' '" + (dir / "out/drapehue/masked_all.asc") +
                              "' | tr ' ' '\\n' | awk '$1 > 0 { s += $1 } END { print s }'"},
                         &all);
  const std::string classified = testfiles::read_file(dir / "out/drapehue/classified.las");
  ASSERT_GT(classified.size(), 400u);
  const size_t record = u16(classified, 105), start = u32(classified, 96), n = u32(classified, 107);
  size_t sevens = 0;
  for (size_t i = 0; i < n; i++)
    if ((classified[start + i * record + 15] & 31) == 7) sevens++;
  EXPECT_GT(sevens, 0u);
  EXPECT_EQ(atol(all.c_str()) + (long)sevens, (long)n) << all;
}

TEST(DrapehueReadmeFile, CorrectedClaimsHoldInRuns)
{
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "drapehue is not built";
  const std::string python = QUORVANE_PYTHON;
  const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/";
  if (testfiles::run_program({python, "-c", "import osgeo.gdal, numpy"}) != 0) GTEST_SKIP() << "no GDAL for Python";
  testfiles::TempDir dir("readme_claims");
  ASSERT_FALSE(dir.path.empty());
  const std::string claims = python + " " + fixtures + "readme_claims.py";
  // g.las: 200 points of format 1 with intensity 7 and class 0, all on the
  // images below (300 x 100 pixels of 0.5 m from 1000 1950), whose bands
  // hold one value each; in the folders beside, c4, k3 and w1 copies of it
  // with images of the same name beside them
  std::string points;
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 10; j++)
      points += std::string(points.empty() ? "" : ", ") + "[" + std::to_string(i * 700 + 350) + ", " +
                std::to_string(j * 500 + 250) + ", 1000, 7, 1, 1]";
  testfiles::write_file(dir / "g.json",
                        R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [1000, 1950, 0], "points": [)" +
                            points + "]}");
  const std::string setup = "cd " + dir.path + " && " + python + " " + fixtures +
                            "make_points_las.py g.json g.las && mkdir beside c4 k3 w1 && for d in beside c4 k3 w1;" +
                            " do cp g.las $d/a.las; done && cp g.las beside/b.las";
  ASSERT_EQ(testfiles::run_program({"/bin/sh", "-c", setup}), 0);
  const std::vector<std::pair<std::string, std::string>> images = {{"i1.img HFA", "10"},
                                                                   {"i2.img HFA", "10,20"},
                                                                   {"i3.img HFA", "10,20,30"},
                                                                   {"i4.img HFA", "10,20,30,40"},
                                                                   {"c3.tif GTiff", "10,20,30"},
                                                                   {"c4.tif GTiff", "10,20,30,40"},
                                                                   {"beside/a.tif GTiff", "200"},
                                                                   {"beside/b.tif GTiff", "10,20,30"},
                                                                   {"c4/a.tif GTiff", "10,20,30,255"},
                                                                   {"k3/a.tif GTiff", "0,20,30"},
                                                                   {"w1/a.tif GTiff", "200"}};
  for (const auto& image : images)
  {
    ASSERT_EQ(testfiles::run_program(
                  {"/bin/sh", "-c", "cd " + dir.path + " && " + claims + " image " + image.first + " " + image.second}),
              0)
        << image.first;
  }

  const std::string sum = claims + " las ";
  const std::vector<readmetext::Claim> table = {
      // ERDAS IMAGINE images of 1 or 3 bands are read, of 2 or 4 refused
      {"ERDAS IMAGINE (.img, with -image only), 1 or 3 bands.", "-i g.las -image i1.img -gray -o i1.las", 0,
       sum + "i1.las", "format 3 intensity 7 class 0\n", "", ""},
      {"1 or 3 bands", "-i g.las -image i3.img -o i3.las", 0, sum + "i3.las", "format 3 intensity 7 class 0\n", "", ""},
      {"An .img of 2 or 4 bands (a 4-band colour-infrared image, for one) cannot be read",
       "-i g.las -image i2.img -gray -o i2.las", 1, "ls i2.las 2>/dev/null; echo none", "none\n", "ERROR",
       "nbands is 2"},
      {"-image ends the run with an ERROR (\"nbands is 4\")", "-i g.las -image i4.img -gray -o i4.las", 1,
       "ls i4.las 2>/dev/null; echo none", "none\n", "ERROR", "nbands is 4"},
      // 8-bit samples are multiplied by 256 in every field, the intensity too
      {"By default every 8-bit sample stored is multiplied by 256 (255 becomes 65280) to fill 16 bits: the colours, "
       "NIR and the intensity of -intensity",
       "-i g.las -image c3.tif -intensity -band 1 -o s.las", 0, sum + "s.las", "format 1 intensity 5120 class 0\n", "",
       ""},
      {"give -dont_scale_rgb_up to keep 0-255 intensities",
       "-i g.las -image c3.tif -intensity -band 1 -dont_scale_rgb_up -o u.las", 0, sum + "u.las",
       "format 1 intensity 20 class 0\n", "", ""},
      {"(and of -rgbnir -intensity) alike", "-i g.las -image c4.tif -rgbnir -intensity -o n.las", 0, sum + "n.las",
       "format 3 intensity 10240 class 0\n", "", ""},
      {"stores 8-bit samples as they are (0 to 255)",
       "-i g.las -image c4.tif -rgbnir -intensity -dont_scale_rgb_up -o n8.las", 0, sum + "n8.las",
       "format 3 intensity 40 class 0\n", "", ""},
      // an input whose image lacks the bands is skipped, -o goes to the next
      {"whose own image cannot be read or lacks the bands the run needs is skipped",
       "-i beside/a.las beside/b.las -o beside/out.las", 0, "ls beside/*.las; " + sum + "beside/out.las",
       "beside/a.las\nbeside/b.las\nbeside/out.las\nformat 3 intensity 7 class 0\n", "ERROR: ", "skipping 'a.las' ..."},
      // one rule for the classification bands, -image and images beside alike
      {"for the image of -image and the images of the inputs alike",
       "-i c4/a.las -image c4/a.tif -classify_white -classify_as 7 -band 3 -o c4/image.las", 0, sum + "c4/image.las",
       "format 1 intensity 7 class 7\n", "", ""},
      {"The samples tested: the band of -band when it is given",
       "-i c4/a.las -classify_white -classify_as 7 -band 3 -o c4/beside.las", 0, sum + "c4/beside.las",
       "format 1 intensity 7 class 7\n", "", ""},
      {"else band 0 with -gray, bands 0 to 2 with -rgb",
       "-i k3/a.las -image k3/a.tif -classify_black -gray -classify_as 7 -o k3/image.las", 0, sum + "k3/image.las",
       "format 1 intensity 7 class 7\n", "", ""},
      {"With a classification: the test looks at the band of -band (band 0 without -band).",
       "-i k3/a.las -classify_black -gray -classify_as 7 -o k3/beside.las", 0, sum + "k3/beside.las",
       "format 1 intensity 7 class 7\n", "", ""},
      {"an image without the bands asked for ends the run with an ERROR when it comes by -image",
       "-i w1/a.las -image w1/a.tif -classify_non_white -rgb -classify_as 7 -o w1/i.las", 1,
       "ls w1/i.las 2>/dev/null; echo none", "none\n", "ERROR: ", "w1/a.tif"},
      {"and skips its input when it lies beside it or in -imagedir",
       "-i w1/a.las -classify_non_white -rgb -classify_as 7 -o w1/b.las", 1, "ls w1/b.las 2>/dev/null; echo none",
       "none\n", "ERROR: ", "skipping 'a.las' ..."},
      // runs that colour nothing
      {"A run that skips every input writes nothing and ends with exit code 1.", "-i w1/a.las -o w1/x.las", 1,
       "ls w1/x.las 2>/dev/null; echo none", "none\n", "ERROR: ", "skipping 'a.las' ..."},
      {"without -image the run is refused with an ERROR before anything is read (exit code 1).",
       "-stdin -o st.las < g.las", 1, "ls st.las 2>/dev/null; echo none", "none\n", "ERROR: ", "-image"},
      // the QFIT switch that -h names reaches the QFIT writer
      {"QFIT (of points in longitude and latitude only)", "-i g.las -image c3.tif -oqi -odix _q", 1,
       "ls g_q.qi 2>/dev/null; echo none", "none\n", "ERROR: ", "exceeds longitude / latitude"},
      // a PNG placed by a .wld file: the ERROR names the .pgw looked for
      {"A world file named .wld is not read: the ERROR names the .pgw file looked for",
       "-i g.las -image p.png -o p.las", 1, "ls p.las 2>/dev/null; echo none", "none\n", "ERROR: ", "'p.pgw'"},
      {"rename it to that name", "-i g.las -image p.png -o p.las", 0,
       "ls p.las", "p.las\n", "", ""},
      // target projections: taken and ignored, the output that without them
      {"taken so that old scripts run, and ignored: drapehue does not reproject. One \"WARNING: \" line per run "
       "names the first of them",
       "-i g.las -image c3.tif -target_epsg 32633 -target_feet -o tg.las", 0,
       program + " -i g.las -image c3.tif -o tg0.las 2>/dev/null && cmp tg.las tg0.las && echo same", "same\n",
       "WARNING: ", "'-target_epsg' is ignored"},
  };
  // p.png: the 3-band image as PNG with its world file as GDAL names it (.wld);
  // the second run of the .wld row finds the same file as p.pgw
  ASSERT_EQ(testfiles::run_program({"/bin/sh", "-c", "cd " + dir.path +
                                                         " && GDAL_PAM_ENABLED=NO gdal_translate -q -of PNG -co WORLDFILE=YES "
                                                         "c3.tif p.png && test -f p.wld"}),
            0);
  std::vector<readmetext::Claim> before_rename(table.begin(), table.end() - 2);
  readmetext::expect_claims_hold(readme_file, program, dir.path, before_rename);
  ASSERT_EQ(testfiles::run_program({"/bin/sh", "-c", "cd " + dir.path + " && mv p.wld p.pgw"}), 0);
  readmetext::expect_claims_hold(readme_file, program, dir.path, {table.end() - 2, table.end()});

  // f6.las: g.las in point format 6 of LAS 1.4; ge.las: g.las with the
  // GeoTIFF keys of EPSG 32632
  const std::string head = R"({"scale": [0.01, 0.01, 0.01], "offset": [1000, 1950, 0], "points": [)" + points + "]";
  testfiles::write_file(dir / "f6.json", head + R"(, "format": 6, "version": [1, 4]})");
  testfiles::write_file(dir / "ge.json", head + R"(, "format": 1, "epsg": 32632})");
  testfiles::write_file(dir / "f0.json", head + R"(, "format": 0})");
  ASSERT_EQ(testfiles::run_program({"/bin/sh", "-c", "cd " + dir.path + " && " + python + " " + fixtures +
                                                         "make_points_las.py f6.json f6.las && " + python + " " + fixtures +
                                                         "make_points_las.py ge.json ge.las && " + python + " " + fixtures +
                                                         "make_points_las.py f0.json f0.las && cp g.las kept.las"}),
            0);
  const std::string keys = claims + " geokeys ";
  const std::string refused_pipe = "ERROR: child processes cannot pass the points on to standard output";
  const std::vector<readmetext::Claim> more = {
      // compressed output of formats 6 to 10 in the older coding is refused; the rest as without it
      {"a compressed output of the point formats 6 to 10 with -compatible ends the run with an ERROR (\"point type 7 "
       "requires ...\") before it is written.",
       "-i f6.las -image c3.tif -compatible -o f6c.tnx", 1, "ls f6c.tnx 2>/dev/null; echo none", "none\n", "ERROR: ",
       "point type 7 requires"},
      {"layered (-native, the default)", "-i f6.las -image c3.tif -o f6n.tnx", 0, "ls f6n.tnx", "f6n.tnx\n", "", ""},
      {"Other outputs are those without it.", "-i f6.las -image c3.tif -compatible -o f6c.las", 0,
       program + " -i f6.las -image c3.tif -o f6n.las 2>/dev/null && cmp f6c.las f6n.las && echo same", "same\n", "", ""},
      // -optx of a LAS input: the PTS header, as -opts writes it
      {"-optx text output starts with a PTX header (the scan's lines of a PTX input). An input without a PTX record, "
       "such as a LAS file, gives \"WARNING: found no VLR with PTX info.\" and the PTS header instead.",
       "-i g.las -image c3.tif -otxt -optx -o x.txt", 0,
       program + " -i g.las -image c3.tif -otxt -opts -o y.txt 2>/dev/null && cmp x.txt y.txt && head -1 x.txt | tr -d ' '",
       "200\n", "WARNING: found no VLR with PTX info.", ""},
      // the keys: a horizontal system replaces them, with what is given beside it
      {"with one that names a horizontal system (-epsg, -utm, -sp83, -sp27, -lcc, -tm, -aeac, -longlat, -latlong, "
       "-ecef) the output files carry its GeoTIFF keys, with the datum, units and vertical datum given beside it, in "
       "place of the input's.",
       "-i ge.las -image c3.tif -utm 33n -feet -vertical_navd88 -o pu.las", 0, keys + "pu.las",
       "1024=1 3072=32633 3076=9002 4099=9001 4096=5103\n", "", ""},
      {"The datum, unit and vertical options alone (-wgs84, -feet, -vertical_navd88, ...) leave the input's keys as "
       "they are.",
       "-i ge.las -image c3.tif -nad83 -feet -vertical_navd88 -o pk.las", 0, keys + "pk.las; " + keys + "ge.las",
       "1024=1 1025=1 3072=32632 3076=9001\n1024=1 1025=1 3072=32632 3076=9001\n", "", ""},
      // -pipe_on: refused where children would share the stream; one input pipes
      {"Refused with -cpu64, and with -cores for several inputs, before any child starts",
       "-i g.las beside/b.las -image c3.tif -pipe_on -cores 2 -odix _pp > piped2.las", 1,
       "ls g_pp.las b_pp.las 2>/dev/null; wc -c < piped2.las", "0\n", refused_pipe, ""},
      {"Refused with -cpu64", "-i g.las -image c3.tif -pipe_on -cpu64 -o p64.las > piped3.las", 1,
       "ls p64.las 2>/dev/null; wc -c < piped3.las", "0\n", refused_pipe, ""},
      {"a run of one input ignores -cores (WARNING) and pipes.", "-i g.las -image c3.tif -pipe_on -cores 2 -o pp.las > piped.las",
       0, claims + " las piped.las; " + sum + "pp.las", "format 1 intensity 7 class 0\nformat 3 intensity 7 class 0\n",
       "WARNING: ", "ignoring '-cores 2'"},
      // the columns of text output without -oparse: those of the output's point
      // format (-intensity keeps the input's, a colour mode takes one with RGB)
      {"Without it the columns follow the output's point format: xyzt for formats 1 and 4",
       "-i g.las -image c3.tif -intensity -band 0 -otxt -o ot1.txt", 0, "awk '{ print NF; exit }' ot1.txt", "4\n", "", ""},
      {"xyzRGB for 2", "-i f0.las -image c3.tif -gray -otxt -o ot2.txt", 0, "awk '{ print NF; exit }' ot2.txt", "6\n", "", ""},
      {"xyztRGB for 3 and 5", "-i g.las -image c3.tif -otxt -o ot3.txt", 0, "awk '{ print NF; exit }' ot3.txt", "7\n", "", ""},
      {"xyz for the others", "-i f6.las -image c3.tif -intensity -band 0 -otxt -o ot6.txt", 0,
       "awk '{ print NF; exit }' ot6.txt", "3\n", "", ""},
  };
  readmetext::expect_claims_hold(readme_file, program, dir.path, more);

  // README.md: an -o that names the input
  const std::vector<readmetext::Claim> overview = {
      {"for `drapehue -o` naming its input \"ERROR: input and output file name are identical\", followed by the usage "
       "when the name is written as the input's",
       "-i g.las -image c3.tif -o g.las", 1, "cmp g.las kept.las && echo kept", "kept\n",
       "ERROR: input and output file name are identical", ""},
      {"followed by the usage", "-i g.las -image c3.tif -o g.las", 1, "cmp g.las kept.las && echo kept", "kept\n", "usage:", ""},
      {"\"ERROR: input and output file name are identical\"", "-i g.las -image c3.tif -o ./g.las", 1,
       "cmp g.las kept.las && echo kept", "kept\n", "ERROR: input and output file name are identical", "", "usage:"},
      // -pipe_on with children: refused for several inputs; one input pipes
      {"`-pipe_on` under `-cpu64`, or under `-cores` with several inputs, is refused the same way, before any child starts",
       "-i g.las beside/b.las -image c3.tif -pipe_on -cores 2 -odix _pm > pm_piped.las", 1,
       "ls g_pm.las beside/b_pm.las 2>/dev/null; wc -c < pm_piped.las", "0\n", "ERROR: ", "-pipe_on"},
      {"A run of one input ignores `-cores` with a \"WARNING: \" line and pipes its points.",
       "-i g.las -image c3.tif -pipe_on -cores 2 -o pq.las > pq_piped.las", 0, claims + " las pq_piped.las",
       "format 1 intensity 7 class 0\n", "WARNING: ", "ignoring '-cores 2'"},
  };
  readmetext::expect_claims_hold(std::string(QUORVANE_SOURCE_DIR) + "/README.md", program, dir.path, overview);

  // with -cores the parent alone names a target projection
  std::string err;
  EXPECT_EQ(testfiles::run_program({"/bin/sh", "-c", "cd " + dir.path + " && " + program +
                                                          " -i c4/a.las k3/a.las -image c3.tif -cores 2 -target_utm 33n -odix _t"},
                                   nullptr, &err),
            0)
      << err;
  size_t warnings = 0;
  for (size_t at = err.find("is ignored"); at != std::string::npos; at = err.find("is ignored", at + 1)) warnings++;
  EXPECT_EQ(warnings, 1u) << err;
}
