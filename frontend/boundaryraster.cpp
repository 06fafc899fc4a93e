/*
 * Turns the quadtree of a spatial index into a square occupancy raster and traces the outer
 * outline of its occupied cells. build_boundary_raster fills the bit raster.
 * collect_boundary_edges then records in a map every empty cell that borders an occupied one, with
 * the sides on which it does. trace_boundary walks those edge cells one ring at a time, twice per
 * ring: once to count its turns, which tells outer rings from holes, and once to emit its corners
 * through add_boundary_point, which drops collinear corners. Edges must be collected before
 * tracing, and visited flags in the map keep a ring from being returned twice.
 */
#include "frontend/boundaryraster.hpp"

#include "input/lasindex.hpp"
#include "input/lasinterval.hpp"
#include "input/lasquadtree.hpp"

#include <climits>
#include <cstdio>
#include <cstring>

// The quadtree asks a plain function whether a cell holds points; it reads
// the interval of the index being built, which is set only during a build.
static LASinterval* boundary_interval = nullptr;

// Callback for raster_occupancy: a cell counts as occupied when the interval of the index being
// built has it; outside a build the pointer is null and every cell reads as empty.
static BOOL boundary_cell_exists(I32 cell_index)
{
  return boundary_interval && boundary_interval->get_cell(cell_index);
}

BoundaryRaster::BoundaryRaster()
{
  clear_boundary_raster();
}

BoundaryRaster::~BoundaryRaster() = default;

void BoundaryRaster::clear_boundary_raster()
{
  min_x = 0.0;
  min_y = 0.0;
  cell_size = 0.0f;
  width = 0;
  height = 0;
  occupancy.clear();
  edges.clear();
  points.clear();
  last_x = last_y = pending_x = pending_y = 0;
}

BOOL BoundaryRaster::set_boundary_raster(U32 levels, F64 min_x, F64 min_y, F32 cell_size)
{
  if (levels > BOUNDARY_RASTER_MAX_LEVELS) return FALSE;
  clear_boundary_raster();
  this->min_x = min_x;
  this->min_y = min_y;
  this->cell_size = cell_size;
  // The raster is square, 2^levels cells a side, packed 32 cells per word and rounded up: 12
  // levels give 4096 x 4096 = 16,777,216 bits in 524,288 words, and 0 levels give one bit in one
  // word.
  width = height = (I32)1 << levels;
  const U64 bits = (U64)width * (U64)height;
  occupancy.assign((size_t)((bits + 31) / 32), 0);
  return TRUE;
}

void BoundaryRaster::set_boundary_raster_occupied(I32 x, I32 y)
{
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  // Row-major bit index: with width 4, cell (3, 2) is bit 11, which is bit 11 of word 0.
  const U64 bit = (U64)x + (U64)width * (U64)y;
  occupancy[(size_t)(bit / 32)] |= (U32)1 << (bit % 32);
}

BOOL BoundaryRaster::build_boundary_raster(const LASindex* index)
{
  if (index == nullptr) return FALSE;
  LASinterval* interval = index->get_interval();
  const LASquadtree* quadtree = index->get_spatial();
  if (interval == nullptr || quadtree == nullptr) return FALSE;
  // A tree deeper than the maximum is cut to it, so one raster cell can stand for several quadtree
  // cells.
  const U32 levels = quadtree->levels < BOUNDARY_RASTER_MAX_LEVELS ? quadtree->levels : BOUNDARY_RASTER_MAX_LEVELS;
  const I32 side = (I32)1 << levels;
  // the x extent gives the cell size in both directions (the tree is square)
  if (!set_boundary_raster(levels, quadtree->min_x, quadtree->min_y, (quadtree->max_x - quadtree->min_x) / side)) return FALSE;
  // The global is set only for the duration of raster_occupancy and reset right after, so
  // boundary_cell_exists sees this index's interval and nothing else.
  boundary_interval = interval;
  U32* raster = quadtree->raster_occupancy(boundary_cell_exists, levels);
  boundary_interval = nullptr;
  if (raster == nullptr)
  {
    // On failure the raster is cleared, so no half-set geometry stays behind.
    clear_boundary_raster();
    return FALSE;
  }
  // The returned array is read as at least occupancy.size() words in the same bit layout; it is
  // copied and then freed here with delete[].
  memcpy(occupancy.data(), raster, occupancy.size() * sizeof(U32));
  delete[] raster;
  return TRUE;
}

BOOL BoundaryRaster::boundary_raster_occupied(I32 x, I32 y) const
{
  if (x < 0 || y < 0 || x >= width || y >= height) return FALSE;
  const U64 bit = (U64)x + (U64)width * (U64)y;
  return (occupancy[(size_t)(bit / 32)] >> (bit % 32)) & 1;
}

void BoundaryRaster::add_edge(I32 x, I32 y, U8 code)
{
  edges[key(x, y)] |= code;
}

U8 BoundaryRaster::edge_flags(I32 x, I32 y) const
{
  auto found = edges.find(key(x, y));
  return found == edges.end() ? 0 : found->second;
}

