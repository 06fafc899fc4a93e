// Layered codecs of the POINT14 item (the core of LAS 1.4 point formats 6 to
// 10), versions 3 and 4. Every chunk is split into nine layers, each coded by
// an encoder of its own, so that a reader decodes only the layers it needs
// (the decompress-selective mask) and skips the others byte-wise:
//   1 scanner channel, returns, X and Y (always)  2 Z (0x1)
//   3 classification (0x2)  4 flags (0x4)  5 intensity (0x8)  6 scan angle (0x10)
//   7 user data (0x20)  8 point source ID (0x40)  9 GPS time (0x80)
// The codec keeps four contexts, one per scanner channel, and hands the
// current one to the LAS 1.4 items after it through the context variable:
// version 3 only in a point whose channel changes, version 4 in every point.
// The item is the 30-byte POINT14 record as stored raw in the file.
#ifndef QUORVANE_COMPRESSEDITEM_POINT14_HPP
#define QUORVANE_COMPRESSEDITEM_POINT14_HPP

#include "compression/compresseditem.hpp"
#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"

#define POINT14_LAYERS 9

// The fields of a point that the codec predicts from, as kept per context.
struct Point14Fields
{
  I32 X, Y, Z;
  U16 intensity;
  U8 return_number;      // extended, 0..15
  U8 number_of_returns;  // extended, 0..15
  U8 flags;              // edge of flight line << 5 | scan direction << 4 | classification flags
  U8 scanner_channel;
  U8 classification;     // extended
  U8 user_data;
  I16 scan_angle;        // extended
  U16 point_source_ID;
  I64 gps_time;          // the 64-bit pattern of the F64
  BOOL gps_time_change;
};

struct Point14Context;

// Reads a layer of a chunk into buf at offset, growing buf as the bytes
// arrive (never by more than the bytes present allow); a failed allocation
// throws 4711 (corrupt chunk), the end of the data -1.
void read_layer_bytes(ByteStreamIn* in, U8*& buf, size_t& alloc, size_t offset, U32 size);
// Skips a layer that is not needed: by seeking, else by reading it.
void skip_layer_bytes(ByteStreamIn* in, U32 size);

class CompressedItemWriter_POINT14 : public CompressedItemWriter
{
public:
  BOOL write(const U8* item, U32& context) override;
  ~CompressedItemWriter_POINT14() override;
  BOOL init(const U8* item, U32& context) override;
  BOOL chunk_sizes() override;
  BOOL chunk_bytes() override;
  // the encoder of a layer (0 to 8), created at the first init
  ArithmeticEncoder* get_layer_encoder(U32 layer) const { return enc_layer[layer]; }

protected:
  CompressedItemWriter_POINT14(ArithmeticEncoder* enc, U32 version);

private:
  void create_and_init_context(U32 c, const Point14Fields& p);
  void write_gps_time(Point14Context& ctx, I64 gps_time);

  ArithmeticEncoder* enc;    // the frame's encoder: only its stream is used
  U32 version;
  ByteStreamOutArrayLE* outstream[POINT14_LAYERS];
  ArithmeticEncoder* enc_layer[POINT14_LAYERS];
  U32 layer_size[POINT14_LAYERS];
  BOOL changed[POINT14_LAYERS];
  U32 current_context;
  Point14Context* contexts[4];
};

class CompressedItemWriter_POINT14_v3 : public CompressedItemWriter_POINT14
{
public:
  CompressedItemWriter_POINT14_v3(ArithmeticEncoder* enc) : CompressedItemWriter_POINT14(enc, 3) {}
};

class CompressedItemWriter_POINT14_v4 : public CompressedItemWriter_POINT14
{
public:
  CompressedItemWriter_POINT14_v4(ArithmeticEncoder* enc) : CompressedItemWriter_POINT14(enc, 4) {}
};

class CompressedItemReader_POINT14 : public CompressedItemReader
{
public:
  BOOL read(U8* item, U32& context) override;
  ~CompressedItemReader_POINT14() override;
  BOOL chunk_sizes() override;
  BOOL init(const U8* item, U32& context) override;

protected:
  CompressedItemReader_POINT14(ArithmeticDecoder* dec, U32 decompress_selective, U32 version);

private:
  void create_and_init_context(U32 c, const Point14Fields& p);
  I64 read_gps_time(Point14Context& ctx);

  ArithmeticDecoder* dec;    // the frame's decoder: only its stream is used
  U32 version;
  ByteStreamInArray* instream[POINT14_LAYERS];
  ArithmeticDecoder* dec_layer[POINT14_LAYERS];
  U32 layer_size[POINT14_LAYERS];
  BOOL requested[POINT14_LAYERS];
  BOOL present[POINT14_LAYERS];
  U8* bytes;
  size_t num_bytes_allocated;
  U32 current_context;
  Point14Context* contexts[4];
};

class CompressedItemReader_POINT14_v3 : public CompressedItemReader_POINT14
{
public:
  CompressedItemReader_POINT14_v3(ArithmeticDecoder* dec, U32 decompress_selective = 0xFFFFFFFF)
    : CompressedItemReader_POINT14(dec, decompress_selective, 3) {}
};

class CompressedItemReader_POINT14_v4 : public CompressedItemReader_POINT14
{
public:
  CompressedItemReader_POINT14_v4(ArithmeticDecoder* dec, U32 decompress_selective = 0xFFFFFFFF)
    : CompressedItemReader_POINT14(dec, decompress_selective, 4) {}
};

#endif
