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

  inline U32 decode_bit(ArithmeticBitModel* m);
  inline U32 decode_symbol(ArithmeticSymbolModel* m);
  U32 read_bits(U32 bits);
  U16 read_short();
  U32 read_int();
  U64 read_int64();

  // the attached stream (the layered codecs read their layers from it)
  ByteStreamIn* get_stream() const { return stream; }

private:
  ArithmeticDecoder(const ArithmeticDecoder&) = delete;
  ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

  void renorm_dec_interval();
  U32 decode_symbol_rare(ArithmeticSymbolModel* m, U32 y, U32 dv, U32 c);

  ByteStreamIn* stream;
  U32 value;
  U32 length;
};

// The two calls of every coded point, inline.

inline U32 ArithmeticDecoder::decode_bit(ArithmeticBitModel* m)
{
  const U32 x = m->bit_0_prob * (length >> BM__LengthShift);
  const U32 sym = (value >= x);
  if (sym == 0)
  {
    length = x;
    ++m->bit_0_count;
  }
  else
  {
    value -= x;
    length -= x;
  }
  if (length < AC__MinLength) renorm_dec_interval();
  if (--m->bits_until_update == 0) m->update();
  return sym;
}

inline U32 ArithmeticDecoder::decode_symbol(ArithmeticSymbolModel* m)
{
  // the symbol is the last one whose distribution value is at most dv, found
  // in the model's decoder table (see ArithmeticSymbolModel::build_decoder_table)
  if (m->table_stale) m->build_decoder_table();
  const U32 y = length;
  length >>= DM__LengthShift;
  const U32 dv = value / length;
  const U32 c = dv >> m->search_shift;
  const U64 e = (c <= m->search_cells) ? m->decoder_table[c] : 0x8000U;
  if (e & 0x8000U) return decode_symbol_rare(m, y, dv, c);
  const U32 d1 = (U32)(e >> 32) & 0xFFFFU;
  const U32 up = (dv >= d1);
  const U32 sym = (U32)(e & 0xFFFFU) + up;
  const U32 dx = up ? d1 : (U32)(e >> 16) & 0xFFFFU;
  const U32 dy = up ? (U32)(e >> 48) : d1;
  const U32 x = dx * length;
  // the last symbol's interval ends where the whole interval ends
  value -= x;
  length = ((dy != 0xFFFFU) ? dy * length : y) - x;
  if (length < AC__MinLength) renorm_dec_interval();
  ++m->symbol_count[sym];
  if (--m->symbols_until_update == 0) m->update();
  return sym;
}

#endif
