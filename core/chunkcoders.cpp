/*
 * Drives the item codecs of one chunk. Each coder builds one writer or reader per item through the
 * factory, keeps the item's byte offset in the record, and for every point after the first calls
 * them in file order with a context that starts at 0 and that each codec may change for the ones
 * after it. The encoder takes a whole array through encode or records one by one through begin,
 * add and end; the decoder works on a whole chunk in memory and stops at the first read that
 * throws.
 */
#include "core/chunkcoders.hpp"

#include "core/chunkedpointcodecs.hpp"
#include "compression/arithmeticdecoder.hpp"
#include "compression/arithmeticencoder.hpp"
#include "compression/compresseditem.hpp"
#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"

#include <cstring>

ChunkEncoder::ChunkEncoder(U32 num_items, const LASitem* item_list, BOOL layered)
  : offsets(num_items), point_size(0), layered(layered), valid(TRUE), enc(new ArithmeticEncoder()),
    writers(num_items, nullptr), items(num_items, nullptr), out(nullptr), count(0)
{
  // Offsets are running sums of the item sizes: sizes 20, 8 and 6 give offsets 0, 20, 28 and a
  // point size of 34.
  for (U32 i = 0; i < num_items; i++)
  {
    offsets[i] = point_size;
    point_size += item_list[i].size;
    writers[i] = create_compressed_item_writer(item_list[i], enc);
    // An unsupported item leaves the coder invalid, and begin and decode then refuse to work.
    if (writers[i] == nullptr) valid = FALSE;
  }
}

ChunkEncoder::~ChunkEncoder()
{
  for (CompressedItemWriter* w : writers) delete w;
  delete enc;
}

BOOL ChunkEncoder::encode(const U8* records, U32 n, ByteStreamOut* stream)
{
  // A chunk needs its first point; the record address is computed in size_t, so the product of
  // point size and index does not wrap 32 bits.
  if (n == 0 || !begin(records, stream)) return FALSE;
  for (U32 p = 1; p < n; p++)
    if (!add(records + (size_t)point_size * p)) return FALSE;
  return end();
}

BOOL ChunkEncoder::begin(const U8* first, ByteStreamOut* stream)
{
  if (!valid) return FALSE;
  out = stream;
  count = 1;
  U32 context = 0;
  // the first point raw, and the start value of every codec
  if (!out->put_bytes(first, point_size)) return FALSE;
  for (size_t i = 0; i < writers.size(); i++)
  {
    items[i] = first + offsets[i];
    // Each writer takes its item of the first point as the prediction for the second.
    writers[i]->init(items[i], context);
  }
  // The arithmetic coder starts only after the raw first point, so its output follows those bytes.
  return enc->init(out);
}

BOOL ChunkEncoder::add(const U8* record)
{
  // The context restarts at 0 for every point.
  U32 context = 0;
  for (size_t i = 0; i < writers.size(); i++)
    if (!writers[i]->write(record + offsets[i], context)) return FALSE;
  count++;
  return TRUE;
}

BOOL ChunkEncoder::end()
{
  if (layered)
  {
    // Layered order: the point count, then every writer's layer sizes, then every writer's layer
    // bytes, in item order; decode reads in that order.
    if (!out->put_32bits_le((const U8*)&count)) return FALSE;
    for (CompressedItemWriter* w : writers) w->chunk_sizes();
    for (CompressedItemWriter* w : writers) w->chunk_bytes();
  }
  else
  {
    enc->done();
  }
  return TRUE;
}

ChunkDecoder::ChunkDecoder(U32 num_items, const LASitem* item_list, BOOL layered, U32 decompress_selective)
  : offsets(num_items), point_size(0), layered(layered), valid(TRUE), dec(new ArithmeticDecoder()),
    readers(num_items, nullptr), items(num_items, nullptr)
{
  for (U32 i = 0; i < num_items; i++)
  {
    offsets[i] = point_size;
    point_size += item_list[i].size;
    readers[i] = create_compressed_item_reader(item_list[i], dec, decompress_selective);
    if (readers[i] == nullptr) valid = FALSE;
  }
}

ChunkDecoder::~ChunkDecoder()
{
  for (CompressedItemReader* r : readers) delete r;
  delete dec;
}

U32 ChunkDecoder::decode(const U8* bytes, U64 size, U32 count, U8* records, BOOL* exact)
{
  *exact = FALSE;
  // No usable readers or no points asked for: nothing is decoded.
  if (!valid || count == 0) return 0;
  const U32 n = (U32)readers.size();
  ByteStreamInArrayLE in(bytes, (I64)size);
  U32 decoded = 0;
  try
  {
    U32 context = 0;
    // The raw first point goes straight into the first record, and the items point into it for the
    // readers' init.
    in.get_bytes(records, point_size);
    for (U32 i = 0; i < n; i++) items[i] = records + offsets[i];
    if (layered)
    {
      // The order of arithmetic decoder start, point count, layer sizes and reader init mirrors
      // the encoder; in the non-layered branch the readers are initialised before the decoder
      // starts.
      dec->init(&in, FALSE);
      U32 stored;
      in.get_32bits_le((U8*)&stored);
      for (U32 i = 0; i < n; i++) readers[i]->chunk_sizes();
      for (U32 i = 0; i < n; i++) readers[i]->init(items[i], context);
    }
    else
    {
      for (U32 i = 0; i < n; i++) readers[i]->init(items[i], context);
      dec->init(&in);
    }
    decoded = 1;
    // the codecs write every byte of their item, so a record needs nothing
    // of the one before it
    U8* record = records;
    // decoded counts only finished records, so a throw inside a record leaves it uncounted.
    for (; decoded < count; decoded++)
    {
      record += point_size;
      context = 0;
      for (U32 i = 0; i < n; i++) readers[i]->read(record + offsets[i], context);
    }
    dec->done();
    *exact = (in.tell() == (I64)size);
  }
  catch (int)
  {
    // An int thrown by a read ends decoding; the points already finished are still returned and
    // *exact stays FALSE.
    dec->done();
  }
  return decoded;
}
