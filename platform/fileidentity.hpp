// What makes two names one file for the registries of a run (the files it
// reads, the outputs it has written) and for the plan of its outputs: the
// device and inode of an existing regular file, the absolute path that an
// open would create for a name that does not exist yet, and nothing for a
// device, a FIFO or a folder (written to, never replaced). A name that is a
// symbolic link is the file the link leads to, resolved the way open()
// follows it: through chains of links, relative link targets and linked
// folders. A link that leads to no file yet (dangling) is therefore the path
// of its target, which is where an open for writing creates the file.
#ifndef QUORVANE_FILEIDENTITY_HPP
#define QUORVANE_FILEIDENTITY_HPP

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform
{
struct FileIdentity
{
  // "i<device>:<inode>" for an existing regular file, else ""
  std::string inode;
  // "p<absolute path>" that an open reaches (every link followed; the folder
  // resolved when it exists), "" for a device, FIFO or folder
  std::string path;
  // nothing to compare: no name, or something other than a regular file
  bool none() const { return path.empty() && inode.empty(); }
  // the one key that names this file now ("" for none): its inode when it
  // exists, else its path
  const std::string& key() const { return inode.empty() ? path : inode; }
};

// The identity of 'name' now.
FileIdentity file_identity(const char* name);
// The identity of an open descriptor: its inode when it is a regular file
// (it has no path in the run), else none.
FileIdentity descriptor_identity(int fd);

// The absolute path under which a file that may not exist is compared with
// others: its folder resolved (links, "." and "..") when that exists, else
// "." and ".." taken as written; the last part as it is.
std::string absolute_file_path(const char* name);

// The full name of a file: a name that begins with '/' as it is, any other
// joined to 'folder' (the working folder when empty) as it stands, "." and
// ".." kept, so that it names the file that the name names there. Lists of
// files hold such names: one never begins with a digit or a blank.
std::string full_file_name(const std::string& name, const std::string& folder = std::string());

// The absolute path that an open of 'name' reaches: every symbolic link
// followed, also one whose target does not exist yet (then the target's
// path, its folder resolved when that exists). A name that cannot be
// resolved (a circle of links) stays its own absolute_file_path.
std::string opened_file_path(const char* name);

// Names of files kept under their identities, each with the name as it was
// given. A name noted before its file exists is found by its path, and once
// the file is made (by this run or another) also by its inode, so a later
// spelling through a hard link finds it too. A look-up costs the same however
// many noted files were never made: the files noted before they existed are
// looked at only when the name looked up is an existing file whose inode is
// not noted, and then only those whose folder entry has its name (a file of
// one link has one folder entry). For a file of several links (another entry
// of it may have any name) the folders of those files are looked at, one stat
// each: only the names in a folder that has changed since it was last looked
// at (an entry made there changes its time of change) are looked at again.
// Not locked: its owner locks.
class FileIdentitySet
{
public:
  // Notes 'name' (nothing for a device, FIFO or folder).
  void add(const char* name);
  // Notes an identity under 'label' (a file that has no name in the run).
  void add(const FileIdentity& identity, const std::string& label);
  // The name as noted of the file that 'name' is, "" when none.
  std::string find(const char* name);
  // The name as noted of the file that an open descriptor is (its identity
  // from descriptor_identity), "" when none.
  std::string find_descriptor_file(const FileIdentity& identity);
  // Forgets the file that 'name' is.
  void remove(const char* name);
  void clear();
  bool empty() const { return names.empty(); }
  // The absolute paths (every link followed) of the noted files, also of
  // those that exist: where a file that a run creates would be one of them.
  std::vector<std::string> paths() const;

private:
  // the files noted before they existed that are now the existing file
  // 'name' (of 'identity') get their inode
  void note_created(const char* name, const FileIdentity& identity);
  // notes the inode of the file noted before it existed under 'serial' when
  // it exists now; TRUE when it does (it is no longer waited for)
  bool note_created(unsigned long long serial);
  // identity key ("i..." or "p...") -> name as noted
  std::map<std::string, std::string> names;
  // the files noted before they existed, in the order of noting: serial ->
  // (name as noted, path key)
  std::map<unsigned long long, std::pair<std::string, std::string>> not_yet_created;
  // the last part of the path key (the folder entry) -> serial
  std::multimap<std::string, unsigned long long> not_yet_created_by_entry;
  // the files noted before they existed by the folder of their path key, and
  // that folder as it was when each of its names was last seen missing
  struct WaitingFolder
  {
    std::set<unsigned long long> serials;
    // the folder's state then can be trusted: none of its names can have
    // been made since without changing it
    bool known = false;
    // existence, device, inode, size, links, times of change and of
    // modification (seconds, nanoseconds)
    std::array<long long, 10> state{};
  };
  std::map<std::string, WaitingFolder> waiting_folders;
  // notes the files noted before they existed in folders changed since they
  // were last looked at, and 'serials' (in the order of noting)
  void note_created_in_changed_folders(std::vector<unsigned long long> serials);
  // forgets 'serial' in its folder
  void forget_waiting(unsigned long long serial, const std::string& path);
  unsigned long long next_serial = 0;
};
} // namespace platform

#endif
