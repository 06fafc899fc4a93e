// The interfaces of the compressed item codecs. The point frame creates one
// writer or reader per item of a point layout (chosen by item type and
// version) and drives it chunk by chunk: the first point of a chunk is stored
// raw and handed to init; every further point goes through write or read.
// The U32 context is set to 0 by the frame before every point and shared by
// the codecs of all items of that point; the POINT14 codecs set it to their
// scanner-channel context for the LAS 1.4 items after them.
#ifndef QUORVANE_COMPRESSEDITEM_HPP
#define QUORVANE_COMPRESSEDITEM_HPP

#include "compression/arithmeticencoder.hpp"
#include "compression/arithmeticdecoder.hpp"
#include "compression/integercompressor.hpp"

#include <cstring>

class CompressedItemWriter
{
public:
  // codes one item of a point that is not the first of its chunk
  virtual BOOL write(const U8* item, U32& context) = 0;
  virtual ~CompressedItemWriter() {}
  // starts a chunk with the item of its first point (already stored raw)
  virtual BOOL init(const U8* item, U32& context) = 0;
  // layered writers only: the layer sizes, then the layer bytes of a chunk
  virtual BOOL chunk_sizes() { return FALSE; }
  virtual BOOL chunk_bytes() { return FALSE; }
};

class CompressedItemReader
{
public:
  // decodes one item into the point (always TRUE; corrupt data throws 4711,
  // the end of the data -1)
  virtual BOOL read(U8* item, U32& context) = 0;
  virtual ~CompressedItemReader() {}
  // layered readers only: reads the layer sizes of a chunk
  virtual BOOL chunk_sizes() { return FALSE; }
  // starts a chunk with the item of its first point (read raw by the frame)
  virtual BOOL init(const U8* item, U32& context) = 0;
};

// Five values kept sorted (a <= b <= c <= d <= e) whose middle predicts the
// next coordinate difference; add() replaces alternately from the high and
// the low side.
class RunningMedian5
{
public:
  RunningMedian5() { init(); }
  void init()
  {
    a = b = c = d = e = 0;
    high = TRUE;
  }
  I32 get() const { return c; }
  void add(I32 v)
  {
    if (high)
    {
      if (v < c)
      {
        e = d;
        d = c;
        if (v < a) { c = b; b = a; a = v; }
        else if (v < b) { c = b; b = v; }
        else c = v;
      }
      else
      {
        if (v < d) { e = d; d = v; }
        else e = v;
        high = FALSE;
      }
    }
    else
    {
      if (c < v)
      {
        a = b;
        b = c;
        if (e < v) { c = d; d = e; e = v; }
        else if (d < v) { c = d; d = v; }
        else c = v;
      }
      else
      {
        if (b < v) { a = b; b = v; }
        else a = v;
        high = TRUE;
      }
    }
  }
  I32 a, b, c, d, e;
  BOOL high;
};

// Helpers shared by the codecs (item bytes are little-endian and unaligned).
namespace codec
{
inline I32 get_i32(const U8* p) { I32 v; memcpy(&v, p, 4); return v; }
inline U32 get_u32(const U8* p) { U32 v; memcpy(&v, p, 4); return v; }
inline U16 get_u16(const U8* p) { U16 v; memcpy(&v, p, 2); return v; }
inline I64 get_i64(const U8* p) { I64 v; memcpy(&v, p, 8); return v; }
inline U64 get_u64(const U8* p) { U64 v; memcpy(&v, p, 8); return v; }
inline void put_i32(U8* p, I32 v) { memcpy(p, &v, 4); }
inline void put_u32(U8* p, U32 v) { memcpy(p, &v, 4); }
inline void put_u16(U8* p, U16 v) { memcpy(p, &v, 2); }
inline void put_i64(U8* p, I64 v) { memcpy(p, &v, 8); }
inline void put_u64(U8* p, U64 v) { memcpy(p, &v, 8); }

// 32-bit wrapping difference and sum
inline I32 diff32(I32 a, I32 b) { return (I32)((U32)a - (U32)b); }
inline I32 add32(I32 a, I32 b) { return (I32)((U32)a + (U32)b); }

// a difference of two bytes as a symbol of 0..255
inline U32 fold(I32 d) { return (U32)(d < 0 ? d + 256 : (d > 255 ? d - 256 : d)); }
inline I32 clamp_u8(I32 v) { return v <= 0 ? 0 : (v >= 255 ? 255 : v); }

// an I64 difference "fits in an I32" when it equals its own low 32 bits
inline BOOL fits_i32(I64 d) { return d == (I64)(I32)(U32)(U64)d; }
inline I64 diff64(I64 a, I64 b) { return (I64)((U64)a - (U64)b); }
inline I64 add64(I64 a, I64 b) { return (I64)((U64)a + (U64)b); }

// I32 multiplier times I32 difference in 32-bit two's complement
inline I32 mul32(I32 a, I32 b) { return (I32)((U32)a * (U32)b); }
}

#endif
