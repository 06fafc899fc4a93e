// Input byte streams: the abstract ByteStreamIn and its file and array forms.
// The end of the data is signalled by throwing the int -1.
#ifndef QUORVANE_BYTESTREAMIN_HPP
#define QUORVANE_BYTESTREAMIN_HPP

#include "mydefs.hpp"
#include <cstdio>

class ByteStreamIn
{
public:
  U64 bit_buffer = 0;
  U32 num_buffer = 0;

  // The next byte like get_byte, without a virtual call while the stream has
  // a window of bytes in memory (an array stream: all of its bytes).
  inline U32 next_byte()
  {
    if (window_next < window_end) return *window_next++;
    return get_byte();
  }

  // The bytes of the window not yet read (none for a stream without one),
  // and taking n of them (n at most window_left()).
  inline I64 window_left() const { return window_end - window_next; }
  inline const U8* window_bytes() const { return window_next; }
  inline void window_skip(U32 n) { window_next += n; }

  virtual U32 get_byte() = 0;
  virtual void get_bytes(U8* bytes, const U32 num_bytes) = 0;
  virtual void get_16bits_le(U8* bytes) = 0;
  virtual void get_32bits_le(U8* bytes) = 0;
  virtual void get_64bits_le(U8* bytes) = 0;
  virtual void get_16bits_be(U8* bytes) = 0;
  virtual void get_32bits_be(U8* bytes) = 0;
  virtual void get_64bits_be(U8* bytes) = 0;
  virtual BOOL is_seekable() const = 0;
  virtual I64 tell() const = 0;
  virtual BOOL seek(const I64 position) = 0;
  virtual BOOL seek_end(const I64 distance = 0) = 0;
  virtual BOOL skip_bytes(const U32 num_bytes);
  // Makes the next num_bytes bytes (at most LOOK_AHEAD_MAX) ready without
  // taking them, waiting for them as a read would: returns how many the
  // stream holds (fewer only where it ends), shown by window_bytes(), or -1
  // for a stream that cannot look ahead. A stream that cannot seek (a pipe)
  // looks at what comes next this way.
  static const U32 LOOK_AHEAD_MAX = 128;
  virtual I64 look_ahead(const U32 num_bytes) { (void)num_bytes; return -1; }
  virtual ~ByteStreamIn() {}
protected:
  // bytes not yet read that lie in memory; empty (both null) for file streams
  const U8* window_next = nullptr;
  const U8* window_end = nullptr;
};

// Reads a borrowed C stream. On a stream that cannot seek (a pipe, standard
// input) the stream counts the bytes it delivered and returns that from tell().
// A stream made by from_here() reads data that begins where the C stream
// stands when it is made (standard input from a file whose first bytes
// someone else read, or the second of two files one after the other): its
// positions count from there, so the positions that the data holds (of its
// records, of a chunk table) are found where the data put them. Bytes looked
// ahead at are held in its window until they are read.
class ByteStreamInFileLE : public ByteStreamIn
{
public:
  ByteStreamInFileLE(FILE* file);
  static ByteStreamInFileLE* from_here(FILE* file);
  U32 get_byte() override;
  void get_bytes(U8* bytes, const U32 num_bytes) override;
  void get_16bits_le(U8* bytes) override;
  void get_32bits_le(U8* bytes) override;
  void get_64bits_le(U8* bytes) override;
  void get_16bits_be(U8* bytes) override;
  void get_32bits_be(U8* bytes) override;
  void get_64bits_be(U8* bytes) override;
  BOOL is_seekable() const override;
  I64 tell() const override;
  BOOL seek(const I64 position) override;
  BOOL seek_end(const I64 distance = 0) override;
  I64 look_ahead(const U32 num_bytes) override;
protected:
  FILE* file;
  BOOL seekable;
  I64 count;         // bytes taken from the C stream (those looked ahead at too)
  U8 swap_buffer[8];
private:
  I64 origin = 0;    // the file position of byte 0 of this stream
  U8 ahead[LOOK_AHEAD_MAX];   // bytes looked ahead at, the window while unread
  void drop_ahead() { window_next = window_end = nullptr; }
};

