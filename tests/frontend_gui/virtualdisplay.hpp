// A private X server (Xvfb) for a window test process. The server's own
// output goes nowhere, so it never holds the test runner's pipes, and it is
// stopped at exit also when the process ends through exit() (GLUT ends a
// process that way on a fatal error), so no server outlives its test.
#ifndef QUORVANE_TEST_VIRTUALDISPLAY_HPP
#define QUORVANE_TEST_VIRTUALDISPLAY_HPP

#include <X11/Xlib.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace virtualdisplay
{
inline pid_t& server_pid()
{
  static pid_t pid = -1;
  return pid;
}

// Stops the server started by start(); harmless when there is none.
inline void stop()
{
  pid_t& pid = server_pid();
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// The window tests' server keeps running when its last client leaves
// (-noreset), so that the tests' own connections come and go without
// resetting it; a test of a server that resets gives its own options.
inline std::vector<std::string> keeping_options() { return {"-noreset"}; }

// Starts Xvfb on a free display with the given options added and returns its
// name (":N"), or "" when no server starts within two minutes (a loaded
// machine starts it slowly).
inline std::string start_once(const std::vector<std::string>& options = keeping_options())
{
  stop();
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // The server picks a free display itself (-displayfd).
  std::vector<std::string> args = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (failed != 0)
  {
    close(fds[0]);
    return "";
  }
  server_pid() = pid;
  static bool registered = false;
  if (!registered) registered = (atexit(stop) == 0);
  std::string number;
  struct pollfd p = {fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 120000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty())
  {
    stop();
    return "";
  }
  return ":" + number;
}

// Starts a server whose display can be opened (a few tries), or returns "".
inline std::string start(const std::vector<std::string>& options = keeping_options())
{
  for (int attempt = 0; attempt < 3; attempt++)
  {
    const std::string name = start_once(options);
    if (name.empty()) return name;
    if (Display* display = XOpenDisplay(name.c_str()))
    {
      XCloseDisplay(display);
      return name;
    }
    stop();
  }
  return "";
}
} // namespace virtualdisplay

#endif
