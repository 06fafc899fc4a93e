/*
 * Out-of-line steps of the range decoder: attaching a stream, creating and freeing models, the
 * rare path of symbol decoding, and raw reads. init must come before any decoding. Raw reads split
 * the interval into 2^bits equal parts and take their values in the order the encoder wrote them.
 */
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
  // Without really_init only the stream and length are reset, and value keeps what it held.
  if (really_init)
  {
    U32 v = (stream->get_byte() << 24);
    v |= (stream->get_byte() << 16);
    v |= (stream->get_byte() << 8);
    v |= (stream->get_byte());
    value = v;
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

U32 ArithmeticDecoder::decode_symbol_rare(ArithmeticSymbolModel* m, U32 y, U32 dv, U32 c)
{
  U32 sym;
  if (c <= m->search_cells)
  {
    // a cell with more than one boundary inside: bisection between the
    // symbols of its start and of the next cell's start
    sym = (U32)(m->decoder_table[c] & 0x7FFFU);
    // n is one past the symbol at the next cell's start, so the bisection ends with sym as the
    // last symbol whose distribution value is at most dv.
    U32 n = (U32)(m->decoder_table[c + 1] & 0x7FFFU) + 1;
    while (n > sym + 1)
    {
      const U32 k = (sym + n) >> 1;
      if (m->distribution[k] > dv) n = k; else sym = k;
    }
  }
  else
  {
    // only corrupt data get here: a model of more than 16 symbols reports a
    // value beyond its coarse table as such, a smaller one gives its last symbol
    if (m->table_size && (dv >> m->table_shift) > m->table_size) throw CORRUPT_CHUNK;
    sym = m->last_symbol;
  }
  // decode_symbol has already set length to y >> DM__LengthShift, so l is the unit length here and
  // y is the whole interval, where the last symbol's range ends.
  const U32 l = (U32)length;
  const U32 x = m->distribution[sym] * l;
  if (sym != m->last_symbol) y = m->distribution[sym + 1] * l;
  value = (U32)value - x;
  length = y - x;
  if (length < AC__MinLength) renorm_dec_interval();
  ++m->symbol_count[sym];
  if (--m->symbols_until_update == 0) m->update();
  return sym;
}

U32 ArithmeticDecoder::read_bits(U32 bits)
{
  // Widths above 19 bits are read low 16 bits first and then the rest, the order write_bits uses:
  // 32 bits give read_short and then read_bits(16).
  if (bits > 19)
  {
    const U32 lower = read_short();
    bits = bits - 16;
    const U32 upper = read_bits(bits) << 16;
    return (upper | lower);
  }

  const U32 l = (U32)length >> bits;
  const U32 sym = (U32)value / l;
  value = (U32)value - l * sym;
  length = l;

  if (l < AC__MinLength) renorm_dec_interval();

  if (sym >= (1U << bits)) throw CORRUPT_CHUNK;

  return sym;
}

U16 ArithmeticDecoder::read_short()
{
  const U32 l = (U32)length >> 16;
  const U32 sym = (U32)value / l;
  value = (U32)value - l * sym;
  length = l;

  if (l < AC__MinLength) renorm_dec_interval();

  if (sym >= (1U << 16)) throw CORRUPT_CHUNK;

  return (U16)sym;
}

U32 ArithmeticDecoder::read_int()
{
  // The low half comes first, as write_int stores it.
  const U32 lower = read_short();
  const U32 upper = read_short();
  return (upper << 16) | lower;
}

U64 ArithmeticDecoder::read_int64()
{
  // The low 32 bits come first, matching write_int64.
  const U64 lower = read_int();
  const U64 upper = read_int();
  return (upper << 32) | lower;
}
