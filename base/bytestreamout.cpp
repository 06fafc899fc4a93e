/*
 * Implements output streams over a C stream and over a growing heap block; failures return FALSE
 * and never throw. The file stream tracks count, the position relative to its start. For a stream
 * made by from_here it also tracks written_end, the furthest byte written, which bounds seek. A
 * plain seekable file stream defers to the C stream's position. The array stream keeps size (bytes
 * holding data) apart from curr (the write position) and alloc (the capacity), so seeking back and
 * rewriting never shortens it.
 */
#include "bytestreamout.hpp"
#include "platform/platform.hpp"
#include <cstdlib>
#include <cstring>

ByteStreamOutFileLE::ByteStreamOutFileLE(FILE* file) : file(file), count(0), origin(-1), written_end(0)
{
  seekable = platform::file_is_seekable(file);
  // tell() asks the C stream on a seekable file; count still starts at its offset.
  if (seekable) count = platform::ftell64(file);
}

// A negative origin marks a C stream that cannot be patched: the stream is then not seekable and
// counts from 0.
ByteStreamOutFileLE::ByteStreamOutFileLE(FILE* file, I64 origin) : file(file), seekable(origin >= 0), count(0), origin(origin), written_end(0)
{
}

BOOL ByteStreamOutFileLE::can_patch_from_here(FILE* file)
{
  // A descriptor opened for appending writes every byte at the end, so seeking back would not
  // rewrite in place.
  return platform::file_is_seekable(file) && !platform::file_appends(file);
}

ByteStreamOutFileLE* ByteStreamOutFileLE::from_here(FILE* file)
{
  I64 here = -1;
  if (can_patch_from_here(file)) here = platform::ftell64(file);
  // A failed ftell64 also gives -1, and the stream is then not seekable.
  return new ByteStreamOutFileLE(file, here < 0 ? -1 : here);
}

BOOL ByteStreamOutFileLE::put_byte(U8 byte)
{
  // fputc returns the byte on success; anything else is failure and leaves count unchanged.
  if (fputc(byte, file) != (int)byte) return FALSE;
  moved_by(1);
  return TRUE;
}

BOOL ByteStreamOutFileLE::put_bytes(const U8* bytes, U32 num_bytes)
{
  if (num_bytes == 0) return TRUE;
  size_t n = fwrite(bytes, 1, num_bytes, file);
  // count moves by the bytes actually written, even after a short write.
  moved_by((I64)n);
  return (n == num_bytes);
}

BOOL ByteStreamOutFileLE::put_16bits_be(const U8* bytes)
{
  swap_buffer[0] = bytes[1]; swap_buffer[1] = bytes[0];
  return put_bytes(swap_buffer, 2);
}

BOOL ByteStreamOutFileLE::put_32bits_be(const U8* bytes)
{
  for (int i = 0; i < 4; i++) swap_buffer[i] = bytes[3 - i];
  return put_bytes(swap_buffer, 4);
}

BOOL ByteStreamOutFileLE::put_64bits_be(const U8* bytes)
{
  for (int i = 0; i < 8; i++) swap_buffer[i] = bytes[7 - i];
  return put_bytes(swap_buffer, 8);
}

I64 ByteStreamOutFileLE::tell() const
{
  if (!seekable || origin >= 0) return count;
  return platform::ftell64(file);
}

BOOL ByteStreamOutFileLE::seek(const I64 position)
{
  if (!seekable) return FALSE;
  if (origin < 0) return platform::fseek64(file, position, SEEK_SET);
  // only the bytes this stream wrote
  if (position < 0 || position > written_end || !platform::fseek64(file, origin + position, SEEK_SET)) return FALSE;
  // count follows the seek while written_end keeps the furthest end: with 500 bytes written,
  // seek(8) then 4 bytes leave count 12 and written_end 500.
  count = position;
  return TRUE;
}

BOOL ByteStreamOutFileLE::seek_end()
{
  if (!seekable) return FALSE;
  if (origin < 0) return platform::fseek64(file, 0, SEEK_END);
  return seek(written_end);
}

ByteStreamOutArray::ByteStreamOutArray(I64 alloc) : data(nullptr), alloc(0), size(0), curr(0)
{
  if (alloc > 0)
  {
    // A failed malloc leaves alloc 0, and the first put then tries to grow.
    data = (U8*)malloc((size_t)alloc);
    if (data) this->alloc = alloc;
  }
}

ByteStreamOutArray::~ByteStreamOutArray()
{
  if (data) free(data);
}

BOOL ByteStreamOutArray::grow(I64 new_alloc)
{
  U8* grown = (U8*)realloc(data, (size_t)new_alloc);
  if (grown == nullptr) return FALSE;  // the old block stays with the stream
  data = grown;
  alloc = new_alloc;
  return TRUE;
}

BOOL ByteStreamOutArray::put_byte(U8 byte)
{
  if (curr == alloc)
  {
    if (!grow(alloc + 4096)) return FALSE;
  }
  data[curr] = byte;
  // size grows only at the end; overwriting after a seek back leaves it.
  if (curr == size) size++;
  curr++;
  return TRUE;
}

BOOL ByteStreamOutArray::put_bytes(const U8* bytes, U32 num_bytes)
{
  if (curr + (I64)num_bytes > alloc)
  {
    // curr never exceeds alloc, so alloc + num_bytes + 4096 always fits the request.
    if (!grow(alloc + (I64)num_bytes + 4096)) return FALSE;
  }
  if (num_bytes) memcpy(data + curr, bytes, num_bytes);
  curr += num_bytes;
  if (curr > size) size = curr;
  return TRUE;
}

BOOL ByteStreamOutArray::seek(const I64 position)
{
  if (0 <= position && position <= size)
  {
    curr = position;
    return TRUE;
  }
  return FALSE;
}

U8* ByteStreamOutArray::take_data()
{
  // The caller now owns the block and must release it with free(); the stream is left empty, and a
  // later put starts a new block.
  U8* d = data;
  data = nullptr;
  alloc = 0;
  size = 0;
  curr = 0;
  return d;
}

BOOL ByteStreamOutArrayLE::put_16bits_be(const U8* bytes)
{
  swap_buffer[0] = bytes[1]; swap_buffer[1] = bytes[0];
  return put_bytes(swap_buffer, 2);
}

BOOL ByteStreamOutArrayLE::put_32bits_be(const U8* bytes)
{
  for (int i = 0; i < 4; i++) swap_buffer[i] = bytes[3 - i];
  return put_bytes(swap_buffer, 4);
}

BOOL ByteStreamOutArrayLE::put_64bits_be(const U8* bytes)
{
  for (int i = 0; i < 8; i++) swap_buffer[i] = bytes[7 - i];
  return put_bytes(swap_buffer, 8);
}
