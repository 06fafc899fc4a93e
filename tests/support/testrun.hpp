// Programs run from tests: with an argument vector (no shell), standard
// output and standard error caught in strings, and Python scripts given as
// text run with the system Python (which has numpy and GDAL's bindings).
#ifndef QUORVANE_TEST_SUPPORT_TESTRUN_HPP
#define QUORVANE_TEST_SUPPORT_TESTRUN_HPP

#include "base/mydefs.hpp"
#include "platform/platform.hpp"
#include "tests/support/testfiles.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testfiles
{
// A file of its own under /tmp, removed at the end of the scope.
class TempFile
{
public:
  explicit TempFile(const char* tag)
  {
    std::string templ = std::string("/tmp/qv_") + tag + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    fd_ = mkstemp(buf.data());
    if (fd_ >= 0) path_ = buf.data();
  }
  ~TempFile()
  {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) std::remove(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  BOOL ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

private:
  int fd_ = -1;
  std::string path_;
};

// Runs a program with an argument vector. Returns its exit status (128 + the
// signal number for a program that was killed, -1 when it could not start);
// its standard output goes to *out and its standard error to *err when they
// are given (otherwise they stay this process's).
inline int run_program(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr)
{
  TempFile out_file("out"), err_file("err");
  const int out_fd = (out && out_file.ok()) ? out_file.fd() : -1;
  int saved = -1;
  if (err && err_file.ok())
  {
    // the child inherits standard error from this process
    fflush(stderr);
    saved = dup(2);
    dup2(err_file.fd(), 2);
  }
  const pid_t pid = platform::spawn(argv, -1, out_fd);
  if (saved >= 0)
  {
    dup2(saved, 2);
    close(saved);
  }
  const int status = (pid > 0) ? platform::wait_child(pid) : -1;
  if (out) *out = read_file(out_file.path());
  if (err) *err = read_file(err_file.path());
  return status;
}

// A program left running while the test acts on it (sends it a signal at a
// point it waits for): started with an argument vector, the default action
// for SIGINT and SIGTERM whatever this process ignores, its standard error
// in a file (or on err_fd when that is given). A program still running at the
// end of the scope is asked to end (SIGTERM, which a multi-core run hands to
// its children) and killed when it does not.
class RunningProgram
{
public:
  explicit RunningProgram(const std::vector<std::string>& argv, int err_fd = -1) : err_file_("err")
  {
    fflush(stderr);
    const int saved = dup(2);
    if (err_fd >= 0) dup2(err_fd, 2);
    else if (err_file_.ok()) dup2(err_file_.fd(), 2);
    int error = 0;
    pid_ = platform::spawn_program(argv[0], argv, std::vector<std::string>(), &error, true);
    if (saved >= 0)
    {
      dup2(saved, 2);
      close(saved);
    }
  }
  // Started as a shell starts a job, in a process group of its own, with the
  // signals in `ignored` ignored (as a script's background job ignores SIGINT
  // and SIGQUIT) and the default action for SIGINT, SIGTERM, SIGPIPE, SIGQUIT
  // and SIGHUP otherwise; send_group signals the program and its children at
  // once, as Ctrl-C at a terminal does.
  RunningProgram(const std::vector<std::string>& argv, const std::vector<int>& ignored) : err_file_("err"), group_(true)
  {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (err_file_.ok()) posix_spawn_file_actions_adddup2(&actions, err_file_.fd(), 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT, SIGHUP}) sigaddset(&defaults, s);
    for (int s : ignored) sigdelset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // an ignored signal is what a program inherits as it is: this process
    // ignores them while it starts the program
    std::vector<struct sigaction> previous(ignored.size());
    struct sigaction ignore;
    memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < ignored.size(); i++) sigaction(ignored[i], &ignore, &previous[i]);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ) == 0) pid_ = pid;
    for (size_t i = ignored.size(); i-- > 0;) sigaction(ignored[i], &previous[i], nullptr);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningProgram()
  {
    if (pid_ > 0 && group_ && !ended())
    {
      // it may ignore SIGTERM: the group is killed
      kill(-pid_, SIGKILL);
      wait();
    }
    if (pid_ > 0 && !ended())
    {
      kill(pid_, SIGTERM);
      wait_until([] { return false; }, 60.0);
      if (!ended()) kill(pid_, SIGKILL);
      wait();
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // True once the program has ended (it is then awaited).
  bool ended()
  {
    if (status_ >= 0) return true;
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
  }
  // Waits until condition() holds, looking every 20 ms: false when the
  // program ended first or `seconds` went by (a generous bound for loaded
  // machines).
  template <class Condition>
  bool wait_until(Condition condition, double seconds = 180.0)
  {
    for (int waited_ms = 0;; waited_ms += 20)
    {
      if (condition()) return true;
      if (ended() || waited_ms > seconds * 1000.0) return false;
      usleep(20000);
    }
  }
  void send(int signal_number) const
  {
    if (pid_ > 0) kill(pid_, signal_number);
  }
  // Signals the process group of a program started in one of its own.
  void send_group(int signal_number) const
  {
    if (pid_ > 0 && group_) kill(-pid_, signal_number);
  }
  // Waits for the end: the exit status, 128 + the signal number for a
  // program ended by a signal, -1 when it did not start.
  int wait()
  {
    if (status_ < 0 && pid_ > 0) status_ = platform::wait_child(pid_);
    return status_;
  }
  std::string err() const { return read_file(err_file_.path()); }

private:
  TempFile err_file_;
  bool group_ = false;
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs the program at `path` (no search in PATH) with the argument vector and
// the NAME=VALUE entries of extra_env added to its environment; its standard
// error goes to *err. Returns its exit status as run_program does, and gives
// in *peak_kilobytes the most memory it held at once (its maximum resident
// set size, -1 when unknown).
inline int run_program_peak(const std::string& path, const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                            std::string* err, long* peak_kilobytes)
{
  *peak_kilobytes = -1;
  TempFile err_file("err");
  if (!err_file.ok()) return -1;
  // the child inherits standard error from this process
  fflush(stderr);
  const int saved = dup(2);
  dup2(err_file.fd(), 2);
  int error = 0;
  const pid_t pid = platform::spawn_program(path, argv, extra_env, &error);
  dup2(saved, 2);
  close(saved);
  int status = -1;
  if (pid > 0)
  {
    int s = 0;
    struct rusage usage = {};
    pid_t r;
    do { r = wait4(pid, &s, 0, &usage); } while (r < 0 && errno == EINTR);
    if (r == pid)
    {
      *peak_kilobytes = usage.ru_maxrss;
      if (WIFEXITED(s)) status = WEXITSTATUS(s);
      else if (WIFSIGNALED(s)) status = 128 + WTERMSIG(s);
    }
  }
  *err = read_file(err_file.path());
  return status;
}

// A command line run by /bin/sh, for tests whose commands need the shell
// (folders, redirections, substitutions): its exit status as run_program
// gives it and what it wrote to standard error; standard output stays this
// process's unless the command redirects it.
struct ShellResult
{
  int status;
  std::string err;
};

inline ShellResult run_shell(const std::string& command)
{
  ShellResult r;
  r.status = run_program({"/bin/sh", "-c", command}, nullptr, &r.err);
  return r;
}

// Runs a command line with the shell (for tests that pipe and redirect);
// returns what system() returns.
inline int sh(const std::string& command) { return system(command.c_str()); }

// The standard output of a command line run with the shell.
inline std::string capture(const std::string& command)
{
  FILE* p = popen(command.c_str(), "r");
  if (!p) return std::string();
  const std::string s = read_stream(p);
  pclose(p);
  return s;
}

// Runs a Python script given as text with the arguments; returns the exit
// status, and its standard output in *out.
inline int run_python_script(const std::string& script, const std::vector<std::string>& args, std::string* out)
{
  TempFile file("py");
  if (!file.ok() || !write_file(file.path(), script))
  {
    out->clear();
    return -1;
  }
  std::vector<std::string> argv = {QUORVANE_PYTHON, file.path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, out);
}
} // namespace testfiles

#endif
