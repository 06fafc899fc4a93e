#include "core/chunkedpointreader.hpp"

#include "base/pageplaced.hpp"
#include "core/chunkcoders.hpp"
#include "core/chunkedpointcodecs.hpp"
#include "core/chunkworkers.hpp"
#include "core/lasreaditemraw.hpp"
#include "core/tarnex.hpp"
#include "compression/arithmeticdecoder.hpp"
#include "compression/compresseditem.hpp"
#include "compression/integercompressor.hpp"
#include "platform/platform.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// Raw records move between stream and points in blocks of this many bytes
// (small enough to stay in the processor's cache).
static const U32 RAW_BLOCK_BYTES = 1 << 16;
// A chunk is decoded ahead only when its bytes and its records each fit in
// this many bytes; larger ones are read the sequential way.
static const U64 MAX_AHEAD_BYTES = (U64)1 << 26;
// Entries of a chunk table made room for before decoding it; the room
// doubles while the entries decoded need more.
static const U64 TABLE_ENTRIES_FIRST = (U64)1 << 16;

// One chunk with the workers: its bytes, and the records decoded from them.
struct ChunkedPointReader::DecodeSlot
{
  U32 chunk = 0;
  U32 count = 0;             // points the chunk holds
  U64 size = 0;              // bytes of the chunk
  BOOL submitted = FALSE;    // FALSE: nothing to decode (too large, or unreadable)
  // buffers grow as needed and are never cleared: only what is read or decoded is used
  std::unique_ptr<U8[]> bytes;
  U64 bytes_capacity = 0;
  std::unique_ptr<U8[]> records;
  U64 records_capacity = 0;
  U32 decoded = 0;
  BOOL exact = FALSE;
};

namespace
{
LASreadItemRaw* create_raw_reader(const LASitem& item)
{
  switch (item.type)
  {
  case LASitem::POINT14: return new LASreadItemRaw_POINT14();
  case LASitem::POINT10:
  case LASitem::GPSTIME11:
  case LASitem::RGB12:
  case LASitem::RGB14:
  case LASitem::RGBNIR14:
  case LASitem::WAVEPACKET13:
  case LASitem::WAVEPACKET14:
  case LASitem::BYTE:
  case LASitem::BYTE14:
    return (item.size > 0) ? new LASreadItemRaw_BLOCK(item.size) : nullptr;
  default:
    return nullptr;
  }
}
} // namespace

void* ChunkedPointReader::operator new(size_t size) { return pageplaced::allocate(size, pageplaced::POINT_SOURCE); }

void ChunkedPointReader::operator delete(void* object) noexcept { pageplaced::release(object); }

ChunkedPointReader::ChunkedPointReader(U32 decompress_selective)
  : instream(nullptr), num_readers(0), readers_raw(nullptr), readers_compressed(nullptr), current(NONE),
    dec(nullptr), layered(FALSE), chunked(FALSE), variable(FALSE), chunk_size(U64_MAX), chunk_count(0),
    current_chunk(0), number_chunks(0), tabled_chunks(0), alloced_starts(0), chunk_starts(nullptr),
    chunk_totals(nullptr), decompress_selective(decompress_selective), point_start(0), started(FALSE), resume_index(U64_MAX), failed(FALSE), point_size(0),
    raw_items(nullptr), point14_index(U32_MAX), coded_items(nullptr), raw_block(nullptr), raw_block_capacity(0), block(nullptr), block_count(0), block_next(0),
    parallel_threads(1), parallel_chunks(0), workers(nullptr), decoders(nullptr), slots(nullptr), num_slots(0), pipe_first(0), pipe_next(0),
    pipe_window(0), block_chunk(0), block_expected(0), block_exact(FALSE),
    raw_count_known(FALSE), raw_total(0), raw_remaining(0), have_error(FALSE), have_warning(FALSE)
{
  error[0] = '\0';
  warning[0] = '\0';
}

