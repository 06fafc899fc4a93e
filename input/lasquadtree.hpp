// The quadtree of a spatial index: cell numbering, cell geometry in F32, the
// adaptive bit array of registered cells, and the query descent.
#ifndef QUORVANE_LASQUADTREE_HPP
#define QUORVANE_LASQUADTREE_HPP

#include "base/mydefs.hpp"

#include <vector>

class ByteStreamIn;

// The deepest tree whose cell numbering fits the 32-bit level offsets.
#define LAS_QUADTREE_MAX_LEVELS 15

class LASquadtree
{
public:
  U32 levels;
  F32 min_x, max_x, min_y, max_y;
  I32 current_cell;
  U32 sub_level;
  U32 sub_level_index;
  U32 level_offset[24];

  LASquadtree();
  ~LASquadtree();
  LASquadtree(const LASquadtree&) = delete;
  LASquadtree& operator=(const LASquadtree&) = delete;

  // Reads the "LASS" block.
  BOOL read(ByteStreamIn* stream);

  BOOL setup(F32 bb_min_x, F32 bb_max_x, F32 bb_min_y, F32 bb_max_y, U32 sub_level, U32 sub_level_index, U32 levels);

  void get_cell_bounding_box(const I32 level_index, const U32 level, F32* min, F32* max) const;
  void get_cell_bounding_box(const I32 level_index, F32* min, F32* max) const;

  U32 get_level(const U32 cell_index) const;
  I32 get_level_index(const I32 cell_index, const U32 level) const;
  I32 get_cell_index(const I32 level_index, const U32 level) const;
  // One past the largest cell index of a tree with this many levels.
  U32 get_max_cell_index() const;

  void register_leaf_cell(const U32 cell_index);

  U32 intersect_rectangle(const F64 r_min_x, const F64 r_min_y, const F64 r_max_x, const F64 r_max_y);
  U32 intersect_rectangle(const F64 r_min_x, const F64 r_min_y, const F64 r_max_x, const F64 r_max_y, const U32 level);
  U32 intersect_tile(const F32 ll_x, const F32 ll_y, const F32 size);
  U32 intersect_tile(const F32 ll_x, const F32 ll_y, const F32 size, const U32 level);
  U32 intersect_circle(const F64 center_x, const F64 center_y, const F64 radius);
  U32 intersect_circle(const F64 center_x, const F64 center_y, const F64 radius, const U32 level);

  BOOL get_intersected_cells();
  BOOL has_more_cells();

  // A new raster of (2^level)^2 bits (whole 32-bit words); the caller frees it with delete[].
  U32* raster_occupancy(BOOL (*does_cell_exist)(I32), const U32 level) const;
  U32* raster_occupancy(BOOL (*does_cell_exist)(I32)) const;

  BOOL has_adaptive_bits() const { return adaptive_bits != nullptr; }
  BOOL is_adaptive_bit_set(const U32 cell_index) const;

private:
  U32 adaptive_words;
  U32* adaptive_bits;
  std::vector<I32>* intersected_cells;
  U32 intersected_position;

  // query box and circle of the running intersection
  F64 q_min_x, q_min_y, q_max_x, q_max_y;
  F64 q_center_x, q_center_y, q_radius;
  BOOL q_circle;
  U32 q_level;

  void begin_intersection();
  void intersect_cells(F32 cell_min_x, F32 cell_max_x, F32 cell_min_y, F32 cell_max_y, U32 level, I32 level_index);
  void report_cell(F32 cell_min_x, F32 cell_max_x, F32 cell_min_y, F32 cell_max_y, U32 level, I32 level_index);
  BOOL circle_overlaps_cell(F32 cell_min_x, F32 cell_max_x, F32 cell_min_y, F32 cell_max_y) const;
  void occupy(U32* raster, U32 level, U32 depth, I32 level_index, U32 x, U32 y, BOOL (*does_cell_exist)(I32)) const;
};

#endif
