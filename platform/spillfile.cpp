/*
 * SpillFile keeps a process-wide doubly linked list, from newest to oldest, of the spill files
 * that hold a descriptor; list_mutex guards it together with open_count. append evicts the oldest
 * members until it is below max_open. It then creates the file on first use, or reopens it by name
 * and checks the recorded device and inode. Finally it moves itself to the front and writes after
 * the lock is released. Reading and removal give the descriptor up first, and the destructor
 * removes the file.
 */
#include "platform/spillfile.hpp"
#include "platform/platform.hpp"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The spill files that hold a descriptor, most recently written first.
std::mutex list_mutex;
// The two ends of the list; both are null when no spill file holds a descriptor.
platform::SpillFile* newest = nullptr;
platform::SpillFile* oldest = nullptr;
// Equals the number of list members, since each descriptor that is opened joins the list and each
// one that is closed leaves it.
int open_count = 0;
} // namespace

namespace platform
{
SpillFile::SpillFile(const std::string& prefix, const std::string& suffix) : prefix(prefix), suffix(suffix) {}

SpillFile::~SpillFile()
{
  remove();
}

void SpillFile::leave_list()
{
  // For a file that is not in the list, both neighbours are null and it is neither end, so nothing
  // changes.
  if (newer) newer->older = older;
  else if (newest == this) newest = older;
  if (older) older->newer = newer;
  else if (oldest == this) oldest = newer;
  newer = older = nullptr;
}

void SpillFile::make_newest()
{
  // Otherwise the file is unlinked and pushed to the front: with the list A, B, C, writing to C
  // gives C, A, B.
  if (newest == this) return;
  leave_list();
  older = newest;
  if (newest) newest->newer = this;
  newest = this;
  if (oldest == nullptr) oldest = this;
}

void SpillFile::release_descriptor()
{
  std::lock_guard<std::mutex> lock(list_mutex);
  if (fd < 0) return;
  leave_list();
  close(fd);
  fd = -1;
  open_count--;
}

SpillFile::Result SpillFile::append(const void* data, size_t size)
{
  {
    std::lock_guard<std::mutex> lock(list_mutex);
    if (fd < 0)
    {
      // room for one more descriptor: the least recently written file gives its up
      while (open_count >= max_open && oldest)
      {
        SpillFile* victim = oldest;
        victim->leave_list();
        close(victim->fd);
        victim->fd = -1;
        open_count--;
      }
      // Cleared so that open_failure reflects only this attempt.
      open_errno = 0;
      if (file_name.empty())
      {
        FILE* file = create_unique_file(prefix, suffix, &file_name);
        if (file == nullptr)
        {
          open_errno = errno;
          return CANNOT_OPEN;
        }
        // Only a close-on-exec duplicate of the descriptor is kept. If the duplicate fails,
        // file_name is still set, so the next append reopens the file by name.
        fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) open_errno = errno;
        fclose(file);
      }
      else
      {
        // the file made before, and no other that stands at its name now
        fd = open(file_name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) open_errno = errno;
        struct stat st;
        // O_NOFOLLOW refuses a link at the name, and the device and inode check refuses any other
        // file that now stands there.
        if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode))
        {
          close(fd);
          fd = -1;
        }
      }
      if (fd < 0) return CANNOT_OPEN;
      struct stat st;
      // On first creation this records the identity that later reopens must match.
      if (fstat(fd, &st) == 0)
      {
        device = st.st_dev;
        inode = st.st_ino;
      }
      // Starts the appends after any bytes that are already there, whatever position the created
      // descriptor had.
      if (lseek(fd, 0, SEEK_END) < 0)
      {
        close(fd);
        fd = -1;
        return CANNOT_OPEN;
      }
      // Counted only after every step has succeeded; each failure path above returns before this
      // point.
      open_count++;
    }
    make_newest();
  }
  const char* bytes = static_cast<const char*>(data);
  while (size > 0)
  {
    // Retries when interrupted and advances past partial writes. An error or a zero-byte write
    // gives CANNOT_WRITE, and the bytes written so far stay in the file.
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CANNOT_WRITE;
    bytes += n;
    size -= (size_t)n;
  }
  return WRITTEN;
}

FILE* SpillFile::open_for_read()
{
  // The read descriptor is not in the list and not counted, so the append descriptor is released
  // first.
  release_descriptor();
  if (file_name.empty()) return nullptr;
  const int in = open(file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return nullptr;
  struct stat st;
  // The same identity check as on reopen; on success the stream owns 'in'.
  FILE* file = (fstat(in, &st) == 0 && st.st_dev == device && st.st_ino == inode) ? fdopen(in, "rb") : nullptr;
  if (file == nullptr) close(in);
  return file;
}

void SpillFile::remove()
{
  release_descriptor();
  if (file_name.empty()) return;
  // The name is cleared afterwards, so the next append creates a new unique file.
  remove_regular_file(file_name.c_str());
  file_name.clear();
}

int open_spill_files()
{
  std::lock_guard<std::mutex> lock(list_mutex);
  return open_count;
}
std::string SpillFile::shown_name() const
{
  // With prefix "/tmp/t" and suffix ".bin" this shows "/tmp/tXXXXXX.bin".
  return file_name.empty() ? prefix + "XXXXXX" + suffix : file_name;
}

std::string SpillFile::open_failure() const
{
  // Only the descriptor limits get a text: EMFILE is the per-process limit, ENFILE the system-wide
  // one. The number is added only for a finite EMFILE limit.
  if (open_errno != EMFILE && open_errno != ENFILE) return "";
  std::string text = "too many open files";
  struct rlimit limit;
  if (open_errno == EMFILE && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    text += " (the limit of open files is " + std::to_string((unsigned long long)limit.rlim_cur) + "; raise it with 'ulimit -n')";
  return text;
}

} // namespace platform
