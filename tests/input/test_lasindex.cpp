#include <gtest/gtest.h>

#include "input/lasindex.hpp"
#include "input/lasinterval.hpp"
#include "input/lasquadtree.hpp"

#include "base/bytestreamin.hpp"

#include "test_support.hpp"

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{
// Little-endian bytes of a LAX file, written field by field.
struct Lax
{
  std::vector<U8> b;
  Lax& tag(const char* t) { b.insert(b.end(), t, t + 4); return *this; }
  Lax& u32(U32 v) { for (int i = 0; i < 4; i++) b.push_back((U8)(v >> (8 * i))); return *this; }
  Lax& i32(I32 v) { return u32((U32)v); }
  Lax& f32(F32 v) { U32 u; memcpy(&u, &v, 4); return u32(u); }
  // header up to the interval block, with or without the "LASQ" part
  static Lax header(U32 levels, F32 min_x, F32 max_x, F32 min_y, F32 max_y, bool lasq = true)
  {
    Lax l;
    l.tag("LASX").u32(0).tag("LASS").u32(0);
    if (lasq) l.tag("LASQ").u32(0).u32(levels); else l.u32(levels);
    l.u32(0).u32(0).f32(min_x).f32(max_x).f32(min_y).f32(max_y);
    return l;
  }
  Lax& cell(I32 index, const std::vector<std::pair<U32, U32>>& runs)
  {
    U32 n = 0;
    for (auto& r : runs) n += r.second - r.first + 1;
    i32(index).u32((U32)runs.size()).u32(n);
    for (auto& r : runs) u32(r.first).u32(r.second);
    return *this;
  }
};

BOOL read_index(LASindex& index, const std::vector<U8>& bytes)
{
  ByteStreamInArrayLE stream(bytes.data(), (I64)bytes.size());
  return index.read(&stream);
}

std::vector<std::pair<U32, U32>> runs_of(LASindex& index)
{
  std::vector<std::pair<U32, U32>> out;
  while (index.has_intervals()) out.push_back({index.start, index.end});
  return out;
}

// A full tree of two levels over [0,100]^2: the 16 cells of level 2 (cell
// indices 5 to 20) each hold ten points, cell c the points (c-5)*10 to +9.
std::vector<U8> full_grid_lax()
{
  Lax l = Lax::header(2, 0, 100, 0, 100);
  l.tag("LASV").u32(0).u32(16);
  for (I32 c = 5; c <= 20; c++) l.cell(c, {{(U32)(c - 5) * 10, (U32)(c - 5) * 10 + 9}});
  return l.b;
}

std::vector<I32> intersected(LASquadtree* tree)
{
  std::vector<I32> out;
  if (tree->get_intersected_cells())
    while (tree->has_more_cells()) out.push_back(tree->current_cell);
  return out;
}
} // namespace

TEST(LASquadtree, CellNumberingAndGeometry)
{
  LASquadtree t;
  EXPECT_EQ(0u, t.level_offset[0]);
  EXPECT_EQ(21u, t.level_offset[3]);
  EXPECT_EQ(1431655765u, t.level_offset[16]);
  EXPECT_EQ(1431655765u, t.level_offset[23]);
  EXPECT_EQ(3u, t.get_level(21));
  EXPECT_EQ(2u, t.get_level(20));
  EXPECT_EQ(7, t.get_level_index(28, 3));
  EXPECT_EQ(28, t.get_cell_index(7, 3));

  ASSERT_TRUE(t.setup(0, 8, 0, 8, 0, 0, 2));
  F32 min[2], max[2];
  // level index 14 = digits 3 (north-east of the root), then 2 (north-west)
  t.get_cell_bounding_box(14, min, max);
  EXPECT_EQ(4.0f, min[0]); EXPECT_EQ(6.0f, max[0]);
  EXPECT_EQ(6.0f, min[1]); EXPECT_EQ(8.0f, max[1]);
  // a sub-tree: the north-east quadrant of [0,8]^2 at level 1
  ASSERT_TRUE(t.setup(0, 8, 0, 8, 1, 3, 2));
  EXPECT_EQ(4.0f, t.min_x); EXPECT_EQ(8.0f, t.max_x);
  EXPECT_EQ(4.0f, t.min_y); EXPECT_EQ(8.0f, t.max_y);
  EXPECT_EQ((I32)(t.level_offset[3] + (3u << 4) + 5u), t.get_cell_index(5, 2));
  EXPECT_EQ(5, t.get_level_index(t.get_cell_index(5, 2), 2));

  // levels far beyond the 32 bits of a level index (a level read from a file)
  // answer at once, with the box that plain halving in F32 converges to
  struct Box { F32 min_x, max_x, min_y, max_y; } boxes[] = {
    {1000.5f, 2000.25f, -7.0f, 3.0e9f}, {-3.0e38f, 3.0e38f, 1.0f, 1.0000001f}};
  for (const Box& b : boxes)
  {
    ASSERT_TRUE(t.setup(b.min_x, b.max_x, b.min_y, b.max_y, 0, 0, 0));
    F32 expected_max_x = b.max_x, expected_max_y = b.max_y;
    for (int l = 0; l < 1000; l++)
    {
      expected_max_x = (b.min_x + expected_max_x) / 2.0f;
      expected_max_y = (b.min_y + expected_max_y) / 2.0f;
    }
    for (U32 level : {1000u, 0xFFFFFFFFu})
    {
      t.get_cell_bounding_box(0, level, min, max);
      EXPECT_EQ(b.min_x, min[0]);
      EXPECT_EQ(b.min_y, min[1]);
      EXPECT_EQ(expected_max_x, max[0]) << level;
      EXPECT_EQ(expected_max_y, max[1]) << level;
    }
  }
}

