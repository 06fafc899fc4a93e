/*
 * Implements input byte streams over a C stream and over a borrowed array. Bytes already in memory
 * sit in the base class window (window_next to window_end), which next_byte reads before making
 * any virtual call. The plain file stream uses the window only for bytes it looked ahead at, and
 * otherwise reads the C stream directly, counting bytes so that tell() works on pipes. The block
 * stream keeps a 64 KiB block as its window and maps positions through block_start, while the
 * array stream's window is the whole array. Reads past the end throw int -1, and seeks return
 * FALSE.
 */
#include "bytestreamin.hpp"
#include "platform/platform.hpp"
#include <cstring>

BOOL ByteStreamIn::skip_bytes(const U32 num_bytes)
{
  // On the file stream that cannot seek, seek succeeds only at the current position, so skipping
  // any nonzero count there returns FALSE.
  return seek(tell() + (I64)num_bytes);
}

ByteStreamInFileLE::ByteStreamInFileLE(FILE* file) : file(file), count(0)
{
  seekable = platform::file_is_seekable(file);
  // On a pipe count starts at 0 and counts the bytes delivered; on a seekable file it starts at
  // the C stream's offset.
  if (seekable) count = platform::ftell64(file);
}

ByteStreamInFileLE* ByteStreamInFileLE::from_here(FILE* file)
{
  ByteStreamInFileLE* stream = new ByteStreamInFileLE(file);
  // Positions then count from here: made at file offset 1000, tell() returns 0 and seek(24) moves
  // to offset 1024. On a pipe or at offset 0, origin stays 0.
  if (stream->seekable && stream->count > 0) stream->origin = stream->count;
  return stream;
}

U32 ByteStreamInFileLE::get_byte()
{
  // Bytes looked ahead at come first, so they keep their place before later file bytes.
  if (window_next < window_end) return *window_next++;
  // streams are used by one thread only: no locking per byte
  int c = getc_unlocked(file);
  // End of data or a read error throws, and count is not advanced.
  if (c == EOF) throw int(-1);
  count++;
  return (U32)c;
}

void ByteStreamInFileLE::get_bytes(U8* bytes, const U32 num_bytes)
{
  if (num_bytes == 0) return;
  U32 held = 0;
  if (window_next < window_end)
  {
    // held is the smaller of the window's bytes and num_bytes: 3 looked-ahead bytes and a request
    // for 8 copy 3 from the window and read 5 from the file.
    held = (window_end - window_next < (I64)num_bytes) ? (U32)(window_end - window_next) : num_bytes;
    memcpy(bytes, window_next, held);
    window_next += held;
    if (held == num_bytes) return;
  }
  size_t n = fread(bytes + held, 1, num_bytes - held, file);
  count += (I64)n;
  // count has already taken the bytes that did arrive, so tell() on a pipe still matches what was
  // consumed.
  if (n != num_bytes - held) throw int(-1);
}

void ByteStreamInFileLE::get_16bits_le(U8* bytes) { get_bytes(bytes, 2); }
void ByteStreamInFileLE::get_32bits_le(U8* bytes) { get_bytes(bytes, 4); }
void ByteStreamInFileLE::get_64bits_le(U8* bytes) { get_bytes(bytes, 8); }

void ByteStreamInFileLE::get_16bits_be(U8* bytes)
{
  get_bytes(swap_buffer, 2);
  bytes[0] = swap_buffer[1]; bytes[1] = swap_buffer[0];
}

void ByteStreamInFileLE::get_32bits_be(U8* bytes)
{
  get_bytes(swap_buffer, 4);
  for (int i = 0; i < 4; i++) bytes[i] = swap_buffer[3 - i];
}

void ByteStreamInFileLE::get_64bits_be(U8* bytes)
{
  get_bytes(swap_buffer, 8);
  for (int i = 0; i < 8; i++) bytes[i] = swap_buffer[7 - i];
}

BOOL ByteStreamInFileLE::is_seekable() const
{
  return seekable;
}

I64 ByteStreamInFileLE::tell() const
{
  // count includes looked-ahead bytes not yet taken, so those are subtracted: 100 delivered with 4
  // still in the window gives 96.
  if (!seekable) return count - window_left();
  return platform::ftell64(file) - origin - window_left();
}

BOOL ByteStreamInFileLE::seek(const I64 position)
{
  if (!seekable) return (position == tell());
  // Returning here keeps the look-ahead window, which a real move would discard.
  if (tell() == position) return TRUE;
  // a position past the largest file position (counted from the origin) is
  // in no file
  if (position < 0 || position > I64_MAX - origin) return FALSE;
  // The window's bytes belong to the old position and must be dropped before moving.
  drop_ahead();
  return platform::fseek64(file, origin + position, SEEK_SET);
}

BOOL ByteStreamInFileLE::seek_end(const I64 distance)
{
  if (!seekable) return FALSE;
  drop_ahead();
  // distance counts back from the end of the file; origin plays no part.
  return platform::fseek64(file, -distance, SEEK_END);
}

I64 ByteStreamInFileLE::look_ahead(const U32 num_bytes)
{
  // Requests larger than the ahead buffer return -1 rather than overflow it.
  if (num_bytes > LOOK_AHEAD_MAX) return -1;
  const U32 held = (U32)window_left();
  if (held >= num_bytes) return num_bytes;
  // Unread window bytes move to the front of ahead so that the window stays one run; memmove
  // because they may already lie inside ahead.
  if (held) memmove(ahead, window_next, held);
  const size_t n = fread(ahead + held, 1, num_bytes - held, file);
  count += (I64)n;
  window_next = ahead;
  window_end = ahead + held + n;
  // Held 2 and asked for 10, a stream with only 5 more bytes returns 7.
  return (I64)(held + n);
}

