/*
 * Tests that BoundaryRaster marks occupied cells and traces the outer rings of occupied regions.
 * fill sizes a raster of 2^levels cells a side and marks cells from text rows. trace_all collects
 * the edges, then calls trace_boundary until it returns null. text and summary turn each ring into
 * a string that can be compared. The tests check hand-written cases, a raster built from a LAX
 * index made by a Python fixture script, and ring summaries of random rasters against a script's
 * output.
 */
#include <gtest/gtest.h>

#include "frontend/boundaryraster.hpp"
#include "input/lasindex.hpp"
#include "tests/input/test_support.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Integer vertices of one ring. A traced ring repeats its first point at the end, as the expected
// strings below show.
typedef std::vector<std::pair<int, int>> Ring;

// A raster of 2^levels cells a side from rows of '1' (occupied) and '.',
// row 0 first.
void fill(BoundaryRaster& raster, U32 levels, const std::vector<std::string>& rows)
{
  // The origin (0,0) and cell size 1 make cell indices equal ring coordinates. A failed ASSERT
  // here returns only from fill, not from the calling test.
  ASSERT_TRUE(raster.set_boundary_raster(levels, 0.0, 0.0, 1.0f));
  // There may be fewer rows than the side, and the cells left over stay empty. The "single cell"
  // case gives one row of two characters for a 2 x 2 raster.
  for (size_t y = 0; y < rows.size(); y++)
    for (size_t x = 0; x < rows[y].size(); x++)
      if (rows[y][x] == '1') raster.set_boundary_raster_occupied((I32)x, (I32)y);
}

std::vector<Ring> trace_all(BoundaryRaster& raster)
{
  std::vector<Ring> rings;
  // A failed edge collection yields no rings.
  if (!raster.collect_boundary_edges()) return rings;
  I32 count = 0;
  // trace_boundary gives count x,y float pairs per ring and null when no ring is left. The int
  // casts drop any fraction.
  while (const F32* p = raster.trace_boundary(&count))
  {
    Ring r;
    for (I32 i = 0; i < count; i++) r.emplace_back((int)p[2 * i], (int)p[2 * i + 1]);
    rings.push_back(r);
    // Bounds the loop at 10001 rings, so a tracer that never returns null still ends the test.
    if (rings.size() > 10000) break;
  }
  return rings;
}

std::string text(const Ring& r)
{
  std::string s;
  for (auto& p : r) s += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  return s;
}

// "area minx miny maxx maxy corners..." of a ring: shoelace area, bounding
// box and the corners without collinear points, sorted.
std::string summary(const Ring& closed)
{
  // Drops the repeated closing point. This needs a ring with at least two points, since r[0] is
  // read.
  Ring r(closed.begin(), closed.end() - 1);
  long long twice = 0;
  int minx = r[0].first, maxx = minx, miny = r[0].second, maxy = miny;
  for (size_t i = 0; i < r.size(); i++)
  {
    const auto& a = r[i];
    const auto& b = r[(i + 1) % r.size()];
    // The shoelace terms sum to twice the signed area, and the sign depends on the direction. For
    // (1,1)(1,0)(0,0)(0,1) the terms are -1, 0, 0, -1, and llabs(-2)/2 gives 1.
    twice += (long long)a.first * b.second - (long long)b.first * a.second;
    minx = std::min(minx, a.first); maxx = std::max(maxx, a.first);
    miny = std::min(miny, a.second); maxy = std::max(maxy, a.second);
  }
  Ring c;
  const size_t n = r.size();
  for (size_t i = 0; i < n; i++)
  {
    const auto& a = r[(i + n - 1) % n];
    const auto& b = r[i];
    const auto& d = r[(i + 1) % n];
    // A nonzero cross product of the incoming and outgoing edge keeps only true corners. For
    // (0,1)(1,1)(2,1) it is 1*0 - 0*1 = 0, so (1,1) is dropped. The sort below makes the list
    // independent of the start point and direction.
    if ((b.first - a.first) * (d.second - b.second) - (b.second - a.second) * (d.first - b.first) != 0) c.push_back(b);
  }
  std::sort(c.begin(), c.end());
  std::ostringstream s;
  s << std::llabs(twice) / 2 << " " << minx << " " << miny << " " << maxx << " " << maxy;
  for (auto& p : c) s << " " << p.first << " " << p.second;
  return s.str();
}
} // namespace