BOOL BoundaryRaster::collect_boundary_edges()
{
  edges.clear();
  for (I32 y = 0; y < height; y++)
  {
    for (I32 x = 0; x < width; x++)
    {
      // Each empty neighbour, including those just outside the raster at -1 or width, gets the
      // flag naming the side its occupied neighbour lies on, and several flags accumulate through
      // the OR in add_edge. Any occupied cell yields at least one edge, so the result is TRUE
      // exactly when some cell is occupied.
      if (!boundary_raster_occupied(x, y)) continue;
      if (!boundary_raster_occupied(x - 1, y)) add_edge(x - 1, y, EDGE_RIGHT);
      if (!boundary_raster_occupied(x + 1, y)) add_edge(x + 1, y, EDGE_LEFT);
      if (!boundary_raster_occupied(x, y - 1)) add_edge(x, y - 1, EDGE_ABOVE);
      if (!boundary_raster_occupied(x, y + 1)) add_edge(x, y + 1, EDGE_BELOW);
    }
  }
  return !edges.empty();
}

BOOL BoundaryRaster::walk(I32 start_x, I32 start_y, BOOL emit, I32* turns)
{
  // a guard against endless walks: every step leaves one edge of the set,
  // and every cell holds at most four
  const U64 max_steps = 4 * (U64)edges.size() + 8;
  U64 steps = 0;
  I32 x = start_x;
  I32 y = start_y;
  // a is the code a cell must drop when it holds two opposite edges; starting with EDGE_ABOVE
  // makes the start cell follow its EDGE_BELOW edge.
  U8 a = EDGE_ABOVE;
  I32 index = 0;
  *turns = 0;
  do
  {
    if (++steps > max_steps)
    {
      fprintf(stderr, "ERROR: corrupt boundary rasters\n");
      return FALSE;
    }
    auto cell = edges.find(key(x, y));
    if (cell == edges.end())
    {
      fprintf(stderr, "ERROR: corrupt boundary rasters\n");
      return FALSE;
    }
    U8 d = cell->second & EDGE_CODES;
    // 1. a cell with two opposite edges continues with the other one
    if (d == (EDGE_BELOW | EDGE_ABOVE) || d == (EDGE_RIGHT | EDGE_LEFT)) d &= (U8)~a;
    // A cell whose edge to follow is EDGE_BELOW alone could start a ring in trace_boundary;
    // marking it in either pass keeps the same ring, or a hole, from being started again.
    if (d == EDGE_BELOW && !(cell->second & (EDGE_RIGHT | EDGE_LEFT))) cell->second |= EDGE_VISITED;
    // 2. cells with two or three adjacent edges: inner corners first
    I32 cx[2], cy[2];
    I32 corners = 0;
    // Each inner corner of a cell with several edges is a turn the other way and counts -1; d is
    // then narrowed to the single edge that step 3 handles.
    switch (d)
    {
    case EDGE_BELOW | EDGE_ABOVE | EDGE_RIGHT:
      *turns -= 2; cx[0] = x + 1; cy[0] = y; cx[1] = x + 1; cy[1] = y + 1; corners = 2; d = EDGE_ABOVE; break;
    case EDGE_ABOVE | EDGE_RIGHT:
      *turns -= 1; cx[0] = x + 1; cy[0] = y + 1; corners = 1; d = EDGE_ABOVE; break;
    case EDGE_BELOW | EDGE_ABOVE | EDGE_LEFT:
      *turns -= 2; cx[0] = x; cy[0] = y + 1; cx[1] = x; cy[1] = y; corners = 2; d = EDGE_BELOW; break;
    case EDGE_BELOW | EDGE_LEFT:
      *turns -= 1; cx[0] = x; cy[0] = y; corners = 1; d = EDGE_BELOW; break;
    case EDGE_BELOW | EDGE_RIGHT | EDGE_LEFT:
      *turns -= 2; cx[0] = x; cy[0] = y; cx[1] = x + 1; cy[1] = y; corners = 2; d = EDGE_RIGHT; break;
    case EDGE_BELOW | EDGE_RIGHT:
      *turns -= 1; cx[0] = x + 1; cy[0] = y; corners = 1; d = EDGE_RIGHT; break;
    case EDGE_ABOVE | EDGE_RIGHT | EDGE_LEFT:
      *turns -= 2; cx[0] = x + 1; cy[0] = y + 1; cx[1] = x; cy[1] = y + 1; corners = 2; d = EDGE_LEFT; break;
    case EDGE_ABOVE | EDGE_LEFT:
      *turns -= 1; cx[0] = x; cy[0] = y + 1; corners = 1; d = EDGE_LEFT; break;
    default:
      break;
    }
    if (emit)
    {
      for (I32 c = 0; c < corners; c++) add_boundary_point(cx[c], cy[c], index++);
    }
    // 3. the main edge: its corner, then straight on or around the turn
    I32 corner_x, corner_y, sx, sy, tx, ty;
    U8 s_code, s_a, t_code, t_a;
    switch (d)
    {
    case EDGE_BELOW:
      corner_x = x + 1; corner_y = y;
      sx = x + 1; sy = y; s_code = EDGE_BELOW; s_a = EDGE_ABOVE;
      tx = x + 1; ty = y - 1; t_code = EDGE_LEFT; t_a = EDGE_RIGHT;
      break;
    case EDGE_ABOVE:
      corner_x = x; corner_y = y + 1;
      sx = x - 1; sy = y; s_code = EDGE_ABOVE; s_a = EDGE_BELOW;
      tx = x - 1; ty = y + 1; t_code = EDGE_RIGHT; t_a = EDGE_LEFT;
      break;
    case EDGE_RIGHT:
      corner_x = x + 1; corner_y = y + 1;
      sx = x; sy = y + 1; s_code = EDGE_RIGHT; s_a = EDGE_LEFT;
      tx = x + 1; ty = y + 1; t_code = EDGE_BELOW; t_a = EDGE_ABOVE;
      break;
    case EDGE_LEFT:
      corner_x = x; corner_y = y;
      sx = x; sy = y - 1; s_code = EDGE_LEFT; s_a = EDGE_RIGHT;
      tx = x - 1; ty = y - 1; t_code = EDGE_ABOVE; t_a = EDGE_BELOW;
      break;
    default:
      fprintf(stderr, "ERROR: corrupt boundary raster direction %d\n", (int)d);
      return FALSE;
    }
    if (emit) add_boundary_point(corner_x, corner_y, index++);
    // Go straight on to the neighbour holding the same code, else turn onto the diagonal
    // neighbour's perpendicular edge and count +1. For a lone occupied cell (0,0) the walk goes
    // (0,1), (1,0), (0,-1), (-1,0) and back to (0,1), four +1 turns in total.
    if (edge_flags(sx, sy) & s_code)
    {
      x = sx; y = sy; a = s_a;
    }
    else if (edge_flags(tx, ty) & t_code)
    {
      x = tx; y = ty; a = t_a;
      *turns += 1;
    }
    else
    {
      fprintf(stderr, "ERROR: corrupt boundary rasters\n");
      return FALSE;
    }
  } while (!(x == start_x && y == start_y && a == EDGE_ABOVE));
  return TRUE;
}

