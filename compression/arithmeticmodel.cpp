#include "compression/arithmeticmodel.hpp"

#include <cstdlib>
#include <cstring>

// A decoding model's table has two cells per symbol (rounded up to a power of
// two), at most 2^10 cells.
#define DM__SearchFactorBits 1
#define DM__SearchMaxBits 10

ArithmeticSymbolModel::ArithmeticSymbolModel(U32 symbols, BOOL compress)
  : distribution(nullptr), symbol_count(nullptr), decoder_table(nullptr), total_count(0),
    update_cycle(0), symbols_until_update(0), symbols(symbols), last_symbol(0), table_size(0),
    table_shift(0), compress(compress), search_shift(0), search_cells(0), table_stale(FALSE)
{
}

ArithmeticSymbolModel::~ArithmeticSymbolModel()
{
  free(distribution);
}

I32 ArithmeticSymbolModel::init()
{
  if (distribution == nullptr)
  {
    if ((symbols < 2) || (symbols > (1U << 11))) return -1;
    last_symbol = symbols - 1;
    size_t num_values = 2 * (size_t)symbols;
    if ((!compress) && (symbols > 16))
    {
      // the coarse geometry of the format description: decode_symbol takes
      // code values beyond (table_size + 1) << table_shift as corrupt data
      U32 table_bits = 3;
      while (symbols > (1U << (table_bits + 2))) ++table_bits;
      table_size = 1U << table_bits;
      table_shift = DM__LengthShift - table_bits;
    }
    else
    {
      table_size = table_shift = 0;
    }
    // a decoding model's distribution is followed by two values 0xFFFF (the
    // ends past the last symbol, read by the table build)
    const size_t ends = compress ? 0 : 2;
    if (!compress)
    {
      U32 search_bits = 2;
      while (search_bits < DM__SearchMaxBits && symbols > (1U << (search_bits - DM__SearchFactorBits))) ++search_bits;
      search_shift = DM__LengthShift - search_bits;
      search_cells = 1U << search_bits;
      num_values += ends + 2 * ((size_t)search_cells + 1);
    }
    distribution = (U32*)malloc(num_values * sizeof(U32));
    if (distribution == nullptr) return -1;
    symbol_count = distribution + symbols + ends;
    decoder_table = (compress ? nullptr : (U64*)(distribution + 2 * symbols + ends));
    if (!compress) distribution[symbols] = distribution[symbols + 1] = 0xFFFFU;
  }
  total_count = 0;
  update_cycle = symbols;
  for (U32 k = 0; k < symbols; k++) symbol_count[k] = 1;
  update();
  symbols_until_update = update_cycle = (symbols + 6) >> 1;
  return 0;
}

void ArithmeticSymbolModel::update()
{
  // halve the counts when the total passes the limit (rounding up, so that no
  // symbol ever falls to a zero probability)
  if ((total_count += update_cycle) > DM__MaxCount)
  {
    total_count = 0;
    for (U32 n = 0; n < symbols; n++)
    {
      total_count += (symbol_count[n] = (symbol_count[n] + 1) >> 1);
    }
  }

  U32 sum = 0;
  const U32 scale = 0x80000000U / total_count;
  for (U32 k = 0; k < symbols; k++)
  {
    distribution[k] = (scale * sum) >> (31 - DM__LengthShift);
    sum += symbol_count[k];
  }
  if (decoder_table) table_stale = TRUE;

  update_cycle = (5 * update_cycle) >> 2;
  const U32 max_cycle = (symbols + 6) << 3;
  if (update_cycle > max_cycle) update_cycle = max_cycle;
  symbols_until_update = update_cycle;
}

void ArithmeticSymbolModel::build_decoder_table()
{
  // Cell c covers the distribution values [c << shift, (c + 1) << shift). Its
  // entry holds lo, the symbol whose interval contains the cell's start, and
  // the distribution values of lo, lo + 1 and lo + 2 (0xFFFF past the last
  // symbol): a value in the cell belongs to lo or, at or above the one
  // boundary inside the cell, to lo + 1, and the entry also gives the interval
  // of either. Bit 15 marks the cells with a second boundary inside: their
  // values are searched in the distribution. The extra last cell covers the
  // values from 2^15 on, all of the last symbol.
  //
  // lo of a cell is the number of symbol starts 1..last at or below the
  // cell's start: each start is counted in the first cell at or after it,
  // and a running sum over the cells gives lo. Built without a branch that
  // depends on the distribution, as the table is rebuilt often.
  const U32 shift = search_shift;
  const U32 cells = search_cells;
  const U32* const d = distribution;
  U64* const t = decoder_table;
  // the counts in a small array that stays in the cache from build to build
  U16 starts[(1U << DM__SearchMaxBits) + 1];
  memset(starts, 0, (cells + 1) * sizeof(U16));
  const U32 round = (1U << shift) - 1;
  for (U32 s = 1; s < symbols; s++) starts[(d[s] + round) >> shift]++;
  U64 lo = 0;
  for (U32 c = 0; c <= cells; c++)
  {
    lo += starts[c];
    const U64 d2 = d[lo + 2];
    const U64 entry = lo | ((U64)d[lo] << 16) | ((U64)d[lo + 1] << 32) | (d2 << 48);
    t[c] = entry | ((U64)(d2 < ((U64)(c + 1) << shift)) << 15);
  }
  table_stale = FALSE;
}

ArithmeticBitModel::ArithmeticBitModel()
{
  init();
}

void ArithmeticBitModel::init()
{
  bit_0_count = 1;
  bit_count = 2;
  bit_0_prob = 1U << (BM__LengthShift - 1);
  update_cycle = bits_until_update = 4;
}

void ArithmeticBitModel::update()
{
  if ((bit_count += update_cycle) > BM__MaxCount)
  {
    bit_count = (bit_count + 1) >> 1;
    bit_0_count = (bit_0_count + 1) >> 1;
    if (bit_0_count == bit_count) ++bit_count;
  }

  const U32 scale = 0x80000000U / bit_count;
  bit_0_prob = (bit_0_count * scale) >> (31 - BM__LengthShift);

  update_cycle = (5 * update_cycle) >> 2;
  if (update_cycle > 64) update_cycle = 64;
  bits_until_update = update_cycle;
}
