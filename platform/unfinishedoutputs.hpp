// Output files that the running program has created and not yet finished, and
// their removal when the program is ended by a signal: a run stopped by
// SIGINT, SIGTERM or SIGHUP leaves no half-written file behind that a script
// which skips existing outputs would then keep.
#ifndef QUORVANE_UNFINISHEDOUTPUTS_HPP
#define QUORVANE_UNFINISHEDOUTPUTS_HPP

namespace platform
{
// Notes the output 'name' just before the open that creates it, when nothing
// stands at that name yet; a file that was there before is never noted, so
// it is never removed. The first note installs the handler of SIGINT, SIGTERM
// and SIGHUP (each only while it has its default action: an ignored signal
// stays ignored, another handler stays in place), which removes every output
// still noted and then ends the program by that signal. Up to 1024 outputs
// are noted at a time; a further one is not.
void note_new_output(const char* name);
// Notes a file that the caller has just created exclusively (a temporary file
// of a unique name); the caller holds the termination signals back from
// before the file is made until this returns.
void note_created_output(const char* name);
// The output is finished (written completely and closed) or removed: a
// signal no longer removes it. Every note of the name (spelled as noted) goes.
void forget_output(const char* name);
// Removes every output still noted. Async-signal-safe: it only unlinks names
// stored beforehand and allocates nothing. For a program that takes a
// termination request itself and then ends by it (end_by_signal).
void remove_unfinished_outputs();
// Modules (shared libraries of the suite) carry their own copy of this layer:
// module_function hands the program's table of unfinished outputs to each
// module it loads (its dlopen handle), so that the outputs that module code
// creates are noted in the one table that the handler empties.
void share_unfinished_outputs(void* module_handle);
} // namespace platform

#endif
