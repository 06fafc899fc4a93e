// Output to a pipe or FIFO whose reader may close it once it has taken what
// it needs. A closed pipe normally ends the writer by SIGPIPE at its next
// write. Here the writer names how many of its first bytes the reader must
// take: a reader that closes before it has taken them ends the program by
// SIGPIPE exactly as before (or fails the write where SIGPIPE is ignored); a
// reader that closes after taking them lets the program go on, and the bytes
// it did not take are counted instead of written.
//
// Outputs opened one after another on the same pipe (one per input) make one
// stream. Once the reader has taken the needed bytes of the first of them, it
// may close the pipe anywhere: the outputs from there on are dropped, and
// outputs_not_taken() names those whose needed bytes it did not take.
#ifndef QUORVANE_PIPEOUTPUT_HPP
#define QUORVANE_PIPEOUTPUT_HPP

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform
{
class PipeOutput
{
public:
  // A C stream over the descriptor of `file` when that is a pipe or a FIFO
  // (NULL otherwise, and when the stream cannot be made). `file` is flushed
  // first; its descriptor stays open after close. `label` names the output
  // in outputs_not_taken().
  static PipeOutput* open(FILE* file, const std::string& label = std::string());
  ~PipeOutput();
  PipeOutput(const PipeOutput&) = delete;
  PipeOutput& operator=(const PipeOutput&) = delete;

  FILE* stream() const { return file; }
  // The reader must take the first `bytes` of this output (counted from its
  // open). Until this is called it must take everything.
  void set_needed(int64_t bytes);
  // Flushes and closes the C stream; false when a write or the flush failed.
  bool close();
  // The bytes written after the reader closed the pipe, having taken every
  // needed byte of this output, together with those it left unread in the
  // pipe: 0 when the reader took everything, and when it closed before
  // taking the needed bytes (after those of an earlier output).
  int64_t bytes_not_taken() const;

  // At the end of the run: the labels of the outputs on the pipe of `file`
  // whose needed bytes its reader did not take, in the order they were
  // opened. With several outputs on the pipe, this first waits until the
  // reader has taken every byte written or closed the pipe: the last outputs
  // may lie in the pipe unread by a reader that stops after the first one.
  // A reader that takes no byte for ten seconds without closing the pipe
  // (one that waits for the run to end) ends the wait as one that closed;
  // where this process holds a read end of the pipe itself there is no wait,
  // and nothing to name. A single output is left as it ended (nothing to
  // name: a reader that closed before its needed bytes ended the program).
  static std::vector<std::string> outputs_not_taken(FILE* file);

  // for the C stream's write function
  long write_bytes(const char* bytes, size_t size);

private:
  PipeOutput(int fd, int64_t start) : fd(fd), start(start) {}
  bool reader_took_needed() const;
  bool needed_taken() const;

  int fd;
  FILE* file = nullptr;
  int64_t start;            // the stream's bytes before this output
  int64_t needed = -1;      // -1: every byte
  int64_t accepted = 0;     // bytes the descriptor took
  int64_t dropped = 0;      // bytes written after that reader closed
  int64_t taken = 0;        // stream bytes the reader took before it closed
  bool reader_gone = false;
  bool recorded = false;    // counted into the stream at close
  std::string label;
};
} // namespace platform

#endif
