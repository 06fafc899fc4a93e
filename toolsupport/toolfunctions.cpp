#include "toolsupport/toolfunctions.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// A typographic dash (0x96 in Windows-1252, E2 80 93 in UTF-8) at the start of
// an argument becomes a plain '-'.
void plain_dashes(int argc, char* argv[])
{
  for (int i = 1; i < argc; i++)
  {
    unsigned char* a = (unsigned char*)argv[i];
    if (a[0] == 0x96) a[0] = '-';
    else if (a[0] == 0xE2 && a[1] == 0x80 && a[2] == 0x93)
    {
      a[0] = '-';
      memmove(a + 1, a + 3, strlen((char*)a + 3) + 1);
    }
  }
}
