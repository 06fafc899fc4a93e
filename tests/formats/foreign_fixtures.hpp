// Fixture folders of the foreign reader tests, made once per test program
// by the fixture scripts, and the comparison of delivered points with the
// "x y z" lists that the scripts write beside each input.
#ifndef QUORVANE_TEST_FOREIGN_FIXTURES_HPP
#define QUORVANE_TEST_FOREIGN_FIXTURES_HPP

#include "formats_test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace foreigntest
{
using testfiles::read_file;

// The folder of fixtures of one kind ("asc", "bil", "dtm", "shp", "qfit"),
// made by the script once for all test processes: below the build tree, named
// after the kind and the script's contents, and moved into place whole, so
// that tests running in parallel find it complete or make their own.
inline std::string fixture_dir(const std::string& script, const std::string& kind)
{
  static std::map<std::string, std::string> made;
  const std::string key = script + "/" + kind;
  if (made.count(key)) return made[key];
  const std::string script_path = formatstest::fixture_script(script.c_str());
  const size_t hash = std::hash<std::string>()(read_file(script_path));
  const std::string root = std::string(QUORVANE_BINARY_DIR) + "/tests/formats/fixtures";
  const std::string dir = root + "/" + kind + "-" + std::to_string(hash);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir))
  {
    std::filesystem::create_directories(root, ec);
    const std::string temp = testfiles::make_unique_dir(dir + ".tmpXXXXXX");
    EXPECT_FALSE(temp.empty());
    if (temp.empty()) return dir;
    const int status = formatstest::run_python({script_path, kind, temp});
    EXPECT_EQ(status, 0) << script << " " << kind;
    std::filesystem::rename(temp, dir, ec);
    if (ec) std::filesystem::remove_all(temp, ec);  // another process was first
  }
  made[key] = dir;
  return dir;
}

inline std::string raster_fixture(const std::string& kind, const std::string& name)
{
  return fixture_dir("make_foreign_rasters.py", kind) + "/" + name;
}

inline std::string point_fixture(const std::string& kind, const std::string& name)
{
  return fixture_dir("make_foreign_points.py", kind) + "/" + name;
}

inline std::vector<std::vector<double>> read_table(const std::string& name)
{
  std::vector<std::vector<double>> rows;
  std::ifstream in(name);
  std::string line;
  while (std::getline(in, line))
  {
    std::stringstream s(line);
    std::vector<double> row;
    double v;
    while (s >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// Every point the reader delivers equals the expected "x y z" line at its
// position within the tolerances (half the quantum plus printing slack).
inline void expect_points(LASreader* reader, const std::string& xyz_name, double tolerance_xy, double tolerance_z)
{
  const std::vector<std::vector<double>> expected = read_table(xyz_name);
  const std::vector<formatstest::RealPoint> points = formatstest::read_all(reader);
  ASSERT_EQ(points.size(), expected.size()) << xyz_name;
  for (size_t i = 0; i < points.size(); i++)
  {
    ASSERT_EQ(expected[i].size(), 3u) << xyz_name;
    EXPECT_NEAR(points[i].x, expected[i][0], tolerance_xy + 1e-9) << xyz_name << " point " << i;
    EXPECT_NEAR(points[i].y, expected[i][1], tolerance_xy + 1e-9) << xyz_name << " point " << i;
    EXPECT_NEAR(points[i].z, expected[i][2], tolerance_z + 1e-9) << xyz_name << " point " << i;
  }
}

// The GeoTIFF keys of a header as (key, value) pairs in their order.
inline std::vector<std::pair<int, int>> geo_keys(const LASheader& header)
{
  std::vector<std::pair<int, int>> keys;
  if (header.vlr_geo_keys == nullptr) return keys;
  for (int i = 0; i < header.vlr_geo_keys->number_of_keys; i++)
    keys.push_back({header.vlr_geo_key_entries[i].key_id, header.vlr_geo_key_entries[i].value_offset});
  return keys;
}

// The raster description record of a header.
inline bool raster_vlr(const LASheader& header, LASvlrRasterTNX* raster)
{
  const LASvlr* vlr = header.get_vlr(RASTER_TNX_USER_ID, RASTER_TNX_RECORD_ID);
  return vlr && raster->set_payload(vlr->data, vlr->record_length_after_header);
}
} // namespace foreigntest

#endif
