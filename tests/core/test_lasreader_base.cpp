// The reader base: area queries with their exact boundaries and header
// boxes, and the composition of the area, filter and transform stages
// whatever the order of the setters (checked with a reader, a criterion and
// an operation that are test doubles, and with a real spatial index).
#include "core/lasreader_las.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"
#include "input/lasindex.hpp"
#include "lasio_test_util.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace lasio_test;

namespace
{
// Serves points from a list of (X, Y) at scale 0.01.
class ListReader : public LASreader
{
public:
  std::vector<std::pair<I32, I32>> xy;
  explicit ListReader(std::vector<std::pair<I32, I32>> list) : xy(std::move(list))
  {
    point.init(&header, (U8)0, (U16)20, &header);
    npoints = (I64)xy.size();
    header.min_x = header.min_y = 1e300;
    header.max_x = header.max_y = -1e300;
    for (const auto& p : xy)
    {
      header.min_x = std::min(header.min_x, header.get_x(p.first));
      header.max_x = std::max(header.max_x, header.get_x(p.first));
      header.min_y = std::min(header.min_y, header.get_y(p.second));
      header.max_y = std::max(header.max_y, header.get_y(p.second));
    }
  }
  I32 get_format() const override { return 1; }
  BOOL seek(const I64 p_index) override
  {
    if (p_index < 0 || p_index > npoints) return FALSE;
    p_count = p_index;
    return TRUE;
  }
  ByteStreamIn* get_stream() const override { return nullptr; }
  void close(BOOL) override {}
  BOOL read_point_default() override
  {
    if (p_count >= npoints) return FALSE;
    point.X = xy[(size_t)p_count].first;
    point.Y = xy[(size_t)p_count].second;
    p_count++;
    return TRUE;
  }
  std::vector<I32> all_x()
  {
    std::vector<I32> out;
    while (read_point()) out.push_back(point.X);
    return out;
  }
};

class DropOddX : public LAScriterion
{
public:
  const char* name() const override { return "drop_odd_x"; }
  BOOL filter(const LASpoint* point) override { return (point->X & 1) != 0; }
};

class AddToZ : public LASoperation
{
public:
  const char* name() const override { return "add_to_z"; }
  void transform(LASpoint* point) override { point->Z += 1000; }
};
} // namespace

TEST(LASreaderBase, AreaBoundariesAndHeaderBoxes)
{
  // x = X / 100: the tile [100, 150) x [200, 250)
  ListReader r({{10000, 20000}, {14999, 24999}, {15000, 20000}, {10000, 25000}, {9999, 20000}, {12000, 22000}});
  const F64 box[4] = {r.header.min_x, r.header.min_y, r.header.max_x, r.header.max_y};
  ASSERT_TRUE(r.inside_tile(100.0f, 200.0f, 50.0f));
  EXPECT_DOUBLE_EQ(r.header.max_x, 149.99);
  EXPECT_DOUBLE_EQ(r.header.max_y, 249.99);
  EXPECT_EQ(r.header.min_x, 100.0);
  EXPECT_EQ(r.all_x(), (std::vector<I32>{10000, 14999, 12000}));
  r.inside_none();
  EXPECT_EQ(r.header.min_x, box[0]);
  EXPECT_EQ(r.header.max_y, box[3]);

  // a point exactly at the radius is outside
  ListReader c({{0, 0}, {300, 400}, {299, 400}, {-300, -399}});
  ASSERT_TRUE(c.inside_circle(0.0, 0.0, 5.0));
  EXPECT_EQ(c.header.max_x, 5.0);
  EXPECT_EQ(c.all_x(), (std::vector<I32>{0, 299, -300}));

  // rectangle: upper bounds excluded; a rectangle beside the file reads nothing
  ListReader q({{100, 100}, {200, 200}, {199, 199}});
  ASSERT_TRUE(q.inside_rectangle(1.0, 1.0, 2.0, 2.0));
  EXPECT_EQ(q.all_x(), (std::vector<I32>{100, 199}));
  ListReader beside({{100, 100}, {200, 200}});
  beside.inside_rectangle(3.0, 0.0, 4.0, 5.0);
  EXPECT_FALSE(beside.read_point());
  EXPECT_EQ(beside.p_count, 0);

  // two areas in a row: inside_none restores the box the first one left
  ListReader two({{100, 100}, {200, 200}});
  two.inside_circle(1.5, 1.5, 1.0);
  const F64 first_box_max = two.header.max_x;
  two.inside_rectangle(0.0, 0.0, 10.0, 10.0);
  two.inside_none();
  EXPECT_EQ(two.header.max_x, first_box_max);
}

