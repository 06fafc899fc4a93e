// Universal transverse Mercator: inverse by the series of USGS Professional
// Paper 1395 with k0 = 0.9996, false easting 500000 m and false northing
// 10000000 m in the south.
#include "geo/geoprojectionkinds.hpp"

// Inverts UTM coordinates using a fixed scale factor and false easting. Of the projection's fields
// it reads only the hemisphere and the central meridian, and it always returns TRUE.
BOOL geo_utm_inverse(const GeoProjectionParameters* projection, const GeoProjectionEllipsoid* ellipsoid, F64 x, F64 y, F64,
                     F64* longitude, F64* latitude)
{
  const GeoProjectionParametersUTM* utm = (const GeoProjectionParametersUTM*)projection;
  const F64 a = ellipsoid->equatorial_radius;
  const F64 e2 = ellipsoid->eccentricity_squared;
  const F64 ep2 = ellipsoid->eccentricity_prime_squared;
  const F64 e1 = ellipsoid->eccentricity_e1;

  // Southern zones carry a 10000000 m false northing, which is removed first.
  const F64 yy = utm->utm_northern_hemisphere ? y : y - 10000000.0;
  const F64 M = yy * 1.0004001600640255; // y / 0.9996
  // mu is the rectifying latitude: the meridian distance divided by the series for the meridian
  // length per radian.
  const F64 mu = M / (a * (1.0 - e2 / 4.0 - 3.0 * e2 * e2 / 64.0 - 5.0 * e2 * e2 * e2 / 256.0));

  // phi1 is the footpoint latitude from the series in e1. D below is the easting over N1*k0, and
  // it drives both the latitude correction and the longitude offset.
  const F64 phi1 = mu + (3.0 * e1 / 2.0 - 27.0 * e1 * e1 * e1 / 32.0) * std::sin(2.0 * mu)
                 + (21.0 * e1 * e1 / 16.0 - 55.0 * e1 * e1 * e1 * e1 / 32.0) * std::sin(4.0 * mu)
                 + (151.0 * e1 * e1 * e1 / 96.0) * std::sin(6.0 * mu);

  const F64 sin1 = std::sin(phi1);
  const F64 cos1 = std::cos(phi1);
  const F64 tan1 = std::tan(phi1);
  const F64 C1 = ep2 * cos1 * cos1;
  const F64 T1 = tan1 * tan1;
  const F64 N1 = a / std::sqrt(1.0 - e2 * sin1 * sin1);
  const F64 R1 = a * (1.0 - e2) / std::pow(1.0 - e2 * sin1 * sin1, 1.5);
  const F64 D = (x - 500000.0) / (N1 * 0.9996);
  const F64 D2 = D * D;

  const F64 lat = phi1 - (N1 * tan1 / R1) * (D2 / 2.0
                 - (5.0 + 3.0 * T1 + 10.0 * C1 - 4.0 * C1 * C1 - 9.0 * ep2) * D2 * D2 / 24.0
                 + (61.0 + 90.0 * T1 + 298.0 * C1 + 45.0 * T1 * T1 - 252.0 * ep2 - 3.0 * C1 * C1) * D2 * D2 * D2 / 720.0);
  // The offset is in radians, while utm_long_meridian is already in degrees. For zone 32 that
  // meridian is 32*6-183 = 9.
  const F64 lon = (D - (1.0 + 2.0 * T1 + C1) * D2 * D / 6.0
                 + (5.0 - 2.0 * C1 + 28.0 * T1 - 3.0 * C1 * C1 + 8.0 * ep2 + 24.0 * T1 * T1) * D2 * D2 * D / 120.0) / cos1;

  *latitude = lat * GEO_RAD2DEG;
  *longitude = lon * GEO_RAD2DEG + utm->utm_long_meridian;
  return TRUE;
}
