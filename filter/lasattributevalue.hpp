// Reading and writing one extra-bytes attribute of a point for the filter
// criteria and transform operations.
//
// An attribute is missing when the point has no attributer, the index is not
// one of its attributes, the descriptor has data type 0 (undocumented bytes
// have no value), or the attribute's bytes do not lie inside the point's
// extra bytes (a descriptor may promise more bytes than a record carries).
// A missing attribute reads as 0 and is never written.
//
// Element type: (data_type - 1) % 10: U8 I8 U16 I16 U32 I32 U64 I64 F32 F64;
// array types give their first element. U64 is read as a signed I64.
// Reading applies * scale[0] when option bit 3 is set, then + offset[0] when
// bit 4 is set; writing undoes them in the opposite order.
#ifndef QUORVANE_LASATTRIBUTEVALUE_HPP
#define QUORVANE_LASATTRIBUTEVALUE_HPP

#include "base/mydefs.hpp"

class LASpoint;

namespace lasattr
{
// TRUE with the value when the attribute exists; FALSE (value 0) when missing.
BOOL read(const LASpoint* point, I64 index, F64* value);
// The value, 0 when missing.
F64 value(const LASpoint* point, I64 index);
// Stores v (unsigned types: 0 below 0, else v + 0.5 truncated; signed types
// rounded half away from zero; only the type's low bytes are written; F32 and
// F64 as floating point). FALSE when the attribute is missing.
BOOL store(LASpoint* point, I64 index, F64 v);

// A double truncated toward zero into an I64; NaN and values outside the
// I64 range give I64_MIN (what the x86 conversion yields), so the result is
// defined everywhere.
inline I64 truncate_to_I64(F64 value)
{
  // 2^63 is exactly representable; every double below it and at or above
  // -2^63 converts without overflow.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return I64_MIN;
  return (I64)value;
}
} // namespace lasattr

#endif
