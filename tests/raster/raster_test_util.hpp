// Helpers of the raster tests: file contents, and runs of
// Debian's Python with GDAL and numpy as an independent reader.
#ifndef QUORVANE_RASTER_TEST_UTIL_HPP
#define QUORVANE_RASTER_TEST_UTIL_HPP

#include "platform/platform.hpp"
#include "tests/support/testrun.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rtest
{
using testfiles::read_file;

inline bool exists(const std::string& name) { return platform::file_exists(name.c_str()); }

// Runs /usr/bin/python3 (with GDAL and numpy) on script with the arguments;
// returns its standard output, or "FAILED <status>" when it did not exit 0.
inline std::string python(const std::string& script, const std::vector<std::string>& args = {})
{
  std::string result;
  const int status = testfiles::run_python_script(script, args, &result);
  if (status != 0) return "FAILED " + std::to_string(status) + " " + result;
  return result;
}

// The lines of a text.
inline std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> result;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) result.push_back(line);
  return result;
}
} // namespace rtest

#endif
