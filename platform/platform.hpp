// The suite's small layer over POSIX: the only place that knows about the OS.
#ifndef QUORVANE_PLATFORM_HPP
#define QUORVANE_PLATFORM_HPP

#include <cstdio>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>
#include <sys/types.h>

namespace platform
{
// 64-bit file positions. fseek64 returns true on success; ftell64 returns -1 on failure.
bool fseek64(FILE* file, int64_t offset, int whence);
int64_t ftell64(FILE* file);

// True when the stream can be repositioned (a regular file or block device),
// false for pipes, sockets and terminals.
bool file_is_seekable(FILE* file);
// True when the stream's descriptor was opened for appending (O_APPEND, the
// shell's `>>`): every write lands at the end of the file whatever the
// position, so bytes written earlier cannot be rewritten in place.
bool file_appends(FILE* file);
// True when the stream is the null device (/dev/null): it keeps nothing that
// a reader could read back.
bool file_is_null_device(FILE* file);
bool is_stdin(FILE* file);
// Bytes after the read position of a stream that are known to be there
// without reading on or waiting: to the end of a regular file; those in the
// stream's buffer together with those in a pipe or FIFO (0 for a pipe whose
// writer has written nothing more yet, however much it may still write);
// 0 for anything else.
int64_t bytes_known_to_follow(FILE* file);
bool is_stdout(FILE* file);
// Binary mode of standard streams: there is no text mode here, so always true.
bool set_binary_mode(FILE* file);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on
// /dev/null (a caller such as a scheduler may start a program with them
// closed). Called first thing by a program that opens files: otherwise a
// file it opens takes the lowest free number, 1 or 2, and the messages or
// the standard output of the run are written into it. An open descriptor is
// left as it is. Closed standard input then reads as an empty /dev/null,
// output to closed standard output or error is discarded.
void open_closed_standard_descriptors();

// Identity of the running process.
int process_id();
// The full name of the working folder, whatever its length (also one longer
// than the PATH_MAX bytes a name may have where a file is opened by it).
// Empty, with errno set, when it cannot be read: the folder was removed, or
// one above it may not be read.
std::string current_folder();
// The steps that enter the folder 'name' however long it is: names of at most
// PATH_MAX - 1 bytes each (the longest a change of folder takes), the first
// the start of 'name' as it is written, each other one the next part of it
// below the folder the step before entered, written "./<part>". One step, the
// name itself, when it is short enough. Empty when 'name' is empty or holds a
// single part longer than a step.
std::vector<std::string> folder_steps(const std::string& name);
// Makes 'name' the working folder, whatever its length (a longer name is
// entered by its folder_steps, all or none). False, with errno set, when it
// cannot be entered; the working folder is then as it was.
bool enter_folder(const std::string& name);
// The folder of the running executable with a trailing '/', or "" when unknown.
std::string executable_folder();
// Number of online processors (at least 1).
int processor_count();
// Number of threads this process may use for its own work: the environment
// variable QUORVANE_THREADS when it holds a whole number of at least 1 (the
// multi-core runner sets it for its children so that they do not
// oversubscribe the machine, and a user may set it to limit a run; see
// runnervariables.hpp), else the processor count; at most MAX_THREADS either
// way.
const int MAX_THREADS = 64;
int thread_count();

// Wildcard expansion of one name; a name without matches yields nothing.
// Matches come sorted. A name without wildcard characters is returned as is
// when it exists.
std::vector<std::string> expand_wildcards(const std::string& pattern);
bool has_wildcards(const std::string& name);
// A name written for the wildcard expansion of input names (a text that
// names a file is taken as it stands, any other is matched as a pattern) so
// that it finds this one file or nothing, never files that match it as a
// pattern: the name with the pattern characters escaped when it holds a
// wildcard character, else the name itself. Empty when the escaped text
// itself names a file, which the expansion would take instead.
std::string literal_wildcard(const std::string& name);
// A name with every character that the wildcard expansion reads as a pattern
// or an escape ('*', '?', '[', ']', '\\') escaped: as the start of a
// pattern, a folder taken as it is named.
std::string escaped_wildcards(const std::string& name);

// File times: year and day of year (1-based) of the file's last modification.
bool file_year_and_day(const char* file_name, int* year, int* day_of_year);
// Calendar date in UTC (year, month 1..12, day of the month 1..31) of the
// file's creation: its birth time where the file system records one, else its
// last modification.
bool file_creation_date(const char* file_name, int* year, int* month, int* day);
bool file_exists(const char* file_name);
// True when anything stands at the path, also a link that leads nowhere (the
// test an output takes before it is created, to know whether it made it).
bool path_exists(const char* name);
int64_t file_size(const char* file_name);
bool is_directory(const char* name);
// True when both names exist and refer to the same file (same device and
// inode), whatever their spelling: links, "./" or ".." parts.
bool same_file(const char* a, const char* b);
// Removes a file only when it is a regular file (never a device, pipe or
// folder), so cleaning up a failed output named /dev/full or a FIFO is harmless.
// Returns true when the file was removed. A note of the name as an unfinished
// output (unfinishedoutputs.hpp) goes either way.
bool remove_regular_file(const char* name);

// Creates a new file with a unique name "<prefix>XXXXXX<suffix>" (mkstemps:
// exclusive creation, never following a planted link) and opens it for binary
// writing. *name receives the name made. NULL when no file could be created.
// The file is noted as an unfinished output until remove_regular_file
// removes it (or forget_output), so that a program ended by a signal does not
// leave it behind.
FILE* create_unique_file(const std::string& prefix, const std::string& suffix, std::string* name);

// The folder of temporary files: $TMPDIR, else /tmp.
std::string temp_folder();

// A temporary file without a name, in `folder` (else temp_folder()), open for
// reading and writing; it is gone once closed. NULL, with errno set, when
// none could be made.
FILE* anonymous_temp_file(const std::string& folder = std::string());

// Copies the rest of stream `from` into a new temporary file without a name
// and returns that, positioned at its start: for an input that can be read
// only once, or not sought (a FIFO, a pipe). When the folder of temporary
// files cannot take the copy (it is missing, read-only or full), the program
// ends with exit code 1 after the one line "ERROR: cannot make a temporary
// file in '<folder>' <purpose>: <cause>" ("cannot write" when the file was
// made), the cause in the system's words; `purpose` says what the copy is for
// ("to read 'points.txt' twice"). Nothing of the copy is left behind. NULL,
// with nothing printed, when reading `from` fails.
FILE* copy_into_temporary_file(FILE* from, const std::string& purpose);

// Bytes of physical memory of the machine (0 when unknown).
int64_t physical_memory();

// A large buffer that is read at random (an image looked up point by point):
// at least `bytes` bytes of zeros, aligned to 64 bytes (a cache line), and,
// from 2 MiB on, aligned to 2 MiB and offered to the kernel for huge pages,
// which saves page faults and address translations. The buffer is memory of
// its own, mapped from the kernel and given back to it by free_large, never
// a part of the heap: a run that takes one such buffer after the other
// (an image per input) holds no more than the largest of them, whatever
// small allocations live on between them. NULL when the memory cannot be had.
void* alloc_large(size_t bytes);
// Gives back a buffer of alloc_large; `bytes` is the size it was asked for.
// A NULL buffer is ignored.
void free_large(void* memory, size_t bytes);

// Starting programs with an argument vector (no shell). The child's standard
// input and output are taken from stdin_fd / stdout_fd when they are >= 0.
// Returns the child's pid, or -1 when it could not be started.
pid_t spawn(const std::vector<std::string>& argv, int stdin_fd = -1, int stdout_fd = -1);
// Waits for a child; returns its exit status (0..255), 128+signal for a
// signalled child, or -1 when waiting failed.
int wait_child(pid_t pid);
// Starts a program and waits for it; returns its exit status or -1.
int run_and_wait(const std::vector<std::string>& argv);

// The full path of the running executable, or "" when unknown.
std::string executable_path();
// Starts the program at 'path' (no search in PATH, no shell) with the given
// argument vector, the parent's environment plus the NAME=VALUE entries of
// extra_env (which replace variables of the same name), the parent's standard
// streams and no other inherited descriptors, no signal held back, and the
// default action for SIGINT, SIGTERM and SIGPIPE, except for those that were
// ignored when this program started: a child keeps what the caller ignored
// (a run in a script's background goes on at Ctrl-C, children and all), as
// it keeps every other ignored signal (SIGHUP under nohup). With
// reset_ignored_signals those three get their default action all the same.
// Returns the child's pid, or -1 with *error set to the system's error code.
pid_t spawn_program(const std::string& path, const std::vector<std::string>& argv,
                    const std::vector<std::string>& extra_env, int* error, bool reset_ignored_signals = false);
// Waits for any child to end. Returns its pid and sets *exit_status (0..255)
// or *signal_number (> 0 when the child was ended by a signal, else 0);
// returns -1 when there is no child to wait for or waiting failed.
pid_t wait_any_child(int* exit_status, int* signal_number);

// While an object of this class lives, the requests to end the program
// (add_termination_signals: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and the
// others, each unless it is ignored) and SIGCHLD are held back, so that a
// process that runs children can wait for either without a race and clean up
// before it ends. The destructor restores the signal mask; a request still
// held back is then delivered. Objects may nest. Threads started while an
// object lives keep the requests held back for good: the program's own
// thread, which opens and finishes the outputs, takes them.
class HeldTerminationSignals
{
public:
  HeldTerminationSignals();
  ~HeldTerminationSignals();
  HeldTerminationSignals(const HeldTerminationSignals&) = delete;
  HeldTerminationSignals& operator=(const HeldTerminationSignals&) = delete;

private:
  sigset_t previous;
};
// Like wait_any_child while an object above lives, but returns -1 with
// *termination set to the signal number when a request to end the program
// arrives first (*termination is 0 otherwise). The request is taken: the
// caller ends the program with end_by_signal once it has cleaned up.
pid_t wait_any_child_or_termination(int* exit_status, int* signal_number, int* termination);
// The signal that asks a child started by spawn_program to end: SIGTERM,
// unless the children keep it ignored (the caller ignored it when this
// program started); then `request`, the signal that ends this program, which
// reached it and so is not ignored; failing that, another request to end a
// program that the children do not ignore. Each of these runs the child's own
// clean-up.
int child_stop_signal(int request);
// Asks a child started by spawn_program to end (child_stop_signal(request)),
// also a child that is stopped (SIGCONT).
void stop_child(pid_t pid, int request = SIGTERM);
// Ends the program by the signal with the system's default action for it,
// after removing the outputs it had not finished (unfinishedoutputs.hpp).
void end_by_signal(int signal_number);

// Modules: shared libraries of the suite that a program loads on first use,
// so that a run that needs none of them starts without their libraries (the
// window with GLUT, OpenGL and X11; the GeoTIFF and ERDAS IMAGINE raster code
// with libtiff, libgeotiff and GDAL). "lib<name>.so" is looked for in the
// executable's folder, then in "lib/quorvane/" below it and below each of up
// to three folders above it (<prefix>/bin finds <prefix>/lib/quorvane, the
// programs of a build tree the build root's lib/quorvane). Returns the address
// of the module's function 'entry', or NULL with *error telling which module
// could not be loaded and why (a module file cut short, which the system's
// loader would map and crash on, is refused before loading). A module stays
// loaded until the program ends.
void* module_function(const char* name, const char* entry, std::string* error);
// The folders searched for modules, in order, each with a trailing '/'.
std::vector<std::string> module_folders();

// While one lives, what the program writes to standard error goes nowhere: for
// a trial of work whose messages the process that does the work for real
// prints (a parent that finds which input a child will process first).
class SilencedStandardError
{
public:
  SilencedStandardError();
  ~SilencedStandardError();
  SilencedStandardError(const SilencedStandardError&) = delete;
  SilencedStandardError& operator=(const SilencedStandardError&) = delete;

private:
  int saved = -1;  // standard error as it was
};

// While one lives, what the program writes to standard error is held back;
// release() writes it out then, and what is never released goes nowhere:
// for work whose messages another process printed already, unless the work
// fails here (a child of the multi-core runner opening the image that its
// parent tried).
class HeldStandardError
{
public:
  HeldStandardError();
  ~HeldStandardError();
  HeldStandardError(const HeldStandardError&) = delete;
  HeldStandardError& operator=(const HeldStandardError&) = delete;
  // Ends the holding and writes what was held to standard error.
  void release();
  // FALSE when nothing could hold the text (no temporary file): it went out
  // as it came.
  bool holding() const { return saved >= 0; }

private:
  // standard error as it was again; FALSE when nothing was held
  bool restore();
  int saved = -1;          // standard error as it was
  FILE* held = nullptr;    // what was written meanwhile
};
} // namespace platform

#endif