TEST(BoundaryRaster, TracesOuterRingsInKeyOrder)
{
  struct Case
  {
    const char* what;
    U32 levels;
    std::vector<std::string> rows;
    std::vector<std::string> rings;
  };
  const std::vector<Case> cases = {
    {"single cell", 1, {"1."}, {"(1,1)(1,0)(0,0)(0,1)(1,1)"}},
    // the point (1,0) in the middle of a long side is merged away; the start
    // point (1,1) in the middle of the other stays
    {"two cells", 1, {"11"}, {"(1,1)(2,1)(2,0)(0,0)(0,1)(1,1)"}},
    {"ring around a hole", 2, {"111", "1.1", "111"}, {"(1,3)(3,3)(3,0)(0,0)(0,3)(1,3)"}},
    // the start cell (0, 3) of the upper block comes before (2, 1) in key order
    {"two blocks", 2, {"..1.", "....", "1..."}, {"(1,3)(1,2)(0,2)(0,3)(1,3)", "(3,1)(3,0)(2,0)(2,1)(3,1)"}},
    {"diagonal pinch is one ring", 1, {"1.", ".1"}, {"(2,2)(2,1)(1,1)(1,0)(0,0)(0,1)(1,1)(1,2)(2,2)"}},
    {"empty", 2, {}, {}},
  };
  for (const Case& c : cases)
  {
    BoundaryRaster raster;
    fill(raster, c.levels, c.rows);
    std::vector<Ring> rings = trace_all(raster);
    std::vector<std::string> got;
    for (auto& r : rings) got.push_back(text(r));
    EXPECT_EQ(c.rings, got) << c.what;
  }
}

TEST(BoundaryRaster, BuildNeedsAnIndexWithQuadtreeAndIntervals)
{
  BoundaryRaster raster;
  EXPECT_FALSE(raster.build_boundary_raster(nullptr));
  LASindex empty;
  EXPECT_FALSE(raster.build_boundary_raster(&empty));
  EXPECT_EQ(0, raster.width);
  // More levels than BOUNDARY_RASTER_MAX_LEVELS are rejected.
  EXPECT_FALSE(raster.set_boundary_raster(BOUNDARY_RASTER_MAX_LEVELS + 1, 0, 0, 1.0f));
}

