// Codecs of the RGB12 item (red, green, blue as U16, 6 bytes), versions 1 and
// 2. The colour coding of version 2 is shared with the layered RGB14 and
// RGBNIR14 codecs through rgb12v2_encode / rgb12v2_decode.
#ifndef QUORVANE_COMPRESSEDITEM_RGB12_HPP
#define QUORVANE_COMPRESSEDITEM_RGB12_HPP

#include "compression/compresseditem.hpp"

// The seven models of the version-2 colour coding: the byte-used model (128
// symbols) and the difference models of red low, red high, green low, green
// high, blue low and blue high (256 symbols each).
struct RGBv2Models
{
  ArithmeticSymbolModel* m_byte_used = nullptr;
  ArithmeticSymbolModel* m_rgb_diff[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  void create(ArithmeticEncoder* enc);
  void create(ArithmeticDecoder* dec);
  void init(ArithmeticEncoder* enc);
  void init(ArithmeticDecoder* dec);
  void destroy(ArithmeticEncoder* enc);
  void destroy(ArithmeticDecoder* dec);
  BOOL exist() const { return m_byte_used != nullptr; }
};

// Codes the colour against last; returns the byte-used symbol.
U32 rgb12v2_encode(ArithmeticEncoder* enc, RGBv2Models& models, const U16* last, const U16* item);
// Decodes a colour against last into item; returns the byte-used symbol.
U32 rgb12v2_decode(ArithmeticDecoder* dec, RGBv2Models& models, const U16* last, U16* item);

class CompressedItemWriter_RGB12_v1 : public CompressedItemWriter
{
public:
  CompressedItemWriter_RGB12_v1(ArithmeticEncoder* enc);
  ~CompressedItemWriter_RGB12_v1() override;
  BOOL write(const U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  U8 last_item[6];
  ArithmeticSymbolModel* m_byte_used;
  IntegerCompressor* ic_rgb;
};

class CompressedItemReader_RGB12_v1 : public CompressedItemReader
{
public:
  CompressedItemReader_RGB12_v1(ArithmeticDecoder* dec);
  ~CompressedItemReader_RGB12_v1() override;
  BOOL read(U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  U8 last_item[6];
  ArithmeticSymbolModel* m_byte_used;
  IntegerCompressor* ic_rgb;
};

class CompressedItemWriter_RGB12_v2 : public CompressedItemWriter
{
public:
  CompressedItemWriter_RGB12_v2(ArithmeticEncoder* enc);
  ~CompressedItemWriter_RGB12_v2() override;
  BOOL write(const U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  U16 last_item[3];
  RGBv2Models models;
};

class CompressedItemReader_RGB12_v2 : public CompressedItemReader
{
public:
  CompressedItemReader_RGB12_v2(ArithmeticDecoder* dec);
  ~CompressedItemReader_RGB12_v2() override;
  BOOL read(U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  U16 last_item[3];
  RGBv2Models models;
};

#endif
