// The multi-core runner: a tool hands its run to child processes of the same
// program, one per input file (or one reading all inputs through a list), at
// most a given number at a time.
#ifndef QUORVANE_FRONTEND_MULTICORE_HPP
#define QUORVANE_FRONTEND_MULTICORE_HPP

#include "base/mydefs.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class GeoProjectionConverter;
class LASreadOpener;
class LASwriteOpener;

// Name of the environment variable that tells a child process how many
// worker threads it may use, so that children together use about the
// machine's processors.
extern const char* const MULTI_CORE_THREADS_VARIABLE;

// A child of the runner that skipped every input it was given for a reason
// of the tool's own (an input without its image) and wrote nothing ends with
// this exit code and without a closing message: the runner counts it as no
// failure, but ends the run with EVERY_INPUT_SKIPPED_MESSAGE and exit code 1
// when every child ended so, as one process does that skips every input.
inline constexpr int MULTI_CORE_CHILD_SKIPPED_ALL = 5;
inline constexpr const char* EVERY_INPUT_SKIPPED_MESSAGE = "ERROR: every input was skipped. nothing was written.\n";

// The argument that a tool's own option loop puts in argv for an empty value
// it took: the option stays in argv for the children, and the runner hands
// this argument on as an empty word, while a blank argument (one that a
// parser consumed) is not handed on.
char* kept_empty_argument();

// One child's work: its argument vector (without the program name) and the
// input it works on (for messages).
struct MultiCoreJob
{
  std::vector<std::string> arguments;
  std::string input;
  // The arguments with which this job takes over the output name of the run
  // (see run_processes); empty for a job that never takes it.
  std::vector<std::string> named_arguments = {};
};

// No job holds the output name of the run (run_processes).
inline constexpr size_t MULTI_CORE_NO_NAMED_JOB = (size_t)-1;
// As first_job of compose_multi_core_jobs: every job is composed as the one
// that gets the output name.
inline constexpr size_t MULTI_CORE_EVERY_JOB_NAMED = (size_t)-2;

// Hands the run to child processes. argc/argv are the tool's arguments after
// every option parser has blanked what it consumed. tool_options is text
// handed to every child; first_job_tool_options, when given, replaces it for
// the job first_job (the first input that one process processes: it alone
// gets an output name or the tiling that one process gives that input). The
// point output name of laswriteopener goes to that job as well.
// A request to end the program (SIGINT, SIGTERM, SIGHUP) stops the children,
// removes the job list and then ends the program by that signal; a signal
// that was ignored when the program started is ignored by the children too
// (and by the program). Returns the exit code of the tool: 0 when every
// child ran and ended with exit code 0 (or skipped its inputs, unless every
// child did), else 1.
// The tool options are words, each handed to the children as it is (blanks,
// quotes, backslashes, empty words).
// hand_on_name: the point output name of laswriteopener goes to the first
// job whose child does not skip its input (MULTI_CORE_CHILD_SKIPPED_ALL), as
// one process gives it to the first input it processes when a skip shows only
// in the run: the jobs after first_job start once it is known who holds the
// name (run_processes).
int run_multi_core(int argc, char* argv[], const GeoProjectionConverter* converter, const LASreadOpener* lasreadopener,
                   const LASwriteOpener* laswriteopener, int cores, const std::vector<std::string>& tool_options, int cpu64,
                   const std::vector<std::string>* first_job_tool_options = nullptr, size_t first_job = 0,
                   BOOL hand_on_name = FALSE);

// TRUE when the list of files that children read (-lof for inputs when
// 'inputs', else -neighbors_lof) gives back the name as it is. Names that it
// cannot carry (line breaks, blanks at the end, the numbers of a box or an
// ID in front, wildcards in a list of inputs) are refused by the runner.
BOOL name_fits_list_of_files(const char* name, BOOL inputs);

