/*
 * Keeps a mutex-guarded set of the files this run reads, held in a ModuleShared slot named
 * "input_files", and checks outputs against it before they are opened. Inputs are noted by name
 * or, for standard input, by the identity of descriptor 0. Lookups match an output name, or the
 * identity of descriptor 1, against that set. Each access holds the mutex only for the set
 * operation, so every message is printed after the lock is released. The refuse_* functions print
 * the error and end the process with exit(1). Standard output is also compared by inode against
 * the run's own output names, without touching the set.
 */
#include "runinputs.hpp"

#include "platform/moduleshare.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct InputFiles
{
  std::mutex mutex;
  platform::FileIdentitySet files;
};

// this program's inputs, or in a module the program's inputs handed over
platform::ModuleShared<InputFiles> inputs("input_files");
} // namespace

namespace platform
{
void note_input_file(const char* name)
{
  // Null or empty names are dropped here, so they can never match an output later.
  if (name == nullptr || name[0] == '\0') return;
  InputFiles* t = inputs.get();
  std::lock_guard<std::mutex> lock(t->mutex);
  t->files.add(name);
}

void note_input_file_if_present(const char* name)
{
  struct stat st;
  // A failing stat leaves the name unnoted, whether the file is missing or unreachable; stat
  // follows links, so a dangling link is not noted.
  if (name != nullptr && stat(name, &st) == 0) note_input_file(name);
}

void note_standard_input()
{
  const FileIdentity identity = descriptor_identity(STDIN_FILENO);
  if (identity.none()) return;
  InputFiles* t = inputs.get();
  std::lock_guard<std::mutex> lock(t->mutex);
  // only its inode: the file has no name in this run, and an output that
  // does not exist yet cannot be it
  t->files.add(identity, "standard input");
}

void forget_input_files()
{
  InputFiles* t = inputs.get();
  std::lock_guard<std::mutex> lock(t->mutex);
  t->files.clear();
}

std::string input_replaced_by(const char* output)
{
  // Checked before the lock is taken: an empty output matches nothing, so output_replaces_input
  // reports false for it.
  if (output == nullptr || output[0] == '\0') return "";
  InputFiles* t = inputs.get();
  std::lock_guard<std::mutex> lock(t->mutex);
  return t->files.find(output);
}

std::vector<std::string> noted_input_paths()
{
  InputFiles* t = inputs.get();
  std::lock_guard<std::mutex> lock(t->mutex);
  return t->files.paths();
}

bool output_replaces_input(const char* output)
{
  // The lock is taken and released inside input_replaced_by, so the message below is printed
  // without the mutex held.
  const std::string input = input_replaced_by(output);
  if (input.empty()) return false;
  fprintf(stderr, "ERROR: output '%s' would replace the input '%s'\n", output, input.c_str());
  return true;
}

std::string input_at_standard_output()
{
  const FileIdentity identity = descriptor_identity(STDOUT_FILENO);
  if (identity.none()) return "";
  InputFiles* t = inputs.get();
  std::lock_guard<std::mutex> lock(t->mutex);
  return t->files.find_descriptor_file(identity);
}

void refuse_standard_output_replacing_input()
{
  const std::string input = input_at_standard_output();
  if (input.empty()) return;
  fprintf(stderr, "ERROR: output 'stdout' would replace the input '%s'\n", input.c_str());
  fflush(stderr);
  exit(1);
}

bool standard_output_file_named(const std::string& output)
{
  const FileIdentity identity = descriptor_identity(STDOUT_FILENO);
  // When descriptor 1 has no inode there is nothing to compare with, and 'output' is never passed
  // to file_identity.
  if (identity.inode.empty()) return false;
  // the file that the shell opened exists: only an existing file can be it
  return file_identity(output.c_str()).inode == identity.inode;
}

std::string output_at_standard_output(const std::vector<std::string>& outputs)
{
  // Tested once up front, so a long list is not scanned when standard output is a pipe or
  // terminal. The first matching name wins: with outputs {"a.tif", "./a.tif"} and "> a.tif",
  // "a.tif" is returned.
  if (descriptor_identity(STDOUT_FILENO).inode.empty()) return "";
  for (const std::string& output : outputs)
  {
    if (standard_output_file_named(output)) return output;
  }
  return "";
}

bool standard_output_replaces_output(const std::vector<std::string>& outputs)
{
  // Finding and reporting are split so a caller can find the name first and report it later
  // through refuse_standard_output_onto_output.
  return refuse_standard_output_onto_output(output_at_standard_output(outputs));
}

bool refuse_standard_output_onto_output(const std::string& output)
{
  if (output.empty()) return false;
  fprintf(stderr, "ERROR: output 'stdout' would replace the output '%s'\n", output.c_str());
  return true;
}

void refuse_output_replacing_input(const char* output)
{
  // Returns with no output and no flush when nothing would be replaced.
  if (!output_replaces_input(output)) return;
  fflush(stdout);
  fflush(stderr);
  exit(1);
}
} // namespace platform