TEST(LASquadtree, QueryBoundariesAndChildChoice)
{
  LASindex index;
  ASSERT_TRUE(read_index(index, full_grid_lax()));
  LASquadtree* tree = index.get_spatial();
  struct Row
  {
    const char* what;
    F64 min_x, min_y, max_x, max_y;
    size_t cells;
    F32 cells_min_x, cells_max_x; // every reported cell lies within
  } rows[] = {
    {"touches the west side", -10, 0, 0, 100, 0, 0, 0},
    {"touches the south side", 0, -10, 100, 0, 0, 0, 0},
    {"touches the east side: tested further", 100, 0, 110, 100, 4, 75, 100},
    {"max_x on the root midpoint: west only", 0, 0, 50, 100, 8, 0, 50},
    {"min_x on the root midpoint: east only", 50, 0, 100, 100, 8, 50, 100},
    {"inside one cell", 60, 60, 70, 70, 1, 50, 75},
    {"whole tree", -1, -1, 101, 101, 16, 0, 100},
  };
  for (const Row& r : rows)
  {
    U32 n = tree->intersect_rectangle(r.min_x, r.min_y, r.max_x, r.max_y);
    std::vector<I32> cells = intersected(tree);
    ASSERT_EQ(r.cells, n) << r.what;
    ASSERT_EQ(r.cells, cells.size()) << r.what;
    for (I32 c : cells)
    {
      F32 min[2], max[2];
      tree->get_cell_bounding_box(tree->get_level_index(c, 2), 2, min, max);
      EXPECT_LE(r.cells_min_x, min[0]) << r.what;
      EXPECT_GE(r.cells_max_x, max[0]) << r.what;
    }
    EXPECT_EQ(r.cells != 0, index.intersect_rectangle(r.min_x, r.min_y, r.max_x, r.max_y)) << r.what;
  }
  // a tile is summed in F32 and tested like a rectangle
  EXPECT_EQ(1u, tree->intersect_tile(60, 60, 10));
  EXPECT_EQ(0u, tree->intersect_tile(-10, 0, 10));
  // circles: a cell is reported when the centre is inside, or the circle reaches
  // it; a cell whose corner lies exactly on the circle is not reported
  EXPECT_EQ(1u, tree->intersect_circle(60, 60, 1));
  EXPECT_EQ(std::vector<I32>({5 + 12}), intersected(tree)); // level index 12: x and y 50 to 75
  // from (22, 21) the cell corner (25, 25) is at distance 5 exactly
  EXPECT_EQ(3u, tree->intersect_circle(22, 21, 5.0));
  EXPECT_EQ(4u, tree->intersect_circle(22, 21, 5.000001));
}

