/*
 * Codes the extra bytes of a point against the same bytes of the previous point, with writers and
 * readers that mirror each other step for step. Each codec keeps a copy of the last item: init
 * stores the chunk's raw first item and reinitialises the coder state, then each write or read
 * codes all number bytes in order and refreshes the copy. Version 1 predicts each byte by its old
 * value through one integer compressor, and version 2 codes the wrapped difference with a
 * 256-symbol model per byte position.
 */
#include "compression/compresseditem_byte.hpp"

using namespace codec;

// ---------------------------------------------------------------- version 1

CompressedItemWriter_BYTE_v1::CompressedItemWriter_BYTE_v1(ArithmeticEncoder* enc, U32 number)
  : enc(enc), number(number)
{
  // 8-bit values with one context per byte position, so each position adapts on its own.
  ic_byte = new IntegerCompressor(enc, 8, number);
  last_item = new U8[number]();
}

CompressedItemWriter_BYTE_v1::~CompressedItemWriter_BYTE_v1()
{
  delete ic_byte;
  delete[] last_item;
}

BOOL CompressedItemWriter_BYTE_v1::init(const U8* item, U32& /*context*/)
{
  ic_byte->init_compressor();
  memcpy(last_item, item, number);
  return TRUE;
}

BOOL CompressedItemWriter_BYTE_v1::write(const U8* item, U32& /*context*/)
{
  // Each byte is predicted by the same byte of the previous item, and the index i selects its
  // context.
  for (U32 i = 0; i < number; i++) ic_byte->compress(last_item[i], item[i], i);
  memcpy(last_item, item, number);
  return TRUE;
}

CompressedItemReader_BYTE_v1::CompressedItemReader_BYTE_v1(ArithmeticDecoder* dec, U32 number)
  : dec(dec), number(number)
{
  ic_byte = new IntegerCompressor(dec, 8, number);
  last_item = new U8[number]();
}

CompressedItemReader_BYTE_v1::~CompressedItemReader_BYTE_v1()
{
  delete ic_byte;
  delete[] last_item;
}

BOOL CompressedItemReader_BYTE_v1::init(const U8* item, U32& /*context*/)
{
  ic_byte->init_decompressor();
  memcpy(last_item, item, number);
  return TRUE;
}

BOOL CompressedItemReader_BYTE_v1::read(U8* item, U32& /*context*/)
{
  // Decodes in the writer's order, and each decoded byte becomes the prediction for the next item.
  for (U32 i = 0; i < number; i++) last_item[i] = (U8)ic_byte->decompress(last_item[i], i);
  memcpy(item, last_item, number);
  return TRUE;
}

// ---------------------------------------------------------------- version 2

CompressedItemWriter_BYTE_v2::CompressedItemWriter_BYTE_v2(ArithmeticEncoder* enc, U32 number)
  : enc(enc), number(number)
{
  m_byte = new ArithmeticSymbolModel*[number];
  for (U32 i = 0; i < number; i++) m_byte[i] = enc->create_symbol_model(256);
  last_item = new U8[number]();
}

CompressedItemWriter_BYTE_v2::~CompressedItemWriter_BYTE_v2()
{
  for (U32 i = 0; i < number; i++) enc->destroy_symbol_model(m_byte[i]);
  delete[] m_byte;
  delete[] last_item;
}

BOOL CompressedItemWriter_BYTE_v2::init(const U8* item, U32& /*context*/)
{
  // Reinitialises every per-byte model at the chunk start, as the reader's init does at the same
  // point.
  for (U32 i = 0; i < number; i++) enc->init_symbol_model(m_byte[i]);
  memcpy(last_item, item, number);
  return TRUE;
}

BOOL CompressedItemWriter_BYTE_v2::write(const U8* item, U32& /*context*/)
{
  // fold keeps the difference modulo 256: last 250 and new 3 give -247, which becomes symbol 9.
  for (U32 i = 0; i < number; i++) enc->encode_symbol(m_byte[i], fold((I32)item[i] - (I32)last_item[i]));
  memcpy(last_item, item, number);
  return TRUE;
}

CompressedItemReader_BYTE_v2::CompressedItemReader_BYTE_v2(ArithmeticDecoder* dec, U32 number)
  : dec(dec), number(number)
{
  m_byte = new ArithmeticSymbolModel*[number];
  for (U32 i = 0; i < number; i++) m_byte[i] = dec->create_symbol_model(256);
  last_item = new U8[number]();
}

CompressedItemReader_BYTE_v2::~CompressedItemReader_BYTE_v2()
{
  for (U32 i = 0; i < number; i++) dec->destroy_symbol_model(m_byte[i]);
  delete[] m_byte;
  delete[] last_item;
}

BOOL CompressedItemReader_BYTE_v2::init(const U8* item, U32& /*context*/)
{
  for (U32 i = 0; i < number; i++) dec->init_symbol_model(m_byte[i]);
  memcpy(last_item, item, number);
  return TRUE;
}

BOOL CompressedItemReader_BYTE_v2::read(U8* item, U32& /*context*/)
{
  for (U32 i = 0; i < number; i++)
  {
    // Adding the symbol and masking to 8 bits undoes fold: 250 + 9 = 259, and 259 & 0xFF = 3.
    last_item[i] = (U8)((last_item[i] + dec->decode_symbol(m_byte[i])) & 0xFF);
  }
  memcpy(item, last_item, number);
  return TRUE;
}
