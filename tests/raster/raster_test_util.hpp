// Helpers of the raster tests: temporary folders, file contents, and runs of
// Debian's Python with GDAL and numpy as an independent reader.
#ifndef QUORVANE_RASTER_TEST_UTIL_HPP
#define QUORVANE_RASTER_TEST_UTIL_HPP

#include "platform/platform.hpp"
#include "tests/support/testrun.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rtest
{
// A fresh folder under /tmp that is removed with its files at the end.
class TempDir
{
public:
  TempDir()
  {
    char name[] = "/tmp/qv_rasterXXXXXX";
    path = mkdtemp(name) ? name : "/tmp";
  }
  ~TempDir() { platform::run_and_wait({"rm", "-rf", path}); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::vector<std::string> files() const
  {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str()))
    {
      while (dirent* e = readdir(dir))
      {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string path;
};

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
