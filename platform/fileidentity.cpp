#include "platform/fileidentity.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// the most links an open follows before it gives up (ELOOP)
const int MAX_LINKS = 40;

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

std::string inode_key(const struct stat& st)
{
  return "i" + std::to_string((unsigned long long)st.st_dev) + ":" + std::to_string((unsigned long long)st.st_ino);
}
} // namespace

namespace platform
{
std::string full_file_name(const std::string& name, const std::string& folder)
{
  if (!name.empty() && name[0] == '/') return name;
  std::string base = folder;
  if (base.empty())
  {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr)
    {
      if (errno != ERANGE) return name;
      cwd.resize(cwd.size() * 2);
    }
    base = cwd.data();
  }
  return base + (base.back() == '/' ? "" : "/") + name;
}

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

std::string opened_file_path(const char* name)
{
  std::string current = name;
  for (int hop = 0; hop <= MAX_LINKS; hop++)
  {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    {
      // the file the links lead to, or the name an open would create
      if (lstat(current.c_str(), &st) == 0)
      {
        char* real = realpath(current.c_str(), nullptr);
        if (real != nullptr)
        {
          const std::string result(real);
          free(real);
          return result;
        }
      }
      return absolute_file_path(current.c_str());
    }
    char target[PATH_MAX];
    const ssize_t n = readlink(current.c_str(), target, sizeof(target));
    if (n <= 0 || (size_t)n >= sizeof(target)) break;
    const std::string to(target, (size_t)n);
    if (to[0] == '/')
    {
      current = to;
    }
    else
    {
      // a relative target is taken from the folder that holds the link
      const std::string link = absolute_file_path(current.c_str());
      current = link.substr(0, link.find_last_of('/') + 1) + to;
    }
  }
  return absolute_file_path(name);
}

FileIdentity file_identity(const char* name)
{
  FileIdentity identity;
  if (name == nullptr || name[0] == '\0') return identity;
  struct stat st;
  if (stat(name, &st) == 0)
  {
    if (!S_ISREG(st.st_mode)) return identity;  // a device, FIFO or folder
    identity.inode = inode_key(st);
  }
  identity.path = "p" + opened_file_path(name);
  return identity;
}

FileIdentity descriptor_identity(int fd)
{
  FileIdentity identity;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) identity.inode = inode_key(st);
  return identity;
}

// The last part of a path (the name of its folder entry).
static std::string last_part(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  return (slash == std::string::npos) ? path : path.substr(slash + 1);
}

// The folder of a path key ("p/a/b" -> "/a", "p/b" -> "/").
static std::string key_folder(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash <= 1) return "/";
  return path.substr(1, slash - 1);
}

void FileIdentitySet::forget_waiting(unsigned long long serial, const std::string& path)
{
  const std::string entry = last_part(path);
  auto range = not_yet_created_by_entry.equal_range(entry);
  for (auto it = range.first; it != range.second; ++it)
  {
    if (it->second == serial)
    {
      not_yet_created_by_entry.erase(it);
      break;
    }
  }
  auto folder = waiting_folders.find(key_folder(path));
  if (folder != waiting_folders.end())
  {
    folder->second.serials.erase(serial);
    if (folder->second.serials.empty()) waiting_folders.erase(folder);
  }
}

