// Earth-centered earth-fixed coordinates to geodetic longitude and latitude by
// the closed-form solution of the geocentric-to-geodetic problem.
#include "geo/geoprojectionkinds.hpp"

// Converts geocentric x, y, z in meters to degrees and ignores the projection parameters. Returns
// FALSE for non-finite input or a non-finite latitude.
BOOL geo_ecef_inverse(const GeoProjectionParameters*, const GeoProjectionEllipsoid* ellipsoid, F64 x, F64 y, F64 z,
                      F64* longitude, F64* latitude)
{
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return FALSE;
  const F64 a = ellipsoid->equatorial_radius;
  // Giving b the sign of z lets one set of formulas serve both hemispheres, since the sign of the
  // final atan follows b.
  const F64 b = (z < 0.0) ? -ellipsoid->polar_radius : ellipsoid->polar_radius;
  const F64 r = std::sqrt(x * x + y * y);
  if (r == 0.0)
  {
    // on the polar axis the longitude is arbitrary
    *longitude = 0.0;
    *latitude = (z < 0.0) ? -90.0 : 90.0;
    return TRUE;
  }
  const F64 E = (b * z - (a * a - b * b)) / (a * r);
  const F64 F = (b * z + (a * a - b * b)) / (a * r);
  const F64 P = 4.0 / 3.0 * (E * F + 1.0);
  const F64 Q = 2.0 * (E * E - F * F);
  const F64 D = P * P * P + Q * Q;
  F64 v;
  // D decides which real root of the cubic is taken: the Cardano form when D >= 0, the
  // trigonometric form otherwise. When v*v is small next to |P|, v is then recomputed from the
  // cubic itself.
  if (D >= 0.0)
  {
    const F64 sqrtD = std::sqrt(D);
    v = std::cbrt(sqrtD - Q) - std::cbrt(sqrtD + Q);
  }
  else
  {
    const F64 sqrtmP = std::sqrt(-P);
    v = 2.0 * sqrtmP * std::cos(std::acos(Q / (P * sqrtmP)) / 3.0);
  }
  if (v * v < std::fabs(P)) v = -(v * v * v + 2.0 * Q) / (3.0 * P);
  const F64 G = (std::sqrt(E * E + v) + E) / 2.0;
  const F64 t = std::sqrt(G * G + (F - v * G) / (2.0 * G - E)) - G;
  const F64 lat = std::atan(a * (1.0 - t * t) / (2.0 * b * t));
  if (!std::isfinite(lat)) return FALSE;

  *longitude = std::atan2(y, x) * GEO_RAD2DEG;
  *latitude = lat * GEO_RAD2DEG;
  return TRUE;
}
