// Layered codecs of the LAS 1.4 items that follow POINT14: RGB14 (one RGB
// layer, mask bit 0x100), RGBNIR14 (RGB 0x100 and NIR 0x200 layers),
// WAVEPACKET14 (one layer, 0x400) and BYTE14 (one layer per extra byte; byte
// i < 16 has the bit 0x10000 << i, later bytes are always decoded), versions 3
// and 4. Each keeps four contexts and switches to the context that the POINT14
// codec of the same point left in the context variable. After a switch to a
// context already started in the chunk, version 3 predicts that one point from
// (and stores it into) the previous context's last item; version 4 uses the
// new context's own last item.
#ifndef QUORVANE_COMPRESSEDITEM_LAYERED14_HPP
#define QUORVANE_COMPRESSEDITEM_LAYERED14_HPP

#include "compression/compresseditem.hpp"
#include "compression/compresseditem_rgb12.hpp"
#include "compression/compresseditem_wavepacket13.hpp"
#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"

#include <vector>

// The layer byte arrays and encoders of a layered writer.
class LayeredWriterLayers
{
public:
  explicit LayeredWriterLayers(U32 num_layers);
  ~LayeredWriterLayers();
  // empties the layers (creating them at the first call) and starts their encoders
  void init_chunk();
  // ends every layer's encoder and writes one U32 per layer: its byte count
  // when its changed flag is set, else 0
  BOOL chunk_sizes(ByteStreamOut* out);
  BOOL chunk_bytes(ByteStreamOut* out);

  U32 num_layers;
  std::vector<ByteStreamOutArrayLE*> outstream;
  std::vector<ArithmeticEncoder*> enc;
  std::vector<U32> size;
  std::vector<U8> changed;

private:
  LayeredWriterLayers(const LayeredWriterLayers&) = delete;
  LayeredWriterLayers& operator=(const LayeredWriterLayers&) = delete;
};

// The layer sizes, byte buffer and decoders of a layered reader.
class LayeredReaderLayers
{
public:
  explicit LayeredReaderLayers(U32 num_layers);
  ~LayeredReaderLayers();
  void read_sizes(ByteStreamIn* in);
  // reads the requested non-empty layers and starts their decoders, skips the others
  void init_chunk(ByteStreamIn* in);

  U32 num_layers;
  std::vector<ByteStreamInArrayLE*> instream;
  std::vector<ArithmeticDecoder*> dec;
  std::vector<U32> size;
  std::vector<U8> requested;
  std::vector<U8> present;
  U8* bytes;
  size_t num_bytes_allocated;

private:
  LayeredReaderLayers(const LayeredReaderLayers&) = delete;
  LayeredReaderLayers& operator=(const LayeredReaderLayers&) = delete;
};

// ---------------------------------------------------------------- RGB14

struct RGB14Context
{
  BOOL unused = TRUE;
  U16 last_item[3] = {0, 0, 0};
  RGBv2Models models;
};

class CompressedItemWriter_RGB14 : public CompressedItemWriter
{
public:
  BOOL write(const U8* item, U32& context) override;
  ~CompressedItemWriter_RGB14() override;
  BOOL init(const U8* item, U32& context) override;
  BOOL chunk_sizes() override;
  BOOL chunk_bytes() override;
  // the encoder of a layer, created at the first init
  ArithmeticEncoder* get_layer_encoder(U32 layer) const { return layers.enc[layer]; }
protected:
  CompressedItemWriter_RGB14(ArithmeticEncoder* enc, U32 version);
private:
  void start_context(U32 c, const U16* item);
  ArithmeticEncoder* enc;
  U32 version;
  LayeredWriterLayers layers;
  U32 current_context;
  RGB14Context contexts[4];
};

class CompressedItemWriter_RGB14_v3 : public CompressedItemWriter_RGB14
{
public:
  CompressedItemWriter_RGB14_v3(ArithmeticEncoder* enc) : CompressedItemWriter_RGB14(enc, 3) {}
};

class CompressedItemWriter_RGB14_v4 : public CompressedItemWriter_RGB14
{
public:
  CompressedItemWriter_RGB14_v4(ArithmeticEncoder* enc) : CompressedItemWriter_RGB14(enc, 4) {}
};

class CompressedItemReader_RGB14 : public CompressedItemReader
{
public:
  BOOL read(U8* item, U32& context) override;
  ~CompressedItemReader_RGB14() override;
  BOOL chunk_sizes() override;
  BOOL init(const U8* item, U32& context) override;
protected:
  CompressedItemReader_RGB14(ArithmeticDecoder* dec, U32 decompress_selective, U32 version);
private:
  void start_context(U32 c, const U16* item);
  ArithmeticDecoder* dec;
  U32 version;
  LayeredReaderLayers layers;
  U32 current_context;
  RGB14Context contexts[4];
};