ChunkedPointReader::~ChunkedPointReader()
{
  // the workers go first: they use the decoders and the slots
  delete workers;
  if (decoders)
    for (U32 i = 0; i < parallel_threads; i++) delete decoders[i];
  delete[] decoders;
  delete[] slots;
  for (U32 i = 0; i < num_readers; i++)
  {
    if (readers_raw) delete readers_raw[i];
    if (readers_compressed) delete readers_compressed[i];
  }
  delete[] readers_raw;
  delete[] readers_compressed;
  delete dec;
  free(chunk_starts);
  free(chunk_totals);
  delete[] raw_items;
  delete[] coded_items;
  delete[] raw_block;
}

void ChunkedPointReader::set_error(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vsnprintf(error, sizeof(error), format, args);
  va_end(args);
  have_error = TRUE;
}

void ChunkedPointReader::set_warning(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  vsnprintf(warning, sizeof(warning), format, args);
  va_end(args);
  have_warning = TRUE;
}

BOOL ChunkedPointReader::setup(const U32 num_items, const LASitem* items, const Tarnex* tarnex)
{
  if (num_items == 0 || items == nullptr || readers_raw) return FALSE;
  U16 compressor = 0;
  if (tarnex)
  {
    if (tarnex->num_items != num_items || tarnex->items != items) return FALSE;
    compressor = tarnex->compressor;
    if (compressor != 0)
    {
      if (tarnex->coder != 0) return FALSE;
      dec = new ArithmeticDecoder();
      layered = (compressor == 3);
    }
  }
  chunk_size = U64_MAX;
  num_readers = num_items;
  readers_raw = new LASreadItemRaw*[num_readers]();
  point_size = 0;
  raw_items = new RawItem[num_readers];
  for (U32 i = 0; i < num_readers; i++)
  {
    readers_raw[i] = create_raw_reader(items[i]);
    if (readers_raw[i] == nullptr) return FALSE;
    raw_items[i].offset = point_size;
    raw_items[i].size = items[i].size;
    raw_items[i].point14 = (items[i].type == LASitem::POINT14);
    if (raw_items[i].point14 && point14_index == U32_MAX) point14_index = i;
    point_size += items[i].size;
  }
  raw_block_capacity = (point_size < RAW_BLOCK_BYTES) ? RAW_BLOCK_BYTES / point_size : 1;
  raw_block = new U8[(size_t)raw_block_capacity * point_size];
  if (!seek_point.init(nullptr, num_items, items, nullptr)) return FALSE;
  if (dec == nullptr) return TRUE;

  coded_items = new U8*[num_readers];
  readers_compressed = new CompressedItemReader*[num_readers]();
  for (U32 i = 0; i < num_readers; i++)
  {
    readers_compressed[i] = create_compressed_item_reader(items[i], dec, decompress_selective);
    if (readers_compressed[i] == nullptr) return FALSE;
  }
  if (compressor == 1) return TRUE;
  chunked = TRUE;
  // both 0 and 4294967295 announce variable chunks (the table lists their sizes)
  variable = (tarnex->chunk_size == 0 || tarnex->chunk_size == U32_MAX);
  if (!variable) chunk_size = tarnex->chunk_size;
  number_chunks = U32_MAX;
  parallel_threads = (U32)platform::thread_count();
  return TRUE;
}

BOOL ChunkedPointReader::init(ByteStreamIn* stream)
{
  if (stream == nullptr || readers_raw == nullptr) return FALSE;
  instream = stream;
  for (U32 i = 0; i < num_readers; i++) readers_raw[i]->init(instream);
  if (dec)
  {
    stop_pipeline();
    chunk_count = chunk_size;   // the next read starts a chunk
    point_start = 0;
    started = FALSE;
    failed = FALSE;
    resume_index = U64_MAX;
    current = NONE;
  }
  else
  {
    point_start = instream->tell();
    current = RAW;
    block = raw_block;
    block_count = block_next = 0;
    raw_remaining = raw_total;
  }
  return TRUE;
}

