// Inverse projections of every kind against PROJ. The expected longitudes and
// latitudes were computed once with PROJ 9.1.1 (Debian proj-bin) with the
// command in each row's comment, using +a and +es of our ellipsoid table so
// that only the formulas are compared.
#include <gtest/gtest.h>

#include "geo/geoprojectionconverter.hpp"

#include <cmath>
#include <functional>
#include <limits>

namespace
{

struct InverseCase
{
  const char* name;
  std::function<void(GeoProjectionConverter&)> setup;
  double x, y, z;
  double lon, lat;   // PROJ
  double tolerance;  // degrees
};

#define WGS84 "+a=6378137 +es=0.00669437999013"
#define GRS80 "+a=6378137 +es=0.0066943800229"

// 1e-9 degrees are about 0.1 mm on the ground; the UTM series agrees to
// half a millimeter within three degrees of the central meridian.
const InverseCase inverse_cases[] =
{
  // proj -I -f %.12f +proj=utm +zone=32 WGS84
  { "utm 32N at the central meridian", [](GeoProjectionConverter& g) { g.set_utm_projection("32U", 0); }, 500000, 0, 0, 9.0, 0.0, 1e-12 },
  { "utm 32N", [](GeoProjectionConverter& g) { g.set_utm_projection("32U", 0); }, 441234.5, 5432100.25, 0, 8.195930471213, 49.038978527673, 5e-9 },
  // three degrees from the central meridian the series stays within half a millimeter
  { "utm 32N far east", [](GeoProjectionConverter& g) { g.set_utm_projection("32U", 0); }, 700000, 6000000, 0, 12.059593683356, 54.109206447639, 1e-8 },
  // proj -I -f %.12f +proj=utm +zone=49 +south WGS84
  { "utm 49S", [](GeoProjectionConverter& g) { g.set_utm_projection("49L", 0); }, 400000, 7500000, 0, 110.027063251914, -22.603908502477, 1e-9 },
  // UTM coordinates in international feet: 400000 m and 7500000 m
  { "utm 49S in feet", [](GeoProjectionConverter& g) { g.set_utm_projection("49L", 0); g.set_feet(); }, 400000 / 0.3048, 7500000 / 0.3048, 0, 110.027063251914, -22.603908502477, 1e-9 },
  // proj -I -f %.12f +proj=tmerc +lat_0=49 +lon_0=-2 +k_0=0.9996012717 +x_0=400000 +y_0=-100000 +a=6377563.396 +es=0.00667054
  { "tm british national grid", [](GeoProjectionConverter& g) { g.set_gcs(4277); g.set_transverse_mercator_projection(400000, -100000, 49, -2, 0.9996012717, 0); },
    530000, 180000, 0, -0.126747679946, 51.503480036972, 1e-9 },
  { "tm british national grid north", [](GeoProjectionConverter& g) { g.set_gcs(4277); g.set_transverse_mercator_projection(400000, -100000, 49, -2, 0.9996012717, 0); },
    200000, 900000, 0, -5.379535110439, 57.944595267440, 1e-9 },
  // the same point given in US survey feet (0.3048006096012 m each)
  { "tm in survey feet", [](GeoProjectionConverter& g) { g.set_gcs(4277); g.set_survey_feet(); g.set_transverse_mercator_projection(400000, -100000, 49, -2, 0.9996012717, 0); },
    530000 / 0.3048006096012, 180000 / 0.3048006096012, 0, -0.126747679946, 51.503480036972, 1e-9 },
  // proj -I -f %.12f +proj=lcc +lat_0=39.333333333333336 +lon_0=-105.5 +lat_1=40.78333333333333 +lat_2=39.71666666666667 +x_0=914401.8289 +y_0=304800.6096 GRS80
  { "lcc colorado north", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_lambert_conformal_conic_projection(914401.8289, 304800.6096, 39.333333333333336, -105.5, 40.78333333333333, 39.71666666666667, 0); },
    950000, 350000, 0, -105.084699337244, 39.739675182319, 1e-9 },
  { "lcc colorado north west", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_lambert_conformal_conic_projection(914401.8289, 304800.6096, 39.333333333333336, -105.5, 40.78333333333333, 39.71666666666667, 0); },
    700000, 500000, 0, -108.050956846027, 41.063510531674, 1e-9 },
  // equal standard parallels: proj -I -f %.12f +proj=lcc +lat_1=45 +lat_2=45 +lat_0=45 +lon_0=-100 +x_0=0 +y_0=0 GRS80
  { "lcc equal parallels", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_lambert_conformal_conic_projection(0, 0, 45, -100, 45, 45, 0); },
    300000, -200000, 0, -96.313194808831, 43.138929556114, 1e-9 },
  // one standard parallel with its scale factor:
  // proj -I -f %.12f +proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=2.337229 +k_0=0.99987742 +x_0=600000 +y_0=2200000 +a=6378249.145 +es=0.006803511
  { "lcc one parallel with scale", [](GeoProjectionConverter& g) { g.set_ellipsoid(6); g.set_lambert_conformal_conic_1sp_projection(600000, 2200000, 46.8, 2.337229, 0.99987742, 0); },
    1000000, 2400000, 0, 7.749523010529, 48.474885175103, 1e-9 },
  // proj -I -f %.12f +proj=aea +lat_0=23 +lon_0=-96 +lat_1=29.5 +lat_2=45.5 +x_0=0 +y_0=0 GRS80
  { "aeac conus", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_albers_equal_area_conic_projection(0, 0, 23, -96, 29.5, 45.5, 0); },
    1500000, 2000000, 0, -78.231561937909, 39.753548038190, 1e-9 },
  { "aeac conus south west", [](GeoProjectionConverter& g) { g.set_gcs(4269); g.set_albers_equal_area_conic_projection(0, 0, 23, -96, 29.5, 45.5, 0); },
    -2000000, 500000, 0, -115.863371227027, 25.658131721311, 1e-9 },
  // Michigan oblique Mercator (parameters of EPSG 3079):
  // proj -I -f %.12f +proj=omerc +no_uoff +lat_0=45.30916666666667 +lonc=-86 +alpha=337.25556 +gamma=337.25556 +k=0.9996 +x_0=2546731.496 +y_0=-4354009.816 GRS80
  { "hom michigan", [](GeoProjectionConverter& g) { g.set_gcs(4152); g.set_hotine_oblique_mercator_projection(2546731.496, -4354009.816, 45.30916666666667, -86, 337.25556, 337.25556, 0.9996, 0); },
    500000, 300000, 0, -85.998247369996, 43.251128635745, 1e-9 },
  { "hom michigan north", [](GeoProjectionConverter& g) { g.set_gcs(4152); g.set_hotine_oblique_mercator_projection(2546731.496, -4354009.816, 45.30916666666667, -86, 337.25556, 337.25556, 0.9996, 0); },
    700000, 800000, 0, -83.331582586316, 47.720190341054, 1e-9 },
  // RD New: proj -I -f %.12f +proj=sterea +lat_0=52.15616055555556 +lon_0=5.387638888888889 +k=0.9999079 +x_0=155000 +y_0=463000 +a=6377397.155 +es=0.006674372
  { "os origin", [](GeoProjectionConverter& g) { g.set_ellipsoid(3); g.set_oblique_stereographic_projection(155000, 463000, 52.15616055555556, 5.387638888888889, 0.9999079, 0); },
    155000, 463000, 0, 5.387638888889, 52.156160555556, 1e-9 },
  // 3.6 m from the origin: no snapping to the origin
  { "os near the origin", [](GeoProjectionConverter& g) { g.set_ellipsoid(3); g.set_oblique_stereographic_projection(155000, 463000, 52.15616055555556, 5.387638888888889, 0.9999079, 0); },
    155002, 463003, 0, 5.387668118367, 52.156187522495, 1e-9 },
  { "os", [](GeoProjectionConverter& g) { g.set_ellipsoid(3); g.set_oblique_stereographic_projection(155000, 463000, 52.15616055555556, 5.387638888888889, 0.9999079, 0); },
    250000, 600000, 0, 6.815394228719, 53.379005750689, 1e-9 },
  // cs2cs -f %.12f +proj=geocent WGS84 +to +proj=longlat WGS84
  { "ecef on the equator", [](GeoProjectionConverter& g) { g.set_ecef_projection(0); }, 6378137, 0, 0, 0.0, 0.0, 1e-12 },
  { "ecef near the surface", [](GeoProjectionConverter& g) { g.set_ecef_projection(0); }, 4198944.6, 174747.2, 4781886.9, 2.383099487108, 48.880000255905, 1e-9 },
  { "ecef southern hemisphere", [](GeoProjectionConverter& g) { g.set_ecef_projection(0); }, -2694044.4, -4266368.8, -3888310.6, -122.270802526191, -37.804372242341, 1e-9 },
  { "ecef near the pole", [](GeoProjectionConverter& g) { g.set_ecef_projection(0); }, 1000, 2000, -6356000, 63.434948822922, -89.979978054398, 1e-9 },
  // the geographic kinds pass the degrees through, unscaled by the unit
  { "longlat", [](GeoProjectionConverter& g) { g.set_longlat_projection(0); g.set_feet(); }, 12.5, 47.25, 0, 12.5, 47.25, 0 },
  { "latlong", [](GeoProjectionConverter& g) { g.set_latlong_projection(0); }, 47.25, 12.5, 0, 12.5, 47.25, 0 },
};

