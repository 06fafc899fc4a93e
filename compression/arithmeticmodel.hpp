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
  // Rebuilds the decoder table from the distribution (decoding models only).
  void build_decoder_table();

  // Fields in the order of the format description, but for the decoder
  // table: one U64 per cell (see build_decoder_table) in every decoding model.
  U32* distribution;
  U32* symbol_count;
  U64* decoder_table;
  U32 total_count;
  U32 update_cycle;
  U32 symbols_until_update;
  U32 symbols;
  U32 last_symbol;
  // decoding models of more than 16 symbols: code values beyond
  // (table_size + 1) << table_shift are corrupt data
  U32 table_size;
  U32 table_shift;
  BOOL compress;
  // decoding models: the decoder table has search_cells + 1 cells of
  // 2^search_shift distribution values each
  U32 search_shift;
  U32 search_cells;
  BOOL table_stale;           // the distribution changed since the table was built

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
