// The outputs a run has written: a second output that is one of them by any
// spelling (a folder through "./", "..", a link or an absolute path, a hard
// link to the file) is refused; other files, devices and FIFOs are not, and
// nothing is noted before a program starts the registry.
#include <gtest/gtest.h>
#include "platform/runoutputs.hpp"
#include "tests/support/testfiles.hpp"

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(RunOutputs, AFileThisRunWroteIsFoundByAnySpelling)
{
  testfiles::ScratchDir dir("platform");
  const std::string d = dir.path();
  ASSERT_EQ(0, mkdir((d + "/n").c_str(), 0700));
  ASSERT_EQ(0, symlink((d + "/n").c_str(), (d + "/alias").c_str()));
  ASSERT_EQ(0, mkfifo((d + "/pipe.asc").c_str(), 0600));
  // outside a started run nothing is noted
  platform::claim_run_output((d + "/n/t.asc").c_str());
  EXPECT_EQ("", platform::run_output_written_as((d + "/n/t.asc").c_str()));

  platform::start_run_outputs();
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(d.c_str()));
  platform::claim_run_output("n/t.asc");  // noted before it exists
  std::ofstream("n/t.asc") << "raster";
  ASSERT_EQ(0, chdir(cwd));
  platform::claim_run_output((d + "/pipe.asc").c_str());
  platform::claim_run_output("/dev/null");
  ASSERT_EQ(0, link((d + "/n/t.asc").c_str(), (d + "/hard.asc").c_str()));
  const struct
  {
    std::string output;
    std::string written_as; // "" when none
  } cases[] = {
      {d + "/n/t.asc", "n/t.asc"},
      {d + "/./n/../n/t.asc", "n/t.asc"},
      {d + "/alias/t.asc", "n/t.asc"},
      {d + "/hard.asc", "n/t.asc"},
      {d + "/n/T.asc", ""},
      {d + "/n/t.ASC", ""},
      {d + "/pipe.asc", ""},
      {"/dev/null", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written_as, platform::run_output_written_as(c.output.c_str())) << c.output;
  // a file one writer created and another opens again is claimed anew
  platform::release_run_output((d + "/n/t.asc").c_str());
  EXPECT_EQ("", platform::run_output_written_as((d + "/alias/t.asc").c_str()));
  platform::claim_run_output((d + "/n/t.asc").c_str());
  EXPECT_EQ(d + "/n/t.asc", platform::run_output_written_as((d + "/hard.asc").c_str()));
  platform::forget_run_outputs();
  EXPECT_EQ("", platform::run_output_written_as((d + "/n/t.asc").c_str()));
}

// A second claim of a written file ends the program with one line and exit
// code 1 before the open touches the file; an output from an earlier run is
// no output of this run and is claimed (replaced) as before.
TEST(RunOutputs, ASecondClaimEndsTheProgramAndLeavesTheFile)
{
  testfiles::ScratchDir dir("platform");
  const std::string earlier = dir.file("earlier.asc");
  std::ofstream(earlier) << "old";
  EXPECT_EXIT(
      {
        platform::start_run_outputs();
        platform::claim_run_output(earlier.c_str());
        std::ofstream(earlier) << "new";
        platform::claim_run_output(dir.file("other.asc").c_str());
        platform::claim_run_output((dir.path() + "/./earlier.asc").c_str());
        _exit(0);
      },
      testing::ExitedWithCode(1),
      "^ERROR: output '" + dir.path() + "/./earlier.asc' would replace '" + earlier + "', which this run has already written.\n$");
  std::ifstream in(earlier);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ("new", content);
}
