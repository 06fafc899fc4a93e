// Finishing the C streams of the point writers: a write error that the C
// library only reports when its buffer is flushed (a full disk, a closed
// pipe) must reach the caller, so every writer ends its stream here.
#ifndef QUORVANE_OUTPUTSTREAM_HPP
#define QUORVANE_OUTPUTSTREAM_HPP

#include "base/mydefs.hpp"

#include <cstdio>
#include <functional>

class ByteStreamOut;

// Flushes the stream and, when close_file is TRUE, closes it: the output is
// finished (no longer removed when the program is ended by a signal). FALSE
// (after "ERROR: writing to '%s' failed\n" with the name, or "stdout") when
// an earlier write, the flush or the close failed.
BOOL finish_output_stream(FILE* file, BOOL close_file, const char* name);

// Opens a file for writing ("wb" or "w") with an optional stream buffer size
// (0 keeps the C library's), printing the writers' common messages:
// "ERROR: file name pointer is zero\n", "ERROR: cannot open file '%s'\n" and
// "WARNING: setvbuf() failed with buffer size %u\n".
// *created (when given) tells whether the open made a new file, so that a
// writer whose open fails afterwards removes only what it created. A file the
// open creates is noted as unfinished (platform/unfinishedoutputs.hpp) until
// finish_output_stream closes it or it is removed.
FILE* open_output_file(const char* file_name, const char* mode, U32 io_buffer_size, BOOL* created = nullptr);

// Checks a stream handed to a binary writer: "ERROR: file pointer is zero\n"
// and FALSE when there is none; standard output is switched to binary mode
// ("ERROR: cannot set stdout to binary (untranslated) mode\n" when that
// fails, and writing goes on).
BOOL check_binary_output_stream(FILE* file);

// The output of the binary point writers: a C stream (their own file or the
// caller's stream), its name for messages, and the little-endian byte stream
// on it that the header and the records go to.
class BinaryPointOutput
{
public:
  FILE* file = nullptr;
  BOOL own_file = FALSE;
  char* file_name = nullptr;  // for messages; NULL on standard output
  ByteStreamOut* stream = nullptr;

  BinaryPointOutput() = default;
  BinaryPointOutput(const BinaryPointOutput&) = delete;
  BinaryPointOutput& operator=(const BinaryPointOutput&) = delete;
  ~BinaryPointOutput();

  // Opens the named file with open_output_file ("wb") and lets start write
  // the header to the byte stream on it. When start fails, the byte stream is
  // deleted and the file closed and, when this open made it, removed (a file
  // that was there before stays).
  BOOL open(const char* name, U32 io_buffer_size, const std::function<BOOL(ByteStreamOut*)>& start);
  // The same on the caller's stream (see check_binary_output_stream), which
  // stays open when start fails.
  BOOL open(FILE* out, const std::function<BOOL(ByteStreamOut*)>& start);
  // Deletes the byte stream and finishes the C stream with
  // finish_output_stream (closing it when it is the own file): FALSE after a
  // write error.
  BOOL finish();
};

#endif
