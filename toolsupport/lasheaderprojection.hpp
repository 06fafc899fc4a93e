// The source projection of a tool taken from the header of an input file:
// its GeoTIFF keys, else (none, or none the converter understands) its OGC
// WKT coordinate system record. LAS 1.4 files of the newer point formats carry
// only the WKT.
#ifndef QUORVANE_FRONTEND_LASHEADERPROJECTION_HPP
#define QUORVANE_FRONTEND_LASHEADERPROJECTION_HPP

#include "base/mydefs.hpp"

class GeoProjectionConverter;
class LASheader;

// Gives the converter the header's coordinate system when it has no
// projection yet (a projection it already has is kept). A WKT record that
// gives no projection is reported with a warning naming the file, and the
// converter is left without one. Returns whether the converter has a
// projection afterwards.
BOOL set_projection_from_header(GeoProjectionConverter& geo, const LASheader& header, const char* file_name);

#endif
