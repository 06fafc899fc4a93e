/*
 * Implements the corrector coding: setup turns the value width into a folding range, compress
 * folds the wrapped difference into it, and write_corrector and read_corrector split a corrector
 * into its class k and its position within the class. The first init_compressor or
 * init_decompressor creates the models and later calls only reset them. The destructor frees them
 * through whichever of encoder or decoder the constructor got.
 */
#include "compression/integercompressor.hpp"

IntegerCompressor::IntegerCompressor(ArithmeticEncoder* enc, U32 bits, U32 contexts, U32 bits_high, U32 range)
  : enc(enc), dec(nullptr)
{
  (void)range;
  setup(bits, contexts, bits_high);
}

IntegerCompressor::IntegerCompressor(ArithmeticDecoder* dec, U32 bits, U32 contexts, U32 bits_high, U32 range)
  : enc(nullptr), dec(dec)
{
  (void)range;
  setup(bits, contexts, bits_high);
}

void IntegerCompressor::setup(U32 bits, U32 contexts, U32 bits_high)
{
  this->k = 0;
  this->bits = bits;
  this->contexts = contexts;
  this->bits_high = bits_high;
  // Example: bits 16 gives range 65536, min -32768, max 32767; with 0 or 32 the range is 0, so the
  // folding steps change nothing.
  if (bits && bits < 32)
  {
    corr_bits = bits;
    corr_range = 1U << bits;
    corr_min = -((I32)(corr_range / 2));
    corr_max = (I32)(corr_range / 2 - 1);
  }
  else
  {
    corr_bits = 32;
    corr_range = 0;
    corr_min = I32_MIN;
    corr_max = I32_MAX;
  }
  mBits = nullptr;
  mCorrector0 = nullptr;
  mCorrector = nullptr;
}

IntegerCompressor::~IntegerCompressor()
{
  // Models exist only after an init call; mCorrector[0] is null, so the loop starts at 1.
  if (mBits)
  {
    for (U32 i = 0; i < contexts; i++)
    {
      if (enc) enc->destroy_symbol_model(mBits[i]); else dec->destroy_symbol_model(mBits[i]);
    }
    delete[] mBits;
  }
  if (mCorrector)
  {
    if (enc) enc->destroy_bit_model(mCorrector0); else dec->destroy_bit_model(mCorrector0);
    for (U32 i = 1; i <= corr_bits; i++)
    {
      if (enc) enc->destroy_symbol_model(mCorrector[i]); else dec->destroy_symbol_model(mCorrector[i]);
    }
    delete[] mCorrector;
  }
}

void IntegerCompressor::init_compressor()
{
  // mBits models get corr_bits + 1 symbols, since k runs from 0 to corr_bits.
  if (mBits == nullptr)
  {
    mBits = new ArithmeticSymbolModel*[contexts];
    for (U32 i = 0; i < contexts; i++) mBits[i] = enc->create_symbol_model(corr_bits + 1);
    mCorrector0 = enc->create_bit_model();
    mCorrector = new ArithmeticSymbolModel*[corr_bits + 1];
    mCorrector[0] = nullptr;
    for (U32 i = 1; i <= corr_bits; i++)
    {
      // A class up to bits_high gets 2^i symbols, one per position; a larger class models only its
      // top bits_high bits, 256 symbols for bits_high 8.
      mCorrector[i] = enc->create_symbol_model(i <= bits_high ? (1U << i) : (1U << bits_high));
    }
  }
  for (U32 i = 0; i < contexts; i++) enc->init_symbol_model(mBits[i]);
  enc->init_bit_model(mCorrector0);
  for (U32 i = 1; i <= corr_bits; i++) enc->init_symbol_model(mCorrector[i]);
}

void IntegerCompressor::init_decompressor()
{
  if (mBits == nullptr)
  {
    mBits = new ArithmeticSymbolModel*[contexts];
    for (U32 i = 0; i < contexts; i++) mBits[i] = dec->create_symbol_model(corr_bits + 1);
    mCorrector0 = dec->create_bit_model();
    mCorrector = new ArithmeticSymbolModel*[corr_bits + 1];
    mCorrector[0] = nullptr;
    for (U32 i = 1; i <= corr_bits; i++)
    {
      mCorrector[i] = dec->create_symbol_model(i <= bits_high ? (1U << i) : (1U << bits_high));
    }
  }
  for (U32 i = 0; i < contexts; i++) dec->init_symbol_model(mBits[i]);
  dec->init_bit_model(mCorrector0);
  for (U32 i = 1; i <= corr_bits; i++) dec->init_symbol_model(mCorrector[i]);
}

