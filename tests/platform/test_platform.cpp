#include <gtest/gtest.h>
#include "platform/datafiles.hpp"
#include "platform/platform.hpp"
#include "platform/messagelines.hpp"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

TEST(Platform, ProcessFolderAndProcessors)
{
  EXPECT_EQ((int)getpid(), platform::process_id());
  std::string folder = platform::executable_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ('/', folder.back());
  EXPECT_GE(platform::processor_count(), 1);
}

TEST(Platform, ThreadCountFromTheEnvironment)
{
  const char* saved = getenv("QUORVANE_THREADS");
  const std::string keep = saved ? saved : "";
  const int machine = std::min(platform::processor_count(), platform::MAX_THREADS);
  const struct
  {
    const char* value;   // nullptr: unset
    int expected;        // -1: the machine's count
  } cases[] = {{nullptr, -1}, {"3", 3}, {"1", 1}, {"0", -1}, {"-2", -1}, {"4x", -1}, {"", -1}, {"100000", platform::MAX_THREADS}};
  for (const auto& c : cases)
  {
    if (c.value) setenv("QUORVANE_THREADS", c.value, 1);
    else unsetenv("QUORVANE_THREADS");
    EXPECT_EQ(platform::thread_count(), c.expected < 0 ? machine : c.expected) << (c.value ? c.value : "(unset)");
  }
  if (saved) setenv("QUORVANE_THREADS", keep.c_str(), 1);
  else unsetenv("QUORVANE_THREADS");
}

TEST(Platform, WildcardsSpawnAndExitStatus)
{
  char dir[] = "/tmp/qv_platformXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string d(dir);
  std::ofstream(d + "/b.las") << "x";
  std::ofstream(d + "/a.las") << "x";
  std::ofstream(d + "/c.txt") << "x";
  auto names = platform::expand_wildcards(d + "/*.las");
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ(d + "/a.las", names[0]);
  EXPECT_TRUE(platform::expand_wildcards(d + "/*.none").empty());
  EXPECT_EQ(0, platform::run_and_wait({"true"}));
  EXPECT_EQ(3, platform::run_and_wait({"sh", "-c", "exit 3"}));
  EXPECT_EQ(-1, platform::run_and_wait({"/nonexistent/program"}));
  platform::run_and_wait({"rm", "-rf", d});
}

// Held messages go nowhere unless released; released ones come in their
// order, before what follows the holding.
TEST(Platform, HeldStandardErrorIsWrittenOnlyWhenReleased)
{
  testing::internal::CaptureStderr();
  {
    platform::HeldStandardError held;
    fprintf(stderr, "WARNING: dropped\n");
  }
  {
    platform::HeldStandardError held;
    fprintf(stderr, "WARNING: one\n");
    fprintf(stderr, "ERROR: two\n");
    held.release();
    fprintf(stderr, "three\n");
    held.release();
  }
  fprintf(stderr, "four\n");
  EXPECT_EQ("WARNING: one\nERROR: two\nthree\nfour\n", testing::internal::GetCapturedStderr());
}

TEST(Platform, UniqueFilesDirectoriesAndMemory)
{
  char dir[] = "/tmp/qv_platformXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string d(dir);
  std::string first, second;
  FILE* a = platform::create_unique_file(d + "/spill.", ".tmp", &first);
  FILE* b = platform::create_unique_file(d + "/spill.", ".tmp", &second);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  fclose(a);
  fclose(b);
  EXPECT_NE(first, second);
  EXPECT_EQ(0u, first.find(d + "/spill."));
  EXPECT_EQ(".tmp", first.substr(first.size() - 4));
  EXPECT_EQ(nullptr, platform::create_unique_file(d + "/missing/spill.", ".tmp", &first));
  EXPECT_TRUE(platform::is_directory(dir));
  EXPECT_FALSE(platform::is_directory(second.c_str()));
  EXPECT_FALSE(platform::is_directory(nullptr));
  EXPECT_GT(platform::physical_memory(), (int64_t)1 << 28);
  platform::run_and_wait({"rm", "-rf", d});
}

