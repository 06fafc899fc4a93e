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
      // the numbers of the flight lines go on from the user's start, a bound
      // whose negation "%d" would wrap, an offset of zero of -iadd_attribute
      // (which LAS inputs ignore)
      {"-faf", "-faf_index", "3"},
      {"-faf", "7"},
      {"-drop_abs_scan_angle_above", "2147483648"},
      {"-iadd_attribute", "9", "h", "d"},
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
    const testfiles::ShellResult cpu64 = run_shell("mkdir -p " + out + "/cpu64 && " + command + "/cpu64 -cpu64");
    EXPECT_EQ(0, cpu64.status) << cpu64.err;
    for (const char* name : {"a.las", "b.las"})
    {
      EXPECT_GT(read_file(out + "/one/" + name).size(), 300u) << name;
      EXPECT_EQ(read_file(out + "/one/" + name), read_file(out + "/two/" + name)) << name;
      EXPECT_EQ(read_file(out + "/one/" + name), read_file(out + "/cpu64/" + name)) << name;
    }
  }
  // the job lists are gone
  EXPECT_EQ(0, run_shell("test -z \"$(ls " + work + "/tmp)\"").status);
  run_shell("rm -rf " + work);
}

// A run that one process refuses whatever its inputs (its options, a single
// image that cannot serve, every output naming its input) is refused once by
// the parent of -cores or -cpu64, with the message of one process, before any
// child starts: no line of a failed child, nothing written. -pipe_on too,
// whose points children could not pass on to standard output.
TEST(DrapehueHandOver, RefusalsThatNeedNoInputComeOnceBeforeAnyChild)
{
  const std::string dir = work + "_refusals";
  ASSERT_EQ(0, run_shell("rm -rf " + dir + " && mkdir -p " + dir + "/images").status);
  ASSERT_EQ(0, run_shell(python + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/make_drape_images.py " + dir + "/images strip16_rgb8.tif 2>/dev/null").status);
  {
    std::ofstream batch(dir + "/batch.txt");
    for (const char* name : {"a.las", "b.las"})
      batch << "make " << dir << "/" << name << " " << dir << "/images/strip16_rgb8.tif --format 1 --version 2 --count 300 --extra 0\n";
  }
  ASSERT_EQ(0, run_shell(python + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/drape_oracle.py batch " + dir + "/batch.txt >/dev/null").status);
  struct Row
  {
    std::string options;
    const char* message;
  } rows[] = {
      {"-classify_black", "ERROR: missing classification code. add specify '-classify_as 9' or similar\n"},
      {"-imagedir images", "ERROR: specify only one, either image file name or image directory\n"},
      {"-rgb -gray", "ERROR: combination of '-rgb' and '-gray' not supported\n"},
      {"-odix ''", "ERROR: generated output name 'a.las'\n       names the input file 'a.las'.\n"},
      {"-o a.las", "ERROR: input and output file name are identical\n"},
      {"-rgbnir", "ERROR: image '../images/strip16_rgb8.tif' has only 3 bands but RGBNIR mode needs 4 bands.\n"},
      {"-classify_as 3 -band 5", "ERROR: image '../images/strip16_rgb8.tif' has only 3 bands. cannot classify with band 5\n"},
      {"-pipe_on", "ERROR: child processes cannot pass the points on to standard output."},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.options);
    for (const char* hand_over : {"", " -cores 2", " -cpu64"})
    {
      const std::string out = dir + "/out" + std::to_string(k++);
      const testfiles::ShellResult r = run_shell("mkdir " + out + " && cp " + dir + "/a.las " + dir + "/b.las " + out + " && cd " + out + " && " +
                                                 drapehue + " -i a.las b.las -image ../images/strip16_rgb8.tif " + row.options + hand_over +
                                                 " > stdout.bin");
      const bool pipe_on = row.options == "-pipe_on";
      if (pipe_on && !hand_over[0])
      {
        // the twin: one process passes the points on
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(0, run_shell("test -s " + out + "/stdout.bin").status) << r.err;
        continue;
      }
      EXPECT_EQ(1, r.status) << hand_over;
      EXPECT_EQ(0u, r.err.find(row.message)) << hand_over << "\n" << r.err;
      EXPECT_EQ(r.err.find("ERROR: "), r.err.rfind("ERROR: ")) << hand_over << "\n" << r.err;
      EXPECT_EQ(0, run_shell("test \"$(ls " + out + " | tr '\\n' ' ')\" = 'a.las b.las stdout.bin ' && test ! -s " + out + "/stdout.bin").status)
          << hand_over << ": files written";
    }
  }
  run_shell("rm -rf " + dir);
}
