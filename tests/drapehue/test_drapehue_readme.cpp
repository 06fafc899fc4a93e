// drapehue_README.txt, the program's own reference that the window's README
// button shows: it has an entry for every option of drapehue's option table,
// fits a terminal, lies beside the program in the build tree, and its worked
// examples run as written on the demo's files.
#include "tests/support/readmetext.hpp"
#include "tests/support/testrun.hpp"
#include "tools/drapehue/drapeoptions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
  EXPECT_GE(readmetext::run_examples(readme_file, dir.path), 7u);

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
  // the intensity is the green band scaled up, and the format stays 1
  const std::string green = testfiles::read_file(dir / "out/drapehue/green.las");
  ASSERT_GT(green.size(), 400u);
  EXPECT_EQ((int)(unsigned char)green[104], 1);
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
