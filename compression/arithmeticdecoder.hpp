// The range decoder that reads what ArithmeticEncoder wrote. On a sound stream
// it reproduces every bit, symbol and raw value; a raw value that does not fit
// its width, or a symbol look-up outside the model's table, can only come from
// corrupt data and throws the integer 4711. The end of the data reaches the
// caller as the byte stream's integer -1. A symbol costs one division and one
// look-up in the model's decoder table (a short bisection in the rare cells
// that hold several symbol boundaries); bytes come from the stream's window
// in memory without a virtual call where it has one.
#ifndef QUORVANE_ARITHMETICDECODER_HPP
#define QUORVANE_ARITHMETICDECODER_HPP

#include "compression/arithmeticmodel.hpp"
#include "base/bytestreamin.hpp"

// The decoding steps are inlined into the codecs even where the compiler
// would judge them too large: they are the inner loop of every decoded point.
#if defined(__GNUC__)
#define AC_DECODE_INLINE inline __attribute__((always_inline))
#else
#define AC_DECODE_INLINE inline
#endif

// The number of leading zero bytes of a nonzero 32-bit value.
static inline U32 leading_zero_bytes(U32 l)
{
#if defined(__GNUC__)
  return (U32)__builtin_clz(l) >> 3;
#else
  return (U32)(l < 0x1000000U) + (U32)(l < 0x10000U) + (U32)(l < 0x100U);
#endif
}

class ArithmeticDecoder
{
public:
  ArithmeticDecoder();
  ~ArithmeticDecoder() {}

  BOOL init(ByteStreamIn* stream, BOOL really_init = TRUE);
  void done();

  ArithmeticBitModel* create_bit_model();
  void init_bit_model(ArithmeticBitModel* m);
  void destroy_bit_model(ArithmeticBitModel* m);
  ArithmeticSymbolModel* create_symbol_model(U32 symbols);
  void init_symbol_model(ArithmeticSymbolModel* m);
  void destroy_symbol_model(ArithmeticSymbolModel* m);

  AC_DECODE_INLINE U32 decode_bit(ArithmeticBitModel* m);
  AC_DECODE_INLINE U32 decode_symbol(ArithmeticSymbolModel* m);
  U32 read_bits(U32 bits);
  U16 read_short();
  U32 read_int();
  U64 read_int64();

  // the attached stream (the layered codecs read their layers from it)
  ByteStreamIn* get_stream() const { return stream; }

private:
  ArithmeticDecoder(const ArithmeticDecoder&) = delete;
  ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

  AC_DECODE_INLINE void renorm_dec_interval();
  AC_DECODE_INLINE void renorm_from_window(U32 v, U32 l);
  U32 decode_symbol_rare(ArithmeticSymbolModel* m, U32 y, U32 dv, U32 c);

  ByteStreamIn* stream;
  // The coder state is 32-bit and every step on it is 32-bit arithmetic. It
  // is held in 64-bit fields only so that the 32-bit count updates of the
  // models between two steps cannot alias it: the compiler then keeps it in
  // registers across the inlined steps of a point instead of storing and
  // reloading it on the chain from one symbol to the next.
  U64 value;
  U64 length;
};

// The two calls of every coded point, inline.

AC_DECODE_INLINE U32 ArithmeticDecoder::decode_bit(ArithmeticBitModel* m)
{
  const U32 v = (U32)value;
  const U32 l = (U32)length;
  const U32 x = m->bit_0_prob * (l >> BM__LengthShift);
  const U32 sym = (v >= x);
  // bit 0: the interval [0, x); bit 1: [x, l), chosen without a branch
  const U32 one = (U32)0 - sym;
  m->bit_0_count += 1 - sym;
  renorm_from_window(v - (x & one), ((l - x) & one) | (x & ~one));
  if (--m->bits_until_update == 0) m->update();
  return sym;
}

AC_DECODE_INLINE U32 ArithmeticDecoder::decode_symbol(ArithmeticSymbolModel* m)
{
  // the symbol is the last one whose distribution value is at most dv, found
  // in the model's decoder table (see ArithmeticSymbolModel::build_decoder_table)
  if (m->table_stale) m->build_decoder_table();
  const U32 y = (U32)length;
  const U32 l = y >> DM__LengthShift;
  const U32 v = (U32)value;
  const U32 dv = v / l;
  const U32 c = dv >> m->search_shift;
  const U64 e = (c <= m->search_cells) ? m->decoder_table[c] : 0x8000U;
  if (e & 0x8000U)
  {
    length = l;
    return decode_symbol_rare(m, y, dv, c);
  }
  // at or above the boundary inside the cell the symbol is lo + 1: shifting
  // the entry by 16 bits then moves its interval into the place of lo's
  // (a shift rather than a branch that the values would mispredict)
  const U32 up = (dv >= ((U32)(e >> 32) & 0xFFFFU));
  const U32 sym = (U32)(e & 0x7FFFU) + up;
  const U64 f = e >> (up << 4);
  const U32 dx = (U32)(f >> 16) & 0xFFFFU;
  const U32 dy = (U32)(f >> 32) & 0xFFFFU;
  const U32 x = dx * l;
  // the last symbol's interval ends where the whole interval ends
  const U32 nl = ((dy != 0xFFFFU) ? dy * l : y) - x;
  renorm_from_window(v - x, nl);
  ++m->symbol_count[sym];
  if (--m->symbols_until_update == 0) m->update();
  return sym;
}

AC_DECODE_INLINE void ArithmeticDecoder::renorm_from_window(U32 v, U32 l)
{
  // Shifts in as many bytes as the interval needs (none while it is at least
  // 2^24 long) in one step from the stream's window: no branch on whether the
  // interval needs bytes, which the coded values would mispredict. l > 0.
  if (stream->window_left() >= 4)
  {
    const U32 n = leading_zero_bytes(l);   // 0 to 3
    const U8* b = stream->window_bytes();
    const U64 w = ((U64)b[0] << 24) | ((U64)b[1] << 16) | ((U64)b[2] << 8) | (U64)b[3];
    value = (U32)((((U64)v << 32) | w) >> (32 - 8 * n));
    length = l << (8 * n);
    stream->window_skip(n);
  }
  else
  {
    value = v;
    length = l;
    if (l < AC__MinLength) renorm_dec_interval();
  }
}

AC_DECODE_INLINE void ArithmeticDecoder::renorm_dec_interval()
{
  U32 v = (U32)value;
  U32 l = (U32)length;
  do
  {
    v = (v << 8) | stream->next_byte();
  } while ((l <<= 8) < AC__MinLength);
  value = v;
  length = l;
}

#endif
