/*
 * Holds bytes in a vector until a write would pass in_memory, then moves them all into an unnamed
 * temporary file that takes every later write. position and end track the write point and the
 * furthest byte across both stores. seek may move anywhere up to end, and release passes all end
 * bytes to a sink in 1 MiB pieces. The first failure of the temporary file prints one message and
 * sets failed, after which put, seek and release return FALSE.
 */
#include "heldbytes.hpp"

#include "platform/platform.hpp"

#include <cerrno>
#include <cstring>

// An in_memory below 1 is raised to 1.
HeldBytes::HeldBytes(const std::string& folder, I64 in_memory, const char* purpose)
    : folder(folder.empty() ? platform::temp_folder() : folder), in_memory(in_memory < 1 ? 1 : in_memory), purpose(purpose ? purpose : "")
{
}

HeldBytes::~HeldBytes()
{
  if (spill) fclose(spill);
}

BOOL HeldBytes::put(const U8* bytes, U32 n)
{
  if (failed) return FALSE;
  // The move happens on the write that would cross the bound: with in_memory 1000 and position
  // 900, a put of 200 goes to the file.
  if (spill == nullptr && position + (I64)n > in_memory && !move_to_file()) return FALSE;
  if (spill)
  {
    // errno is cleared so that the message names a cause only when fwrite set one.
    errno = 0;
    if (fwrite(bytes, 1, n, spill) != n) return temp_file_failed("write the temporary file");
  }
  else
  {
    const size_t at = (size_t)position;
    // After a seek back, the vector grows only when the write passes its end.
    if (at + n > memory.size()) memory.resize(at + n);
    memcpy(memory.data() + at, bytes, n);
  }
  position += n;
  if (position > end) end = position;
  return TRUE;
}

BOOL HeldBytes::seek(I64 to)
{
  if (failed || to < 0 || to > end) return FALSE;
  errno = 0;
  if (spill && !platform::fseek64(spill, to, SEEK_SET)) return temp_file_failed("seek in the temporary file");
  position = to;
  return TRUE;
}

BOOL HeldBytes::release(const std::function<BOOL(const U8*, size_t)>& sink)
{
  if (failed) return FALSE;
  if (spill == nullptr) return memory.empty() || sink(memory.data(), memory.size());
  errno = 0;
  // Buffered writes must reach the file before it is read back.
  if (fflush(spill) != 0) return temp_file_failed("write the temporary file");
  if (!platform::fseek64(spill, 0, SEEK_SET)) return temp_file_failed("read back the temporary file");
  std::vector<U8> buffer((size_t)1 << 20);
  for (I64 left = end; left > 0;)
  {
    const size_t want = (left < (I64)buffer.size()) ? (size_t)left : buffer.size();
    const size_t got = fread(buffer.data(), 1, want, spill);
    if (got == 0)
    {
      // A zero read without a stream error is an early end with no system cause.
      if (!ferror(spill)) errno = 0;
      return temp_file_failed("read back the temporary file");
    }
    if (!sink(buffer.data(), got)) return FALSE;
    left -= (I64)got;
  }
  return TRUE;
}

// The bytes in memory go into a new temporary file, which takes every byte
// from then on.
BOOL HeldBytes::move_to_file()
{
  errno = 0;
  spill = platform::anonymous_temp_file(folder);
  if (spill == nullptr) return temp_file_failed("make a temporary file");
  if (!memory.empty() && fwrite(memory.data(), 1, memory.size(), spill) != memory.size()) return temp_file_failed("write the temporary file");
  // Swapping with an empty vector frees the memory.
  std::vector<U8>().swap(memory);
  // The file then stands at position, which may lie before its end after a seek back.
  if (!platform::fseek64(spill, position, SEEK_SET)) return temp_file_failed("seek in the temporary file");
  return TRUE;
}

// The one message of a temporary file that failed, with the system's cause
// (left in errno); FALSE.
BOOL HeldBytes::temp_file_failed(const char* action)
{
  const int cause = errno;
  // Only the first failure prints; errno is restored for the caller.
  if (!failed)
  {
    message = std::string("ERROR: cannot ") + action + " in '" + folder + "' for " + purpose + (cause ? std::string(": ") + strerror(cause) : std::string()) + "\n";
    fputs(message.c_str(), stderr);
  }
  failed = TRUE;
  errno = cause;
  return FALSE;
}