class CompressedItemReader_RGB14_v3 : public CompressedItemReader_RGB14
{
public:
  CompressedItemReader_RGB14_v3(ArithmeticDecoder* dec, U32 decompress_selective = 0xFFFFFFFF)
    : CompressedItemReader_RGB14(dec, decompress_selective, 3) {}
};

class CompressedItemReader_RGB14_v4 : public CompressedItemReader_RGB14
{
public:
  CompressedItemReader_RGB14_v4(ArithmeticDecoder* dec, U32 decompress_selective = 0xFFFFFFFF)
    : CompressedItemReader_RGB14(dec, decompress_selective, 4) {}
};

// ---------------------------------------------------------------- RGBNIR14

struct RGBNIR14Context
{
  BOOL unused = TRUE;
  U16 last_item[4] = {0, 0, 0, 0};
  RGBv2Models models;
  ArithmeticSymbolModel* m_nir_bytes_used = nullptr;
  ArithmeticSymbolModel* m_nir_diff_0 = nullptr;
  ArithmeticSymbolModel* m_nir_diff_1 = nullptr;
};

class CompressedItemWriter_RGBNIR14 : public CompressedItemWriter
{
public:
  BOOL write(const U8* item, U32& context) override;
  ~CompressedItemWriter_RGBNIR14() override;
  BOOL init(const U8* item, U32& context) override;
  BOOL chunk_sizes() override;
  BOOL chunk_bytes() override;
  // the encoder of a layer, created at the first init
  ArithmeticEncoder* get_layer_encoder(U32 layer) const { return layers.enc[layer]; }
protected:
  CompressedItemWriter_RGBNIR14(ArithmeticEncoder* enc, U32 version);
private:
  void start_context(U32 c, const U16* item);
  ArithmeticEncoder* enc;
  U32 version;
  LayeredWriterLayers layers;
  U32 current_context;
  RGBNIR14Context contexts[4];
};

class CompressedItemWriter_RGBNIR14_v3 : public CompressedItemWriter_RGBNIR14
{
public:
  CompressedItemWriter_RGBNIR14_v3(ArithmeticEncoder* enc) : CompressedItemWriter_RGBNIR14(enc, 3) {}
};

class CompressedItemWriter_RGBNIR14_v4 : public CompressedItemWriter_RGBNIR14
{
public:
  CompressedItemWriter_RGBNIR14_v4(ArithmeticEncoder* enc) : CompressedItemWriter_RGBNIR14(enc, 4) {}
};

class CompressedItemReader_RGBNIR14 : public CompressedItemReader
{
public:
  BOOL read(U8* item, U32& context) override;
  ~CompressedItemReader_RGBNIR14() override;
  BOOL chunk_sizes() override;
  BOOL init(const U8* item, U32& context) override;
protected:
  CompressedItemReader_RGBNIR14(ArithmeticDecoder* dec, U32 decompress_selective, U32 version);
private:
  void start_context(U32 c, const U16* item);
  ArithmeticDecoder* dec;
  U32 version;
  LayeredReaderLayers layers;
  U32 current_context;
  RGBNIR14Context contexts[4];
};

class CompressedItemReader_RGBNIR14_v3 : public CompressedItemReader_RGBNIR14
{
public:
  CompressedItemReader_RGBNIR14_v3(ArithmeticDecoder* dec, U32 decompress_selective = 0xFFFFFFFF)
    : CompressedItemReader_RGBNIR14(dec, decompress_selective, 3) {}
};

class CompressedItemReader_RGBNIR14_v4 : public CompressedItemReader_RGBNIR14
{
public:
  CompressedItemReader_RGBNIR14_v4(ArithmeticDecoder* dec, U32 decompress_selective = 0xFFFFFFFF)
    : CompressedItemReader_RGBNIR14(dec, decompress_selective, 4) {}
};

// ---------------------------------------------------------------- WAVEPACKET14

struct WavePacket14Context
{
  BOOL unused = TRUE;
  U8 last_item[29] = {};
  WavePacketCoder coder;
};

class CompressedItemWriter_WAVEPACKET14 : public CompressedItemWriter
{
public:
  BOOL write(const U8* item, U32& context) override;
  ~CompressedItemWriter_WAVEPACKET14() override;
  BOOL init(const U8* item, U32& context) override;
  BOOL chunk_sizes() override;
  BOOL chunk_bytes() override;
  // the encoder of a layer, created at the first init
  ArithmeticEncoder* get_layer_encoder(U32 layer) const { return layers.enc[layer]; }
protected:
  CompressedItemWriter_WAVEPACKET14(ArithmeticEncoder* enc, U32 version);
private:
  void start_context(U32 c, const U8* item);
  ArithmeticEncoder* enc;
  U32 version;
  LayeredWriterLayers layers;
  U32 current_context;
  WavePacket14Context contexts[4];
};

