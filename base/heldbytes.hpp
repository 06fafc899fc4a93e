// Bytes held back from a stream that cannot be patched (a pipe, a FIFO, a
// descriptor opened for appending) until the writer has completed what it
// must go back into (a header's box and counts, a chunk table): in memory up
// to a bound, then all of them in a temporary file without a name, so that
// memory does not grow with the points. The writer sees them through
// ByteStreamOutTo, as a stream that it can seek in.
#ifndef QUORVANE_HELDBYTES_HPP
#define QUORVANE_HELDBYTES_HPP

#include "bytestreamout.hpp"
#include "mydefs.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class HeldBytes
{
public:
  // The temporary file is made in `folder` (empty: the system's folder of
  // temporary files) once more than `in_memory` bytes are held; `purpose`
  // names the bytes in the message of a temporary file that failed ("the
  // points passed on to stdout").
  HeldBytes(const std::string& folder, I64 in_memory, const char* purpose);
  ~HeldBytes();
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  BOOL put(const U8* bytes, U32 n);
  // Positions count from the first byte held.
  I64 tell() const { return position; }
  I64 size() const { return end; }
  BOOL seekable() const { return TRUE; }
  BOOL seek(I64 to);
  BOOL seek_end() { return seek(end); }

  // Hands every byte held, first to last, to `sink`, which returns FALSE when
  // its stream did not take them (the caller reports that). FALSE after a
  // message when the temporary file cannot be read back.
  BOOL release(const std::function<BOOL(const U8*, size_t)>& sink);
  // TRUE once a failure of the temporary file was reported.
  BOOL failure_reported() const { return failed; }
  // The line that reported it ("" before), for a caller that held standard
  // error back while it failed.
  const std::string& failure_message() const { return message; }

private:
  BOOL move_to_file();
  BOOL temp_file_failed(const char* action);

  const std::string folder;
  const I64 in_memory;
  const std::string purpose;
  std::vector<U8> memory;  // the bytes while no temporary file is made
  FILE* spill = nullptr;   // the temporary file, without a name
  I64 position = 0;
  I64 end = 0;
  BOOL failed = FALSE;
  std::string message;
};

// A writer's view of bytes held for it: forwards every byte to `Target`
// (put, tell, seek, seek_end, seekable), swapping big-endian values. The
// writer deletes its stream; the target stays with its owner.
template <class Target>
class ByteStreamOutTo : public ByteStreamOut
{
public:
  explicit ByteStreamOutTo(Target* target) : target(target) {}
  BOOL put_byte(U8 byte) override { return target->put(&byte, 1); }
  BOOL put_bytes(const U8* bytes, U32 num_bytes) override { return target->put(bytes, num_bytes); }
  BOOL put_16bits_le(const U8* bytes) override { return target->put(bytes, 2); }
  BOOL put_32bits_le(const U8* bytes) override { return target->put(bytes, 4); }
  BOOL put_64bits_le(const U8* bytes) override { return target->put(bytes, 8); }
  BOOL put_16bits_be(const U8* bytes) override { return put_swapped(bytes, 2); }
  BOOL put_32bits_be(const U8* bytes) override { return put_swapped(bytes, 4); }
  BOOL put_64bits_be(const U8* bytes) override { return put_swapped(bytes, 8); }
  BOOL is_seekable() const override { return target->seekable(); }
  I64 tell() const override { return target->tell(); }
  BOOL seek(const I64 position) override { return target->seek(position); }
  BOOL seek_end() override { return target->seek_end(); }

private:
  BOOL put_swapped(const U8* bytes, U32 n)
  {
    U8 swapped[8];
    for (U32 i = 0; i < n; i++) swapped[i] = bytes[n - 1 - i];
    return target->put(swapped, n);
  }
  Target* target;
};

#endif
