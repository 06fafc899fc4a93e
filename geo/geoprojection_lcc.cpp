// Lambert conformal conic with one or two standard parallels (USGS
// Professional Paper 1395). The one-parallel form has both parallels at the
// latitude of origin and a scale factor there.
#include "geo/geoprojectionkinds.hpp"

// Computes n, aF (which already includes the scale factor) and rho0. The one-parallel setter
// passes equal parallels, which takes the sin(phi1) branch.
void geo_lcc_compute(GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid)
{
  GeoProjectionParametersLCC* lcc = (GeoProjectionParametersLCC*)projection;
  const F64 a = ellipsoid->equatorial_radius;
  const F64 e = ellipsoid->eccentricity;
  const F64 e2 = ellipsoid->eccentricity_squared;
  const F64 phi0 = lcc->lcc_lat_origin_radian;
  const F64 phi1 = lcc->lcc_first_std_parallel_radian;
  const F64 phi2 = lcc->lcc_second_std_parallel_radian;

  const F64 m1 = geo_m(phi1, e2);
  const F64 t1 = geo_t(phi1, e);
  if (std::fabs(phi1 - phi2) > 1e-10)
  {
    const F64 m2 = geo_m(phi2, e2);
    const F64 t2 = geo_t(phi2, e);
    lcc->lcc_n = (std::log(m1) - std::log(m2)) / (std::log(t1) - std::log(t2));
  }
  else
  {
    lcc->lcc_n = std::sin(phi1);
  }
  lcc->lcc_aF = a * m1 / (lcc->lcc_n * std::pow(t1, lcc->lcc_n)) * lcc->lcc_scale_factor;
  const F64 t0 = geo_t(phi0, e);
  // t0 is 0 at the north pole. With n < 0, pow(0, n) would be infinite, so rho0 becomes 0 instead.
  if (t0 == 0.0 && lcc->lcc_n < 0.0)
    lcc->lcc_rho0 = 0.0;
  else
    lcc->lcc_rho0 = lcc->lcc_aF * std::pow(t0, lcc->lcc_n);
}

BOOL geo_lcc_inverse(const GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid, F64 x, F64 y, F64,
                     F64* longitude, F64* latitude)
{
  const GeoProjectionParametersLCC* lcc = (const GeoProjectionParametersLCC*)projection;
  const F64 e = ellipsoid->eccentricity;
  const F64 n = lcc->lcc_n;

  F64 dx = x - lcc->lcc_false_easting_meter;
  F64 dy = lcc->lcc_rho0 - (y - lcc->lcc_false_northing_meter);
  F64 rho = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(rho)) return FALSE;
  // For n < 0 the signs flip so that theta keeps its orientation. aF is negative as well when n
  // is, so rho/aF stays positive for pow below.
  if (n < 0.0)
  {
    rho = -rho;
    dx = -dx;
    dy = -dy;
  }
  // At the apex of the cone the longitude is undefined, so the pole on the side of n and the
  // central meridian are returned.
  if (rho == 0.0)
  {
    *latitude = (n > 0.0) ? 90.0 : -90.0;
    *longitude = lcc->lcc_long_meridian_degree;
    return TRUE;
  }
  const F64 theta = std::atan2(dx, dy);
  const F64 t = std::pow(rho / lcc->lcc_aF, 1.0 / n);
  F64 phi = GEO_PI_OVER_2 - 2.0 * std::atan(t);
  // Starting from the spherical value, the fixed-point iteration runs only away from the equator.
  // At the equator the ellipsoidal correction is negligible, so the spherical value is kept.
  if (std::fabs(phi) > 4.85e-10)
  {
    // the iteration converges in a handful of steps; a bound keeps corrupt input from hanging
    I32 i;
    for (i = 0; i < 30; i++)
    {
      const F64 esin = e * std::sin(phi);
      const F64 next = GEO_PI_OVER_2 - 2.0 * std::atan(t * std::pow((1.0 - esin) / (1.0 + esin), e / 2.0));
      const F64 diff = std::fabs(next - phi);
      phi = next;
      if (diff <= 4.85e-10) break;
    }
    if (i == 30) return FALSE;
  }
  const F64 lambda = theta / n + lcc->lcc_long_meridian_radian;

  // Results within 2e-7 rad of zero are snapped to 0. Values at or past the poles are clamped to
  // plus or minus 90 degrees, and longitudes past pi to plus or minus 180 degrees.
  if (std::fabs(phi) < 2e-7) *latitude = 0.0;
  else if (phi >= GEO_PI_OVER_2) *latitude = 90.0;
  else if (phi <= -GEO_PI_OVER_2) *latitude = -90.0;
  else *latitude = phi * GEO_RAD2DEG;

  if (std::fabs(lambda) < 2e-7) *longitude = 0.0;
  else if (lambda > GEO_PI) *longitude = 180.0;
  else if (lambda < -GEO_PI) *longitude = -180.0;
  else *longitude = lambda * GEO_RAD2DEG;
  return TRUE;
}
