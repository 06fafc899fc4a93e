/*
 * Writes points from their item pointers to a byte stream, either as raw records gathered in a
 * block or through the compressed item codecs in point-wise, chunked or layered form. setup picks
 * the form from the descriptor and builds the raw writers, the codecs and, with more than one
 * thread, one chunk encoder per worker plus a spill encoder and a ring of slots. init writes the
 * table-position word once for chunked data, and write sends each point to the raw block, the
 * sequential codecs or write_parallel. add_chunk_to_table measures each chunk by stream positions,
 * so a chunk's bytes must all be on the stream before it is entered; done ends the open chunk and
 * writes the chunk table.
 */
#include "core/chunkedpointwriter.hpp"

#include "core/chunkcoders.hpp"
#include "core/chunkedpointcodecs.hpp"
#include "core/chunkworkers.hpp"
#include "core/laswriteitemraw.hpp"
#include "core/tarnex.hpp"
#include "compression/arithmeticencoder.hpp"
#include "compression/compresseditem.hpp"
#include "compression/integercompressor.hpp"
#include "platform/platform.hpp"

#include <cstdlib>
#include <cstring>

// Raw records move between stream and points in blocks of this many bytes
// (small enough to stay in the processor's cache).
static const U32 RAW_BLOCK_BYTES = 1 << 16;
// The records of an open chunk are held up to this many bytes; beyond, the
// chunk is coded on the calling thread as the points come.
static const U64 MAX_HELD_BYTES = (U64)1 << 26;

// One chunk: its records, and the bytes a worker coded from them.
struct ChunkedPointWriter::EncodeSlot
{
  // Holds the open or submitted chunk's records back to back; only the first count records are
  // meaningful.
  std::vector<U8> records;
  U32 count = 0;
  ByteStreamOutArrayLE* out = nullptr;
  BOOL ok = FALSE;
  ~EncodeSlot() { delete out; }
};

namespace
{
// Returns null for an unknown item type or a zero-sized item, which makes setup fail.
LASwriteItemRaw* create_raw_writer(const LASitem& item)
{
  switch (item.type)
  {
  case LASitem::POINT14: return new LASwriteItemRaw_POINT14();
  case LASitem::POINT10:
  case LASitem::GPSTIME11:
  case LASitem::RGB12:
  case LASitem::RGB14:
  case LASitem::RGBNIR14:
  case LASitem::WAVEPACKET13:
  case LASitem::WAVEPACKET14:
  case LASitem::BYTE:
  case LASitem::BYTE14:
    return (item.size > 0) ? new LASwriteItemRaw_BLOCK(item.size) : nullptr;
  default:
    return nullptr;
  }
}

// A nil stream only counts bytes: patching a position already counted would
// count the patch again.
BOOL stores_nothing(const ByteStreamOut* stream)
{
  return dynamic_cast<const ByteStreamOutNil*>(stream) != nullptr;
}
} // namespace

ChunkedPointWriter::ChunkedPointWriter()
  : outstream(nullptr), num_writers(0), writers_raw(nullptr), writers_compressed(nullptr), current(NONE),
    enc(nullptr), layered(FALSE), chunked(FALSE), chunk_size(U64_MAX), chunk_count(0), number_chunks(0),
    alloced_chunks(0), chunk_sizes(nullptr), chunk_bytes(nullptr), chunk_start_position(0),
    chunk_table_start_position(-1), raw_items(nullptr), point14_index(U32_MAX), coded_items(nullptr), point_size(0), raw_block(nullptr), raw_block_capacity(0), raw_block_used(0),
    parallel_threads(1), workers(nullptr), encoders(nullptr), slots(nullptr), num_slots(0), pipe_first(0), pipe_next(0),
    spill(nullptr), spilling(FALSE)
{
}

ChunkedPointWriter::~ChunkedPointWriter()
{
  // the workers go first: they use the encoders and the slots
  delete workers;
  if (encoders)
    for (U32 i = 0; i < parallel_threads; i++) delete encoders[i];
  delete[] encoders;
  delete[] slots;
  delete spill;
  for (U32 i = 0; i < num_writers; i++)
  {
    if (writers_raw) delete writers_raw[i];
    if (writers_compressed) delete writers_compressed[i];
  }
  delete[] writers_raw;
  delete[] writers_compressed;
  delete enc;
  free(chunk_sizes);
  free(chunk_bytes);
  delete[] raw_items;
  delete[] coded_items;
  delete[] raw_block;
}

