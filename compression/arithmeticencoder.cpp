/*
 * Out-of-line range encoder: each step narrows the interval [base, base + length), may carry when
 * base wraps, and shifts out the top byte of base while length is below AC__MinLength. Bytes go
 * into the ring buffer, and a half is handed to the stream only once the other half is being
 * filled, so a carry can still reach bytes already produced. init must come before coding, and
 * done flushes the rest and detaches the stream.
 */
#include "compression/arithmeticencoder.hpp"

#include <cstdlib>
#include <new>

#define AC_BUFFER_SIZE 8192
#define AC_HALF_BUFFER 4096

ArithmeticEncoder::ArithmeticEncoder()
  : stream(nullptr), outbuffer(nullptr), endbuffer(nullptr), outbyte(nullptr), endbyte(nullptr),
    base(0), length(0), trace(nullptr)
{
  outbuffer = (U8*)malloc(AC_BUFFER_SIZE);
  if (outbuffer == nullptr) throw std::bad_alloc();
  endbuffer = outbuffer + AC_BUFFER_SIZE;
  outbyte = outbuffer;
  endbyte = endbuffer;
}

ArithmeticEncoder::~ArithmeticEncoder()
{
  free(outbuffer);
}

BOOL ArithmeticEncoder::init(ByteStreamOut* stream)
{
  if (stream == nullptr) return FALSE;
  this->stream = stream;
  base = 0;
  length = AC__MaxLength;
  outbyte = outbuffer;
  endbyte = endbuffer;
  return TRUE;
}

void ArithmeticEncoder::done()
{
  const U32 init_base = base;
  BOOL another_byte = TRUE;

  // With the zero bytes written below, four bytes follow either way: one renormalized byte and
  // three zeros, or two and two.
  if (length > 2 * AC__MinLength)
  {
    base += AC__MinLength;
    length = AC__MinLength >> 1;
  }
  else
  {
    base += AC__MinLength >> 1;
    length = AC__MinLength >> 9;
    another_byte = FALSE;
  }

  if (init_base > base) propagate_carry();
  renorm_enc_interval();  // one byte in the first case, two in the second

  if (endbyte != endbuffer)
  {
    // the older half of the ring is still pending
    stream->put_bytes(outbuffer + AC_HALF_BUFFER, AC_HALF_BUFFER);
  }
  // Everything from the buffer start to outbyte is still unwritten: part of the first half, or the
  // whole first half and what has been filled of the second since.
  const U32 buffer_size = (U32)(outbyte - outbuffer);
  if (buffer_size) stream->put_bytes(outbuffer, buffer_size);

  stream->put_byte(0);
  stream->put_byte(0);
  if (another_byte) stream->put_byte(0);

  stream = nullptr;
}

ArithmeticBitModel* ArithmeticEncoder::create_bit_model()
{
  return new ArithmeticBitModel();
}

void ArithmeticEncoder::init_bit_model(ArithmeticBitModel* m)
{
  m->init();
}

void ArithmeticEncoder::destroy_bit_model(ArithmeticBitModel* m)
{
  delete m;
}

ArithmeticSymbolModel* ArithmeticEncoder::create_symbol_model(U32 symbols)
{
  return new ArithmeticSymbolModel(symbols, TRUE);
}

void ArithmeticEncoder::init_symbol_model(ArithmeticSymbolModel* m)
{
  m->init();
}

void ArithmeticEncoder::destroy_symbol_model(ArithmeticSymbolModel* m)
{
  delete m;
}

void ArithmeticEncoder::encode_bit(ArithmeticBitModel* m, U32 bit)
{
  if (trace) trace->on_bit(m, bit);
  // Bit 0 keeps the lower part [base, base + x) and bit 1 the upper part, so only bit 1 adds to
  // base and can carry.
  const U32 x = m->bit_0_prob * (length >> BM__LengthShift);
  if (bit == 0)
  {
    length = x;
    ++m->bit_0_count;
  }
  else
  {
    const U32 init_base = base;
    base += x;
    length -= x;
    if (init_base > base) propagate_carry();
  }
  if (length < AC__MinLength) renorm_enc_interval();
  if (--m->bits_until_update == 0) m->update();
}

void ArithmeticEncoder::encode_symbol(ArithmeticSymbolModel* m, U32 sym)
{
  if (trace) trace->on_symbol(m, sym);
  U32 x;
  const U32 init_base = base;
  // The last symbol takes the rest of the interval, so the rounding of length >> DM__LengthShift
  // loses no range.
  if (sym == m->last_symbol)
  {
    x = m->distribution[sym] * (length >> DM__LengthShift);
    base += x;
    length -= x;
  }
  else
  {
    length >>= DM__LengthShift;
    x = m->distribution[sym] * length;
    base += x;
    length = m->distribution[sym + 1] * length - x;
  }
  if (init_base > base) propagate_carry();
  if (length < AC__MinLength) renorm_enc_interval();
  ++m->symbol_count[sym];
  if (--m->symbols_until_update == 0) m->update();
}

void ArithmeticEncoder::write_bits(U32 bits, U32 value)
{
  // Widths above 19 bits write their low 16 bits first and then the rest, and the trace reports
  // the remaining width.
  if (bits > 19)
  {
    write_short((U16)(value & 0xFFFF));
    value = value >> 16;
    bits = bits - 16;
  }
  if (trace) trace->on_raw(bits, value);
  const U32 init_base = base;
  length >>= bits;
  base += value * length;
  if (init_base > base) propagate_carry();
  if (length < AC__MinLength) renorm_enc_interval();
}

void ArithmeticEncoder::write_short(U16 value)
{
  if (trace) trace->on_raw(16, value);
  const U32 init_base = base;
  length >>= 16;
  base += (U32)value * length;
  if (init_base > base) propagate_carry();
  if (length < AC__MinLength) renorm_enc_interval();
}

void ArithmeticEncoder::write_int(U32 value)
{
  write_short((U16)(value & 0xFFFF));
  write_short((U16)(value >> 16));
}

void ArithmeticEncoder::write_int64(U64 value)
{
  write_int((U32)(value & 0xFFFFFFFFU));
  write_int((U32)(value >> 32));
}

void ArithmeticEncoder::propagate_carry()
{
  // Walks back from the last byte written, wrapping from the buffer start to its end: each 0xFF
  // becomes 0 and the first other byte takes the carry.
  U8* p = (outbyte == outbuffer) ? endbuffer - 1 : outbyte - 1;
  while (*p == 0xFFU)
  {
    *p = 0;
    p = (p == outbuffer) ? endbuffer - 1 : p - 1;
  }
  ++*p;
}

void ArithmeticEncoder::renorm_enc_interval()
{
  do
  {
    *outbyte++ = (U8)(base >> 24);
    if (outbyte == endbyte) manage_outbuffer();
    base <<= 8;
  } while ((length <<= 8) < AC__MinLength);
}

void ArithmeticEncoder::manage_outbuffer()
{
  // Wraps to the start at the end of the buffer and writes out the half that outbyte now enters,
  // which holds the older bytes. The new endbyte stops filling at that half's end.
  if (outbyte == endbuffer) outbyte = outbuffer;
  stream->put_bytes(outbyte, AC_HALF_BUFFER);
  endbyte = outbyte + AC_HALF_BUFFER;
}
