// The one step that every open which creates or truncates an output takes
// first. An output may not replace a file this run reads (its inputs and
// their neighbours, indexes, lists, images, option files, standard input from
// a file) nor a file this run has already written; and from the open on, the
// output is this run's unfinished file, which a signal or a failed exit
// removes until its writer is done with it (platform::forget_output).
#ifndef QUORVANE_OUTPUTGUARD_HPP
#define QUORVANE_OUTPUTGUARD_HPP

namespace platform
{
// Before the open that creates or truncates 'name': ends the program with
// "ERROR: output 'X' would replace the input 'Y'" or "ERROR: output 'X' would
// replace 'Y', which this run has already written." and exit code 1 (the file
// untouched); otherwise notes it among the run's outputs and as unfinished.
// A device or FIFO at the name is written to, never replaced: it passes and
// is not noted. The caller forgets the note when its open fails.
void guard_output(const char* name);
} // namespace platform

#endif
