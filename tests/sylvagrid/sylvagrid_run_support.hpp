// Running sylvagrid as a user does: the program, the fixture scripts, fresh
// folders, command lines with their exit code and standard error.
#ifndef QUORVANE_SYLVAGRID_RUN_SUPPORT_HPP
#define QUORVANE_SYLVAGRID_RUN_SUPPORT_HPP

#include "canopy_test_support.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace sylvagrid_run
{
inline const std::string python = QUORVANE_PYTHON;
inline const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/";
inline const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tools/sylvagrid/sylvagrid";

inline std::string fresh_dir(const std::string& name)
{
  const std::string dir = temp_path(name);
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}

// Runs a command line (arguments made by the tests only); returns the exit
// code and the standard error text.
inline int run(const std::string& command, std::string* err = nullptr)
{
  // one file per process: ctest runs the tests of this program in parallel
  static int calls = 0;
  const std::string err_file = temp_path("stderr_" + std::to_string(getpid()) + "_" + std::to_string(calls++) + ".txt");
  const int status = std::system((command + " 2>'" + err_file + "'").c_str());
  if (err) *err = read_file(err_file);
  std::remove(err_file.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void write_text(const std::string& path, const std::string& text)
{
  std::ofstream(path) << text;
}

inline std::string make_forest(const std::string& dir, const std::string& name, int points, int seed, const char* more = "")
{
  const std::string las = dir + "/" + name;
  EXPECT_EQ(run(python + " " + fixtures + "make_forest_las.py " + las + " --points " + std::to_string(points) +
                " --seed " + std::to_string(seed) + " --epsg 32632 " + more + " >/dev/null"),
            0);
  return las;
}

} // namespace sylvagrid_run

#endif