TEST(Platform, LargeBuffersAreAlignedAndWritable)
{
  for (size_t bytes : {(size_t)0, (size_t)1, (size_t)100, ((size_t)1 << 21) - 1, (size_t)5 << 20})
  {
    SCOPED_TRACE(bytes);
    unsigned char* memory = (unsigned char*)platform::alloc_large(bytes);
    ASSERT_NE(nullptr, memory);
    EXPECT_EQ(0u, (uintptr_t)memory % 64);
    if (bytes >= ((size_t)1 << 21))
    {
      EXPECT_EQ(0u, (uintptr_t)memory % ((size_t)1 << 21));
    }
    memset(memory, 0xA5, bytes);
    if (bytes)
    {
      EXPECT_EQ(0xA5, memory[bytes - 1]);
    }
    platform::free_large(memory, bytes);
  }
  EXPECT_EQ(nullptr, platform::alloc_large(SIZE_MAX - 16));
  platform::free_large(nullptr, 100);
}

namespace
{
// The resident memory of this process in kilobytes (-1 when unknown).
long resident_kilobytes()
{
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = -1;
  if (!(statm >> pages >> resident)) return -1;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
} // namespace

// Buffers taken and given back one after the other, each while a small
// allocation that lives on is made (as a run notes an input's output while
// it holds that input's image): the memory held stays near one buffer, for
// buffers below and above 2 MiB. Buffers taken from the heap were held
// behind the small allocations and the process grew by one buffer each time.
TEST(Platform, LargeBuffersGivenBackAreNotHeldBehindSmallAllocations)
{
  for (size_t bytes : {(size_t)960000, (size_t)3000000})
  {
    SCOPED_TRACE(bytes);
    std::vector<std::vector<char>> kept;
    const long before = resident_kilobytes();
    ASSERT_GT(before, 0);
    long most = before;
    for (int i = 0; i < 120; i++)
    {
      volatile char* memory = (volatile char*)platform::alloc_large(bytes);
      ASSERT_NE(nullptr, memory);
      for (size_t k = 0; k < bytes; k += 4096) memory[k] = (char)i;
      memory[bytes - 1] = 1;
      kept.emplace_back(96, 'k');
      most = std::max(most, resident_kilobytes());
      platform::free_large((void*)memory, bytes);
    }
    // 120 buffers held would be 110 or 340 MB
    EXPECT_LT(most - before, 3 * (long)(bytes / 1024) + 8 * 1024) << "kilobytes";
  }
}

TEST(Platform, RemoveRegularFileLeavesDevicesFifosAndFolders)
{
  char dir[] = "/tmp/qv_removeXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string d(dir);
  std::ofstream(d + "/plain.asc") << "x";
  ASSERT_EQ(0, mkfifo((d + "/fifo").c_str(), 0600));
  EXPECT_TRUE(platform::remove_regular_file((d + "/plain.asc").c_str()));
  EXPECT_FALSE(platform::file_exists((d + "/plain.asc").c_str()));
  EXPECT_FALSE(platform::remove_regular_file((d + "/fifo").c_str()));
  EXPECT_TRUE(platform::file_exists((d + "/fifo").c_str()));
  EXPECT_FALSE(platform::remove_regular_file("/dev/null"));
  EXPECT_TRUE(platform::file_exists("/dev/null"));
  EXPECT_FALSE(platform::remove_regular_file(d.c_str()));
  EXPECT_FALSE(platform::remove_regular_file(nullptr));
  platform::run_and_wait({"rm", "-rf", d});
}

// Modules are found in the build root's lib/quorvane (two folders above the
// test program); a module that is missing, cannot be loaded or lacks the
// function is reported by name with the reason.
TEST(Platform, ModuleFunctionsFoundAndFailuresNamed)
{
  const std::vector<std::string> folders = platform::module_folders();
  ASSERT_GE(folders.size(), 4u);
  EXPECT_EQ(folders[0], platform::executable_folder());
  EXPECT_EQ(folders[1], platform::executable_folder() + "lib/quorvane/");
  EXPECT_EQ(folders[3], std::string(QUORVANE_BINARY_DIR) + "/lib/quorvane/");

  std::string error;
  typedef int (*Answer)();
  Answer answer = (Answer)platform::module_function("qv_test_module", "qv_test_module_answer", &error);
  ASSERT_NE(answer, nullptr) << error;
  EXPECT_EQ(answer(), 42);

  // a file of the module's name that is no shared library
  const std::string broken = std::string(QUORVANE_BINARY_DIR) + "/lib/quorvane/libqv_broken_module.so";
  std::ofstream(broken) << "not a shared library\n";
  // a module name that is a symbolic link to itself
  const std::string loop = std::string(QUORVANE_BINARY_DIR) + "/lib/quorvane/libqv_loop_module.so";
  unlink(loop.c_str());
  ASSERT_EQ(symlink("libqv_loop_module.so", loop.c_str()), 0);
  // a module name that is a symbolic link to a file that is not there
  const std::string dangling = std::string(QUORVANE_BINARY_DIR) + "/lib/quorvane/libqv_dangling_module.so";
  unlink(dangling.c_str());
  ASSERT_EQ(symlink("gone/libqv_dangling_module.so.1", dangling.c_str()), 0);
  struct Row
  {
    const char* module;
    const char* entry;
    std::string expected_start;
    const char* expected_reason; // a part of the reason
  };
  const Row rows[] = {
      {"qv_test_module", "qv_no_such_function", "cannot load module 'libqv_test_module.so': ", "has no function qv_no_such_function"},
      {"qv_no_such_module", "f", "cannot load module 'libqv_no_such_module.so': ",
       "not found next to the program or in a lib/quorvane folder above it"},
      {"qv_broken_module", "f", "cannot load module 'libqv_broken_module.so': ", "libqv_broken_module.so"},
      {"qv_loop_module", "f", "cannot load module 'libqv_loop_module.so': " + loop, " is a symbolic link that cannot be resolved"},
      {"qv_dangling_module", "f", "cannot load module 'libqv_dangling_module.so': " + dangling,
       " is a symbolic link to 'gone/libqv_dangling_module.so.1', which is missing"},
  };
  for (const Row& row : rows)
  {
    error.clear();
    EXPECT_EQ(platform::module_function(row.module, row.entry, &error), nullptr) << row.module;
    EXPECT_EQ(error.compare(0, row.expected_start.size(), row.expected_start), 0) << error;
    EXPECT_NE(error.find(row.expected_reason, row.expected_start.size()), std::string::npos) << error;
  }
  unlink(broken.c_str());
  unlink(loop.c_str());
  unlink(dangling.c_str());
}

// A module file cut short is refused before the system's loader maps it (its
// first touch of the missing pages would end the program by SIGBUS), with
// the part of the file that is missing; an empty file is left to the loader,
// which refuses it; the whole file loads.
TEST(Platform, ModuleCutShortIsRefusedWithWhatIsMissing)
{
  const std::string folder = std::string(QUORVANE_BINARY_DIR) + "/lib/quorvane/";
  std::ifstream in(folder + "libqv_test_module.so", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 8192u);
  const std::string cut_module = folder + "libqv_cut_module.so";
  const std::string incomplete = "cannot load module 'libqv_cut_module.so': " + cut_module + " is incomplete: its ";
  const struct
  {
    size_t bytes;
    std::string expected_start; // of the error
    const char* expected_part;  // found after it
  } rows[] = {
      {0, "cannot load module 'libqv_cut_module.so': " + cut_module, ""},
      {20, incomplete + "ELF header needs 64 bytes from byte 0, the file has 20 bytes", ""},
      {100, incomplete + "program header table needs ", ", the file has 100 bytes"},
      {4096 + 100, incomplete + "segment ", ", the file has 4196 bytes"},
      {whole.size() - 1, incomplete + "section header table needs ", ""},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.bytes);
    std::ofstream(cut_module, std::ios::binary | std::ios::trunc) << whole.substr(0, row.bytes);
    std::string error;
    EXPECT_EQ(platform::module_function("qv_cut_module", "qv_test_module_answer", &error), nullptr);
    EXPECT_EQ(error.compare(0, row.expected_start.size(), row.expected_start), 0) << error;
    EXPECT_NE(error.find(row.expected_part, row.expected_start.size()), std::string::npos) << error;
  }
  std::ofstream(cut_module, std::ios::binary | std::ios::trunc) << whole;
  std::string error;
  typedef int (*Answer)();
  Answer answer = (Answer)platform::module_function("qv_cut_module", "qv_test_module_answer", &error);
  ASSERT_NE(answer, nullptr) << error;
  EXPECT_EQ(answer(), 42);
  unlink(cut_module.c_str());
}

