// sylvagrid started with closed standard descriptors, as a scheduler may
// start it, writes the rasters of the same run with them open, byte for
// byte, in one process and with -cores (whose children inherit them).
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

using namespace sylvagrid_run;

TEST(SylvagridDescriptors, ClosedStandardDescriptorsLeaveTheRastersAsWithThemOpen)
{
  const std::string dir = fresh_dir("descriptors");
  make_forest(dir, "a.las", 3000, 1, "--width 60 --height 60 --origin 500000 5400000");
  make_forest(dir, "b.las", 3000, 2, "--width 60 --height 60 --origin 500060 5400000");
  const char* commands[] = {
      "-i a.las -step 5 -max -p 50 -otif -v",
      "-i a.las b.las -step 5 -max -cov -oasc -v -cores 2",
  };
  const char* closings[] = {">&- 2>&-", "<&- >&- 2>&-", "2>&-"};
  for (const char* command : commands)
  {
    const std::string run_in = "cd " + dir + " && " + program + " " + command + " -odir ";
    ASSERT_EQ(0, run("rm -rf " + dir + "/open && mkdir " + dir + "/open"));
    std::string err;
    ASSERT_EQ(0, run(run_in + "open", &err)) << command << "\n" << err;
    for (const char* closing : closings)
    {
      SCOPED_TRACE(std::string(command) + " " + closing);
      ASSERT_EQ(0, run("rm -rf " + dir + "/closed && mkdir " + dir + "/closed"));
      EXPECT_EQ(0, run(run_in + "closed " + closing));
      EXPECT_EQ(0, run("diff -r " + dir + "/open " + dir + "/closed"));
    }
  }
  run("rm -rf '" + dir + "'");
}
