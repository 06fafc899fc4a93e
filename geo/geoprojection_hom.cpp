// Hotine oblique Mercator, variant A (IOGP Guidance Note 7-2): the natural
// origin of the skew axes lies where the initial line crosses the equator of
// the aposphere; no offset to the projection centre.
#include "geo/geoprojectionkinds.hpp"

// Derives A, B, H, g0 and l0 from the centre, azimuth, scale factor and ellipsoid. geo_hom_inverse
// reads only these values and the grid angle, so this must run after any of its inputs change.
void geo_hom_compute(GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid)
{
  GeoProjectionParametersHOM* hom = (GeoProjectionParametersHOM*)projection;
  const F64 a = ellipsoid->equatorial_radius;
  const F64 e = ellipsoid->eccentricity;
  const F64 e2 = ellipsoid->eccentricity_squared;
  const F64 phic = hom->hom_lat_center_radian;
  const F64 kc = hom->hom_scale_factor;
  const F64 sinc = std::sin(phic);
  const F64 cosc = std::cos(phic);

  const F64 B = std::sqrt(1.0 + e2 * cosc * cosc * cosc * cosc / (1.0 - e2));
  const F64 A = a * B * kc * std::sqrt(1.0 - e2) / (1.0 - e2 * sinc * sinc);
  const F64 t0 = geo_t(phic, e);
  const F64 D = B * std::sqrt(1.0 - e2) / (cosc * std::sqrt(1.0 - e2 * sinc * sinc));
  F64 F;
  // A D below 1 would make the square root imaginary, so F falls back to D. Otherwise the root is
  // added for a centre at or north of the equator and subtracted south of it.
  if (D >= 1.0)
    F = (phic >= 0.0) ? D + std::sqrt(D * D - 1.0) : D - std::sqrt(D * D - 1.0);
  else
    F = D;
  const F64 H = F * std::pow(t0, B);
  const F64 g0 = std::asin(std::sin(hom->hom_azimuth_radian) / D);
  F64 G = (F - 1.0 / F) / 2.0 * std::tan(g0);
  // A G within 1e-10 of 1 is snapped to exactly 1, so that asin(G) below receives 1 rather than a
  // value rounded just past it.
  if (std::fabs(G - 1.0) < 1e-10) G = 1.0;
  hom->hom_A = A;
  hom->hom_B = B;
  hom->hom_H = H;
  hom->hom_g0 = g0;
  hom->hom_l0 = hom->hom_long_center_radian - std::asin(G) / B;
}

BOOL geo_hom_inverse(const GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid, F64 x, F64 y, F64,
                     F64* longitude, F64* latitude)
{
  const GeoProjectionParametersHOM* hom = (const GeoProjectionParametersHOM*)projection;
  const F64 e2 = ellipsoid->eccentricity_squared;
  const F64 A = hom->hom_A;
  const F64 B = hom->hom_B;
  const F64 gc = hom->hom_rectified_grid_angle_radian;
  const F64 dx = x - hom->hom_false_easting_meter;
  const F64 dy = y - hom->hom_false_northing_meter;

  // Rotates the offsets from the false origin by the rectified grid angle into the skew
  // coordinates u and v that the formulas below use.
  const F64 v = dx * std::cos(gc) - dy * std::sin(gc);
  const F64 u = dy * std::cos(gc) + dx * std::sin(gc);
  const F64 Q = std::exp(-B * v / A);
  const F64 S = (Q - 1.0 / Q) / 2.0;
  const F64 T = (Q + 1.0 / Q) / 2.0;
  const F64 V = std::sin(B * u / A);
  const F64 U = (V * std::cos(hom->hom_g0) + S * std::sin(hom->hom_g0)) / T;
  const F64 t = std::pow(hom->hom_H / std::sqrt((1.0 + U) / (1.0 - U)), 1.0 / B);
  const F64 chi = GEO_PI_OVER_2 - 2.0 * std::atan(t);

  const F64 e4 = e2 * e2;
  const F64 e6 = e4 * e2;
  const F64 e8 = e6 * e2;
  // The latitude comes from the conformal latitude chi by a series in e2 up to e8. No iteration is
  // needed, so this function fails only through non-finite results.
  const F64 phi = chi + (e2 / 2.0 + 5.0 * e4 / 24.0 + e6 / 12.0 + 13.0 * e8 / 360.0) * std::sin(2.0 * chi)
                + (7.0 * e4 / 48.0 + 29.0 * e6 / 240.0 + 811.0 * e8 / 11520.0) * std::sin(4.0 * chi)
                + (7.0 * e6 / 120.0 + 81.0 * e8 / 1120.0) * std::sin(6.0 * chi)
                + (4279.0 * e8 / 161280.0) * std::sin(8.0 * chi);
  const F64 lambda = hom->hom_l0 - std::atan2(S * std::cos(hom->hom_g0) - V * std::sin(hom->hom_g0), std::cos(B * u / A)) / B;
  if (!std::isfinite(phi) || !std::isfinite(lambda)) return FALSE;

  *latitude = phi * GEO_RAD2DEG;
  *longitude = lambda * GEO_RAD2DEG;
  return TRUE;
}
