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

void canopy_reset_projection(GeoProjectionConverter& geo)
{
  geo.reset_projection(TRUE);
}
