#include "core/fopen_compressed.hpp"

#include "platform/platform.hpp"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// One running decompressor per piped stream, reaped by close_piped.
struct PipedChild
{
  FILE* file;
  pid_t pid;
  std::string program;
  std::string file_name;
};

std::vector<PipedChild>& children()
{
  static std::vector<PipedChild> list;
  return list;
}

bool ends_with(const char* name, size_t len, const char* ending)
{
  size_t n = strlen(ending);
  return len >= n && strncmp(name + len - n, ending, n) == 0;
}

// Starts argv with its standard input from in_fd and its standard output into
// a new pipe; returns a C stream over the pipe's read end, or NULL.
FILE* spawn_into_pipe(const std::vector<std::string>& argv, int in_fd, const char* mode, const char* file_name)
{
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
  {
    fprintf(stderr, "could not create pipe\n");
    return nullptr;
  }
  pid_t pid = platform::spawn(argv, in_fd, fds[1]);
  close(fds[1]);
  if (pid < 0)
  {
    close(fds[0]);
    fprintf(stderr, "ERROR: cannot start '%s'\n", argv[0].c_str());
    return nullptr;
  }
  FILE* file = fdopen(fds[0], (mode[1] == 'b') ? "rb" : "r");
  if (file == nullptr)
  {
    close(fds[0]);
    platform::wait_child(pid);
    fprintf(stderr, "could not create pipe\n");
    return nullptr;
  }
  children().push_back(PipedChild{file, pid, argv[0], file_name});
  return file;
}

FILE* open_gzip(const char* file_name, const char* mode)
{
  int in_fd = open(file_name, O_RDONLY | O_CLOEXEC);
  if (in_fd < 0) return nullptr;
  FILE* file = spawn_into_pipe({"gzip", "-d"}, in_fd, mode, file_name);
  close(in_fd);
  return file;
}

FILE* open_archive(const char* program, std::vector<std::string> argv, const char* file_name, const char* mode)
{
  // a missing archive fails like a missing plain file, not as an empty input
  if (access(file_name, R_OK) != 0) return nullptr;
  // a name that begins with '-' would be taken for an option
  std::string name = (file_name[0] == '-') ? std::string("./") + file_name : std::string(file_name);
  // an archive is read at places of its own choosing (its directory is at
  // its end): one that cannot be sought (a FIFO) is copied into a temporary
  // file first, which the decompressor reads as its standard input by name
  FILE* copy = nullptr;
  struct stat st;
  if (stat(file_name, &st) == 0 && !S_ISREG(st.st_mode))
  {
    FILE* source = fopen(file_name, "rb");
    if (source == nullptr) return nullptr;
    copy = platform::copy_into_temporary_file(source, std::string("to unpack '") + file_name + "'");
    fclose(source);
    if (copy == nullptr) return nullptr;
    name = "/dev/stdin";
  }
  argv.insert(argv.begin(), program);
  argv.push_back(name);
  // the decompressor gets no terminal or input of ours to read from
  int in_fd = copy ? fileno(copy) : open("/dev/null", O_RDONLY | O_CLOEXEC);
  FILE* file = spawn_into_pipe(argv, in_fd, mode, file_name);
  if (copy) fclose(copy);
  else if (in_fd >= 0) close(in_fd);
  return file;
}
} // namespace

FILE* fopen_compressed(const char* file_name, const char* mode, bool* piped)
{
  if (piped) *piped = false;
  if (file_name == nullptr || mode == nullptr) return nullptr;
  size_t len = strlen(file_name);
  enum { PLAIN, GZ, ZIP, SEVENZ, RAR } route = PLAIN;
  if (ends_with(file_name, len, ".gz")) route = GZ;
  else if (ends_with(file_name, len, ".zip")) route = ZIP;
  else if (ends_with(file_name, len, ".7z")) route = SEVENZ;
  else if (ends_with(file_name, len, ".rar")) route = RAR;

  if (route == PLAIN) return fopen(file_name, mode);

  if (piped) *piped = true;
  if (mode[0] != 'r') return nullptr;
  switch (route)
  {
  case GZ: return open_gzip(file_name, mode);
  case ZIP: return open_archive("unzip", {"-p"}, file_name, mode);
  case SEVENZ: return open_archive("7z", {"e", "-so"}, file_name, mode);
  default: return open_archive("unrar", {"p", "-ierr"}, file_name, mode);
  }
}

FILE* fopen_compressed(const char* file_name, const char* mode, BOOL* piped)
{
  bool p = false;
  FILE* file = fopen_compressed(file_name, mode, &p);
  if (piped) *piped = p ? TRUE : FALSE;
  return file;
}

BOOL is_piped(FILE* file)
{
  for (const PipedChild& c : children())
    if (c.file == file) return TRUE;
  return FALSE;
}

BOOL close_piped(FILE* file)
{
  if (file == nullptr) return FALSE;
  std::vector<PipedChild>& list = children();
  for (size_t i = 0; i < list.size(); i++)
  {
    if (list[i].file != file) continue;
    PipedChild child = list[i];
    list.erase(list.begin() + i);
    // let the decompressor finish writing so that its exit status tells
    // whether the whole packed file was sound
    char buffer[65536];
    while (fread(buffer, 1, sizeof(buffer), file) > 0) {}
    fclose(file);
    int status = platform::wait_child(child.pid);
    if (status != 0)
    {
      fprintf(stderr, "ERROR: '%s' failed with exit status %d unpacking '%s'\n", child.program.c_str(), status, child.file_name.c_str());
      return FALSE;
    }
    return TRUE;
  }
  return (fclose(file) == 0) ? TRUE : FALSE;
}