TEST(GeoInverse, AgreesWithProj)
{
  for (const InverseCase& c : inverse_cases)
  {
    SCOPED_TRACE(c.name);
    GeoProjectionConverter g;
    c.setup(g);
    const double point[3] = { c.x, c.y, c.z };
    double lon = 1e300, lat = 1e300, ele = 1e300;
    ASSERT_TRUE(g.to_lon_lat_ele(point, &lon, &lat, &ele));
    EXPECT_NEAR(lon, c.lon, c.tolerance);
    EXPECT_NEAR(lat, c.lat, c.tolerance);
  }
}

// proj -I +proj=sterea ... at 3.6 m from the RD origin gives a point 3.6 m away,
// not the origin: the answer must differ from the origin by the ~4e-5 degrees
// that 3.6 m make.
TEST(GeoInverse, ObliqueStereographicKeepsPointsNearTheOrigin)
{
  GeoProjectionConverter g;
  g.set_ellipsoid(3);
  g.set_oblique_stereographic_projection(155000, 463000, 52.15616055555556, 5.387638888888889, 0.9999079, 0);
  const double point[3] = { 155000.0, 463000.5, 0 };
  double lon, lat, ele;
  ASSERT_TRUE(g.to_lon_lat_ele(point, &lon, &lat, &ele));
  EXPECT_GT(lat - 52.15616055555556, 4e-6);
}

