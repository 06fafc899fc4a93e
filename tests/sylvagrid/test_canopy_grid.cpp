// Grid derivation per input file: corner, size, query, skips and errors.
#include "tools/sylvagrid/canopygrid.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace
{
CanopyGridInput box(F64 min_x, F64 min_y, F64 max_x, F64 max_y)
{
  CanopyGridInput in;
  in.file_name = "t.las";
  in.min_x = min_x; in.min_y = min_y; in.max_x = max_x; in.max_y = max_y;
  return in;
}
} // namespace

TEST(CanopyGrid, DerivationTable)
{
  struct Row
  {
    const char* what;
    std::function<void(CanopyOptions&, CanopyGridInput&)> setup;
    CanopyGridResult result;
    F64 ll_x, ll_y;
    I32 ncols, nrows;
    BOOL query;
    const char* messages;
  };
  auto none = [](CanopyOptions&, CanopyGridInput&) {};
  const Row rows[] = {
    {"header box", none, CANOPY_GRID_OK, 100, 200, 10, 10, FALSE, ""},
    {"max on a grid line keeps its column", [](CanopyOptions&, CanopyGridInput& in) { in.max_x = 300.0; },
     CANOPY_GRID_OK, 100, 200, 11, 10, FALSE, ""},
    {"offset applied before snapping", [](CanopyOptions& o, CanopyGridInput&) {
       o.step = 10; o.step_given = TRUE; o.grid_ll_x = 5; o.grid_ll_y = 5; },
     CANOPY_GRID_OK, 95, 195, 21, 21, FALSE, ""},
    // an origin that single precision cannot hold: the corner on it stays
    {"corner on an offset grid", [](CanopyOptions& o, CanopyGridInput&) {
       o.step = 10; o.step_given = TRUE; o.grid_ll_x = 100.3; o.grid_ll_y = 201.7; o.ll_given = TRUE; o.ll_x = 100.3; o.ll_y = 201.7; },
     CANOPY_GRID_OK, 100.3, 201.7, 20, 20, TRUE, ""},
    {"corner on a projected offset grid", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 10; o.step_given = TRUE; o.grid_ll_x = 470002.3; o.grid_ll_y = 5550001.7; o.ll_given = TRUE;
       o.ll_x = 470002.3; o.ll_y = 5550001.7; in = box(470002.3, 5550001.7, 470042.29, 5550031.69); },
     CANOPY_GRID_OK, 470002.3, 5550001.7, 4, 3, TRUE, ""},
    // the maximum of a rectangle or circle query is outside it
    {"area maximum on grid lines", [](CanopyOptions&, CanopyGridInput& in) { in.max_x = 300.0; in.max_y = 400.0; in.max_excluded = TRUE; },
     CANOPY_GRID_OK, 100, 200, 10, 10, FALSE, ""},
    {"area maximum off grid lines", [](CanopyOptions&, CanopyGridInput& in) { in.max_excluded = TRUE; },
     CANOPY_GRID_OK, 100, 200, 10, 10, FALSE, ""},
    // decimal steps: a maximum or a typed corner on a grid line up to the
    // rounding of the quotient (6.000000000000001, 15337.999999999998)
    {"area maximum on a decimal grid line", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 65.6; o.step_given = TRUE; in = box(0, 0, 393.6, 393.6); in.max_excluded = TRUE; },
     CANOPY_GRID_OK, 0, 0, 6, 6, FALSE, ""},
    {"corner on a decimal grid line", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 0.002; o.step_given = TRUE; o.ll_given = TRUE; o.ll_x = -81.0; o.ll_y = 30.676;
       o.ncols = 5; o.ncols_given = TRUE; o.nrows = 5; o.nrows_given = TRUE; in = box(-81.0, 30.66, -80.99, 30.7); },
     CANOPY_GRID_OK, -81.0, 30.676, 5, 5, TRUE, ""},
    {"corner on a decimal -grid_ll grid", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 0.3; o.step_given = TRUE; o.grid_ll_y = 9.3; o.ll_given = TRUE; o.ll_x = 0; o.ll_y = 9.3;
       o.ncols = 1; o.ncols_given = TRUE; o.nrows = 1; o.nrows_given = TRUE; in = box(0.1, 9.3, 0.1, 9.5); },
     CANOPY_GRID_OK, 0, 9.3, 1, 1, TRUE, ""},
    // a box's extremes on decimal grid lines (0.6 / 0.1 is 5.999999999999999,
    // 4.35 / 0.05 is 86.99999999999999) lie on them, as their points do
    {"box on decimal grid lines", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 0.1; o.step_given = TRUE; in = box(0.1, 0.15, 0.6, 0.15); },
     CANOPY_GRID_OK, 0.1, 0.1, 6, 1, FALSE, ""},
    {"box minimum short of its line", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 0.05; o.step_given = TRUE; in = box(4.35, 0, 4.5, 0.01); },
     CANOPY_GRID_OK, 4.35, 0, 4, 1, FALSE, ""},
    {"original box on decimal grid lines", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 0.05; o.step_given = TRUE; o.use_orig_bb = TRUE; in.has_original = TRUE;
       in.original_min_x = 4.35; in.original_min_y = 0; in.original_max_x = 4.6; in.original_max_y = 0.04; },
     CANOPY_GRID_OK, 4.35, 0, 6, 1, TRUE, ""},
    {"area of no width", [](CanopyOptions&, CanopyGridInput& in) { in.max_x = 100.0; in.max_excluded = TRUE; },
     CANOPY_GRID_OK, 100, 200, 1, 10, FALSE, ""},
    // near 0: a box computed from a file offset by 30.676 (its minimum 0 is
    // -3.6e-15), a corner a script summed to -5.6e-17 for 0, and corners on
    // the box's maximum 0.3 (0.1 * 3 is 0.30000000000000004)
    {"box near 0 of a far offset", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 0.5; o.step_given = TRUE; in = box(0.001 * -30676 + 30.676, 0.001 * -30676 + 30.676, 0.001 * -30175 + 30.676, 0.001 * -30176 + 30.676);
       in.x_offset = in.y_offset = 30.676; },
     CANOPY_GRID_OK, 0, 0, 2, 2, FALSE, ""},
    {"corner summed to about 0", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 0.1; o.step_given = TRUE; o.ll_given = TRUE; o.ll_x = 0.3 - 3 * 0.1; o.ll_y = -0.3 + 3 * 0.1;
       o.ncols = 3; o.ncols_given = TRUE; o.nrows = 3; o.nrows_given = TRUE; in = box(0, 0, 0.3, 0.3); },
     CANOPY_GRID_OK, 0, 0, 3, 3, TRUE, ""},
    {"lower left x on the box maximum", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 0.1; o.step_given = TRUE; o.ll_given = TRUE; o.ll_x = 0.3; o.ll_y = 0;
       o.ncols = 2; o.ncols_given = TRUE; o.nrows = 4; o.nrows_given = TRUE; in = box(0, 0, 0.3, 0.3); },
     CANOPY_GRID_OK, 0.3, 0, 2, 4, TRUE, ""},
    {"lower left y on the box maximum", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 0.1; o.step_given = TRUE; o.ll_given = TRUE; o.ll_x = 0; o.ll_y = 0.3;
       o.ncols = 4; o.ncols_given = TRUE; o.nrows = 2; o.nrows_given = TRUE; in = box(0, 0, 0.3, 0.3); },
     CANOPY_GRID_OK, 0, 0.3, 4, 2, TRUE, ""},
    {"lower left a quantum above the box maximum", [](CanopyOptions& o, CanopyGridInput& in) {
       o.step = 0.1; o.step_given = TRUE; o.ll_given = TRUE; o.ll_x = 0; o.ll_y = 0.4;
       o.ncols = 4; o.ncols_given = TRUE; o.nrows = 2; o.nrows_given = TRUE; in = box(0, 0, 0.3, 0.39); },
     CANOPY_GRID_SKIP, 0, 0, 0, 0, FALSE, "WARNING: lower left y is above bounding box of 't.las'. skipping ...\n"},
    {"lower left and size given", [](CanopyOptions& o, CanopyGridInput&) {
       o.step = 10; o.step_given = TRUE; o.ll_given = TRUE; o.ll_x = 103; o.ll_y = 207;
       o.ncols = 5; o.ncols_given = TRUE; o.nrows = 4; o.nrows_given = TRUE; },
     CANOPY_GRID_OK, 100, 200, 5, 4, TRUE, ""},
    {"lower left right of the box", [](CanopyOptions& o, CanopyGridInput&) { o.ll_given = TRUE; o.ll_x = 400; },
     CANOPY_GRID_SKIP, 0, 0, 0, 0, FALSE, "WARNING: lower left x is right of bounding box of 't.las'. skipping ...\n"},
    {"upper right left of the box", [](CanopyOptions& o, CanopyGridInput&) {
       o.ll_given = TRUE; o.ll_x = 0; o.ll_y = 0; o.ncols = 2; o.ncols_given = TRUE; },
     CANOPY_GRID_SKIP, 0, 0, 0, 0, FALSE, "WARNING: upper right x is left of bounding box of 't.las'. skipping ...\n"},
    {"upper right below the box", [](CanopyOptions& o, CanopyGridInput&) { o.nrows = 1; o.nrows_given = TRUE; o.ll_given = TRUE; o.ll_x = 100; o.ll_y = 0; },
     CANOPY_GRID_SKIP, 0, 0, 0, 0, FALSE, "WARNING: upper right x is below bounding box of 't.las'. skipping ...\n"},
    {"no tiling", [](CanopyOptions& o, CanopyGridInput&) { o.use_tile_bb = TRUE; },
     CANOPY_GRID_ERROR, 0, 0, 0, 0, FALSE, "ERROR: no tiling information. maybe '-use_orig_bb' ... ?\n"},
    {"tile box", [](CanopyOptions& o, CanopyGridInput& in) {
       o.use_tile_bb = TRUE; o.verbose = TRUE; o.step_given = TRUE;
       in.has_tile = TRUE; in.tile_min[0] = 0; in.tile_min[1] = 1000; in.tile_max[0] = 1000; in.tile_max[1] = 2000; },
     CANOPY_GRID_OK, 0, 1000, 50, 50, TRUE, "using tile bounding box. llx/lly are 0/1000. ncols/nrows are 50/50.\n"},
    {"no original", [](CanopyOptions& o, CanopyGridInput&) { o.use_orig_bb = TRUE; },
     CANOPY_GRID_ERROR, 0, 0, 0, 0, FALSE, "ERROR: no original information. maybe '-use_tile_bb' ... ?\n"},
    {"original box", [](CanopyOptions& o, CanopyGridInput& in) {
       o.use_orig_bb = TRUE; in.has_original = TRUE;
       in.original_min_x = 10; in.original_min_y = 30; in.original_max_x = 210; in.original_max_y = 59.99; },
     CANOPY_GRID_OK, 0, 20, 11, 2, TRUE, ""},
    {"geographic", [](CanopyOptions& o, CanopyGridInput& in) {
       o.verbose = TRUE; in.min_x = 10.0011; in.max_x = 10.0089; in.min_y = 50.0011; in.max_y = 50.0049; },
     CANOPY_GRID_OK, 10.0, 50.0, 5, 3, FALSE,
     "step size was unspecified. set to 0.002 degree.\nncols was unspecified. set to 5.\nnrows was unspecified. set to 3.\n"},
    {"zero columns", [](CanopyOptions& o, CanopyGridInput&) { o.ncols_given = TRUE; o.ncols = 0; },
     CANOPY_GRID_ERROR, 0, 0, 0, 0, FALSE, "ERROR: cannot grid 't.las' with 0 columns and 10 rows\n"},
    // a size below one cell is an error, not a grid that misses the box
    {"negative columns left of the box", [](CanopyOptions& o, CanopyGridInput&) {
       o.ll_given = TRUE; o.ll_x = 0; o.ll_y = 200; o.ncols_given = TRUE; o.ncols = -5; },
     CANOPY_GRID_ERROR, 0, 0, 0, 0, FALSE, "ERROR: cannot grid 't.las' with -5 columns and 10 rows\n"},
    {"zero rows below the box", [](CanopyOptions& o, CanopyGridInput&) {
       o.ll_given = TRUE; o.ll_x = 100; o.ll_y = 0; o.nrows_given = TRUE; o.nrows = 0; },
     CANOPY_GRID_ERROR, 0, 0, 0, 0, FALSE, "ERROR: cannot grid 't.las' with 10 columns and 0 rows\n"},
    {"too many cells", [](CanopyOptions& o, CanopyGridInput& in) { o.step = 0.001; o.step_given = TRUE; in.max_x = 1e5; in.max_y = 1e5; },
     CANOPY_GRID_ERROR, 0, 0, 0, 0, FALSE, "ERROR: cannot grid 't.las' with 99900001 columns and 99800001 rows\n"},
  };
  for (const Row& row : rows)
  {
    CanopyOptions o;
    CanopyGridInput in = box(100.0, 200.0, 299.99, 399.5);
    row.setup(o, in);
    CanopyGrid g;
    testing::internal::CaptureStderr();
    const CanopyGridResult result = derive_canopy_grid(o, in, g);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.messages) << row.what;
    EXPECT_EQ(result, row.result) << row.what;
    if (result != CANOPY_GRID_OK) continue;
    EXPECT_NEAR(g.ll_x, row.ll_x, 1e-9) << row.what;
    EXPECT_NEAR(g.ll_y, row.ll_y, 1e-9) << row.what;
    if (o.ll_given && o.grid_ll_x == o.ll_x)
    {
      EXPECT_EQ(g.ll_x, o.ll_x) << row.what;
    }
    if (o.ll_given && o.grid_ll_y == o.ll_y)
    {
      EXPECT_EQ(g.ll_y, o.ll_y) << row.what;
    }
    EXPECT_EQ(g.ncols, row.ncols) << row.what;
    EXPECT_EQ(g.nrows, row.nrows) << row.what;
    EXPECT_EQ(g.query, row.query) << row.what;
    // the corner cell is the global cell of the corner, and the box lies inside the grid
    EXPECT_EQ(g.col_of(g.ll_x + g.step / 2), g.min_col) << row.what;
    EXPECT_EQ(g.row_of(g.ll_y + g.step / 2), g.min_row) << row.what;
    if (!o.ncols_given && !o.use_tile_bb)
    {
      const F64 bx = o.use_orig_bb ? in.original_max_x : in.max_x;
      if (!in.max_excluded)
      {
        EXPECT_LE(g.col_of(bx), g.max_col) << row.what;
      }
    }
  }
}

