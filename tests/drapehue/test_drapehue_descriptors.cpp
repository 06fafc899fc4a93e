// drapehue started with closed standard descriptors, as a scheduler may start
// it, writes the files of the same run with them open, byte for byte; a
// caller's descriptor named in a variable that the multi-core runner hands
// its children is never written.
#include "tests/support/testrun.hpp"

#include "drapefixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace
{
// one folder per test process: ctest runs the tests of this file in parallel
const std::string work = std::string("/tmp/drape_descriptors_") + std::to_string(getpid());
const std::string drapehue = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";
const std::string image = work + "/images/strip16_rgb8.tif";

using Result = testfiles::ShellResult;
using testfiles::read_file;
using testfiles::run_shell;

// The files of a folder other than its inputs a.las and b.las, with their bytes.
std::map<std::string, std::string> outputs(const std::string& folder)
{
  std::map<std::string, std::string> files;
  if (DIR* d = opendir(folder.c_str()))
  {
    while (dirent* e = readdir(d))
    {
      const std::string n = e->d_name;
      if (n != "." && n != ".." && n != "a.las" && n != "b.las" && n != "user.txt") files[n] = read_file(folder + "/" + n);
    }
    closedir(d);
  }
  return files;
}

void remove_outputs(const std::string& folder)
{
  for (const auto& file : outputs(folder)) std::remove((folder + "/" + file.first).c_str());
}

std::string names(const std::map<std::string, std::string>& files)
{
  std::string s;
  for (const auto& file : files) s += (s.empty() ? "" : " ") + file.first;
  return s;
}

// A fresh folder with the inputs a.las and b.las (the same points).
std::string fresh_folder(const std::string& name)
{
  const std::string folder = work + "/" + name;
  EXPECT_EQ(0, std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "' && cp " + work + "/points.las " + folder + "/a.las && cp " +
                            work + "/points.las " + folder + "/b.las")
                               .c_str()));
  return folder;
}

// Standard error with the times of -v made equal, its lines sorted (the
// children of -cores write theirs in any order).
std::string messages(const std::string& err)
{
  // each run of number characters right before " sec" becomes "T"
  std::string timed;
  for (size_t at = 0; at < err.size();)
  {
    const size_t sec = err.find(" sec", at);
    if (sec == std::string::npos)
    {
      timed += err.substr(at);
      break;
    }
    size_t begin = sec;
    while (begin > at && strchr("-+.0123456789e", err[begin - 1])) begin--;
    timed += err.substr(at, begin - at) + (begin < sec ? "T" : "") + " sec";
    at = sec + 4;
  }
  std::vector<std::string> lines;
  std::istringstream in(timed);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const std::string& line : lines) s += line + "\n";
  return s;
}

class DrapehueDescriptors : public ::testing::Test
{
public:
  static void SetUpTestSuite() { drapefixture::make(work); }
  static void TearDownTestSuite() { std::system(("rm -rf " + work).c_str()); }
};
} // namespace

// Standard output and error closed (and standard input too): no output takes
// their numbers, so no message goes into an output, and the files equal
// those of the run with the descriptors open, in one process and with
// -cores (whose children inherit the descriptors). Closing standard error
// alone, or standard input alone, changes nothing either.
TEST_F(DrapehueDescriptors, ClosedStandardDescriptorsLeaveTheOutputsAsWithThemOpen)
{
  const char* commands[] = {
      "-i a.las -o x.las -v",
      "-i a.las -o x.tnx -olay -v",
      "-i a.las b.las -odix _c -v -cores 2",
  };
  const char* closings[] = {">&- 2>&-", "<&- >&- 2>&-", "2>&-", "<&-"};
  int k = 0;
  for (const char* command : commands)
  {
    const std::string folder = fresh_folder("closed" + std::to_string(k++));
    const std::string run = "cd " + folder + " && " + drapehue + " " + command + " -image " + image + " ";
    const Result open = run_shell(run);
    ASSERT_EQ(0, open.status) << command << "\n" << open.err;
    const std::map<std::string, std::string> expected = outputs(folder);
    ASSERT_FALSE(expected.empty()) << command;
    for (const char* closing : closings)
    {
      SCOPED_TRACE(std::string(command) + " " + closing);
      remove_outputs(folder);
      EXPECT_EQ(0, run_shell(run + closing).status);
      const std::map<std::string, std::string> got = outputs(folder);
      EXPECT_EQ(names(expected), names(got));
      for (const auto& file : expected)
        EXPECT_TRUE(got.count(file.first) && got.at(file.first) == file.second) << file.first << " differs";
    }
  }
}

// Closed standard input reads as an empty /dev/null, and standard output
// that is closed takes what /dev/null takes: the same exit code, messages
// and files as the run redirected to /dev/null.
TEST_F(DrapehueDescriptors, ClosedStandardStreamsActAsDevNull)
{
  const struct
  {
    const char* command;
    const char* closed;
    const char* null;
  } rows[] = {
      {"-stdin -o s.las", "<&-", "</dev/null"},
      {"-stdin -otnx", "<&-", "</dev/null"},
      {"-i a.las -stdout", ">&-", ">/dev/null"},
      {"-i a.las -stdout -otxt -oparse xyzRGB -v", ">&-", ">/dev/null"},
  };
  int k = 0;
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.command);
    const std::string folder = fresh_folder("streams" + std::to_string(k++));
    const std::string run = "cd " + folder + " && " + drapehue + " " + row.command + " -image " + image + " ";
    const Result null = run_shell(run + row.null);
    const std::map<std::string, std::string> expected = outputs(folder);
    remove_outputs(folder);
    const Result closed = run_shell(run + row.closed);
    EXPECT_EQ(null.status, closed.status) << closed.err;
    EXPECT_EQ(messages(null.err), messages(closed.err));
    EXPECT_TRUE(expected == outputs(folder)) << names(expected) << " | " << names(outputs(folder));
  }
}

// A caller that sets the runner's message-line variable to a descriptor of
// its own (a file opened for reading and writing): the file stays byte for
// byte as it was, and the run writes the messages and files of the same run
// without the variable, in one process and with -cores (where the runner
// hands its children its own).
TEST_F(DrapehueDescriptors, ACallersMessageLineVariableLeavesItsFileAlone)
{
  const std::string user = "user file: the first bytes must stay\n";
  const char* commands[] = {
      "-i a.las -o x.las -v",
      "-i a.las b.las -odix _c -v -cores 2",
  };
  int k = 0;
  for (const char* command : commands)
  {
    SCOPED_TRACE(command);
    const std::string folder = fresh_folder("variable" + std::to_string(k++));
    const std::string run = std::string(drapehue) + " " + command + " -image " + image;
    const Result plain = run_shell("cd " + folder + " && " + run);
    ASSERT_EQ(0, plain.status) << plain.err;
    const std::map<std::string, std::string> expected = outputs(folder);
    remove_outputs(folder);
    ASSERT_TRUE(testfiles::write_file(folder + "/user.txt", user));
    const Result r = run_shell("cd " + folder + " && QUORVANE_MESSAGE_LINE_FD=3 " + run + " 3<>user.txt");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(user == read_file(folder + "/user.txt")) << "the caller's file was written";
    EXPECT_EQ(messages(plain.err), messages(r.err));
    EXPECT_TRUE(expected == outputs(folder)) << names(expected) << " | " << names(outputs(folder));
  }
}