// Points in an L of the unit cells of an 8 x 8 tree over (0,0)-(80,80): the
// raster built from the LAX index holds exactly the cells with points.
TEST(BoundaryRaster, BuildsTheOccupancyOfALaxIndex)
{
  testsupport::ScratchDir dir;
  const std::string xy = dir.file("l.bin");
  std::vector<std::pair<int, int>> cells;
  for (int i = 0; i < 8; i++) cells.emplace_back(0, i);
  for (int i = 1; i < 5; i++) cells.emplace_back(i, 0);
  cells.emplace_back(6, 6);
  {
    std::vector<double> v;
    // corners pin the tree's extent
    v.insert(v.end(), {0.0, 0.0, 80.0, 80.0});
    // Each cell gets two points inside it, at (10x+5, 10y+5) and (10x+4, 10y+6). The file holds
    // raw doubles as x,y pairs.
    for (auto& c : cells) v.insert(v.end(), {c.first * 10 + 5.0, c.second * 10 + 5.0, c.first * 10 + 4.0, c.second * 10 + 6.0});
    FILE* f = fopen(xy.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(v.data(), sizeof(double), v.size(), f);
    fclose(f);
  }
  const std::string lax = dir.file("l.lax");
  ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("make_lax.py"), xy, lax, "--xy", "--levels", "3", "--max-points", "1"}));
  LASindex index;
  FILE* f = fopen(lax.c_str(), "rb");
  ASSERT_NE(nullptr, f);
  ASSERT_TRUE(index.read(f));
  fclose(f);
  BoundaryRaster raster;
  ASSERT_TRUE(raster.build_boundary_raster(&index));
  ASSERT_EQ(8, raster.width);
  EXPECT_FLOAT_EQ(10.0f, raster.cell_size);
  EXPECT_DOUBLE_EQ(0.0, raster.min_x);
  // The corner (80,80) lies on the far edge and is expected in the last cell.
  cells.emplace_back(7, 7); // the corner point (80, 80)
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(std::count(cells.begin(), cells.end(), std::make_pair(x, y)) > 0, (bool)raster.boundary_raster_occupied(x, y)) << x << "," << y;
  EXPECT_FALSE(raster.boundary_raster_occupied(-1, 0));
  EXPECT_FALSE(raster.boundary_raster_occupied(0, 8));
}

// Random rasters against GDAL's 8-connected polygonize: one ring per
// polygon of occupied cells, with the polygon's exterior area, extent and
// corners.
TEST(BoundaryRaster, RingsMatchGdalPolygonize)
{
  testsupport::ScratchDir dir;
  // The fixed seed makes the rasters the same on every run. By k, density cycles through 0.2,
  // 0.35, 0.5, 0.65 and 0.8.
  std::mt19937 rng(4711);
  std::ostringstream input, ours;
  int n = 0;
  for (U32 levels = 1; levels <= 6; levels++)
  {
    // 40 rasters each for levels 1 to 3, and 8 each for the larger levels 4 to 6.
    for (int k = 0; k < (levels < 4 ? 40 : 8); k++)
    {
      const int side = 1 << levels;
      const double density = 0.2 + 0.15 * (k % 5);
      std::vector<std::string> rows(side, std::string(side, '0'));
      std::uniform_real_distribution<double> u(0.0, 1.0);
      for (auto& r : rows)
        for (auto& c : r) c = u(rng) < density ? '1' : '0';
      BoundaryRaster raster;
      fill(raster, levels, rows);
      // Each raster is written as its width and height, then its rows of '0' and '1' for the
      // script.
      input << side << " " << side << "\n";
      for (auto& r : rows) input << r << "\n";
      std::vector<std::string> lines;
      for (auto& ring : trace_all(raster)) lines.push_back(summary(ring));
      // Sorting the summaries makes our side independent of the order in which rings are traced.
      std::sort(lines.begin(), lines.end());
      ours << "raster " << n++ << "\n";
      for (auto& l : lines) ours << l << "\n";
    }
  }
  const std::string in = dir.file("rasters.txt");
  const std::string out = dir.file("gdal.txt");
  {
    std::ofstream f(in);
    f << input.str();
  }
  // The shell redirects the script's output to the file that is compared below.
  const std::string cmd = std::string(QUORVANE_PYTHON) + " " + testsupport::fixture_script("polygonize_rings.py") + " " + in + " > " + out;
  ASSERT_EQ(0, system(cmd.c_str()));
  std::ifstream g(out);
  std::stringstream gdal;
  gdal << g.rdbuf();
  // compare raster by raster for a readable failure
  std::istringstream a(ours.str()), b(gdal.str());
  std::string la, lb;
  int line = 0;
  while (std::getline(a, la))
  {
    ASSERT_TRUE((bool)std::getline(b, lb)) << "GDAL output ends early at line " << line;
    ASSERT_EQ(lb, la) << "line " << line;
    line++;
  }
  // The script must not print more lines than ours.
  EXPECT_FALSE((bool)std::getline(b, lb));
}
