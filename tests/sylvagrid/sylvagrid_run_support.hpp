// Running sylvagrid as a user does: the program, the fixture scripts, fresh
// folders, command lines with their exit code and standard error.
#ifndef QUORVANE_SYLVAGRID_RUN_SUPPORT_HPP
#define QUORVANE_SYLVAGRID_RUN_SUPPORT_HPP

#include "canopy_test_support.hpp"
#include "platform/platform.hpp"
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace sylvagrid_run
{
inline const std::string python = QUORVANE_PYTHON;
inline const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/";
inline const std::string forest_maker = testfiles::forest_maker();
inline const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tools/sylvagrid/sylvagrid";

inline std::string fresh_dir(const std::string& name)
{
  const std::string dir = temp_path(name);
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}

// Runs a program with an argument vector (no shell). Returns its exit status
// (128 + the signal number for a program that was killed, -1 when it could not
// start); its standard output goes to *out and its standard error to *err
// when they are given (standard error is caught in any case).
inline int run_program(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr)
{
  std::string ignored;
  return testfiles::run_program(argv, out, err ? err : &ignored);
}

// Runs a command line made by the test through the shell; the exit status as
// run_program gives it, standard error in *err.
inline int run(const std::string& command, std::string* err = nullptr)
{
  return run_program({"/bin/sh", "-c", command}, nullptr, err);
}

inline void write_text(const std::string& path, const std::string& text)
{
  testfiles::write_file(path, text);
}

inline std::string make_forest(const std::string& dir, const std::string& name, int points, int seed, const char* more = "")
{
  const std::string las = dir + "/" + name;
  EXPECT_EQ(run(python + " " + forest_maker + " " + las + " --points " + std::to_string(points) +
                " --seed " + std::to_string(seed) + " --epsg 32632 " + more + " >/dev/null"),
            0);
  return las;
}

} // namespace sylvagrid_run

#endif
