// sylvagrid on inputs that are not one plain file: standard input stored in
// memory for the second pass, and tiles merged on the fly. Both must give the
// rasters of the single file the points come from. Points passed on to a pipe
// while sylvagrid reads them equal the input's in every byte.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
class SylvagridInputs : public testing::Test
{
protected:
  std::string dir;
  void SetUp() override
  {
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
    dir = fresh_dir("inputs_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(run("mkdir -p '" + dir + "/tiles'"), 0);
    ASSERT_EQ(run(python + " " + fixtures + "make_forest_las.py " + dir + "/f.las --points 6000 --seed 4"), 0);
    ASSERT_EQ(run(program + " -i " + dir + "/f.las -max -avg -p 50 -step 4 -o " + dir + "/r.asc"), 0);
  }
  void TearDown() override
  {
    if (!dir.empty()) run("rm -rf '" + dir + "'");
  }
  void expect_same_rasters(const std::string& prefix)
  {
    for (const char* metric : {"max", "avg", "p50"})
    {
      const std::string reference = read_file(dir + "/r_" + metric + ".asc");
      EXPECT_FALSE(reference.empty()) << metric;
      EXPECT_EQ(read_file(dir + "/" + prefix + "_" + metric + ".asc"), reference) << prefix << " " << metric;
    }
  }
};

TEST_F(SylvagridInputs, StandardInputStoredInMemoryGivesTheRastersOfTheFile)
{
  std::string err;
  EXPECT_EQ(run("cat " + dir + "/f.las | " + program + " -stdin -stored -max -avg -p 50 -step 4 -o " + dir + "/s.asc", &err), 0) << err;
  expect_same_rasters("s");
  // without -stored the second pass has nothing to read
  EXPECT_EQ(run("cat " + dir + "/f.las | " + program + " -stdin -max -step 4 -o " + dir + "/n.asc", &err), 1);
  EXPECT_NE(err.find("ERROR: no lasreader input specified\n"), std::string::npos) << err;
}

TEST_F(SylvagridInputs, TilesMergedOnTheFlyGiveTheRastersOfTheFileTheyWereCutFrom)
{
  ASSERT_EQ(run(python + " " + fixtures + "make_merge_fixture.py tiles " + dir + "/f.las 3 3 " + dir + "/tiles 4"), 0);
  std::string err;
  EXPECT_EQ(run(program + " -i '" + dir + "/tiles/*.las' -merged -max -avg -p 50 -step 4 -o " + dir + "/m.asc", &err), 0) << err;
  expect_same_rasters("m");
}

// sylvagrid decodes only the fields it needs of compressed LAS 1.4 points;
// the points it passes on to a pipe still carry every field of the input.
TEST_F(SylvagridInputs, PipedPointsOfCompressedLas14EqualTheInputInEveryByte)
{
  const std::string tools = std::string(QUORVANE_BINARY_DIR) + "/tests/tools/";
  for (const char* format : {"6", "8", "10"})
  {
    const std::string las = dir + "/p" + format + ".las", tnx = dir + "/p" + format + ".tnx", piped = dir + "/piped" + format + ".las";
    ASSERT_EQ(run(tools + "lasdemo " + las + " " + format + " 4 3000 >/dev/null"), 0) << format;
    ASSERT_EQ(run(tools + "lascopy " + las + " " + tnx), 0) << format;
    std::string err;
    EXPECT_EQ(run(program + " -i " + tnx + " -pipe_on -max -step 4 -o " + dir + "/p.asc > " + piped, &err), 0) << err;
    const std::string compare = "import sys; sys.path.insert(0, '" + fixtures + "'); import lasfile; "
                                "a = lasfile.read('" + las + "').points; b = lasfile.read('" + piped + "').points; "
                                "sys.exit(0 if a.dtype == b.dtype and a.tobytes() == b.tobytes() else 1)";
    EXPECT_EQ(run_program({python, "-c", compare}), 0) << "format " << format;
  }
}
} // namespace
