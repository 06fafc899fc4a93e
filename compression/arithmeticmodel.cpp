#include "compression/arithmeticmodel.hpp"

#include <cstdlib>

ArithmeticSymbolModel::ArithmeticSymbolModel(U32 symbols, BOOL compress)
  : distribution(nullptr), symbol_count(nullptr), decoder_table(nullptr), total_count(0),
    update_cycle(0), symbols_until_update(0), symbols(symbols), last_symbol(0), table_size(0),
    table_shift(0), compress(compress)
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
    size_t num_values;
    if ((!compress) && (symbols > 16))
    {
      U32 table_bits = 3;
      while (symbols > (1U << (table_bits + 2))) ++table_bits;
      table_size = 1U << table_bits;
      table_shift = DM__LengthShift - table_bits;
      num_values = 2 * (size_t)symbols + table_size + 2;
    }
    else
    {
      table_size = table_shift = 0;
      num_values = 2 * (size_t)symbols;
    }
    distribution = (U32*)malloc(num_values * sizeof(U32));
    if (distribution == nullptr) return -1;
    symbol_count = distribution + symbols;
    decoder_table = (table_size ? distribution + 2 * symbols : nullptr);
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

  U32 sum = 0, s = 0;
  const U32 scale = 0x80000000U / total_count;

  if (decoder_table == nullptr)
  {
    for (U32 k = 0; k < symbols; k++)
    {
      distribution[k] = (scale * sum) >> (31 - DM__LengthShift);
      sum += symbol_count[k];
    }
  }
  else
  {
    for (U32 k = 0; k < symbols; k++)
    {
      distribution[k] = (scale * sum) >> (31 - DM__LengthShift);
      sum += symbol_count[k];
      const U32 w = distribution[k] >> table_shift;
      while (s < w) decoder_table[++s] = k - 1;
    }
    decoder_table[0] = 0;
    while (s <= table_size) decoder_table[++s] = symbols - 1;
  }

  update_cycle = (5 * update_cycle) >> 2;
  const U32 max_cycle = (symbols + 6) << 3;
  if (update_cycle > max_cycle) update_cycle = max_cycle;
  symbols_until_update = update_cycle;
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
