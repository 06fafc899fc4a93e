// The output format that the write opener reports must be the format the
// output is written in, whether the name or an option chose it.
#include "output/laswriteopener.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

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
    {"out.d/a", -1, 1, 0, "las", "out.d/a.las"},  // the '.' of a folder starts no extension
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

namespace
{
// Runs the opener's parser on a command line; the arguments left unblanked
// come back joined by blanks, the messages in *messages.
std::string parse_line(LASwriteOpener& opener, std::vector<std::string> args, BOOL* result, std::string* messages)
{
  args.insert(args.begin(), "tool");
  std::vector<std::vector<char>> storage;
  for (const std::string& a : args) storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  testing::internal::CaptureStderr();
  *result = opener.parse((int)argv.size(), argv.data());
  *messages = testing::internal::GetCapturedStderr();
  std::string left;
  for (size_t i = 1; i < argv.size(); i++)
    if (argv[i][0]) left += (left.empty() ? "" : " ") + std::string(argv[i]);
  return left;
}
} // namespace

TEST(LASwriteOpenerParse, OptionsAreConsumedAndStored)
{
  LASwriteOpener opener;
  BOOL ok;
  std::string messages;
  const std::string left = parse_line(opener,
      {"-i", "in.las", "-o", "out.las", "-otnx", "-odix", "_x", "-ocut", "1", "-compatible", "-chunk_size", "1000",
       "-oparse", "xyzi", "-osep", "comma", "-oscale_rgb", "0.5", "-opts", "-optx", "-io_obuffer", "4096", "-oforce",
       "-stdout", "-keep_class", "2"},
      &ok, &messages);
  EXPECT_TRUE(ok);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(left, "-i in.las -keep_class 2");
  EXPECT_STREQ(opener.get_file_name(), "out_.tnx");   // renamed by -otnx, appended, then cut
  EXPECT_EQ(opener.format, 2);
  EXPECT_FALSE(opener.native);
  EXPECT_EQ(opener.chunk_size, 1000u);
  EXPECT_STREQ(opener.parse_string, "xyzi");
  EXPECT_STREQ(opener.separator, "comma");
  EXPECT_EQ(opener.scale_rgb, 0.5f);
  EXPECT_TRUE(opener.opts && opener.optx && opener.force && opener.use_stdout);
  EXPECT_EQ(opener.io_obuffer_size, 4096u);
  EXPECT_TRUE(opener.active());

  // -nil and -stdout exclude each other, the last one wins; -otxt keeps the name
  LASwriteOpener second;
  parse_line(second, {"-o", "out.las", "-stdout", "-nil", "-otxt"}, &ok, &messages);
  EXPECT_TRUE(second.use_nil && !second.use_stdout);
  EXPECT_STREQ(second.get_file_name(), "out.las");
  EXPECT_EQ(second.get_format(), 6);
  LASwriteOpener none;
  EXPECT_FALSE(none.active());
}

TEST(LASwriteOpenerParse, Errors)
{
  struct Row { std::vector<std::string> args; BOOL ok; const char* message; };
  const Row rows[] = {
    {{"-o"}, FALSE, "ERROR: '-o' needs 1 argument: file_name\n"},
    {{"-ocut"}, FALSE, "ERROR: '-ocut' needs 1 argument: number of characters to cut\n"},
    {{"-oparse"}, FALSE, "ERROR: '-oparse' needs 1 argument: string\n"},
    {{"-io_obuffer"}, FALSE, "ERROR: '-io_obuffer' needs 1 argument: size\n"},
    {{"-odir", "/nonexistent/quorvane"}, FALSE, "ERROR: '/nonexistent/quorvane' is not a valid directory\n"},
  };
  for (const Row& r : rows)
  {
    LASwriteOpener opener;
    BOOL ok;
    std::string messages;
    parse_line(opener, r.args, &ok, &messages);
    EXPECT_EQ(ok, r.ok) << r.args[0];
    EXPECT_EQ(messages, r.message) << r.args[0];
  }
  // -h prints the usage and leaves itself and what follows
  LASwriteOpener opener;
  BOOL ok;
  std::string messages;
  EXPECT_EQ(parse_line(opener, {"-obin", "-h", "-o", "x.las"}, &ok, &messages), "-h -o x.las");
  EXPECT_TRUE(ok);
  EXPECT_EQ(opener.get_file_name(), nullptr);
  EXPECT_EQ(messages.rfind("Supported LAS Outputs\n", 0), 0u);
  EXPECT_NE(messages.find("  -odir C:\\data\\ground (specify output directory)\n"), std::string::npos);
  EXPECT_NE(messages.find("  -olas -otnx -otxt -obin -oqi (specify format)\n"), std::string::npos);
}

