// The options of the raster write opener keyword by keyword: what each one
// stores, what it blanks, and the exact message when its argument is missing
// or unusable; and the whole usage text.
#include "raster/srwriteopener.hpp"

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
using ParseRow = testparse::ParseRow<SRwriteOpener>;

// Check for rows whose result, message and marks say all there is to test; it looks at nothing on
// the opener.
void no_check(const SRwriteOpener&) {}

// The list of accepted extensions that both file-name errors print on their second line, indented
// by seven spaces and ending in a newline.
const char* const name_list = "       *.bil *.asc *.flt *.dtm *.xyz *.img *.png *.jpg *.tif *.csv *.tnx\n";
} // namespace

TEST(SRwriteOpenerParse, MessagesAndValuesOfEachKeyword)
{
  // Each row holds the words, the result the parse must return, the whole stderr text, one mark
  // per word (1 where the word is blank after the parse, 0 where it is left), and a check on the
  // opener. In the tile-size rows '0.5e1' and '1e1' give 5 and 10 because only the value must be
  // whole, '1e5' is whole but over 65536 and gets the range message, and '0x10', 'inf', '1e' and
  // '1 4' are not read in full and get the whole-number message.
  const ParseRow rows[] = {
    {{"-o"}, FALSE, "ERROR: '-o' needs 1 argument: file_name\n", "0", no_check},
    {{"-o", "a.b"}, FALSE, std::string("ERROR: bad file name. file name 'a.b' should end in\n") + name_list, "00", no_check},
    {{"-o", "a.las"}, FALSE, std::string("ERROR: unknown file format. file name 'a.las' must end in\n") + name_list, "00", no_check},
    {{"-nodata"}, FALSE, "ERROR: '-nodata' needs 1 argument: nodata\n", "0", no_check},
    {{"-no_data"}, FALSE, "ERROR: '-no_data' needs 1 argument: nodata\n", "0", no_check},
    {{"-tiling_ns", "t"}, FALSE, "ERROR: '-tiling_ns' needs 2 arguments: name size\n", "00", no_check},
    {{"-tiles_ns"}, FALSE, "ERROR: '-tiles_ns' needs 2 arguments: name size\n", "0", no_check},
    // the tile size counts cells: a number whose value is whole, from 1 to
    // the largest tile the writer takes, read in full
    {{"-tiling_ns", "t", "1e5"}, FALSE, "ERROR: the tile size of '-tiling_ns' is at most 65536 cells, not '1e5'\n", "000", no_check},
    {{"-tiles_ns", "t", "65537"}, FALSE, "ERROR: the tile size of '-tiles_ns' is at most 65536 cells, not '65537'\n", "000", no_check},
    {{"-tiles_ns", "t", "14.5"}, FALSE, "ERROR: the tile size of '-tiles_ns' is a whole number of cells above 0, not '14.5'\n", "000", no_check},
    {{"-tiling_ns", "t", "0x10"}, FALSE, "ERROR: the tile size of '-tiling_ns' is a whole number of cells above 0, not '0x10'\n", "000", no_check},
    {{"-tiling_ns", "t", "inf"}, FALSE, "ERROR: the tile size of '-tiling_ns' is a whole number of cells above 0, not 'inf'\n", "000", no_check},
    {{"-tiling_ns", "t", "1e"}, FALSE, "ERROR: the tile size of '-tiling_ns' is a whole number of cells above 0, not '1e'\n", "000", no_check},
    {{"-tiling_ns", "t", "1 4"}, FALSE, "ERROR: the tile size of '-tiling_ns' is a whole number of cells above 0, not '1 4'\n", "000", no_check},
    {{"-tiling_ns", "t", "0.5e1"}, TRUE, "", "111", [](const SRwriteOpener& o) { EXPECT_EQ(5, o.get_tile_size()); }},
    {{"-tiling_ns", "t", "65536"}, TRUE, "", "111", [](const SRwriteOpener& o) { EXPECT_EQ(65536, o.get_tile_size()); }},
    {{"-tiles_ns", "t", "9q"}, FALSE, "ERROR: the tile size of '-tiles_ns' is a whole number of cells above 0, not '9q'\n", "000", no_check},
    {{"-tiling_ns", "t", "14.5"}, FALSE, "ERROR: the tile size of '-tiling_ns' is a whole number of cells above 0, not '14.5'\n", "000", no_check},
    {{"-tiling_ns", "t", "0"}, FALSE, "ERROR: the tile size of '-tiling_ns' is a whole number of cells above 0, not '0'\n", "000", no_check},
    {{"-tiling_ns", "t", "-3"}, FALSE, "ERROR: the tile size of '-tiling_ns' is a whole number of cells above 0, not '-3'\n", "000", no_check},
    {{"-tiling_ns", "t", "2147483648"}, FALSE, "ERROR: the tile size of '-tiling_ns' is at most 65536 cells, not '2147483648'\n", "000", no_check},
    // (an empty word counts as blank)
    {{"-tiling_ns", "t", ""}, FALSE, "ERROR: the tile size of '-tiling_ns' is a whole number of cells above 0, not ''\n", "001", no_check},
    {{"-tiling_ns", "t", "+0014"}, TRUE, "", "111", [](const SRwriteOpener& o) { EXPECT_EQ(14, o.get_tile_size()); }},
    {{"-tiling_ns", "t", "14.0"}, TRUE, "", "111", [](const SRwriteOpener& o) { EXPECT_EQ(14, o.get_tile_size()); }},
    {{"-tiles_ns", "t", "14."}, TRUE, "", "111", [](const SRwriteOpener& o) { EXPECT_EQ(14, o.get_tile_size()); }},
    {{"-tiling_ns", "t", "1e1"}, TRUE, "", "111", [](const SRwriteOpener& o) { EXPECT_EQ(10, o.get_tile_size()); }},
    {{"-tiling_ns", "t", " 14"}, TRUE, "", "111", [](const SRwriteOpener& o) { EXPECT_EQ(14, o.get_tile_size()); }},
    {{"-compression_quality"}, FALSE, "ERROR: '-compression_quality' needs 1 argument: quality\n", "0", no_check},
    {{"-osep"}, FALSE, "ERROR: '-osep' needs 1 argument: separator\n", "0", no_check},
    {{"-odir"}, FALSE, "ERROR: '-odir' needs 1 argument: directory\n", "0", no_check},
    {{"-odir", "/nonexistent/quorvane"}, FALSE, "ERROR: '/nonexistent/quorvane' is not a valid directory\n", "00", no_check},
    {{"-odix"}, FALSE, "ERROR: '-odix' needs 1 argument: appendix\n", "0", no_check},
    {{"-ocut"}, FALSE, "ERROR: '-ocut' needs 1 argument: number of characters to cut\n", "0", no_check},
    // a failing option stops parsing: what came before stays blanked and set
    {{"-otif", "-no_kml", "-osep"}, FALSE, "ERROR: '-osep' needs 1 argument: separator\n", "110",
     [](const SRwriteOpener& o) { EXPECT_STREQ("tif", o.get_format()); EXPECT_FALSE(o.get_kml()); }},
    // numbers are read with atoi: no message for text that is no number
    {{"-no_data", "x", "-tiles_ns", "t", "9", "-compression_quality", "70", "-ocut", "-2"}, TRUE, "", "111111111",
     [](const SRwriteOpener& o) {
       // 'x' is no number, so atoi gives 0; the keyword still marks the nodata value as set.
       EXPECT_EQ(0, o.get_nodata());
       EXPECT_TRUE(o.get_nodata_set());
       EXPECT_STREQ("t", o.get_tiling_base_name());
       EXPECT_EQ(9, o.get_tile_size());
       EXPECT_EQ(70, o.get_compression_quality());
       // atoi gives -2 for '-2', and the unsigned field reads it back as (U32)-2.
       EXPECT_EQ((U32)-2, o.get_cut());
     }},
    {{"-o", "a.png", "-odix", "_x", "-osep", "comma"}, TRUE, "", "111111",
     [](const SRwriteOpener& o) {
       // The appendix goes in before the extension: 'a.png' with '_x' gives 'a_x.png', and the
       // format comes from that extension.
       EXPECT_STREQ("a_x.png", o.get_file_name());
       EXPECT_STREQ("png", o.get_format());
       // The separator is kept as the word given, not turned into a character.
       EXPECT_STREQ("comma", o.get_separator());
     }},
    {{"-oforce", "-no_kml", "-no_world_file"}, TRUE, "", "111",
     [](const SRwriteOpener& o) { EXPECT_TRUE(o.get_force()); EXPECT_FALSE(o.get_kml()); EXPECT_FALSE(o.get_world_file()); }},
    // the format switches, the last one wins and the name keeps its extension
    {{"-o", "a.asc", "-obil", "-oflt", "-odtm", "-oxyz", "-ocsv", "-otnx", "-opng", "-ojpg", "-oimg", "-otif"}, TRUE, "", "111111111111",
     [](const SRwriteOpener& o) { EXPECT_STREQ("tif", o.get_format()); EXPECT_STREQ("a.asc", o.get_file_name()); }},
    {{"-oasc", "-nil"}, TRUE, "", "11", [](const SRwriteOpener& o) { EXPECT_STREQ("nil", o.get_format()); }},
    // options of other parsers and plain words stay
    {{"-i", "x.las", "-olas", "-onil", "-step", "2"}, TRUE, "", "000000", no_check},
  };
  // Each row goes through the shared checker, which takes all its expectations from the row.
  for (const ParseRow& r : rows) testparse::check_parse_row<SRwriteOpener>(r);
  // -h and -help print the usage and end the parse at once, leaving themselves
  for (const char* help : {"-h", "-help"})
  {
    // A fresh opener for each help word, so the appendix check below sees only this parse.
    SRwriteOpener opener;
    BOOL result;
    std::string message;
    // Marks '1100': '-odix' and '_a' are taken, the help word stays, and '-o' is never reached, so
    // its missing argument raises no error.
    EXPECT_EQ("1100", run_parse(opener, {"-odix", "_a", help, "-o"}, &result, &message)) << help;
    // Help ends the parse with success, not failure.
    EXPECT_TRUE(result);
    // Position 0: the captured text begins with the usage heading, whatever follows it.
    EXPECT_EQ(0u, message.find("Supported Raster Outputs\n")) << help;
    // What was parsed before the help word stays set.
    EXPECT_STREQ("_a", opener.get_appendix());
  }
}

// The help text of the opener, whole.
TEST(SRwriteOpenerParse, UsageText)
{
  SRwriteOpener opener;
  // usage writes to stderr, so the text is captured around the call.
  CaptureStderr();
  opener.usage();
  // The text is compared whole; the doubled backslashes in the literal are single ones in the
  // output, so the directory example reads C:\data\hillshade.
  EXPECT_EQ("Supported Raster Outputs\n"
            "  -o dtm.asc\n"
            "  -o dsm.bil\n"
            "  -o dem.tnx\n"
            "  -o canopy.flt\n"
            "  -o dtm.dtm\n"
            "  -o density.xyz\n"
            "  -o spreadsheet.csv\n"
            "  -o hillshade.png\n"
            "  -o slope.tif\n"
            "  -o false_color.jpg\n"
            "  -o intensity.img\n"
            "  -oasc -obil -oflt -oimg -opng -odtm -otif -ojpg -oxyz -otnx -nil\n"
            "  -odir C:\\data\\hillshade (specify output directory)\n"
            "  -odix _small (specify file name appendix)\n"
            "  -ocut 2 (cut the last two characters from name)\n",
            GetCapturedStderr());
}
