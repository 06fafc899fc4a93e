// The projection steps of the run, kept apart from the point headers so that
// this file alone speaks to the projection converter.
#ifndef QUORVANE_CANOPYPROJECTION_HPP
#define QUORVANE_CANOPYPROJECTION_HPP

#include "base/mydefs.hpp"

class GeoProjectionConverter;

// The coordinate system records of an input file: the GeoTIFF key directory
// (entries of four U16 each) and the OGC WKT text (length bytes).
struct CanopyGeoKeys
{
  I32 number_of_keys = 0;
  const U16* keys = nullptr;
  I32 number_of_ascii = 0;
  const char* ascii = nullptr;
  I32 number_of_doubles = 0;
  const F64* doubles = nullptr;
  const char* ogc_wkt = nullptr;
  I64 ogc_wkt_length = 0;
};

BOOL canopy_has_projection(const GeoProjectionConverter& geo);
// Sets the source projection from the keys; FALSE when they give none.
BOOL canopy_set_projection_from_keys(GeoProjectionConverter& geo, const CanopyGeoKeys& keys);
// Sets the source projection from the file's records: the keys, else (none,
// or none the converter understands) the WKT. A WKT that gives no projection
// is reported with a warning naming the file. FALSE when no projection was set.
BOOL canopy_set_projection_from_file(GeoProjectionConverter& geo, const CanopyGeoKeys& records, const char* file_name);
BOOL canopy_set_longlat_projection(GeoProjectionConverter& geo);
void canopy_reset_projection(GeoProjectionConverter& geo);

#endif
