// Two small process functions shared by both programs of the suite.
#ifndef QUORVANE_TOOLFUNCTIONS_HPP
#define QUORVANE_TOOLFUNCTIONS_HPP

#include "base/mydefs.hpp"

// Ends the process: exit code 1 when error is TRUE, else 0. With wait, first
// prints "<press ENTER>" and reads one character from standard input.
[[noreturn]] void exit_program(BOOL error, BOOL wait = FALSE);

// Seconds elapsed since the program started (a monotonic clock, so that
// "took %g sec." reports wall time also for runs that mostly wait for I/O).
F64 process_seconds();

// A typographic dash (0x96 in Windows-1252, E2 80 93 in UTF-8) at the start of
// an argument becomes a plain '-'.
void plain_dashes(int argc, char* argv[]);

#endif