// TRUE in a child process that the multi-core runner started: the parent has
// printed the run's warnings already (platform::is_runner_child, whose rule
// decides as well which variables of the runner a process takes).
BOOL is_multi_core_child();

// One file that a run will write for one of its inputs (a raster, a side
// file, a point output, a layer file, a table).
struct PlannedOutput
{
  size_t input;            // index into the inputs
  std::string name;        // "" for none
  BOOL in_place = FALSE;   // updated in place (a layer file the run also reads)
  // a name that is its own input's gets another name at its open (the naming
  // settles it); a file named otherwise (a tile) must not be its input
  BOOL renamed_if_own_input = TRUE;
};

// The check before anything is written, the same in one process and in the
// parent of child processes (each child knows only its own input): refuses a
// run in which a planned file would replace a file the run reads (its other
// inputs, standard input from a file, lists, indexes, images, the files of
// options: platform/runinputs.hpp), or in which two of its planned files are
// one file: the same name, or the same file by another spelling (a folder
// given as "./n", "n", through a link or as an absolute path; two names of
// one existing file). The files are taken in the order in which they would
// be opened; each refusal names the file that would be written. Devices and
// FIFOs are written to, never compared. FALSE after an "ERROR: " line: the
// input the file would replace, both inputs, or the one input whose two
// outputs collide.
// skipped, when given, tells whether the run skips an input (and writes none
// of its files); it is asked only about the inputs of a file that would be
// refused, so a run without such a file costs no look at its inputs. The
// files of a skipped input are left out of the check.
BOOL check_output_files(const std::vector<std::string>& inputs, const std::vector<PlannedOutput>& files,
                        const std::function<BOOL(size_t input)>& skipped = nullptr);

// The executable the children run: the running program itself (a 64-bit
// build is its own 64-bit sibling). Returns 1 when no path can be found.
int get_exe_paths(std::string* path);

// Composes the jobs of a run (exposed for tests). job_list names the list of
// input files written for merged or buffered runs ("" when none);
// neighbor_list, when given, the list of neighbour files that buffered
// children read in its place (the inputs and the neighbour files the user
// named). Every option reaches a child as the words it has in this process:
// no text is parsed again, and every number reads back as the value this
// process uses.
std::vector<MultiCoreJob> compose_multi_core_jobs(int argc, char* argv[], const GeoProjectionConverter* converter,
                                                  const LASreadOpener* lasreadopener, const LASwriteOpener* laswriteopener,
                                                  const std::vector<std::string>& tool_options, const std::string& job_list,
                                                  const std::vector<std::string>* first_job_tool_options = nullptr,
                                                  size_t first_job = 0, const std::string& neighbor_list = std::string());

// Runs the jobs of the executable, at most 'cores' at a time, starting the
// next as soon as one ends. named_job (when not MULTI_CORE_NO_NAMED_JOB) holds
// the output name of the run: the jobs after it wait until it has ended. When
// it ends with MULTI_CORE_CHILD_SKIPPED_ALL, the next job takes the name (it
// starts with its named_arguments, when it has them) and holds it in turn;
// otherwise the name is settled and the waiting jobs start. Every child gets 'threads' in the environment
// variable above. Returns 0 when all children ran and ended with exit code 0
// (or MULTI_CORE_CHILD_SKIPPED_ALL, unless all did); 1 when cores is outside
// 1..128, a child could not be started (no further child is started then,
// and the running ones are awaited), a child failed (each failure is
// reported with one "ERROR: " line naming its input) or every child skipped
// its inputs.
// When the program is asked to end while children run, they are stopped and
// awaited; then the signal is stored in *termination (and 1 returned) for the
// caller to clean up and end the program, or, without termination, the
// program ends by that signal at once.
int run_processes(const std::string& executable, const std::vector<MultiCoreJob>& jobs, int cores, int threads,
                  int* termination = nullptr, size_t named_job = MULTI_CORE_NO_NAMED_JOB);

#endif