TEST(GeoInverse, ElevationAndUnits)
{
  GeoProjectionConverter g;
  g.set_utm_projection("32U", 0);
  g.set_elevation_survey_feet();
  const double point[3] = { 500000, 0, 100 };
  double lon, lat, ele;
  ASSERT_TRUE(g.to_lon_lat_ele(point, &lon, &lat, &ele));
  EXPECT_DOUBLE_EQ(ele, 100 * 0.3048006096012);
}

TEST(GeoInverse, SpecialPoints)
{
  // TM: at the false origin and within 0.1 mm of the false easting, exactly the central meridian
  GeoProjectionConverter tm;
  tm.set_transverse_mercator_projection(500000, 0, 0, -93, 0.9996, 0);
  double lon, lat, ele;
  const double origin[3] = { 500000, 0, 0 };
  ASSERT_TRUE(tm.to_lon_lat_ele(origin, &lon, &lat, &ele));
  EXPECT_EQ(lon, -93.0);
  EXPECT_NEAR(lat, 0.0, 1e-12);
  const double close[3] = { 500000.00005, 4000000, 0 };
  ASSERT_TRUE(tm.to_lon_lat_ele(close, &lon, &lat, &ele));
  EXPECT_EQ(lon, -93.0);

  // LCC at the false origin gives the origin; where rho is 0 the pole
  GeoProjectionConverter lcc;
  lcc.set_lambert_conformal_conic_projection(100, 200, 40, -100, 35, 45, 0);
  const double lcc_origin[3] = { 100, 200, 0 };
  ASSERT_TRUE(lcc.to_lon_lat_ele(lcc_origin, &lon, &lat, &ele));
  EXPECT_NEAR(lon, -100.0, 1e-9);
  EXPECT_NEAR(lat, 40.0, 1e-9);
  const GeoProjectionParametersLCC* p = (const GeoProjectionParametersLCC*)lcc.get_projection();
  const double pole[3] = { 100, 200 + p->lcc_rho0, 0 };
  ASSERT_TRUE(lcc.to_lon_lat_ele(pole, &lon, &lat, &ele));
  EXPECT_EQ(lat, 90.0);
  EXPECT_EQ(lon, -100.0);

  // ECEF on the polar axis
  GeoProjectionConverter ecef;
  ecef.set_ecef_projection(0);
  const double north_pole[3] = { 0, 0, 6356752.3 };
  ASSERT_TRUE(ecef.to_lon_lat_ele(north_pole, &lon, &lat, &ele));
  EXPECT_EQ(lat, 90.0);
}

