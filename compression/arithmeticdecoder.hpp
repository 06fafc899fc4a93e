// The range decoder that reads what ArithmeticEncoder wrote. On a sound stream
// it reproduces every bit, symbol and raw value; a raw value that does not fit
// its width, or a symbol look-up outside the model's table, can only come from
// corrupt data and throws the integer 4711. The end of the data reaches the
// caller as the byte stream's integer -1.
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

  U32 decode_bit(ArithmeticBitModel* m);
  U32 decode_symbol(ArithmeticSymbolModel* m);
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

  ByteStreamIn* stream;
  U32 value;
  U32 length;
};

#endif