TEST(LASinterval, MergeThresholdSingleCellAndDuplicates)
{
  struct Row
  {
    const char* what;
    std::vector<std::pair<U32, U32>> cell5, cell6;
    std::vector<std::pair<U32, U32>> expected;
  } rows[] = {
    {"gap of 1001 stays two runs", {{0, 99}}, {{1100, 1199}}, {{0, 99}, {1100, 1199}}},
    {"gap of 1000 joins", {{0, 99}}, {{1099, 1199}}, {{0, 1199}}},
    {"nested runs join without shrinking", {{0, 5000}}, {{10, 20}, {7000, 7001}}, {{0, 5000}, {7000, 7001}}},
    {"a single cell is used unmerged", {{0, 9}, {20, 29}}, {}, {{0, 9}, {20, 29}}},
  };
  for (const Row& r : rows)
  {
    Lax l = Lax::header(1, 0, 100, 0, 100);
    l.tag("LASV").u32(0).u32(r.cell6.empty() ? 1 : 2);
    l.cell(1, r.cell5);
    if (!r.cell6.empty()) l.cell(2, r.cell6);
    LASindex index;
    ASSERT_TRUE(read_index(index, l.b)) << r.what;
    ASSERT_TRUE(index.intersect_rectangle(0, 0, 100, 40)) << r.what; // the two southern cells
    EXPECT_EQ(r.expected, runs_of(index)) << r.what;
  }

  // a cell index seen twice keeps its first record
  Lax l = Lax::header(1, 0, 100, 0, 100);
  l.tag("LASV").u32(0).u32(2).cell(1, {{3, 4}}).cell(1, {{7, 900}});
  LASindex index;
  ASSERT_TRUE(read_index(index, l.b));
  ASSERT_TRUE(index.intersect_rectangle(0, 0, 10, 10));
  EXPECT_EQ((std::vector<std::pair<U32, U32>>{{3, 4}}), runs_of(index));
  EXPECT_EQ(1u, index.get_interval()->get_number_cells());
  // a query whose cells hold no interval finds nothing
  EXPECT_FALSE(index.intersect_rectangle(60, 60, 70, 70));
  EXPECT_FALSE(index.has_intervals());
}

