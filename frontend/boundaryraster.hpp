// The coverage boundary of a point file with a spatial index: the index's
// quadtree as an occupancy raster (one bit per cell of its finest level), the
// empty cells next to occupied ones, and their edges traced into closed
// rectilinear outer rings in raster corner coordinates.
#ifndef QUORVANE_FRONTEND_BOUNDARYRASTER_HPP
#define QUORVANE_FRONTEND_BOUNDARYRASTER_HPP

#include "base/mydefs.hpp"

#include <map>
#include <utility>
#include <vector>

class LASindex;

// Finest quadtree level the window rasterises: 4^12 cells (2 MB of bits).
// Deeper trees are rasterised at this level, their deeper cells folded into
// the cell that holds them.
#define BOUNDARY_RASTER_MAX_LEVELS 12

class BoundaryRaster
{
public:
  F64 min_x;
  F64 min_y;
  F32 cell_size;
  I32 width;
  I32 height;

  BoundaryRaster();
  ~BoundaryRaster();
  BoundaryRaster(const BoundaryRaster&) = delete;
  BoundaryRaster& operator=(const BoundaryRaster&) = delete;

  // Forgets the raster, the edges and the ring.
  void clear_boundary_raster();
  // Builds the occupancy raster from the index's quadtree and interval
  // cells. FALSE for a NULL index and for an index without interval or
  // quadtree.
  BOOL build_boundary_raster(const LASindex* index);
  // An empty raster of 2^levels x 2^levels cells (levels at most
  // BOUNDARY_RASTER_MAX_LEVELS) with its world placement; FALSE otherwise.
  BOOL set_boundary_raster(U32 levels, F64 min_x, F64 min_y, F32 cell_size);
  // Marks cell (x, y) as occupied (ignored outside the raster).
  void set_boundary_raster_occupied(I32 x, I32 y);

  // The bit of cell (x, y); FALSE outside the raster.
  BOOL boundary_raster_occupied(I32 x, I32 y) const;
  // Rebuilds the edge set from the raster; TRUE when it is not empty.
  BOOL collect_boundary_edges();
  // The next outer ring as corner points (x, y pairs), its last point
  // repeating the first, with their number in *count. The array belongs to
  // the raster and is reused by the next call. NULL when no further outer
  // ring exists, or on an error (reported with an "ERROR: " line).
  const F32* trace_boundary(I32* count);

private:
  // Edge flags of an empty cell next to occupied ones.
  enum : U8
  {
    EDGE_VISITED = 8,
    EDGE_BELOW = 16, // cell (x, y - 1) occupied: edge on the line y
    EDGE_ABOVE = 32, // cell (x, y + 1) occupied: edge on the line y + 1
    EDGE_RIGHT = 64, // cell (x + 1, y) occupied: edge on the line x + 1
    EDGE_LEFT = 128, // cell (x - 1, y) occupied: edge on the line x
    EDGE_CODES = 16 | 32 | 64 | 128
  };
  // Keys ordered by x and then y, both as unsigned 32-bit numbers, so that
  // -1 sorts after every other value.
  typedef std::pair<U32, U32> EdgeKey;
  static EdgeKey key(I32 x, I32 y) { return EdgeKey((U32)x, (U32)y); }

  std::vector<U32> occupancy;
  std::map<EdgeKey, U8> edges;
  std::vector<F32> points;
  I32 last_x, last_y;
  I32 pending_x, pending_y;

  void add_edge(I32 x, I32 y, U8 code);
  U8 edge_flags(I32 x, I32 y) const;
  // One walk around the ring of the start cell: counts its turns and, when
  // emit is set, passes its corners to add_boundary_point. FALSE on an error.
  BOOL walk(I32 start_x, I32 start_y, BOOL emit, I32* turns);
  void add_boundary_point(I32 x, I32 y, I32 index);
  void push_boundary_point(I32 x, I32 y);
};

#endif