TEST(LASwriteOpenerNames, DerivedFromTheInput)
{
  char templ[] = "/tmp/quorvane_namesXXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  const std::string input = dir + "/lidar.las";
  FILE* f = fopen(input.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ASSERT_EQ(mkdir((dir + "/run.2").c_str(), 0700), 0);

  struct Row { const char* dir; const char* dix; U32 cut; I32 format; const char* input; std::string name; };
  const Row rows[] = {
    {nullptr, nullptr, 0, -1, "lidar.las", "lidar_1.las"},
    {nullptr, "_rgb", 0, -1, "lidar.las", "lidar_rgb.las"},
    {nullptr, nullptr, 0, 3, "data/lidar.las", "data/lidar_1.bin"},
    {nullptr, nullptr, 2, -1, "tile_01.las", "tile_.las"},
    {nullptr, "_g", 3, -1, "a/tile.las", "a/t_g.las"},             // the cut stays inside the file part
    {nullptr, "_g", 9, -1, "a/tile.las", "a/_g.las"},              // the appendix takes the place of the stem
    {nullptr, "_c", 2, -1, "ab.las", "_c.las"},
    {nullptr, nullptr, 0, 2, "../tiles/lidar", "../tiles/lidar_1.tnx"},
    {nullptr, nullptr, 0, -1, "run.2/lidar", "run.2/lidar_1.las"},  // a dot of the directory is no extension
    {templ, nullptr, 0, -1, "/elsewhere/x.y.las", dir + "/x.y.las"},
    {nullptr, nullptr, 0, 6, nullptr, "output.txt"},
  };
  for (const Row& r : rows)
  {
    LASwriteOpener opener;
    if (r.dir) { ASSERT_TRUE(opener.set_directory(r.dir)); }
    if (r.dix) opener.set_appendix(r.dix);
    if (r.cut) opener.set_cut(r.cut);
    if (r.format >= 0) { ASSERT_TRUE(opener.set_format(r.format)); }
    EXPECT_TRUE(opener.make_file_name(r.input));
    EXPECT_EQ(std::string(opener.get_file_name()), r.name) << (r.input ? r.input : "(none)");
  }

  // an output that is the input, by text or by another spelling of the same
  // file, is refused unless forced
  const std::string spellings[] = {input, dir + "/./lidar.las", dir + "/run.2/../lidar.las"};
  for (const std::string& in : spellings)
  {
    LASwriteOpener opener;
    ASSERT_TRUE(opener.set_directory((dir + "/run.2/..").c_str()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(opener.make_file_name(in.c_str())) << in;
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages.rfind("ERROR: generated output name '", 0), 0u) << messages;
    EXPECT_EQ(opener.get_file_name(), nullptr);
    EXPECT_FALSE(opener.active());
    opener.set_force(TRUE);
    EXPECT_TRUE(opener.make_file_name(in.c_str()));
    EXPECT_EQ(std::string(opener.get_file_name()), dir + "/run.2/../lidar.las");
  }
  remove(input.c_str());
  rmdir((dir + "/run.2").c_str());
  rmdir(templ);
}

// The appendix follows the cut, whatever the order of the options: a cut of
// the whole stem leaves the appendix in front of the extension, and only a
// name that keeps nothing there once all naming options are applied is
// refused, with one line that quotes the name the cut was applied to.
TEST(LASwriteOpenerParse, ANameIsRefusedOnlyWhenNothingIsLeftInFrontOfItsExtension)
{
  struct Row { std::vector<std::string> args; const char* name; const char* message; };
  const Row rows[] = {
    {{"-o", "ab.las", "-ocut", "2", "-odix", "_c"}, "_c.las", ""},
    {{"-ocut", "2", "-odix", "_c", "-o", "ab.las"}, "_c.las", ""},
    {{"-ocut", "2", "-o", "ab.las", "-olas", "-odix", "_c"}, "_c.las", ""},
    {{"-o", "d/ab.las", "-ocut", "9", "-odix", "_c"}, "d/_c.las", ""},  // never into the folder
    {{"-o", "ab.las", "-odix", "_c", "-ocut", "2"}, "ab.las", ""},       // the cut after the appendix takes it
    {{"-o", "abc.las", "-ocut", "2"}, "a.las", ""},
    {{"-o", "ab.las", "-ocut", "2"}, nullptr, "ERROR: cutting 2 characters from 'ab.las' leaves no file name\n"},
    {{"-ocut", "3", "-odix", "", "-o", "ab.las"}, nullptr, "ERROR: cutting 3 characters from 'ab.las' leaves no file name\n"},
    {{"-o", "ab.las", "-ocut", "2", "-otnx"}, nullptr, "ERROR: cutting 2 characters from 'ab.las' leaves no file name\n"},
    // an appendix that holds a folder leaves the file name itself only its
    // extension, wherever it puts it
    {{"-o", "ab.las", "-ocut", "2", "-odix", "/"}, nullptr, "ERROR: cutting 2 characters from 'ab.las' leaves no file name\n"},
    {{"-ocut", "2", "-odix", "sub/", "-o", "ab.las"}, nullptr, "ERROR: cutting 2 characters from 'ab.las' leaves no file name\n"},
    {{"-o", "abcd.las", "-ocut", "2", "-odix", "sub/"}, nullptr, "ERROR: cutting 2 characters from 'abcd.las' leaves no file name\n"},
    {{"-o", "ab.las", "-ocut", "2", "-odix", "sub/x"}, "sub/x.las", ""},
    // without a cut the same: the appendix leaves no file name
    {{"-o", "x.las", "-odix", "sub/"}, nullptr, "ERROR: appending 'sub/' to 'x.las' leaves no file name\n"},
    {{"-odix", "sub/", "-o", "x.las", "-olas"}, nullptr, "ERROR: appending 'sub/' to 'x.las' leaves no file name\n"},
    {{"-o", "d/x.las", "-odix", "/"}, nullptr, "ERROR: appending '/' to 'd/x.las' leaves no file name\n"},
    {{"-o", "x.las", "-odix", "sub/x"}, "xsub/x.las", ""},
    {{"-o", "x.las", "-odix", "_x"}, "x_x.las", ""},
    {{"-o", "x.las", "-odix", "sub/", "-odix", "_x"}, "xsub/_x.las", ""},  // a later appendix fills it
  };
  for (const Row& r : rows)
  {
    std::string line;
    for (const std::string& a : r.args) line += a + " ";
    LASwriteOpener opener;
    BOOL ok;
    std::string messages;
    parse_line(opener, r.args, &ok, &messages);
    EXPECT_EQ(ok, r.name != nullptr) << line;
    EXPECT_EQ(messages, r.message) << line;
    EXPECT_STREQ(opener.get_file_name(), r.name) << line;
  }
  // outside the options the name is made at once: the setters refuse it
  LASwriteOpener opener;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(opener.set_file_name("ab.las"));
  EXPECT_FALSE(opener.set_cut(2));
  EXPECT_EQ(opener.get_file_name(), nullptr);
  opener.set_appendix("_c");
  EXPECT_TRUE(opener.set_file_name("ab.las"));
  EXPECT_STREQ(opener.get_file_name(), "_c.las");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cutting 2 characters from 'ab.las' leaves no file name\n");

  // names derived from an input, the same: refused with the message, no name
  struct Derived { const char* dix; const char* input; const char* name; };
  const Derived derived[] = {
    {"/", "ab.las", nullptr},
    {"sub/", "d/ab.las", nullptr},
    {"sub/", "abcd.las", nullptr},
    {"sub/x", "ab.las", "sub/x.las"},
    {"_c", "ab.las", "_c.las"},
  };
  for (const Derived& d : derived)
  {
    LASwriteOpener derived_opener;
    derived_opener.set_appendix(d.dix);
    derived_opener.set_cut(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(derived_opener.make_file_name(d.input), d.name != nullptr) << d.dix << " " << d.input;
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(derived_opener.get_file_name(), d.name) << d.dix << " " << d.input;
    EXPECT_EQ(message, d.name ? "" : "ERROR: cutting 2 characters from '" + std::string(d.input) + "' leaves no file name\n");
  }
  // and without a cut, by the appendix alone
  const Derived uncut[] = {
    {"sub/", "g.las", nullptr},
    {"/", "d/g", nullptr},
    {"sub/x", "g.las", "gsub/x.las"},
    {"_x", "d/g.las", "d/g_x.las"},
  };
  for (const Derived& d : uncut)
  {
    LASwriteOpener derived_opener;
    derived_opener.set_appendix(d.dix);
    testing::internal::CaptureStderr();
    EXPECT_EQ(derived_opener.make_file_name(d.input), d.name != nullptr) << d.dix << " " << d.input;
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(derived_opener.get_file_name(), d.name) << d.dix << " " << d.input;
    EXPECT_EQ(message, d.name ? "" : "ERROR: appending '" + std::string(d.dix) + "' to '" + d.input + "' leaves no file name\n");
  }
  // a name given after the options: the setter refuses it at once
  LASwriteOpener late;
  ASSERT_TRUE(late.set_file_name("x.las"));
  testing::internal::CaptureStderr();
  late.set_appendix("sub/");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: appending 'sub/' to 'x.las' leaves no file name\n");
  EXPECT_EQ(late.get_file_name(), nullptr);
}
