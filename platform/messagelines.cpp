#include "platform/messagelines.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Nonzero while the last byte written to standard error is not a line end.
// The processes of one run (a -cores parent and its children) write to one
// standard error, so the flag lies in memory they share: an ERROR of the
// parent starts its own line also after a child's open warning.
std::atomic<int> own_flag{0};
std::atomic<int>* line_open = &own_flag;
// The descriptor of the shared memory that children are handed, -1 when none
int shared_fd = -1;

const char* const SHARED_VARIABLE = "QUORVANE_MESSAGE_LINE_FD";

std::atomic<int>* map_flag(int fd)
{
  struct stat s;
  if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_size < (off_t)sizeof(std::atomic<int>)) return nullptr;
  void* memory = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<std::atomic<int>*>(memory);
}

// The flag of the parent when this process was started with it (the
// variable names the descriptor, which is closed once mapped), else a new
// one that this process hands to the children it starts.
void share_flag()
{
  const char* inherited = getenv(SHARED_VARIABLE);
  if (inherited != nullptr)
  {
    char* end = nullptr;
    const long fd = strtol(inherited, &end, 10);
    unsetenv(SHARED_VARIABLE);
    if (end != nullptr && *end == '\0' && fd > STDERR_FILENO && fd < 1024)
    {
      std::atomic<int>* flag = map_flag((int)fd);
      close((int)fd);
      if (flag != nullptr) line_open = flag;
    }
    return;
  }
  const int created = memfd_create("message_line", MFD_CLOEXEC);
  if (created < 0) return;
  // away from the low numbers that children are handed descriptors at
  const int fd = fcntl(created, F_DUPFD_CLOEXEC, 10);
  close(created);
  if (fd < 0) return;
  std::atomic<int>* flag = (ftruncate(fd, sizeof(std::atomic<int>)) == 0) ? map_flag(fd) : nullptr;
  if (flag == nullptr)
  {
    close(fd);
    return;
  }
  flag->store(0);
  line_open = flag;
  shared_fd = fd;
}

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
  if (line_open->load() != 0 && size >= 5 && memcmp(data, "ERROR", 5) == 0 && write_all("\n", 1)) line_open->store(0);
  if (!write_all(data, size)) return -1;
  line_open->store(data[size - 1] != '\n' ? 1 : 0);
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
  share_flag();
  cookie_io_functions_t functions = {nullptr, write_message, nullptr, nullptr};
  FILE* stream = fopencookie(nullptr, "w", functions);
  if (stream == nullptr) return;
  setvbuf(stream, nullptr, _IONBF, 0);
  fflush(stderr);
  stderr = stream;
}

int message_line_fd()
{
  return shared_fd;
}

const char* message_line_variable()
{
  return SHARED_VARIABLE;
}
} // namespace platform
