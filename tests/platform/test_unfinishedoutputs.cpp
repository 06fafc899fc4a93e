// Outputs noted as unfinished go when the program is ended by a signal, also
// one that was there before and was truncated; what was finished, removed,
// never opened or is no regular file stays. Each case runs in a forked child,
// so that the notes and the handler live there and not in the test program.
#include <gtest/gtest.h>
#include "platform/platform.hpp"
#include "platform/unfinishedoutputs.hpp"
#include "tests/support/testfiles.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The removal of one chosen name stops at a gate until the test opens it, so
// that the test acts while a handler is removing outputs: the gate tells the
// test over a socket that it was reached and waits for a byte from it. All
// other names pass as they do without it.
std::atomic<const char*> gated_name{nullptr};
int gate_socket = -1;
} // namespace

extern "C" int unlink(const char* name)
{
  const char* gated = gated_name.load();
  if (gated && strcmp(name, gated) == 0)
  {
    char byte = 'g';
    if (write(gate_socket, &byte, 1) == 1) (void)!read(gate_socket, &byte, 1);
  }
  return unlinkat(AT_FDCWD, name, 0);
}

namespace
{
// The signals that end a program by default and that it is sent from outside.
const int termination_signals[] = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// Starts body in a child process and returns its pid; a child that comes back
// from body exits with 0. The termination signals that the test program
// ignores (a run in the background of a shell ignores SIGINT) get their
// default action back in the child; one that an earlier test gave the handler
// of unfinished outputs keeps it. The child writes no core file.
template <class Body>
pid_t start_child(Body body)
{
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0)
  {
    std::vector<int> signals(std::begin(termination_signals), std::end(termination_signals));
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) signals.push_back(s);
    for (int s : signals)
    {
      struct sigaction current;
      if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) signal(s, SIG_DFL);
    }
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    body();
    _exit(0);
  }
  return pid;
}

