#include "platform/messagelines.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace
{
// TRUE while the last byte written to standard error is not a line end
bool line_open = false;

bool write_all(const char* data, size_t size)
{
  while (size > 0)
  {
    const ssize_t n = write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= (size_t)n;
  }
  return true;
}

// Every message reaches this function in one piece (an unbuffered stream
// hands over what one call printed at once; only a message of more than 8 KB
// comes in several pieces, and its first one holds its beginning).
ssize_t write_message(void*, const char* data, size_t size)
{
  if (size == 0) return 0;
  if (line_open && size >= 5 && memcmp(data, "ERROR", 5) == 0 && write_all("\n", 1)) line_open = false;
  if (!write_all(data, size)) return -1;
  line_open = (data[size - 1] != '\n');
  return (ssize_t)size;
}
} // namespace

namespace platform
{
void start_error_lines_on_new_lines()
{
  static bool started = false;
  if (started) return;
  started = true;
  cookie_io_functions_t functions = {nullptr, write_message, nullptr, nullptr};
  FILE* stream = fopencookie(nullptr, "w", functions);
  if (stream == nullptr) return;
  setvbuf(stream, nullptr, _IONBF, 0);
  fflush(stderr);
  stderr = stream;
}
} // namespace platform