TEST(GeoInverse, RefusalsAreReported)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double lon = 7, lat = 8, ele = 9;

  GeoProjectionConverter none;
  const double p[3] = { 1, 2, 3 };
  EXPECT_FALSE(none.to_lon_lat_ele(p, &lon, &lat, &ele));
  none.set_no_projection(0);
  EXPECT_FALSE(none.to_lon_lat_ele(p, &lon, &lat, &ele));

  // AEAC refuses points beyond 40000000 m from the false origin
  GeoProjectionConverter aeac;
  aeac.set_albers_equal_area_conic_projection(0, 0, 23, -96, 29.5, 45.5, 0);
  const double far_east[3] = { 40000001, 0, 0 };
  EXPECT_FALSE(aeac.to_lon_lat_ele(far_east, &lon, &lat, &ele));
  const double nan_point[3] = { nan, 0, 0 };
  EXPECT_FALSE(aeac.to_lon_lat_ele(nan_point, &lon, &lat, &ele));

  // corrupt coordinates neither hang the LCC iteration nor come back as success
  GeoProjectionConverter lcc;
  lcc.set_lambert_conformal_conic_projection(0, 0, 40, -100, 35, 45, 0);
  EXPECT_FALSE(lcc.to_lon_lat_ele(nan_point, &lon, &lat, &ele));
  const double inf_point[3] = { std::numeric_limits<double>::infinity(), 0, 0 };
  EXPECT_FALSE(lcc.to_lon_lat_ele(inf_point, &lon, &lat, &ele));
  EXPECT_EQ(lon, 7);
  EXPECT_EQ(lat, 8);
  EXPECT_EQ(ele, 9);
}

// Changing the ellipsoid after a projection was set recomputes the constants
// of every kind: the result equals that of a projection set on that ellipsoid.
TEST(GeoInverse, EllipsoidChangeRecomputesEveryKind)
{
  const std::function<void(GeoProjectionConverter&)> kinds[] =
  {
    [](GeoProjectionConverter& g) { g.set_lambert_conformal_conic_projection(0, 0, 40, -100, 35, 45, 0); },
    [](GeoProjectionConverter& g) { g.set_transverse_mercator_projection(500000, 0, 0, -93, 0.9996, 0); },
    [](GeoProjectionConverter& g) { g.set_albers_equal_area_conic_projection(0, 0, 23, -96, 29.5, 45.5, 0); },
    [](GeoProjectionConverter& g) { g.set_hotine_oblique_mercator_projection(2546731.496, -4354009.816, 45.30916666666667, -86, 337.25556, 337.25556, 0.9996, 0); },
    [](GeoProjectionConverter& g) { g.set_oblique_stereographic_projection(155000, 463000, 52.15616055555556, 5.387638888888889, 0.9999079, 0); },
  };
  const double point[3] = { 600000, 700000, 0 };
  for (size_t k = 0; k < sizeof(kinds) / sizeof(kinds[0]); k++)
  {
    SCOPED_TRACE(k);
    GeoProjectionConverter later, first;
    kinds[k](later);
    later.set_gcs(4267);  // Clarke 1866 after the projection
    first.set_gcs(4267);
    kinds[k](first);
    double lon1, lat1, lon2, lat2, ele;
    ASSERT_TRUE(later.to_lon_lat_ele(point, &lon1, &lat1, &ele));
    ASSERT_TRUE(first.to_lon_lat_ele(point, &lon2, &lat2, &ele));
    EXPECT_EQ(lon1, lon2);
    EXPECT_EQ(lat1, lat2);
  }
}

} // namespace