class CompressedItemWriter_WAVEPACKET14_v3 : public CompressedItemWriter_WAVEPACKET14
{
public:
  CompressedItemWriter_WAVEPACKET14_v3(ArithmeticEncoder* enc) : CompressedItemWriter_WAVEPACKET14(enc, 3) {}
};

class CompressedItemWriter_WAVEPACKET14_v4 : public CompressedItemWriter_WAVEPACKET14
{
public:
  CompressedItemWriter_WAVEPACKET14_v4(ArithmeticEncoder* enc) : CompressedItemWriter_WAVEPACKET14(enc, 4) {}
};

class CompressedItemReader_WAVEPACKET14 : public CompressedItemReader
{
public:
  BOOL read(U8* item, U32& context) override;
  ~CompressedItemReader_WAVEPACKET14() override;
  BOOL chunk_sizes() override;
  BOOL init(const U8* item, U32& context) override;
protected:
  CompressedItemReader_WAVEPACKET14(ArithmeticDecoder* dec, U32 decompress_selective, U32 version);
private:
  void start_context(U32 c, const U8* item);
  ArithmeticDecoder* dec;
  U32 version;
  LayeredReaderLayers layers;
  U32 current_context;
  WavePacket14Context contexts[4];
};

class CompressedItemReader_WAVEPACKET14_v3 : public CompressedItemReader_WAVEPACKET14
{
public:
  CompressedItemReader_WAVEPACKET14_v3(ArithmeticDecoder* dec, U32 decompress_selective = 0xFFFFFFFF)
    : CompressedItemReader_WAVEPACKET14(dec, decompress_selective, 3) {}
};

class CompressedItemReader_WAVEPACKET14_v4 : public CompressedItemReader_WAVEPACKET14
{
public:
  CompressedItemReader_WAVEPACKET14_v4(ArithmeticDecoder* dec, U32 decompress_selective = 0xFFFFFFFF)
    : CompressedItemReader_WAVEPACKET14(dec, decompress_selective, 4) {}
};

// ---------------------------------------------------------------- BYTE14

struct Byte14Context
{
  BOOL unused = TRUE;
  std::vector<U8> last_item;
  std::vector<ArithmeticSymbolModel*> m_bytes;
};

class CompressedItemWriter_BYTE14 : public CompressedItemWriter
{
public:
  BOOL write(const U8* item, U32& context) override;
  ~CompressedItemWriter_BYTE14() override;
  BOOL init(const U8* item, U32& context) override;
  BOOL chunk_sizes() override;
  BOOL chunk_bytes() override;
  // the encoder of a layer, created at the first init
  ArithmeticEncoder* get_layer_encoder(U32 layer) const { return layers.enc[layer]; }
protected:
  CompressedItemWriter_BYTE14(ArithmeticEncoder* enc, U32 number, U32 version);
private:
  void start_context(U32 c, const U8* item);
  ArithmeticEncoder* enc;
  U32 number;
  U32 version;
  LayeredWriterLayers layers;
  U32 current_context;
  Byte14Context contexts[4];
};

class CompressedItemWriter_BYTE14_v3 : public CompressedItemWriter_BYTE14
{
public:
  CompressedItemWriter_BYTE14_v3(ArithmeticEncoder* enc, U32 number) : CompressedItemWriter_BYTE14(enc, number, 3) {}
};

class CompressedItemWriter_BYTE14_v4 : public CompressedItemWriter_BYTE14
{
public:
  CompressedItemWriter_BYTE14_v4(ArithmeticEncoder* enc, U32 number) : CompressedItemWriter_BYTE14(enc, number, 4) {}
};

class CompressedItemReader_BYTE14 : public CompressedItemReader
{
public:
  BOOL read(U8* item, U32& context) override;
  ~CompressedItemReader_BYTE14() override;
  BOOL chunk_sizes() override;
  BOOL init(const U8* item, U32& context) override;
protected:
  CompressedItemReader_BYTE14(ArithmeticDecoder* dec, U32 number, U32 decompress_selective, U32 version);
private:
  void start_context(U32 c, const U8* item);
  ArithmeticDecoder* dec;
  U32 number;
  U32 version;
  LayeredReaderLayers layers;
  U32 current_context;
  Byte14Context contexts[4];
};

class CompressedItemReader_BYTE14_v3 : public CompressedItemReader_BYTE14
{
public:
  CompressedItemReader_BYTE14_v3(ArithmeticDecoder* dec, U32 number, U32 decompress_selective = 0xFFFFFFFF)
    : CompressedItemReader_BYTE14(dec, number, decompress_selective, 3) {}
};

class CompressedItemReader_BYTE14_v4 : public CompressedItemReader_BYTE14
{
public:
  CompressedItemReader_BYTE14_v4(ArithmeticDecoder* dec, U32 number, U32 decompress_selective = 0xFFFFFFFF)
    : CompressedItemReader_BYTE14(dec, number, decompress_selective, 4) {}
};

#endif
