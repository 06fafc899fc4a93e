/*
 * Opens, checks and finishes the C streams of the point writers. open_output_file puts a
 * truncating target under platform::guard_output before fopen. finish_output_stream and a failed
 * open release that guard with platform::forget_output. BinaryPointOutput builds on these: each
 * open puts a little-endian byte stream on the C stream and hands it to the caller's start
 * function to write the header. finish deletes that byte stream before the C stream is flushed
 * and, for an owned file, closed.
 */
#include "output/outputstream.hpp"
#include "base/bytestreamout.hpp"
#include "platform/platform.hpp"
#include "platform/outputguard.hpp"
#include "platform/unfinishedoutputs.hpp"

#include <cstdlib>
#include <cstring>

BOOL finish_output_stream(FILE* file, BOOL close_file, const char* name)
{
  if (file == nullptr) return TRUE;
  // A flush that fails, or an error already recorded by any earlier write, makes the result FALSE.
  BOOL ok = (fflush(file) == 0) && !ferror(file);
  // A failing fclose also makes the result FALSE.
  if (close_file && fclose(file) != 0) ok = FALSE;
  // The name is forgotten even when finishing failed.
  if (close_file) platform::forget_output(name);
  if (!ok) fprintf(stderr, "ERROR: writing to '%s' failed\n", name ? name : "stdout");
  return ok;
}

FILE* open_output_file(const char* file_name, const char* mode, U32 io_buffer_size, BOOL* created)
{
  if (created) *created = FALSE;
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return nullptr;
  }
  const BOOL existed = platform::path_exists(file_name);
  // noted before the open that creates or truncates it: a signal from here on
  // removes it
  const BOOL truncates = (mode[0] == 'w');
  // never a file that the run reads nor one it has already written
  if (truncates) platform::guard_output(file_name);
  FILE* file = fopen(file_name, mode);
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name);
    // The guard is dropped again when the open fails.
    if (truncates) platform::forget_output(file_name);
    return nullptr;
  }
  // created becomes TRUE only when the path did not exist before this open.
  if (created) *created = !existed;
  // A size of 0 keeps the default buffer. A setvbuf failure only prints a warning, and the stream
  // is still returned.
  if (io_buffer_size && setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0)
  {
    fprintf(stderr, "WARNING: setvbuf() failed with buffer size %u\n", io_buffer_size);
  }
  return file;
}

BOOL check_binary_output_stream(FILE* file)
{
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: file pointer is zero\n");
    return FALSE;
  }
  // Only standard output is switched to binary mode, and a failure there still returns TRUE.
  if (platform::is_stdout(file) && !platform::set_binary_mode(file))
  {
    fprintf(stderr, "ERROR: cannot set stdout to binary (untranslated) mode\n");
  }
  return TRUE;
}

BinaryPointOutput::~BinaryPointOutput()
{
  free(file_name);
}

BOOL BinaryPointOutput::open(const char* name, U32 io_buffer_size, const std::function<BOOL(ByteStreamOut*)>& start)
{
  BOOL created = FALSE;
  FILE* out = open_output_file(name, "wb", io_buffer_size, &created);
  if (out == nullptr) return FALSE;
  file = out;
  own_file = TRUE;
  free(file_name);
  file_name = strdup(name);
  stream = new ByteStreamOutFileLE(file);
  if (start(stream)) return TRUE;
  delete stream;
  stream = nullptr;
  fclose(file);
  file = nullptr;
  // Only a file that this open created is removed, so a file that existed before stays.
  if (created) platform::remove_regular_file(name);
  return FALSE;
}

BOOL BinaryPointOutput::open(FILE* out, const std::function<BOOL(ByteStreamOut*)>& start)
{
  if (!check_binary_output_stream(out)) return FALSE;
  file = out;
  own_file = FALSE;
  // the count in the header is patched relative to where this output begins
  stream = ByteStreamOutFileLE::from_here(file);
  if (start(stream)) return TRUE;
  delete stream;
  stream = nullptr;
  // The caller's stream is not closed; it is only detached.
  file = nullptr;
  return FALSE;
}

BOOL BinaryPointOutput::finish()
{
  // The byte stream is deleted before finish_output_stream flushes and may close the C stream
  // underneath it.
  delete stream;
  stream = nullptr;
  const BOOL ok = finish_output_stream(file, own_file, file_name);
  file = nullptr;
  return ok;
}