void ChunkedPointReader::set_point_count(U64 count)
{
  raw_count_known = TRUE;
  raw_total = raw_remaining = count;
}

const U8* ChunkedPointReader::next_raw_record()
{
  if (block_next < block_count) return raw_block + (size_t)point_size * block_next++;
  block_count = block_next = 0;
  if (raw_count_known && raw_remaining > 1 && instream->is_seekable())
  {
    const U32 n = (raw_remaining < raw_block_capacity) ? (U32)raw_remaining : raw_block_capacity;
    const I64 position = instream->tell();
    try
    {
      instream->get_bytes(raw_block, n * point_size);
      raw_remaining -= n;
      block_count = n;
      block_next = 1;
      return raw_block;
    }
    catch (int)
    {
      // fewer records than announced: go back and deliver the complete ones one by one
      instream->seek(position);
      raw_count_known = FALSE;
    }
  }
  instream->get_bytes(raw_block, point_size);
  if (raw_remaining) raw_remaining--;
  return raw_block;
}

// Room for `size` entries of the chunk table (their point totals too, for
// variable chunks). The size is asked for in 64 bits, so that a count read
// from a damaged file cannot wrap; more entries than 32-bit indices reach are
// refused.
BOOL ChunkedPointReader::grow_chunk_starts(U64 size)
{
  if (size <= alloced_starts) return TRUE;
  if (size > U32_MAX) return FALSE;
  I64* s = (I64*)realloc(chunk_starts, sizeof(I64) * (size_t)size);
  if (s == nullptr) return FALSE;
  chunk_starts = s;
  if (variable)
  {
    U64* t = (U64*)realloc(chunk_totals, sizeof(U64) * (size_t)size);
    if (t == nullptr) return FALSE;
    chunk_totals = t;
  }
  alloced_starts = (U32)size;
  return TRUE;
}

