#include <gtest/gtest.h>
#include "platform/platform.hpp"
#include <fstream>
#include <unistd.h>

TEST(Platform, ProcessFolderAndProcessors)
{
  EXPECT_EQ((int)getpid(), platform::process_id());
  std::string folder = platform::executable_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ('/', folder.back());
  EXPECT_GE(platform::processor_count(), 1);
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
