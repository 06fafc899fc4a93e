// The plots of sylvagrid's plot mode: circle, rectangle and polygon lists read
// from files, the test that skips plots missing the input, and the header and
// row prefix of the plot table.
#ifndef QUORVANE_CANOPYPLOTS_HPP
#define QUORVANE_CANOPYPLOTS_HPP

#include "base/mydefs.hpp"
#include "vector/polygonreader.hpp"

#include <memory>
#include <string>
#include <vector>

enum CanopyPlotKind { CANOPY_PLOTS_NONE, CANOPY_PLOTS_CIRCLES, CANOPY_PLOTS_RECTANGLES, CANOPY_PLOTS_POLYGONS };

// One plot: a circle (center x, center y, radius), a rectangle (ll x, ll y,
// ur x, ur y) or the bounding box of a polygon (min x, min y, max x, max y)
// with its number of vertices.
struct CanopyPlot
{
  F64 v[4] = {0.0, 0.0, 0.0, 0.0};
  I32 vertices = 0;
  BOOL has_name = FALSE;
  std::string name;
};

// The bounding box of the input the plots are tested against.
struct CanopyPlotBox
{
  F64 min_x, min_y, max_x, max_y;
};

class CanopyPlots
{
public:
  // Each reader prints its message and returns FALSE on an error.
  BOOL read_circular_plots(const char* file_name, BOOL names_first);
  BOOL read_rectangular_plots(const char* file_name, BOOL names_first);
  // attribute_index -1 and attribute_name NULL: no names. Leaves the polygon
  // reader open and rewound.
  BOOL read_polygonal_plots(const char* file_name, I32 attribute_index, const char* attribute_name,
                            BOOL very_verbose);

  // The radius of circle i (loc_radius when that is not 0).
  F64 radius(size_t i, F64 loc_radius) const;
  // TRUE when plot i misses the box; a polygon announces why (the reasons
  // with very_verbose).
  BOOL skip(size_t i, const CanopyPlotBox& box, F64 loc_radius, BOOL very_verbose) const;

  // The header of the table up to the metric columns (without them).
  std::string header(BOOL names, BOOL centroids) const;
  // The row prefix of plot i.
  std::string row_prefix(size_t i, BOOL names, BOOL centroids, F64 loc_radius) const;

  CanopyPlotKind kind = CANOPY_PLOTS_NONE;
  std::vector<CanopyPlot> plots;
  std::unique_ptr<PolygonReader> polygon_reader;
  // the files the plots are read from (a shapefile with the .shx and .dbf
  // files beside it)
  std::vector<std::string> files;
};

// A field of the CSV table: quoted when it holds a comma, a double quote or a
// line break.
std::string csv_field(const std::string& text);

#endif
