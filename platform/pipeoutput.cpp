#include "platform/pipeoutput.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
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

// Whether this process holds a read end of the pipe or FIFO at descriptor fd
// (whose identity st gives): fd itself open for reading as well ("1<> fifo"),
// or another of its descriptors open for reading on the same pipe (both ends
// of a pipe share one inode). Such a pipe never reports its reader gone, and
// what lies in it is read by no one while the run waits.
bool read_end_held(int fd, const struct stat& st)
{
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_WRONLY) return true;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  const int listing = dirfd(dir);
  bool held = false;
  while (!held)
  {
    const struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    char* end = nullptr;
    const long other = strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || other == listing || other == fd || other < 0 || other > INT_MAX) continue;
    struct stat other_st;
    if (fstat((int)other, &other_st) != 0 || other_st.st_dev != st.st_dev || other_st.st_ino != st.st_ino) continue;
    const int other_flags = fcntl((int)other, F_GETFL);
    held = other_flags >= 0 && (other_flags & O_ACCMODE) != O_WRONLY;
  }
  closedir(dir);
  return held;
}

// Seconds of the monotonic clock.
double seconds_now()
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + now.tv_nsec * 1e-9;
}

// The stream the outputs on one pipe make together (a run passes its points
// on to one pipe only: standard output).
struct PipeStream
{
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
  int64_t written = 0;        // bytes the pipe took from every output so far
  int64_t may_close_at = -1;  // the reader may close once it took this many: the needed end of the first output
  bool gone = false;          // the reader closed, having taken `taken` bytes
  int64_t taken = 0;
  int outputs = 0;
  struct Output
  {
    std::string label;
    int64_t needed_end;       // -1: none set (an output that failed)
  };
  std::vector<Output> closed;
};
PipeStream pipe_stream;

// The stream of the pipe at descriptor fd (a new one for another pipe);
// NULL when fd is no pipe or FIFO.
PipeStream* stream_of(int fd, bool make)
{
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return nullptr;
  PipeStream& s = pipe_stream;
  if (s.known && s.device == st.st_dev && s.inode == st.st_ino) return &s;
  if (!make) return nullptr;
  s = PipeStream();
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.known = true;
  return &s;
}
} // namespace

PipeOutput* PipeOutput::open(FILE* file, const std::string& label)
{
  if (file == nullptr) return nullptr;
  const int fd = fileno(file);
  PipeStream* s = stream_of(fd, true);
  if (s == nullptr) return nullptr;
  if (fflush(file) != 0) return nullptr;
  PipeOutput* pipe = new PipeOutput(fd, s->written);
  pipe->label = label;
  cookie_io_functions_t functions = {nullptr, write_function, nullptr, close_function};
  pipe->file = fopencookie(pipe, "wb", functions);
  if (pipe->file == nullptr || setvbuf(pipe->file, nullptr, _IOFBF, 65536) != 0)
  {
    pipe->recorded = true;
    delete pipe;
    return nullptr;
  }
  s->outputs++;
  // a reader that closed the pipe during an earlier output takes nothing of this one
  if (s->gone)
  {
    pipe->reader_gone = true;
    pipe->taken = s->taken;
  }
  return pipe;
}

void PipeOutput::set_needed(int64_t bytes)
{
  needed = bytes;
  if (pipe_stream.may_close_at < 0) pipe_stream.may_close_at = start + bytes;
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
  if (!recorded)
  {
    recorded = true;
    pipe_stream.closed.push_back({label, needed >= 0 ? start + needed : -1});
  }
  return flushed && closed;
}

bool PipeOutput::needed_taken() const
{
  return !reader_gone || (needed >= 0 && taken >= start + needed);
}

int64_t PipeOutput::bytes_not_taken() const
{
  if (!reader_gone || !needed_taken()) return 0;
  return start + accepted + dropped - taken;
}

// Whether the reader, now gone, took the bytes it had to: this output's
// needed ones, or those of the first output of the stream.
bool PipeOutput::reader_took_needed() const
{
  const int64_t must = pipe_stream.may_close_at >= 0 ? pipe_stream.may_close_at : (needed >= 0 ? start + needed : -1);
  if (must < 0 || start + accepted < must) return false;
  const int64_t in_pipe = bytes_in_pipe(fd);
  return in_pipe >= 0 && start + accepted - in_pipe >= must;
}

std::vector<std::string> PipeOutput::outputs_not_taken(FILE* file)
{
  std::vector<std::string> names;
  if (file == nullptr) return names;
  const int fd = fileno(file);
  PipeStream* s = stream_of(fd, false);
  if (s == nullptr || s->outputs < 2) return names;
  // The bytes still in the pipe are taken by a reader that goes on reading,
  // or lost with one that closes it: wait for either, as a write into a full
  // pipe waits for its reader. The write end of a pipe reports POLLERR once
  // no reader is left. A pipe whose read end the run holds itself is read
  // by nobody while it waits (nor reports its reader gone): no wait there.
  // A reader that stays open without taking a byte for no_progress_seconds
  // (one that took the first LAS file and now waits for the run to end)
  // ends the wait as one that closed: the bytes left in the pipe were not
  // taken. The bound counts from the last byte taken, so a slow reader, or
  // one that starts late, is waited for as long as it takes.
  struct stat st;
  if (!s->gone && bytes_in_pipe(fd) > 0 && fstat(fd, &st) == 0 && read_end_held(fd, st)) return names;
  const double no_progress_seconds = 10;
  int64_t last_left = -1;
  double last_progress = seconds_now();
  for (int wait_ms = 1; !s->gone;)
  {
    const int64_t left = bytes_in_pipe(fd);
    if (left <= 0) break;
    if (left != last_left)
    {
      last_left = left;
      last_progress = seconds_now();
    }
    else if (seconds_now() - last_progress >= no_progress_seconds)
    {
      s->gone = true;
      s->taken = s->written - left;
      break;
    }
    struct pollfd p = {fd, 0, 0};
    const int ready = poll(&p, 1, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
    {
      const int64_t now_left = bytes_in_pipe(fd);
      if (now_left > 0)
      {
        s->gone = true;
        s->taken = s->written - now_left;
      }
      break;
    }
    if (wait_ms < 64) wait_ms *= 2;
  }
  if (!s->gone) return names;
  for (const PipeStream::Output& output : s->closed)
    if (output.needed_end >= 0 && s->taken < output.needed_end) names.push_back(output.label);
  return names;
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
    pipe_stream.written += n;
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
    const int64_t unread = bytes_in_pipe(fd);
    taken = start + accepted - (unread < 0 ? 0 : unread);
    pipe_stream.gone = true;
    pipe_stream.taken = taken;
    dropped += (int64_t)(size - done);
    return (long)size;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error == 0) return (long)size;
  errno = error;
  return done ? (long)done : -1;
}
} // namespace platform