TEST(CanopyGrid, GeographicOffsetUsesTheFilesOwnStep)
{
  // -grid_ll without -step on a geographic file: the offset is reduced by 0.002, not by 20
  CanopyOptions o;
  o.grid_ll_x = 0.001;
  o.grid_ll_y = 0.0005;
  CanopyGridInput in = box(10.0031, 50.0031, 10.0089, 50.0089);
  CanopyGrid g;
  ASSERT_EQ(derive_canopy_grid(o, in, g), CANOPY_GRID_OK);
  EXPECT_EQ(g.grid_off_x, 0.001);
  EXPECT_EQ(g.grid_off_y, 0.0005);
  EXPECT_LE(g.ll_x, in.min_x);
  EXPECT_GT(g.ll_x + g.step, in.min_x);
  EXPECT_LE(g.ll_y, in.min_y);
  EXPECT_GT(g.ll_y + g.step, in.min_y);
  EXPECT_EQ(g.col_of(in.max_x) - g.min_col + 1, g.ncols);
}

// The cell of a point computed as scale * X + offset, as readers compute it,
// against the exact decimals: floor((offset + X * scale) / step). Far from 0
// at a fine scale factor a few units in the last place of the offset reach
// the quantum: a point one quantum below a line (half a quantum, for an
// offset between two quanta of the lines) lies below it, one on it lies on
// it. The twins: points on lines near 0 whose quotients round below them
// (0.6 / 0.1, a file offset by 30.676) stay on their lines.
TEST(CanopyGrid, ALineHoldsOnlyPointsWithinAQuarterOfTheQuantum)
{
  struct Row
  {
    F64 scale, offset, step;
    I32 X;
    I64 cell;
    BOOL on; // on the line of the cell
  };
  const Row rows[] = {
    {1e-8, 4500000.0, 1.0, -1, 4499999, FALSE},
    {1e-8, 4500000.0, 1.0, 0, 4500000, TRUE},
    {1e-8, 4500000.0, 1.0, 1, 4500000, FALSE},
    {1e-8, 4500000.0, 0.3, 30000000, 15000001, TRUE}, // 4500000.3
    {1e-8, 4500000.0, 0.3, 29999999, 15000000, FALSE},
    {1e-7, 30000000.0, 1.0, -1, 29999999, FALSE},
    {1e-7, 30000000.0, 0.05, -1, 599999999, FALSE},
    {1e-7, 30000000.0, 0.05, 500000, 600000001, TRUE}, // 30000000.05
    {1e-7, 28000000.00000005, 1.0, -1, 27999999, FALSE}, // half a quantum below the line
    {1e-7, 28000000.00000005, 1.0, 0, 28000000, FALSE},
    {0.01, 3e12, 2.5, -1, 1199999999999, FALSE},
    {0.01, 3e12, 2.5, 0, 1200000000000, TRUE},
    {0.001, 30.676, 0.5, -30676, 0, TRUE},
    {0.001, 30.676, 0.5, -30176, 1, TRUE},
    {0.01, 0.0, 0.1, 60, 6, TRUE},
    {1e-8, 0.0, 1.0, -1, -1, FALSE},
    {1e-8, 0.0, 1.0, 0, 0, TRUE},
  };
  for (const Row& row : rows)
  {
    const F64 v = row.scale * row.X + row.offset;
    CanopyOptions o;
    o.step = row.step;
    o.step_given = TRUE;
    CanopyGridInput in = box(v - 5 * row.step, v - 5 * row.step, v + 5 * row.step, v + 5 * row.step);
    in.x_scale_factor = in.y_scale_factor = row.scale;
    in.x_offset = in.y_offset = row.offset;
    CanopyGrid g;
    ASSERT_EQ(derive_canopy_grid(o, in, g), CANOPY_GRID_OK);
    char what[128];
    snprintf(what, sizeof(what), "%d * %.17g + %.17g at step %.17g", (int)row.X, row.scale, row.offset, row.step);
    EXPECT_EQ(g.col_of(v), row.cell) << what;
    EXPECT_EQ(g.row_of(v), row.cell) << what;
    // the position in steps is the line's whole number only on it
    EXPECT_EQ(g.x_steps(v) == (F64)row.cell, (bool)row.on) << what;
    EXPECT_EQ(g.y_steps(v) == (F64)row.cell, (bool)row.on) << what;
  }
}
