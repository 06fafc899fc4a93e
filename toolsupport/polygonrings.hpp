// The rings of a polygon file (shapefile or text, chosen by the name), as the
// window's map draws them over the points.
#ifndef QUORVANE_POLYGONRINGS_HPP
#define QUORVANE_POLYGONRINGS_HPP

#include "base/mydefs.hpp"

#include <utility>
#include <vector>

// Fills *rings with one list of x, y vertices a part. FALSE when the name is
// of neither kind or the file cannot be opened.
BOOL read_polygon_rings(const char* file_name, std::vector<std::vector<std::pair<F64, F64>>>* rings);

#endif
