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
class ByteStreamOutFileLE : public ByteStreamOut
{
public:
  ByteStreamOutFileLE(FILE* file);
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
