#include "runinputs.hpp"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
struct InputFiles
{
  std::mutex mutex;
  // (device, inode) of the inputs that existed when noted -> name as noted
  std::map<std::pair<dev_t, ino_t>, std::string> identities;
  // absolute path of every input -> name as noted
  std::map<std::string, std::string> paths;
};

InputFiles own_inputs;
// this program's inputs, or in a module the program's inputs handed over
std::atomic<InputFiles*> inputs{&own_inputs};

// "a/./b//../c" made absolute from the working folder, with "." and ".."
// taken as written (for a path whose folder does not exist).
std::string lexical_absolute(const std::string& name)
{
  std::string whole = name;
  if (whole.empty() || whole[0] != '/')
  {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return name;
    whole = std::string(cwd) + "/" + whole;
  }
  std::vector<std::string> parts;
  size_t begin = 0;
  while (begin <= whole.size())
  {
    size_t end = whole.find('/', begin);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(begin, end - begin);
    if (part == "..")
    {
      if (!parts.empty()) parts.pop_back();
    }
    else if (!part.empty() && part != ".")
    {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}
} // namespace

extern "C" void quorvane_share_input_files(void* shared)
{
  if (shared) inputs.store(static_cast<InputFiles*>(shared), std::memory_order_release);
}

namespace platform
{
// The absolute path of a file that may not exist: its folder resolved (links,
// "." and "..") when that exists, the last part as it is.
std::string absolute_file_path(const char* name)
{
  const std::string s(name);
  const size_t slash = s.find_last_of('/');
  const std::string folder = (slash == std::string::npos) ? "." : (slash == 0 ? "/" : s.substr(0, slash));
  const std::string last = (slash == std::string::npos) ? s : s.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return lexical_absolute(s);
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) return lexical_absolute(s);
  std::string result(real);
  free(real);
  if (result.empty() || result.back() != '/') result += '/';
  return result + last;
}

void note_input_file(const char* name)
{
  if (name == nullptr || name[0] == '\0') return;
  struct stat st;
  const bool exists = (stat(name, &st) == 0);
  if (exists && !S_ISREG(st.st_mode)) return;
  InputFiles* t = inputs.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(t->mutex);
  if (exists) t->identities.emplace(std::make_pair(st.st_dev, st.st_ino), name);
  t->paths.emplace(absolute_file_path(name), name);
}

void note_input_file_if_present(const char* name)
{
  struct stat st;
  if (name != nullptr && stat(name, &st) == 0) note_input_file(name);
}

void note_standard_input()
{
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return;
  InputFiles* t = inputs.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(t->mutex);
  // only its identity: the file has no name in this run, and an output that
  // does not exist yet cannot be it
  t->identities.emplace(std::make_pair(st.st_dev, st.st_ino), "standard input");
}

void forget_input_files()
{
  InputFiles* t = inputs.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(t->mutex);
  t->identities.clear();
  t->paths.clear();
}

std::string input_replaced_by(const char* output)
{
  if (output == nullptr || output[0] == '\0') return "";
  InputFiles* t = inputs.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> lock(t->mutex);
  if (t->paths.empty() && t->identities.empty()) return "";
  struct stat st;
  if (stat(output, &st) == 0)
  {
    // a device, FIFO or folder is written to, not replaced
    if (!S_ISREG(st.st_mode)) return "";
    auto found = t->identities.find(std::make_pair(st.st_dev, st.st_ino));
    if (found != t->identities.end()) return found->second;
  }
  auto found = t->paths.find(absolute_file_path(output));
  return (found != t->paths.end()) ? found->second : "";
}

bool output_replaces_input(const char* output)
{
  const std::string input = input_replaced_by(output);
  if (input.empty()) return false;
  fprintf(stderr, "ERROR: output '%s' would replace the input '%s'\n", output, input.c_str());
  return true;
}

void refuse_output_replacing_input(const char* output)
{
  if (!output_replaces_input(output)) return;
  fflush(stdout);
  fflush(stderr);
  exit(1);
}

void share_input_files(void* module_handle)
{
  typedef void (*Share)(void*);
  Share share = reinterpret_cast<Share>(dlsym(module_handle, "quorvane_share_input_files"));
  if (share && share != &quorvane_share_input_files) share(inputs.load(std::memory_order_acquire));
}
} // namespace platform
