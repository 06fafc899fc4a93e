#include "platform/messagelines.hpp"
#include "platform/platform.hpp"
#include "platform/runnervariables.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The seals of the shared memory: its size is fixed. A child maps only
// memory sealed so, never a file that merely stands at the descriptor.
const int SHARED_SEALS = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

std::atomic<int>* map_flag(int fd)
{
  struct stat s;
  if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_size < (off_t)sizeof(std::atomic<int>)) return nullptr;
  if (fcntl(fd, F_GET_SEALS) != SHARED_SEALS) return nullptr;
  void* memory = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<std::atomic<int>*>(memory);
}

// The flag of the runner when this process is one of its children (the
// variable names the descriptor, which is closed once mapped), else a new
// one that this process hands to the children it starts. The variable counts
// only in a child of the runner (runnervariables.hpp): a caller's descriptor
// is never mapped or written.
void share_flag()
{
  const char* inherited = platform::runner_variable(platform::RUNNER_MESSAGE_LINE_VARIABLE);
  // whoever set it, it is not handed on
  const bool handed = inherited != nullptr;
  const std::string value = handed ? inherited : "";
  unsetenv(platform::RUNNER_MESSAGE_LINE_VARIABLE);
  if (handed)
  {
    char* end = nullptr;
    const long fd = strtol(value.c_str(), &end, 10);
    if (end != nullptr && *end == '\0' && fd > STDERR_FILENO && fd < 1024)
    {
      std::atomic<int>* flag = map_flag((int)fd);
      close((int)fd);
      if (flag != nullptr) line_open = flag;
    }
    return;
  }
  const int created = memfd_create("message_line", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (created < 0) return;
  // away from the low numbers that children are handed descriptors at
  const int fd = fcntl(created, F_DUPFD_CLOEXEC, 10);
  close(created);
  if (fd < 0) return;
  std::atomic<int>* flag =
      (ftruncate(fd, sizeof(std::atomic<int>)) == 0 && fcntl(fd, F_ADD_SEALS, SHARED_SEALS) == 0) ? map_flag(fd) : nullptr;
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
  // the stream writes to descriptor 2: were it closed, a file opened later
  // would take that number and the messages with it
  open_closed_standard_descriptors();
  share_flag();
  cookie_io_functions_t functions = {nullptr, write_message, nullptr, nullptr};
  FILE* stream = fopencookie(nullptr, "w", functions);
  if (stream == nullptr) return;
  setvbuf(stream, nullptr, _IONBF, 0);
  fflush(stderr);
  stderr = stream;
}

void write_whole_message(const char* prefix, const char* format, va_list args, const char* suffix)
{
  std::string text = prefix ? prefix : "";
  if (format != nullptr)
  {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int n = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n >= (int)sizeof(small))
    {
      std::string large((size_t)n + 1, '\0');
      vsnprintf(&large[0], large.size(), format, args);
      large.resize((size_t)n);
      text += large;
    }
    else if (n > 0)
    {
      text += small;
    }
  }
  if (suffix) text += suffix;
  write_whole_message(text);
}

void write_whole_message(const std::string& text)
{
  // an unbuffered stream hands what one call prints to its writer at once
  if (!text.empty()) fwrite(text.data(), 1, text.size(), stderr);
}

int message_line_fd()
{
  return shared_fd;
}

const char* message_line_variable()
{
  return platform::RUNNER_MESSAGE_LINE_VARIABLE;
}
} // namespace platform
