// The extra-bytes descriptors of a LAS 1.4 header (LASattribute, kept in the
// 192-byte file layout) and the list that holds them with the byte start and
// size of each attribute inside a point's extra bytes (LASattributer).
#ifndef QUORVANE_LASATTRIBUTER_HPP
#define QUORVANE_LASATTRIBUTER_HPP

#include "base/mydefs.hpp"

// Option bits of a descriptor.
#define LAS_ATTRIBUTE_OPTION_NO_DATA 0x01
#define LAS_ATTRIBUTE_OPTION_MIN     0x02
#define LAS_ATTRIBUTE_OPTION_MAX     0x04
#define LAS_ATTRIBUTE_OPTION_SCALE   0x08
#define LAS_ATTRIBUTE_OPTION_OFFSET  0x10

// Element types of data types 1 to 30: (data_type - 1) % 10.
#define LAS_ATTRIBUTE_U8  0
#define LAS_ATTRIBUTE_I8  1
#define LAS_ATTRIBUTE_U16 2
#define LAS_ATTRIBUTE_I16 3
#define LAS_ATTRIBUTE_U32 4
#define LAS_ATTRIBUTE_I32 5
#define LAS_ATTRIBUTE_U64 6
#define LAS_ATTRIBUTE_I64 7
#define LAS_ATTRIBUTE_F32 8
#define LAS_ATTRIBUTE_F64 9

class LASattribute
{
public:
  U8 reserved[2];
  U8 data_type;      // 0 undocumented bytes; 1..10 one value; 11..20 pairs; 21..30 triples
  U8 options;        // option bits; for data type 0 the number of bytes
  CHAR name[32];
  U8 unused[4];
  U8 no_data[3][8];  // one 8-byte value per element, typed by data_type
  U8 min[3][8];
  U8 max[3][8];
  F64 scale[3];
  F64 offset[3];
  CHAR description[32];

  // A zeroed descriptor.
  LASattribute();
  // A descriptor of element type 0 (U8) .. 9 (F64), i.e. data_type = type + 1,
  // with the scales 1.0. Throws std::invalid_argument for a type above 9 or a
  // NULL name. Name and description are copied (at most 32 characters each).
  LASattribute(U32 type, const char* name, const char* description = nullptr);

  // Size in the point's extra bytes: options for data type 0, else
  // (t / 10 + 1) elements of the width of t % 10, t = data_type - 1.
  I32 get_size() const;
  // Element type 0..9 ((data_type - 1) % 10), or -1 for data type 0 or above 30.
  I32 get_type() const;
  // Number of elements 1..3, or 0 for data type 0 or above 30.
  I32 get_dim() const;

  BOOL has_no_data() const { return (options & LAS_ATTRIBUTE_OPTION_NO_DATA) != 0; }
  BOOL has_min() const { return (options & LAS_ATTRIBUTE_OPTION_MIN) != 0; }
  BOOL has_max() const { return (options & LAS_ATTRIBUTE_OPTION_MAX) != 0; }
  BOOL has_scale() const { return (options & LAS_ATTRIBUTE_OPTION_SCALE) != 0; }
  BOOL has_offset() const { return (options & LAS_ATTRIBUTE_OPTION_OFFSET) != 0; }

  // Setters of element `dim`: store the value in the element type (integers
  // rounded half away from zero and clamped) and set the option bit.
  void set_no_data(F64 value, I32 dim = 0);
  void set_min(F64 value, I32 dim = 0);
  void set_max(F64 value, I32 dim = 0);
  void set_scale(F64 value, I32 dim = 0);
  void set_offset(F64 value, I32 dim = 0);

  // The raw value of element `dim` at `pointer` (the attribute's bytes in a
  // point) as a double, without scale and offset; 0 for data type 0.
  F64 get_raw_value(const U8* pointer, I32 dim = 0) const;
  // The same with scale and offset applied when their option bits are set.
  F64 get_value(const U8* pointer, I32 dim = 0) const;
  // The minimum and maximum that the descriptor declares for element `dim`
  // (read from their 64-bit slots), with scale and offset applied as
  // get_value applies them; meaningful where has_min and has_max are set.
  F64 get_min_value(I32 dim = 0) const { return get_slot_value(min, dim); }
  F64 get_max_value(I32 dim = 0) const { return get_slot_value(max, dim); }

private:
  void store_typed(U8* slot, F64 value) const;
  // The value of a slot that store_typed wrote, with scale and offset.
  F64 get_slot_value(const U8 (*slots)[8], I32 dim) const;
};

static_assert(sizeof(LASattribute) == 192, "extra-bytes descriptor is 192 bytes");

class LASattributer
{
public:
  BOOL attributes_linked = TRUE;   // the attributer owns its three arrays
  I32 number_attributes = 0;
  LASattribute* attributes = nullptr;
  I32* attribute_starts = nullptr;
  I32* attribute_sizes = nullptr;

  LASattributer() {}
  ~LASattributer() { clean_attributes(); }
  LASattributer(const LASattributer&) = delete;
  LASattributer& operator=(const LASattributer&) = delete;

  // Replaces the descriptors by copies of the given ones and computes starts
  // and sizes. FALSE when memory runs out or the count is 0.
  BOOL init_attributes(U32 number_attributes, const LASattribute* attributes);
  // Appends a descriptor; the new index, or -1 for a size of 0 or when memory runs out.
  I32 add_attribute(const LASattribute attribute);
  // Byte start of the first attribute whose name equals the text (compared
  // over the 32-byte field), or -1.
  I32 get_attribute_start(const char* name) const;
  I32 get_attribute_start(I32 index) const;
  I32 get_attribute_index(const char* name) const;
  I32 get_attribute_size(I32 index) const;
  // Sum of the sizes of all attributes.
  I32 get_attributes_size() const;
  // Frees the arrays (when owned) and sets the count to 0.
  void clean_attributes();
  // Makes this attributer an owning copy of another one.
  BOOL copy_attributes_from(const LASattributer& other);
};

#endif