// An edge a few units in the last place off a coordinate of the quantum (a
// line a script sums: 1.2 + 2.7 is 3.9000000000000004) is that
// coordinate: a point on it is inside at the minimum and outside at the
// maximum, so two rectangles meeting there hold it once; a circle whose
// extreme lies there holds no point at it. The twins: edges a quantum
// away, and exact edges.
TEST(LASreaderBase, EdgesOnTheQuantumUpToRoundingAreThatCoordinate)
{
  // x = X / 100: 3.0, 3.9 (computed as 3.9), 3.91, 3.89
  const std::vector<std::pair<I32, I32>> points = {{300, 10}, {390, 10}, {391, 10}, {389, 10}};
  struct Row
  {
    F64 min_x, max_x;
    std::vector<I32> kept;
  };
  const F64 above = 1.2 + 2.7, below = 3.8999999999999995;
  ASSERT_GT(above, 3.9);
  ASSERT_LT(below, 3.9);
  const Row rows[] = {
    {1.2, above, {300, 389}},
    {above, 6.6, {390, 391}},
    {1.2, below, {300, 389}},
    {below, 6.6, {390, 391}},
    {1.2, 3.9, {300, 389}},
    {3.9, 6.6, {390, 391}},
    {1.2, 3.905, {300, 390, 389}},
    {3.895, 6.6, {390, 391}},
  };
  for (const Row& row : rows)
  {
    ListReader r(points);
    ASSERT_TRUE(r.inside_rectangle(row.min_x, 0.0, row.max_x, 0.3));
    EXPECT_EQ(r.header.max_x, row.max_x) << "the header keeps the typed edge";
    EXPECT_EQ(r.all_x(), row.kept) << row.min_x << " " << row.max_x;
  }

  // near 0 an edge's rounding is that of the numbers it is summed from:
  // -0.3 + 3 * 0.1 is 5.6e-17, the edge 0 (twins: the edges typed as 0)
  const F64 zero = -0.3 + 3 * 0.1;
  ASSERT_GT(zero, 0.0);
  const Row near_zero[] = {
    {-0.3, zero, {-1}},
    {zero, 0.3, {0, 10}},
    {-0.3, 0.0, {-1}},
    {0.0, 0.3, {0, 10}},
  };
  for (const Row& row : near_zero)
  {
    ListReader r({{0, 10}, {-1, 10}, {10, 10}});
    ASSERT_TRUE(r.inside_rectangle(row.min_x, 0.0, row.max_x, 0.3));
    EXPECT_EQ(r.all_x(), row.kept) << row.min_x << " " << row.max_x;
  }

  // a circle of radius 0.9 + 1e-15 around 3.0 reaches 3.9 up to rounding: 3.9
  // is outside; 3.89 and 2.11 inside; a radius a quantum larger holds 3.9
  ListReader c({{390, 0}, {389, 0}, {211, 0}, {210, 0}});
  ASSERT_TRUE(c.inside_circle(3.0, 0.0, 0.9 + 1e-15));
  EXPECT_EQ(c.all_x(), (std::vector<I32>{389, 211}));
  ListReader wide({{390, 0}, {389, 0}, {211, 0}, {210, 0}});
  ASSERT_TRUE(wide.inside_circle(3.0, 0.0, 0.905));
  EXPECT_EQ(wide.all_x(), (std::vector<I32>{390, 389, 211, 210}));
}

