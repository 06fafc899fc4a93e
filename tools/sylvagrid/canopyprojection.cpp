/*
 * Thin wrappers over the projection converter: asking whether a projection is set, setting
 * longitude/latitude, and capturing the converter's start state for each input or restoring it.
 */
#include "tools/sylvagrid/canopyprojection.hpp"

#include "geo/geoprojectionconverter.hpp"

BOOL canopy_has_projection(const GeoProjectionConverter& geo)
{
  return geo.has_projection(TRUE);
}

BOOL canopy_set_longlat_projection(GeoProjectionConverter& geo)
{
  return geo.set_longlat_projection(nullptr, TRUE);
}

CanopyProjectionStart canopy_projection_start(const GeoProjectionConverter& geo)
{
  return geo.get_input_start();
}

void canopy_reset_projection(GeoProjectionConverter& geo, const CanopyProjectionStart& start)
{
  geo.start_input(start);
}