BOOL ChunkedPointReader::read_next(U8* const* point)
{
  U32 context = 0;
  BOOL in_layers = FALSE;
  try
  {
    if (current == RAW)
    {
      read_raw_record(next_raw_record(), point);
      return TRUE;
    }
    if (dec == nullptr || instream == nullptr) return FALSE;   // not set up or not initialised
    if (current == PARALLEL && next_block())
    {
      read_raw_record(block, point);
      block_next = 1;
      return TRUE;
    }
    // decoding on from a chunk that broke off would run the codecs in an
    // unsound state: only a seek (which starts a chunk afresh) goes on
    if (failed) return FALSE;
    if (chunk_count == chunk_size)
    {
      if (started)
      {
        dec->done();
        current_chunk++;
        // the chunk must end where the table says the next one begins
        if (current_chunk < tabled_chunks && instream->tell() != chunk_starts[current_chunk])
        {
          current_chunk--;
          throw 4711;
        }
      }
      if (!init_decoder()) return FALSE;
      if (current_chunk == tabled_chunks)
      {
        // variable chunks exist only as the table lists them: more points
        // than the table holds cannot be decoded
        if (variable) throw 4711;
        // a chunk the table does not know: remember where it starts
        if (tabled_chunks == alloced_starts && !grow_chunk_starts((U64)alloced_starts + 256)) return FALSE;
        chunk_starts[tabled_chunks] = point_start;
        tabled_chunks++;
      }
      else if (variable)
      {
        chunk_size = chunk_totals[current_chunk + 1] - chunk_totals[current_chunk];
      }
      chunk_count = 0;
      if (parallel_for(current_chunk))
      {
        if (take_chunk(current_chunk))
        {
          read_raw_record(block, point);
          block_next = 1;
          return TRUE;
        }
        // not even its first point decodes alone: the sequential way
        if (!resume_sequential(current_chunk, 0)) return FALSE;
      }
    }
    chunk_count++;
    // the codecs see every item as stored in the file: a POINT14 item as its record
    U8* const* items = point;
    if (point14_index != U32_MAX)
    {
      for (U32 i = 0; i < num_readers; i++) coded_items[i] = point[i];
      coded_items[point14_index] = point14_record;
      items = coded_items;
    }
    if (current == COMPRESSED)
    {
      // layered chunks decode from the layers loaded at their start: running
      // out of a layer is damage, not the end of the data
      in_layers = layered;
      for (U32 i = 0; i < num_readers; i++) readers_compressed[i]->read(items[i], context);
      if (point14_index != U32_MAX) LASreadItemRaw_POINT14::convert(point14_record, (LASpoint*)point[point14_index]);
      return TRUE;
    }
    // the first point of a chunk is stored raw and starts every codec
    for (U32 i = 0; i < num_readers; i++)
    {
      if (i == point14_index) instream->get_bytes(point14_record, 30);
      else readers_raw[i]->read(items[i], context);
    }
    if (point14_index != U32_MAX) LASreadItemRaw_POINT14::convert(point14_record, (LASpoint*)point[point14_index]);
    if (layered)
    {
      dec->init(instream, FALSE);
      U32 count;
      instream->get_32bits_le((U8*)&count);
      for (U32 i = 0; i < num_readers; i++) readers_compressed[i]->chunk_sizes();
      for (U32 i = 0; i < num_readers; i++) readers_compressed[i]->init(items[i], context);
    }
    else
    {
      for (U32 i = 0; i < num_readers; i++) readers_compressed[i]->init(items[i], context);
      dec->init(instream);
    }
    current = COMPRESSED;
    return TRUE;
  }
  catch (int exception)
  {
    if (exception == -1 && !in_layers)
    {
      if (dec)
      {
        set_error("end-of-file during chunk with index %u", current_chunk);
        failed = TRUE;
      }
      else set_error("end-of-file");
    }
    else
    {
      set_error("chunk with index %u of %u is corrupt", current_chunk, tabled_chunks);
      // continue with the next chunk whose start is known
      if (current_chunk + 1 < tabled_chunks && instream->seek(chunk_starts[current_chunk + 1]))
      {
        chunk_count = chunk_size;
        resume_index = variable ? chunk_totals[current_chunk + 1] : (U64)(current_chunk + 1) * chunk_size;
      }
      else failed = TRUE;
    }
    return FALSE;
  }
}

BOOL ChunkedPointReader::init_decoder()
{
  if (number_chunks == U32_MAX)
  {
    if (!read_chunk_table()) return FALSE;
    current_chunk = 0;
    if (variable && tabled_chunks > 0) chunk_size = chunk_totals[1];
  }
  point_start = instream->tell();
  started = TRUE;
  failed = FALSE;
  current = NONE;
  return TRUE;
}

