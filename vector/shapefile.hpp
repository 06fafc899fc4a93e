// The main header of a shapefile, shared by the point reader of shapefiles
// and the polygon reader: 100 bytes with the file code and the file length as
// big-endian words, the version and the shape type little-endian, and the
// bounding box as eight little-endian doubles.
#ifndef QUORVANE_SHAPEFILE_HPP
#define QUORVANE_SHAPEFILE_HPP

#include "base/mydefs.hpp"

#include <cstdio>

constexpr I32 SHAPEFILE_FILE_CODE = 9994;
constexpr I32 SHAPEFILE_VERSION = 1000;

struct ShapefileHeader
{
  I32 file_code = 0;
  I32 file_length = 0;  // in 16-bit words
  I32 version = 0;
  I32 shape_type = 0;
  // min x, min y, max x, max y, min z, max z, min m, max m
  F64 bounds[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

// What a reader of shapefiles takes: the shape types it reads, and its
// messages for a wrong file code, version and shape type (each with the
// value read as its one number).
struct ShapefileRules
{
  BOOL (*accepts_shape_type)(I32 shape_type);
  const char* wrong_file_code;
  const char* wrong_version;
  const char* wrong_shape_type;
};

// Reads the main header field by field and stops at the first field that the
// stream ends in (FALSE without a message) or that is wrong (FALSE after the
// rules' message): the file code, the version and the shape type are checked
// as soon as they are read.
BOOL read_shapefile_header(FILE* file, ShapefileHeader* header, const ShapefileRules& rules);

#endif
