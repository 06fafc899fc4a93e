#include "platform/fileidentity.hpp"
#include "platform/platform.hpp"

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
    base = current_folder();
    if (base.empty()) return name;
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

// Nanoseconds of the real-time clock that file times are taken from.
static long long clock_now()
{
  struct timespec now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

bool FileIdentitySet::still_missing(Waiting& waiting, long long now)
{
  const char* path = waiting.path.c_str() + 1;
  struct stat st;
  if (stat(path, &st) == 0) return false;
  waiting.seen_missing = now;
  const std::string folder = key_folder(waiting.path);
  waiting.folder_missing = !(errno == ENOENT && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  return true;
}

void FileIdentitySet::index_waiting(unsigned long long serial)
{
  const Waiting& waiting = not_yet_created[serial];
  if (waiting.folder_missing)
    waiting_without_folder.insert(serial);
  else
    waiting_by_time.emplace(waiting.seen_missing, serial);
}

void FileIdentitySet::unindex_waiting(unsigned long long serial)
{
  const Waiting& waiting = not_yet_created[serial];
  waiting_without_folder.erase(serial);
  waiting_by_time.erase(std::make_pair(waiting.seen_missing, serial));
}

bool FileIdentitySet::note_created(unsigned long long serial, long long now)
{
  auto pending = not_yet_created.find(serial);
  if (pending == not_yet_created.end()) return false;
  unindex_waiting(serial);
  if (still_missing(pending->second, now))
  {
    index_waiting(serial);
    return false;
  }
  struct stat st;
  if (stat(pending->second.path.c_str() + 1, &st) == 0 && S_ISREG(st.st_mode))
    names.emplace(inode_key(st), pending->second.name);
  const std::string entry = last_part(pending->second.path);
  auto range = not_yet_created_by_entry.equal_range(entry);
  for (auto it = range.first; it != range.second; ++it)
  {
    if (it->second == serial)
    {
      not_yet_created_by_entry.erase(it);
      break;
    }
  }
  not_yet_created.erase(pending);
  return true;
}

void FileIdentitySet::note_created(const char* name, const FileIdentity& identity, const struct stat& st)
{
  if (not_yet_created.empty()) return;
  // read before any look: a name seen missing after it is missing at it
  const long long now = clock_now();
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
    // another folder entry of this file may have any name, but was made no
    // later than the file's last change of status (a link, a rename and the
    // file's creation each set it). File times are the real-time clock cut
    // to the file system's granularity (whole seconds when its times have no
    // fraction, two on some; else a hundredth at most): a name seen missing
    // further after that time than the granularity cannot be this file.
    const long long changed = (long long)st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    const long long margin = (st.st_ctim.tv_nsec != 0) ? 100000000LL : 3000000000LL;
    const auto last = waiting_by_time.upper_bound(std::make_pair(changed + margin, ~0ULL));
    for (auto it = waiting_by_time.begin(); it != last; ++it) serials.push_back(it->second);
    serials.insert(serials.end(), waiting_without_folder.begin(), waiting_without_folder.end());
  }
  std::sort(serials.begin(), serials.end());
  serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
  // in the order of noting: the first noted name of a file is its name
  for (unsigned long long serial : serials) note_created(serial, now);
}

void FileIdentitySet::add(const char* name)
{
  const long long now = clock_now();
  const FileIdentity identity = file_identity(name);
  if (identity.none()) return;
  if (identity.inode.empty())
  {
    Waiting waiting;
    waiting.name = name;
    waiting.path = identity.path;
    if (still_missing(waiting, now))
    {
      not_yet_created.emplace(next_serial, waiting);
      not_yet_created_by_entry.emplace(last_part(identity.path), next_serial);
      index_waiting(next_serial);
      next_serial++;
    }
    else
    {
      // made in the meantime: noted by its inode as well
      struct stat st;
      if (stat(identity.path.c_str() + 1, &st) == 0 && S_ISREG(st.st_mode)) names.emplace(inode_key(st), name);
    }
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
    struct stat st;
    if (stat(name, &st) == 0) note_created(name, identity, st);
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
  // (looked for once a run: every waiting name is looked at)
  const long long now = clock_now();
  std::vector<unsigned long long> serials;
  for (const auto& waiting : not_yet_created) serials.push_back(waiting.first);
  for (unsigned long long serial : serials) note_created(serial, now);
  found = names.find(identity.inode);
  return (found != names.end()) ? found->second : "";
}

void FileIdentitySet::remove(const char* name)
{
  if (name == nullptr || name[0] == '\0') return;
  const FileIdentity identity = file_identity(name);
  if (!identity.inode.empty())
  {
    struct stat st;
    if (stat(name, &st) == 0) note_created(name, identity, st);
    names.erase(identity.inode);
  }
  const std::string path = "p" + opened_file_path(name);
  names.erase(path);
  auto range = not_yet_created_by_entry.equal_range(last_part(path));
  for (auto it = range.first; it != range.second;)
  {
    if (not_yet_created[it->second].path == path)
    {
      unindex_waiting(it->second);
      not_yet_created.erase(it->second);
      it = not_yet_created_by_entry.erase(it);
    }
    else
    {
      ++it;
    }
  }
}

void FileIdentitySet::clear()
{
  names.clear();
  not_yet_created.clear();
  not_yet_created_by_entry.clear();
  waiting_by_time.clear();
  waiting_without_folder.clear();
}

std::vector<std::string> FileIdentitySet::paths() const
{
  std::vector<std::string> result;
  for (auto it = names.lower_bound("p"); it != names.end() && it->first[0] == 'p'; ++it) result.push_back(it->first.substr(1));
  return result;
}
} // namespace platform
