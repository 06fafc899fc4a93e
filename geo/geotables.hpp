// Constant geodetic reference data of the projection converter: the ellipsoid
// table, the datums known without any file, and the state-plane zone tables.
#ifndef QUORVANE_GEOTABLES_HPP
#define QUORVANE_GEOTABLES_HPP

#include "base/mydefs.hpp"

struct Ellipsoid
{
  I32 id;
  const CHAR* name;
  F64 equatorial_radius;
  F64 eccentricity_squared;
  F64 inverse_flattening;
};

// Row 0 is a placeholder; rows 1 to 24 are selected by their id.
#define GEO_ELLIPSOID_ROWS 25
extern const Ellipsoid ellipsoid_list[GEO_ELLIPSOID_ROWS];
// EPSG ellipsoid code of an ellipsoid row, 0 for rows without one.
I32 geo_ellipsoid_epsg_code(I32 id);

#define GEO_ELLIPSOID_Airy       1
#define GEO_ELLIPSOID_Clarke1866 5
#define GEO_ELLIPSOID_GRS1967    10
#define GEO_ELLIPSOID_GRS1980    11
#define GEO_ELLIPSOID_Inter      14
#define GEO_ELLIPSOID_WGS72      22
#define GEO_ELLIPSOID_WGS84      23
#define GEO_ELLIPSOID_ID74       24

// A datum (geographic coordinate system) known without gcs.csv.
struct GeoDatum
{
  I32 gcs_code;
  const CHAR* gcs_name;
  I32 ellipsoid_id;
  I32 datum_code;
  const CHAR* datum_name;
  I32 ellipsoid_code;
};
// Finds the built-in datum of a GCS code, NULL when there is none.
const GeoDatum* find_geo_datum(I32 gcs_code);
// The datum of the table whose datum code (6152, 1116, ...) this is; NULL when none.
const GeoDatum* find_geo_datum_by_datum_code(I32 datum_code);

struct StatePlaneLCC
{
  I32 epsg_code;
  const CHAR* zone;   // NULL in the end row
  F64 falseEastingMeter;
  F64 falseNorthingMeter;
  F64 latOriginDegree;
  F64 longMeridianDegree;
  F64 firstStdParallelDegree;
  F64 secondStdParallelDegree;
};

struct StatePlaneTM
{
  I32 epsg_code;
  const CHAR* zone;   // NULL in the end row
  F64 falseEastingMeter;
  F64 falseNorthingMeter;
  F64 latOriginDegree;
  F64 longMeridianDegree;
  F64 scaleFactor;
};

// NAD83 state-plane EPSG code and its state-plane (FIPS) zone number.
struct StatePlaneFIPS
{
  I32 epsg_code;
  I32 fips_zone;
};

extern const StatePlaneLCC state_plane_lcc_nad83_list[];
extern const StatePlaneTM state_plane_tm_nad83_list[];
extern const StatePlaneLCC state_plane_lcc_nad27_list[];
extern const StatePlaneTM state_plane_tm_nad27_list[];
extern const StatePlaneFIPS state_plane_fips_nad83_list[];

// The state-plane zone number of a NAD83 state-plane EPSG code, -1 when none.
I32 state_plane_fips_zone(I32 epsg_code);

#endif
