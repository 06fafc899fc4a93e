/*
 * Before an output open, checks that the name replaces no input, then notes it as a run output and
 * as unfinished.
 */
#include "platform/outputguard.hpp"
#include "platform/runinputs.hpp"
#include "platform/runoutputs.hpp"
#include "platform/unfinishedoutputs.hpp"

namespace platform
{
void guard_output(const char* name)
{
  // A null name has nothing to check or note.
  if (name == nullptr) return;
  refuse_output_replacing_input(name);
  claim_run_output(name);
  note_truncated_output(name);
}
} // namespace platform
