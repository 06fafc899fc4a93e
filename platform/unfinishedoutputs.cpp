#include "unfinishedoutputs.hpp"
#include "platform.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A slot is free, holds a noted output, or was taken by the signal handler
// (which never gives it back: the program is ending). Note and forget change
// slots under the mutex; the handler takes no lock, it claims each noted slot
// with one atomic exchange, so that a name is never freed while the handler
// reads it, whichever thread the signal interrupts.
enum : int
{
  SLOT_FREE = 0,
  SLOT_NOTED = 1,
  SLOT_REMOVING = 2
};

// Outputs unfinished at one time; a further one is not noted (and would stay
// after a signal). The tools keep far fewer open.
const int SLOTS = 1024;

struct UnfinishedOutputs
{
  std::mutex mutex;
  bool handler_installed = false;  // under the mutex
  std::atomic<int> state[SLOTS] = {};
  char* name[SLOTS] = {};          // written before the slot is marked noted
};

UnfinishedOutputs own_table;
// this program's table, or in a module the program's table handed over
std::atomic<UnfinishedOutputs*> table{&own_table};

const int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_outputs_and_end(int signal_number)
{
  const int saved_errno = errno;
  platform::remove_unfinished_outputs();
  // SA_RESETHAND gave the signal its default action back: raised again, it
  // ends the program as soon as this handler returns, with the signal's status
  raise(signal_number);
  errno = saved_errno;
}

// With the table's mutex held.
void install_handler(UnfinishedOutputs* t)
{
  if (t->handler_installed) return;
  t->handler_installed = true;
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = remove_outputs_and_end;
  sigemptyset(&action.sa_mask);
  for (int s : termination_signals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESETHAND;
  for (int s : termination_signals)
  {
    struct sigaction current;
    if (sigaction(s, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) sigaction(s, &action, nullptr);
  }
}
} // namespace

extern "C" void quorvane_share_unfinished_outputs(void* shared)
{
  if (shared) table.store(static_cast<UnfinishedOutputs*>(shared), std::memory_order_release);
}

namespace platform
{
void note_created_output(const char* name)
{
  if (name == nullptr || name[0] == '\0') return;
  char* copy = strdup(name);
  if (copy == nullptr) return;
  UnfinishedOutputs* t = table.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(t->mutex);
  install_handler(t);
  for (int i = 0; i < SLOTS; i++)
  {
    if (t->state[i].load(std::memory_order_relaxed) != SLOT_FREE) continue;
    t->name[i] = copy;
    t->state[i].store(SLOT_NOTED, std::memory_order_release);
    return;
  }
  free(copy);
}

void note_new_output(const char* name)
{
  if (name == nullptr || path_exists(name)) return;
  note_created_output(name);
}

void forget_output(const char* name)
{
  if (name == nullptr) return;
  UnfinishedOutputs* t = table.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(t->mutex);
  for (int i = 0; i < SLOTS; i++)
  {
    if (t->state[i].load(std::memory_order_acquire) != SLOT_NOTED || strcmp(t->name[i], name) != 0) continue;
    int expected = SLOT_NOTED;
    // a slot that the handler has taken stays taken
    if (!t->state[i].compare_exchange_strong(expected, SLOT_FREE, std::memory_order_acq_rel)) continue;
    free(t->name[i]);
    t->name[i] = nullptr;
  }
}

void remove_unfinished_outputs()
{
  UnfinishedOutputs* t = table.load(std::memory_order_acquire);
  for (int i = 0; i < SLOTS; i++)
  {
    int expected = SLOT_NOTED;
    if (!t->state[i].compare_exchange_strong(expected, SLOT_REMOVING, std::memory_order_acq_rel)) continue;
    // only a regular file: what the writer made, never what may stand there now
    struct stat st;
    if (lstat(t->name[i], &st) == 0 && S_ISREG(st.st_mode)) unlink(t->name[i]);
  }
}

void share_unfinished_outputs(void* module_handle)
{
  typedef void (*Share)(void*);
  Share share = reinterpret_cast<Share>(dlsym(module_handle, "quorvane_share_unfinished_outputs"));
  if (share && share != &quorvane_share_unfinished_outputs) share(table.load(std::memory_order_acquire));
}
} // namespace platform