BOOL ChunkedPointWriter::setup(const U32 num_items, const LASitem* items, const Tarnex* tarnex)
{
  // A non-null writers_raw means setup already ran, so a second setup is refused.
  if (num_items == 0 || items == nullptr || writers_raw) return FALSE;
  U16 compressor = 0;
  if (tarnex)
  {
    if (tarnex->num_items != num_items || tarnex->items != items) return FALSE;
    compressor = tarnex->compressor;
    if (compressor != 0)
    {
      // Only coder 0 is accepted for compressed data.
      if (tarnex->coder != 0) return FALSE;
      enc = new ArithmeticEncoder();
      layered = (compressor == 3);
    }
  }
  chunk_size = U64_MAX;
  num_writers = num_items;
  // A FALSE return from here on leaves what was built in place for the destructor to free; setup
  // cannot then be retried.
  writers_raw = new LASwriteItemRaw*[num_writers]();
  raw_items = new RawItem[num_writers];
  point_size = 0;
  for (U32 i = 0; i < num_writers; i++)
  {
    writers_raw[i] = create_raw_writer(items[i]);
    if (writers_raw[i] == nullptr) return FALSE;
    raw_items[i].offset = point_size;
    raw_items[i].size = items[i].size;
    raw_items[i].point14 = (items[i].type == LASitem::POINT14);
    // Only the first POINT14 item is recorded for conversion before coding.
    if (raw_items[i].point14 && point14_index == U32_MAX) point14_index = i;
    point_size += items[i].size;
  }
  if (enc == nullptr)
  {
    // Whole records only: a 20-byte point gives 65536 / 20 = 3276 records, 65520 bytes; a point of
    // 65536 bytes or more gives a block of one record.
    raw_block_capacity = (point_size < RAW_BLOCK_BYTES) ? (RAW_BLOCK_BYTES / point_size) * point_size : point_size;
    raw_block = new U8[raw_block_capacity];
    return TRUE;
  }

  coded_items = new const U8*[num_writers];
  writers_compressed = new CompressedItemWriter*[num_writers]();
  for (U32 i = 0; i < num_writers; i++)
  {
    writers_compressed[i] = create_compressed_item_writer(items[i], enc);
    if (writers_compressed[i] == nullptr) return FALSE;
  }
  // Point-wise data: chunked stays FALSE and chunk_size U64_MAX, so no chunk table is ever
  // written.
  if (compressor == 1) return TRUE;
  chunked = TRUE;
  // 0 and 4294967295 both mean variable chunks, as the reader takes them
  if (tarnex->chunk_size != 0 && tarnex->chunk_size != U32_MAX) chunk_size = tarnex->chunk_size;
  chunk_count = 0;
  // U32_MAX marks chunked data whose position word init has not yet written.
  number_chunks = U32_MAX;
  parallel_threads = (U32)platform::thread_count();
  if (parallel_threads > 1)
  {
    encoders = new ChunkEncoder*[parallel_threads]();
    for (U32 i = 0; i < parallel_threads; i++)
    {
      encoders[i] = new ChunkEncoder(num_items, items, layered);
      if (!encoders[i]->is_valid()) return FALSE;
    }
    spill = new ChunkEncoder(num_items, items, layered);
    // two chunks per worker in flight, and the open one
    num_slots = 2 * parallel_threads + 1;
    slots = new EncodeSlot[num_slots];
    // The worker index picks that worker's own encoder; the slot index picks the records and the
    // output array the coded bytes go to.
    workers = new ChunkWorkers(parallel_threads, num_slots, [this](U32 worker, U32 index) {
      EncodeSlot& slot = slots[index];
      slot.ok = encoders[worker]->encode(slot.records.data(), slot.count, slot.out);
    });
  }
  return TRUE;
}

