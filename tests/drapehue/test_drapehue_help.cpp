// The whole text drapehue prints for -h and -help: the usage of every parser
// it runs (filters, transforms, ignore options, inputs, projections, point
// outputs) and the tool's own version and examples, exactly as checked in.
// The point write opener answers only -h, so -help shows no output formats.
#include "base/mydefs.hpp"
#include "tests/support/readmetext.hpp"
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(DrapehueHelp, HelpPrintsTheCheckedInTextAndEndsWithExitCodeZero)
{
  const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";
  const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/";
  for (const char* h : {"-h", "-help"})
  {
    const std::string expected = testfiles::read_file(fixtures + (h[2] ? "drapehue_help_word.txt" : "drapehue_help.txt"));
    ASSERT_GT(expected.size(), 1000u);
    std::string out, err;
    EXPECT_EQ(testfiles::run_program({program, h}, &out, &err), 0) << h;
    EXPECT_EQ(out, "") << h;
    EXPECT_EQ(err, expected) << h;
  }
}

// drapehue_README.txt points to -h for the options shared with the other
// tools: each option it says -h prints is in that text.
TEST(DrapehueHelp, PrintsTheSharedOptionsThatTheReadmeFileSaysItPrints)
{
  const std::vector<std::string> named = readmetext::options_printed_by_help(
      readmetext::lines_of(std::string(QUORVANE_SOURCE_DIR) + "/tools/drapehue/drapehue_README.txt"));
  ASSERT_GT(named.size(), 15u);
  const std::string help = testfiles::read_file(std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/drapehue_help.txt");
  for (const std::string& option : named) EXPECT_TRUE(readmetext::names_option(help, option)) << option;
}
