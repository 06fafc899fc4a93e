#include <gtest/gtest.h>
#include "platform/platform.hpp"
#include <fstream>
#include <unistd.h>
#include <sys/stat.h>

TEST(Platform, ProcessFolderAndProcessors)
{
  EXPECT_EQ((int)getpid(), platform::process_id());
  std::string folder = platform::executable_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ('/', folder.back());
  EXPECT_GE(platform::processor_count(), 1);
}

TEST(Platform, ThreadCountFollowsTheEnvironmentLimit)
{
  const int processors = platform::processor_count();
  const struct
  {
    const char* value;
    int expected;
  } cases[] = {{nullptr, processors}, {"", processors},   {"1", 1},          {"100000", processors},
               {"0", processors},     {"-2", processors}, {"3x", processors}, {"99999999999999999999", processors}};
  for (const auto& c : cases)
  {
    if (c.value) setenv("QUORVANE_THREADS", c.value, 1);
    else unsetenv("QUORVANE_THREADS");
    EXPECT_EQ(c.expected, platform::thread_count()) << (c.value ? c.value : "(unset)");
  }
  if (processors >= 2)
  {
    setenv("QUORVANE_THREADS", "2", 1);
    EXPECT_EQ(2, platform::thread_count());
  }
  unsetenv("QUORVANE_THREADS");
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