// Also called after every sequential chunk: it resets the raw writers and sets current back to
// NONE so the next point starts a chunk, while the position word is written only once because
// number_chunks is no longer U32_MAX.
BOOL ChunkedPointWriter::init(ByteStreamOut* stream)
{
  if (stream == nullptr || writers_raw == nullptr) return FALSE;
  outstream = stream;
  if (chunked && number_chunks == U32_MAX)
  {
    number_chunks = 0;
    // a seekable output gets a placeholder (the word's own position) that
    // done() replaces by the table position; any other output gets -1 and
    // the table position at its very end
    chunk_table_start_position = outstream->is_seekable() ? outstream->tell() : -1;
    if (!outstream->put_64bits_le((const U8*)&chunk_table_start_position)) return FALSE;
    // The first chunk's byte size is measured from just after the position word.
    chunk_start_position = outstream->tell();
  }
  for (U32 i = 0; i < num_writers; i++) writers_raw[i]->init(outstream);
  current = enc ? NONE : RAW;
  return TRUE;
}

BOOL ChunkedPointWriter::write(const U8* const* point)
{
  U32 context = 0;
  if (current == RAW)
  {
    // The block is flushed before a record is added, so done() always has the last partial block
    // to flush.
    if (raw_block_used == raw_block_capacity && !flush_raw_block()) return FALSE;
    put_record(point, raw_block + raw_block_used);
    raw_block_used += point_size;
    return TRUE;
  }
  if (enc == nullptr || outstream == nullptr) return FALSE;   // not set up or not initialised
  if (workers) return write_parallel(point);
  // With a fixed chunk_size of 3, the fourth point ends the chunk of points one to three and
  // begins a new one.
  if (chunk_count == chunk_size)
  {
    // The table entry follows end_chunk_data so that the position it takes includes the chunk's
    // closing bytes.
    if (!end_chunk_data() || !add_chunk_to_table(chunk_count) || !init(outstream)) return FALSE;
    chunk_count = 0;
  }
  chunk_count++;
  // the codecs see every item as stored in the file: a POINT14 item as its record
  const U8* const* items = point;
  if (point14_index != U32_MAX)
  {
    for (U32 i = 0; i < num_writers; i++) coded_items[i] = point[i];
    LASwriteItemRaw_POINT14::convert((const LASpoint*)point[point14_index], point14_record);
    coded_items[point14_index] = point14_record;
    items = coded_items;
  }
  if (current == COMPRESSED)
  {
    for (U32 i = 0; i < num_writers; i++)
      if (!writers_compressed[i]->write(items[i], context)) return FALSE;
    return TRUE;
  }
  // the first point of a chunk: raw, and the start value of every codec
  for (U32 i = 0; i < num_writers; i++)
  {
    if (i == point14_index)
    {
      // items[i] is already the 30-byte record here, so it goes out as bytes rather than through
      // the raw writer.
      if (!outstream->put_bytes(point14_record, 30)) return FALSE;
    }
    else if (!writers_raw[i]->write(items[i], context)) return FALSE;
    // The first point seeds each codec as its starting value.
    writers_compressed[i]->init(items[i], context);
  }
  current = COMPRESSED;
  // The coded stream begins after the raw first point.
  return enc->init(outstream);
}

void ChunkedPointWriter::put_record(const U8* const* point, U8* record)
{
  for (U32 i = 0; i < num_writers; i++)
  {
    const RawItem& item = raw_items[i];
    U8* to = record + item.offset;
    // the common sizes as constants, so that the copies are inlined
    switch (item.size)
    {
    case 20: memcpy(to, point[i], 20); break;
    case 8: memcpy(to, point[i], 8); break;
    case 6: memcpy(to, point[i], 6); break;
    case 29: memcpy(to, point[i], 29); break;
    case 30:
      if (item.point14)
      {
        LASwriteItemRaw_POINT14::convert((const LASpoint*)point[i], to);
        break;
      }
      // fall through
    default: memcpy(to, point[i], item.size);
    }
  }
}

