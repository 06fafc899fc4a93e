#include "tools/sylvagrid/toolfunctions.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

// Taken while the program's static objects are initialised, before main runs.
static const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();

void exit_program(BOOL error, BOOL wait)
{
  if (wait)
  {
    fprintf(stderr, "<press ENTER>\n");
    getc(stdin);
  }
  fflush(stdout);
  fflush(stderr);
  exit(error ? 1 : 0);
}

F64 process_seconds()
{
  return std::chrono::duration<F64>(std::chrono::steady_clock::now() - program_start).count();
}