// The big-endian file stream: its little-endian getters reverse the bytes and
// its big-endian getters copy them, so a reader of big-endian data calls the
// little-endian getters and receives host-order values.
class ByteStreamInFileBE : public ByteStreamInFileLE
{
public:
  ByteStreamInFileBE(FILE* file) : ByteStreamInFileLE(file) {}
  void get_16bits_le(U8* bytes) override { ByteStreamInFileLE::get_16bits_be(bytes); }
  void get_32bits_le(U8* bytes) override { ByteStreamInFileLE::get_32bits_be(bytes); }
  void get_64bits_le(U8* bytes) override { ByteStreamInFileLE::get_64bits_be(bytes); }
  void get_16bits_be(U8* bytes) override { ByteStreamInFileLE::get_16bits_le(bytes); }
  void get_32bits_be(U8* bytes) override { ByteStreamInFileLE::get_32bits_le(bytes); }
  void get_64bits_be(U8* bytes) override { ByteStreamInFileLE::get_64bits_le(bytes); }
};

// Reads a borrowed seekable C stream through a block of its bytes held in
// memory, which the next_byte of a decoder reads without a virtual call. The
// C stream runs ahead of the stream's position by the bytes not yet taken
// from the block: while this stream is in use, nothing else may read or move
// the C stream.
class ByteStreamInFileBlocks : public ByteStreamInFileLE
{
public:
  ByteStreamInFileBlocks(FILE* file);
  ~ByteStreamInFileBlocks() override;
  U32 get_byte() override;
  void get_bytes(U8* bytes, const U32 num_bytes) override;
  I64 tell() const override { return block_start + (window_next - block); }
  BOOL seek(const I64 position) override;
  BOOL seek_end(const I64 distance = 0) override;
  BOOL skip_bytes(const U32 num_bytes) override { return seek(tell() + (I64)num_bytes); }
  // its window is its block; a file of its own seeks instead
  I64 look_ahead(const U32 num_bytes) override { (void)num_bytes; return -1; }
private:
  ByteStreamInFileBlocks(const ByteStreamInFileBlocks&) = delete;
  ByteStreamInFileBlocks& operator=(const ByteStreamInFileBlocks&) = delete;
  void refill();
  BOOL move_to(const I64 offset, int whence);
  U8* block;          // the bytes from file position block_start on
  I64 block_start;
};

// Reads a borrowed byte array; never frees it.
class ByteStreamInArray : public ByteStreamIn
{
public:
  ByteStreamInArray(const U8* data = nullptr, I64 size = 0);
  BOOL init(const U8* data, I64 size);
  U32 get_byte() override;
  void get_bytes(U8* bytes, const U32 num_bytes) override;
  BOOL is_seekable() const override { return TRUE; }
  I64 tell() const override { return window_next - data; }
  BOOL seek(const I64 position) override;
  BOOL seek_end(const I64 distance = 0) override;
  BOOL skip_bytes(const U32 num_bytes) override { return seek(tell() + (I64)num_bytes); }
protected:
  // the current position is window_next; window_end is data + size
  const U8* data;
  I64 size;
};

class ByteStreamInArrayLE : public ByteStreamInArray
{
public:
  ByteStreamInArrayLE(const U8* data = nullptr, I64 size = 0) : ByteStreamInArray(data, size) {}
  void get_16bits_le(U8* bytes) override { get_bytes(bytes, 2); }
  void get_32bits_le(U8* bytes) override { get_bytes(bytes, 4); }
  void get_64bits_le(U8* bytes) override { get_bytes(bytes, 8); }
  void get_16bits_be(U8* bytes) override;
  void get_32bits_be(U8* bytes) override;
  void get_64bits_be(U8* bytes) override;
private:
  U8 swap_buffer[8];
};

#endif
