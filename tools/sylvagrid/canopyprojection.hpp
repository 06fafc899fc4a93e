// The projection steps of the run, kept apart from the point headers so that
// this file alone speaks to the projection converter.
#ifndef QUORVANE_CANOPYPROJECTION_HPP
#define QUORVANE_CANOPYPROJECTION_HPP

#include "base/mydefs.hpp"

class GeoProjectionConverter;

// The GeoTIFF key directory of an input file: entries of four U16 each.
struct CanopyGeoKeys
{
  I32 number_of_keys = 0;
  const U16* keys = nullptr;
  I32 number_of_ascii = 0;
  const char* ascii = nullptr;
  I32 number_of_doubles = 0;
  const F64* doubles = nullptr;
};

BOOL canopy_has_projection(const GeoProjectionConverter& geo);
// Sets the source projection from the keys; FALSE when they give none.
BOOL canopy_set_projection_from_keys(GeoProjectionConverter& geo, const CanopyGeoKeys& keys);
BOOL canopy_set_longlat_projection(GeoProjectionConverter& geo);
void canopy_reset_projection(GeoProjectionConverter& geo);

#endif
