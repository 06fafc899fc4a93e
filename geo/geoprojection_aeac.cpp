// Albers equal-area conic (USGS Professional Paper 1395).
#include "geo/geoprojectionkinds.hpp"

// Fills in the constants that geo_aeac_inverse reads: the cone constant n, C, rho0, a/n and 2e. It
// must run again whenever the ellipsoid or the parallels change, because the inverse uses only
// these stored values.
void geo_aeac_compute(GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid)
{
  GeoProjectionParametersAEAC* aeac = (GeoProjectionParametersAEAC*)projection;
  const F64 a = ellipsoid->equatorial_radius;
  const F64 e = ellipsoid->eccentricity;
  const F64 e2 = ellipsoid->eccentricity_squared;
  const F64 phi0 = aeac->aeac_lat_center_radian;
  const F64 phi1 = aeac->aeac_first_std_parallel_radian;
  const F64 phi2 = aeac->aeac_second_std_parallel_radian;

  const F64 m1 = geo_m(phi1, e2);
  const F64 q1 = geo_q(phi1, e, e2);
  const F64 q0 = geo_q(phi0, e, e2);
  F64 n;
  // Two distinct standard parallels give n from both of them. When they coincide within 1e-10 rad,
  // the secant formula would divide by nearly zero, so the tangent-cone value sin(phi1) is used
  // instead.
  if (std::fabs(phi1 - phi2) > 1e-10)
  {
    const F64 m2 = geo_m(phi2, e2);
    const F64 q2 = geo_q(phi2, e, e2);
    n = (m1 * m1 - m2 * m2) / (q2 - q1);
  }
  else
  {
    n = std::sin(phi1);
  }
  const F64 C = m1 * m1 + n * q1;
  aeac->aeac_n = n;
  aeac->aeac_C = C;
  aeac->aeac_two_e = 2.0 * e;
  // When the latitude of the centre makes C - n*q0 negative, rho0 is set to 0 rather than taking
  // the square root of a negative number.
  aeac->aeac_rho0 = (C < n * q0) ? 0.0 : (a / n) * std::sqrt(C - n * q0);
  aeac->aeac_one_minus_es = 1.0 - e2;
  aeac->aeac_a_over_n = a / n;
}

// Returns FALSE for coordinates more than 40000000 m from the false origin, or when the latitude
// iteration does not converge in 30 steps. The height argument is ignored.
BOOL geo_aeac_inverse(const GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid, F64 x, F64 y, F64,
                      F64* longitude, F64* latitude)
{
  const GeoProjectionParametersAEAC* aeac = (const GeoProjectionParametersAEAC*)projection;
  const F64 a = ellipsoid->equatorial_radius;
  const F64 e = ellipsoid->eccentricity;
  const F64 e2 = ellipsoid->eccentricity_squared;
  const F64 n = aeac->aeac_n;

  F64 dx = x - aeac->aeac_false_easting_meter;
  F64 dy = y - aeac->aeac_false_northing_meter;
  // also refuses NaN coordinates
  if (!(std::fabs(dx) <= 40000000.0) || !(std::fabs(dy) <= 40000000.0)) return FALSE;
  dy = aeac->aeac_rho0 - dy;
  F64 rho = std::sqrt(dx * dx + dy * dy);
  // For a cone with n < 0, rho and both offsets flip sign, so that atan2 and q below come out with
  // the signs the formulas expect.
  if (n < 0.0)
  {
    rho = -rho;
    dx = -dx;
    dy = -dy;
  }
  const F64 theta = (rho != 0.0) ? std::atan2(dx, dy) : 0.0;
  const F64 rn = rho * n / a;
  const F64 q = (aeac->aeac_C - rn * rn) / n;

  F64 phi;
  // qpole is q at the pole. When |q| comes within 1e-6 of it, the latitude is taken as plus or
  // minus 90 degrees, because the iteration's cos(phi) divisor would vanish there.
  const F64 qpole = 1.0 - ((1.0 - e2) / aeac->aeac_two_e) * std::log((1.0 - e) / (1.0 + e));
  if (std::fabs(std::fabs(qpole) - std::fabs(q)) <= 1e-6)
  {
    phi = (q >= 0.0) ? GEO_PI_OVER_2 : -GEO_PI_OVER_2;
  }
  else if (q / 2.0 > 1.0)
  {
    phi = GEO_PI_OVER_2;
  }
  else if (q / 2.0 < -1.0)
  {
    phi = -GEO_PI_OVER_2;
  }
  else
  {
    // The spherical solution seeds a correction loop capped at 30 steps. A sphere, with e below
    // 1e-10, needs no correction and keeps the asin value.
    phi = std::asin(q / 2.0);
    if (e >= 1e-10)
    {
      I32 i;
      for (i = 0; i < 30; i++)
      {
        const F64 s = std::sin(phi);
        const F64 one_minus = 1.0 - e2 * s * s;
        const F64 delta = (one_minus * one_minus / (2.0 * std::cos(phi)))
                        * (q / (1.0 - e2) - s / one_minus + std::log((1.0 - e * s) / (1.0 + e * s)) / aeac->aeac_two_e);
        phi += delta;
        if (std::fabs(delta) <= 4.85e-10) break;
      }
      if (i == 30) return FALSE;
    }
  }
  if (phi > GEO_PI_OVER_2) phi = GEO_PI_OVER_2;
  else if (phi < -GEO_PI_OVER_2) phi = -GEO_PI_OVER_2;

  // The longitude is wrapped once toward [-pi, pi] and then clamped, so a theta/n more than one
  // extra turn out ends at plus or minus 180 degrees.
  F64 lambda = theta / n + aeac->aeac_long_center_radian;
  if (lambda > GEO_PI) lambda -= GEO_TWO_PI;
  else if (lambda < -GEO_PI) lambda += GEO_TWO_PI;
  if (lambda > GEO_PI) lambda = GEO_PI;
  else if (lambda < -GEO_PI) lambda = -GEO_PI;

  *latitude = phi * GEO_RAD2DEG;
  *longitude = lambda * GEO_RAD2DEG;
  return TRUE;
}
