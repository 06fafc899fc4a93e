// The variables through which the multi-core runner hands its children what
// they share with it, and the one rule for taking them: a program takes such
// a variable only when it is a child of the run, that is when QUORVANE_PARENT
// holds the process id of its parent. A variable left in a caller's
// environment (or set by a caller on purpose) changes nothing, so that no
// caller can point a program at one of its own descriptors or change what a
// file records. QUORVANE_THREADS is the one exception: it is a user setting
// as well (a user limits the threads of a run with it), and it only limits a
// number.
#ifndef QUORVANE_RUNNERVARIABLES_HPP
#define QUORVANE_RUNNERVARIABLES_HPP

namespace platform
{
// The process id of the runner that started a child.
inline constexpr const char* RUNNER_PARENT_VARIABLE = "QUORVANE_PARENT";
// The number of threads a child may use (and a user setting too).
inline constexpr const char* RUNNER_THREADS_VARIABLE = "QUORVANE_THREADS";
// The descriptor of the state of standard error that a child shares with the
// runner (messagelines.hpp).
inline constexpr const char* RUNNER_MESSAGE_LINE_VARIABLE = "QUORVANE_MESSAGE_LINE_FD";
// The command line of the run, which the layer files of drapehue's children
// record.
inline constexpr const char* RUNNER_LAYER_COMMAND_VARIABLE = "QUORVANE_LAYER_COMMAND";

// True in a process that the multi-core runner started: QUORVANE_PARENT is
// the process id of this process's parent.
bool is_runner_child();
// The value of a variable that the runner hands its children: NULL unless
// this process is a child of the runner (QUORVANE_THREADS: also from any
// caller) or when the variable is not set.
const char* runner_variable(const char* name);
} // namespace platform

#endif
