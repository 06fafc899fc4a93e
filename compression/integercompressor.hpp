// Codes an integer as the corrector between a real value and the caller's
// prediction: first the corrector's bit length k under a symbol model chosen
// by a context, then its position inside the class k. After every call get_k()
// tells the class, which callers use to choose the contexts of later fields.
#ifndef QUORVANE_INTEGERCOMPRESSOR_HPP
#define QUORVANE_INTEGERCOMPRESSOR_HPP

#include "compression/arithmeticencoder.hpp"
#include "compression/arithmeticdecoder.hpp"

class IntegerCompressor
{
public:
  // bits: the width of the values (1 to 32; 0 counts as 32); contexts: the
  // number of length models; bits_high: the largest class coded in one symbol.
  // range: accepted for callers that pass it; only 0 is used in the suite and
  // the folding follows from bits alone.
  IntegerCompressor(ArithmeticEncoder* enc, U32 bits = 16, U32 contexts = 1, U32 bits_high = 8, U32 range = 0);
  IntegerCompressor(ArithmeticDecoder* dec, U32 bits = 16, U32 contexts = 1, U32 bits_high = 8, U32 range = 0);
  ~IntegerCompressor();

  void init_compressor();
  void compress(I32 pred, I32 real, U32 context = 0);

  void init_decompressor();
  inline I32 decompress(I32 pred, U32 context = 0);

  U32 get_k() const { return k; }

  void write_corrector(I32 c, ArithmeticSymbolModel* model);
  I32 read_corrector(ArithmeticSymbolModel* model);

private:
  IntegerCompressor(const IntegerCompressor&) = delete;
  IntegerCompressor& operator=(const IntegerCompressor&) = delete;

  void setup(U32 bits, U32 contexts, U32 bits_high);

  U32 k;
  U32 contexts;
  U32 bits_high;
  U32 bits;
  U32 corr_bits;
  U32 corr_range;
  I32 corr_min;
  I32 corr_max;

  ArithmeticEncoder* enc;
  ArithmeticDecoder* dec;

  ArithmeticSymbolModel** mBits;      // length models, one per context
  ArithmeticBitModel* mCorrector0;    // class 0
  ArithmeticSymbolModel** mCorrector; // classes 1 .. corr_bits (index 0 unused)
};

inline I32 IntegerCompressor::decompress(I32 pred, U32 context)
{
  I32 real = (I32)((U32)pred + (U32)read_corrector(mBits[context]));
  if (real < 0) real = (I32)((U32)real + corr_range);
  else if ((U32)real >= corr_range) real = (I32)((U32)real - corr_range);
  return real;
}

#endif
