// A module for the test of unfinished outputs: module code that notes and
// forgets outputs with its own copy of the platform layer, and tests outputs
// against the inputs the program noted.
#include "platform/runinputs.hpp"
#include "platform/unfinishedoutputs.hpp"

extern "C" void qv_output_module_note(const char* name) { platform::note_truncated_output(name); }
extern "C" void qv_output_module_forget(const char* name) { platform::forget_output(name); }
extern "C" int qv_output_module_replaces(const char* name) { return platform::input_replaced_by(name).empty() ? 0 : 1; }
