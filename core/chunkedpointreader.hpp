// The point reader frame: reads one point at a time into the item pointers
// of a point, raw or through the compressed item codecs chunk by chunk (the
// layouts are described in chunkedpointwriter.hpp). The chunk table is read
// lazily at the first chunk start or the first seek; a missing, interrupted
// or damaged table and damaged chunks are survived where the data allow.
// Point indices and counts are 64-bit. From a stream that can seek, the
// chunks that the table locates are decoded ahead by worker threads into
// records that read() hands out in file order; whatever such a chunk holds
// beyond what decoding it alone gives (damage, the end of the data, a check
// at the end) is left to the sequential reading of that chunk, so that the
// points, errors and warnings are those of sequential reading.
#ifndef QUORVANE_CHUNKEDPOINTREADER_HPP
#define QUORVANE_CHUNKEDPOINTREADER_HPP

#include "base/bytestreamin.hpp"
#include "core/laspoint.hpp"
#include "core/lasreaditemraw.hpp"

#include <cstring>

class Tarnex;
class LASreadItemRaw;
class CompressedItemReader;
class ArithmeticDecoder;
class ChunkDecoder;
class ChunkWorkers;

class ChunkedPointReader
{
public:
  // decompress_selective: the parts of LAS 1.4 points the compressed readers
  // must decode (0xFFFFFFFF: everything).
  explicit ChunkedPointReader(U32 decompress_selective = U32_MAX);
  ~ChunkedPointReader();
  ChunkedPointReader(const ChunkedPointReader&) = delete;
  ChunkedPointReader& operator=(const ChunkedPointReader&) = delete;
  // Placed within its page beside its reader's point record, away from the
  // filter's state (base/pageplaced.hpp).
  static void* operator new(size_t size);
  static void operator delete(void* object) noexcept;

  // With a descriptor, num_items and items must be the descriptor's own list.
  BOOL setup(const U32 num_items, const LASitem* items, const Tarnex* tarnex = nullptr);
  BOOL init(ByteStreamIn* instream);
  // One pointer per item (LASpoint::point). FALSE on the end of the data or
  // damage, with get_error() telling which; after a damaged chunk the next
  // read continues at the next chunk whose start is known.
  inline BOOL read(U8* const* point)
  {
    // the common case inline: a record already in the block (raw data, or a
    // chunk decoded ahead)
    if ((current == RAW || current == PARALLEL) && block_next < block_count)
    {
      read_raw_record(block + (size_t)point_size * block_next++, point);
      return TRUE;
    }
    return read_next(point);
  }
  // Moves from point index `current` so that the next read delivers `target`.
  BOOL seek(const U64 current, const U64 target);
  // After the last point: does the stream stand where the next chunk begins?
  BOOL check_end();
  // Forgets the stream.
  BOOL done();
  // The number of points the data hold, when known: raw data from a stream
  // that can seek are then read in blocks of many points.
  void set_point_count(U64 count);

  // After a read that failed on a damaged chunk and moved on to the next
  // chunk: TRUE once, with the index of the point the next read delivers.
  BOOL get_resume_index(U64* index)
  {
    if (resume_index == U64_MAX) return FALSE;
    *index = resume_index;
    resume_index = U64_MAX;
    return TRUE;
  }

  const char* get_error() const { return have_error ? error : nullptr; }
  const char* get_warning() const { return have_warning ? warning : nullptr; }

