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

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct stat;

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
// many noted files were never made, and in however many folders: the files
// noted before they existed are looked at only when the name looked up is an
// existing file whose inode is not noted, and then only those whose folder
// entry has its name (a file of one link has one folder entry). For a file of
// several links (another entry of it may have any name) also those seen
// missing no later than the file's last change of status: a folder entry made
// for a file (a link, a rename, its creation) changes that time, so a name
// seen missing after it cannot have become that file since. Names whose folder
// was missing when they were seen missing (a folder made or moved there later
// may bring an entry of the file along) are looked at each time.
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
  // 'name' (of 'identity', with its status 'st') get their inode
  void note_created(const char* name, const FileIdentity& identity, const struct stat& st);
  // notes the inode of the file noted before it existed under 'serial' when
  // it exists now, else takes it as seen missing at 'now' (nanoseconds of the
  // real-time clock, read before the look); TRUE when it exists (it is no
  // longer waited for)
  bool note_created(unsigned long long serial, long long now);
  // a file noted before it existed
  struct Waiting
  {
    std::string name;  // as noted
    std::string path;  // path key
    long long seen_missing = 0;  // when it was last seen missing (ns)
    bool folder_missing = false;  // its folder was not there then
  };
  // looks at whether the file of 'waiting' is there now (taken at 'now'):
  // FALSE when it is missing, with when and how it was seen so
  static bool still_missing(Waiting& waiting, long long now);
  // indexes 'serial' by its time and its folder
  void index_waiting(unsigned long long serial);
  void unindex_waiting(unsigned long long serial);
  // identity key ("i..." or "p...") -> name as noted
  std::map<std::string, std::string> names;
  // the files noted before they existed, in the order of noting
  std::map<unsigned long long, Waiting> not_yet_created;
  // the last part of the path key (the folder entry) -> serial
  std::multimap<std::string, unsigned long long> not_yet_created_by_entry;
  // (seen missing, serial) of the names whose folder was there
  std::set<std::pair<long long, unsigned long long>> waiting_by_time;
  // the names whose folder was missing
  std::set<unsigned long long> waiting_without_folder;
  unsigned long long next_serial = 0;
};
} // namespace platform

#endif
