#include "tools/sylvagrid/canopyprojection.hpp"

#include "geo/geoprojectionconverter.hpp"

#include <cstdio>
#include <cstring>
#include <string>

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

BOOL canopy_set_projection_from_file(GeoProjectionConverter& geo, const CanopyGeoKeys& records, const char* file_name)
{
  if (!geo.has_projection(TRUE)) canopy_set_projection_from_keys(geo, records);
  if (!geo.has_projection(TRUE) && records.ogc_wkt && records.ogc_wkt_length > 0)
  {
    // the record need not end with a zero byte within its length
    const std::string wkt(records.ogc_wkt, strnlen(records.ogc_wkt, (size_t)records.ogc_wkt_length));
    if (!geo.set_projection_from_ogc_wkt(wkt.c_str(), nullptr) || !geo.has_projection(TRUE))
    {
      geo.reset_projection(TRUE);
      fprintf(stderr, "WARNING: cannot use the OGC WKT coordinate system of '%s'\n", file_name ? file_name : "");
    }
  }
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
