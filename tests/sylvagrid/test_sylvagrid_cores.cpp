// sylvagrid -cores and -cpu64: child processes of the same program give the
// rasters of one process, failures end the run with exit code 1, and tiles
// run through GNU parallel give the same rasters as -cores.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

using namespace sylvagrid_run;

namespace
{
// Four small tiles side by side.
std::string make_tiles(const std::string& name)
{
  const std::string dir = temp_path(name);
  EXPECT_EQ(0, run("rm -rf '" + dir + "' && mkdir -p '" + dir + "/tiles'"));
  for (int i = 0; i < 4; i++)
  {
    const std::string las = dir + "/tiles/t" + std::to_string(i) + ".las";
    EXPECT_EQ(0, run(python + " " + forest_maker + " " + las + " --points 4000 --width 100 --height 100 --seed " +
                     std::to_string(i + 1) + " --origin " + std::to_string(500000 + 100 * i) + " 5400000 --epsg 32632 >/dev/null"));
  }
  return dir;
}

const char* metrics = " -step 10 -max -avg -p 50 95 -cov -oasc ";
} // namespace

TEST(SylvagridCores, ChildrenGiveTheRastersOfOneProcess)
{
  const std::string dir = make_tiles("cores_same");
  ASSERT_EQ(0, run("mkdir -p " + dir + "/one " + dir + "/four " + dir + "/cpu64 " + dir + "/named"));
  ASSERT_EQ(0, run(program + " -i '" + dir + "/tiles/*.las'" + metrics + "-odir " + dir + "/one"));
  std::string err;
  ASSERT_EQ(0, run(program + " -i '" + dir + "/tiles/*.las'" + metrics + "-odir " + dir + "/four -cores 4", &err)) << err;
  EXPECT_EQ(0, run("diff -r " + dir + "/one " + dir + "/four"));
  ASSERT_EQ(0, run(program + " -i '" + dir + "/tiles/*.las'" + metrics + "-odir " + dir + "/cpu64 -cpu64", &err)) << err;
  EXPECT_EQ(0, run("diff -r " + dir + "/one " + dir + "/cpu64"));
  // one input with a name, an appendix and -cpu64: the appendix is applied once
  ASSERT_EQ(0, run(program + " -i " + dir + "/tiles/t0.las -step 10 -max -o " + dir + "/named/x.asc -odix _a -cpu64", &err)) << err;
  EXPECT_EQ(0, run("test -f " + dir + "/named/x_a_max.asc || test -f " + dir + "/named/x_a.asc"));
  EXPECT_NE(0, run("ls " + dir + "/named | grep -q _a_a"));
  // no job list is left behind
  EXPECT_NE(0, run("ls " + dir + " | grep -q file_list_buffered"));
}

TEST(SylvagridCores, ChildrenAreStartedWithoutAShell)
{
  if (run("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string dir = make_tiles("cores_strace");
  ASSERT_EQ(0, run("mkdir -p '" + dir + "/out dir'"));
  const std::string trace = dir + "/execve.txt";
  // the leak checker of sanitizer builds cannot run under ptrace
  ASSERT_EQ(0, run("ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=execve -o " + trace + " " + program + " -i '" + dir + "/tiles/*.las'" + metrics + "-odir '" + dir +
                   "/out dir' -cores 2"));
  const std::string text = read_file(trace);
  EXPECT_EQ(std::string::npos, text.find("bin/sh")) << text;
  size_t children = 0;
  for (size_t at = text.find("[\"sylvagrid\", \"-i\""); at != std::string::npos; at = text.find("[\"sylvagrid\", \"-i\"", at + 1)) children++;
  EXPECT_EQ(4u, children) << text;
  EXPECT_EQ(0, run("test $(ls '" + dir + "/out dir' | grep -c '_max.asc$') -eq 4"));
}

TEST(SylvagridCores, FailuresEndWithAnErrorLine)
{
  const std::string dir = make_tiles("cores_fail");
  ASSERT_EQ(0, run("printf 'LASF this is no LAS file' > " + dir + "/tiles/t9.las && mkdir -p " + dir + "/out"));
  struct Case
  {
    std::string arguments;
    const char* message;
  } cases[] = {
      {" -i '" + dir + "/tiles/*.las'" + metrics + "-odir " + dir + "/out -cores 2", "ERROR: processing '"},
      {" -i '" + dir + "/tiles/t0.las' '" + dir + "/tiles/t1.las'" + metrics + "-odir " + dir + "/out -cores 200", "ERROR: number of cores 200"},
      {" -stdin" + std::string(metrics) + "-odir " + dir + "/out -cpu64 < /dev/null", "ERROR: "},
  };
  for (const Case& c : cases)
  {
    std::string err;
    EXPECT_EQ(1, run(program + c.arguments, &err)) << c.arguments;
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
  }
}

TEST(SylvagridCores, GnuParallelGivesTheRastersOfCores)
{
  if (run("command -v parallel >/dev/null") != 0) GTEST_SKIP() << "GNU parallel is not installed";
  const std::string dir = make_tiles("cores_parallel");
  ASSERT_EQ(0, run("mkdir -p " + dir + "/cores " + dir + "/parallel"));
  ASSERT_EQ(0, run(program + " -i '" + dir + "/tiles/*.las'" + metrics + "-odir " + dir + "/cores -cores 4"));
  std::string err;
  ASSERT_EQ(0, run("parallel --will-cite -j 4 " + program + " -i {}" + metrics + "-odir " + dir + "/parallel ::: " + dir + "/tiles/*.las", &err))
      << err;
  EXPECT_EQ(0, run("diff -r " + dir + "/cores " + dir + "/parallel"));
}
