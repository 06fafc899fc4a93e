// The registry of projection kinds and the two geographic kinds.
#include "geo/geoprojectionkinds.hpp"

// Rows stay in the order of their type values, because the lookup indexes by type. scaled is FALSE
// only for the two geographic kinds and NONE. A zero compute marks kinds without derived
// constants, and NONE alone has no inverse.
static const GeoProjectionKind geo_projection_kinds[] =
{
  { GEO_PROJECTION_UTM, "UTM", TRUE, 0, geo_utm_inverse },
  { GEO_PROJECTION_LCC, "Lambert Conformal Conic", TRUE, geo_lcc_compute, geo_lcc_inverse },
  { GEO_PROJECTION_TM, "Transverse Mercator", TRUE, geo_tm_compute, geo_tm_inverse },
  { GEO_PROJECTION_LONG_LAT, "longitude/latitude", FALSE, 0, geo_longlat_inverse },
  { GEO_PROJECTION_LAT_LONG, "latitude/longitude", FALSE, 0, geo_latlong_inverse },
  { GEO_PROJECTION_ECEF, "earth-centered earth-fixed", TRUE, 0, geo_ecef_inverse },
  { GEO_PROJECTION_AEAC, "Albers Equal Area Conic", TRUE, geo_aeac_compute, geo_aeac_inverse },
  { GEO_PROJECTION_HOM, "Hotine Oblique Mercator", TRUE, geo_hom_compute, geo_hom_inverse },
  { GEO_PROJECTION_OS, "Oblique Stereographic", TRUE, geo_os_compute, geo_os_inverse },
  { GEO_PROJECTION_NONE, "intentionally no projection", FALSE, 0, 0 },
};

const GeoProjectionKind* geo_projection_kind(I32 type)
{
  // The type is checked against the row count, and the row at index type is returned without
  // looking at its type field.
  if (type < 0 || type >= (I32)(sizeof(geo_projection_kinds) / sizeof(geo_projection_kinds[0]))) return 0;
  return &geo_projection_kinds[type];
}

// x is longitude and y latitude, in degrees
BOOL geo_longlat_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64 x, F64 y, F64, F64* longitude, F64* latitude)
{
  *longitude = x;
  *latitude = y;
  // Never refuses a point: the parameters, ellipsoid and z are unused, and the degrees pass
  // through unchanged.
  return TRUE;
}

// x is latitude and y longitude, in degrees
BOOL geo_latlong_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64 x, F64 y, F64, F64* longitude, F64* latitude)
{
  *longitude = y;
  *latitude = x;
  // Axes swapped: x = 47.5, y = 8.2 gives longitude 8.2 and latitude 47.5.
  return TRUE;
}
