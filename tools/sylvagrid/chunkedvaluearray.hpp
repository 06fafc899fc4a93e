// Growable arrays of small integers kept in a chain of 1024-byte blocks, and
// the in-place sorts that order their flattened values.
#ifndef QUORVANE_CHUNKEDVALUEARRAY_HPP
#define QUORVANE_CHUNKEDVALUEARRAY_HPP

#include "base/mydefs.hpp"

#include <cstring>
#include <vector>

// A block holds 1020 bytes of values followed by the pointer to the next block.
struct ChunkedValueBlock
{
  U8 values[1020]; // the values of the block
  ChunkedValueBlock* next;
};

class ChunkedValueArray
{
public:
  ChunkedValueArray(I32 element_size, BOOL is_unsigned);
  ~ChunkedValueArray();
  ChunkedValueArray(const ChunkedValueArray&) = delete;
  ChunkedValueArray& operator=(const ChunkedValueArray&) = delete;

  // Appends one value, narrowed (clamped) to the element width. FALSE for an
  // element size other than 1, 2 or 4.
  inline BOOL add(I32 value)
  {
    if (block_used == block_capacity) new_block();
    U8* slot = current_block->values;
    switch (element_size)
    {
    case 4:
      ((I32*)slot)[block_used] = value;
      break;
    case 2:
      if (is_unsigned) ((U16*)slot)[block_used] = (U16)(value <= 0 ? 0 : (value >= 65535 ? 65535 : value));
      else ((I16*)slot)[block_used] = (I16)(value <= -32768 ? -32768 : (value >= 32767 ? 32767 : value));
      break;
    case 1:
      if (is_unsigned) ((U8*)slot)[block_used] = (U8)(value <= 0 ? 0 : (value >= 255 ? 255 : value));
      else ((I8*)slot)[block_used] = (I8)(value <= -128 ? -128 : (value >= 127 ? 127 : value));
      break;
    default:
      return FALSE;
    }
    block_used++;
    return TRUE;
  }

  // Appends one value to an array of 4-byte elements (the same as add then).
  inline void add_i32(I32 value)
  {
    if (block_used == block_capacity) new_block();
    ((I32*)current_block->values)[block_used++] = value;
  }

  // Appends one value to an array of unsigned 2-byte elements (the same as add
  // then, as the value needs no clamping).
  inline void add_u16(U16 value)
  {
    if (block_used == block_capacity) new_block();
    ((U16*)current_block->values)[block_used++] = value;
  }

  // Number of values stored.
  I32 get_number() const { return (block_count > 0) ? (block_count - 1) * block_capacity + block_used : 0; }

  // Copies all values in insertion order into buffer (size bytes). Prints an
  // error and copies nothing when the values need more than size bytes.
  BOOL get_all(void* buffer, I32 size) const;

  I32 element_size;
  BOOL is_unsigned;
  I32 block_used;
  I32 block_capacity;
  I32 block_count;
  ChunkedValueBlock* first_block;
  ChunkedValueBlock* current_block;

private:
  void new_block();
};

// In-place ascending quicksorts over the inclusive index range [lo, hi].
void sort_values(F32* values, I32 lo, I32 hi);
void sort_values(I32* values, I32 lo, I32 hi);
void sort_values(I32* values, U16* companion, I32 lo, I32 hi);
void sort_values(U16* values, I32 lo, I32 hi);

// Ascending sorts of n values with the same result as the ones above (equal
// values are indistinguishable), in linear time by counting when the values
// span a narrow range, which heights and intensities of one cell usually do.
// bins is scratch space kept between calls.
void sort_ascending(I32* values, I32 n, std::vector<U32>& bins);
void sort_ascending(U16* values, I32 n, std::vector<U32>& bins);

#endif
