#include "runoutputs.hpp"
#include "platform/fileidentity.hpp"
#include "platform/moduleshare.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace
{
struct RunOutputs
{
  std::mutex mutex;
  bool started = false;
  // every noted output under its identity, with its name as noted
  platform::FileIdentitySet written;
};

// this program's registry, or in a module the program's registry handed over
platform::ModuleShared<RunOutputs> outputs("run_outputs");

// Forgets every noted output; 'started' tells whether outputs are noted from
// here on.
void reset(RunOutputs* r, bool started)
{
  std::lock_guard<std::mutex> lock(r->mutex);
  r->written.clear();
  r->started = started;
}
} // namespace

namespace platform
{
void start_run_outputs()
{
  reset(outputs.get(), true);
}

void forget_run_outputs()
{
  reset(outputs.get(), false);
}

std::string output_identity(const char* name)
{
  return file_identity(name).key();
}

std::string run_output_written_as(const char* name)
{
  if (name == nullptr || name[0] == '\0') return "";
  RunOutputs* r = outputs.get();
  std::lock_guard<std::mutex> lock(r->mutex);
  if (!r->started) return "";
  return r->written.find(name);
}

std::vector<std::string> run_output_paths()
{
  RunOutputs* r = outputs.get();
  std::lock_guard<std::mutex> lock(r->mutex);
  if (!r->started) return {};
  return r->written.paths();
}

void claim_run_output(const char* name)
{
  if (name == nullptr || name[0] == '\0') return;
  RunOutputs* r = outputs.get();
  std::unique_lock<std::mutex> lock(r->mutex);
  if (!r->started) return;
  const std::string earlier = r->written.find(name);
  if (!earlier.empty())
  {
    lock.unlock();
    fprintf(stderr, "ERROR: output '%s' would replace '%s', which this run has already written.\n", name, earlier.c_str());
    fflush(stdout);
    fflush(stderr);
    exit(1);
  }
  // a device or FIFO is written to, not replaced: nothing is noted
  r->written.add(name);
}

void release_run_output(const char* name)
{
  if (name == nullptr || name[0] == '\0') return;
  RunOutputs* r = outputs.get();
  std::lock_guard<std::mutex> lock(r->mutex);
  if (!r->started) return;
  r->written.remove(name);
}
} // namespace platform
