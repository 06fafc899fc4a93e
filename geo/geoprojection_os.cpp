// Oblique stereographic: the ellipsoid is mapped conformally onto a sphere,
// which is projected stereographically.
#include "geo/geoprojectionkinds.hpp"

// Sets up the conformal sphere: the exponent C, its latitude of origin phic0 with that latitude's
// sine and cosine, the constant K, the radius term R2 and the ground factor a*k0. geo_os_inverse
// needs every one of these.
void geo_os_compute(GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid)
{
  GeoProjectionParametersOS* os = (GeoProjectionParametersOS*)projection;
  const F64 e = ellipsoid->eccentricity;
  const F64 e2 = ellipsoid->eccentricity_squared;
  const F64 phi0 = os->os_lat_origin_radian;
  const F64 s = std::sin(phi0);
  const F64 c = std::cos(phi0);

  os->os_R2 = 2.0 * std::sqrt(1.0 - e2) / (1.0 - e2 * s * s);
  os->os_C = std::sqrt(1.0 + e2 * c * c * c * c / (1.0 - e2));
  os->os_phic0 = std::asin(s / os->os_C);
  os->os_sinc0 = std::sin(os->os_phic0);
  os->os_cosc0 = std::cos(os->os_phic0);
  os->os_ratexp = 0.5 * os->os_C * e;
  os->os_K = std::tan(0.5 * os->os_phic0 + GEO_PI_OVER_4)
           / (std::pow(std::tan(0.5 * phi0 + GEO_PI_OVER_4), os->os_C) * std::pow((1.0 - e * s) / (1.0 + e * s), os->os_ratexp));
  os->os_gf = ellipsoid->equatorial_radius * os->os_scale_factor;
}

BOOL geo_os_inverse(const GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid, F64 x, F64 y, F64,
                    F64* longitude, F64* latitude)
{
  const GeoProjectionParametersOS* os = (const GeoProjectionParametersOS*)projection;
  const F64 e = ellipsoid->eccentricity;
  // The offsets are divided by a*k0, so that rho and the stereographic formulas work on the unit
  // conformal sphere.
  const F64 xx = (x - os->os_false_easting_meter) / os->os_gf;
  const F64 yy = (y - os->os_false_northing_meter) / os->os_gf;
  const F64 rho = std::hypot(xx, yy);
  if (!std::isfinite(rho)) return FALSE;

  F64 phi;
  F64 lambda;
  if (rho == 0.0)
  {
    // only the origin itself: every other point goes through the formulas
    phi = os->os_phic0;
    lambda = 0.0;
  }
  else
  {
    // c is the angular distance from the origin on the sphere, recovered from rho = R2*tan(c/2).
    const F64 c = 2.0 * std::atan2(rho, os->os_R2);
    const F64 sinc = std::sin(c);
    const F64 cosc = std::cos(c);
    lambda = std::atan2(xx * sinc, rho * os->os_cosc0 * cosc - yy * os->os_sinc0 * sinc);
    const F64 arg = cosc * os->os_sinc0 + yy * sinc * os->os_cosc0 / rho;
    // The argument of asin is clamped to [-1, 1], since rounding can push it just past the bounds.
    if (arg >= 1.0) phi = GEO_PI_OVER_2;
    else if (arg <= -1.0) phi = -GEO_PI_OVER_2;
    else phi = std::asin(arg);
  }

  // The conformal latitude is turned back into a geodetic latitude by fixed-point iteration, at
  // most 16 steps toward 1e-14 rad; failing to converge returns FALSE. The spherical longitude is
  // then divided by C before the meridian is added.
  const F64 num = std::pow(std::tan(0.5 * phi + GEO_PI_OVER_4) / os->os_K, 1.0 / os->os_C);
  I32 i;
  for (i = 0; i < 16; i++)
  {
    const F64 esin = e * std::sin(phi);
    const F64 next = 2.0 * std::atan(num * std::pow((1.0 - esin) / (1.0 + esin), -0.5 * e)) - GEO_PI_OVER_2;
    const F64 diff = std::fabs(next - phi);
    phi = next;
    if (diff < 1e-14) break;
  }
  if (i == 16) return FALSE;

  *latitude = phi * GEO_RAD2DEG;
  *longitude = (lambda / os->os_C + os->os_long_meridian_radian) * GEO_RAD2DEG;
  return TRUE;
}
