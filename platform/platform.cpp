#include "platform.hpp"
#include "unfinishedoutputs.hpp"
#include "runinputs.hpp"
#include "runoutputs.hpp"
#include "messagelines.hpp"
#include "moduleshare.hpp"
#include "runnervariables.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <glob.h>
#include <pthread.h>
#include <csignal>
#include <dlfcn.h>
#include <elf.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
bool fseek64(FILE* file, int64_t offset, int whence)
{
  return fseeko(file, (off_t)offset, whence) == 0;
}

int64_t ftell64(FILE* file)
{
  return (int64_t)ftello(file);
}

bool file_is_seekable(FILE* file)
{
  if (file == nullptr) return false;
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return false;
  if (!(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return false;
  return ftello(file) >= 0;
}

bool file_is_null_device(FILE* file)
{
  if (file == nullptr) return false;
  struct stat st, null_st;
  if (fstat(fileno(file), &st) != 0 || stat("/dev/null", &null_st) != 0) return false;
  return S_ISCHR(st.st_mode) && S_ISCHR(null_st.st_mode) && st.st_rdev == null_st.st_rdev;
}

bool file_appends(FILE* file)
{
  if (file == nullptr) return false;
  const int flags = fcntl(fileno(file), F_GETFL);
  return flags != -1 && (flags & O_APPEND) != 0;
}

bool is_stdin(FILE* file) { return file && fileno(file) == STDIN_FILENO; }

int64_t bytes_known_to_follow(FILE* file)
{
  if (file == nullptr) return 0;
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return 0;
  if (S_ISREG(st.st_mode))
  {
    const int64_t at = ftell64(file);
    return (at >= 0 && st.st_size > at) ? (int64_t)st.st_size - at : 0;
  }
  if (!S_ISFIFO(st.st_mode)) return 0;
  // what the C library read ahead into the stream's buffer
  const int64_t buffered = file->_IO_read_end > file->_IO_read_ptr ? (int64_t)(file->_IO_read_end - file->_IO_read_ptr) : 0;
  int in_pipe = 0;
  if (ioctl(fileno(file), FIONREAD, &in_pipe) != 0 || in_pipe < 0) in_pipe = 0;
  return buffered + in_pipe;
}
bool is_stdout(FILE* file) { return file && fileno(file) == STDOUT_FILENO; }
bool set_binary_mode(FILE*) { return true; }

void open_closed_standard_descriptors()
{
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++)
  {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // the lower ones are open by now, so the open takes this number
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0 || opened == fd) continue;
    dup2(opened, fd);
    close(opened);
  }
}

int process_id() { return (int)getpid(); }

