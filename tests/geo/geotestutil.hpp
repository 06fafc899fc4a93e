// Helpers of the geo tests: running an outside tool and reading what it prints.
#ifndef QUORVANE_GEOTESTUTIL_HPP
#define QUORVANE_GEOTESTUTIL_HPP

#include "tests/support/testrun.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// Runs a program with an argument vector; returns its exit status and fills
// out with what it printed on standard output (-1 when it could not start).
inline int run_capture(const std::vector<std::string>& argv, std::string* out)
{
  return testfiles::run_program(argv, out);
}

inline bool tool_exists(const char* path)
{
  return access(path, X_OK) == 0;
}

#endif