void IntegerCompressor::compress(I32 pred, I32 real, U32 context)
{
  // the difference wraps in 32 bits; narrower values fold into their range
  I32 corr = (I32)((U32)real - (U32)pred);
  // Example with bits 16: pred 65000, real 100 gives -64900, below -32768, folded to 636;
  // decompress adds 636 to 65000, gets 65636 at or above 65536 and subtracts back to 100.
  if (corr < corr_min) corr = (I32)((U32)corr + corr_range);
  else if (corr > corr_max) corr = (I32)((U32)corr - corr_range);
  write_corrector(corr, mBits[context]);
}

void IntegerCompressor::write_corrector(I32 c, ArithmeticSymbolModel* mBitsModel)
{
  // c1 holds the class: the bit length of -c (c <= 0) or of c - 1 (c > 0)
  U32 c1 = (c <= 0) ? (U32)0 - (U32)c : (U32)c - 1U;
  k = 0;
  // Examples: c 5 gives c1 4 and k 3; c -5 gives c1 5 and k 3; c 0 and c 1 both give k 0.
  while (c1)
  {
    c1 >>= 1;
    k++;
  }

  // The class goes under the model the caller's context chose; k stays in the member for get_k().
  enc->encode_symbol(mBitsModel, k);

  if (k)  // the corrector lies in [-(2^k - 1), -(2^(k-1))] or [2^(k-1) + 1, 2^k]
  {
    if (k < 32)
    {
      U32 cu;
      // Example, k 3: c -5 becomes 2, in the lower half, and c 5 becomes 4, in the upper half, so
      // the sign needs no extra bit.
      if (c < 0) cu = (U32)c + ((1U << k) - 1U);  // now in [0, 2^(k-1) - 1]
      else cu = (U32)c - 1U;                      // now in [2^(k-1), 2^k - 1]
      if (k <= bits_high)
      {
        enc->encode_symbol(mCorrector[k], cu);
      }
      else
      {
        // Example: k 12 and bits_high 8 give k1 4; the top 8 bits go under mCorrector[12] and the
        // low 4 bits raw.
        const U32 k1 = k - bits_high;
        const U32 c1b = cu & ((1U << k1) - 1U);
        enc->encode_symbol(mCorrector[k], cu >> k1);
        enc->write_bits(k1, c1b);
      }
    }
    // k == 32: only the corrector -2^31, coded by its class alone
  }
  else  // the corrector is 0 or 1
  {
    enc->encode_bit(mCorrector0, (U32)c);
  }
}

I32 IntegerCompressor::read_corrector(ArithmeticSymbolModel* mBitsModel)
{
  I32 c;
  k = dec->decode_symbol(mBitsModel);

  if (k)
  {
    if (k < 32)
    {
      U32 cu;
      if (k <= bits_high)
      {
        cu = dec->decode_symbol(mCorrector[k]);
      }
      else
      {
        const U32 k1 = k - bits_high;
        cu = dec->decode_symbol(mCorrector[k]);
        const U32 c1 = dec->read_bits(k1);
        // Rebuilds cu from the modelled high part and the raw low k1 bits, the reverse of the
        // write.
        cu = (cu << k1) | c1;
      }
      // cu at or above 2^(k-1): the corrector cu + 1; below: cu - (2^k - 1).
      // Without a branch: the sign of a corrector is a coin toss.
      const U32 below = (U32)0 - (U32)(cu < (1U << (k - 1)));
      // Example, k 3: cu 2 is below 4, so below is all ones and c = 2 + 1 - 8 = -5; cu 4 gives
      // below 0 and c 5.
      c = (I32)(cu + 1U - (below & (1U << k)));
    }
    else
    {
      // Class 32 can only come from width 32, where corr_min is I32_MIN, the one corrector in that
      // class.
      c = corr_min;
    }
  }
  else
  {
    c = (I32)dec->decode_bit(mCorrector0);
  }
  return c;
}