// Reads the version, the count and the coded chunk sizes of the chunk table
// at table_position; count_read tells whether the count was read. Returns
// the number of chunk entries decoded (the table may end early).
U32 ChunkedPointReader::decode_chunk_table(I64 table_position, I64 chunks_start, BOOL* count_read)
{
  *count_read = FALSE;
  U32 decoded = 0;
  try
  {
    if (table_position < chunks_start) throw 1;
    if (!instream->seek(table_position) || instream->tell() != table_position) throw 1;
    U32 version;
    instream->get_32bits_le((U8*)&version);
    if (version != 0) throw 1;
    U32 count;
    instream->get_32bits_le((U8*)&count);
    // every chunk holds at least its raw first point; the count's entries
    // and the first chunk's start must fit 32-bit indices (the largest
    // count marks a table not yet looked at)
    const I64 most = (table_position - chunks_start) / (point_size ? point_size : 1);
    if (count == U32_MAX || (I64)count > most) throw 1;
    // room for the entries as they are decoded, not for all the count
    // announces: a damaged count costs no more than the entries the table holds
    const U64 entries = (U64)count + 1;
    if (!grow_chunk_starts((entries < TABLE_ENTRIES_FIRST) ? entries : TABLE_ENTRIES_FIRST)) throw 1;
    number_chunks = count;
    *count_read = TRUE;
    chunk_starts[0] = chunks_start;
    if (variable) chunk_totals[0] = 0;
    if (number_chunks > 0)
    {
      dec->init(instream);
      IntegerCompressor ic(dec, 32, 2, 8, 0);
      ic.init_decompressor();
      for (U32 i = 1; i <= number_chunks; i++)
      {
        if (i == alloced_starts && !grow_chunk_starts(((U64)2 * i < entries) ? (U64)2 * i : entries)) throw 1;
        if (variable) chunk_totals[i] = (U32)ic.decompress((i > 1) ? (I32)(U32)chunk_totals[i - 1] : 0, 0);
        chunk_starts[i] = ic.decompress((i > 1) ? (I32)chunk_starts[i - 1] : 0, 1);   // sign-extended
        decoded++;
      }
      dec->done();
    }
  }
  catch (int)
  {
  }

  return decoded;
}

BOOL ChunkedPointReader::read_chunk_table()
{
  I64 chunk_table_start_position;
  try
  {
    instream->get_64bits_le((U8*)&chunk_table_start_position);
  }
  catch (int)
  {
    set_error("end-of-file");
    return FALSE;
  }
  const I64 chunks_start = instream->tell();

  // the writer replaces its placeholder only when it writes the table
  // (compared without adding to a word that may be damaged)
  if (chunk_table_start_position == chunks_start - 8)
  {
    if (variable)
    {
      set_error("compressor was interrupted before writing adaptive chunk table of TNX file");
      return FALSE;
    }
    number_chunks = 256;
    if (!grow_chunk_starts(256)) return FALSE;
    chunk_starts[0] = chunks_start;
    tabled_chunks = 1;
    set_warning("compressor was interrupted before writing chunk table of TNX file");
    return TRUE;
  }

  if (!instream->is_seekable())
  {
    if (variable)
    {
      set_error("adaptive chunk table of TNX file cannot be read from a stream that cannot seek");
      return FALSE;
    }
    // fixed chunks: the chunk starts are found while reading
    number_chunks = 0;
    tabled_chunks = 0;
    return TRUE;
  }

  if (chunk_table_start_position == -1)
  {
    // the writer could not seek: the table position is in the last 8 bytes
    BOOL found = FALSE;
    if (instream->seek_end(8))
    {
      try
      {
        instream->get_64bits_le((U8*)&chunk_table_start_position);
        found = TRUE;
      }
      catch (int)
      {
      }
    }
    if (!found)
    {
      set_error("cannot find the position of the chunk table of TNX file");
      return FALSE;
    }
  }

  BOOL count_read = FALSE;
  const U32 decoded = decode_chunk_table(chunk_table_start_position, chunks_start, &count_read);

  // turn the decoded sizes into running sums; a start that does not
  // increase ends the usable part of the table
  U32 usable = 0;
  for (U32 i = 1; i <= decoded; i++)
  {
    if (variable) chunk_totals[i] += chunk_totals[i - 1];
    // a size that is not positive, or that carries the start past the
    // largest position, is damaged
    if (chunk_starts[i] <= 0 || chunk_starts[i] > I64_MAX - chunk_starts[i - 1]) break;
    chunk_starts[i] += chunk_starts[i - 1];
    usable = i;
  }

  if (!count_read || usable < number_chunks)
  {
    // compare where the table would begin with the length of the stream
    const char* what;
    I64 missing = 0;
    I64 length = -1;
    if (instream->seek_end(0)) length = instream->tell();
    if (length < 0 || chunk_table_start_position < length) what = "corrupt chunk table";
    else if (chunk_table_start_position == length) what = "chunk table is missing. improper use of TNX compressor?";
    else
    {
      what = nullptr;
      missing = chunk_table_start_position - length;
    }
    if (variable)
    {
      if (what) set_error("%s", what);
      else set_error("chunk table and %" PRId64 " bytes are missing. TNX file truncated during copy or transfer?", missing);
      instream->seek(chunks_start);
      return FALSE;
    }
    if (what) set_warning("%s", what);
    else set_warning("chunk table and %" PRId64 " bytes are missing. TNX file truncated during copy or transfer?", missing);
    if (!count_read)
    {
      number_chunks = 256;
      if (!grow_chunk_starts(256)) return FALSE;
      chunk_starts[0] = chunks_start;
    }
    // the first chunk's start is always known
    tabled_chunks = (usable > 0) ? usable : 1;
  }
  else
  {
    tabled_chunks = number_chunks;
  }
  // the chunks whose start and end the table gives can be decoded alone
  count_parallel_chunks(usable);
  return instream->seek(chunks_start);
}

