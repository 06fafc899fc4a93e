#include "compression/arithmeticdecoder.hpp"

// thrown when the coded data cannot be a sound stream
static const int CORRUPT_CHUNK = 4711;

ArithmeticDecoder::ArithmeticDecoder() : stream(nullptr), value(0), length(0)
{
}

BOOL ArithmeticDecoder::init(ByteStreamIn* stream, BOOL really_init)
{
  if (stream == nullptr) return FALSE;
  this->stream = stream;
  length = AC__MaxLength;
  if (really_init)
  {
    value = (stream->get_byte() << 24);
    value |= (stream->get_byte() << 16);
    value |= (stream->get_byte() << 8);
    value |= (stream->get_byte());
  }
  return TRUE;
}

void ArithmeticDecoder::done()
{
  stream = nullptr;
}

ArithmeticBitModel* ArithmeticDecoder::create_bit_model()
{
  return new ArithmeticBitModel();
}

void ArithmeticDecoder::init_bit_model(ArithmeticBitModel* m)
{
  m->init();
}

void ArithmeticDecoder::destroy_bit_model(ArithmeticBitModel* m)
{
  delete m;
}

ArithmeticSymbolModel* ArithmeticDecoder::create_symbol_model(U32 symbols)
{
  return new ArithmeticSymbolModel(symbols, FALSE);
}

void ArithmeticDecoder::init_symbol_model(ArithmeticSymbolModel* m)
{
  m->init();
}

void ArithmeticDecoder::destroy_symbol_model(ArithmeticSymbolModel* m)
{
  delete m;
}

U32 ArithmeticDecoder::decode_bit(ArithmeticBitModel* m)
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

U32 ArithmeticDecoder::decode_symbol(ArithmeticSymbolModel* m)
{
  U32 n, sym, x, y = length;

  if (m->decoder_table)
  {
    length >>= DM__LengthShift;
    const U32 dv = value / length;
    const U32 t = dv >> m->table_shift;
    // a sound stream keeps t within the table; anything else is corrupt data
    if (t > m->table_size) throw CORRUPT_CHUNK;

    sym = m->decoder_table[t];
    n = m->decoder_table[t + 1] + 1;

    while (n > sym + 1)
    {
      const U32 k = (sym + n) >> 1;
      if (m->distribution[k] > dv) n = k; else sym = k;
    }

    x = m->distribution[sym] * length;
    if (sym != m->last_symbol) y = m->distribution[sym + 1] * length;
  }
  else
  {
    x = sym = 0;
    length >>= DM__LengthShift;
    U32 k = (n = m->symbols) >> 1;
    do
    {
      const U32 z = length * m->distribution[k];
      if (z > value)
      {
        n = k;
        y = z;
      }
      else
      {
        sym = k;
        x = z;
      }
    } while ((k = (sym + n) >> 1) != sym);
  }

  value -= x;
  length = y - x;

  if (length < AC__MinLength) renorm_dec_interval();

  ++m->symbol_count[sym];
  if (--m->symbols_until_update == 0) m->update();

  return sym;
}

U32 ArithmeticDecoder::read_bits(U32 bits)
{
  if (bits > 19)
  {
    const U32 lower = read_short();
    bits = bits - 16;
    const U32 upper = read_bits(bits) << 16;
    return (upper | lower);
  }

  const U32 sym = value / (length >>= bits);
  value -= length * sym;

  if (length < AC__MinLength) renorm_dec_interval();

  if (sym >= (1U << bits)) throw CORRUPT_CHUNK;

  return sym;
}

U16 ArithmeticDecoder::read_short()
{
  const U32 sym = value / (length >>= 16);
  value -= length * sym;

  if (length < AC__MinLength) renorm_dec_interval();

  if (sym >= (1U << 16)) throw CORRUPT_CHUNK;

  return (U16)sym;
}

U32 ArithmeticDecoder::read_int()
{
  const U32 lower = read_short();
  const U32 upper = read_short();
  return (upper << 16) | lower;
}

U64 ArithmeticDecoder::read_int64()
{
  const U64 lower = read_int();
  const U64 upper = read_int();
  return (upper << 32) | lower;
}

void ArithmeticDecoder::renorm_dec_interval()
{
  do
  {
    value = (value << 8) | stream->get_byte();
  } while ((length <<= 8) < AC__MinLength);
}
