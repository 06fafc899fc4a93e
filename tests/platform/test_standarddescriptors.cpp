// The descriptors a program is started with: closed standard descriptors
// are opened on /dev/null before any file can take their numbers, and a
// descriptor that a caller names in the message-line variable is never
// mapped or written. Each case runs in a forked child.
#include "platform/messagelines.hpp"
#include "platform/platform.hpp"
#include "platform/runnervariables.hpp"
#include "tests/support/testfiles.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Runs body() in a forked child whose standard error is a pipe; returns the
// child's exit code (0 when every check in it held) and what it wrote to
// standard error in *err.
template <class Body>
int in_child(Body body, std::string* err)
{
  int fds[2];
  if (pipe(fds) != 0) return -1;
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0)
  {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    const int code = body();
    fflush(stderr);
    _exit(code);
  }
  close(fds[1]);
  err->clear();
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) != 0;)
  {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    err->append(buffer, (size_t)n);
  }
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string temp_name(const char* tag) { return "/tmp/qv_" + std::string(tag) + "_" + std::to_string(getpid()); }
} // namespace

// Each combination of closed standard descriptors: the closed ones are
// opened on /dev/null, the open ones stay what they were, and the next file
// opened gets a number above 2.
TEST(StandardDescriptors, ClosedOnesAreOpenedOnDevNull)
{
  struct stat null_device;
  ASSERT_EQ(0, stat("/dev/null", &null_device));
  const std::string file = temp_name("closed_std");
  for (int closed = 0; closed < 8; closed++)
  {
    SCOPED_TRACE("closed descriptors (bits of 0, 1, 2): " + std::to_string(closed));
    std::string err;
    const int code = in_child(
        [&]() {
          struct stat before[3];
          for (int fd = 0; fd < 3; fd++)
          {
            if (fstat(fd, &before[fd]) != 0) return 10 + fd;
          }
          for (int fd = 0; fd < 3; fd++)
          {
            if (closed & (1 << fd)) close(fd);
          }
          platform::open_closed_standard_descriptors();
          for (int fd = 0; fd < 3; fd++)
          {
            struct stat now;
            if (fstat(fd, &now) != 0) return 20 + fd;
            const bool is_null = S_ISCHR(now.st_mode) && now.st_rdev == null_device.st_rdev;
            if ((closed & (1 << fd)) ? !is_null : !same_file(now, before[fd])) return 30 + fd;
          }
          const int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          unlink(file.c_str());
          return opened > STDERR_FILENO ? 0 : 40;
        },
        &err);
    EXPECT_EQ(0, code) << err;
  }
}

// The stream in front of descriptor 2 with standard error (and output)
// closed: the messages are discarded, and a file opened afterwards holds
// only what is written to it. With standard error open the messages reach
// it as written.
TEST(StandardDescriptors, MessageLinesWithStandardErrorClosed)
{
  const std::string file = temp_name("message_lines_closed");
  const struct
  {
    int closed; // bits of 1 and 2
    const char* err;
  } rows[] = {{4, ""}, {6, ""}, {0, "WARNING: a\nERROR: b\n"}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.closed);
    std::string err;
    const int code = in_child(
        [&]() {
          for (int fd = 1; fd < 3; fd++)
          {
            if (row.closed & (1 << fd)) close(fd);
          }
          platform::start_error_lines_on_new_lines();
          const int opened = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (opened < 0) return 1;
          fprintf(stderr, "WARNING: a");
          fprintf(stderr, "ERROR: b\n");
          return write(opened, "data", 4) == 4 && close(opened) == 0 ? 0 : 2;
        },
        &err);
    EXPECT_EQ(0, code);
    EXPECT_EQ(row.err, err);
    EXPECT_EQ("data", testfiles::read_file(file));
  }
  unlink(file.c_str());
}

// A caller that sets the message-line variable to one of its descriptors (a
// file it opened for reading and writing): the file stays as it was and the
// messages are those of a run without the variable. The same when the
// caller also names itself the parent of a run: the descriptor holds no
// state that a runner shares. (A runner's real children share it: see the
// -cores tests of sylvagrid's error lines.)
TEST(StandardDescriptors, MessageLineVariableOfACallerLeavesItsFileAlone)
{
  const std::string file = temp_name("message_line_user");
  const std::string content = "abcdefgh12345678";
  for (const bool claims_parent : {false, true})
  {
    SCOPED_TRACE(claims_parent ? "QUORVANE_PARENT of the caller" : "no QUORVANE_PARENT");
    ASSERT_TRUE(testfiles::write_file(file, content));
    std::string err;
    const int code = in_child(
        [&]() {
          const int fd = open(file.c_str(), O_RDWR);
          if (fd < 0 || dup2(fd, 3) != 3) return 1;
          if (fd != 3) close(fd);
          setenv(platform::RUNNER_MESSAGE_LINE_VARIABLE, "3", 1);
          if (claims_parent) setenv(platform::RUNNER_PARENT_VARIABLE, std::to_string(getppid()).c_str(), 1);
          else unsetenv(platform::RUNNER_PARENT_VARIABLE);
          platform::start_error_lines_on_new_lines();
          fprintf(stderr, "WARNING: a");
          fprintf(stderr, "ERROR: b\n");
          fprintf(stderr, "WARNING: c");
          // the variable is not handed on to the children of this process
          return getenv(platform::RUNNER_MESSAGE_LINE_VARIABLE) == nullptr ? 0 : 2;
        },
        &err);
    EXPECT_EQ(0, code);
    EXPECT_EQ("WARNING: a\nERROR: b\nWARNING: c", err);
    EXPECT_TRUE(content == testfiles::read_file(file)) << "the caller's file was written";
  }
  unlink(file.c_str());
}
