// The options of the point write opener keyword by keyword: what each one
// stores, what it blanks, and the exact message when its argument is missing
// or unusable; and the whole usage text.
#include "output/laswriteopener.hpp"

#include "tests/support/testparse.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using testparse::run_parse;

namespace
{
using ParseRow = testparse::ParseRow<LASwriteOpener>;

void no_check(const LASwriteOpener&) {}
} // namespace

TEST(LASwriteOpenerParse, MessagesAndValuesOfEachKeyword)
{
  const ParseRow rows[] = {
    {{"-o"}, FALSE, "ERROR: '-o' needs 1 argument: file_name\n", "0", no_check},
    {{"-odir"}, FALSE, "ERROR: '-odir' needs 1 argument: directory\n", "0", no_check},
    {{"-odir", "/nonexistent/quorvane/out"}, FALSE, "ERROR: '/nonexistent/quorvane/out' is not a valid directory\n", "00", no_check},
    {{"-odix"}, FALSE, "ERROR: '-odix' needs 1 argument: appendix\n", "0", no_check},
    {{"-ocut"}, FALSE, "ERROR: '-ocut' needs 1 argument: number of characters to cut\n", "0", no_check},
    {{"-chunk_size"}, FALSE, "ERROR: '-chunk_size' needs 1 argument: number_points\n", "0", no_check},
    {{"-oparse"}, FALSE, "ERROR: '-oparse' needs 1 argument: string\n", "0", no_check},
    {{"-osep"}, FALSE, "ERROR: '-osep' needs 1 argument: separator\n", "0", no_check},
    {{"-oscale_rgb"}, FALSE, "ERROR: '-oscale_rgb' needs 1 argument: scale\n", "0", no_check},
    {{"-io_obuffer"}, FALSE, "ERROR: '-io_obuffer' needs 1 argument: size\n", "0", no_check},
    // a failing option stops parsing: what came before stays blanked and set
    {{"-olas", "-oforce", "-odix"}, FALSE, "ERROR: '-odix' needs 1 argument: appendix\n", "110",
     [](const LASwriteOpener& o) { EXPECT_TRUE(o.force); EXPECT_EQ(1, o.format); }},
    // numbers are read with atoi/atof: no message for text that is no number
    {{"-ocut", "x", "-chunk_size", "12abc", "-oscale_rgb", "q", "-io_obuffer", "-5"}, TRUE, "", "11111111",
     [](const LASwriteOpener& o) {
       EXPECT_EQ(0u, o.get_cut());
       EXPECT_EQ(12u, o.chunk_size);
       EXPECT_EQ(0.0f, o.scale_rgb);
       EXPECT_EQ((U32)-5, o.io_obuffer_size);
     }},
    {{"-o", "a.las", "-odix", "_x", "-ocut", "1"}, TRUE, "", "111111",
     [](const LASwriteOpener& o) { EXPECT_STREQ("a_.las", o.get_file_name()); EXPECT_STREQ("_x", o.get_appendix()); }},
    {{"-odir", "/tmp/", "-o", "d/b"}, TRUE, "", "1111",
     [](const LASwriteOpener& o) { EXPECT_STREQ("/tmp/b.las", o.get_file_name()); EXPECT_STREQ("/tmp", o.get_directory()); }},
    {{"-native", "-compatible", "-olas"}, TRUE, "", "111", [](const LASwriteOpener& o) { EXPECT_FALSE(o.native); EXPECT_EQ(1, o.format); }},
    {{"-compatible", "-native", "-otnx"}, TRUE, "", "111", [](const LASwriteOpener& o) { EXPECT_TRUE(o.native); EXPECT_EQ(2, o.format); }},
    {{"-obin"}, TRUE, "", "1", [](const LASwriteOpener& o) { EXPECT_EQ(3, o.format); EXPECT_TRUE(o.specified); }},
    {{"-oqi"}, TRUE, "", "1", [](const LASwriteOpener& o) { EXPECT_EQ(4, o.format); }},
    {{"-owrl"}, TRUE, "", "1", [](const LASwriteOpener& o) { EXPECT_EQ(5, o.format); }},
    // -otxt sets the code and leaves the extension of a name as it is
    {{"-o", "p.las", "-otxt"}, TRUE, "", "111",
     [](const LASwriteOpener& o) { EXPECT_EQ(6, o.format); EXPECT_STREQ("p.las", o.get_file_name()); }},
    {{"-o", "p.las", "-obin"}, TRUE, "", "111", [](const LASwriteOpener& o) { EXPECT_STREQ("p.bin", o.get_file_name()); }},
    {{"-nil", "-stdout"}, TRUE, "", "11", [](const LASwriteOpener& o) { EXPECT_TRUE(o.use_stdout); EXPECT_FALSE(o.use_nil); }},
    {{"-oparse", "xyz", "-osep", "tab", "-opts", "-optx"}, TRUE, "", "111111",
     [](const LASwriteOpener& o) {
       EXPECT_STREQ("xyz", o.parse_string);
       EXPECT_STREQ("tab", o.separator);
       EXPECT_TRUE(o.opts && o.optx);
     }},
    // options of other parsers and plain words stay; -oqfit is no option (the usage names -oqi)
    {{"-i", "x.las", "-oqfit", "-olay", "-help", "out.las"}, TRUE, "", "000000", no_check},
  };
  for (const ParseRow& r : rows) testparse::check_parse_row<LASwriteOpener>(r);

  // -h prints the usage and ends the parse at once, leaving itself
  LASwriteOpener opener;
  BOOL result;
  std::string message;
  EXPECT_EQ("1100", run_parse(opener, {"-odix", "_a", "-h", "-o"}, &result, &message));
  EXPECT_TRUE(result);
  EXPECT_EQ(0u, message.find("Supported LAS Outputs\n"));
  EXPECT_STREQ("_a", opener.get_appendix());
}

// The help text of the opener, whole.
TEST(LASwriteOpenerParse, UsageText)
{
  LASwriteOpener opener;
  CaptureStderr();
  opener.usage();
  EXPECT_EQ("Supported LAS Outputs\n"
            "  -o lidar.las\n"
            "  -o lidar.tnx\n"
            "  -o xyzta.txt -oparse xyzta (on-the-fly to ASCII)\n"
            "  -o terrasolid.bin\n"
            "  -o nasa.qi\n"
            "  -odir C:\\data\\ground (specify output directory)\n"
            "  -odix _classified (specify file name appendix)\n"
            "  -ocut 2 (cut the last two characters from name)\n"
            "  -olas -otnx -otxt -obin -oqi (specify format)\n"
            "  -stdout (pipe to stdout)\n"
            "  -nil    (pipe to NULL)\n",
            GetCapturedStderr());
}
