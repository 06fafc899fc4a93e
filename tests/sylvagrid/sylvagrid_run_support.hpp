// Running sylvagrid as a user does: the program, the fixture scripts, fresh
// folders, command lines with their exit code and standard error.
#ifndef QUORVANE_SYLVAGRID_RUN_SUPPORT_HPP
#define QUORVANE_SYLVAGRID_RUN_SUPPORT_HPP

#include "canopy_test_support.hpp"
#include "platform/platform.hpp"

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
// when they are given.
inline int run_program(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr)
{
  // files of their own per process and call: ctest runs the tests of this program in parallel
  static int calls = 0;
  const std::string stem = temp_path("run_" + std::to_string(getpid()) + "_" + std::to_string(calls++));
  const std::string out_name = stem + ".out", err_name = stem + ".err";
  const int out_fd = out ? open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
  const int err_fd = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // the child inherits standard error from this process
  fflush(stderr);
  const int saved = dup(2);
  if (err_fd >= 0) dup2(err_fd, 2);
  const pid_t pid = platform::spawn(argv, -1, out_fd);
  dup2(saved, 2);
  close(saved);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  const int status = (pid > 0) ? platform::wait_child(pid) : -1;
  if (out) *out = read_file(out_name);
  if (err) *err = read_file(err_name);
  std::remove(out_name.c_str());
  std::remove(err_name.c_str());
  return status;
}

// Runs a command line made by the test through the shell; the exit status as
// run_program gives it, standard error in *err.
inline int run(const std::string& command, std::string* err = nullptr)
{
  return run_program({"/bin/sh", "-c", command}, nullptr, err);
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
