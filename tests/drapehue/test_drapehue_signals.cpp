// drapehue ended by a signal in the middle of a run, in one process and with
// child processes: the outputs it had not finished are gone (also one of an
// earlier run that it had truncated), a finished one and one that it never
// opened stay, and the exit status is the signal's.
// The inputs are FIFOs that the test feeds, so the run stops at a known
// point: reading an input that is cut short with the output already opened.
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const std::string python = QUORVANE_PYTHON;
const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/";
const std::string drapehue = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";

bool exists(const std::string& name) { return platform::path_exists(name.c_str()); }

// Opens the FIFO for writing once the program has opened it for reading; -1
// when the program ended first or did not get there in time.
int open_fifo(testfiles::RunningProgram& program, const std::string& fifo)
{
  int fd = -1;
  program.wait_until([&] {
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  });
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Writes the bytes into the FIFO (a reader that went away is no failure of
// the test program: SIGPIPE is ignored meanwhile).
void feed(int fd, const std::string& bytes)
{
  void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
  for (size_t done = 0; fd >= 0 && done < bytes.size();)
  {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  signal(SIGPIPE, previous);
}

// The process that has the file open (the child reading a FIFO), 0 when none.
pid_t process_with_open(const std::string& name)
{
  char* resolved = realpath(name.c_str(), nullptr);
  const std::string target = resolved ? resolved : name;
  free(resolved);
  pid_t found = 0;
  DIR* proc = opendir("/proc");
  while (proc && found == 0)
  {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    const pid_t pid = (pid_t)atoi(entry->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    const std::string fd_dir = std::string("/proc/") + entry->d_name + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    while (fds && found == 0)
    {
      const dirent* fd = readdir(fds);
      if (fd == nullptr) break;
      char link[4096];
      const ssize_t n = readlink((fd_dir + "/" + fd->d_name).c_str(), link, sizeof(link) - 1);
      if (n > 0 && target == std::string(link, (size_t)n)) found = pid;
    }
    if (fds) closedir(fds);
  }
  if (proc) closedir(proc);
  return found;
}

// The state letter of a process in /proc ('T' when stopped), 0 when it is gone.
char process_state(pid_t pid)
{
  const std::string stat = testfiles::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return (paren != std::string::npos && paren + 2 < stat.size()) ? stat[paren + 2] : 0;
}

class DrapehueSignals : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(dir.path().empty());
    image = dir.file("strip16_rgb8.tif");
    source = dir.file("source.las");
    ASSERT_EQ(testfiles::run_shell(python + " " + fixtures + "make_drape_images.py " + dir.path() + " strip16_rgb8.tif").status, 0);
    const testfiles::ShellResult made =
        testfiles::run_shell(python + " " + fixtures + "drape_oracle.py make " + source + " " + image + " --format 1 --version 2 --count 600 --extra 0");
    ASSERT_EQ(made.status, 0) << made.err;
    bytes = testfiles::read_file(source);
    ASSERT_GT(bytes.size(), 10000u);
    // what a run that is not stopped writes for the source
    const testfiles::ShellResult reference = testfiles::run_shell(drapehue + " -i " + source + " -image " + image + " -o " + dir.file("reference.tnx"));
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(0, mkdir(dir.file("in").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.file("ok").c_str(), 0755));
    for (const char* fifo : {"in/f0.las", "in/f1.las"}) ASSERT_EQ(0, mkfifo(dir.file(fifo).c_str(), 0600));
  }

  // Opens both FIFO inputs of a run with two children and feeds each the
  // first half of the points, so that both children hold their outputs open;
  // false when a child did not open its input in time.
  bool feed_both_halves(testfiles::RunningProgram& run, int* first, int* second) const
  {
    *first = open_fifo(run, dir.file("in/f0.las"));
    *second = open_fifo(run, dir.file("in/f1.las"));
    if (*first < 0 || *second < 0) return false;
    feed(*first, bytes.substr(0, bytes.size() / 2));
    feed(*second, bytes.substr(0, bytes.size() / 2));
    return true;
  }

  std::vector<std::string> command(const char* more) const
  {
    std::vector<std::string> argv = {drapehue, "-i", dir.file("in/f0.las"), dir.file("in/f1.las"), "-image", image, "-odir", dir.file("ok"), "-otnx"};
    if (more[0]) argv.push_back(more);
    if (more[0]) argv.push_back("2");
    return argv;
  }

  testfiles::ScratchDir dir{"drapehue"};
  std::string image, source, bytes;
};
} // namespace

// One process: the first input is read whole and its output finished, the
// second is cut short while its output is open.
TEST_F(DrapehueSignals, OneProcessRemovesTheUnfinishedOutputAndKeepsTheFinishedOne)
{
  for (int signal_number : {SIGTERM, SIGINT})
  {
    SCOPED_TRACE(signal_number);
    for (const char* name : {"ok/f0.tnx", "ok/f1.tnx"}) unlink(dir.file(name).c_str());
    testfiles::RunningProgram run(command(""));
    ASSERT_TRUE(run.started());
    int first = open_fifo(run, dir.file("in/f0.las"));
    ASSERT_GE(first, 0) << run.err();
    feed(first, bytes);
    close(first);
    const int second = open_fifo(run, dir.file("in/f1.las"));
    ASSERT_GE(second, 0) << run.err();
    feed(second, bytes.substr(0, bytes.size() / 2));
    ASSERT_TRUE(run.wait_until([&] { return exists(dir.file("ok/f1.tnx")); })) << run.err();
    run.send(signal_number);
    EXPECT_EQ(run.wait(), 128 + signal_number) << run.err();
    close(second);
    EXPECT_FALSE(exists(dir.file("ok/f1.tnx")));
    const std::string finished = testfiles::read_file(dir.file("ok/f0.tnx"));
    EXPECT_FALSE(finished.empty());
    EXPECT_TRUE(finished == testfiles::read_file(dir.file("reference.tnx"))) << "the finished output differs from the reference";
  }
}

// Two child processes, each cut short while its output is open: the parent
// stops them, also one that is stopped (SIGSTOP), which is woken to act on
// the request, and also when the caller ignored SIGTERM, which the children
// then ignore too (the request that reached the parent stops them instead);
// the output one child created goes, and so does the output of an earlier
// run that the other truncated (its old content was gone); an output of the
// earlier run that no child opened stays, and no child is left.
TEST_F(DrapehueSignals, ChildProcessesRemoveWhatTheyCreatedOrTruncatedAndNothingElse)
{
  const std::string earlier = "an output of an earlier run\n";
  ASSERT_TRUE(testfiles::write_file(dir.file("ok/f2.tnx"), earlier));
  const struct
  {
    int signal_number;
    bool stop_one;     // the child of the first input is stopped before the request
    bool term_ignored; // started with SIGTERM ignored
  } rows[] = {{SIGTERM, false, false}, {SIGINT, false, false}, {SIGTERM, true, false},
              {SIGHUP, false, true},   {SIGINT, false, true},  {SIGINT, true, true}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(std::to_string(row.signal_number) + (row.stop_one ? " with a stopped child" : "") +
                 (row.term_ignored ? ", SIGTERM ignored" : ""));
    unlink(dir.file("ok/f0.tnx").c_str());
    ASSERT_TRUE(testfiles::write_file(dir.file("ok/f1.tnx"), earlier));
    // the request goes to the parent alone
    testfiles::RunningProgram run(command("-cores"), row.term_ignored ? std::vector<int>{SIGTERM} : std::vector<int>{});
    ASSERT_TRUE(run.started());
    int first = -1, second = -1;
    ASSERT_TRUE(feed_both_halves(run, &first, &second)) << run.err();
    // both children have their outputs open: the earlier output is emptied
    ASSERT_TRUE(run.wait_until([&] { return exists(dir.file("ok/f0.tnx")) && platform::file_size(dir.file("ok/f1.tnx").c_str()) == 0; }))
        << run.err();
    const pid_t child = process_with_open(dir.file("in/f0.las"));
    ASSERT_GT(child, 0);
    if (row.stop_one)
    {
      kill(child, SIGSTOP);
      ASSERT_TRUE(run.wait_until([&] { return process_state(child) == 'T'; }));
    }
    run.send(row.signal_number);
    const bool ended = run.wait_until([&] { return run.ended(); });
    EXPECT_TRUE(ended) << "the parent still waits for its children";
    if (!ended) run.send_group(SIGKILL);
    EXPECT_EQ(run.wait(), 128 + row.signal_number) << run.err();
    close(first);
    close(second);
    EXPECT_NE(run.err().find("ERROR: ended by signal " + std::to_string(row.signal_number) + ". stopping 2 running child process(es) ...\n"),
              std::string::npos)
        << run.err();
    // the parent awaited its children before it ended
    EXPECT_NE(kill(child, 0), 0);
    EXPECT_FALSE(exists(dir.file("ok/f0.tnx")));
    EXPECT_FALSE(exists(dir.file("ok/f1.tnx")));
    EXPECT_EQ(testfiles::read_file(dir.file("ok/f2.tnx")), earlier);
  }
}

// A run whose standard error is a pipe that nobody reads any more (its
// messages piped into `head -3`) is ended by SIGPIPE at its next message,
// here the report of an input cut short: the output it had open goes.
TEST_F(DrapehueSignals, AClosedStandardErrorEndsTheRunWithoutItsUnfinishedOutput)
{
  int messages[2];
  ASSERT_EQ(0, pipe2(messages, O_CLOEXEC));
  testfiles::RunningProgram run({drapehue, "-i", dir.file("in/f0.las"), "-image", image, "-o", dir.file("ok/cut.tnx")}, messages[1]);
  close(messages[1]);
  ASSERT_TRUE(run.started());
  const int input = open_fifo(run, dir.file("in/f0.las"));
  ASSERT_GE(input, 0);
  feed(input, bytes.substr(0, bytes.size() / 2));
  ASSERT_TRUE(run.wait_until([&] { return exists(dir.file("ok/cut.tnx")); }));
  close(messages[0]);
  close(input);
  EXPECT_EQ(run.wait(), 128 + SIGPIPE);
  EXPECT_FALSE(exists(dir.file("ok/cut.tnx")));
}

// A run with -cores started as a script's background job: in a process group
// of its own with a signal ignored, which then comes to the whole group (as
// Ctrl-C at a terminal) while both children read their inputs. The children
// keep what the caller ignored, so the run goes on and writes what one
// process writes; with the signal not ignored the same request stops it.
TEST_F(DrapehueSignals, ChildrenKeepTheSignalsTheCallerIgnored)
{
  const struct
  {
    int signal_number;
    bool ignored;
  } rows[] = {{SIGINT, true}, {SIGTERM, true}, {SIGPIPE, true}, {SIGINT, false}};
  const std::string reference = testfiles::read_file(dir.file("reference.tnx"));
  for (const auto& row : rows)
  {
    SCOPED_TRACE(std::to_string(row.signal_number) + (row.ignored ? " ignored" : " not ignored"));
    for (const char* name : {"ok/f0.tnx", "ok/f1.tnx"}) unlink(dir.file(name).c_str());
    testfiles::RunningProgram run(command("-cores"), row.ignored ? std::vector<int>{row.signal_number} : std::vector<int>{});
    ASSERT_TRUE(run.started());
    int first = -1, second = -1;
    ASSERT_TRUE(feed_both_halves(run, &first, &second)) << run.err();
    ASSERT_TRUE(run.wait_until([&] { return exists(dir.file("ok/f0.tnx")) && exists(dir.file("ok/f1.tnx")); })) << run.err();
    run.send_group(row.signal_number);
    if (row.ignored)
    {
      feed(first, bytes.substr(bytes.size() / 2));
      feed(second, bytes.substr(bytes.size() / 2));
    }
    close(first);
    close(second);
    if (row.ignored)
    {
      EXPECT_EQ(run.wait(), 0) << run.err();
      EXPECT_TRUE(testfiles::read_file(dir.file("ok/f0.tnx")) == reference) << "the first output differs from one process's";
      EXPECT_TRUE(testfiles::read_file(dir.file("ok/f1.tnx")) == reference) << "the second output differs from one process's";
    }
    else
    {
      EXPECT_EQ(run.wait(), 128 + row.signal_number) << run.err();
      EXPECT_FALSE(exists(dir.file("ok/f0.tnx")));
      EXPECT_FALSE(exists(dir.file("ok/f1.tnx")));
    }
  }
}

// An output given as a symbolic link is written into the link's target; a
// signal then leaves both: the clean-up never removes a file through a link
// (it might be anything), so the unfinished target stays.
TEST_F(DrapehueSignals, AnOutputGivenAsALinkKeepsItsUnfinishedTarget)
{
  const std::string earlier = "an output of an earlier run\n";
  ASSERT_TRUE(testfiles::write_file(dir.file("ok/target.tnx"), earlier));
  ASSERT_EQ(0, symlink("target.tnx", dir.file("ok/link.tnx").c_str()));
  testfiles::RunningProgram run({drapehue, "-i", dir.file("in/f0.las"), "-image", image, "-o", dir.file("ok/link.tnx")});
  ASSERT_TRUE(run.started());
  const int input = open_fifo(run, dir.file("in/f0.las"));
  ASSERT_GE(input, 0) << run.err();
  feed(input, bytes.substr(0, bytes.size() / 2));
  ASSERT_TRUE(run.wait_until([&] { return testfiles::read_file(dir.file("ok/target.tnx")) != earlier; })) << run.err();
  run.send(SIGTERM);
  EXPECT_EQ(run.wait(), 128 + SIGTERM) << run.err();
  close(input);
  struct stat st;
  ASSERT_EQ(0, lstat(dir.file("ok/link.tnx").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  const std::string kept = testfiles::read_file(dir.file("ok/target.tnx"));
  EXPECT_NE(kept, earlier);
  EXPECT_FALSE(kept == testfiles::read_file(dir.file("reference.tnx"))) << "the target was finished";
}
