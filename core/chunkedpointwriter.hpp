// The point writer frame: moves one point at a time from its item pointers
// to a byte stream, raw (block copies, POINT14 converted) or through the
// compressed item codecs in chunks that each start with one raw point and
// end with a chunk table that lets readers seek and recover from damage.
//
// Compressed layouts (from the start of the point data):
//   point-wise (1): the first point raw, then one coded stream for all others;
//   chunked (2):    an I64 chunk table position, the chunks (a raw first point,
//                   then the coded rest), the chunk table, and, when the
//                   output could not seek, the table position as the last 8 bytes;
//   layered (3):    as chunked, but after a chunk's raw first point come its
//                   point count (U32), the layer sizes and the layer bytes.
// Chunk table: U32 version 0, U32 number of chunks, then one coded block with,
// per chunk, its point count (variable chunks only, context 0) and its size
// in bytes (context 1), each predicted from the previous chunk's value.
//
// With more than one thread, the points of a chunk are held as records and
// each full chunk is coded by a worker thread into memory; the coded chunks
// are written in chunk order, so the bytes are those of sequential coding.
// A chunk that grows too large to hold is coded on the calling thread.
#ifndef QUORVANE_CHUNKEDPOINTWRITER_HPP
#define QUORVANE_CHUNKEDPOINTWRITER_HPP

#include "base/bytestreamout.hpp"
#include "core/laspoint.hpp"

class Tarnex;
class LASwriteItemRaw;
class CompressedItemWriter;
class ArithmeticEncoder;
class ChunkEncoder;
class ChunkWorkers;

class ChunkedPointWriter
{
public:
  ChunkedPointWriter();
  ~ChunkedPointWriter();
  ChunkedPointWriter(const ChunkedPointWriter&) = delete;
  ChunkedPointWriter& operator=(const ChunkedPointWriter&) = delete;

  // With a descriptor, num_items and items must be the descriptor's own list.
  // Without one (or with compressor 0) the points are written raw.
  BOOL setup(const U32 num_items, const LASitem* items, const Tarnex* tarnex = nullptr);
  BOOL init(ByteStreamOut* outstream);
  // One pointer per item (LASpoint::point).
  BOOL write(const U8* const* point);
  // Ends the open chunk now (variable chunks only); nothing to do when the
  // open chunk holds no point yet.
  BOOL chunk();
  // Ends the data and, for chunked data, writes the chunk table.
  BOOL done();

  U32 get_number_chunks() const { return number_chunks; }

private:
  enum Current { NONE, RAW, COMPRESSED };
  struct EncodeSlot;
  BOOL end_chunk_data();
  BOOL add_chunk_to_table(U64 count);
  void put_record(const U8* const* point, U8* record);
  BOOL write_parallel(const U8* const* point);
  BOOL end_open_chunk();
  BOOL write_oldest();
  BOOL write_all();
  BOOL write_chunk_table();
  BOOL flush_raw_block();

  ByteStreamOut* outstream;
  U32 num_writers;
  LASwriteItemRaw** writers_raw;
  CompressedItemWriter** writers_compressed;
  Current current;
  ArithmeticEncoder* enc;
  BOOL layered;
  BOOL chunked;              // compressor 2 or 3
  U64 chunk_size;            // U64_MAX: no fixed size (variable chunks, or point-wise)
  U64 chunk_count;           // points in the open chunk
  U32 number_chunks;         // U32_MAX until the first init of chunked data
  U32 alloced_chunks;
  U32* chunk_sizes;          // points per chunk, variable chunks only
  U32* chunk_bytes;          // bytes per chunk
  I64 chunk_start_position;
  I64 chunk_table_start_position;  // where the position word is, -1 when the output cannot seek
  // raw data: where each item lies in a point record, and a block of records
  // that is handed to the stream when it is full and at done()
  struct RawItem { U32 offset; U32 size; BOOL point14; };
  RawItem* raw_items;
  // compressed data: the codecs take a POINT14 item as its 30-byte record
  U32 point14_index;         // U32_MAX when the layout has no POINT14 item
  U8 point14_record[30];
  const U8** coded_items;    // the item pointers handed to the codecs
  U32 point_size;
  U8* raw_block;
  U32 raw_block_capacity;    // bytes
  U32 raw_block_used;        // bytes
  // coding on worker threads: chunks pipe_first .. pipe_next - 1 are with
  // the workers (or coded and not yet written); the open chunk collects its
  // records in slot pipe_next
  U32 parallel_threads;      // 1: sequential only
  ChunkWorkers* workers;
  ChunkEncoder** encoders;   // one per worker
  EncodeSlot* slots;
  U32 num_slots;
  U64 pipe_first;
  U64 pipe_next;
  ChunkEncoder* spill;       // codes an open chunk too large to hold, on this thread
  BOOL spilling;
};

#endif
