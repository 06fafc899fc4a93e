// Helpers shared by the tests of the foreign point readers: a scratch folder
// below the build tree, running fixture scripts with the system Python, and
// reading every point of a reader.
#ifndef QUORVANE_TEST_FORMATS_SUPPORT_HPP
#define QUORVANE_TEST_FORMATS_SUPPORT_HPP

#include "core/lasreader.hpp"
#include "tests/support/testfiles.hpp"

#include <string>
#include <vector>

namespace formatstest
{
// A fresh folder below the build tree, removed at the end of the test.
struct ScratchDir : testfiles::ScratchDir
{
  ScratchDir() : testfiles::ScratchDir("formats") {}
};

using testfiles::fixture_script;
using testfiles::run_python;
using testfiles::write_file;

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
