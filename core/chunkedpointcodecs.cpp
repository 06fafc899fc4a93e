/*
 * Maps an item's type and version to a newly allocated codec, the writer bound to the given
 * encoder and the reader to the given decoder, owned by the caller. An unknown type or version
 * yields nullptr, which ChunkEncoder and ChunkDecoder turn into an invalid coder. BYTE and BYTE14
 * codecs receive item.size, and the LAS 1.4 readers also receive the decompress-selective mask,
 * which the legacy readers do not take.
 */
#include "core/chunkedpointcodecs.hpp"

#include "compression/compresseditem.hpp"
#include "compression/compresseditem_byte.hpp"
#include "compression/compresseditem_gpstime11.hpp"
#include "compression/compresseditem_layered14.hpp"
#include "compression/compresseditem_point10.hpp"
#include "compression/compresseditem_point14.hpp"
#include "compression/compresseditem_rgb12.hpp"
#include "compression/compresseditem_wavepacket13.hpp"

// Legacy items: versions 1 and 2 (WAVEPACKET13: 1). LAS 1.4 items: writers
// of versions 3 and 4; readers decode versions 2 and 3 with the version-3
// codec and version 4 with the version-4 codec (WAVEPACKET14: 3 and 4 only).

CompressedItemWriter* create_compressed_item_writer(const LASitem& item, ArithmeticEncoder* enc)
{
  // Only the version field chooses between codecs of a type; item.size is passed only to the byte
  // codecs.
  const U16 v = item.version;
  switch (item.type)
  {
  // Byte items vary in length, so their codecs get the item's size.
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
  // WAVEPACKET13 has a single version, whose coding WavePacketCoder also serves to WAVEPACKET14.
  case LASitem::WAVEPACKET13:
    if (v == 1) return new CompressedItemWriter_WAVEPACKET13_v1(enc);
    return nullptr;
  // No POINT14 writer of version 2 exists, so version 2 data can be read but not written.
  case LASitem::POINT14:
    if (v == 3) return new CompressedItemWriter_POINT14_v3(enc);
    if (v == 4) return new CompressedItemWriter_POINT14_v4(enc);
    return nullptr;
  // The RGB14 and RGBNIR14 writers share the version-2 colour coding of RGB12.
  case LASitem::RGB14:
    if (v == 3) return new CompressedItemWriter_RGB14_v3(enc);
    if (v == 4) return new CompressedItemWriter_RGB14_v4(enc);
    return nullptr;
  case LASitem::RGBNIR14:
    if (v == 3) return new CompressedItemWriter_RGBNIR14_v3(enc);
    if (v == 4) return new CompressedItemWriter_RGBNIR14_v4(enc);
    return nullptr;
  case LASitem::WAVEPACKET14:
    if (v == 3) return new CompressedItemWriter_WAVEPACKET14_v3(enc);
    if (v == 4) return new CompressedItemWriter_WAVEPACKET14_v4(enc);
    return nullptr;
  case LASitem::BYTE14:
    if (v == 3) return new CompressedItemWriter_BYTE14_v3(enc, item.size);
    if (v == 4) return new CompressedItemWriter_BYTE14_v4(enc, item.size);
    return nullptr;
  default:
    return nullptr;
  }
}

// The mask reaches only the LAS 1.4 readers, which use it to skip layers of unwanted fields.
CompressedItemReader* create_compressed_item_reader(const LASitem& item, ArithmeticDecoder* dec, U32 mask)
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
  case LASitem::POINT14:
    // Versions 2 and 3 share one reader, so both decode alike.
    if (v == 2 || v == 3) return new CompressedItemReader_POINT14_v3(dec, mask);
    if (v == 4) return new CompressedItemReader_POINT14_v4(dec, mask);
    return nullptr;
  case LASitem::RGB14:
    if (v == 2 || v == 3) return new CompressedItemReader_RGB14_v3(dec, mask);
    if (v == 4) return new CompressedItemReader_RGB14_v4(dec, mask);
    return nullptr;
  case LASitem::RGBNIR14:
    if (v == 2 || v == 3) return new CompressedItemReader_RGBNIR14_v3(dec, mask);
    if (v == 4) return new CompressedItemReader_RGBNIR14_v4(dec, mask);
    return nullptr;
  case LASitem::WAVEPACKET14:
    // Unlike the other LAS 1.4 items, WAVEPACKET14 has no version-2 reader.
    if (v == 3) return new CompressedItemReader_WAVEPACKET14_v3(dec, mask);
    if (v == 4) return new CompressedItemReader_WAVEPACKET14_v4(dec, mask);
    return nullptr;
  case LASitem::BYTE14:
    if (v == 2 || v == 3) return new CompressedItemReader_BYTE14_v3(dec, item.size, mask);
    if (v == 4) return new CompressedItemReader_BYTE14_v4(dec, item.size, mask);
    return nullptr;
  // Any other type gives nullptr, which leaves the chunk decoder invalid.
  default:
    return nullptr;
  }
}
