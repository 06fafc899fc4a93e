// The raster grid of one input file: step, lower left corner, size, the area
// query that goes with it, and the global cell index of a point.
#ifndef QUORVANE_CANOPYGRID_HPP
#define QUORVANE_CANOPYGRID_HPP

#include "base/mydefs.hpp"
#include "tools/sylvagrid/canopyoptions.hpp"

#include <cmath>

// What the grid derivation needs of an input file's header.
struct CanopyGridInput
{
  const char* file_name = "";
  F64 min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  F64 x_scale_factor = 0.01, y_scale_factor = 0.01;
  F64 x_offset = 0.0, y_offset = 0.0; // of the quantizer that computes the coordinates
  BOOL has_tile = FALSE;      // the tile of a tiled file (F32 corners)
  F32 tile_min[2] = {0, 0}, tile_max[2] = {0, 0};
  BOOL has_original = FALSE;  // the bounding box before tiling
  F64 original_min_x = 0, original_min_y = 0, original_max_x = 0, original_max_y = 0;
  BOOL quiet = FALSE;         // no messages: only the result is wanted
  // The box is an area query's (a rectangle or a circle) whose maximum no
  // point reaches: the grid covers exactly the cells up to it. A header's own
  // box (or a tile's, whose maximum is the last coordinate inside) gives a
  // point on its maximum a cell of its own.
  BOOL max_excluded = FALSE;
};

class CanopyGrid
{
public:
  F64 step = 20.0;
  F64 grid_off_x = 0.0, grid_off_y = 0.0;
  F64 ll_x = 0.0, ll_y = 0.0;
  I32 ncols = 0, nrows = 0;
  I64 min_col = 0, min_row = 0, max_col = 0, max_row = 0;
  BOOL geographic = FALSE;
  BOOL query = FALSE; // restrict reading to the grid's rectangle

  // Tolerance of a grid line per unit of magnitude, the magnitudes that
  // every coordinate of an axis is computed from besides itself, and the
  // largest tolerance of an axis, a quarter of the file's quantum (see col_of).
  F64 line_tolerance = 0.0;
  F64 line_base_x = 0.0, line_base_y = 0.0;
  F64 line_limit_x = HUGE_VAL, line_limit_y = HUGE_VAL;

  // Global cell index of a coordinate: the floor of its quotient, except that
  // a coordinate on a grid line up to rounding lies on that line and so in
  // the cell above it (0.6 / 0.1 is 5.999999999999999: the point at 0.6 lies
  // in cell 6). Up to rounding means a quotient within
  // line_tolerance * (|v| + line_base) of the whole number: a few units in
  // the last place of the numbers the coordinate and the line are computed
  // from, far below any coordinate's resolution. Those are the coordinate,
  // the quantizer's offset (a point's coordinate is scale * X + offset: the
  // point at 0.000 of a file offset by 30.676 is computed as -3.6e-15), the
  // grid's offset and origin, and the step (a corner typed as 0.3 - 3 * 0.1
  // is -5.6e-17). Never more than a quarter of the file's quantum, though:
  // far from 0 at a fine scale factor those few units in the last place
  // reach the quantum (1e-8 at 4500000), and a point one quantum below a
  // line (or half a quantum, on a line between two of them) is not on it.
  // The same rule snaps the corners and box extents and tests whether a
  // sheet reaches a box, so that a point on a sheet's edge falls in exactly
  // one sheet. Clamped for coordinates that lie absurdly far from the grid,
  // which a damaged header lets through.
  inline I64 col_of(F64 x) const { return cell_of((x - grid_off_x) / step, x_tolerance(x)); }
  inline I64 row_of(F64 y) const { return cell_of((y - grid_off_y) / step, y_tolerance(y)); }
  // The position of a coordinate in steps from the grid's lines, by the
  // rule of col_of: the whole number of its line when it lies on one.
  inline F64 x_steps(F64 x) const { return steps_of((x - grid_off_x) / step, x_tolerance(x)); }
  inline F64 y_steps(F64 y) const { return steps_of((y - grid_off_y) / step, y_tolerance(y)); }
  // Whether a global cell lies on the raster.
  inline BOOL on_grid(I64 row, I64 col) const { return row >= min_row && row <= max_row && col >= min_col && col <= max_col; }

private:
  inline F64 x_tolerance(F64 x) const { return limited(line_tolerance * (std::fabs(x) + line_base_x), line_limit_x); }
  inline F64 y_tolerance(F64 y) const { return limited(line_tolerance * (std::fabs(y) + line_base_y), line_limit_y); }
  static inline F64 limited(F64 tolerance, F64 limit) { return (tolerance > limit) ? limit : tolerance; }
  // floor(q) as an I64, one more when q lies within tolerance below the next
  // whole number; clamped: within +-2^62 by truncation and one step down for
  // a negative fraction (the same value, without the library's floor),
  // beyond that (and for NaN) through floor and the checked cast.
  static inline I64 cell_of(F64 q, F64 tolerance)
  {
    if (q > -4611686018427387904.0 && q < 4611686018427387904.0)
    {
      I64 t = (I64)q;
      if ((F64)t > q) t--;
      return ((F64)(t + 1) - q <= tolerance) ? t + 1 : t;
    }
    return checked_cast_from_double<I64>(std::floor(q));
  }
  static inline F64 steps_of(F64 q, F64 tolerance)
  {
    const F64 near = std::nearbyint(q);
    return (std::fabs(q - near) <= tolerance) ? near : q;
  }
};

enum CanopyGridResult { CANOPY_GRID_OK, CANOPY_GRID_SKIP, CANOPY_GRID_ERROR };

// Derives the grid of one file from the options and the header, printing the
// verbose lines, the "skipping ..." warnings (CANOPY_GRID_SKIP) and the errors
// (CANOPY_GRID_ERROR: no tiling or original information, a grid size that is
// not positive or too large).
CanopyGridResult derive_canopy_grid(const CanopyOptions& options, const CanopyGridInput& input, CanopyGrid& grid);

// TRUE when no input can make derive_canopy_grid refuse the grid: its lower
// left corner, columns and rows are given (no bounding box of any kind is
// asked for) and the size is one it takes. An input then only decides whether
// it is skipped.
BOOL canopy_grid_refusal_needs_no_input(const CanopyOptions& options);

#endif
