#ifndef QUORVANE_PLATFORM_MESSAGELINES_HPP
#define QUORVANE_PLATFORM_MESSAGELINES_HPP

#include <cstdarg>
#include <string>

namespace platform
{
// Standard error of a program in which an ERROR always starts a line of its
// own. A few warnings are printed without their line end, so that the next
// message continues their line; a script that looks for lines beginning with
// "ERROR" must still find every error. Puts a stream in front of file
// descriptor 2 (unbuffered, as standard error is) that remembers whether the
// text written so far ends inside a line, and writes the line end first when
// a message beginning with "ERROR" would continue that line. Nothing else
// changes: every other message is written as it is given. Once per process;
// later calls do nothing. Whether the text ends inside a line is shared with
// the children that spawn_program starts (they write to the same standard
// error): it hands them message_line_fd() under the variable
// message_line_variable(), which they take over; a process that is no child
// of the runner (runnervariables.hpp) leaves the variable, and the
// descriptor it names, alone. A standard descriptor that is closed is opened
// on /dev/null first (open_closed_standard_descriptors).
void start_error_lines_on_new_lines();
// Writes one message to standard error in one piece: 'prefix', then 'format'
// with its arguments, then 'suffix'. The libraries' own handlers print a
// message in several pieces (its module, its text, its line end), and the
// pieces of processes that share standard error (a -cores parent and its
// children) would run into each other's lines.
void write_whole_message(const char* prefix, const char* format, va_list args, const char* suffix);
void write_whole_message(const std::string& text);
// The descriptor of the shared state for children, -1 when there is none.
int message_line_fd();
const char* message_line_variable();
} // namespace platform

#endif
