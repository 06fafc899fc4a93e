/*
 * Runs the lasdemo tool for each pair of point format and LAS minor version in the table and
 * passes every file it writes to a Python checker. A second test runs the Python reader's own
 * self-test. The helper run starts a child process whose output goes to a temporary file, waits
 * for it to finish, and then reads that file back into a string.
 */
#include <gtest/gtest.h>
#include "platform/platform.hpp"
#include <cstdio>
#include <string>
#include <unistd.h>

// The demo writes a LAS file of each point format through the header model,
// the point record and the byte streams; a LAS reader written independently
// in Python checks every header field, record and point value.

static std::string lasdemo_path()
{
  // The devtools subdirectory of the build tree is tried first; the build root is used only when
  // nothing exists there.
  const std::string in_tree = std::string(QUORVANE_BINARY_DIR) + "/devtools/lasdemo";
  if (platform::file_exists(in_tree.c_str())) return in_tree;
  return std::string(QUORVANE_BINARY_DIR) + "/lasdemo";
}

static int run(const std::vector<std::string>& argv, std::string* output)
{
  // mkstemp replaces the six X characters in place and opens the file, so the name has to be a
  // writable array and not a string literal.
  char name[] = "/tmp/lasdemo_out_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return -1;
  pid_t pid = platform::spawn(argv, -1, fd);
  // The status is -1 when spawning fails; otherwise it is whatever wait_child reports for the
  // child.
  int status = (pid < 0) ? -1 : platform::wait_child(pid);
  // The descriptor is closed only after the child has finished, so the file is complete before it
  // is reopened by name.
  close(fd);
  if (output)
  {
    output->clear();
    // If the file cannot be opened, the output stays empty and the run does not fail.
    FILE* f = fopen(name, "rb");
    char buf[4096];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof(buf), f)) > 0) output->append(buf, n);
    if (f) fclose(f);
  }
  // The temporary file is removed whether or not the caller asked for the output.
  unlink(name);
  return status;
}

TEST(LasDemo, EveryPointFormatAgainstThePythonReader)
{
  const std::string demo = lasdemo_path();
  ASSERT_TRUE(platform::file_exists(demo.c_str())) << demo;
  const std::string checker = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/check_lasdemo.py";
  // Each pair is a point format and the minor version written with it: formats 6 to 10 appear only
  // with 1.4, and format 1 is tried with both 1.1 and 1.4.
  const struct { int format; int minor; } cases[] = {
    {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {1, 4}, {6, 4}, {7, 4}, {8, 4}, {9, 4}, {10, 4}};
  char dir[] = "/tmp/lasdemo_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  for (const auto& c : cases)
  {
    const std::string file = std::string(dir) + "/f" + std::to_string(c.format) + "_" + std::to_string(c.minor) + ".las";
    std::string out;
    // The demo and the checker get the same trailing arguments, so the checker expects exactly
    // what the demo was told to write.
    ASSERT_EQ(0, run({demo, file, std::to_string(c.format), std::to_string(c.minor), "9"}, &out)) << out;
    // The demo prints the header it wrote, and that header has to show the requested minor
    // version.
    EXPECT_NE(std::string::npos, out.find("version major.minor:        1." + std::to_string(c.minor))) << out;
    EXPECT_EQ(0, run({QUORVANE_PYTHON, checker, file, std::to_string(c.format), std::to_string(c.minor), "9"}, &out))
        << "format " << c.format << " LAS 1." << c.minor << ":\n" << out;
    unlink(file.c_str());
  }
  rmdir(dir);
}

TEST(LasFilePy, SelfTestOfTheOracle)
{
  const std::string script = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/lasfile.py";
  std::string out;
  EXPECT_EQ(0, run({QUORVANE_PYTHON, script, "selftest"}, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("selftest passed")) << out;
}
