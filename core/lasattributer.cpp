/*
 * Describes the typed extra bytes a point may carry and locates them in a point's record.
 * LASattribute decodes data_type into an element type and a count of one to three elements. It
 * stores no-data, min and max values widened into 8-byte slots, and reads a point's raw bytes back
 * as doubles, applying scale and offset when their option bits are set. LASattributer keeps three
 * parallel arrays (descriptors, byte starts and sizes), where each start is the sum of the sizes
 * before it, and frees them only when attributes_linked marks them as owned.
 */
#include "core/lasattributer.hpp"
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <new>

namespace
{
// Byte width of one element, indexed by element type 0..9 in the order of the LAS_ATTRIBUTE_
// constants: U8, I8, U16, I16, U32, I32, U64, I64, F32, F64.
const I32 element_widths[10] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
}

LASattribute::LASattribute()
{
  // With all bytes zeroed, data_type and options are 0, so get_size gives 0 and add_attribute
  // refuses this descriptor until its fields are set.
  memset(this, 0, sizeof(LASattribute));
}

LASattribute::LASattribute(U32 type, const char* name, const char* description)
{
  // Type 9 is F64, the highest single-element type; pairs and triples are not built by this
  // constructor.
  if (type > LAS_ATTRIBUTE_F64) throw std::invalid_argument("data type of attribute above 9");
  if (name == nullptr) throw std::invalid_argument("attribute without name");
  memset(this, 0, sizeof(LASattribute));
  scale[0] = scale[1] = scale[2] = 1.0;
  // The element type plus one is the single-element data type: type 5 (I32) gives data_type 6, and
  // get_size then returns 4.
  data_type = (U8)(type + 1);
  // The zeroed field terminates names shorter than 32 bytes; a name of 32 or more fills the field
  // with no terminator, which get_attribute_index handles by comparing at most 32 bytes.
  memcpy(this->name, name, strnlen(name, 32));
  if (description) memcpy(this->description, description, strnlen(description, 32));
}

I32 LASattribute::get_size() const
{
  if (data_type == 0) return options;
  const I32 t = (I32)data_type - 1;
  // Worked example: data_type 13 gives t = 12, so 12 / 10 + 1 = 2 elements of element_widths[2] =
  // 2 bytes, 4 bytes in all; data_type 30 gives 3 elements of 8 bytes, 24 bytes.
  return (t / 10 + 1) * element_widths[t % 10];
}

I32 LASattribute::get_type() const
{
  if (data_type == 0 || data_type > 30) return -1;
  return ((I32)data_type - 1) % 10;
}

I32 LASattribute::get_dim() const
{
  if (data_type == 0 || data_type > 30) return 0;
  return ((I32)data_type - 1) / 10 + 1;
}

void LASattribute::store_typed(U8* slot, F64 value) const
{
  // The 8-byte slots hold every value widened to 64 bits: unsigned types as
  // U64, signed types as I64, floats as F64 (values clamped to the element type).
  memset(slot, 0, 8);
  // For data type 0, get_type is -1, so the default case leaves the slot zeroed.
  switch (get_type())
  {
  case LAS_ATTRIBUTE_U8: { U64 v = U8_QUANTIZE(value); memcpy(slot, &v, 8); break; }
  case LAS_ATTRIBUTE_I8: { I64 v = I8_QUANTIZE(value); memcpy(slot, &v, 8); break; }
  case LAS_ATTRIBUTE_U16: { U64 v = U16_QUANTIZE(value); memcpy(slot, &v, 8); break; }
  case LAS_ATTRIBUTE_I16: { I64 v = I16_QUANTIZE(value); memcpy(slot, &v, 8); break; }
  case LAS_ATTRIBUTE_U32: { U64 v = U32_QUANTIZE(value); memcpy(slot, &v, 8); break; }
  case LAS_ATTRIBUTE_I32: { I64 v = I32_QUANTIZE(value); memcpy(slot, &v, 8); break; }
  case LAS_ATTRIBUTE_U64: { U64 v = checked_cast_from_double<U64>(round_half_away(value)); memcpy(slot, &v, 8); break; }
  case LAS_ATTRIBUTE_I64: { I64 v = I64_QUANTIZE(value); memcpy(slot, &v, 8); break; }
  // Rounding to F32 first keeps what an F32 element can hold, and widening back to F64 lets
  // get_slot_value read both float types the same way; 0.1 is kept as 0.100000001490116.
  case LAS_ATTRIBUTE_F32: { F64 v = (F64)(F32)value; memcpy(slot, &v, 8); break; }
  case LAS_ATTRIBUTE_F64: { memcpy(slot, &value, 8); break; }
  default: break;
  }
}

void LASattribute::set_no_data(F64 value, I32 dim)
{
  // An out-of-range dim is ignored and the bit stays unset; dims 1 and 2 are accepted even for a
  // single-element attribute, since get_dim is not consulted.
  if (dim < 0 || dim > 2) return;
  store_typed(no_data[dim], value);
  options |= LAS_ATTRIBUTE_OPTION_NO_DATA;
}

