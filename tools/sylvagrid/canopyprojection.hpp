// The projection steps of the run, kept apart so that the run itself speaks
// to the projection converter only through them (the projection of an input's
// header: toolsupport/lasheaderprojection.hpp).
#ifndef QUORVANE_CANOPYPROJECTION_HPP
#define QUORVANE_CANOPYPROJECTION_HPP

#include "base/mydefs.hpp"
#include "geo/geoprojectionconverter.hpp"

// The converter's state before the first input (datum, ellipsoid, units):
// every input whose projection comes from its own header starts from it.
typedef GeoProjectionConverter::InputStart CanopyProjectionStart;

BOOL canopy_has_projection(const GeoProjectionConverter& geo);
BOOL canopy_set_longlat_projection(GeoProjectionConverter& geo);
CanopyProjectionStart canopy_projection_start(const GeoProjectionConverter& geo);
// Removes the projection of the last input and returns to the state of the start.
void canopy_reset_projection(GeoProjectionConverter& geo, const CanopyProjectionStart& start);

#endif
