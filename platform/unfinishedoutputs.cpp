#include "unfinishedoutputs.hpp"
#include "platform.hpp"
#include "platform/moduleshare.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A slot is free, holds a noted output, or was taken by the signal handler
// (which never gives it back: the program is ending). Note and forget change
// slots under the mutex; the handler takes no lock, it claims each noted slot
// with one atomic compare-and-exchange, so that a name is never freed while
// the handler reads it, whichever thread the signal interrupts.
enum : int
{
  SLOT_FREE = 0,
  SLOT_NOTED = 1,
  SLOT_REMOVING = 2
};

// The table is a chain of blocks of slots. A block is added under the mutex
// when all slots are taken, and linked in only once it is initialised; blocks
// are never freed, so the handler walks the chain without a lock and without
// allocating, while another thread may add to it.
const int BLOCK_SLOTS = 256;

struct Block
{
  std::atomic<int> state[BLOCK_SLOTS] = {};
  char* name[BLOCK_SLOTS] = {};   // written before the slot is marked noted
  std::atomic<Block*> next{nullptr};
};

// The value of `ending` while the program ends with a failure status.
const int ENDING_BY_FAILED_EXIT = -1;

void remove_at_failed_exit(int status, void* outputs);

struct UnfinishedOutputs
{
  std::mutex mutex;
  bool handler_installed = false;  // under the mutex
  // the signal that ends the program, once one is ending it, or
  // ENDING_BY_FAILED_EXIT (else 0)
  std::atomic<int> ending{0};
  // the exit hook of the copy of this layer that owns the table (a module's
  // copy may be unloaded before the program ends, the program's is not)
  void (*exit_hook)(int, void*) = remove_at_failed_exit;
  // the thread that runs the program's exit after a failure
  std::atomic<pthread_t> exiting_thread{};
  Block first;
};

// this program's table, or in a module the program's table handed over
platform::ModuleShared<UnfinishedOutputs> table("unfinished_outputs");

// The program is being ended by a signal on another thread (or ends here):
// this thread waits for the end, doing nothing more.
[[noreturn]] void wait_for_end()
{
  for (;;) pause();
}

// Takes a slot that is noted (not free nor taken already) and removes its file.
void remove_slot(Block* block, int i)
{
  int expected = SLOT_NOTED;
  if (!block->state[i].compare_exchange_strong(expected, SLOT_REMOVING)) return;
  // only a regular file: what the writer made, never what may stand there now
  struct stat st;
  if (lstat(block->name[i], &st) == 0 && S_ISREG(st.st_mode)) unlink(block->name[i]);
}

void remove_outputs_and_end(int signal_number)
{
  platform::remove_unfinished_outputs_and_end(signal_number);
}

// This thread runs the program's exit after a failure: it has removed the
// outputs and goes on ending the program (a note or forget there, from a
// static object's destructor, does not wait for an end that it brings about).
bool exiting_here(UnfinishedOutputs* t)
{
  return t->ending.load() == ENDING_BY_FAILED_EXIT && pthread_equal(t->exiting_thread.load(), pthread_self());
}

// Called by exit: when the program ends with a failure status (an ERROR, or
// a library that ends the program on a failed write), the outputs still noted
// go as they do at a signal; a program that ends with success keeps them.
void remove_at_failed_exit(int status, void* outputs)
{
  if (status == 0) return;
  UnfinishedOutputs* t = static_cast<UnfinishedOutputs*>(outputs);
  // a request to end the program no longer interrupts this thread: it ends
  // the program anyway, with its failure status
  sigset_t set;
  sigemptyset(&set);
  platform::add_termination_signals(&set);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  t->exiting_thread.store(pthread_self());
  int none = 0;
  // a signal that came first removes the outputs and ends the program
  if (!t->ending.compare_exchange_strong(none, ENDING_BY_FAILED_EXIT)) wait_for_end();
  for (Block* block = &t->first; block; block = block->next.load())
  {
    for (int i = 0; i < BLOCK_SLOTS; i++) remove_slot(block, i);
  }
}