  U32 get_tabled_chunks() const { return tabled_chunks; }

private:
  enum Current { NONE, RAW, COMPRESSED, PARALLEL };
  struct DecodeSlot;
  BOOL init_decoder();
  BOOL read_chunk_table();
  U32 decode_chunk_table(I64 table_position, I64 chunks_start, BOOL* count_read);
  U32 search_chunk_table(const U64 index, const U32 lower, const U32 upper) const;
  BOOL grow_chunk_starts(U64 size);
  BOOL read_next(U8* const* point);
  const U8* next_raw_record();
  inline void read_raw_record(const U8* record, U8* const* point) const
  {
    for (U32 i = 0; i < num_readers; i++)
    {
      const RawItem& item = raw_items[i];
      const U8* from = record + item.offset;
      // the common sizes as constants, so that the copies are inlined
      switch (item.size)
      {
      case 20: memcpy(point[i], from, 20); break;
      case 8: memcpy(point[i], from, 8); break;
      case 6: memcpy(point[i], from, 6); break;
      case 29: memcpy(point[i], from, 29); break;
      case 30:
        if (item.point14)
        {
          LASreadItemRaw_POINT14::convert(from, (LASpoint*)point[i]);
          break;
        }
        // fall through
      default: memcpy(point[i], from, item.size);
      }
    }
  }
  // decoding ahead
  void count_parallel_chunks(U32 ends_known);
  BOOL parallel_for(U32 chunk) const { return chunk < parallel_chunks; }
  U64 points_in_chunk(U32 chunk) const;
  void submit_chunk(U32 chunk);
  void fill_pipeline();
  BOOL take_chunk(U32 chunk);
  BOOL next_block();
  void finish_parallel();
  BOOL resume_sequential(U32 chunk, U32 points);
  void stop_pipeline();
  void set_error(const char* format, ...);
  void set_warning(const char* format, ...);

  ByteStreamIn* instream;
  U32 num_readers;
  LASreadItemRaw** readers_raw;
  CompressedItemReader** readers_compressed;
  Current current;
  ArithmeticDecoder* dec;
  BOOL layered;
  BOOL chunked;              // compressor 2 or 3
  BOOL variable;             // chunked with variable chunk sizes
  U64 chunk_size;            // points per chunk; U64_MAX for point-wise data and before the table
  U64 chunk_count;
  U32 current_chunk;
  U32 number_chunks;         // U32_MAX until the chunk table has been looked at
  U32 tabled_chunks;         // entries known in chunk_starts
  U32 alloced_starts;
  I64* chunk_starts;
  U64* chunk_totals;         // cumulative point counts, variable chunks only
  U32 decompress_selective;
  I64 point_start;           // where the point data or the current chunk began
  BOOL started;              // a chunk has been started (compressed data)
  U64 resume_index;          // first point of the chunk after a damaged one; U64_MAX when none
  BOOL failed;               // the data ended inside the current chunk or it was damaged
                             // with no next chunk known: its codecs are in no sound state
  U32 point_size;
  LASpoint seek_point;       // scratch point for points read and thrown away while seeking
  // raw data: where each item lies in a point record, and a block of records
  struct RawItem { U32 offset; U32 size; BOOL point14; };
  RawItem* raw_items;
  // compressed data: the codecs hand a POINT14 item over as its 30-byte record
  U32 point14_index;         // U32_MAX when the layout has no POINT14 item
  U8 point14_record[30];
  U8** coded_items;          // the item pointers handed to the codecs
  U8* raw_block;
  U32 raw_block_capacity;    // records
  // the records handed out: raw_block, or the records of a chunk decoded ahead
  const U8* block;
  U32 block_count;           // records in the block
  U32 block_next;            // the next record to hand out
  // decoding ahead: chunk `block_chunk` is handed out from its slot; chunks
  // pipe_first .. pipe_next - 1 are with the workers
  U32 parallel_threads;      // 1: sequential only
  U32 parallel_chunks;       // the chunks 0 .. parallel_chunks - 1 may be decoded alone
  ChunkWorkers* workers;
  ChunkDecoder** decoders;   // one per worker
  DecodeSlot* slots;
  U32 num_slots;
  U32 pipe_first;
  U32 pipe_next;
  U32 pipe_window;           // chunks allowed ahead; grows while reading goes straight on
  U32 block_chunk;
  U32 block_expected;        // points the chunk holds
  BOOL block_exact;          // decoded completely, ending where the next chunk begins
  BOOL raw_count_known;
  U64 raw_total;
  U64 raw_remaining;         // records not yet read from the stream
  BOOL have_error;
  BOOL have_warning;
  char error[128];
  char warning[128];
};

#endif
