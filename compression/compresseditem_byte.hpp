// Codecs of the BYTE item (the extra bytes of a legacy point, n >= 1 bytes):
// version 1 codes each byte with an integer compressor (one context per byte),
// version 2 codes each byte's difference to the last with a model per byte.
#ifndef QUORVANE_COMPRESSEDITEM_BYTE_HPP
#define QUORVANE_COMPRESSEDITEM_BYTE_HPP

#include "compression/compresseditem.hpp"

class CompressedItemWriter_BYTE_v1 : public CompressedItemWriter
{
public:
  CompressedItemWriter_BYTE_v1(ArithmeticEncoder* enc, U32 number);
  ~CompressedItemWriter_BYTE_v1() override;
  BOOL write(const U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  U32 number;
  U8* last_item;
  IntegerCompressor* ic_byte;
};

class CompressedItemReader_BYTE_v1 : public CompressedItemReader
{
public:
  CompressedItemReader_BYTE_v1(ArithmeticDecoder* dec, U32 number);
  ~CompressedItemReader_BYTE_v1() override;
  BOOL read(U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  U32 number;
  U8* last_item;
  IntegerCompressor* ic_byte;
};

class CompressedItemWriter_BYTE_v2 : public CompressedItemWriter
{
public:
  CompressedItemWriter_BYTE_v2(ArithmeticEncoder* enc, U32 number);
  ~CompressedItemWriter_BYTE_v2() override;
  BOOL write(const U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  U32 number;
  U8* last_item;
  ArithmeticSymbolModel** m_byte;
};

class CompressedItemReader_BYTE_v2 : public CompressedItemReader
{
public:
  CompressedItemReader_BYTE_v2(ArithmeticDecoder* dec, U32 number);
  ~CompressedItemReader_BYTE_v2() override;
  BOOL read(U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  U32 number;
  U8* last_item;
  ArithmeticSymbolModel** m_byte;
};

#endif