U32 ChunkedPointReader::search_chunk_table(const U64 index, const U32 lower, const U32 upper) const
{
  U32 lo = lower, hi = upper;
  while (lo + 1 != hi)
  {
    U32 mid = lo + (hi - lo) / 2;
    if (index >= chunk_totals[mid]) lo = mid;
    else hi = mid;
  }
  return lo;
}

BOOL ChunkedPointReader::seek(const U64 current_index, const U64 target)
{
  if (instream == nullptr || !instream->is_seekable()) return FALSE;
  if (dec == nullptr)
  {
    // records already in the block are no longer next
    block_count = block_next = 0;
    if (raw_count_known) raw_remaining = (target < raw_total) ? raw_total - target : 0;
    (void)current_index;
    // a header may announce more points than any stream can hold
    if (point_size == 0 || target > (U64)(I64_MAX - point_start) / point_size) return FALSE;
    return instream->seek(point_start + (I64)point_size * (I64)target);
  }
  resume_index = U64_MAX;
  U64 current_point = current_index;
  if (!started)
  {
    if (!init_decoder()) return FALSE;
    chunk_count = 0;
  }
  U64 delta = 0;
  if (chunked && number_chunks > 0 && tabled_chunks > 0)
  {
    U32 target_chunk;
    if (!variable)
    {
      target_chunk = (U32)(target / chunk_size);
      delta = target % chunk_size;
    }
    else
    {
      if (target >= chunk_totals[tabled_chunks]) return FALSE;
      target_chunk = search_chunk_table(target, 0, tabled_chunks);
      delta = target - chunk_totals[target_chunk];
      chunk_size = chunk_totals[target_chunk + 1] - chunk_totals[target_chunk];
    }
    if (parallel_for(target_chunk))
    {
      if (current == PARALLEL && block_chunk == target_chunk && delta < block_count)
      {
        block_next = (U32)delta;
        return TRUE;
      }
      if (take_chunk(target_chunk) && delta < block_count)
      {
        block_next = (U32)delta;
        return TRUE;
      }
      // the chunk does not decode alone as far as the target: from its start the sequential way
      if (!resume_sequential(target_chunk, 0)) return FALSE;
      for (; delta; delta--)
        if (!read(seek_point.point)) return FALSE;
      return TRUE;
    }
    if (current == PARALLEL)
    {
      // leave the decoded records: the branches below then start afresh at a chunk start
      current = NONE;
      current_chunk = block_chunk;
      failed = TRUE;
    }
    if (target_chunk >= tabled_chunks)
    {
      // beyond the known chunks: start at the last known one and read across
      if (current_chunk < tabled_chunks - 1 || failed)
      {
        dec->done();
        current_chunk = tabled_chunks - 1;
        if (!instream->seek(chunk_starts[current_chunk])) return FALSE;
        if (!init_decoder()) return FALSE;
        chunk_count = 0;
      }
      delta += chunk_size * (U64)(target_chunk - current_chunk) - chunk_count;
    }
    else if (current_chunk != target_chunk || current_point > target || failed)
    {
      dec->done();
      current_chunk = target_chunk;
      if (!instream->seek(chunk_starts[current_chunk])) return FALSE;
      if (!init_decoder()) return FALSE;
      chunk_count = 0;
    }
    else
    {
      delta = target - current_point;
    }
  }
  else if (current_point > target || failed)
  {
    dec->done();
    if (!instream->seek(point_start)) return FALSE;
    if (!init_decoder()) return FALSE;
    chunk_count = 0;
    delta = target;
  }
  else
  {
    delta = target - current_point;
  }
  while (delta)
  {
    if (!read(seek_point.point)) return FALSE;
    delta--;
  }
  return TRUE;
}

