#include "runoutputs.hpp"
#include "runinputs.hpp"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
struct RunOutputs
{
  std::mutex mutex;
  bool started = false;
  // identity of every noted output -> name as noted
  std::map<std::string, std::string> written;
  // outputs noted before they existed, whose device and inode are noted too
  // once they exist (a later spelling through a hard link finds them)
  std::vector<std::pair<std::string, std::string>> not_yet_created;
};

RunOutputs own_outputs;
// this program's registry, or in a module the program's registry handed over
std::atomic<RunOutputs*> outputs{&own_outputs};

std::string inode_key(const struct stat& st)
{
  return "i" + std::to_string((unsigned long long)st.st_dev) + ":" + std::to_string((unsigned long long)st.st_ino);
}

// The absolute path of a file that may not exist (shared with the inputs'
// comparison, so both resolve a folder alike).
std::string path_key(const std::string& name)
{
  return "p" + platform::absolute_file_path(name.c_str());
}

// the outputs created since they were noted get their device and inode
void note_created(RunOutputs* r)
{
  std::vector<std::pair<std::string, std::string>> still;
  for (const auto& pending : r->not_yet_created)
  {
    struct stat st;
    if (stat(pending.second.c_str(), &st) == 0)
    {
      if (S_ISREG(st.st_mode)) r->written.emplace(inode_key(st), pending.first);
    }
    else
    {
      still.push_back(pending);
    }
  }
  r->not_yet_created.swap(still);
}

// Forgets every noted output; 'started' tells whether outputs are noted from
// here on.
void reset(RunOutputs* r, bool started)
{
  std::lock_guard<std::mutex> lock(r->mutex);
  r->written.clear();
  r->not_yet_created.clear();
  r->started = started;
}

std::string find_written(RunOutputs* r, const char* name)
{
  note_created(r);
  struct stat st;
  if (stat(name, &st) == 0)
  {
    if (!S_ISREG(st.st_mode)) return "";
    auto found = r->written.find(inode_key(st));
    if (found != r->written.end()) return found->second;
  }
  auto found = r->written.find(path_key(name));
  return (found != r->written.end()) ? found->second : "";
}
} // namespace

extern "C" void quorvane_share_run_outputs(void* shared)
{
  if (shared) outputs.store(static_cast<RunOutputs*>(shared), std::memory_order_release);
}

namespace platform
{
void start_run_outputs()
{
  reset(outputs.load(std::memory_order_acquire), true);
}

void forget_run_outputs()
{
  reset(outputs.load(std::memory_order_acquire), false);
}

std::string output_identity(const char* name)
{
  if (name == nullptr || name[0] == '\0') return "";
  struct stat st;
  if (stat(name, &st) == 0) return S_ISREG(st.st_mode) ? inode_key(st) : "";
  return path_key(name);
}

std::string run_output_written_as(const char* name)
{
  if (name == nullptr || name[0] == '\0') return "";
  RunOutputs* r = outputs.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(r->mutex);
  if (!r->started) return "";
  return find_written(r, name);
}

void claim_run_output(const char* name)
{
  if (name == nullptr || name[0] == '\0') return;
  RunOutputs* r = outputs.load(std::memory_order_acquire);
  std::unique_lock<std::mutex> lock(r->mutex);
  if (!r->started) return;
  const std::string earlier = find_written(r, name);
  if (!earlier.empty())
  {
    lock.unlock();
    fprintf(stderr, "ERROR: output '%s' would replace '%s', which this run has already written.\n", name, earlier.c_str());
    fflush(stdout);
    fflush(stderr);
    exit(1);
  }
  struct stat st;
  if (stat(name, &st) == 0)
  {
    if (!S_ISREG(st.st_mode)) return;  // a device or FIFO is written to, not replaced
    r->written.emplace(inode_key(st), name);
  }
  else
  {
    r->not_yet_created.emplace_back(name, path_key(name).substr(1));
  }
  r->written.emplace(path_key(name), name);
}

void release_run_output(const char* name)
{
  if (name == nullptr || name[0] == '\0') return;
  RunOutputs* r = outputs.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(r->mutex);
  if (!r->started) return;
  note_created(r);
  const std::string path = path_key(name);
  struct stat st;
  if (stat(name, &st) == 0) r->written.erase(inode_key(st));
  r->written.erase(path);
  std::vector<std::pair<std::string, std::string>> still;
  for (const auto& pending : r->not_yet_created)
    if (path_key(pending.second) != path) still.push_back(pending);
  r->not_yet_created.swap(still);
}

void share_run_outputs(void* module_handle)
{
  typedef void (*Share)(void*);
  Share share = reinterpret_cast<Share>(dlsym(module_handle, "quorvane_share_run_outputs"));
  if (share && share != &quorvane_share_run_outputs) share(outputs.load(std::memory_order_acquire));
}
} // namespace platform
