// Stand-in for a program started by the window front end: writes its
// argument vector, one element per line, to the file named by the
// environment variable QUORVANE_ARGV_LOG.
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
  const char* log = getenv("QUORVANE_ARGV_LOG");
  if (!log) return 2;
  FILE* file = fopen(log, "w");
  if (!file) return 2;
  for (int i = 0; i < argc; i++) fprintf(file, "%s\n", argv[i]);
  return fclose(file) == 0 ? 0 : 2;
}
