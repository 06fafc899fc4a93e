// drapehue's memory over many inputs: each input's image is loaded, used and
// given back before the next one, so that a run over hundreds of tiles holds
// about what a run over two holds.
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// one folder per test process: ctest runs the tests of this file in parallel
const std::string work = "drape_memory_" + std::to_string(getpid());
const std::string python = QUORVANE_PYTHON;
const std::string drapehue = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";

class DrapehueMemory : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_EQ(std::system(("rm -rf " + work + " && mkdir -p " + work + "/tiles").c_str()), 0); }
  void TearDown() override { std::system(("rm -rf " + work).c_str()); }
};

// The peak memory in kilobytes of drapehue over the inputs listed in `list`,
// each coloured from the image beside it, under an open file limit of 64;
// -1 when the run failed (after a failed expectation).
long peak_of_run(const std::string& list, const std::string& out)
{
  // the memory that the program holds, not what the sanitizer keeps back
  // for finding uses of freed memory
  const char* asan = getenv("ASAN_OPTIONS");
  const std::vector<std::string> env = {std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                                        "quarantine_size_mb=0:poison_heap=0"};
  std::system(("rm -rf " + out + " && mkdir -p " + out).c_str());
  std::string err;
  long peak = -1;
  const std::string command = "ulimit -n 64 && exec \"$0\" -lof \"$1\" -odir \"$2\" -odix _c -olas -quiet";
  const int status = testfiles::run_program_peak("/bin/bash", {"/bin/bash", "-c", command, drapehue, list, out}, env, &err, &peak);
  EXPECT_EQ(status, 0) << err;
  return status == 0 ? peak : -1;
}
} // namespace

// 200 inputs of a few hundred points, each with its own 600 x 400 RGB image
// (0.72 MB of pixels): the run holds about what a run over two of them
// holds. Images taken from the heap stayed held behind the small records
// that each input leaves (its output's name), 200 inputs took about 190 MB
// more than two.
TEST_F(DrapehueMemory, ManyInputsWithImagesBesideThemHoldAboutOneImage)
{
  const std::string script = R"(
import os, sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")
tiles = sys.argv[1]
rng = np.random.default_rng(3)
ds = gdal.GetDriverByName("GTiff").Create(os.path.join(tiles, "image.tif"), 600, 400, 3, gdal.GDT_Byte, ["INTERLEAVE=PIXEL"])
ds.SetGeoTransform((1000.0, 0.25, 0.0, 2000.0, 0.0, -0.125))
for b in range(3):
    ds.GetRasterBand(b + 1).WriteArray(rng.integers(0, 256, size=(400, 600), dtype=np.uint8))
ds = None
)";
  std::string out;
  ASSERT_EQ(testfiles::run_python_script(script, {work + "/tiles"}, &out), 0) << out;
  const std::string oracle = python + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/drape_oracle.py";
  ASSERT_EQ(std::system((oracle + " make " + work + "/tiles/t000.las " + work + "/tiles/image.tif --format 1 --version 2 --count 300 --extra 0 >/dev/null")
                            .c_str()),
            0);
  // the inputs are copies, the images links of one file
  std::ofstream all(work + "/all.txt"), two(work + "/two.txt");
  for (int i = 0; i < 200; i++)
  {
    char name[32];
    snprintf(name, sizeof(name), "%s/tiles/t%03d", work.c_str(), i);
    if (i > 0)
    {
      ASSERT_EQ(std::system(("cp " + work + "/tiles/t000.las " + name + ".las").c_str()), 0);
    }
    ASSERT_EQ(link((work + "/tiles/image.tif").c_str(), (std::string(name) + ".tif").c_str()), 0);
    all << name << ".las\n";
    if (i < 2) two << name << ".las\n";
  }
  all.close();
  two.close();
  const long peak_two = peak_of_run(work + "/two.txt", work + "/out_two");
  const long peak_all = peak_of_run(work + "/all.txt", work + "/out_all");
  ASSERT_GT(peak_two, 0);
  ASSERT_GT(peak_all, 0);
  // every input was coloured
  EXPECT_EQ(testfiles::capture("ls " + work + "/out_all | grep -c '_c.las$'"), "200\n");
  // a generous bound: 200 images held would be 140 MB more
  EXPECT_LT(peak_all, peak_two + 24 * 1024) << "kilobytes; two inputs took " << peak_two;
}