TEST(LASreaderBase, StagesComposeInAnyOrder)
{
  const std::vector<std::pair<I32, I32>> points = {{100, 100}, {101, 100}, {102, 100}, {500, 500}, {103, 100}, {104, 100}};
  LASfilter filter;
  filter.add_criterion(new DropOddX());
  LAStransform transform;
  transform.add_operation(new AddToZ());
  for (int order = 0; order < 2; order++)
  {
    SCOPED_TRACE(order);
    ListReader r(points);
    if (order == 0)
    {
      r.set_filter(&filter);
      r.set_transform(&transform);
      r.inside_rectangle(0.0, 0.0, 4.0, 4.0);
    }
    else
    {
      // the area first: setting the filter and the transform later keeps it
      r.inside_rectangle(0.0, 0.0, 4.0, 4.0);
      r.set_filter(&filter);
      r.set_transform(&transform);
    }
    std::vector<I32> xs;
    while (r.read_point())
    {
      xs.push_back(r.point.X);
      EXPECT_EQ(r.point.Z, 1000);
      r.point.Z = 0;
    }
    EXPECT_EQ(xs, (std::vector<I32>{100, 102, 104}));
    EXPECT_EQ(r.p_count, 6);   // every point taken from the source counts
  }
  ListReader r(points);
  r.set_filter(&filter);
  r.set_filter(nullptr);
  EXPECT_EQ(r.all_x().size(), points.size());
}

TEST(LASreaderBase, IndexServesTheAreaWhenSetBeforeOrAfter)
{
  const std::string dir = make_temp_dir("lasindex");
  const std::string las = dir + "/grid.las";
  // 400 points on a 20 x 20 grid of 1 unit, sorted by x, so the index can skip runs
  const std::string script = R"(
import sys; sys.path.insert(0, sys.argv[1]); import lasfile, numpy as np
las = lasfile.make(0, (1, 2), count=400)
gx, gy = np.meshgrid(np.arange(20), np.arange(20), indexing="ij")
las.points["X"] = (gx.ravel() * 100 + 50)
las.points["Y"] = (gy.ravel() * 100 + 50)
h = las.header
h["min_x"], h["max_x"], h["min_y"], h["max_y"] = 0.5, 19.5, 0.5, 19.5
lasfile.write(sys.argv[2], las)
)";
  write_file(dir + "/make.py", script);
  ASSERT_EQ(sh(python() + " " + dir + "/make.py " + fixtures() + " " + las), 0);
  ASSERT_EQ(sh(python() + " " + fixtures() + "/make_lax.py " + las + " " + dir + "/grid.lax --max-points 20 >/dev/null"), 0);
  for (int order = 0; order < 2; order++)
  {
    SCOPED_TRACE(order);
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(las.c_str()));
    LASindex* index = new LASindex();
    ASSERT_TRUE(index->read(las.c_str()));
    if (order == 0)
    {
      reader.set_index(index);
      reader.inside_rectangle(2.0, 3.0, 5.0, 6.0);
    }
    else
    {
      reader.inside_rectangle(2.0, 3.0, 5.0, 6.0);
      reader.set_index(index);
    }
    int n = 0;
    while (reader.read_point())
    {
      const F64 x = reader.point.get_x(), y = reader.point.get_y();
      EXPECT_TRUE(x >= 2.0 && x < 5.0 && y >= 3.0 && y < 6.0) << x << " " << y;
      n++;
    }
    EXPECT_EQ(n, 9);
    EXPECT_LT(reader.p_count, 400);   // only the runs the index names were read
  }
  sh("rm -rf '" + dir + "'");
}
