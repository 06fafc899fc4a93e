#include "platform/pipeoutput.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
ssize_t write_function(void* cookie, const char* bytes, size_t size)
{
  return (ssize_t)static_cast<PipeOutput*>(cookie)->write_bytes(bytes, size);
}

int close_function(void*)
{
  return 0;   // the descriptor belongs to the caller
}

bool pipe_signal_pending()
{
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
}

// Bytes still in the pipe of descriptor fd; -1 when unknown.
int64_t bytes_in_pipe(int fd)
{
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0 || n < 0) return -1;
  return n;
}
} // namespace

PipeOutput* PipeOutput::open(FILE* file)
{
  if (file == nullptr) return nullptr;
  const int fd = fileno(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return nullptr;
  if (fflush(file) != 0) return nullptr;
  PipeOutput* pipe = new PipeOutput(fd);
  cookie_io_functions_t functions = {nullptr, write_function, nullptr, close_function};
  pipe->file = fopencookie(pipe, "wb", functions);
  if (pipe->file == nullptr || setvbuf(pipe->file, nullptr, _IOFBF, 65536) != 0)
  {
    delete pipe;
    return nullptr;
  }
  return pipe;
}

PipeOutput::~PipeOutput()
{
  close();
}

bool PipeOutput::close()
{
  if (file == nullptr) return true;
  const bool flushed = fflush(file) == 0;
  const bool closed = fclose(file) == 0;
  file = nullptr;
  return flushed && closed;
}

int64_t PipeOutput::bytes_not_taken() const
{
  return reader_gone ? unread + dropped : 0;
}

bool PipeOutput::reader_took_needed() const
{
  if (needed < 0 || accepted < needed) return false;
  const int64_t in_pipe = bytes_in_pipe(fd);
  return in_pipe >= 0 && accepted - in_pipe >= needed;
}

long PipeOutput::write_bytes(const char* bytes, size_t size)
{
  if (reader_gone)
  {
    dropped += (int64_t)size;
    return (long)size;
  }
  // SIGPIPE is held back while writing: a write to a pipe whose reader has
  // closed it raises the signal (also one that wrote part of its bytes
  // before). When that reader took every needed byte, the signal is taken
  // away and the rest is dropped; otherwise letting it through ends the
  // program as a write to a closed pipe always does.
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const bool pending_before = pipe_signal_pending();
  size_t done = 0;
  int error = 0;
  while (done < size)
  {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0)
    {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += (size_t)n;
    accepted += n;
  }
  const bool reader_closed = error == EPIPE || (!pending_before && pipe_signal_pending());
  if (reader_closed && reader_took_needed())
  {
    if (!pending_before)
    {
      const struct timespec none = {0, 0};
      sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    reader_gone = true;
    unread = bytes_in_pipe(fd);
    if (unread < 0) unread = 0;
    dropped += (int64_t)(size - done);
    return (long)size;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error == 0) return (long)size;
  errno = error;
  return done ? (long)done : -1;
}
} // namespace platform
