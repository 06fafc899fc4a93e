// The multi-core runner: a tool hands its run to child processes of the same
// program, one per input file (or one reading all inputs through a list), at
// most a given number at a time.
#ifndef QUORVANE_FRONTEND_MULTICORE_HPP
#define QUORVANE_FRONTEND_MULTICORE_HPP

#include "base/mydefs.hpp"

#include <string>
#include <vector>

class GeoProjectionConverter;
class LASreadOpener;
class LASwriteOpener;

// Name of the environment variable that tells a child process how many
// worker threads it may use, so that children together use about the
// machine's processors.
extern const char* const MULTI_CORE_THREADS_VARIABLE;

// One child's work: its argument vector (without the program name) and the
// input it works on (for messages).
struct MultiCoreJob
{
  std::vector<std::string> arguments;
  std::string input;
};

// Hands the run to child processes. argc/argv are the tool's arguments after
// every option parser has blanked what it consumed. Returns the exit code of
// the tool: 0 when every child ran and ended with exit code 0, else 1.
int run_multi_core(int argc, char* argv[], const GeoProjectionConverter* converter, const LASreadOpener* lasreadopener,
                   const LASwriteOpener* laswriteopener, int cores, const char* tool_options, int cpu64);

// The executable the children run: the running program itself (a 64-bit
// build is its own 64-bit sibling). Returns 1 when no path can be found.
int get_exe_paths(std::string* path);

// Composes the jobs of a run (exposed for tests). job_list names the list of
// input files written for merged or buffered runs ("" when none).
std::vector<MultiCoreJob> compose_multi_core_jobs(int argc, char* argv[], const GeoProjectionConverter* converter,
                                                  const LASreadOpener* lasreadopener, const LASwriteOpener* laswriteopener,
                                                  int cores, const char* tool_options, const std::string& job_list);

// Runs the jobs of the executable, at most 'cores' at a time, starting the
// next as soon as one ends. Every child gets 'threads' in the environment
// variable above. Returns 0 when all children ran and ended with exit code 0;
// 1 when cores is outside 1..128, a child could not be started (no further
// child is started then, and the running ones are awaited) or a child failed
// (each failure is reported with one "ERROR: " line naming its input).
int run_processes(const std::string& executable, const std::vector<MultiCoreJob>& jobs, int cores, int threads);

#endif
