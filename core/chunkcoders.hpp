// One chunk of compressed points coded alone, between memory buffers: the
// work a worker thread does for the point frame. A chunk in memory is what
// the frame writes to or reads from the stream (the raw first point, then
// for layered data the point count, layer sizes and layer bytes, else the
// coded stream with its flush); points are records of the frame's point size
// with the items in file order (a POINT14 item as its 30-byte record). Each
// coder owns its own codecs, so that several can run at once.
#ifndef QUORVANE_CHUNKCODERS_HPP
#define QUORVANE_CHUNKCODERS_HPP

#include "core/laspoint.hpp"

#include <vector>

class ArithmeticEncoder;
class ArithmeticDecoder;
class CompressedItemWriter;
class CompressedItemReader;
class ByteStreamOut;

class ChunkEncoder
{
public:
  ChunkEncoder(U32 num_items, const LASitem* items, BOOL layered);
  ~ChunkEncoder();
  ChunkEncoder(const ChunkEncoder&) = delete;
  ChunkEncoder& operator=(const ChunkEncoder&) = delete;

  BOOL is_valid() const { return valid; }
  // Codes `count` (at least 1) records as one chunk, appended to out.
  BOOL encode(const U8* records, U32 count, ByteStreamOut* out);
  // The same one record at a time: the first, every further one, the end.
  BOOL begin(const U8* first, ByteStreamOut* out);
  BOOL add(const U8* record);
  BOOL end();

private:
  std::vector<U32> offsets;
  U32 point_size;
  BOOL layered;
  BOOL valid;
  ArithmeticEncoder* enc;
  std::vector<CompressedItemWriter*> writers;
  std::vector<const U8*> items;
  ByteStreamOut* out;
  U32 count;
};

class ChunkDecoder
{
public:
  ChunkDecoder(U32 num_items, const LASitem* items, BOOL layered, U32 decompress_selective);
  ~ChunkDecoder();
  ChunkDecoder(const ChunkDecoder&) = delete;
  ChunkDecoder& operator=(const ChunkDecoder&) = delete;

  BOOL is_valid() const { return valid; }
  // Decodes up to `count` points of the chunk held in bytes[0 .. size) into
  // records; returns how many points were decoded before the data ended or
  // proved damaged. *exact: all `count` points were decoded and the chunk's
  // bytes were used up exactly, as a sequential reader checks it.
  U32 decode(const U8* bytes, U64 size, U32 count, U8* records, BOOL* exact);

private:
  std::vector<U32> offsets;
  U32 point_size;
  BOOL layered;
  BOOL valid;
  ArithmeticDecoder* dec;
  std::vector<CompressedItemReader*> readers;
  std::vector<U8*> items;
};

#endif
