// The projection steps of the run, kept apart so that the run itself speaks
// to the projection converter only through them (the projection of an input's
// header: toolsupport/lasheaderprojection.hpp).
#ifndef QUORVANE_CANOPYPROJECTION_HPP
#define QUORVANE_CANOPYPROJECTION_HPP

#include "base/mydefs.hpp"

class GeoProjectionConverter;

BOOL canopy_has_projection(const GeoProjectionConverter& geo);
BOOL canopy_set_longlat_projection(GeoProjectionConverter& geo);
void canopy_reset_projection(GeoProjectionConverter& geo);

#endif
