// The files that the running program reads (its point inputs and their
// neighbours, lists of files, images, plot lists, polygon files), noted once
// the tool knows them, and the test that every output takes before the open
// that creates or truncates it: an output that is one of them would destroy a
// file the run reads, or still has to read.
#ifndef QUORVANE_RUNINPUTS_HPP
#define QUORVANE_RUNINPUTS_HPP

#include "platform/fileidentity.hpp"

#include <string>
#include <vector>

namespace platform
{
// Notes a file that this run reads, under its identity (fileidentity.hpp):
// its device and inode when it exists, the absolute path that an open of it
// reaches (links followed). Something other than a regular file (a device
// such as /dev/stdin, a FIFO, a folder) is not noted: writing there replaces
// nothing.
void note_input_file(const char* name);
// Notes a file the run reads only when it is there: a side file that is read
// when present (an index, a layer file) and may otherwise be an output's name.
void note_input_file_if_present(const char* name);
// Notes the process's standard input (descriptor 0) when it is a regular file
// (a redirection "< x.las"): an output that is that file is refused as one
// that would replace the input "standard input". A pipe, a terminal or a
// device is not noted.
void note_standard_input();
// Forgets every noted input (a run that starts anew in the same process).
void forget_input_files();
// The noted input (spelled as noted) that writing 'output' would replace: the
// same file (device and inode) when the output exists, the same absolute path
// otherwise (or when the input did not exist when it was noted); a link is the
// file it leads to. "" when none.
std::string input_replaced_by(const char* output);
// The absolute paths (links followed) of the noted inputs: an output that
// does not exist yet replaces a noted input only when its path is one of them.
std::vector<std::string> noted_input_paths();
// TRUE, after the line "ERROR: output 'X' would replace the input 'Y'", when
// writing 'output' would replace a noted input.
bool output_replaces_input(const char* output);
// Ends the program with the line above and exit code 1 when writing 'output'
// would replace a noted input; returns otherwise. The output stays untouched.
void refuse_output_replacing_input(const char* output);
// The noted input (spelled as noted) that standard output is: descriptor 1
// open on a regular file that the run reads ("> x", ">> x" or "1<> x" onto
// it), which writing there would replace or extend. "" when none (a pipe, a
// terminal, a device, another file).
std::string input_at_standard_output();
// Ends the program with "ERROR: output 'stdout' would replace the input 'Y'"
// and exit code 1 when standard output is a noted input; returns otherwise.
// The file stays untouched.
void refuse_standard_output_replacing_input();
// The name among 'outputs' (files that this run writes by name) that standard
// output is: descriptor 1 open on that very regular file ("> x", ">> x" or
// "1<> x" onto it, any spelling or link of it). "" when none.
std::string output_at_standard_output(const std::vector<std::string>& outputs);
// TRUE when standard output is the regular file 'output' (by any spelling or
// link of it); one name of a plan at a time, for plans too large to copy.
bool standard_output_file_named(const std::string& output);
// TRUE, after the line "ERROR: output 'stdout' would replace the output 'X'",
// when standard output is one of 'outputs': the two writers would mix their
// bytes in one file. Checked before anything is written.
bool standard_output_replaces_output(const std::vector<std::string>& outputs);
// The same line and TRUE for 'output' found at standard output before
// (output_at_standard_output); FALSE for "".
bool refuse_standard_output_onto_output(const std::string& output);
} // namespace platform

#endif
