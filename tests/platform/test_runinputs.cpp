// The files a run reads and the outputs that would replace one of them: the
// same file by any spelling (links, "./", ".."), the same path for a file
// that does not exist yet, never a device or another file.
#include <gtest/gtest.h>
#include "platform/platform.hpp"
#include "platform/runinputs.hpp"
#include "tests/support/testfiles.hpp"

#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(RunInputs, OutputsThatWouldReplaceANotedInput)
{
  testfiles::ScratchDir dir("platform");
  const std::string d = dir.path();
  std::ofstream(d + "/a.las") << "points";
  std::ofstream(d + "/other.las") << "points";
  std::ofstream(d + "/image.tif") << "pixels";
  ASSERT_EQ(0, mkdir((d + "/sub").c_str(), 0700));
  ASSERT_EQ(0, symlink((d + "/a.las").c_str(), (d + "/link.las").c_str()));
  ASSERT_EQ(0, link((d + "/image.tif").c_str(), (d + "/hard.tif").c_str()));
  ASSERT_EQ(0, symlink(d.c_str(), (d + "/folder_link").c_str()));
  ASSERT_EQ(0, mkfifo((d + "/pipe.las").c_str(), 0600));
  // one input by a relative name, from the folder
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(d.c_str()));
  platform::note_input_file("a.las");
  ASSERT_EQ(0, chdir(cwd));
  platform::note_input_file((d + "/image.tif").c_str());
  platform::note_input_file((d + "/later.csv").c_str());  // not there yet
  platform::note_input_file((d + "/pipe.las").c_str());   // no regular file
  platform::note_input_file("/dev/null");
  const struct
  {
    std::string output;
    std::string replaced;  // "" when none
  } cases[] = {
      {d + "/a.las", "a.las"},
      {d + "/./sub/../a.las", "a.las"},
      {d + "/link.las", "a.las"},
      {d + "/folder_link/a.las", "a.las"},
      {d + "/hard.tif", d + "/image.tif"},
      {d + "/later.csv", d + "/later.csv"},
      {d + "/sub/../later.csv", d + "/later.csv"},
      {d + "/other.las", ""},
      {d + "/b.las", ""},
      {d + "/pipe.las", ""},
      {"/dev/null", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.replaced, platform::input_replaced_by(c.output.c_str())) << c.output;
  // a noted input made after noting: the same path is the same file
  std::ofstream(d + "/later.csv") << "plots";
  EXPECT_EQ(d + "/later.csv", platform::input_replaced_by((d + "/later.csv").c_str()));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(platform::output_replaces_input((d + "/link.las").c_str()));
  EXPECT_FALSE(platform::output_replaces_input((d + "/b.las").c_str()));
  EXPECT_EQ("ERROR: output '" + d + "/link.las' would replace the input 'a.las'\n", testing::internal::GetCapturedStderr());
  platform::forget_input_files();
  EXPECT_EQ("", platform::input_replaced_by((d + "/a.las").c_str()));
}

// Standard input redirected from a file is that file, named "standard input";
// a pipe or a device on standard input notes nothing.
TEST(RunInputs, StandardInputFromAFileIsAnInput)
{
  testfiles::ScratchDir dir("platform");
  const std::string d = dir.path();
  std::ofstream(d + "/in.las") << "points";
  std::ofstream(d + "/other.las") << "points";
  int pipe_ends[2];
  ASSERT_EQ(0, pipe(pipe_ends));
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  const struct
  {
    int fd;                // what standard input is
    std::string replaced;  // how writing in.las is refused ("" when not)
  } cases[] = {
      {open((d + "/in.las").c_str(), O_RDONLY), "standard input"},
      {pipe_ends[0], ""},
      {open("/dev/null", O_RDONLY), ""},
  };
  for (const auto& c : cases)
  {
    ASSERT_GE(c.fd, 0);
    ASSERT_EQ(0, dup2(c.fd, 0));
    platform::note_standard_input();
    ASSERT_EQ(0, dup2(saved, 0));
    EXPECT_EQ(c.replaced, platform::input_replaced_by((d + "/in.las").c_str())) << c.fd;
    EXPECT_EQ("", platform::input_replaced_by((d + "/other.las").c_str()));
    EXPECT_EQ("", platform::input_replaced_by((d + "/new.las").c_str()));
    platform::forget_input_files();
    close(c.fd);
  }
  close(pipe_ends[1]);
  close(saved);
}

// An output that would replace an input ends the program with one line and
// exit code 1 before anything touches the file.
TEST(RunInputs, RefusalEndsTheProgramAndLeavesTheInput)
{
  testfiles::ScratchDir dir("platform");
  const std::string input = dir.file("in.las");
  std::ofstream(input) << "points";
  EXPECT_EXIT(
      {
        platform::note_input_file(input.c_str());
        platform::refuse_output_replacing_input(dir.file("out.las").c_str());
        platform::refuse_output_replacing_input(input.c_str());
        _exit(0);
      },
      testing::ExitedWithCode(1), "^ERROR: output '" + input + "' would replace the input '" + input + "'\n$");
  std::ifstream in(input);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ("points", content);
}

// Module code (its own copy of the platform layer) tests its outputs against
// the inputs the program noted.
TEST(RunInputs, ModulesSeeTheProgramsInputs)
{
  testfiles::ScratchDir dir("platform");
  const std::string input = dir.file("in.las");
  std::ofstream(input) << "points";
  typedef int (*Replaces)(const char*);
  std::string error;
  Replaces replaces = (Replaces)platform::module_function("qv_output_module", "qv_output_module_replaces", &error);
  ASSERT_NE(nullptr, replaces) << error;
  platform::note_input_file(input.c_str());
  EXPECT_EQ(1, replaces(input.c_str()));
  EXPECT_EQ(0, replaces(dir.file("out.las").c_str()));
  platform::forget_input_files();
  EXPECT_EQ(0, replaces(input.c_str()));
}
