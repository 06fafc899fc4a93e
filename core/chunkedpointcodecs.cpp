#include "core/chunkedpointcodecs.hpp"

#include "compression/compresseditem.hpp"
#include "compression/compresseditem_byte.hpp"
#include "compression/compresseditem_gpstime11.hpp"
#include "compression/compresseditem_point10.hpp"
#include "compression/compresseditem_rgb12.hpp"
#include "compression/compresseditem_wavepacket13.hpp"

// The codecs of the LAS 1.4 items (POINT14, RGB14, RGBNIR14, WAVEPACKET14,
// BYTE14; writers of version 3 and 4, readers of version 2 and 3 with the
// version-3 codec and of version 4 with the version-4 codec) join these two
// switches when they exist; until then such layouts cannot be compressed.

CompressedItemWriter* create_compressed_item_writer(const LASitem& item, ArithmeticEncoder* enc)
{
  const U16 v = item.version;
  switch (item.type)
  {
  case LASitem::BYTE:
    if (v == 1) return new CompressedItemWriter_BYTE_v1(enc, item.size);
    if (v == 2) return new CompressedItemWriter_BYTE_v2(enc, item.size);
    return nullptr;
  case LASitem::POINT10:
    if (v == 1) return new CompressedItemWriter_POINT10_v1(enc);
    if (v == 2) return new CompressedItemWriter_POINT10_v2(enc);
    return nullptr;
  case LASitem::GPSTIME11:
    if (v == 1) return new CompressedItemWriter_GPSTIME11_v1(enc);
    if (v == 2) return new CompressedItemWriter_GPSTIME11_v2(enc);
    return nullptr;
  case LASitem::RGB12:
    if (v == 1) return new CompressedItemWriter_RGB12_v1(enc);
    if (v == 2) return new CompressedItemWriter_RGB12_v2(enc);
    return nullptr;
  case LASitem::WAVEPACKET13:
    if (v == 1) return new CompressedItemWriter_WAVEPACKET13_v1(enc);
    return nullptr;
  default:
    return nullptr;
  }
}

CompressedItemReader* create_compressed_item_reader(const LASitem& item, ArithmeticDecoder* dec, U32)
{
  const U16 v = item.version;
  switch (item.type)
  {
  case LASitem::BYTE:
    if (v == 1) return new CompressedItemReader_BYTE_v1(dec, item.size);
    if (v == 2) return new CompressedItemReader_BYTE_v2(dec, item.size);
    return nullptr;
  case LASitem::POINT10:
    if (v == 1) return new CompressedItemReader_POINT10_v1(dec);
    if (v == 2) return new CompressedItemReader_POINT10_v2(dec);
    return nullptr;
  case LASitem::GPSTIME11:
    if (v == 1) return new CompressedItemReader_GPSTIME11_v1(dec);
    if (v == 2) return new CompressedItemReader_GPSTIME11_v2(dec);
    return nullptr;
  case LASitem::RGB12:
    if (v == 1) return new CompressedItemReader_RGB12_v1(dec);
    if (v == 2) return new CompressedItemReader_RGB12_v2(dec);
    return nullptr;
  case LASitem::WAVEPACKET13:
    if (v == 1) return new CompressedItemReader_WAVEPACKET13_v1(dec);
    return nullptr;
  default:
    return nullptr;
  }
}