// A message that begins with "ERROR" never continues a line that a warning
// left open: the line end comes first. Every other message is written as it
// is given, and an ERROR after a finished line gets no empty line before it.
// Each case runs in a forked child whose standard error is a pipe.
TEST(Platform, ErrorMessagesStartLinesOfTheirOwn)
{
  const std::string long_error = "ERROR: " + std::string(20000, 'x') + "\n";
  const struct
  {
    std::vector<std::string> messages;
    std::string expected;
  } cases[] = {
      {{"WARNING: a", "ERROR: b\n"}, "WARNING: a\nERROR: b\n"},
      {{"WARNING: a", "WARNING: b", "ERROR in c\n", "ERROR: d"}, "WARNING: aWARNING: b\nERROR in c\nERROR: d"},
      {{"WARNING: a", "done.\n", "ERROR: b\n"}, "WARNING: adone.\nERROR: b\n"},
      {{"WARNING: a", "\nERROR: b\n", "text ERROR: c"}, "WARNING: a\nERROR: b\ntext ERROR: c"},
      {{"ERROR: a\n", "ERR", "ERROR: b\n"}, "ERROR: a\nERR\nERROR: b\n"},
      {{"WARNING: a", long_error}, "WARNING: a\n" + long_error},
  };
  for (const auto& c : cases)
  {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
      platform::start_error_lines_on_new_lines();
      platform::start_error_lines_on_new_lines();
      for (const std::string& m : c.messages) fprintf(stderr, "%s", m.c_str());
      _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) != 0;)
    {
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0);
      got.append(buffer, (size_t)n);
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(c.expected, got) << c.messages[0];
  }
}

