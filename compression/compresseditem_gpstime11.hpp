// Codecs of the GPSTIME11 item (the GPS time, 8 bytes), versions 1 and 2. The
// codecs work on the 64-bit pattern of the F64 taken as an I64: differences
// that fit in an I32 are predicted from the last difference times a
// multiplier; others are sent whole (version 1) or start one of four
// interleaved time sequences (version 2).
#ifndef QUORVANE_COMPRESSEDITEM_GPSTIME11_HPP
#define QUORVANE_COMPRESSEDITEM_GPSTIME11_HPP

#include "compression/compresseditem.hpp"

// The multiplier of a GPS time difference d against the last difference D
// (D != 0): the F64 quotient d / D rounded half away from zero. |d| < 2^31 and
// |D| >= 1, so the result always fits in an I64.
I64 gpstime_multiplier(I32 d, I32 D);

class CompressedItemWriter_GPSTIME11_v1 : public CompressedItemWriter
{
public:
  CompressedItemWriter_GPSTIME11_v1(ArithmeticEncoder* enc);
  ~CompressedItemWriter_GPSTIME11_v1() override;
  BOOL write(const U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  I64 last_gpstime;
  I32 last_gpstime_diff;
  I32 multi_extreme_counter;
  ArithmeticSymbolModel* m_gpstime_multi;
  ArithmeticSymbolModel* m_gpstime_0diff;
  IntegerCompressor* ic_gpstime;
};

class CompressedItemReader_GPSTIME11_v1 : public CompressedItemReader
{
public:
  CompressedItemReader_GPSTIME11_v1(ArithmeticDecoder* dec);
  ~CompressedItemReader_GPSTIME11_v1() override;
  BOOL read(U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  I64 last_gpstime;
  I32 last_gpstime_diff;
  I32 multi_extreme_counter;
  ArithmeticSymbolModel* m_gpstime_multi;
  ArithmeticSymbolModel* m_gpstime_0diff;
  IntegerCompressor* ic_gpstime;
};

class CompressedItemWriter_GPSTIME11_v2 : public CompressedItemWriter
{
public:
  CompressedItemWriter_GPSTIME11_v2(ArithmeticEncoder* enc);
  ~CompressedItemWriter_GPSTIME11_v2() override;
  BOOL write(const U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  U32 last, next;
  I64 last_gpstime[4];
  I32 last_gpstime_diff[4];
  I32 multi_extreme_counter[4];
  ArithmeticSymbolModel* m_gpstime_multi;
  ArithmeticSymbolModel* m_gpstime_0diff;
  IntegerCompressor* ic_gpstime;
};

class CompressedItemReader_GPSTIME11_v2 : public CompressedItemReader
{
public:
  CompressedItemReader_GPSTIME11_v2(ArithmeticDecoder* dec);
  ~CompressedItemReader_GPSTIME11_v2() override;
  BOOL read(U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  U32 last, next;
  I64 last_gpstime[4];
  I32 last_gpstime_diff[4];
  I32 multi_extreme_counter[4];
  ArithmeticSymbolModel* m_gpstime_multi;
  ArithmeticSymbolModel* m_gpstime_0diff;
  IntegerCompressor* ic_gpstime;
};

#endif
