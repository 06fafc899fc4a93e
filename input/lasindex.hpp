// The spatial index of a point file: quadtree cells with intervals of point indices.
#ifndef QUORVANE_LASINDEX_HPP
#define QUORVANE_LASINDEX_HPP

#include "core/mydefs.hpp"

class LASreader;

class LASindex
{
public:
  BOOL intersect_rectangle(const F64 r_min_x, const F64 r_min_y, const F64 r_max_x, const F64 r_max_y);
  BOOL intersect_tile(const F32 ll_x, const F32 ll_y, const F32 size);
  BOOL intersect_circle(const F64 center_x, const F64 center_y, const F64 radius);
  // Positions the reader before the next point of the query; FALSE when it is exhausted.
  BOOL seek_next(LASreader* reader);
};

#endif
