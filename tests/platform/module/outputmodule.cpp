// A module for the test of unfinished outputs: module code that notes and
// forgets outputs with its own copy of the platform layer.
#include "platform/unfinishedoutputs.hpp"

extern "C" void qv_output_module_note(const char* name) { platform::note_truncated_output(name); }
extern "C" void qv_output_module_forget(const char* name) { platform::forget_output(name); }
