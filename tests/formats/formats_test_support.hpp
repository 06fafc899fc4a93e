// Helpers shared by the tests of the foreign point readers: a scratch folder
// below the build tree, running fixture scripts with the system Python, and
// reading every point of a reader.
#ifndef QUORVANE_TEST_FORMATS_SUPPORT_HPP
#define QUORVANE_TEST_FORMATS_SUPPORT_HPP

#include "core/lasreader.hpp"
#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace formatstest
{
class ScratchDir
{
public:
  ScratchDir()
  {
    std::string templ = std::string(QUORVANE_BINARY_DIR) + "/tests/formats/scratchXXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    path_ = made ? made : "";
  }
  ~ScratchDir()
  {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

inline std::string fixture_script(const char* name)
{
  return std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/" + name;
}

// Runs a fixture script with the system Python (which has numpy); returns its exit status.
inline int run_python(const std::vector<std::string>& args)
{
  std::vector<std::string> argv;
  argv.push_back(QUORVANE_PYTHON);
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::run_and_wait(argv);
}

inline bool write_file(const std::string& name, const std::string& content)
{
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(content.data(), 1, content.size(), f) == content.size();
  return fclose(f) == 0 && ok;
}

// One delivered point in real coordinates with the fields the tests compare.
struct RealPoint
{
  double x, y, z;
  int X, Y, Z;
  unsigned intensity, classification, return_number, number_of_returns;
  double gps_time;
  unsigned rgb[3];
};

inline std::vector<RealPoint> read_all(LASreader* reader)
{
  std::vector<RealPoint> points;
  while (reader->read_point())
  {
    const LASpoint& p = reader->point;
    RealPoint r;
    r.X = p.X;
    r.Y = p.Y;
    r.Z = p.Z;
    r.x = reader->header.get_x(p.X);
    r.y = reader->header.get_y(p.Y);
    r.z = reader->header.get_z(p.Z);
    r.intensity = p.intensity;
    r.classification = p.get_classification();
    r.return_number = p.get_return_number();
    r.number_of_returns = p.get_number_of_returns();
    r.gps_time = p.gps_time;
    r.rgb[0] = p.rgb[0];
    r.rgb[1] = p.rgb[1];
    r.rgb[2] = p.rgb[2];
    points.push_back(r);
  }
  return points;
}
} // namespace formatstest

#endif
