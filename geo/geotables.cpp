// Ellipsoids and built-in datums (the state-plane zone tables are generated
// into geostateplanetables.cpp).
#include "geo/geotables.hpp"

#include <cstddef>

// Row i holds id i for ids 1 to 24, so an id indexes the table directly; row 0 has id -1 and
// all-zero numbers. Two names end in a space, which the WKT writer trims before it names a
// spheroid.
const Ellipsoid ellipsoid_list[GEO_ELLIPSOID_ROWS] =
{
  { -1, "Placeholder", 0, 0, 0 },
  { 1, "Airy", 6377563.396, 0.00667054, 299.3249646 },
  { 2, "Australian National", 6378160, 0.006694542, 298.25 },
  { 3, "Bessel 1841", 6377397.155, 0.006674372, 299.1528128 },
  { 4, "Bessel 1841 (Namibia) ", 6377483.865, 0.006674372, 299.1528128 },
  { 5, "Clarke 1866", 6378206.4, 0.006768658, 294.9786982 },
  { 6, "Clarke 1880", 6378249.145, 0.006803511, 293.465 },
  { 7, "Everest 1830", 6377276.345, 0.006637847, 300.8017 },
  { 8, "Fischer 1960 (Mercury) ", 6378166, 0.006693422, 298.3 },
  { 9, "Fischer 1968", 6378150, 0.006693422, 298.3 },
  { 10, "GRS 1967", 6378160, 0.006694605, 298.247167427 },
  { 11, "GRS 1980", 6378137, 0.0066943800229, 298.257222101 },
  { 12, "Helmert 1906", 6378200, 0.006693422, 298.3 },
  { 13, "Hough", 6378270, 0.00672267, 297 },
  { 14, "International", 6378388, 0.00672267, 297 },
  { 15, "Krassovsky", 6378245, 0.006693422, 298.3 },
  { 16, "Modified Airy", 6377340.189, 0.00667054, 299.3249646 },
  { 17, "Modified Everest", 6377304.063, 0.006637847, 300.8017 },
  { 18, "Modified Fischer 1960", 6378155, 0.006693422, 298.3 },
  { 19, "South American 1969", 6378160, 0.006694542, 298.25 },
  { 20, "WGS 60", 6378165, 0.006693422, 298.3 },
  { 21, "WGS 66", 6378145, 0.006694542, 298.25 },
  { 22, "WGS-72", 6378135, 0.006694318, 298.26 },
  { 23, "WGS-84", 6378137, 0.00669437999013, 298.257223563 },
  { 24, "Indonesian National 1974", 6378160, 0.0066946091071419115, 298.2469988070381 },
};

// NAD83(2011) and NAD83(PA11) carry their own datum codes (1116, 1117), so
// that GeoTIFF keys and descriptions name the right datum.
static const GeoDatum geo_datum_list[] =
{
  { 4326, "WGS 84", 23, 6326, "World_Geodetic_System_1984", 7030 },
  { 4258, "ETRS89", 11, 6258, "European_Terrestrial_Reference_System_1989", 7019 },
  { 4269, "NAD83", 11, 6269, "North_American_Datum_1983", 7019 },
  { 4283, "GDA94", 11, 6283, "Geocentric_Datum_of_Australia_1994", 7019 },
  { 7844, "GDA2020", 11, 9844, "Geocentric_Datum_of_Australia_2020", 7019 },
  { 4322, "WGS 72", 22, 6322, "World_Geodetic_System_1972", 7043 },
  { 4324, "WGS 72BE", 22, 6324, "WGS_1972_Transit_Broadcast_Ephemeris", 7043 },
  { 4152, "NAD83(HARN)", 11, 6152, "NAD83_High_Accuracy_Regional_Network", 7019 },
  { 4617, "NAD83(CSRS)", 11, 6140, "NAD83_Canadian_Spatial_Reference_System", 7019 },
  { 4759, "NAD83(NSRS2007)", 11, 6759, "NAD83_National_Spatial_Reference_System_2007", 7019 },
  { 6318, "NAD83(2011)", 11, 1116, "NAD83_National_Spatial_Reference_System_2011", 7019 },
  { 6322, "NAD83(PA11)", 11, 1117, "NAD83_National_Spatial_Reference_System_PA11", 7019 },
  { 4167, "NZGD2000", 11, 6167, "New_Zealand_Geodetic_Datum_2000", 7019 },
  { 4267, "NAD27", 5, 6267, "North_American_Datum_1927", 7008 },
  { 4291, "SAD69", 10, 6291, "South_American_Datum_1969", 7036 },
  { 4237, "HD72", 10, 6237, "Hungarian_Datum_1972", 7036 },
  { 4149, "CH1903", 3, 6149, "CH1903", 7004 },
  { 4277, "OSGB1936", 1, 6277, "OSGB1936", 7001 },
};

// Linear search that returns the first match. GCS codes and datum codes are each unique in the
// table, but the two columns share values: 6322 is the GCS code of NAD83(PA11) and the datum code
// of WGS 72, so the two lookups must not be swapped.
const GeoDatum* find_geo_datum(I32 gcs_code)
{
  // The bound comes from sizeof, so rows can be added to geo_datum_list without any count to
  // update.
  for (size_t i = 0; i < sizeof(geo_datum_list) / sizeof(geo_datum_list[0]); i++)
  {
    if (geo_datum_list[i].gcs_code == gcs_code) return &geo_datum_list[i];
  }
  return NULL;
}

// Same scan on the datum column. The NAD83 variants share ellipsoid 11 but differ here: 1116 finds
// NAD83(2011), while 6269 finds NAD83.
const GeoDatum* find_geo_datum_by_datum_code(I32 datum_code)
{
  for (size_t i = 0; i < sizeof(geo_datum_list) / sizeof(geo_datum_list[0]); i++)
  {
    if (geo_datum_list[i].datum_code == datum_code) return &geo_datum_list[i];
  }
  return NULL;
}

I32 state_plane_fips_zone(I32 epsg_code)
{
  // The scan stops at the row whose epsg_code is -1, so the generated table must end with such a
  // row. An input of -1 therefore never matches and yields -1.
  for (I32 i = 0; state_plane_fips_nad83_list[i].epsg_code != -1; i++)
  {
    if (state_plane_fips_nad83_list[i].epsg_code == epsg_code) return state_plane_fips_nad83_list[i].fips_zone;
  }
  return -1;
}