// With the table's mutex held.
void install_handler(UnfinishedOutputs* t)
{
  if (t->handler_installed) return;
  t->handler_installed = true;
  on_exit(t->exit_hook, t);
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = remove_outputs_and_end;
  // while the handler runs on a thread, no further request interrupts it
  // there; one that reaches another thread finds the program ending and waits
  sigemptyset(&action.sa_mask);
  platform::add_termination_signals(&action.sa_mask);
  action.sa_flags = 0;
  for (int s = 1; s < NSIG; s++)
  {
    if (sigismember(&action.sa_mask, s) != 1) continue;
    struct sigaction current;
    if (sigaction(s, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) sigaction(s, &action, nullptr);
  }
}

void note(const char* name)
{
  if (name == nullptr || name[0] == '\0') return;
  char* copy = strdup(name);
  if (copy == nullptr) return;
  UnfinishedOutputs* t = table.get();
  std::lock_guard<std::mutex> lock(t->mutex);
  install_handler(t);
  Block* block = &t->first;
  int slot = -1;
  while (slot < 0)
  {
    for (int i = 0; i < BLOCK_SLOTS && slot < 0; i++)
    {
      if (block->state[i].load(std::memory_order_relaxed) == SLOT_FREE) slot = i;
    }
    if (slot >= 0) break;
    Block* next = block->next.load();
    if (next == nullptr)
    {
      next = new (std::nothrow) Block;
      if (next == nullptr)
      {
        free(copy);
        return;
      }
      block->next.store(next);
    }
    block = next;
  }
  block->name[slot] = copy;
  block->state[slot].store(SLOT_NOTED);
  // A handler on another thread that began before the slot was marked may
  // have walked past it: this thread then sees it ending (the mark, this load
  // and the handler's setting of `ending` are sequentially consistent, so
  // they cannot both miss each other), removes the output itself, which is
  // about to be created or truncated, and waits for the end.
  if (t->ending.load() != 0 && !exiting_here(t))
  {
    remove_slot(block, slot);
    wait_for_end();
  }
}
} // namespace

namespace platform
{
void add_termination_signals(sigset_t* set)
{
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                SIGPWR, SIGSTKFLT})
    sigaddset(set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; s++) sigaddset(set, s);
}

void note_created_output(const char* name)
{
  note(name);
}

void note_truncated_output(const char* name)
{
  if (name == nullptr) return;
  struct stat st;
  if (lstat(name, &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT) note(name);
}

void forget_output(const char* name)
{
  if (name == nullptr) return;
  UnfinishedOutputs* t = table.get();
  std::lock_guard<std::mutex> lock(t->mutex);
  for (Block* block = &t->first; block; block = block->next.load())
  {
    for (int i = 0; i < BLOCK_SLOTS; i++)
    {
      const int state = block->state[i].load();
      if (state == SLOT_FREE || strcmp(block->name[i], name) != 0) continue;
      int expected = SLOT_NOTED;
      // a slot that the handler has taken stays taken: the program is ending
      // by a signal and removes this output, so it must not go on as if the
      // output were finished (and end with success); the thread that ends the
      // program after a failure has removed it already and goes on ending
      if (!block->state[i].compare_exchange_strong(expected, SLOT_FREE))
      {
        if (exiting_here(t)) continue;
        wait_for_end();
      }
      free(block->name[i]);
      block->name[i] = nullptr;
    }
  }
}

void remove_unfinished_outputs_and_end(int signal_number)
{
  // no further request interrupts the removal on this thread (a handler has
  // them held back already, a caller of end_by_signal may not)
  sigset_t set;
  sigemptyset(&set);
  add_termination_signals(&set);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  UnfinishedOutputs* t = table.get();
  // the first request ends the program; one that comes meanwhile, on any
  // other thread, waits for that end
  int none = 0;
  if (!t->ending.compare_exchange_strong(none, signal_number)) wait_for_end();
  for (Block* block = &t->first; block; block = block->next.load())
  {
    for (int i = 0; i < BLOCK_SLOTS; i++) remove_slot(block, i);
  }
  // the default action of the signal ends the program as soon as it is
  // raised: with the signal's exit status
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}
} // namespace platform
