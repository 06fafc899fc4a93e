// The range encoder of all compressed point data: codes bits and symbols
// under adaptive models and raw integers into a byte stream. Bit-exact: all
// arithmetic is U32 with wrap-around, and carries propagate into an 8192-byte
// ring buffer that hands its bytes to the stream in blocks of 4096.
#ifndef QUORVANE_ARITHMETICENCODER_HPP
#define QUORVANE_ARITHMETICENCODER_HPP

#include "compression/arithmeticmodel.hpp"
#include "base/bytestreamout.hpp"

// Optional observer of everything an encoder codes (used by tests to check
// which symbols a codec chooses). No observer is installed normally.
class ArithmeticTrace
{
public:
  virtual ~ArithmeticTrace() {}
  virtual void on_bit(const ArithmeticBitModel* m, U32 bit) = 0;
  virtual void on_symbol(const ArithmeticSymbolModel* m, U32 symbol) = 0;
  // raw values: write_short reports (16, value); write_bits up to 19 bits (bits, value)
  virtual void on_raw(U32 bits, U32 value) = 0;
};

class ArithmeticEncoder
{
public:
  ArithmeticEncoder();
  ~ArithmeticEncoder();

  BOOL init(ByteStreamOut* stream);
  void done();

  ArithmeticBitModel* create_bit_model();
  void init_bit_model(ArithmeticBitModel* m);
  void destroy_bit_model(ArithmeticBitModel* m);
  ArithmeticSymbolModel* create_symbol_model(U32 symbols);
  void init_symbol_model(ArithmeticSymbolModel* m);
  void destroy_symbol_model(ArithmeticSymbolModel* m);

  void encode_bit(ArithmeticBitModel* m, U32 bit);
  void encode_symbol(ArithmeticSymbolModel* m, U32 symbol);
  void write_bits(U32 bits, U32 value);
  void write_short(U16 value);
  void write_int(U32 value);
  void write_int64(U64 value);

  // the stream between init and done (the layered codecs write their chunk
  // sizes and layer bytes to it directly)
  ByteStreamOut* get_stream() const { return stream; }

  void set_trace(ArithmeticTrace* t) { trace = t; }
  ArithmeticTrace* get_trace() const { return trace; }

private:
  ArithmeticEncoder(const ArithmeticEncoder&) = delete;
  ArithmeticEncoder& operator=(const ArithmeticEncoder&) = delete;

  void propagate_carry();
  void renorm_enc_interval();
  void manage_outbuffer();

  ByteStreamOut* stream;
  U8* outbuffer;
  U8* endbuffer;
  U8* outbyte;
  U8* endbyte;
  U32 base;
  U32 length;
  ArithmeticTrace* trace;
};

#endif