BOOL ChunkedPointReader::check_end()
{
  if (current == PARALLEL)
  {
    if (block_next == block_count && block_count == block_expected && block_exact)
    {
      // the decoded chunk ended exactly where the next one begins
      current_chunk = block_chunk + 1;
      current = NONE;
      return TRUE;
    }
    // stopped inside the chunk, or it did not end cleanly: check the sequential way
    if (!resume_sequential(block_chunk, block_next)) return FALSE;
  }
  if (current == COMPRESSED)
  {
    dec->done();
    current_chunk++;
    if (current_chunk < tabled_chunks && instream->tell() != chunk_starts[current_chunk])
    {
      set_error("chunk with index %u of %u is corrupt", current_chunk, tabled_chunks);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL ChunkedPointReader::done()
{
  instream = nullptr;
  return TRUE;
}

// ------------------------------------------------------------ decoding ahead

void ChunkedPointReader::count_parallel_chunks(U32 ends_known)
{
  parallel_chunks = 0;
  if (parallel_threads < 2 || !instream->is_seekable()) return;
  U32 n = ends_known;
  // without the total the last chunk's point count is unknown
  if (!variable && !raw_count_known && n == number_chunks && n > 0) n--;
  U32 k = 0;
  for (; k < n; k++)
  {
    const U64 first = variable ? chunk_totals[k] : (U64)k * chunk_size;
    if (raw_count_known && first >= raw_total) break;   // never read
    const U64 count = points_in_chunk(k);
    if (count == 0 || count > U32_MAX) break;
  }
  parallel_chunks = k;
}

U64 ChunkedPointReader::points_in_chunk(U32 chunk) const
{
  if (variable) return chunk_totals[chunk + 1] - chunk_totals[chunk];
  const U64 first = (U64)chunk * chunk_size;
  if (raw_count_known && raw_total - first < chunk_size) return raw_total - first;
  return chunk_size;
}

void ChunkedPointReader::submit_chunk(U32 chunk)
{
  DecodeSlot& slot = slots[chunk % num_slots];
  slot.chunk = chunk;
  slot.count = (U32)points_in_chunk(chunk);
  slot.size = (U64)(chunk_starts[chunk + 1] - chunk_starts[chunk]);
  slot.submitted = FALSE;
  slot.decoded = 0;
  slot.exact = FALSE;
  if (slot.size > MAX_AHEAD_BYTES || (U64)slot.count * point_size > MAX_AHEAD_BYTES) return;
  if (slot.bytes_capacity < slot.size)
  {
    slot.bytes.reset(new U8[slot.size]);
    slot.bytes_capacity = slot.size;
  }
  const U64 record_bytes = (U64)slot.count * point_size;
  if (slot.records_capacity < record_bytes)
  {
    slot.records.reset(new U8[record_bytes]);
    slot.records_capacity = record_bytes;
  }
  try
  {
    if (instream->tell() != chunk_starts[chunk] && !instream->seek(chunk_starts[chunk])) return;
    instream->get_bytes(slot.bytes.get(), (U32)slot.size);
  }
  catch (int)
  {
    return;   // the data end early: the sequential reading of the chunk says how
  }
  slot.submitted = TRUE;
  workers->submit(chunk % num_slots);
}

void ChunkedPointReader::fill_pipeline()
{
  while (pipe_next < parallel_chunks && pipe_next - pipe_first < pipe_window) submit_chunk(pipe_next++);
}

BOOL ChunkedPointReader::take_chunk(U32 chunk)
{
  if (workers == nullptr)
  {
    decoders = new ChunkDecoder*[parallel_threads]();
    for (U32 i = 0; i < parallel_threads; i++)
    {
      decoders[i] = new ChunkDecoder(num_readers, seek_point.items, layered, decompress_selective);
    }
    // two chunks per worker in flight, and the one being handed out
    num_slots = 2 * parallel_threads + 1;
    slots = new DecodeSlot[num_slots];
    workers = new ChunkWorkers(parallel_threads, num_slots, [this](U32 worker, U32 index) {
      DecodeSlot& slot = slots[index];
      slot.decoded = decoders[worker]->decode(slot.bytes.get(), slot.size, slot.count, slot.records.get(), &slot.exact);
    });
    pipe_first = pipe_next = chunk;
    pipe_window = 0;
  }
  if (chunk != pipe_first || pipe_first == pipe_next)
  {
    // not the chunk coming up: start over there, with few chunks ahead at first
    workers->wait_all();
    pipe_first = pipe_next = chunk;
    pipe_window = 1;
  }
  fill_pipeline();
  DecodeSlot& slot = slots[chunk % num_slots];
  if (slot.submitted) workers->wait(chunk % num_slots);
  pipe_first = chunk + 1;
  // reading goes on straight: let more chunks ahead
  if (pipe_window < num_slots - 1) pipe_window = (2 * pipe_window < num_slots - 1) ? 2 * pipe_window : num_slots - 1;
  fill_pipeline();
  current = PARALLEL;
  block = slot.records.get();
  block_count = slot.decoded;
  block_next = 0;
  block_chunk = chunk;
  block_expected = slot.count;
  block_exact = slot.exact;
  return block_count > 0;
}

BOOL ChunkedPointReader::next_block()
{
  const U32 chunk = block_chunk;
  if (block_count == block_expected && block_exact)
  {
    if (parallel_for(chunk + 1))
    {
      if (take_chunk(chunk + 1)) return TRUE;
      resume_sequential(chunk + 1, 0);
      return FALSE;
    }
    finish_parallel();
    return FALSE;
  }
  resume_sequential(chunk, block_count);
  return FALSE;
}

void ChunkedPointReader::finish_parallel()
{
  // as after the sequential reading of the last point of the chunk
  current = COMPRESSED;
  current_chunk = block_chunk;
  if (variable) chunk_size = points_in_chunk(block_chunk);
  chunk_count = chunk_size;
  started = TRUE;
  failed = FALSE;
  if (!instream->seek(chunk_starts[block_chunk + 1])) failed = TRUE;
}

BOOL ChunkedPointReader::resume_sequential(U32 chunk, U32 points)
{
  // the same chunk decoded the sequential way up to the same point
  current = NONE;
  dec->done();
  current_chunk = chunk;
  if (!instream->seek(chunk_starts[chunk]))
  {
    failed = TRUE;
    return FALSE;
  }
  if (!init_decoder()) return FALSE;
  if (variable) chunk_size = points_in_chunk(chunk);
  chunk_count = 0;
  for (U32 i = 0; i < points; i++)
    if (!read(seek_point.point)) return FALSE;
  return TRUE;
}

void ChunkedPointReader::stop_pipeline()
{
  if (workers) workers->wait_all();
  pipe_first = pipe_next = 0;
  block_count = block_next = 0;
}
