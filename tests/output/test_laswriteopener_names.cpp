// The output format that the write opener reports must be the format the
// output is written in, whether the name or an option chose it.
#include "output/laswriteopener.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(LASwriteOpenerNames, FormatFollowsTheNameAsSetFileNameReadsIt)
{
  // stored: the code the opener writes by; 0 (none chosen) is written as LAS
  struct Row { const char* name; I32 option; I32 format; I32 stored; const char* format_name; const char* stored_name; };
  const Row rows[] = {
    {"a.tnx", -1, 2, 2, "tnx", "a.tnx"},
    {"b.LAS", -1, 1, 1, "las", "b.LAS"},
    {"flight.last.txt", -1, 6, 6, "txt", "flight.last.txt"},
    {"x.qi", -1, 4, 4, "qi", "x.qi"},
    {"y.xyz", -1, 6, 6, "txt", "y.xyz"},
    {"s.wrl", -1, 5, 5, "wrl", "s.wrl"},
    {"t.BIN", -1, 3, 3, "bin", "t.BIN"},
    {"lidar", -1, 1, 0, "las", "lidar.las"},
    {"out.las  ", -1, 1, 1, "las", "out.las"},
    {"out.las", 3, 3, 3, "bin", "out.bin"},     // -o out.las -obin
    {"out.las", 2, 2, 2, "tnx", "out.tnx"},     // -o out.las -otnx
    {"../tiles/lidar", -1, 1, 0, "las", "../tiles/lidar.las"},
  };
  for (const Row& r : rows)
  {
    LASwriteOpener opener;
    opener.set_file_name(r.name);
    if (r.option >= 0) { ASSERT_TRUE(opener.set_format(r.option)); }
    EXPECT_EQ(opener.get_format(), r.format) << r.name;
    EXPECT_EQ(opener.format, r.stored) << r.name;
    EXPECT_STREQ(opener.get_format_name(), r.format_name) << r.name;
    EXPECT_STREQ(opener.get_file_name(), r.stored_name) << r.name;
  }
}

TEST(LASwriteOpenerNames, OptionBeforeNameKeepsTheFormat)
{
  LASwriteOpener opener;
  ASSERT_TRUE(opener.set_format(2));   // -otnx
  opener.set_file_name("out.las");     // -o out.las
  EXPECT_STREQ(opener.get_file_name(), "out.las");
  EXPECT_EQ(opener.get_format(), 2);
  EXPECT_FALSE(opener.set_format(7));
  EXPECT_EQ(opener.get_format(), 2);
  LASwriteOpener empty;
  EXPECT_EQ(empty.get_format(), 0);
  EXPECT_STREQ(empty.get_format_name(), "las");
  EXPECT_EQ(empty.get_file_name(), nullptr);
  EXPECT_EQ(empty.get_directory(), nullptr);
  EXPECT_EQ(empty.get_appendix(), nullptr);
  EXPECT_EQ(empty.get_cut(), 0u);
  // the name of every format code, as the format options spell it
  const char* const names[8] = {"las", "las", "tnx", "bin", "qi", "wrl", "txt", "shp"};
  for (I32 code = 0; code < 8; code++)
  {
    LASwriteOpener coded;
    coded.format = code;
    EXPECT_STREQ(coded.get_format_name(), names[code]) << code;
  }
}

TEST(LASwriteOpenerNames, DirectoryAppendixAndCut)
{
  LASwriteOpener opener;
  EXPECT_TRUE(opener.set_directory("/tmp/"));
  EXPECT_STREQ(opener.get_directory(), "/tmp");
  opener.set_appendix("_rgb");
  opener.set_cut(2);
  opener.set_file_name("data/tile_01.las");
  EXPECT_STREQ(opener.get_file_name(), "/tmp/tile__rgb.las");
  EXPECT_EQ(opener.get_cut(), 2u);
  EXPECT_STREQ(opener.get_appendix(), "_rgb");
  LASwriteOpener missing;
  EXPECT_FALSE(missing.set_directory("/nonexistent/quorvane/dir"));
  EXPECT_TRUE(missing.set_directory(""));
}
