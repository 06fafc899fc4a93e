// The whole text sylvagrid prints for -h and -help: the usage of every
// parser it runs (filters, transforms, inputs, projections, raster outputs)
// and the tool's own version and examples, exactly as checked in.
#include "sylvagrid_run_support.hpp"
#include "tests/support/readmetext.hpp"

#include <gtest/gtest.h>

using namespace sylvagrid_run;

TEST(SylvagridHelp, HelpPrintsTheCheckedInTextAndEndsWithExitCodeZero)
{
  const std::string expected = testfiles::read_file(fixtures + "sylvagrid_help.txt");
  ASSERT_GT(expected.size(), 1000u);
  for (const char* h : {"-h", "-help"})
  {
    std::string out, err;
    EXPECT_EQ(run_program({program, h}, &out, &err), 0) << h;
    EXPECT_EQ(out, "") << h;
    EXPECT_EQ(err, expected) << h;
  }
}

// sylvagrid_README.txt points to -h for the options shared with the other
// tools: each option it says -h prints is in that text.
TEST(SylvagridHelp, PrintsTheSharedOptionsThatTheReadmeFileSaysItPrints)
{
  const std::vector<std::string> named = readmetext::options_printed_by_help(
      readmetext::lines_of(std::string(QUORVANE_SOURCE_DIR) + "/tools/sylvagrid/sylvagrid_README.txt"));
  ASSERT_GT(named.size(), 20u);
  const std::string help = testfiles::read_file(fixtures + "sylvagrid_help.txt");
  for (const std::string& option : named) EXPECT_TRUE(readmetext::names_option(help, option)) << option;
}
