// Helpers of the geo tests: running an outside tool and reading what it prints.
#ifndef QUORVANE_GEOTESTUTIL_HPP
#define QUORVANE_GEOTESTUTIL_HPP

#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// Runs a program with an argument vector; returns its exit status and fills
// out with what it printed on standard output (-1 when it could not start).
inline int run_capture(const std::vector<std::string>& argv, std::string* out)
{
  char name[] = "/tmp/geotestXXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return -1;
  const pid_t pid = platform::spawn(argv, -1, fd);
  close(fd);
  int status = -1;
  if (pid > 0) status = platform::wait_child(pid);
  out->clear();
  FILE* f = fopen(name, "r");
  if (f)
  {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out->append(buffer, n);
    fclose(f);
  }
  remove(name);
  return status;
}

inline bool tool_exists(const char* path)
{
  return access(path, X_OK) == 0;
}

#endif
