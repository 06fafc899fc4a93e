// Codecs of the WAVEPACKET13 item (29 bytes: descriptor index U8, byte offset
// to the waveform data U64, packet size U32, return point location F32, X(t),
// Y(t), Z(t) F32), version 1. The F32 values are coded as their 32-bit
// patterns. The coding is shared with the layered WAVEPACKET14 codec through
// WavePacketCoder.
#ifndef QUORVANE_COMPRESSEDITEM_WAVEPACKET13_HPP
#define QUORVANE_COMPRESSEDITEM_WAVEPACKET13_HPP

#include "compression/compresseditem.hpp"

// Models, integer compressors and offset predictions of one wave packet coding
// state. The last item (the 28 bytes after the descriptor index) is kept by the
// caller, who passes it to encode and decode, which update it.
class WavePacketCoder
{
public:
  WavePacketCoder();
  ~WavePacketCoder();
  void create(ArithmeticEncoder* enc);
  void create(ArithmeticDecoder* dec);
  BOOL exist() const { return m_packet_index != nullptr; }
  // initialises models and compressors and clears the offset state
  void init();
  void encode(const U8* item29, U8* last28);
  void decode(U8* item29, U8* last28);
  void destroy();

  I32 last_diff_32;
  U32 sym_last_offset_diff;

private:
  WavePacketCoder(const WavePacketCoder&) = delete;
  WavePacketCoder& operator=(const WavePacketCoder&) = delete;

  ArithmeticEncoder* enc;
  ArithmeticDecoder* dec;
  ArithmeticSymbolModel* m_packet_index;
  ArithmeticSymbolModel* m_offset_diff[4];
  IntegerCompressor* ic_offset_diff;
  IntegerCompressor* ic_packet_size;
  IntegerCompressor* ic_return_point;
  IntegerCompressor* ic_xyz;
};

class CompressedItemWriter_WAVEPACKET13_v1 : public CompressedItemWriter
{
public:
  CompressedItemWriter_WAVEPACKET13_v1(ArithmeticEncoder* enc);
  ~CompressedItemWriter_WAVEPACKET13_v1() override;
  BOOL write(const U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  WavePacketCoder coder;
  U8 last_item[28];
};

class CompressedItemReader_WAVEPACKET13_v1 : public CompressedItemReader
{
public:
  CompressedItemReader_WAVEPACKET13_v1(ArithmeticDecoder* dec);
  ~CompressedItemReader_WAVEPACKET13_v1() override;
  BOOL read(U8* item, U32& context) override;
  BOOL init(const U8* item, U32& context) override;

private:
  WavePacketCoder coder;
  U8 last_item[28];
};

#endif
