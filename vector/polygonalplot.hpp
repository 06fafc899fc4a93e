// The inside test of polygonal plots: the polygon's edges are constrained
// edges of a triangulation of a slightly larger rectangle, and every triangle
// reachable from outside without crossing an edge of the polygon is marked.
#ifndef QUORVANE_POLYGONALPLOT_HPP
#define QUORVANE_POLYGONALPLOT_HPP

#include "base/mydefs.hpp"
#include "vector/ctin.hpp"

#include <vector>

class PolygonReader;

class PolygonalPlot
{
public:
  // Triangulates the next polygon of the reader (vertex_count as counted,
  // the closing vertex included; index only for messages). FALSE after an
  // error message: the program ends.
  BOOL triangulate(PolygonReader& reader, I32 index, I32 vertex_count, F64 min_x, F64 min_y, F64 max_x, F64 max_y);
  // Reads the next polygon of the reader without triangulating it (a plot
  // that is skipped), checking only that its ring is closed. FALSE after an
  // error message: the program ends.
  BOOL pass_over(PolygonReader& reader, I32 index, I32 vertex_count, F64 min_x, F64 min_y);
  // TRUE when the point lies outside the polygon triangulated last (also on
  // its boundary).
  BOOL outside(F64 x, F64 y);
  // Keeps only what the inside test needs of the last triangulation, for a
  // run that holds the triangulations of many polygons at once.
  void compact() { ctin.compact(); }

private:
  F64 origin_x = 0.0, origin_y = 0.0;
  I32 last_found = -1; // the triangle of the previous point, where the next search starts
  std::vector<CTINpoint> point_buffer;
  CTIN ctin;
};

#endif