BOOL ChunkedPointWriter::write_parallel(const U8* const* point)
{
  // end_open_chunk submits the full chunk and advances pipe_next, so the slot taken below is a
  // fresh one.
  if (chunk_count == chunk_size && !end_open_chunk()) return FALSE;
  EncodeSlot& slot = slots[pipe_next % num_slots];
  if (spilling)
  {
    // While spilling, every point reuses the first record of the slot, because the spill encoder
    // codes it at once.
    put_record(point, slot.records.data());
    if (!spill->add(slot.records.data())) return FALSE;
    chunk_count++;
    return TRUE;
  }
  const size_t used = (size_t)chunk_count * point_size;
  // The first growth gives 1024 records, each later one doubles, which always covers one more
  // record.
  if (slot.records.size() < used + point_size) slot.records.resize(slot.records.empty() ? (size_t)point_size * 1024 : 2 * slot.records.size());
  put_record(point, slot.records.data() + used);
  chunk_count++;
  // With 30-byte records the limit of 67108864 bytes is reached at point 2236963 of the chunk.
  if (used + point_size >= MAX_HELD_BYTES)
  {
    // too large to hold: write what is ahead of it, then code it here
    if (!write_all()) return FALSE;
    // The chunk's first record starts the spill encoder; the records held so far follow it.
    if (!spill->begin(slot.records.data(), outstream)) return FALSE;
    for (U64 p = 1; p < chunk_count; p++)
      if (!spill->add(slot.records.data() + (size_t)point_size * p)) return FALSE;
    spilling = TRUE;
  }
  return TRUE;
}

BOOL ChunkedPointWriter::end_open_chunk()
{
  // An empty open chunk is neither submitted nor entered in the table.
  if (chunk_count == 0) return TRUE;
  if (spilling)
  {
    spilling = FALSE;
    // The spilled chunk is already on the stream, so ending it and entering it is all that is
    // left.
    if (!spill->end() || !add_chunk_to_table(chunk_count)) return FALSE;
    chunk_count = 0;
    return TRUE;
  }
  EncodeSlot& slot = slots[pipe_next % num_slots];
  slot.count = (U32)chunk_count;
  delete slot.out;
  // A starting capacity of a quarter of the raw size plus 1024 bytes.
  slot.out = new ByteStreamOutArrayLE(slot.count * (I64)point_size / 4 + 1024);
  slot.ok = FALSE;
  // From here until wait() the owner leaves this slot's data alone.
  workers->submit(pipe_next % num_slots);
  pipe_next++;
  chunk_count = 0;
  // the slot of the next open chunk must be free
  while (pipe_next - pipe_first >= num_slots)
    if (!write_oldest()) return FALSE;
  return TRUE;
}

BOOL ChunkedPointWriter::write_oldest()
{
  EncodeSlot& slot = slots[pipe_first % num_slots];
  // Chunks are waited for and written strictly in submission order, which keeps the bytes those of
  // sequential coding.
  workers->wait(pipe_first % num_slots);
  pipe_first++;
  // A chunk larger than U32_MAX bytes cannot be handed to put_bytes or held in its U32 table
  // entry.
  if (!slot.ok || slot.out->get_size() > (I64)U32_MAX) return FALSE;
  if (!outstream->put_bytes(slot.out->get_data(), (U32)slot.out->get_size())) return FALSE;
  return add_chunk_to_table(slot.count);
}

BOOL ChunkedPointWriter::write_all()
{
  while (pipe_first < pipe_next)
    if (!write_oldest()) return FALSE;
  return TRUE;
}

BOOL ChunkedPointWriter::chunk()
{
  // Refused for fixed chunk sizes, non-chunked data and before the first init.
  if (!chunked || number_chunks == U32_MAX || chunk_size != U64_MAX) return FALSE;
  if (chunk_count == 0) return TRUE;
  if (workers) return end_open_chunk();
  if (!end_chunk_data() || !add_chunk_to_table(chunk_count) || !init(outstream)) return FALSE;
  chunk_count = 0;
  return TRUE;
}

