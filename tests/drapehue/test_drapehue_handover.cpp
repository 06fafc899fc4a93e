// drapehue -cores hands each child the options of one process word for word:
// a job list base name with a quote, several area queries, an empty value
// of its own options, file names of the transform. Each row runs in one
// process and with -cores 2; both must write the same points.
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
const std::string work = "drape_handover_" + std::to_string(getpid());
const std::string python = QUORVANE_PYTHON;
const std::string drapehue = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";

using testfiles::read_file;
using testfiles::run_shell;

// A word for the shell, whatever it holds.
std::string shell_word(const std::string& word)
{
  std::string quoted = "'";
  for (char c : word) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
} // namespace

TEST(DrapehueHandOver, ChildrenGetTheOptionsOfOneProcess)
{
  ASSERT_EQ(0, run_shell("rm -rf " + work + " && mkdir -p " + work + "/images " + work + "/tmp").status);
  // an image over x 1000..1150, y 1950..2000, and two inputs over it
  ASSERT_EQ(0, run_shell(python + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/make_drape_images.py " + work + "/images strip16_rgb8.tif 2>/dev/null").status);
  {
    std::ofstream batch(work + "/batch.txt");
    batch << "make " << work << "/a.las " << work << "/images/strip16_rgb8.tif --format 1 --version 2 --count 600 --extra 0\n";
    batch << "make " << work << "/b.las " << work << "/images/strip16_rgb8.tif --format 3 --version 2 --count 500 --extra 0\n";
  }
  ASSERT_EQ(0, run_shell(python + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/drape_oracle.py batch " + work + "/batch.txt >/dev/null").status);
  const std::string map = work + "/m a\\b$x'.txt";
  std::ofstream(map) << "0 7\n1 9\n2 11\n";
  const std::vector<std::vector<std::string>> rows = {
      {"-buffered", "10", "-temp_files", work + "/tmp/it\"s $x\\"},
      {"-inside_tile", "1020", "1955", "40", "-inside_circle", "1050", "1975", "20"},
      {"-inside", "1010", "1952", "1100", "1998", "-inside_circle", "1050", "1975", "20"},
      {"-ilaydir", ""},
      // twins
      {"-map_user_data", map},
      {"-inside_circle", "1050", "1975", "20"},
  };
  int k = 0;
  for (const std::vector<std::string>& row : rows)
  {
    std::string words;
    for (const std::string& w : row) words += " " + shell_word(w);
    SCOPED_TRACE(words);
    const std::string out = work + "/row" + std::to_string(k++);
    ASSERT_EQ(0, run_shell("mkdir -p " + out + "/one " + out + "/two").status);
    const std::string command = drapehue + " -i " + work + "/a.las " + work + "/b.las -image " + work + "/images/strip16_rgb8.tif -olas" + words + " -odir " + out;
    const testfiles::ShellResult one = run_shell(command + "/one");
    EXPECT_EQ(0, one.status) << one.err;
    const testfiles::ShellResult two = run_shell(command + "/two -cores 2");
    EXPECT_EQ(0, two.status) << two.err;
    for (const char* name : {"a.las", "b.las"})
    {
      EXPECT_GT(read_file(out + "/one/" + name).size(), 300u) << name;
      EXPECT_EQ(read_file(out + "/one/" + name), read_file(out + "/two/" + name)) << name;
    }
  }
  // the job lists are gone
  EXPECT_EQ(0, run_shell("test -z \"$(ls " + work + "/tmp)\"").status);
  run_shell("rm -rf " + work);
}
