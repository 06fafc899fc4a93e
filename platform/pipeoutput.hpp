// Output to a pipe or FIFO whose reader may close it once it has taken what
// it needs. A closed pipe normally ends the writer by SIGPIPE at its next
// write. Here the writer names how many of its first bytes the reader must
// take: a reader that closes before it has taken them ends the program by
// SIGPIPE exactly as before (or fails the write where SIGPIPE is ignored); a
// reader that closes after taking them lets the program go on, and the bytes
// it did not take are counted instead of written.
#ifndef QUORVANE_PIPEOUTPUT_HPP
#define QUORVANE_PIPEOUTPUT_HPP

#include <cstdint>
#include <cstdio>

namespace platform
{
class PipeOutput
{
public:
  // A C stream over the descriptor of `file` when that is a pipe or a FIFO
  // (NULL otherwise, and when the stream cannot be made). `file` is flushed
  // first; its descriptor stays open after close.
  static PipeOutput* open(FILE* file);
  ~PipeOutput();
  PipeOutput(const PipeOutput&) = delete;
  PipeOutput& operator=(const PipeOutput&) = delete;

  FILE* stream() const { return file; }
  // The reader must take the first `bytes` of the stream (counted from its
  // open). Until this is called it must take everything.
  void set_needed(int64_t bytes) { needed = bytes; }
  // Flushes and closes the C stream; false when a write or the flush failed.
  bool close();
  // The bytes written after the reader closed the pipe, having taken every
  // needed byte, together with those it left unread in the pipe: 0 when the
  // reader took everything.
  int64_t bytes_not_taken() const;

  // for the C stream's write function
  long write_bytes(const char* bytes, size_t size);

private:
  PipeOutput(int fd) : fd(fd) {}
  bool reader_took_needed() const;

  int fd;
  FILE* file = nullptr;
  int64_t needed = -1;      // -1: every byte
  int64_t accepted = 0;     // bytes the descriptor took
  int64_t unread = 0;       // of those, left in the pipe by the reader that closed it
  int64_t dropped = 0;      // bytes written after that reader closed
  bool reader_gone = false;
};
} // namespace platform

#endif