void LASattribute::set_min(F64 value, I32 dim)
{
  if (dim < 0 || dim > 2) return;
  store_typed(min[dim], value);
  options |= LAS_ATTRIBUTE_OPTION_MIN;
}

void LASattribute::set_max(F64 value, I32 dim)
{
  if (dim < 0 || dim > 2) return;
  store_typed(max[dim], value);
  options |= LAS_ATTRIBUTE_OPTION_MAX;
}

// Scale and offset are stored as F64 directly, not through store_typed, whatever the element type.
void LASattribute::set_scale(F64 value, I32 dim)
{
  if (dim < 0 || dim > 2) return;
  scale[dim] = value;
  options |= LAS_ATTRIBUTE_OPTION_SCALE;
}

void LASattribute::set_offset(F64 value, I32 dim)
{
  if (dim < 0 || dim > 2) return;
  offset[dim] = value;
  options |= LAS_ATTRIBUTE_OPTION_OFFSET;
}

F64 LASattribute::get_raw_value(const U8* pointer, I32 dim) const
{
  const I32 type = get_type();
  // Unlike the setters, this checks dim against get_dim, so a pair reads only dims 0 and 1, and
  // data type 0 always gives 0.0.
  if (type < 0 || pointer == nullptr || dim < 0 || dim >= get_dim()) return 0.0;
  // Elements lie back to back, so an I16 triple's dim 2 starts 4 bytes in; memcpy reads them in
  // host byte order from any alignment.
  const U8* p = pointer + dim * element_widths[type];
  switch (type)
  {
  case LAS_ATTRIBUTE_U8: return (F64)p[0];
  case LAS_ATTRIBUTE_I8: return (F64)(I8)p[0];
  case LAS_ATTRIBUTE_U16: { U16 v; memcpy(&v, p, 2); return (F64)v; }
  case LAS_ATTRIBUTE_I16: { I16 v; memcpy(&v, p, 2); return (F64)v; }
  case LAS_ATTRIBUTE_U32: { U32 v; memcpy(&v, p, 4); return (F64)v; }
  case LAS_ATTRIBUTE_I32: { I32 v; memcpy(&v, p, 4); return (F64)v; }
  case LAS_ATTRIBUTE_U64: { U64 v; memcpy(&v, p, 8); return (F64)v; }
  case LAS_ATTRIBUTE_I64: { I64 v; memcpy(&v, p, 8); return (F64)v; }
  case LAS_ATTRIBUTE_F32: { F32 v; memcpy(&v, p, 4); return (F64)v; }
  case LAS_ATTRIBUTE_F64: { F64 v; memcpy(&v, p, 8); return v; }
  default: return 0.0;
  }
}

F64 LASattribute::get_value(const U8* pointer, I32 dim) const
{
  F64 v = get_raw_value(pointer, dim);
  if (dim < 0 || dim > 2) return v;
  // Scale is applied before offset: a raw 1234 with scale 0.01 and offset 100 gives 112.34.
  if (has_scale()) v = v * scale[dim];
  if (has_offset()) v = v + offset[dim];
  return v;
}

F64 LASattribute::get_slot_value(const U8 (*slots)[8], I32 dim) const
{
  const I32 type = get_type();
  if (type < 0 || dim < 0 || dim > 2) return 0.0;
  const U8* slot = slots[dim];
  F64 v;
  // store_typed wrote both float types as F64, so one read covers them; integers are read as U64
  // or I64 by signedness, matching how they were widened.
  if (type == LAS_ATTRIBUTE_F32 || type == LAS_ATTRIBUTE_F64) memcpy(&v, slot, 8);
  else if (type == LAS_ATTRIBUTE_U8 || type == LAS_ATTRIBUTE_U16 || type == LAS_ATTRIBUTE_U32 || type == LAS_ATTRIBUTE_U64)
  {
    U64 u;
    memcpy(&u, slot, 8);
    v = (F64)u;
  }
  else
  {
    I64 i;
    memcpy(&i, slot, 8);
    v = (F64)i;
  }
  if (has_scale()) v = v * scale[dim];
  if (has_offset()) v = v + offset[dim];
  return v;
}