TEST(LASindex, ReadsBothHeaderFormsAndRefusesDamagedFiles)
{
  // without "LASQ" the levels follow the type directly; both read the same
  for (bool lasq : {true, false})
  {
    Lax l = Lax::header(2, 0, 100, 0, 100, lasq);
    l.tag("LASV").u32(0).u32(1).cell(17, {{0, 9}});
    LASindex index;
    ASSERT_TRUE(read_index(index, l.b));
    EXPECT_EQ(2u, index.get_spatial()->levels);
    EXPECT_EQ(100.0f, index.get_spatial()->max_y);
    EXPECT_FALSE(index.intersect_rectangle(60, 0, 70, 10)); // an unregistered cell
    ASSERT_TRUE(index.intersect_rectangle(60, 60, 70, 70)); // cell 17: x and y 50 to 75
    EXPECT_EQ((std::vector<std::pair<U32, U32>>{{0, 9}}), runs_of(index));
  }

  std::vector<U8> good = full_grid_lax();
  auto truncated = [&](size_t n) { return std::vector<U8>(good.begin(), good.begin() + n); };
  auto patched = [&](size_t at, std::vector<U8> bytes) {
    std::vector<U8> b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  struct Row
  {
    std::vector<U8> bytes;
    const char* message;
  } rows[] = {
    {truncated(2), "ERROR (LASindex): reading signature\n"},
    {patched(0, {'L', 'A', 'S', 'Z'}), "ERROR (LASindex): wrong signature LASZ instead of 'LASX'\n"},
    {truncated(6), "ERROR (LASindex): reading version\n"},
    {truncated(9), "ERROR (LASquadtree): reading LASspatial signature\n"
                   "ERROR (LASindex): cannot read LASspatial (LASquadtree)\n"},
    {patched(12, {1, 0, 0, 0}), "ERROR (LASquadtree): unknown LASspatial type 1\n"
                                "ERROR (LASindex): cannot read LASspatial (LASquadtree)\n"},
    {truncated(26), "ERROR (LASquadtree): reading levels\n"
                    "ERROR (LASindex): cannot read LASspatial (LASquadtree)\n"},
    {truncated(50), "ERROR (LASquadtree): reading max_y\n"
                    "ERROR (LASindex): cannot read LASspatial (LASquadtree)\n"},
    {patched(24, {16, 0, 0, 0}), "ERROR (LASquadtree): 16 levels are more than the 15 a quadtree can have\n"
                                 "ERROR (LASindex): cannot read LASspatial (LASquadtree)\n"},
    {patched(52, {'L', 'A', 'S', 'W'}), "ERROR (LASinterval): wrong signature LASW instead of 'LASV'\n"
                                        "ERROR (LASindex): reading LASinterval\n"},
    {truncated(66), "ERROR (LASinterval): reading cell index\n"
                    "ERROR (LASindex): reading LASinterval\n"},
    {truncated(76), "ERROR (LASinterval): reading start 0 of interval\n"
                    "ERROR (LASindex): reading LASinterval\n"},
    {truncated(80), "ERROR (LASinterval): reading end 0 of interval\n"
                    "ERROR (LASindex): reading LASinterval\n"},
    {patched(76, {20, 0, 0, 0}), "ERROR (LASinterval): start 20 of interval is above its end 9\n"
                                 "ERROR (LASindex): reading LASinterval\n"},
    {patched(64, {0xFF, 0xFF, 0xFF, 0xFF}), "ERROR (LASindex): cell index -1 is outside the quadtree of 2 levels\n"},
    {patched(64, {21, 0, 0, 0}), "ERROR (LASindex): cell index 21 is outside the quadtree of 2 levels\n"},
  };
  for (const Row& r : rows)
  {
    LASindex index;
    CaptureStderr();
    EXPECT_FALSE(read_index(index, r.bytes));
    EXPECT_EQ(r.message, GetCapturedStderr());
  }
}

// An index without any cell names no point, whatever its depth: queries end
// at once instead of listing every cell of the deepest level.
TEST(LASindex, IndexWithoutCellsFindsNothing)
{
  Lax l = Lax::header(15, 0, 100, 0, 100);
  l.tag("LASV").u32(0).u32(0);
  LASindex index;
  ASSERT_TRUE(read_index(index, l.b));
  EXPECT_FALSE(index.intersect_rectangle(-1, -1, 101, 101));
  EXPECT_EQ(0u, index.cells);
  EXPECT_FALSE(index.intersect_tile(0, 0, 100));
  EXPECT_FALSE(index.intersect_circle(50, 50, 80));
  EXPECT_FALSE(index.has_intervals());
}

TEST(LASindex, LaxFileNames)
{
  const char* rows[][2] = {
    {"cloud.las", "cloud.lax"}, {"cloud.tnx", "cloud.lax"}, {"CLOUD.LAS", "CLOUD.LAX"},
    {"CLOUD.TNX", "CLOUD.LAX"}, {"strip.bin", "strip.lax"}, {"strip.BIN", "strip.lax"},
    {"flight.qi", "flightlax"}, {"dir.las/a.bin", "dir.las/a.bix"}, {"a.Las", "a.lax"},
  };
  for (auto& r : rows) EXPECT_EQ(r[1], LASindex::get_lax_file_name(r[0])) << r[0];
  EXPECT_EQ("", LASindex::get_lax_file_name("ab"));
}

// An index made by an independent script from the file layout, over points in
// an order with runs: every point inside a random query lies in one of the
// runs the index names, and small queries do not name every point.
TEST(LASindex, CoversEveryPointOfRandomQueries)
{
  testsupport::ScratchDir dir;
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<F64> u(0.0, 1.0);
  const int n = 6000;
  std::vector<F64> xy;
  // a scan in strips with noise, then a random part: cells get several runs
  for (int i = 0; i < n; i++)
  {
    F64 x, y;
    if (i < 4000) { x = 1000.0 + (i % 400) * 2.5 + u(rng); y = 5000.0 + (i / 400) * 100.0 + 90.0 * u(rng); }
    else { x = 1000.0 + 1000.0 * u(rng); y = 5000.0 + 1000.0 * u(rng); }
    xy.push_back(std::round(x * 100.0) / 100.0);
    xy.push_back(std::round(y * 100.0) / 100.0);
  }
  std::string pts = dir.file("points.xy"), lax = dir.file("points.lax");
  ASSERT_TRUE(testsupport::write_file(pts, std::string((const char*)xy.data(), xy.size() * sizeof(F64))));
  for (const char* form : {"", "--no-lasq"})
  {
    std::vector<std::string> args = {testsupport::fixture_script("make_lax.py"), pts, lax, "--xy", "--levels", "8", "--max-points", "40", "--shuffle-cells", "3"};
    if (*form) args.push_back(form);
    ASSERT_EQ(0, testsupport::run_python(args));
    FILE* f = fopen(lax.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    LASindex index;
    ASSERT_TRUE(index.read(f));
    fclose(f);
    size_t total_named = 0, total_inside = 0;
    for (int kind = 0; kind < 3; kind++)
    {
      for (int q = 0; q < 50; q++)
      {
        const F64 cx = 950.0 + 1100.0 * u(rng), cy = 4950.0 + 1100.0 * u(rng), s = 5.0 + 150.0 * u(rng);
        BOOL found;
        std::vector<bool> inside(n);
        if (kind == 0)
        {
          found = index.intersect_rectangle(cx, cy, cx + s, cy + 0.7 * s);
          for (int i = 0; i < n; i++) inside[i] = cx <= xy[2 * i] && xy[2 * i] < cx + s && cy <= xy[2 * i + 1] && xy[2 * i + 1] < cy + 0.7 * s;
        }
        else if (kind == 1)
        {
          const F32 llx = (F32)cx, lly = (F32)cy, size = (F32)s;
          const F32 urx = llx + size, ury = lly + size;
          found = index.intersect_tile(llx, lly, size);
          for (int i = 0; i < n; i++) inside[i] = llx <= xy[2 * i] && xy[2 * i] < urx && lly <= xy[2 * i + 1] && xy[2 * i + 1] < ury;
        }
        else
        {
          found = index.intersect_circle(cx, cy, s);
          for (int i = 0; i < n; i++)
          {
            const F64 dx = xy[2 * i] - cx, dy = xy[2 * i + 1] - cy;
            inside[i] = dx * dx + dy * dy < s * s;
          }
        }
        std::vector<bool> named(n, false);
        U32 last_end = 0;
        bool first = true;
        while (found && index.has_intervals())
        {
          ASSERT_LE(index.start, index.end);
          ASSERT_LT(index.end, (U32)n);
          if (!first)
          {
            ASSERT_GT(index.start, last_end) << "runs ascend and do not overlap";
          }
          first = false;
          last_end = index.end;
          for (U32 i = index.start; i <= index.end; i++) named[i] = true;
        }
        size_t inside_count = 0, named_count = 0;
        for (int i = 0; i < n; i++)
        {
          if (inside[i]) { inside_count++; ASSERT_TRUE(named[i]) << "kind " << kind << " query " << q << " point " << i; }
          if (named[i]) named_count++;
        }
        total_named += named_count;
        total_inside += inside_count;
      }
    }
    EXPECT_GT(total_inside, 1000u);
    EXPECT_LT(total_named, (size_t)150 * n / 2) << "the index prunes";
  }
}

namespace
{
LASinterval* occupancy_interval = nullptr;
BOOL occupancy_cell_exists(I32 cell_index) { return occupancy_interval->get_cell(cell_index); }
} // namespace

// The occupancy raster of the window front end: pixel (x, y) at bit
// y * 2^levels + x, from the south-west corner; a registered cell covers its
// whole square.
TEST(LASquadtree, RasterOccupancy)
{
  // two levels: the south-west cell of level 2 (cell 5) and the whole
  // north-east quadrant of level 1 (cell 4)
  Lax l = Lax::header(2, 0, 100, 0, 100);
  l.tag("LASV").u32(0).u32(2).cell(5, {{0, 9}}).cell(4, {{10, 19}});
  LASindex index;
  ASSERT_TRUE(read_index(index, l.b));
  occupancy_interval = index.get_interval();
  U32* raster = index.get_spatial()->raster_occupancy(occupancy_cell_exists);
  ASSERT_NE(nullptr, raster);
  EXPECT_EQ((1u << 0) | (1u << 10) | (1u << 11) | (1u << 14) | (1u << 15), raster[0]);
  delete[] raster;
  // at level 3 the same cells cover 4 + 16 of the 64 pixels
  raster = index.get_spatial()->raster_occupancy(occupancy_cell_exists, 3);
  U32 bits = 0;
  for (int w = 0; w < 2; w++) bits += (U32)__builtin_popcount(raster[w]);
  EXPECT_EQ(4u + 16u, bits);
  delete[] raster;
  occupancy_interval = nullptr;
}