const F32* BoundaryRaster::trace_boundary(I32* count)
{
  *count = 0;
  for (auto& cell : edges)
  {
    const U8 flags = cell.second;
    // Start cells hold EDGE_BELOW without side edges and are not yet visited; the map's key order
    // decides which ring comes first.
    if (!(flags & EDGE_BELOW) || (flags & (EDGE_RIGHT | EDGE_LEFT)) || (flags & EDGE_VISITED)) continue;
    const I32 x = (I32)cell.first.first;
    const I32 y = (I32)cell.first.second;
    I32 turns = 0;
    if (!walk(x, y, FALSE, &turns)) return nullptr;
    // A ring whose turns do not sum to 4 is skipped; its start cell was marked visited by the
    // first walk, so the loop moves on.
    if (turns != 4) continue; // a hole
    points.clear();
    if (!walk(x, y, TRUE, &turns)) return nullptr;
    // (x + 1, y) is the corner the first step emitted, so the ring ends where it began: for the
    // lone cell (0,0) the points are (1,1), (1,0), (0,0), (0,1), (1,1) and *count is 5.
    add_boundary_point(x + 1, y, -1);
    *count = (I32)(points.size() / 2);
    return points.data();
  }
  // With no outer ring left, the point buffer is released.
  points.clear();
  points.shrink_to_fit();
  return nullptr;
}

void BoundaryRaster::add_boundary_point(I32 x, I32 y, I32 index)
{
  if (index == 0)
  {
    // INT_MIN makes the next point differ from last in both coordinates, so it always pushes this
    // first pending point.
    last_x = last_y = INT_MIN;
    pending_x = x;
    pending_y = y;
  }
  else if (x == last_x && y == last_y)
  {
    // A point equal to the last pushed one matters only on the closing call, where the pending
    // point and the close are pushed.
    if (index == -1)
    {
      push_boundary_point(pending_x, pending_y);
      push_boundary_point(x, y);
    }
  }
  else if (x != last_x && y != last_y)
  {
    // The point differs from the last pushed one in both coordinates, so the pending point is a
    // true corner and is pushed.
    push_boundary_point(pending_x, pending_y);
    last_x = pending_x;
    last_y = pending_y;
    pending_x = x;
    pending_y = y;
    if (index == -1) push_boundary_point(x, y);
  }
  else
  {
    // Same row or column as the last pushed point: the pending point lies between them on one line
    // and is replaced, so straight runs keep only their ends.
    pending_x = x;
    pending_y = y;
    if (index == -1) push_boundary_point(x, y);
  }
}

void BoundaryRaster::push_boundary_point(I32 x, I32 y)
{
  // Capacity grows by 256 points at a time.
  if (points.capacity() == points.size()) points.reserve(points.size() + 2 * 256);
  points.push_back((F32)x);
  points.push_back((F32)y);
}
