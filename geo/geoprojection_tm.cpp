// Transverse Mercator: meridional arc with five coefficients and an
// eighth-order inverse series.
#include "geo/geoprojectionkinds.hpp"

// Precomputes the five meridional arc coefficients from the third flattening n = (a-b)/(a+b).
// meridional_arc combines them with phi and the sines of its even multiples.
void geo_tm_compute(GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid)
{
  GeoProjectionParametersTM* tm = (GeoProjectionParametersTM*)projection;
  const F64 a = ellipsoid->equatorial_radius;
  const F64 b = ellipsoid->polar_radius;
  const F64 n = (a - b) / (a + b);
  const F64 n2 = n * n;
  const F64 n3 = n2 * n;
  const F64 n4 = n3 * n;
  const F64 n5 = n4 * n;
  tm->tm_ap = a * (1.0 - n + 5.0 / 4.0 * (n2 - n3) + 81.0 / 64.0 * (n4 - n5));
  tm->tm_bp = 3.0 / 2.0 * a * (n - n2 + 7.0 / 8.0 * (n3 - n4) + 55.0 / 64.0 * n5);
  tm->tm_cp = 15.0 / 16.0 * a * (n2 - n3 + 3.0 / 4.0 * (n4 - n5));
  tm->tm_dp = 35.0 / 48.0 * a * (n3 - n4 + 11.0 / 16.0 * n5);
  tm->tm_ep = 315.0 / 512.0 * a * (n4 - n5);
}

// Distance along the meridian from the equator to latitude phi, in meters. It uses the
// coefficients from geo_tm_compute, which must have run first.
static F64 meridional_arc(const GeoProjectionParametersTM* tm, F64 phi)
{
  return tm->tm_ap * phi - tm->tm_bp * std::sin(2.0 * phi) + tm->tm_cp * std::sin(4.0 * phi)
       - tm->tm_dp * std::sin(6.0 * phi) + tm->tm_ep * std::sin(8.0 * phi);
}

// Radius of curvature in the meridian at phi; at phi = 0 it reduces to a*(1-e2).
static F64 meridian_radius(F64 a, F64 e2, F64 phi)
{
  const F64 s = std::sin(phi);
  return a * (1.0 - e2) / std::pow(1.0 - e2 * s * s, 1.5);
}