// Data files (the geodetic tables, the README files) are looked for beside
// the executable and up to three folders above it, each also in its
// share/quorvane (an installed prefix), never in the root folder.
TEST(Platform, DataFilesAreFoundBesideOrAboveTheExecutableAndInShareQuorvane)
{
  EXPECT_EQ(platform::data_folders("/opt/q/bin"),
            (std::vector<std::string>{"/opt/q/bin/", "/opt/q/bin/share/quorvane/", "/opt/q/", "/opt/q/share/quorvane/",
                                      "/opt/", "/opt/share/quorvane/"}));
  EXPECT_EQ(platform::data_folders("/a/b/c/d/e/").size(), 8u);
  EXPECT_EQ(platform::data_folders("/a/b/c/d/e/").back(), "/a/b/share/quorvane/");
  EXPECT_TRUE(platform::data_folders("").empty());

  char base[] = "/tmp/qv_data_XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const std::string d = base;
  ASSERT_EQ(platform::run_and_wait({"mkdir", "-p", d + "/prefix/bin", d + "/prefix/share/quorvane"}), 0);
  EXPECT_EQ(platform::find_data_file(d + "/prefix/bin", "x_README.txt"), "");
  std::ofstream(d + "/prefix/share/quorvane/x_README.txt") << "installed\n";
  EXPECT_EQ(platform::find_data_file(d + "/prefix/bin", "x_README.txt"), d + "/prefix/share/quorvane/x_README.txt");
  std::ofstream(d + "/prefix/bin/x_README.txt") << "beside\n";
  EXPECT_EQ(platform::find_data_file(d + "/prefix/bin/", "x_README.txt"), d + "/prefix/bin/x_README.txt");
  // a folder of the name is no file
  ASSERT_EQ(platform::run_and_wait({"mkdir", "-p", d + "/prefix/bin/y_README.txt"}), 0);
  EXPECT_EQ(platform::find_data_file(d + "/prefix/bin", "y_README.txt"), "");
  platform::run_and_wait({"rm", "-rf", d});
}

