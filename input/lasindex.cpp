#include "lasindex.hpp"

BOOL LASindex::intersect_rectangle(const F64, const F64, const F64, const F64) { return FALSE; }
BOOL LASindex::intersect_tile(const F32, const F32, const F32) { return FALSE; }
BOOL LASindex::intersect_circle(const F64, const F64, const F64) { return FALSE; }
BOOL LASindex::seek_next(LASreader*) { return FALSE; }