BOOL LASattributer::init_attributes(U32 number, const LASattribute* descriptors)
{
  // The count is stored as I32 below, hence the upper bound; a rejected call still empties the
  // attributer.
  if (number == 0 || descriptors == nullptr || number > (U32)I32_MAX)
  {
    clean_attributes();
    return FALSE;
  }
  LASattribute* a = (LASattribute*)malloc(sizeof(LASattribute) * number);
  I32* starts = (I32*)malloc(sizeof(I32) * number);
  I32* sizes = (I32*)malloc(sizeof(I32) * number);
  // If any one allocation fails, all three are freed and the attributer is left empty rather than
  // in its earlier state.
  if (!a || !starts || !sizes)
  {
    free(a);
    free(starts);
    free(sizes);
    clean_attributes();
    return FALSE;
  }
  // copy before cleaning: the descriptors may be this attributer's own
  memcpy((void*)a, (const void*)descriptors, sizeof(LASattribute) * number);
  clean_attributes();
  for (U32 i = 0; i < number; i++)
  {
    sizes[i] = a[i].get_size();
    // Starts are running sums of the sizes: sizes 4, 2, 24 give starts 0, 4, 6.
    starts[i] = (i == 0) ? 0 : starts[i - 1] + sizes[i - 1];
  }
  attributes = a;
  attribute_starts = starts;
  attribute_sizes = sizes;
  number_attributes = (I32)number;
  attributes_linked = TRUE;
  return TRUE;
}

I32 LASattributer::add_attribute(const LASattribute attribute)
{
  const I32 size = attribute.get_size();
  if (size <= 0) return -1;
  const I32 n = number_attributes;
  // an attributer that borrows its arrays gets owning copies first
  if (!attributes_linked && n > 0)
  {
    LASattribute* a = (LASattribute*)malloc(sizeof(LASattribute) * n);
    I32* s = (I32*)malloc(sizeof(I32) * n);
    I32* z = (I32*)malloc(sizeof(I32) * n);
    if (!a || !s || !z) { free(a); free(s); free(z); return -1; }
    memcpy((void*)a, (const void*)attributes, sizeof(LASattribute) * n);
    memcpy(s, attribute_starts, sizeof(I32) * n);
    memcpy(z, attribute_sizes, sizeof(I32) * n);
    attributes = a;
    attribute_starts = s;
    attribute_sizes = z;
  }
  attributes_linked = TRUE;
  // A failed realloc returns -1 with the count unchanged; any array already grown stays valid,
  // only larger than needed.
  LASattribute* a = (LASattribute*)realloc((void*)attributes, sizeof(LASattribute) * (n + 1));
  if (a == nullptr) return -1;
  attributes = a;
  I32* s = (I32*)realloc(attribute_starts, sizeof(I32) * (n + 1));
  if (s == nullptr) return -1;
  attribute_starts = s;
  I32* z = (I32*)realloc(attribute_sizes, sizeof(I32) * (n + 1));
  if (z == nullptr) return -1;
  attribute_sizes = z;
  attributes[n] = attribute;
  // The new attribute is appended after the last: with starts 0, 4, 6 and sizes 4, 2, 24 it starts
  // at 30.
  attribute_starts[n] = (n == 0) ? 0 : attribute_starts[n - 1] + attribute_sizes[n - 1];
  attribute_sizes[n] = size;
  number_attributes = n + 1;
  return n;
}

I32 LASattributer::get_attribute_index(const char* name) const
{
  if (name == nullptr || attributes == nullptr) return -1;
  for (I32 i = 0; i < number_attributes; i++)
  {
    // When names repeat, the first match wins.
    if (strncmp(attributes[i].name, name, 32) == 0) return i;
  }
  return -1;
}

I32 LASattributer::get_attribute_start(const char* name) const
{
  const I32 i = get_attribute_index(name);
  return (i < 0) ? -1 : attribute_starts[i];
}

I32 LASattributer::get_attribute_start(I32 index) const
{
  if (index < 0 || index >= number_attributes) return -1;
  return attribute_starts[index];
}

I32 LASattributer::get_attribute_size(I32 index) const
{
  if (index < 0 || index >= number_attributes) return -1;
  return attribute_sizes[index];
}

I32 LASattributer::get_attributes_size() const
{
  if (number_attributes <= 0) return 0;
  // Since starts are contiguous running sums, the last start plus its size is the total: 6 + 24 =
  // 30 in the example above.
  return attribute_starts[number_attributes - 1] + attribute_sizes[number_attributes - 1];
}

void LASattributer::clean_attributes()
{
  if (attributes_linked)
  {
    free((void*)attributes);
    free(attribute_starts);
    free(attribute_sizes);
  }
  attributes = nullptr;
  attribute_starts = nullptr;
  attribute_sizes = nullptr;
  number_attributes = 0;
  // Resetting to owning means a following add_attribute grows fresh arrays instead of first
  // copying borrowed ones.
  attributes_linked = TRUE;
}

BOOL LASattributer::copy_attributes_from(const LASattributer& other)
{
  // Copying from itself changes nothing; an empty source empties this attributer and still counts
  // as success.
  if (this == &other) return TRUE;
  if (other.number_attributes <= 0 || other.attributes == nullptr)
  {
    clean_attributes();
    return TRUE;
  }
  // Only the descriptors are taken; starts and sizes are recomputed from them, and the result is
  // owned even when the source borrowed its arrays.
  return init_attributes((U32)other.number_attributes, other.attributes);
}
