// Outputs noted as unfinished go when the program is ended by a signal; what
// was finished, removed or there before stays. Each case runs in a forked
// child, so that the notes and the handler live there and not in the test
// program.
#include <gtest/gtest.h>
#include "platform/platform.hpp"
#include "platform/unfinishedoutputs.hpp"
#include "tests/support/testfiles.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Runs body in a child process and returns the child's wait status; a child
// that comes back from body exits with 0. The child starts with the default
// action for the termination signals, whatever the test program ignores (a
// run in the background of a shell ignores SIGINT).
template <class Body>
int in_child(Body body)
{
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0)
  {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    body();
    _exit(0);
  }
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

bool ended_by(int status, int signal_number)
{
  return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

void make(const std::string& name) { testfiles::write_file(name, "cells\n"); }

// Notes name and creates it, as a writer does.
void make_noted(const std::string& name)
{
  platform::note_new_output(name.c_str());
  make(name);
}

bool exists(const std::string& name) { return platform::path_exists(name.c_str()); }

void lone_handler(int) { _exit(4); }
} // namespace

TEST(UnfinishedOutputs, SignalRemovesOnlyWhatIsUnfinished)
{
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
  {
    SCOPED_TRACE(signal_number);
    testfiles::ScratchDir dir("platform");
    const std::string unfinished = dir.file("unfinished.asc"), finished = dir.file("finished.asc"), before = dir.file("before.asc"),
                      recreated = dir.file("recreated.asc");
    make(before);
    const int status = in_child([&] {
      make_noted(before);        // there before the run: never noted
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
    EXPECT_TRUE(exists(finished));
    EXPECT_TRUE(exists(before));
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

  status = in_child([&] {
    signal(SIGINT, SIG_IGN);
    make_noted(name);
    raise(SIGINT);
    _exit(3);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_TRUE(exists(name));
  unlink(name.c_str());

  status = in_child([&] {
    signal(SIGTERM, lone_handler);
    make_noted(name);
    raise(SIGTERM);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
  EXPECT_TRUE(exists(name));
}

// Outputs that module code notes and forgets (with the module's own copy of
// the platform layer) are in the program's table: the program's handler
// removes the unfinished ones and leaves the finished ones.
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
    note(finished.c_str());
    make(finished);
    forget(finished.c_str());
    raise(SIGTERM);
  });
  EXPECT_TRUE(ended_by(status, SIGTERM)) << status;
  EXPECT_FALSE(exists(program));
  EXPECT_FALSE(exists(unfinished));
  EXPECT_TRUE(exists(finished));
}
