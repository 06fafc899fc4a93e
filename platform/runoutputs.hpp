// The files that the running program has written (rasters, their side files,
// point and layer outputs, tables): an open that would create or truncate one
// of them a second time would destroy an output of this same run. A file that
// exists from an earlier run is no output of this run and is replaced as
// before. The registry is kept once a program starts it; library code that
// runs outside a program (tests) notes nothing.
#ifndef QUORVANE_RUNOUTPUTS_HPP
#define QUORVANE_RUNOUTPUTS_HPP

#include <string>
#include <vector>

namespace platform
{
// Starts noting this run's outputs (and forgets any noted before).
void start_run_outputs();
// Stops noting and forgets every noted output.
void forget_run_outputs();
// The key under which a file counts as one output: its device and inode when
// it is a regular file, its absolute path (the folder resolved, so "./n",
// "n", a linked folder and an absolute path are one folder) when it does not
// exist, "" for a device, FIFO or folder (written to, never replaced). A name
// that is a symbolic link is the file it leads to: a link to a name that does
// not exist yet has the key of that name (fileidentity.hpp).
std::string output_identity(const char* name);
// The noted output (spelled as noted) that is the same file as 'name', ""
// when none (or when the registry is not started).
std::string run_output_written_as(const char* name);
// The absolute paths (links followed) of the noted outputs: a name that does
// not exist yet is a noted output only when its path is one of them.
std::vector<std::string> run_output_paths();
// Notes 'name' as written by this run before the open that creates or
// truncates it. When this run has already written that file, ends the
// program with "ERROR: output 'X' would replace 'Y', which this run has
// already written." and exit code 1; the file stays untouched.
void claim_run_output(const char* name);
// Takes a claim back, for an output that one writer creates and another
// opens again by name (the second open claims it anew).
void release_run_output(const char* name);
} // namespace platform

#endif
