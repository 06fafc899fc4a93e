/*
 * Finds one extra-bytes attribute of a point and converts between its stored bytes and an F64.
 * locate is the single gate: it rejects every case in which the attribute counts as missing, and
 * it yields the element type index and the byte offset. read decodes those bytes by type, then
 * applies the scale and then the offset; value wraps read. store takes the offset and the scale
 * off again, then encodes by type.
 */
#include "filter/lasattributevalue.hpp"

#include "core/lasattributer.hpp"
#include "core/laspoint.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace lasattr
{
// Byte widths indexed by element type (data_type - 1) % 10, in the order U8 I8 U16 I16 U32 I32 U64
// I64 F32 F64. For example, data_type 3 gives index 2, a 2-byte U16.
static const I32 element_width[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};

// The descriptor and the bytes of an existing attribute, else NULL.
static const LASattribute* locate(const LASpoint* point, I64 index, I32* type, I32* start)
{
  const LASattributer* attributer = point->attributer;
  if (attributer == nullptr || index < 0 || index >= attributer->number_attributes) return nullptr;
  if (attributer->attributes == nullptr || attributer->attribute_starts == nullptr) return nullptr;
  const LASattribute* attribute = &attributer->attributes[index];
  if (attribute->data_type == 0) return nullptr;
  // Array data types fold onto their element type here, so only the first element is ever read or
  // written.
  const I32 t = (attribute->data_type - 1) % 10;
  const I32 s = attributer->attribute_starts[index];
  if (point->extra_bytes == nullptr || s < 0) return nullptr;
  // The widened sum makes sure the element ends inside the extra bytes the record actually
  // carries. A start of 3 with a 4-byte type needs at least 7 extra bytes.
  if ((I64)s + element_width[t] > (I64)point->extra_bytes_number) return nullptr;
  *type = t;
  *start = s;
  return attribute;
}

BOOL read(const LASpoint* point, I64 index, F64* value)
{
  I32 type, start;
  const LASattribute* attribute = locate(point, index, &type, &start);
  if (attribute == nullptr)
  {
    *value = 0.0;
    return FALSE;
  }
  const U8* bytes = point->extra_bytes + start;
  F64 a;
  switch (type)
  {
  case 0: { U8 v; memcpy(&v, bytes, 1); a = v; break; }
  case 1: { I8 v; memcpy(&v, bytes, 1); a = v; break; }
  case 2: { U16 v; memcpy(&v, bytes, 2); a = v; break; }
  case 3: { I16 v; memcpy(&v, bytes, 2); a = v; break; }
  case 4: { U32 v; memcpy(&v, bytes, 4); a = v; break; }
  case 5: { I32 v; memcpy(&v, bytes, 4); a = v; break; }
  case 6: { I64 v; memcpy(&v, bytes, 8); a = (F64)v; break; }
  case 7: { I64 v; memcpy(&v, bytes, 8); a = (F64)v; break; }
  case 8: { F32 v; memcpy(&v, bytes, 4); a = v; break; }
  default: { F64 v; memcpy(&v, bytes, 8); a = v; break; }
  }
  // Scale comes before offset. A raw 250 with scale 0.01 and offset 100 reads as 102.5.
  if (attribute->options & LAS_ATTRIBUTE_OPTION_SCALE) a = a * attribute->scale[0];
  if (attribute->options & LAS_ATTRIBUTE_OPTION_OFFSET) a = a + attribute->offset[0];
  *value = a;
  return TRUE;
}

F64 value(const LASpoint* point, I64 index)
{
  F64 a;
  read(point, index, &a);
  return a;
}

BOOL store(LASpoint* point, I64 index, F64 v)
{
  I32 type, start;
  const LASattribute* attribute = locate(point, index, &type, &start);
  if (attribute == nullptr) return FALSE;
  // This undoes read in reverse order, offset first and scale second. With the example above,
  // 102.5 becomes 2.5 and then 250.
  if (attribute->options & LAS_ATTRIBUTE_OPTION_SCALE)
  {
    if (attribute->options & LAS_ATTRIBUTE_OPTION_OFFSET) v = v - attribute->offset[0];
    v = v / attribute->scale[0];
  }
  else if (attribute->options & LAS_ATTRIBUTE_OPTION_OFFSET)
  {
    v = v - attribute->offset[0];
  }
  U8* bytes = point->extra_bytes + start;
  switch (type)
  {
  case 0: case 2: case 4: case 6:
  {
    // the whole unsigned range converts; NaN and values beyond it give
    // the bits of I64_MIN as the signed types do
    U64 n;
    // Negative values store 0. Other values are rounded half up by adding 0.5 before truncating,
    // so 2.5 stores 3.
    if (v < 0.0) n = 0;
    else if (v + 0.5 < 18446744073709551616.0) n = (U64)(v + 0.5);
    else n = (U64)I64_MIN;
    memcpy(bytes, &n, (size_t)element_width[type]);   // the low bytes (little-endian host)
    break;
  }
  case 1: case 3: case 5: case 7:
  {
    // Rounding is half away from zero: -2.5 becomes -3.0, which truncates to -3.
    const I64 n = truncate_to_I64(v >= 0.0 ? v + 0.5 : v - 0.5);
    memcpy(bytes, &n, (size_t)element_width[type]);
    break;
  }
  case 8:
  {
    F32 f;
    // A value beyond the F32 range is stored as infinity of its sign rather than through an
    // out-of-range conversion.
    if (v > FLT_MAX) f = INFINITY;
    else if (v < -FLT_MAX) f = -INFINITY;
    else f = (F32)v;
    memcpy(bytes, &f, 4);
    break;
  }
  default:
    memcpy(bytes, &v, 8);
    break;
  }
  return TRUE;
}
} // namespace lasattr
