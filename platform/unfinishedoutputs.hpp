// Output files that the running program is writing and has not yet finished,
// and their removal when the program is ended by a signal or exits with a
// failure status: a run stopped by SIGINT, SIGTERM, SIGHUP, SIGPIPE or another
// request to end it, or one that ends with an ERROR (a full disk, a library
// that ends the program from inside), leaves no half-written file behind that
// a script which skips existing outputs would then keep.
#ifndef QUORVANE_UNFINISHEDOUTPUTS_HPP
#define QUORVANE_UNFINISHEDOUTPUTS_HPP

#include <csignal>

namespace platform
{
// The signals that end the program by their default action and come as a
// request from outside (a user, a shell, a scheduler, a closed pipe, a
// resource limit): SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM,
// SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
// SIGSTKFLT and the real-time signals. Not the signals of a fault of the
// program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS):
// they leave its state in doubt, and debuggers and sanitizers take them.
// Adds them to *set; async-signal-safe.
void add_termination_signals(sigset_t* set);

// Notes the output 'name' just before the open that creates it or truncates
// it (an open for writing that is not an update in place): from then on the
// file is this run's, and a signal removes it. Nothing is noted when
// something other than a regular file stands at the name (a FIFO, a device
// such as /dev/null, a folder, a symbolic link): what the run does not
// truncate stays. The first note installs the handler of the signals above
// (each only while it has its default action: an ignored signal stays
// ignored, another handler stays in place), which removes every output still
// noted and then ends the program by that signal, and a hook of exit, which
// removes every output still noted when the program exits with a non-zero
// status (exit(1) from any code, also inside a library; a return from main
// with a non-zero value) and keeps them at an exit with status 0. Any number
// of outputs may be noted at a time.
void note_truncated_output(const char* name);
// Notes a file that the caller has just created exclusively (a temporary file
// of a unique name); the caller holds the termination signals back from
// before the file is made until this returns.
void note_created_output(const char* name);
// The output is finished (written completely and closed) or removed: a
// signal no longer removes it. Every note of the name (spelled as noted) goes.
void forget_output(const char* name);
// Removes every output still noted and ends the program by the signal with
// its default action. Async-signal-safe: it only unlinks names stored
// beforehand and allocates nothing. Further termination signals meanwhile do
// not interrupt the removal; the program ends by the first one. For a program
// that takes a termination request itself (end_by_signal).
[[noreturn]] void remove_unfinished_outputs_and_end(int signal_number);
} // namespace platform

#endif