std::string current_folder()
{
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr)
  {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::vector<std::string> folder_steps(const std::string& name)
{
  const size_t longest = PATH_MAX - 1;
  std::vector<std::string> steps;
  std::string rest = name;
  while (rest.size() > longest)
  {
    // the most whole parts that fit, cut at a '/' (not the leading one)
    const size_t cut = rest.rfind('/', longest);
    if (cut == std::string::npos || cut == 0 || (!steps.empty() && cut <= 1)) return {};
    steps.push_back(rest.substr(0, cut));
    size_t next = cut;
    while (next < rest.size() && rest[next] == '/') next++;
    rest = "./" + rest.substr(next);
  }
  if (!rest.empty()) steps.push_back(rest);
  return steps;
}

bool enter_folder(const std::string& name)
{
  if (chdir(name.c_str()) == 0) return true;
  if (errno != ENAMETOOLONG) return false;
  const std::vector<std::string> steps = folder_steps(name);
  if (steps.empty()) return false;
  // each step opened below the one before, the working folder changed only
  // when the last is open
  int at = AT_FDCWD;
  for (const std::string& step : steps)
  {
    const int next = openat(at, step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int saved = errno;
    if (at != AT_FDCWD) close(at);
    if (next < 0)
    {
      errno = saved;
      return false;
    }
    at = next;
  }
  const bool entered = fchdir(at) == 0;
  const int saved = errno;
  close(at);
  errno = saved;
  return entered;
}

std::string executable_folder()
{
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  buffer[n] = '\0';
  std::string path(buffer);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

std::string executable_path()
{
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  buffer[n] = '\0';
  return std::string(buffer);
}

int processor_count()
{
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return (n < 1) ? 1 : (int)n;
}

int thread_count()
{
  int n = processor_count();
  const char* value = runner_variable(RUNNER_THREADS_VARIABLE);
  if (value && *value)
  {
    char* end = nullptr;
    errno = 0;
    const long v = strtol(value, &end, 10);
    if (errno == 0 && *end == '\0' && v >= 1) n = (v < MAX_THREADS) ? (int)v : MAX_THREADS;
  }
  return (n < MAX_THREADS) ? n : MAX_THREADS;
}

bool has_wildcards(const std::string& name)
{
  return name.find_first_of("*?[") != std::string::npos;
}

namespace
{
// every character that glob(3) reads as a pattern or an escape, escaped
std::string escaped_pattern(const std::string& name)
{
  std::string escaped;
  for (char c : name)
  {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}
} // namespace

std::string escaped_wildcards(const std::string& name)
{
  return escaped_pattern(name);
}

std::string literal_wildcard(const std::string& name)
{
  if (!has_wildcards(name)) return name;
  const std::string escaped = escaped_pattern(name);
  if (!expand_wildcards(escaped_pattern(escaped)).empty()) return std::string();
  return escaped;
}

std::vector<std::string> expand_wildcards(const std::string& pattern)
{
  std::vector<std::string> result;
  glob_t g;
  memset(&g, 0, sizeof(g));
  int rc = glob(pattern.c_str(), 0, nullptr, &g);
  if (rc == 0)
  {
    for (size_t i = 0; i < g.gl_pathc; i++)
    {
      struct stat st;
      // only files, as a directory listing of the Windows API would give
      if (stat(g.gl_pathv[i], &st) == 0 && S_ISDIR(st.st_mode)) continue;
      result.push_back(g.gl_pathv[i]);
    }
  }
  globfree(&g);
  return result;
}

bool file_year_and_day(const char* file_name, int* year, int* day_of_year)
{
  struct stat st;
  if (stat(file_name, &st) != 0) return false;
  time_t t = st.st_mtime;
  struct tm tmv;
  if (gmtime_r(&t, &tmv) == nullptr) return false;
  *year = tmv.tm_year + 1900;
  *day_of_year = tmv.tm_yday + 1;
  return true;
}

bool file_creation_date(const char* file_name, int* year, int* month, int* day)
{
  time_t t = 0;
  struct statx stx;
  if (statx(AT_FDCWD, file_name, 0, STATX_BTIME | STATX_MTIME, &stx) == 0)
  {
    if (stx.stx_mask & STATX_BTIME) t = (time_t)stx.stx_btime.tv_sec;
    else t = (time_t)stx.stx_mtime.tv_sec;
  }
  else
  {
    struct stat st;
    if (stat(file_name, &st) != 0) return false;
    t = st.st_mtime;
  }
  struct tm tmv;
  if (gmtime_r(&t, &tmv) == nullptr) return false;
  *year = tmv.tm_year + 1900;
  *month = tmv.tm_mon + 1;
  *day = tmv.tm_mday;
  return true;
}

bool file_exists(const char* file_name)
{
  struct stat st;
  return stat(file_name, &st) == 0;
}

bool path_exists(const char* name)
{
  struct stat st;
  return name != nullptr && lstat(name, &st) == 0;
}

int64_t file_size(const char* file_name)
{
  struct stat st;
  if (stat(file_name, &st) != 0) return -1;
  return (int64_t)st.st_size;
}

bool is_directory(const char* name)
{
  struct stat st;
  return name && stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_file(const char* a, const char* b)
{
  struct stat sa, sb;
  if (a == nullptr || b == nullptr || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

FILE* create_unique_file(const std::string& prefix, const std::string& suffix, std::string* name)
{
  std::string pattern = prefix + "XXXXXX" + suffix;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd;
  {
    // the file is noted before a request to end the program can strike, so
    // that it goes when the program ends by one before its maker removes it
    HeldTerminationSignals held;
    fd = mkstemps(buffer.data(), (int)suffix.size());
    if (fd >= 0) note_created_output(buffer.data());
  }
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr)
  {
    close(fd);
    unlink(buffer.data());
    forget_output(buffer.data());
    return nullptr;
  }
  if (name) *name = buffer.data();
  return file;
}

std::string temp_folder()
{
  const char* dir = getenv("TMPDIR");
  return (dir && dir[0]) ? dir : "/tmp";
}

FILE* anonymous_temp_file(const std::string& folder)
{
  std::string name;
  FILE* file = create_unique_file((folder.empty() ? temp_folder() : folder) + "/quorvane-", ".tmp", &name);
  if (file == nullptr) return nullptr;
  // unlinked at once: the open file stays usable and leaves nothing behind
  unlink(name.c_str());
  forget_output(name.c_str());
  const int fd = dup(fileno(file));
  const int dup_error = errno;
  fclose(file);
  errno = dup_error;
  if (fd < 0) return nullptr;
  FILE* both = fdopen(fd, "w+b");
  if (both == nullptr)
  {
    const int open_error = errno;
    close(fd);
    errno = open_error;
  }
  return both;
}

namespace
{
[[noreturn]] void end_without_temporary_file(const char* doing, const std::string& purpose, int error)
{
  fprintf(stderr, "ERROR: cannot %s a temporary file in '%s' %s: %s\n", doing, temp_folder().c_str(), purpose.c_str(), strerror(error));
  fflush(stdout);
  fflush(stderr);
  exit(1);
}
} // namespace

FILE* copy_into_temporary_file(FILE* from, const std::string& purpose)
{
  FILE* copy = anonymous_temp_file();
  if (copy == nullptr) end_without_temporary_file("make", purpose, errno);
  std::vector<char> buffer(1 << 16);
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), from)) > 0)
  {
    if (fwrite(buffer.data(), 1, n, copy) != n)
    {
      const int error = errno;
      fclose(copy);
      end_without_temporary_file("write", purpose, error);
    }
  }
  if (ferror(from))
  {
    const int error = errno;
    fclose(copy);
    errno = error;
    return nullptr;
  }
  // the stream's buffer goes to the file now: a full folder shows here
  if (fflush(copy) != 0 || !fseek64(copy, 0, SEEK_SET))
  {
    const int error = errno;
    fclose(copy);
    end_without_temporary_file("write", purpose, error);
  }
  return copy;
}

int64_t physical_memory()
{
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return (int64_t)pages * (int64_t)page_size;
}

namespace
{
const size_t huge_page = (size_t)1 << 21;

// The bytes that a large buffer of `bytes` maps: whole pages, and from 2 MiB
// on whole huge pages; 0 when that does not fit a size_t.
size_t large_mapping_size(size_t bytes)
{
  const size_t unit = (bytes < huge_page) ? (size_t)sysconf(_SC_PAGESIZE) : huge_page;
  if (bytes == 0) return unit;
  if (bytes > SIZE_MAX - 2 * huge_page) return 0;
  return (bytes + unit - 1) & ~(unit - 1);
}
} // namespace

void* alloc_large(size_t bytes)
{
  const size_t size = large_mapping_size(bytes);
  if (size == 0) return nullptr;
  if (size < huge_page)
  {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return (memory == MAP_FAILED) ? nullptr : memory;
  }
  // a huge page more than needed, then the parts before the first aligned
  // address and after the buffer handed back
  const size_t reserved = size + huge_page;
  void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = (uintptr_t)mapped;
  const uintptr_t aligned = (start + huge_page - 1) & ~(uintptr_t)(huge_page - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t end = start + reserved;
  if (end > aligned + size) munmap((void*)(aligned + size), end - (aligned + size));
  // only advice: without huge pages the memory serves all the same
  madvise((void*)aligned, size, MADV_HUGEPAGE);
  return (void*)aligned;
}

void free_large(void* memory, size_t bytes)
{
  if (memory == nullptr) return;
  munmap(memory, large_mapping_size(bytes));
}

pid_t spawn(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd)
{
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0 && stdin_fd != STDIN_FILENO) posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  if (stdout_fd >= 0 && stdout_fd != STDOUT_FILENO) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  return pid;
}

int wait_child(pid_t pid)
{
  int status = 0;
  pid_t r;
  do { r = waitpid(pid, &status, 0); } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int run_and_wait(const std::vector<std::string>& argv)
{
  pid_t pid = spawn(argv);
  if (pid < 0) return -1;
  return wait_child(pid);
}

namespace
{
// The signals that spawn_program gives their default action in a child: a
// handler does not survive exec anyway, but an ignored signal would, and the
// program (or a library in it) may ignore one of these for its own sake.
const int CHILD_DEFAULT_SIGNALS[] = {SIGINT, SIGTERM, SIGPIPE};

// Those of them that were ignored when the program started: the caller's
// choice (a script's background job ignores SIGINT, so that Ctrl-C at the
// terminal does not stop it), which children keep. Taken when the program is
// loaded, before it installs any handler of its own.
struct IgnoredAtStart
{
  sigset_t set;
  IgnoredAtStart()
  {
    sigemptyset(&set);
    for (int s : CHILD_DEFAULT_SIGNALS)
    {
      struct sigaction current;
      if (sigaction(s, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN)
        sigaddset(&set, s);
    }
  }
};
const IgnoredAtStart ignored_at_start;
} // namespace

pid_t spawn_program(const std::string& path, const std::vector<std::string>& argv,
                    const std::vector<std::string>& extra_env, int* error, bool reset_ignored_signals)
{
  *error = 0;
  if (argv.empty())
  {
    *error = EINVAL;
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The environment: the parent's, less the variables that extra_env sets.
  std::vector<char*> env;
  for (char** e = environ; e && *e; e++)
  {
    bool replaced = false;
    for (const std::string& x : extra_env)
    {
      size_t eq = x.find('=');
      if (eq != std::string::npos && strncmp(*e, x.c_str(), eq + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& x : extra_env) env.push_back(const_cast<char*>(x.c_str()));
  // the child shares whether standard error ends inside a line: it gets the
  // shared state as descriptor 3, named by a variable
  const int line_fd = message_line_fd();
  const std::string line_variable = std::string(message_line_variable()) + "=3";
  if (line_fd >= 0) env.push_back(const_cast<char*>(line_variable.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (line_fd >= 0) posix_spawn_file_actions_adddup2(&actions, line_fd, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, line_fd >= 0 ? 4 : 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  for (int s : CHILD_DEFAULT_SIGNALS)
  {
    if (reset_ignored_signals || sigismember(&ignored_at_start.set, s) != 1) sigaddset(&defaults, s);
  }
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
  {
    *error = rc;
    return -1;
  }
  return pid;
}

pid_t wait_any_child(int* exit_status, int* signal_number)
{
  int status = 0;
  pid_t r;
  do { r = waitpid(-1, &status, 0); } while (r < 0 && errno == EINTR);
  *exit_status = 0;
  *signal_number = 0;
  if (r < 0) return -1;
  if (WIFEXITED(status)) *exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) *signal_number = WTERMSIG(status);
  return r;
}

namespace
{
// The requests to end the program that a runner of children takes itself
// (the signals that remove unfinished outputs): those that are not ignored (a
// run started in the background of a shell ignores SIGINT and must go on
// doing so).
sigset_t termination_signals()
{
  sigset_t all, set;
  sigemptyset(&all);
  sigemptyset(&set);
  add_termination_signals(&all);
  for (int s = 1; s < NSIG; s++)
  {
    struct sigaction current;
    if (sigismember(&all, s) == 1 && sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&set, s);
  }
  return set;
}
} // namespace

HeldTerminationSignals::HeldTerminationSignals()
{
  sigset_t set = termination_signals();
  sigaddset(&set, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &set, &previous);
}

HeldTerminationSignals::~HeldTerminationSignals()
{
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

pid_t wait_any_child_or_termination(int* exit_status, int* signal_number, int* termination)
{
  *exit_status = 0;
  *signal_number = 0;
  *termination = 0;
  sigset_t wanted = termination_signals();
  sigaddset(&wanted, SIGCHLD);
  while (true)
  {
    int status = 0;
    const pid_t r = waitpid(-1, &status, WNOHANG);
    if (r > 0)
    {
      if (WIFEXITED(status)) *exit_status = WEXITSTATUS(status);
      else if (WIFSIGNALED(status)) *signal_number = WTERMSIG(status);
      return r;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (r < 0) continue;
    // no child has ended yet: sleep until a child ends or the program is asked
    // to end (both are held back, so neither can slip by unseen)
    const int s = sigwaitinfo(&wanted, nullptr);
    if (s > 0 && s != SIGCHLD)
    {
      *termination = s;
      return -1;
    }
  }
}

namespace
{
// True when a child that spawn_program starts ignores the signal: one of
// CHILD_DEFAULT_SIGNALS that the caller ignored, or another signal that this
// program ignores (an ignored signal stays ignored across exec; one with a
// handler gets its default action there).
bool children_ignore(int s)
{
  for (int d : CHILD_DEFAULT_SIGNALS)
  {
    if (d == s) return sigismember(&ignored_at_start.set, s) == 1;
  }
  struct sigaction current;
  return sigaction(s, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
}
} // namespace

int child_stop_signal(int request)
{
  // SIGTERM first, the usual request to end a program; never one whose
  // default action writes a core file (SIGQUIT)
  for (int s : {SIGTERM, request, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM})
  {
    if (s > 0 && s < NSIG && !children_ignore(s)) return s;
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX; s++)
  {
    if (!children_ignore(s)) return s;
  }
  // a child that ignores every request can only be killed
  return SIGKILL;
}

void stop_child(pid_t pid, int request)
{
  if (pid <= 0) return;
  kill(pid, child_stop_signal(request));
  // a stopped child (SIGSTOP, Ctrl-Z) acts on the request only once it runs
  kill(pid, SIGCONT);
}

void end_by_signal(int signal_number)
{
  fflush(stdout);
  fflush(stderr);
  remove_unfinished_outputs_and_end(signal_number);
}

bool remove_regular_file(const char* name)
{
  if (name == nullptr) return false;
  struct stat st;
  const bool removed = lstat(name, &st) == 0 && S_ISREG(st.st_mode) && unlink(name) == 0;
  // gone (or never ours to remove): a signal need not remove it any more
  forget_output(name);
  return removed;
}
std::vector<std::string> module_folders()
{
  std::vector<std::string> folders;
  std::string folder = executable_folder();
  if (folder.empty()) return folders;
  folders.push_back(folder);
  for (int up = 0; up <= 3; up++)
  {
    folders.push_back(folder + "lib/quorvane/");
    if (folder == "/") break;
    // drop the trailing '/' and the last folder name
    const std::string trimmed = folder.substr(0, folder.size() - 1);
    const size_t slash = trimmed.find_last_of('/');
    if (slash == std::string::npos) break;
    folder = trimmed.substr(0, slash + 1);
  }
  return folders;
}

namespace
{
// Reads up to 'bytes' bytes at 'offset'; the count read (less at the end of
// the file or on an error).
size_t read_at(int fd, void* buffer, size_t bytes, uint64_t offset)
{
  size_t done = 0;
  while (done < bytes)
  {
    const ssize_t r = pread(fd, (char*)buffer + done, bytes - done, (off_t)(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += (size_t)r;
  }
  return done;
}

// The loader maps a shared object's segments straight from its file; where
// the file ends before a segment does (an interrupted copy), the first touch
// of the missing pages ends the program by SIGBUS instead of an error. So the
// ELF header, the program header table, every segment and the section header
// table (which the linker puts last, so a file cut anywhere misses it) must
// lie within the file. A file that is no 64-bit ELF object in this machine's
// byte order, or that cannot be opened, is left to dlopen, which refuses it
// before mapping anything and says why. False with *reason when the file is
// incomplete.
bool module_file_complete(const std::string& path, std::string* reason)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
  {
    close(fd);
    return true;
  }
  const uint64_t size = (uint64_t)st.st_size;
  // false with *reason when 'what' (bytes from offset) does not lie within the file
  auto within = [&](const char* what, uint64_t offset, uint64_t bytes) {
    if (offset <= size && bytes <= size - offset) return true;
    *reason = path + " is incomplete: its " + what + " needs " + std::to_string(bytes) + " bytes from byte " +
              std::to_string(offset) + ", the file has " + std::to_string(size) + " bytes";
    return false;
  };
  Elf64_Ehdr header;
  memset(&header, 0, sizeof(header));
  const size_t got = read_at(fd, &header, sizeof(header), 0);
  const bool elf64 = got >= EI_NIDENT && memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                     header.e_ident[EI_CLASS] == ELFCLASS64 &&
                     header.e_ident[EI_DATA] == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB);
  // (what is wrong with another file, or with a program header of another
  // size, dlopen tells)
  bool complete = !elf64 || within("ELF header", 0, sizeof(header));
  if (elf64 && complete && header.e_phentsize == sizeof(Elf64_Phdr))
  {
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    const size_t table = segments.size() * sizeof(Elf64_Phdr);
    if (!within("program header table", header.e_phoff, table))
      complete = false;
    else if (read_at(fd, segments.data(), table, header.e_phoff) != table)
    {
      *reason = path + " is incomplete: its program header table cannot be read";
      complete = false;
    }
    for (size_t i = 0; complete && i < segments.size(); i++)
    {
      if (segments[i].p_type == PT_NULL) continue;
      const std::string what = "segment " + std::to_string(i);
      complete = within(what.c_str(), segments[i].p_offset, segments[i].p_filesz);
    }
    // with more than 0xff00 sections e_shnum is 0 and only the first entry tells the count
    const uint64_t entries = header.e_shnum ? header.e_shnum : (header.e_shoff ? 1 : 0);
    if (complete) complete = within("section header table", header.e_shoff, entries * header.e_shentsize);
  }
  close(fd);
  return complete;
}
} // namespace

void* module_function(const char* name, const char* entry, std::string* error)
{
  const std::string file = std::string("lib") + name + ".so";
  std::string reason = "not found next to the program or in a lib/quorvane folder above it";
  for (const std::string& folder : module_folders())
  {
    const std::string path = folder + file;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
    {
      // a link that leads round in a circle, or to a file that is not there,
      // names the module but no file
      const int failure = errno;
      if (failure == ELOOP)
      {
        reason = path + " is a symbolic link that cannot be resolved";
        break;
      }
      if ((failure == ENOENT || failure == ENOTDIR) && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof(target));
        reason = path + " is a symbolic link to '" + std::string(target, n > 0 ? (size_t)n : 0) + "', which is missing";
        break;
      }
      continue;
    }
    if (!module_file_complete(path, &reason)) break;
    // RTLD_NOW: a module whose libraries are missing fails here, with the
    // reason, not later in the middle of a run. RTLD_LOCAL: the module's
    // symbols stay its own.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
      const char* message = dlerror();
      reason = message ? message : "dlopen failed";
      break;
    }
    share_with_module(handle);
    void* function = dlsym(handle, entry);
    if (function == nullptr)
    {
      reason = path + " has no function " + entry;
      dlclose(handle);
      break;
    }
    return function;
  }
  if (error) *error = "cannot load module '" + file + "': " + reason;
  return nullptr;
}

SilencedStandardError::SilencedStandardError()
{
  fflush(stderr);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved >= 0 && dup2(null, STDERR_FILENO) < 0)
  {
    close(saved);
    saved = -1;
  }
  close(null);
}

SilencedStandardError::~SilencedStandardError()
{
  if (saved < 0) return;
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
}

HeldStandardError::HeldStandardError()
{
  fflush(stderr);
  held = anonymous_temp_file();
  // nothing to hold the text in: it goes out as it comes
  if (held == nullptr) return;
  saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved >= 0 && dup2(fileno(held), STDERR_FILENO) < 0)
  {
    close(saved);
    saved = -1;
  }
}

bool HeldStandardError::restore()
{
  if (saved < 0) return false;
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  saved = -1;
  return true;
}

void HeldStandardError::release()
{
  if (!restore()) return;
  // the text was written through a descriptor that shares the file's offset
  if (fseeko(held, 0, SEEK_SET) == 0)
  {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), held)) > 0) fwrite(buffer, 1, n, stderr);
    fflush(stderr);
  }
}

HeldStandardError::~HeldStandardError()
{
  restore();
  if (held) fclose(held);
}

} // namespace platform
