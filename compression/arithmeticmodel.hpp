// Adaptive probability models of the arithmetic coder: a symbol model for
// alphabets of 2 to 2048 symbols and a bit model. Both adapt periodically
// (every "update cycle" coded values) and are part of the bit-exact format:
// every integer step below is U32 arithmetic with truncating division.
#ifndef QUORVANE_ARITHMETICMODEL_HPP
#define QUORVANE_ARITHMETICMODEL_HPP

#include "base/mydefs.hpp"

// Coder constants shared by the encoder, the decoder and the models.
#define AC__MinLength 0x01000000U  // renormalise below 2^24
#define AC__MaxLength 0xFFFFFFFFU  // the interval length after init

#define BM__LengthShift 13         // bit probabilities scaled to 2^13
#define BM__MaxCount (1U << BM__LengthShift)

#define DM__LengthShift 15         // symbol distributions scaled to 2^15
#define DM__MaxCount (1U << DM__LengthShift)

class ArithmeticSymbolModel
{
public:
  ArithmeticSymbolModel(U32 symbols, BOOL compress);
  ~ArithmeticSymbolModel();

  // Allocates at the first call (-1 for an alphabet outside 2..2048 or a
  // failed allocation) and resets all counts; 0 on success.
  I32 init();
  void update();

  // Fields in the order of the format description.
  U32* distribution;
  U32* symbol_count;
  U32* decoder_table;
  U32 total_count;
  U32 update_cycle;
  U32 symbols_until_update;
  U32 symbols;
  U32 last_symbol;
  U32 table_size;
  U32 table_shift;
  BOOL compress;

private:
  ArithmeticSymbolModel(const ArithmeticSymbolModel&) = delete;
  ArithmeticSymbolModel& operator=(const ArithmeticSymbolModel&) = delete;
};

class ArithmeticBitModel
{
public:
  ArithmeticBitModel();
  void init();
  void update();

  U32 update_cycle;
  U32 bits_until_update;
  U32 bit_0_prob;
  U32 bit_0_count;
  U32 bit_count;
};

#endif