BOOL ChunkedPointWriter::done()
{
  // On the parallel path the open chunk is submitted or its spill ended, and every coded chunk
  // written, before the table.
  if (workers && outstream)
  {
    if (!end_open_chunk() || !write_all()) return FALSE;
    if (number_chunks == U32_MAX) return TRUE;   // never initialised
    return write_chunk_table();
  }
  if (current == COMPRESSED)
  {
    if (!end_chunk_data()) return FALSE;
    // Point-wise data end with the coded stream; they have no table.
    if (!chunked) return TRUE;
    if (chunk_count != 0 && !add_chunk_to_table(chunk_count)) return FALSE;
    current = NONE;
  }
  else if (current == RAW)
  {
    // Raw data need only their last partial block written.
    return flush_raw_block();
  }
  else if (!chunked)
  {
    return TRUE;
  }
  if (number_chunks == U32_MAX) return TRUE;   // never initialised
  return write_chunk_table();
}

BOOL ChunkedPointWriter::flush_raw_block()
{
  if (raw_block_used == 0) return TRUE;
  const U32 n = raw_block_used;
  raw_block_used = 0;
  return outstream->put_bytes(raw_block, n);
}

BOOL ChunkedPointWriter::end_chunk_data()
{
  if (layered)
  {
    // Layered chunks close with their point count, then every codec's layer sizes, then every
    // codec's layer bytes.
    U32 count = (U32)chunk_count;
    if (!outstream->put_32bits_le((const U8*)&count)) return FALSE;
    for (U32 i = 0; i < num_writers; i++) writers_compressed[i]->chunk_sizes();
    for (U32 i = 0; i < num_writers; i++) writers_compressed[i]->chunk_bytes();
  }
  else
  {
    enc->done();
  }
  return TRUE;
}

BOOL ChunkedPointWriter::add_chunk_to_table(U64 count)
{
  if (number_chunks == alloced_chunks)
  {
    // Capacity starts at 1024 entries and doubles; chunk_sizes is kept only for variable chunks.
    U32 n = (alloced_chunks == 0) ? 1024 : 2 * alloced_chunks;
    if (chunk_size == U64_MAX)
    {
      U32* s = (U32*)realloc(chunk_sizes, sizeof(U32) * n);
      if (s == nullptr) return FALSE;
      chunk_sizes = s;
    }
    U32* b = (U32*)realloc(chunk_bytes, sizeof(U32) * n);
    if (b == nullptr) return FALSE;
    chunk_bytes = b;
    alloced_chunks = n;
  }
  I64 position = outstream->tell();
  if (chunk_size == U64_MAX) chunk_sizes[number_chunks] = (U32)count;
  // A chunk starting at 1008 with the stream at 5008 after it is entered as 4000 bytes, and 5008
  // becomes the next chunk's start.
  chunk_bytes[number_chunks] = (U32)(position - chunk_start_position);
  chunk_start_position = position;
  number_chunks++;
  return TRUE;
}

BOOL ChunkedPointWriter::write_chunk_table()
{
  I64 position = outstream->tell();
  // A seekable output that stores bytes gets its placeholder replaced by the table position, then
  // the stream returns to the table's place.
  if (chunk_table_start_position != -1 && !stores_nothing(outstream))
  {
    if (!outstream->seek(chunk_table_start_position)) return FALSE;
    if (!outstream->put_64bits_le((const U8*)&position)) return FALSE;
    if (!outstream->seek(position)) return FALSE;
  }
  U32 version = 0;
  if (!outstream->put_32bits_le((const U8*)&version)) return FALSE;
  if (!outstream->put_32bits_le((const U8*)&number_chunks)) return FALSE;
  if (number_chunks > 0)
  {
    if (!enc->init(outstream)) return FALSE;
    // Two contexts are used: 0 for the point counts and 1 for the byte sizes.
    IntegerCompressor ic(enc, 32, 2, 8, 0);
    ic.init_compressor();
    for (U32 i = 0; i < number_chunks; i++)
    {
      // Each value is coded against the previous chunk's value, and the first chunk's against 0.
      if (chunk_size == U64_MAX) ic.compress(i ? (I32)chunk_sizes[i - 1] : 0, (I32)chunk_sizes[i], 0);
      ic.compress(i ? (I32)chunk_bytes[i - 1] : 0, (I32)chunk_bytes[i], 1);
    }
    enc->done();
  }
  // Without a placeholder, readers find the table through these last 8 bytes.
  if (chunk_table_start_position == -1)
  {
    if (!outstream->put_64bits_le((const U8*)&position)) return FALSE;
  }
  return TRUE;
}