// 64 KiB per refill: few calls into the C library, and a short seek inside
// the block costs no call at all. Reads of 16 KiB or more (blocks of raw
// point records) go straight to the caller's memory, not through the block.
static const U32 FILE_BLOCK_SIZE = 65536;
static const U32 FILE_DIRECT_READ = 16384;

ByteStreamInFileBlocks::ByteStreamInFileBlocks(FILE* file) : ByteStreamInFileLE(file), block(nullptr), block_start(0)
{
  block = new U8[FILE_BLOCK_SIZE];
  // The window is still empty here, so the base tell() gives the C stream's position, where the
  // first block will start.
  block_start = ByteStreamInFileLE::tell();
  window_next = window_end = block;
}

ByteStreamInFileBlocks::~ByteStreamInFileBlocks()
{
  delete[] block;
}

void ByteStreamInFileBlocks::refill()
{
  // block_start skips the whole old block (window_end - block bytes, whether or not all were
  // read), so a full block at 0 puts the next at 65536.
  block_start += window_end - block;
  const size_t n = fread(block, 1, FILE_BLOCK_SIZE, file);
  window_next = block;
  // Near the end the block is short; zero bytes leave the window empty, which the callers treat as
  // the end of data.
  window_end = block + n;
}

U32 ByteStreamInFileBlocks::get_byte()
{
  if (window_next == window_end)
  {
    refill();
    if (window_next == window_end) throw int(-1);
  }
  return *window_next++;
}

void ByteStreamInFileBlocks::get_bytes(U8* bytes, const U32 num_bytes)
{
  U32 left = num_bytes;
  while (left)
  {
    U32 n = (U32)(window_end - window_next);
    if (n == 0)
    {
      if (left >= FILE_DIRECT_READ)
      {
        // block_start first skips the drained block, then the bytes read directly, so the empty
        // window stands at the C stream's position and tell() still adds up.
        block_start += window_end - block;
        window_next = window_end = block;
        const size_t got = fread(bytes, 1, left, file);
        block_start += (I64)got;
        if (got != left) throw int(-1);
        return;
      }
      refill();
      n = (U32)(window_end - window_next);
      if (n == 0) throw int(-1);
    }
    if (n > left) n = left;
    memcpy(bytes, window_next, n);
    window_next += n;
    bytes += n;
    left -= n;
  }
}

BOOL ByteStreamInFileBlocks::seek(const I64 position)
{
  // Any position from the block's start to one past its last byte only moves window_next:
  // block_start 65536 with 65536 bytes serves 65536 to 131072 without calling the C library.
  if (block_start <= position && position <= block_start + (window_end - block))
  {
    window_next = block + (position - block_start);
    return TRUE;
  }
  return move_to(position, SEEK_SET);
}

BOOL ByteStreamInFileBlocks::seek_end(const I64 distance)
{
  return move_to(-distance, SEEK_END);
}

BOOL ByteStreamInFileBlocks::move_to(const I64 offset, int whence)
{
  // the C stream stands at the end of the block: a failed move must leave
  // the stream where its reader was
  const I64 position = tell();
  window_next = window_end = block;
  if (platform::fseek64(file, offset, whence))
  {
    // On success the C stream's new position becomes the start of the next block.
    block_start = ByteStreamInFileLE::tell();
    return TRUE;
  }
  // The C stream goes back to the reader's old position, and the empty window refills from there.
  platform::fseek64(file, position, SEEK_SET);
  block_start = position;
  return FALSE;
}

ByteStreamInArray::ByteStreamInArray(const U8* data, I64 size) : data(nullptr), size(0)
{
  init(data, size);
}

BOOL ByteStreamInArray::init(const U8* data, I64 size)
{
  BOOL ok = TRUE;
  // A null array is taken only as empty: size becomes 0, and init returns FALSE when a nonzero
  // size was given.
  if (data)
  {
    this->data = data;
    this->size = size;
  }
  else
  {
    this->data = nullptr;
    this->size = 0;
    ok = (size == 0);
  }
  window_next = this->data;
  window_end = this->data + this->size;
  return ok;
}

U32 ByteStreamInArray::get_byte()
{
  if (window_next >= window_end) throw int(-1);
  return *window_next++;
}

void ByteStreamInArray::get_bytes(U8* bytes, const U32 num_bytes)
{
  // When too few bytes remain, nothing is copied and the position stays put.
  if ((I64)num_bytes > window_end - window_next) throw int(-1);
  if (num_bytes) memcpy(bytes, window_next, num_bytes);
  window_next += num_bytes;
}

BOOL ByteStreamInArray::seek(const I64 position)
{
  // A position equal to size is the end, where the next read throws.
  if (0 <= position && position <= size)
  {
    window_next = data + position;
    return TRUE;
  }
  return FALSE;
}

BOOL ByteStreamInArray::seek_end(const I64 distance)
{
  if (0 <= distance && distance <= size)
  {
    // Size 100 and distance 4 put the position at 96.
    window_next = data + (size - distance);
    return TRUE;
  }
  return FALSE;
}

void ByteStreamInArrayLE::get_16bits_be(U8* bytes)
{
  get_bytes(swap_buffer, 2);
  bytes[0] = swap_buffer[1]; bytes[1] = swap_buffer[0];
}

void ByteStreamInArrayLE::get_32bits_be(U8* bytes)
{
  get_bytes(swap_buffer, 4);
  for (int i = 0; i < 4; i++) bytes[i] = swap_buffer[3 - i];
}

void ByteStreamInArrayLE::get_64bits_be(U8* bytes)
{
  get_bytes(swap_buffer, 8);
  for (int i = 0; i < 8; i++) bytes[i] = swap_buffer[7 - i];
}
