#include "tools/sylvagrid/canopygrid.hpp"

#include <cfloat>
#include <cstdarg>
#include <cstdio>

namespace
{
// Largest number of cells a raster may have: its cells are addressed with
// 32-bit indices and every metric keeps one 32-bit value per cell.
const F64 MAX_CELLS = 2147483647.0;

// A value's quotient (v - off) / step carries the rounding of decimals that
// binary cannot hold (30.676 / 0.002 is 15337.999999999998): a quotient
// within a few ulps of the magnitudes it was computed from of a whole number
// counts as that line.
struct GridLine
{
  F64 q, near, tolerance;
  GridLine(F64 v, F64 step)
    : q(v / step), near(std::nearbyint(q)), tolerance(8.0 * DBL_EPSILON * std::fabs(v) / std::fabs(step))
  {
  }
  BOOL on_line() const { return std::fabs(q - near) <= tolerance; }
  F64 floor() const { return on_line() ? near : std::floor(q); }
};

// The largest tolerance of a grid line, in steps: a quarter of the file's
// quantum, so that a coordinate one quantum off a line (half a quantum, when
// the line lies between two) is never taken for one on it. No limit for a
// scale factor that is not positive (a damaged header).
F64 line_limit(F64 scale_factor, F64 step)
{
  const F64 limit = 0.25 * scale_factor / std::fabs(step);
  return (limit > 0.0) ? limit : HUGE_VAL;
}

// The grid offset: the distance of the requested grid origin from the grid
// lines through 0, reduced modulo the step, in double precision so that a
// corner given on the grid snaps onto itself.
F64 grid_offset(F64 grid_ll, F64 step)
{
  if (grid_ll == 0.0) return 0.0;
  return grid_ll - step * GridLine(grid_ll, step).floor();
}

// The columns (or rows) from the corner's global index k up to a box's
// maximum: a maximum that a point may have needs its own cell (the cell its
// point falls in, max_cell), one that no point reaches ends the last cell,
// also when it lies on a grid line up to rounding (max_steps is its position
// by the grid's line rule; an area of no width keeps one cell).
F64 cells_up_to(I64 max_cell, F64 max_steps, F64 k, BOOL max_excluded)
{
  const F64 with_max = (F64)max_cell - k + 1;
  if (!max_excluded) return with_max;
  const F64 n = std::ceil(max_steps) - k;
  return (n < 1.0) ? with_max : n;
}

// A message of the derivation, unless the caller asks only for the result.
void say(const CanopyGridInput& in, const char* format, ...)
{
  if (in.quiet) return;
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

BOOL valid_count(F64 count)
{
  return count >= 1.0 && count <= MAX_CELLS;
}
} // namespace

CanopyGridResult derive_canopy_grid(const CanopyOptions& o, const CanopyGridInput& in, CanopyGrid& g)
{
  g = CanopyGrid();
  g.geographic = (in.min_x >= -360.0) && (in.min_y >= -90.0) && (in.max_x <= 360.0) && (in.max_y <= 90.0) &&
                 (in.max_x - in.min_x <= 1.0) && (in.max_y - in.min_y <= 1.0);
  if (o.step_given)
  {
    g.step = o.step;
  }
  else
  {
    g.step = g.geographic ? 0.002 : 20.0;
    if (o.verbose) say(in, "step size was unspecified. set to %g %s.\n", g.step, g.geographic ? "degree" : "meter");
  }
  const F64 step = g.step;
  // the offsets belong to the step of this file
  g.grid_off_x = grid_offset(o.grid_ll_x, step);
  g.grid_off_y = grid_offset(o.grid_ll_y, step);
  const F64 off_x = g.grid_off_x, off_y = g.grid_off_y;
  // points, corners and box extents on a grid line up to the rounding of the
  // numbers they are computed from lie on it (CanopyGrid::col_of)
  g.line_tolerance = 8.0 * DBL_EPSILON / std::fabs(step);
  g.line_base_x = std::fabs(off_x) + std::fabs(o.grid_ll_x) + std::fabs(in.x_offset) + std::fabs(step);
  g.line_base_y = std::fabs(off_y) + std::fabs(o.grid_ll_y) + std::fabs(in.y_offset) + std::fabs(step);
  g.line_limit_x = line_limit(in.x_scale_factor, step);
  g.line_limit_y = line_limit(in.y_scale_factor, step);

  // the lower left corner snapped down onto the (offset) grid; k is its global index
  // (a corner of the command line on a grid line up to rounding stays on
  // it; a box's minimum snaps as its points fall: by the same rule)
  F64 kx = 0.0, ky = 0.0;
  auto snap = [&](F64 x, F64 y) {
    kx = (F64)g.col_of(x);
    ky = (F64)g.row_of(y);
    g.ll_x = step * kx + off_x;
    g.ll_y = step * ky + off_y;
  };
  F64 ncols = o.ncols, nrows = o.nrows;

  if (o.use_tile_bb)
  {
    if (!in.has_tile)
    {
      say(in, "ERROR: no tiling information. maybe '-use_orig_bb' ... ?\n");
      return CANOPY_GRID_ERROR;
    }
    snap(in.tile_min[0], in.tile_min[1]);
    if (!o.ncols_given)
      ncols = std::ceil(((F64)in.tile_max[0] - in.x_scale_factor - off_x) / step) - kx;
    if (!o.nrows_given)
      nrows = std::ceil(((F64)in.tile_max[1] - in.y_scale_factor - off_y) / step) - ky;
    if (o.verbose)
      say(in, "using tile bounding box. llx/lly are %g/%g. ncols/nrows are %d/%d.\n", g.ll_x, g.ll_y,
              (I32)checked_cast_from_double<I32>(ncols), (I32)checked_cast_from_double<I32>(nrows));
  }
  else if (o.use_orig_bb)
  {
    if (!in.has_original)
    {
      say(in, "ERROR: no original information. maybe '-use_tile_bb' ... ?\n");
      return CANOPY_GRID_ERROR;
    }
    snap(in.original_min_x, in.original_min_y);
    // a point on the maximum edge gets its own column or row
    if (!o.ncols_given) ncols = (F64)g.col_of(in.original_max_x) - kx + 1;
    if (!o.nrows_given) nrows = (F64)g.row_of(in.original_max_y) - ky + 1;
    if (o.verbose)
      say(in, "using orig bounding box. llx/lly are %g/%g. ncols/nrows are %d/%d.\n", g.ll_x, g.ll_y,
              (I32)checked_cast_from_double<I32>(ncols), (I32)checked_cast_from_double<I32>(nrows));
  }
  else
  {
    if (o.ll_given)
    {
      snap(o.ll_x, o.ll_y);
      // the box's maximum left of (below) the corner's grid line, by the rule
      // that places its points: a maximum on that line has points in the sheet
      if (kx > g.x_steps(in.max_x))
      {
        say(in, "WARNING: lower left x is right of bounding box of '%s'. skipping ...\n", in.file_name);
        return CANOPY_GRID_SKIP;
      }
      if (ky > g.y_steps(in.max_y))
      {
        say(in, "WARNING: lower left y is above bounding box of '%s'. skipping ...\n", in.file_name);
        return CANOPY_GRID_SKIP;
      }
    }
    else
    {
      snap(in.min_x, in.min_y);
    }
    // a size below one cell is refused below, whatever the bounding box
    if (o.ncols_given)
    {
      if (o.ncols >= 1 && kx + o.ncols < g.x_steps(in.min_x))
      {
        say(in, "WARNING: upper right x is left of bounding box of '%s'. skipping ...\n", in.file_name);
        return CANOPY_GRID_SKIP;
      }
    }
    else
    {
      ncols = cells_up_to(g.col_of(in.max_x), g.x_steps(in.max_x), kx, in.max_excluded);
      if (o.verbose && valid_count(ncols)) say(in, "ncols was unspecified. set to %d.\n", (I32)ncols);
    }
    if (o.nrows_given)
    {
      if (o.nrows >= 1 && ky + o.nrows < g.y_steps(in.min_y))
      {
        say(in, "WARNING: upper right x is below bounding box of '%s'. skipping ...\n", in.file_name);
        return CANOPY_GRID_SKIP;
      }
    }
    else
    {
      nrows = cells_up_to(g.row_of(in.max_y), g.y_steps(in.max_y), ky, in.max_excluded);
      if (o.verbose && valid_count(nrows)) say(in, "nrows was unspecified. set to %d.\n", (I32)nrows);
    }
  }

  if (!valid_count(ncols) || !valid_count(nrows) || ncols * nrows > MAX_CELLS)
  {
    say(in, "ERROR: cannot grid '%s' with %.0f columns and %.0f rows\n", in.file_name, ncols, nrows);
    return CANOPY_GRID_ERROR;
  }
  g.ncols = (I32)ncols;
  g.nrows = (I32)nrows;
  g.query = o.ll_given || o.ncols_given || o.nrows_given || o.use_tile_bb || o.use_orig_bb || o.use_bb;
  // the global index of the lower left cell is the one the corner was snapped
  // to (floor((ll + scale factor) / step) for grids without offset)
  g.min_col = (I64)kx;
  g.min_row = (I64)ky;
  g.max_col = g.min_col + g.ncols - 1;
  g.max_row = g.min_row + g.nrows - 1;
  return CANOPY_GRID_OK;
}

BOOL canopy_grid_refusal_needs_no_input(const CanopyOptions& o)
{
  if (o.use_tile_bb || o.use_orig_bb || !o.ll_given || !o.ncols_given || !o.nrows_given) return FALSE;
  const F64 ncols = o.ncols, nrows = o.nrows;
  return valid_count(ncols) && valid_count(nrows) && ncols * nrows <= MAX_CELLS;
}