bool FileIdentitySet::note_created(unsigned long long serial)
{
  auto pending = not_yet_created.find(serial);
  if (pending == not_yet_created.end()) return false;
  struct stat st;
  if (stat(pending->second.second.c_str() + 1, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) names.emplace(inode_key(st), pending->second.first);
  forget_waiting(serial, pending->second.second);
  not_yet_created.erase(pending);
  return true;
}

void FileIdentitySet::note_created_in_changed_folders(std::vector<unsigned long long> serials)
{
  // A change of a folder after now gives it a time of at least now, less the
  // file system's granularity of times (whole seconds when its times have no
  // fraction, two on some; else a hundredth at most): a folder whose times lie
  // further back than that cannot take a new entry and keep them, so its
  // names need no new look while its state stays. A folder changed since,
  // or too recently for that, is looked at again.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const long long now_ns = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
  for (auto& folder : waiting_folders)
  {
    struct stat st;
    std::array<long long, 10> state{};
    if (stat(folder.first.c_str(), &st) == 0)
    {
      state = {1,
               (long long)st.st_dev,
               (long long)st.st_ino,
               (long long)st.st_size,
               (long long)st.st_nlink,
               (long long)st.st_ctim.tv_sec,
               (long long)st.st_ctim.tv_nsec,
               (long long)st.st_mtim.tv_sec,
               (long long)st.st_mtim.tv_nsec,
               (long long)st.st_mode};
    }
    if (folder.second.known && folder.second.state == state) continue;
    folder.second.state = state;
    // a folder that is not there stays so until it is made
    const long long margin = (state[6] != 0 || state[8] != 0) ? 100000000LL : 3000000000LL;
    const long long changed = state[5] * 1000000000LL + state[6], modified = state[7] * 1000000000LL + state[8];
    folder.second.known = (state[0] == 0) || (changed < now_ns - margin && modified < now_ns - margin);
    serials.insert(serials.end(), folder.second.serials.begin(), folder.second.serials.end());
  }
  std::sort(serials.begin(), serials.end());
  serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
  // in the order of noting: the first noted name of a file is its name
  for (unsigned long long serial : serials) note_created(serial);
}

void FileIdentitySet::note_created(const char* name, const FileIdentity& identity)
{
  if (not_yet_created.empty()) return;
  struct stat st;
  if (stat(name, &st) != 0) return;
  // its folder entries that may have the name of a file noted before it
  // existed: the name that an open reaches, or the name as given (a link made
  // since to the file)
  std::vector<unsigned long long> serials;
  for (const std::string& entry : {last_part(identity.path), last_part(name)})
  {
    auto range = not_yet_created_by_entry.equal_range(entry);
    for (auto it = range.first; it != range.second; ++it) serials.push_back(it->second);
  }
  if (st.st_nlink > 1)
  {
    // another folder entry of this file may have any name
    note_created_in_changed_folders(serials);
    return;
  }
  std::sort(serials.begin(), serials.end());
  serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
  // in the order of noting: the first noted name of a file is its name
  for (unsigned long long serial : serials) note_created(serial);
}

void FileIdentitySet::add(const char* name)
{
  const FileIdentity identity = file_identity(name);
  if (identity.none()) return;
  if (identity.inode.empty())
  {
    not_yet_created.emplace(next_serial, std::make_pair(std::string(name), identity.path));
    not_yet_created_by_entry.emplace(last_part(identity.path), next_serial);
    // seen missing now: the folder's state, when known, stays true of it
    waiting_folders[key_folder(identity.path)].serials.insert(next_serial);
    next_serial++;
  }
  add(identity, name);
}

void FileIdentitySet::add(const FileIdentity& identity, const std::string& label)
{
  if (!identity.inode.empty()) names.emplace(identity.inode, label);
  if (!identity.path.empty()) names.emplace(identity.path, label);
}

std::string FileIdentitySet::find(const char* name)
{
  if (names.empty()) return "";
  const FileIdentity identity = file_identity(name);
  if (identity.none()) return "";
  if (!identity.inode.empty())
  {
    auto found = names.find(identity.inode);
    if (found != names.end()) return found->second;
    note_created(name, identity);
    found = names.find(identity.inode);
    if (found != names.end()) return found->second;
  }
  auto found = names.find(identity.path);
  return (found != names.end()) ? found->second : "";
}

std::string FileIdentitySet::find_descriptor_file(const FileIdentity& identity)
{
  if (names.empty() || identity.inode.empty()) return "";
  auto found = names.find(identity.inode);
  if (found != names.end()) return found->second;
  // the file has no name here: any file noted before it existed may be it
  if (not_yet_created.empty()) return "";
  note_created_in_changed_folders(std::vector<unsigned long long>());
  found = names.find(identity.inode);
  return (found != names.end()) ? found->second : "";
}

void FileIdentitySet::remove(const char* name)
{
  if (name == nullptr || name[0] == '\0') return;
  const FileIdentity identity = file_identity(name);
  if (!identity.inode.empty())
  {
    note_created(name, identity);
    names.erase(identity.inode);
  }
  const std::string path = "p" + opened_file_path(name);
  names.erase(path);
  std::vector<unsigned long long> serials;
  auto range = not_yet_created_by_entry.equal_range(last_part(path));
  for (auto it = range.first; it != range.second; ++it)
  {
    if (not_yet_created[it->second].second == path) serials.push_back(it->second);
  }
  for (unsigned long long serial : serials)
  {
    forget_waiting(serial, path);
    not_yet_created.erase(serial);
  }
}

void FileIdentitySet::clear()
{
  names.clear();
  not_yet_created.clear();
  not_yet_created_by_entry.clear();
  waiting_folders.clear();
}

std::vector<std::string> FileIdentitySet::paths() const
{
  std::vector<std::string> result;
  for (auto it = names.lower_bound("p"); it != names.end() && it->first[0] == 'p'; ++it) result.push_back(it->first.substr(1));
  return result;
}
} // namespace platform
