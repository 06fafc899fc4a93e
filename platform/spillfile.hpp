// Temporary files that a program fills by appending, many at a time (one per
// tile of a raster, one per band of rows), without holding a descriptor for
// each: the files of the process share a small set of open descriptors. A
// file keeps its descriptor while it is among the most recently written; the
// least recently written one is closed when another file needs a descriptor,
// and opened again to append when it is written next. The number of files a
// run fills thus never meets the open-file limit.
#ifndef QUORVANE_SPILLFILE_HPP
#define QUORVANE_SPILLFILE_HPP

#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/types.h>

namespace platform
{
class SpillFile
{
public:
  // At most this many spill files of the process hold a descriptor at a time.
  static constexpr int max_open = 8;

  // The file is made on the first append with a unique name
  // "<prefix>XXXXXX<suffix>" (exclusive creation, noted as an unfinished
  // output until it is removed).
  SpillFile(const std::string& prefix, const std::string& suffix);
  ~SpillFile();  // removes the file
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  enum Result { WRITTEN, CANNOT_OPEN, CANNOT_WRITE };
  // Appends the bytes: CANNOT_OPEN when the file could not be made or opened
  // again (or something else stands at its name now), CANNOT_WRITE when not
  // all bytes reached it.
  Result append(const void* data, size_t size);
  // TRUE once the first append made the file.
  bool created() const { return !file_name.empty(); }
  const std::string& name() const { return file_name; }
  // The name to show in a message: the file's, or before it is made the
  // pattern of its name ("<prefix>XXXXXX<suffix>").
  std::string shown_name() const;
  // Why the last append could not open the file, when the cause is the
  // limit of open files (the limit named), else "".
  std::string open_failure() const;
  // Gives up the descriptor (what was appended stays) and opens the file for
  // reading from its start; NULL when it cannot be opened. The caller closes
  // the stream.
  FILE* open_for_read();
  // Gives up the descriptor and removes the file; a later append makes a new one.
  void remove();

private:
  // with the list's lock held: the file becomes the most recently written
  // one, or leaves the list
  void make_newest();
  void leave_list();
  void release_descriptor();
  std::string prefix, suffix, file_name;
  int fd = -1;
  int open_errno = 0;  // of the last append that could not open the file
  dev_t device = 0;
  ino_t inode = 0;
  // neighbours in the list of open spill files, most recently written first
  SpillFile* newer = nullptr;
  SpillFile* older = nullptr;
};

// The number of spill files that hold a descriptor now (for tests).
int open_spill_files();
} // namespace platform

#endif