// A folder whose full name is longer than the PATH_MAX bytes a change of
// folder takes: its name is read in full (as coreutils' pwd reads it) and it
// is entered by that name from anywhere, step by step. The twins: a usual
// folder is one step, its name; a long name of nothing is not entered and the
// working folder stays; a part longer than a step gives no steps; a removed
// working folder has no name.
TEST(Platform, AFolderOfAnyLengthIsReadAndEntered)
{
  char dir[] = "/tmp/qv_platformXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof(here)));
  ASSERT_EQ(0, chdir(dir));
  std::string deep = dir;
  for (int level = 0; level < 21; level++)
  {
    const std::string part = "level " + std::to_string(level) + std::string(200, 'a');
    ASSERT_EQ(0, mkdir(part.c_str(), 0777));
    ASSERT_EQ(0, chdir(part.c_str()));
    deep += "/" + part;
  }
  ASSERT_GT(deep.size(), (size_t)PATH_MAX);
  EXPECT_EQ(platform::current_folder(), deep);
  std::string pwd;
  if (FILE* p = popen("/bin/pwd -P", "r"))
  {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), p)) > 0;) pwd.append(buffer, n);
    EXPECT_EQ(0, pclose(p));
  }
  EXPECT_EQ(pwd, deep + "\n");
  struct stat inside, now;
  ASSERT_EQ(0, stat(".", &inside));

  const std::vector<std::string> steps = platform::folder_steps(deep);
  ASSERT_GE(steps.size(), 2u);
  std::string joined = steps[0];
  for (size_t i = 0; i < steps.size(); i++)
  {
    EXPECT_LT(steps[i].size(), (size_t)PATH_MAX) << i;
    if (i == 0) continue;
    ASSERT_EQ(0u, steps[i].rfind("./", 0)) << steps[i];
    joined += "/" + steps[i].substr(2);
  }
  EXPECT_EQ(joined, deep);
  ASSERT_EQ(0, chdir("/"));
  EXPECT_TRUE(platform::enter_folder(deep));
  ASSERT_EQ(0, stat(".", &now));
  EXPECT_TRUE(now.st_dev == inside.st_dev && now.st_ino == inside.st_ino);

  ASSERT_EQ(0, chdir("/"));
  errno = 0;
  const bool entered = platform::enter_folder(deep + "/missing");
  const int failed = errno;
  EXPECT_FALSE(entered);
  EXPECT_EQ(ENOENT, failed);
  EXPECT_EQ(platform::current_folder(), "/");
  EXPECT_EQ(platform::folder_steps(dir), std::vector<std::string>{dir});
  EXPECT_EQ(platform::folder_steps("/" + std::string(PATH_MAX, 'x')), std::vector<std::string>{});
  EXPECT_TRUE(platform::enter_folder(dir));
  EXPECT_EQ(platform::current_folder(), dir);

  ASSERT_EQ(0, mkdir("gone", 0777));
  ASSERT_EQ(0, chdir("gone"));
  ASSERT_EQ(0, rmdir((std::string(dir) + "/gone").c_str()));
  errno = 0;
  const std::string none = platform::current_folder();
  const int why = errno;
  EXPECT_EQ(none, "");
  EXPECT_EQ(ENOENT, why);
  ASSERT_EQ(0, chdir(here));
  EXPECT_EQ(0, system(("rm -rf '" + std::string(dir) + "'").c_str()));
}
