// The projection kinds of the converter as small uniform units: each kind has
// a function that derives its constants from its parameters and the ellipsoid,
// and an inverse that turns a projected point (meters) into longitude and
// latitude (degrees). One registry lists them all.
#ifndef QUORVANE_GEOPROJECTIONKINDS_HPP
#define QUORVANE_GEOPROJECTIONKINDS_HPP

#include "geo/geoprojectionconverter.hpp"

#include <cmath>

// Constants of the formulas.
#define GEO_PI         3.14159265358979323846
#define GEO_TWO_PI     (2.0 * GEO_PI)
#define GEO_PI_OVER_2  (GEO_PI / 2.0)
#define GEO_PI_OVER_4  (GEO_PI / 4.0)
#define GEO_DEG2RAD    (GEO_PI / 180.0)
#define GEO_RAD2DEG    (180.0 / GEO_PI)

// Derives the constants of a record from its parameters and the ellipsoid.
typedef void (*GeoProjectionCompute)(GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid);
// Inverse projection: x, y (and z) in meters to degrees. FALSE when the point is refused.
typedef BOOL (*GeoProjectionInverse)(const GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid,
                                     F64 x, F64 y, F64 z, F64* longitude, F64* latitude);

struct GeoProjectionKind
{
  I32 type;                      // GEO_PROJECTION_*
  const CHAR* default_name;      // name of a record without a given name
  BOOL scaled;                   // x and y are lengths in the coordinate unit (not degrees)
  GeoProjectionCompute compute;  // NULL for kinds without constants
  GeoProjectionInverse inverse;  // NULL for the kind without coordinates (NONE)
};

// The registry entry of a kind, NULL for an unknown type.
const GeoProjectionKind* geo_projection_kind(I32 type);

// Auxiliary functions of latitude (USGS Professional Paper 1395 notation).
inline F64 geo_t(F64 phi, F64 e)
{
  const F64 esin = e * std::sin(phi);
  return std::tan(GEO_PI_OVER_4 - phi / 2.0) / std::pow((1.0 - esin) / (1.0 + esin), e / 2.0);
}
inline F64 geo_m(F64 phi, F64 e2)
{
  const F64 s = std::sin(phi);
  return std::cos(phi) / std::sqrt(1.0 - e2 * s * s);
}
inline F64 geo_q(F64 phi, F64 e, F64 e2)
{
  const F64 s = std::sin(phi);
  const F64 esin = e * s;
  return (1.0 - e2) * (s / (1.0 - e2 * s * s) - (1.0 / (2.0 * e)) * std::log((1.0 - esin) / (1.0 + esin)));
}

// The units, one per kind (geoprojection_<kind>.cpp).
BOOL geo_utm_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64, F64, F64, F64*, F64*);
void geo_lcc_compute(GeoProjectionParameters*, const GeoProjectionEllipsoid*);
BOOL geo_lcc_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64, F64, F64, F64*, F64*);
void geo_tm_compute(GeoProjectionParameters*, const GeoProjectionEllipsoid*);
BOOL geo_tm_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64, F64, F64, F64*, F64*);
void geo_aeac_compute(GeoProjectionParameters*, const GeoProjectionEllipsoid*);
BOOL geo_aeac_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64, F64, F64, F64*, F64*);
void geo_hom_compute(GeoProjectionParameters*, const GeoProjectionEllipsoid*);
BOOL geo_hom_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64, F64, F64, F64*, F64*);
void geo_os_compute(GeoProjectionParameters*, const GeoProjectionEllipsoid*);
BOOL geo_os_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64, F64, F64, F64*, F64*);
BOOL geo_ecef_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64, F64, F64, F64*, F64*);
BOOL geo_longlat_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64, F64, F64, F64*, F64*);
BOOL geo_latlong_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid*, F64, F64, F64, F64*, F64*);

#endif
