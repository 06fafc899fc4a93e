#include "tools/sylvagrid/canopyprojection.hpp"

#include "geo/geoprojectionconverter.hpp"

static_assert(sizeof(GeoKeyEntry) == 4 * sizeof(U16), "a key is four U16");

BOOL canopy_has_projection(const GeoProjectionConverter& geo)
{
  return geo.has_projection(TRUE);
}

BOOL canopy_set_projection_from_keys(GeoProjectionConverter& geo, const CanopyGeoKeys& k)
{
  if (k.number_of_keys <= 0 || k.keys == nullptr) return FALSE;
  return geo.set_projection_from_geo_keys(k.number_of_keys, (const GeoKeyEntry*)k.keys, k.number_of_ascii, k.ascii,
                                          k.number_of_doubles, k.doubles, nullptr);
}

BOOL canopy_set_longlat_projection(GeoProjectionConverter& geo)
{
  return geo.set_longlat_projection(nullptr, TRUE);
}

void canopy_reset_projection(GeoProjectionConverter& geo)
{
  geo.reset_projection(TRUE);
}