int wait_status(pid_t pid)
{
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

// Runs body in a child process and returns the child's wait status.
template <class Body>
int in_child(Body body)
{
  return wait_status(start_child(body));
}

bool ended_by(int status, int signal_number)
{
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

void make(const std::string& name) { testfiles::write_file(name, "cells\n"); }

// Notes name and creates it, as a writer does.
void make_noted(const std::string& name)
{
  platform::note_truncated_output(name.c_str());
  make(name);
}

bool exists(const std::string& name) { return platform::path_exists(name.c_str()); }

bool is_fifo(const std::string& name)
{
  struct stat st;
  return lstat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

void lone_handler(int) { _exit(4); }

// Every signal sent to the process has been taken by one of its threads (none
// is pending for the process as a whole), or the process has ended.
bool signals_taken(pid_t pid)
{
  const std::string status = testfiles::read_file("/proc/" + std::to_string(pid) + "/status");
  if (status.empty() || status.find("State:\tZ") != std::string::npos) return true;
  const size_t at = status.find("ShdPnd:\t");
  return at != std::string::npos && strtoull(status.c_str() + at + 8, nullptr, 16) == 0;
}
} // namespace

TEST(UnfinishedOutputs, SignalRemovesOnlyWhatIsUnfinished)
{
  std::vector<int> signals(std::begin(termination_signals), std::end(termination_signals));
  signals.push_back(SIGRTMIN + 3);
  for (int signal_number : signals)
  {
    SCOPED_TRACE(signal_number);
    testfiles::ScratchDir dir("platform");
    const std::string unfinished = dir.file("unfinished.asc"), finished = dir.file("finished.asc"), rewritten = dir.file("rewritten.asc"),
                      untouched = dir.file("untouched.asc"), fifo = dir.file("fifo.asc"), recreated = dir.file("recreated.asc");
    make(rewritten);
    make(untouched);
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const int status = in_child([&] {
      // there before the run and truncated by it: its old content is gone
      make_noted(rewritten);
      // given as an output but no regular file: never noted
      platform::note_truncated_output(fifo.c_str());
      make_noted(unfinished);
      make_noted(finished);
      platform::forget_output(finished.c_str());
      // removed by its writer, then made again by someone else
      make_noted(recreated);
      platform::remove_regular_file(recreated.c_str());
      make(recreated);
      // a temporary file is noted from its creation
      std::string spill;
      FILE* file = platform::create_unique_file(dir.file("spill."), ".tmp", &spill);
      if (file) fclose(file);
      if (spill.empty() || !exists(spill)) _exit(2);
      raise(signal_number);
    });
    EXPECT_TRUE(ended_by(status, signal_number)) << status;
    EXPECT_FALSE(exists(unfinished));
    EXPECT_FALSE(exists(rewritten));
    EXPECT_TRUE(exists(finished));
    EXPECT_EQ(testfiles::read_file(untouched), "cells\n");
    EXPECT_TRUE(is_fifo(fifo));
    EXPECT_TRUE(exists(recreated));
    EXPECT_TRUE(platform::expand_wildcards(dir.file("spill.*.tmp")).empty());
  }
}

// The program's own taking of a signal (end_by_signal) removes them too; a
// signal that is ignored stays ignored and a handler of the program's own
// stays in place: neither ends the program through the removal.
TEST(UnfinishedOutputs, EndBySignalIgnoredSignalsAndOtherHandlers)
{
  testfiles::ScratchDir dir("platform");
  const std::string name = dir.file("raster.asc");
  int status = in_child([&] {
    make_noted(name);
    platform::end_by_signal(SIGTERM);
  });
  EXPECT_TRUE(ended_by(status, SIGTERM)) << status;
  EXPECT_FALSE(exists(name));

  for (int ignored : {SIGINT, SIGPIPE})
  {
    status = in_child([&] {
      signal(ignored, SIG_IGN);
      make_noted(name);
      raise(ignored);
      _exit(3);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << ignored << " " << status;
    EXPECT_TRUE(exists(name));
    unlink(name.c_str());
  }

  status = in_child([&] {
    signal(SIGTERM, lone_handler);
    make_noted(name);
    raise(SIGTERM);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
  EXPECT_TRUE(exists(name));
}

// Outputs that module code notes and forgets (with the module's own copy of
// the platform layer) are in the program's table, also when the module's
// notes make it grow: the program's handler removes the unfinished ones and
// leaves the finished ones.
TEST(UnfinishedOutputs, ModulesShareTheProgramsTable)
{
  testfiles::ScratchDir dir("platform");
  const std::string program = dir.file("program.tif"), unfinished = dir.file("module.tfw"), finished = dir.file("module.kml");
  const int status = in_child([&] {
    make_noted(program);  // installs the program's handler
    typedef void (*Name)(const char*);
    std::string error;
    Name note = (Name)platform::module_function("qv_output_module", "qv_output_module_note", &error);
    Name forget = (Name)platform::module_function("qv_output_module", "qv_output_module_forget", &error);
    if (note == nullptr || forget == nullptr)
    {
      fprintf(stderr, "%s\n", error.c_str());
      _exit(2);
    }
    note(unfinished.c_str());
    make(unfinished);
    for (int i = 0; i < 600; i++)
    {
      const std::string tile = dir.file("tile_" + std::to_string(i) + ".tif");
      note(tile.c_str());
      make(tile);
    }
    note(finished.c_str());
    make(finished);
    forget(finished.c_str());
    raise(SIGTERM);
  });
  EXPECT_TRUE(ended_by(status, SIGTERM)) << status;
  EXPECT_FALSE(exists(program));
  EXPECT_FALSE(exists(unfinished));
  EXPECT_TRUE(platform::expand_wildcards(dir.file("tile_*.tif")).empty());
  EXPECT_TRUE(exists(finished));
}

// Outputs unfinished at one time are not limited in number (a tiled raster
// keeps hundreds of tiles and as many spill files open): every one goes.
TEST(UnfinishedOutputs, AnyNumberOfOutputsAtOnce)
{
  testfiles::ScratchDir dir("platform");
  const int count = 3000;
  auto name = [&](int i) { return dir.file("tile_" + std::to_string(i) + ".asc"); };
  const int status = in_child([&] {
    for (int i = 0; i < count; i++)
    {
      make_noted(name(i));
      // every third is finished at once; its slot takes a later output
      if (i % 3 == 0) platform::forget_output(name(i).c_str());
    }
    raise(SIGTERM);
  });
  EXPECT_TRUE(ended_by(status, SIGTERM)) << status;
  int left = 0, wrong = 0;
  for (int i = 0; i < count; i++)
  {
    left += exists(name(i));
    wrong += (exists(name(i)) != (i % 3 == 0));
  }
  EXPECT_EQ(wrong, 0) << left << " of " << count << " outputs left";
}

// A request that comes while a handler is removing the outputs (Ctrl-C
// pressed twice, a signal to the whole process group after one to the
// program) is taken by another thread of the program, which then waits: the
// removal goes on to its end, and the program ends by the first request.
TEST(UnfinishedOutputs, FurtherSignalsWaitForTheRemovalAndTheFirstEndsTheProgram)
{
  const int cases[][2] = {{SIGINT, SIGINT}, {SIGTERM, SIGHUP}, {SIGHUP, SIGPIPE}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c[0]) + " then " + std::to_string(c[1]));
    testfiles::ScratchDir dir("platform");
    const std::string gated = dir.file("gated.asc"), other = dir.file("other.asc");
    int sockets[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets));
    const pid_t pid = start_child([&] {
      close(sockets[0]);
      gate_socket = sockets[1];
      make_noted(gated);
      make_noted(other);
      gated_name.store(gated.c_str());
      // a second thread that takes whatever signal the handler's thread holds back
      std::thread([] {
        for (;;) pause();
      }).detach();
      char ready = 'r';
      if (write(gate_socket, &ready, 1) != 1) _exit(2);
      for (;;) pause();
    });
    ASSERT_GT(pid, 0);
    close(sockets[1]);
    char byte = 0;
    ASSERT_EQ(1, read(sockets[0], &byte, 1));
    ASSERT_EQ(0, kill(pid, c[0]));
    // the first handler is removing the outputs
    ASSERT_EQ(1, read(sockets[0], &byte, 1));
    EXPECT_EQ(byte, 'g');
    ASSERT_EQ(0, kill(pid, c[1]));
    bool taken = false;
    for (int waited_ms = 0; !taken && waited_ms < 120000; waited_ms += 10)
    {
      taken = signals_taken(pid);
      if (!taken) usleep(10000);
    }
    EXPECT_TRUE(taken);
    byte = 'o';
    send(sockets[0], &byte, 1, MSG_NOSIGNAL);
    const int status = wait_status(pid);
    close(sockets[0]);
    EXPECT_TRUE(ended_by(status, c[0])) << status;
    EXPECT_FALSE(exists(gated));
    EXPECT_FALSE(exists(other));
  }
}

// A program that exits with a failure status (an ERROR, or a library that
// calls exit from inside) removes what it had not finished and keeps the exit
// status; one that exits with success keeps everything. A forget on the
// exiting thread after the removal (a static object's destructor) does not
// hold up the end.
TEST(UnfinishedOutputs, FailedExitRemovesWhatIsUnfinished)
{
  static std::string forgotten_at_exit;
  for (int code : {1, 3, 0})
  {
    SCOPED_TRACE(code);
    testfiles::ScratchDir dir("platform");
    const std::string unfinished = dir.file("unfinished.asc"), finished = dir.file("finished.asc"), late = dir.file("late.asc");
    forgotten_at_exit = late;
    const int status = in_child([&] {
      // runs after the removal, which is registered with the first note
      atexit([] { platform::forget_output(forgotten_at_exit.c_str()); });
      make_noted(unfinished);
      make_noted(finished);
      platform::forget_output(finished.c_str());
      make_noted(late);
      std::string spill;
      FILE* file = platform::create_unique_file(dir.file("spill."), ".tmp", &spill);
      if (file) fclose(file);
      exit(code);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == code) << status;
    EXPECT_EQ(exists(unfinished), code == 0);
    EXPECT_EQ(exists(late), code == 0);
    EXPECT_EQ(platform::expand_wildcards(dir.file("spill.*.tmp")).empty(), code != 0);
    EXPECT_TRUE(exists(finished));
  }
}
