/*
 * Decides whether this process was started by the runner: QUORVANE_PARENT must equal the parent's
 * process id. Runner variables are handed out only in that case, with QUORVANE_THREADS always
 * passed through.
 */
#include "platform/runnervariables.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace platform
{
bool is_runner_child()
{
  const char* parent = getenv(RUNNER_PARENT_VARIABLE);
  if (parent == nullptr || parent[0] == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long id = strtol(parent, &end, 10);
  // The whole value must parse without overflow, so "123x", "0" and "-5" are all rejected.
  return errno == 0 && *end == '\0' && id > 0 && id == (long)getppid();
}

const char* runner_variable(const char* name)
{
  // the users' own setting among them
  const bool user_setting = strcmp(name, RUNNER_THREADS_VARIABLE) == 0;
  if (!user_setting && !is_runner_child()) return nullptr;
  return getenv(name);
}
} // namespace platform
