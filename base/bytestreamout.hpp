// Output byte streams: the abstract ByteStreamOut and its file, array and nil forms.
// Output streams never throw; their operations return FALSE on failure.
#ifndef QUORVANE_BYTESTREAMOUT_HPP
#define QUORVANE_BYTESTREAMOUT_HPP

#include "mydefs.hpp"
#include <cstdio>

class ByteStreamOut
{
public:
  U64 bit_buffer = 0;
  U32 num_buffer = 0;

  virtual BOOL put_byte(U8 byte) = 0;
  virtual BOOL put_bytes(const U8* bytes, U32 num_bytes) = 0;
  virtual BOOL put_16bits_le(const U8* bytes) = 0;
  virtual BOOL put_32bits_le(const U8* bytes) = 0;
  virtual BOOL put_64bits_le(const U8* bytes) = 0;
  virtual BOOL put_16bits_be(const U8* bytes) = 0;
  virtual BOOL put_32bits_be(const U8* bytes) = 0;
  virtual BOOL put_64bits_be(const U8* bytes) = 0;
  virtual BOOL is_seekable() const = 0;
  virtual I64 tell() const = 0;
  virtual BOOL seek(const I64 position) = 0;
  virtual BOOL seek_end() = 0;
  virtual ~ByteStreamOut() {}
};

// Writes to a borrowed C stream. On a stream that cannot seek (standard output,
// a pipe) it counts the bytes written and returns that count from tell(), so
// positions recorded while writing (chunk sizes, table offsets) stay right.
//
// A stream made by from_here() shares its descriptor with whatever the caller
// wrote before or writes after (standard output after a prefix, two runs on
// one descriptor, a longer file opened for reading and writing): its
// positions count from where the C stream stood when it was made, seek()
// reaches only the bytes it wrote itself and seek_end() returns to the end of
// those, not to the end of the file. A descriptor opened for appending
// cannot rewrite anything in place and is taken as a stream that cannot seek.
class ByteStreamOutFileLE : public ByteStreamOut
{
public:
  ByteStreamOutFileLE(FILE* file);
  static ByteStreamOutFileLE* from_here(FILE* file);
  // Whether a stream from_here() on this C stream can seek back to patch
  // what it wrote.
  static BOOL can_patch_from_here(FILE* file);
  BOOL put_byte(U8 byte) override;
  BOOL put_bytes(const U8* bytes, U32 num_bytes) override;
  BOOL put_16bits_le(const U8* bytes) override { return put_bytes(bytes, 2); }
  BOOL put_32bits_le(const U8* bytes) override { return put_bytes(bytes, 4); }
  BOOL put_64bits_le(const U8* bytes) override { return put_bytes(bytes, 8); }
  BOOL put_16bits_be(const U8* bytes) override;
  BOOL put_32bits_be(const U8* bytes) override;
  BOOL put_64bits_be(const U8* bytes) override;
  BOOL is_seekable() const override { return seekable; }
  I64 tell() const override;
  BOOL seek(const I64 position) override;
  BOOL seek_end() override;
  FILE* get_file() const { return file; }
protected:
  FILE* file;
  BOOL seekable;
  I64 count;
  U8 swap_buffer[8];
private:
  ByteStreamOutFileLE(FILE* file, I64 origin);
  void moved_by(I64 n)
  {
    count += n;
    if (count > written_end) written_end = count;
  }
  // from_here(): the file position of byte 0 of this stream; -1 otherwise
  I64 origin;
  // from_here(): the end of the bytes written, relative to origin
  I64 written_end;
};

// Writes into a block that the stream owns and grows (C allocator).
class ByteStreamOutArray : public ByteStreamOut
{
public:
  ByteStreamOutArray(I64 alloc = 4096);
  ~ByteStreamOutArray() override;
  BOOL put_byte(U8 byte) override;
  BOOL put_bytes(const U8* bytes, U32 num_bytes) override;
  BOOL is_seekable() const override { return TRUE; }
  I64 tell() const override { return curr; }
  BOOL seek(const I64 position) override;
  BOOL seek_end() override { curr = size; return TRUE; }
  U8* get_data() const { return data; }
  I64 get_size() const { return size; }
  I64 get_alloc() const { return alloc; }
  U8* take_data();
protected:
  BOOL grow(I64 new_alloc);
  U8* data;
  I64 alloc;
  I64 size;
  I64 curr;
};

class ByteStreamOutArrayLE : public ByteStreamOutArray
{
public:
  ByteStreamOutArrayLE(I64 alloc = 4096) : ByteStreamOutArray(alloc) {}
  BOOL put_16bits_le(const U8* bytes) override { return put_bytes(bytes, 2); }
  BOOL put_32bits_le(const U8* bytes) override { return put_bytes(bytes, 4); }
  BOOL put_64bits_le(const U8* bytes) override { return put_bytes(bytes, 8); }
  BOOL put_16bits_be(const U8* bytes) override;
  BOOL put_32bits_be(const U8* bytes) override;
  BOOL put_64bits_be(const U8* bytes) override;
private:
  U8 swap_buffer[8];
};

// Counts the bytes put into it and stores nothing.
class ByteStreamOutNil : public ByteStreamOut
{
public:
  ByteStreamOutNil() : num_bytes(0) {}
  BOOL put_byte(U8) override { num_bytes++; return TRUE; }
  BOOL put_bytes(const U8*, U32 n) override { num_bytes += n; return TRUE; }
  BOOL put_16bits_le(const U8*) override { num_bytes += 2; return TRUE; }
  BOOL put_32bits_le(const U8*) override { num_bytes += 4; return TRUE; }
  BOOL put_64bits_le(const U8*) override { num_bytes += 8; return TRUE; }
  BOOL put_16bits_be(const U8*) override { num_bytes += 2; return TRUE; }
  BOOL put_32bits_be(const U8*) override { num_bytes += 4; return TRUE; }
  BOOL put_64bits_be(const U8*) override { num_bytes += 8; return TRUE; }
  BOOL is_seekable() const override { return TRUE; }
  I64 tell() const override { return num_bytes; }
  BOOL seek(const I64) override { return TRUE; }
  BOOL seek_end() override { return TRUE; }
private:
  I64 num_bytes;
};

#endif