BOOL geo_tm_inverse(const GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid, F64 x, F64 y, F64,
                    F64* longitude, F64* latitude)
{
  const GeoProjectionParametersTM* tm = (const GeoProjectionParametersTM*)projection;
  const F64 a = ellipsoid->equatorial_radius;
  const F64 e2 = ellipsoid->eccentricity_squared;
  const F64 ep2 = ellipsoid->eccentricity_prime_squared;
  const F64 k0 = tm->tm_scale_factor;

  // tmd is the meridian distance of the footpoint: the arc up to the latitude of origin plus the
  // northing divided by the scale factor.
  const F64 tmd = meridional_arc(tm, tm->tm_lat_origin_radian) + (y - tm->tm_false_northing_meter) / k0;
  // Starting from tmd divided by the meridian radius at the equator, five correction steps refine
  // the footpoint latitude. The count is fixed and there is no convergence test.
  F64 phi = tmd / meridian_radius(a, e2, 0.0);
  for (I32 i = 0; i < 5; i++)
  {
    phi = phi + (tmd - meridional_arc(tm, phi)) / meridian_radius(a, e2, phi);
  }

  const F64 sr = meridian_radius(a, e2, phi);
  const F64 s = std::sin(phi);
  const F64 sn = a / std::sqrt(1.0 - e2 * s * s);
  const F64 c = std::cos(phi);
  const F64 t = std::tan(phi);
  const F64 t2 = t * t;
  const F64 t4 = t2 * t2;
  const F64 eta = ep2 * c * c;
  const F64 eta2 = eta * eta;
  const F64 eta3 = eta2 * eta;
  const F64 eta4 = eta3 * eta;
  F64 de = x - tm->tm_false_easting_meter;
  // Eastings within 0.1 mm of the central meridian are treated as zero. This leaves lat equal to
  // phi and puts lon exactly on the central meridian.
  if (std::fabs(de) < 0.0001) de = 0.0;

  const F64 sn3 = sn * sn * sn;
  const F64 sn5 = sn3 * sn * sn;
  const F64 sn7 = sn5 * sn * sn;
  const F64 k02 = k0 * k0;
  const F64 k03 = k02 * k0;
  const F64 k04 = k03 * k0;
  const F64 k05 = k04 * k0;
  const F64 k06 = k05 * k0;
  const F64 k07 = k06 * k0;
  const F64 k08 = k07 * k0;

  // T10 to T13 are the coefficients of the even powers in the latitude series. Each is divided by
  // the matching power of k0, because de is measured in grid meters.
  const F64 T10 = t / (2.0 * sr * sn * k02);
  const F64 T11 = t * (5.0 + 3.0 * t2 + eta - 4.0 * eta2 - 9.0 * t2 * eta) / (24.0 * sr * sn3 * k04);
  const F64 T12 = t * (61.0 + 90.0 * t2 + 46.0 * eta + 45.0 * t4 - 252.0 * t2 * eta - 3.0 * eta2 + 100.0 * eta3
                  - 66.0 * t2 * eta2 - 90.0 * t4 * eta + 88.0 * eta4 + 225.0 * t4 * eta2 + 84.0 * t2 * eta3
                  - 192.0 * t2 * eta4) / (720.0 * sr * sn5 * k06);
  const F64 T13 = t * (1385.0 + 3633.0 * t2 + 4095.0 * t4 + 1575.0 * t4 * t2) / (40320.0 * sr * sn7 * k08);

  const F64 de2 = de * de;
  const F64 de3 = de2 * de;
  const F64 de4 = de3 * de;
  const F64 de5 = de4 * de;
  const F64 de6 = de5 * de;
  const F64 de7 = de6 * de;
  const F64 de8 = de7 * de;

  F64 lat = phi - de2 * T10 + de4 * T11 - de6 * T12 + de8 * T13;

  // T14 to T17 are the coefficients of the odd powers in the series for the longitude offset,
  // scaled by odd powers of k0 in the same way.
  const F64 T14 = 1.0 / (sn * c * k0);
  const F64 T15 = (1.0 + 2.0 * t2 + eta) / (6.0 * sn3 * c * k03);
  const F64 T16 = (5.0 + 6.0 * eta + 28.0 * t2 - 3.0 * eta2 + 8.0 * t2 * eta + 24.0 * t4 - 4.0 * eta3
                  + 4.0 * t2 * eta2 + 24.0 * t2 * eta3) / (120.0 * sn5 * c * k05);
  const F64 T17 = (61.0 + 662.0 * t2 + 1320.0 * t4 + 720.0 * t4 * t2) / (5040.0 * sn7 * c * k07);

  const F64 dlam = de * T14 - de3 * T15 + de5 * T16 - de7 * T17;
  F64 lon = tm->tm_long_meridian_radian + dlam;

  if (!std::isfinite(lat) || !std::isfinite(lon)) return FALSE;
  // A latitude past a pole is reflected back and the longitude moved by 180 degrees, since
  // crossing a pole lands on the opposite meridian. For example, 95 degrees becomes 180 - 95 = 85
  // degrees with lon + 180.
  while (lat > GEO_PI_OVER_2)
  {
    lat = GEO_PI - lat;
    lon += GEO_PI;
    if (lon > GEO_PI) lon -= GEO_TWO_PI;
  }
  while (lat < -GEO_PI_OVER_2)
  {
    lat = -(lat + GEO_PI);
    lon += GEO_PI;
    if (lon > GEO_PI) lon -= GEO_TWO_PI;
  }
  if (lon > GEO_TWO_PI) lon -= GEO_TWO_PI;
  if (lon < -GEO_PI) lon += GEO_TWO_PI;

  *latitude = lat * GEO_RAD2DEG;
  *longitude = lon * GEO_RAD2DEG;
  return TRUE;
}
