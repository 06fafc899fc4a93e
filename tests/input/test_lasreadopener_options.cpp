/*
 * Exercises LASreadOpener's command-line parsing and its file-list handling with GoogleTest. Most
 * parse tests are tables of ParseRow, and check_parse_row runs each row on a fresh opener. It
 * compares the return value, the exact text written to standard error and a blank mask with one
 * character per argument: '1' where the opener took the argument, '0' where it was left for the
 * tool. It then calls the row's own check. Other tests build openers directly to check unparse
 * round trips, wildcard and list-file input, deleting entries with their IDs, boxes and kd-tree,
 * format and kind by name, and the neighbours of a buffered tile.
 */
#include <gtest/gtest.h>

#include "input/lasreadopener.hpp"
#include "input/laskdtree.hpp"

#include "filter/lasfilter.hpp"
#include "filter/lasignore.hpp"
#include "filter/lastransform.hpp"

#include "test_support.hpp"
#include "tests/support/testparse.hpp"

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <functional>
#include <random>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{
using testsupport::Args;

// One case of a parse table: the words handed to parse, the third parse argument, the expected
// return, the expected standard error, the expected blank mask and a callback run on the opener
// afterwards.
struct ParseRow
{
  std::vector<std::string> args;
  // Passed as the third argument of parse; every row here passes FALSE, and the '-ignore_class'
  // row shows that with FALSE an ignore option makes parse fail.
  BOOL accept_ignore;
  // Expected return value of parse for these words.
  BOOL result;
  std::string message;  // the exact standard error
  // One character per word of args, so its length equals args.size(); '1' marks a word the opener
  // blanked, '0' a word it left in place.
  std::string blanks;   // blanked arguments
  // Runs after the return, message and mask checks, for settings the other fields cannot show.
  std::function<void(const LASreadOpener&)> check;
};

// Check for rows whose return value, message and mask already say all that is tested.
void no_check(const LASreadOpener&) {}

// Parses the row's arguments with a fresh opener and checks what it printed,
// returned and blanked, then the row's own check.
void check_parse_row(const ParseRow& r) { testparse::check_parse_row<LASreadOpener>(r, r.accept_ignore); }

// Splits the text that unparse writes back into argv words. Example: -temp_files "/tmp/some
// dir/base" followed by a blank gives the two words -temp_files and /tmp/some dir/base. The quote
// characters are dropped, and only the space character separates words.
std::vector<std::string> split_command(const std::string& line)
{
  // words at blanks; a word in double quotes may hold blanks
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line)
  {
    // A quote marks the word as present even if nothing else follows, so a pair of quotes alone
    // still yields an empty word.
    if (c == '"') { quoted = !quoted; any = true; continue; }
    if (c == ' ' && !quoted)
    {
      // Runs of blanks, and the blank that unparse puts after every word, add no empty words
      // because a word is pushed only once it has content or a quote.
      if (any) words.push_back(word);
      word.clear();
      any = false;
      continue;
    }
    word += c;
    any = true;
  }
  // Keeps the last word when the text does not end in a blank.
  if (any) words.push_back(word);
  return words;
}
} // namespace

// Keywords whose bad arguments make parse fail, keywords that only warn, and valid settings read
// back through the opener's fields.
TEST(LASreadOpener, ParseTable)
{
  // In every failing row the mask is all '0', so nothing is blanked when parse returns FALSE.
  // Unmatched '-i' names only warn, and the opener stays with zero files. In the '-iadd_extra' row
  // only the keyword and four values are blanked, leaving '-0.0' and '5' unblanked. '-faf 0'
  // blanks only the keyword and sets the start to 1, while '-faf 7' takes the 7. Unknown or
  // tool-only options such as '-no_such' are left unblanked and parse still returns TRUE.
  const ParseRow rows[] = {
    {{"-i"}, FALSE, FALSE, "ERROR: '-i' needs at least 1 argument: file_name or wild_card\n", "0", no_check},
    {{"-i", "-nothing.las", "-merged"}, FALSE, TRUE, "WARNING: '-nothing.las' matches no file\n", "111",
     [](const LASreadOpener& o) { EXPECT_EQ(0u, o.file_name_count); EXPECT_TRUE(o.merged); }},
    {{"-i", "no_such_tile.las", "no_such_*.las"}, FALSE, TRUE,
     "WARNING: 'no_such_tile.las' matches no file\nWARNING: 'no_such_*.las' matches no file\n", "111",
     [](const LASreadOpener& o) { EXPECT_EQ(0u, o.file_name_count); }},
    {{"-inside", "10", "0", "10", "5"}, FALSE, FALSE,
     "ERROR: '-inside' needs 4 arguments: min_x min_y max_x max_y, but 10.000000 / 10.000000 are not a valid min_x / max_x pair.\n", "00000", no_check},
    {{"-inside_rectangle", "1", "5", "2", "5"}, FALSE, FALSE,
     "ERROR: '-inside_rectangle' needs 4 arguments: min_x min_y max_x max_y, but 5.000000 / 5.000000 are not a valid min_y / max_y pair.\n", "00000", no_check},
    {{"-inside", "1", "2", "3"}, FALSE, FALSE, "ERROR: '-inside' needs 4 arguments: min_x min_y max_x max_y\n", "0000", no_check},
    {{"-inside", "1", "2", "x3", "4"}, FALSE, FALSE,
     "ERROR: '-inside' needs 4 arguments: min_x min_y max_x max_y, but 'x3' is not a valid max_x.\n", "00000", no_check},
    {{"-inside_circle", "1", "2", "0"}, FALSE, FALSE,
     "ERROR: '-inside_circle' needs 3 arguments: center_x center_y radius, but 0.000000 is not valid a radius.\n", "0000", no_check},
    {{"-inside_tile", "0", "0", "-5"}, FALSE, FALSE,
     "ERROR: '-inside_tile' needs 3 arguments: ll_x ll_y size, but -5.000000 is not valid a size.\n", "0000", no_check},
    {{"-inside_tile", "0", "y", "5"}, FALSE, FALSE,
     "ERROR: '-inside_tile' needs 3 arguments: ll_x ll_y size, but 'y' is not a valid ll_y.\n", "0000", no_check},
    {{"-inside_polygon", "1"}, FALSE, FALSE, "ERROR: unknown '-inside' option '-inside_polygon'\n", "00", no_check},
    {{"-inside_tile", "4512345", "5512345", "1000", "-inside", "1", "2", "3", "4"}, FALSE, TRUE, "", "111111111",
     [](const LASreadOpener& o) {
       // Giving both a tile and a rectangle keeps both arrays set, rather than one replacing the
       // other.
       ASSERT_TRUE(o.inside_tile && o.inside_rectangle);
       // The tile origin is compared as a float; 4512345 is below 2^24, so it is exact in F32.
       EXPECT_EQ(4512345.0f, o.inside_tile[0]);
       // Index 3 holds max_y, the fourth number after '-inside'.
       EXPECT_EQ(4.0, o.inside_rectangle[3]);
       // is_inside reports TRUE once any of the area arrays is set.
       EXPECT_TRUE(o.is_inside());
     }},
    {{"-ignore_class", "7"}, FALSE, FALSE, "ERROR: this tool does not process '-ignore_xxxx' options\n", "00", no_check},
    {{"-iadd_extra", "4", "h", "d", "0.01", "-0.0", "5"}, FALSE, TRUE, "", "1111100",
     [](const LASreadOpener& o) {
       // One '-iadd_extra' adds exactly one attribute at index 0.
       ASSERT_EQ(1, o.attribute_count);
       EXPECT_EQ(4, o.attribute_types[0]);
       EXPECT_STREQ("h", o.attribute_names[0]);
       EXPECT_STREQ("d", o.attribute_descriptions[0]);
       EXPECT_EQ(0.01, o.attribute_scales[0]);
       EXPECT_EQ(0.0, o.attribute_offsets[0]);
       // No no-data value was taken from the words, and the attribute holds 2e307.
       EXPECT_EQ(2e307, o.attribute_no_data_values[0]);
     }},
    {{"-iadd_attribute", "4", "h", "d", "0.01", "0", "1", "0", "-9999"}, FALSE, TRUE, "", "111111111",
     [](const LASreadOpener& o) {
       ASSERT_EQ(1, o.attribute_count);
       // The eight values are read in order, so '1' is the pre-scale and the last word, '-9999',
       // is the no-data value.
       EXPECT_EQ(1.0, o.attribute_pre_scales[0]);
       EXPECT_EQ(-9999.0, o.attribute_no_data_values[0]);
     }},
    {{"-iadd_extra", "4", "h"}, FALSE, FALSE, "ERROR: '-iadd_extra' needs 3 arguments: data_type name description\n", "000", no_check},
    {{"-faf", "0"}, FALSE, TRUE, "", "10", [](const LASreadOpener& o) { EXPECT_EQ(1, o.files_are_flightlines); }},
    {{"-faf", "7"}, FALSE, TRUE, "", "11", [](const LASreadOpener& o) { EXPECT_EQ(7, o.files_are_flightlines); }},
    {{"-files_are_flightlines"}, FALSE, TRUE, "", "1", [](const LASreadOpener& o) {
       // Without a value the start is 1, the same as '-faf 0'.
       EXPECT_EQ(1, o.files_are_flightlines);
       ASSERT_NE(nullptr, o.transform); // the point-source operation waits for each file's ID
       // The transform holds exactly one operation, the one the existing note describes.
       EXPECT_EQ(1u, o.transform->num_operations);
     }},
    {{"-faf_index", "5", "-faf"}, FALSE, TRUE, "", "111", [](const LASreadOpener& o) { EXPECT_EQ(4, o.files_are_flightlines_index); }},
    {{"-faf_index"}, FALSE, FALSE, "ERROR: '-faf_index' needs 1 argument: index\n", "0", no_check},
    {{"-faf", "65535", "-faf_index", "3"}, FALSE, TRUE,
     "WARNING: files_are_flightlines start value 65535 plus index 3 is too large\n", "1111", no_check},
    {{"-rescale_xy", "0.01", "0.01"}, FALSE, TRUE, "", "111", [](const LASreadOpener& o) {
       // '-rescale_xy' allocates the three-element scale array even though z is not given.
       ASSERT_TRUE(o.scale_factor);
       EXPECT_EQ(0.01, o.scale_factor[0]);
       // z stays 0.0; the exact-words check of the unparse test shows that a zero entry is an axis
       // that is not rescaled.
       EXPECT_EQ(0.0, o.scale_factor[2]);
     }},
    {{"-rescale", "0.01", "0.01", "0"}, FALSE, FALSE,
     "ERROR: '-rescale' needs 3 arguments: rescale_x rescale_y rescale_z, but 0.000000 is not a valid rescale_z", "0000", no_check},
    {{"-rescale", "0.01", "a"}, FALSE, FALSE, "ERROR: '-rescale' needs 3 arguments: rescale_x rescale_y rescale_z\n", "000", no_check},
    {{"-rescale_xy", "0.01"}, FALSE, FALSE, "ERROR: '-rescale_xy' needs 2 argument: rescale_x rescale_y\n", "00", no_check},
    {{"-rescale_xy", "q", "0.01"}, FALSE, FALSE,
     "ERROR: '-rescale_xy' needs 3 arguments: rescale_x rescale_y, but 'q' is not a valid rescale_x", "000", no_check},
    {{"-rescale_z", "0"}, FALSE, FALSE, "ERROR: '-rescale_z' needs 1 argument: rescale_z, but 0.000000 is not a valid rescale_z", "00", no_check},
    {{"-reoffset", "1", "x", "3"}, FALSE, FALSE,
     "ERROR: '-reoffset' needs 3 arguments: reoffset_x, reoffset_y, reoffset_z, but 'x' is not a valid reoffset_y", "0000", no_check},
    {{"-reoffset", "0", "0", "0"}, FALSE, TRUE, "", "1111", [](const LASreadOpener& o) { ASSERT_TRUE(o.offset); EXPECT_EQ(0.0, o.offset[1]); }},
    {{"-itranslate_intensity", "0"}, FALSE, FALSE, "ERROR: '-itranslate_intensity' needs 1 argument: translation but 0.000000 is not valid.\n", "00", no_check},
    {{"-iscale_scan_angle", "z"}, FALSE, FALSE, "ERROR: '-iscale_scan_angle' needs 1 argument: scale but 'z' is not valid.\n", "00", no_check},
    {{"-iscale_intensity", "2", "-itranslate_scan_angle", "-3"}, FALSE, TRUE, "", "1111", [](const LASreadOpener& o) {
       // Words with a leading minus such as '-3' are taken as values here, since the mask blanks
       // all four words.
       EXPECT_EQ(2.0f, o.scale_intensity);
       EXPECT_EQ(-3.0f, o.translate_scan_angle);
       // Not given, so the intensity translation keeps 0.0.
       EXPECT_EQ(0.0f, o.translate_intensity);
     }},
    {{"-iskip", "0"}, FALSE, FALSE, "ERROR: '-iskip' needs 1 argument: number_of_lines but 0 is not valid.\n", "00", no_check},
    {{"-iskip", "x"}, FALSE, FALSE, "ERROR: '-iskip' needs 1 argument: number_of_lines but 'x' is not a valid number.\n", "00", no_check},
    {{"-io_ibuffer"}, FALSE, FALSE, "ERROR: '-io_ibuffer' needs 1 argument: size\n", "0", no_check},
    {{"-io_ibuffer", "0"}, FALSE, FALSE, "ERROR: '-io_ibuffer' needs 1 argument: size but 0 is not valid.\n", "00", no_check},
    {{"-iparse"}, FALSE, FALSE, "ERROR: '-iparse' needs 1 argument: string\n", "0", no_check},
    {{"-iparse", "xyzti", "-iskip", "2", "-ipts"}, FALSE, TRUE, "", "11111", [](const LASreadOpener& o) {
       EXPECT_STREQ("xyzti", o.parse_string);
       EXPECT_EQ(2u, o.skip_lines);
       // '-ipts' turns on text input as well, but not the iptx flag.
       EXPECT_TRUE(o.itxt && o.ipts && !o.iptx);
     }},
    {{"-buffered", "0"}, FALSE, FALSE, "ERROR: '-buffered' needs 1 argument: buffer_size, but 0.000000 is not valid", "00", no_check},
    {{"-buffered", "b"}, FALSE, FALSE, "ERROR: '-buffered' needs 1 argument: buffer_size. but 'b' is not a valid buffer_size", "00", no_check},
    {{"-temp_files"}, FALSE, FALSE, "ERROR: '-temp_files' needs 1 argument: base name\n", "0", no_check},
    {{"-lof"}, FALSE, FALSE, "ERROR: '-lof' needs 1 argument: list_of_files\n", "0", no_check},
    {{"-lof", "/nonexistent/list.txt"}, FALSE, FALSE,
     "ERROR: cannot open '/nonexistent/list.txt'\nERROR: cannot load list of files '/nonexistent/list.txt'\n", "00", no_check},
    {{"-neighbors_lof"}, FALSE, FALSE, "ERROR: '-neighbors_lof' needs at least 1 argument: file_name\n", "0", no_check},
    {{"-neighbors"}, FALSE, FALSE, "ERROR: '-neighbors' needs at least 1 argument: file_name or wild_card\n", "0", no_check},
    // tool options that share the opener's prefixes stay for the tool
    {{"-ilay", "-image", "ortho.tif", "-imagedir", "d", "-rgb", "-step", "2", "-faf_foo", "-no_such"}, FALSE, TRUE, "", "0000000000", no_check},
    {{"-stdin", "-stored", "-pipe_on", "-populate", "-comma_not_point", "-auto_reoffset", "-apply_file_source_ID", "-unique", "-itxt", "-iptx"}, FALSE, TRUE,
     "", "1111111111", [](const LASreadOpener& o) {
       // Each of these keywords takes no value, so every word is blanked and only sets a flag.
       EXPECT_TRUE(o.stdin_requested && o.stored && o.pipe_on && o.populate_header && o.comma_not_point);
       EXPECT_TRUE(o.auto_reoffset && o.apply_file_source_ID && o.unique && o.itxt && o.iptx);
       // is_stdin follows the '-stdin' request.
       EXPECT_TRUE(o.is_stdin());
     }},
    {{"-populate", "-do_not_populate"}, FALSE, TRUE, "", "11", [](const LASreadOpener& o) { EXPECT_FALSE(o.populate_header); }},
  };
  // Each row gets its own opener inside check_parse_row, so no row sees the settings of an earlier
  // one.
  for (const ParseRow& r : rows) check_parse_row(r);
}

// The messages of the keywords ParseTable leaves out: missing arguments,
// arguments that are no numbers, and values out of range, each with what
// is left unblanked.
TEST(LASreadOpener, ParseMessagesOfEachKeyword)
{
  // Mostly failures at each position of each keyword's arguments. The mask again stays all '0'
  // whenever parse fails.
  const ParseRow rows[] = {
    {{"-inside_tile", "1", "2"}, FALSE, FALSE, "ERROR: '-inside_tile' needs 3 arguments: ll_x ll_y size\n", "000", no_check},
    {{"-inside_circle", "1", "2"}, FALSE, FALSE, "ERROR: '-inside_circle' needs 3 arguments: center_x center_y radius\n", "000", no_check},
    {{"-inside_circle", "1", "c", "2"}, FALSE, FALSE,
     "ERROR: '-inside_circle' needs 3 arguments: center_x center_y radius, but 'c' is not a valid center_y.\n", "0000", no_check},
    {{"-inside_rectangle", "1", "2", "3"}, FALSE, FALSE, "ERROR: '-inside_rectangle' needs 4 arguments: min_x min_y max_x max_y\n", "0000", no_check},
    {{"-inside_circle", "1", "2", "3"}, FALSE, TRUE, "", "1111", [](const LASreadOpener& o) {
       // A positive radius is accepted where the ParseTable row rejects a radius of 0.
       ASSERT_TRUE(o.inside_circle);
       EXPECT_EQ(3.0, o.inside_circle[2]);
     }},
    {{"-iskip"}, FALSE, FALSE, "ERROR: '-iskip' needs 1 argument: number_of_lines\n", "0", no_check},
    {{"-io_ibuffer", "x"}, FALSE, FALSE, "ERROR: '-io_ibuffer' needs 1 argument: size but 'x' is not a valid size.\n", "00", no_check},
    {{"-iskip", "3", "-io_ibuffer", "65536"}, FALSE, TRUE, "", "1111", [](const LASreadOpener& o) {
       // '-iskip' and '-io_ibuffer' each blank their keyword and one number.
       EXPECT_EQ(3u, o.skip_lines);
       EXPECT_EQ(65536u, o.io_ibuffer_size);
     }},
    {{"-itranslate_scan_angle"}, FALSE, FALSE, "ERROR: '-itranslate_scan_angle' needs 1 argument: translation\n", "0", no_check},
    {{"-iscale_intensity", "0"}, FALSE, FALSE, "ERROR: '-iscale_intensity' needs 1 argument: scale but 0.000000 is not valid.\n", "00", no_check},
    {{"-itranslate_intensity", "q"}, FALSE, FALSE, "ERROR: '-itranslate_intensity' needs 1 argument: translation but 'q' is not valid.\n", "00", no_check},
    {{"-itranslate_intensity", "2", "-itranslate_scan_angle", "3", "-iscale_intensity", "4", "-iscale_scan_angle", "5"}, FALSE, TRUE, "",
     "11111111", [](const LASreadOpener& o) {
       // Each of the four intensity and scan-angle keywords fills its own field; none overwrites
       // another.
       EXPECT_EQ(2.0f, o.translate_intensity);
       EXPECT_EQ(3.0f, o.translate_scan_angle);
       EXPECT_EQ(4.0f, o.scale_intensity);
       EXPECT_EQ(5.0f, o.scale_scan_angle);
     }},
    {{"-rescale", "x", "1", "1"}, FALSE, FALSE, "ERROR: '-rescale' needs 3 arguments: rescale_x rescale_y rescale_z, but 'x' is not a valid rescale_x", "0000", no_check},
    // each value is checked before the next one is read
    {{"-rescale", "1", "0", "x"}, FALSE, FALSE, "ERROR: '-rescale' needs 3 arguments: rescale_x rescale_y rescale_z, but 0.000000 is not a valid rescale_y", "0000", no_check},
    {{"-rescale_xy", "0", "1"}, FALSE, FALSE, "ERROR: '-rescale_xy' needs 3 arguments: rescale_x rescale_y, but 0.000000 is not a valid rescale_x", "000", no_check},
    {{"-rescale_z"}, FALSE, FALSE, "ERROR: '-rescale_z' needs 1 argument: rescale_z\n", "0", no_check},
    {{"-rescale_z", "w"}, FALSE, FALSE, "ERROR: '-rescale_z' needs 1 argument: rescale_z, but 'w' is not a valid rescale_z", "00", no_check},
    {{"-rescale_z", "0.25"}, FALSE, TRUE, "", "11", [](const LASreadOpener& o) {
       // '-rescale_z' alone leaves x and y at 0.0, so only z is rescaled.
       ASSERT_TRUE(o.scale_factor);
       EXPECT_EQ(0.0, o.scale_factor[0]);
       EXPECT_EQ(0.25, o.scale_factor[2]);
     }},
    {{"-reoffset", "1", "2"}, FALSE, FALSE, "ERROR: '-reoffset' needs 3 arguments: reoffset_x, reoffset_y, reoffset_z\n", "000", no_check},
    {{"-reoffset", "1", "2", "3"}, FALSE, TRUE, "", "1111", [](const LASreadOpener& o) {
       // Index 2 holds the z offset, the third number.
       ASSERT_TRUE(o.offset);
       EXPECT_EQ(3.0, o.offset[2]);
     }},
    {{"-buffered"}, FALSE, FALSE, "ERROR: '-buffered' needs 1 argument: buffer_size\n", "0", no_check},
    {{"-iparse", "xyz", "-temp_files", "tmp", "-merged"}, FALSE, TRUE, "", "11111", [](const LASreadOpener& o) {
       // Three unrelated keywords in one command are all stored and all blanked.
       EXPECT_STREQ("xyz", o.parse_string);
       EXPECT_STREQ("tmp", o.temp_files_base);
       EXPECT_TRUE(o.merged);
     }},
    {{"-neighbors_lof", "/nonexistent/list.txt"}, FALSE, FALSE,
     "ERROR: cannot open '/nonexistent/list.txt'\nERROR: cannot load neighbor list of files '/nonexistent/list.txt'\n", "00", no_check},
  };
  // Runs each row on its own fresh opener.
  for (const ParseRow& r : rows) check_parse_row(r);
}

// The help text of the opener itself, whole.
TEST(LASreadOpener, UsageText)
{
  LASreadOpener opener;
  // usage writes to standard error, so capture starts before the call. The text is compared whole,
  // so any change to the help wording must be made here too.
  CaptureStderr();
  opener.usage();
  EXPECT_EQ("Supported LAS Inputs\n"
            "  -i lidar.las\n"
            "  -i lidar.tnx\n"
            "  -i lidar1.las lidar2.las lidar3.las -merged\n"
            "  -i *.las - merged\n"
            "  -i flight0??.tnx flight1??.tnx\n"
            "  -i terrasolid.bin\n"
            "  -i esri.shp\n"
            "  -i nasa.qi\n"
            "  -i lidar.txt -iparse xyzti -iskip 2 (on-the-fly from ASCII)\n"
            "  -i lidar.txt -iparse xyzi -itranslate_intensity 1024\n"
            "  -lof file_list.txt\n"
            "  -stdin (pipe from stdin)\n"
            "  -rescale 0.01 0.01 0.001\n"
            "  -rescale_xy 0.01 0.01\n"
            "  -rescale_z 0.01\n"
            "  -reoffset 600000 4000000 0\n"
            "Fast AOI Queries for LAS/TNX with spatial indexing LAX files\n"
            "  -inside min_x min_y max_x max_y\n"
            "  -inside_tile ll_x ll_y size\n"
            "  -inside_circle center_x center_y radius\n",
            GetCapturedStderr());
}

// Help handling, filter, transform and ignore options parsed by their own parsers, and the limit
// on added attributes.
TEST(LASreadOpener, HelpFilterTransformAndIgnoreRules)
{
  {
    // -h and -help print the help texts and end parse before anything else
    for (const char* help : {"-h", "-help"})
    {
      // Args builds argv from the strings and later reports which words were blanked.
      Args args({help, "-i"});
      LASreadOpener opener;
      CaptureStderr();
      // Help returns TRUE even though the bare '-i' after it would otherwise be an error. The mask
      // "00" shows that neither word is blanked.
      EXPECT_TRUE(opener.parse(args.argc(), args.argv.data(), FALSE));
      const std::string text = GetCapturedStderr();
      EXPECT_NE(std::string::npos, text.find("Supported LAS Inputs\n  -i lidar.las\n"));
      EXPECT_NE(std::string::npos, text.find("  -i *.las - merged\n"));
      EXPECT_NE(std::string::npos, text.find("  -inside_circle center_x center_y radius\n"));
      EXPECT_EQ("00", args.blanks());
    }
  }
  {
    // the rules of the filter, the transform and the ignore options come from their own parsers
    Args args({"-keep_class", "2", "-translate_z", "5", "-ignore_class", "7", "-i"});
    LASreadOpener opener;
    CaptureStderr();
    EXPECT_FALSE(opener.parse(args.argc(), args.argv.data(), TRUE));
    EXPECT_EQ("ERROR: '-i' needs at least 1 argument: file_name or wild_card\n", GetCapturedStderr());
  }
  {
    Args args({"-keep_class", "2", "-translate_z", "5", "-ignore_class", "7"});
    LASreadOpener opener;
    // The same words without the bare '-i' succeed, and all six are blanked.
    ASSERT_TRUE(opener.parse(args.argc(), args.argv.data(), TRUE));
    EXPECT_EQ("111111", args.blanks());
    ASSERT_NE(nullptr, opener.filter);
    ASSERT_NE(nullptr, opener.transform);
    ASSERT_NE(nullptr, opener.ignore);
    // Each of '-keep_class' and '-translate_z' creates one criterion or operation.
    EXPECT_EQ(1u, opener.filter->num_criteria);
    EXPECT_EQ(1u, opener.transform->num_operations);
    // the mask asks for what the rules read: classification (0x2) and z (0x1)
    opener.set_decompress_selective(0);
    // Only the two low bits are checked; other bits may also be set.
    EXPECT_EQ(0x3u, opener.decompress_selective & 0x3u);
  }
  {
    // -filtered_transform: the transform takes the filter over
    Args args({"-keep_class", "2", "-translate_z", "5", "-filtered_transform"});
    LASreadOpener opener;
    // With both a filter and a transform, '-filtered_transform' leaves the opener's filter pointer
    // null and keeps the transform.
    ASSERT_TRUE(opener.parse(args.argc(), args.argv.data(), FALSE));
    EXPECT_EQ(nullptr, opener.filter);
    ASSERT_NE(nullptr, opener.transform);
  }
  {
    Args args({"-filtered_transform"});
    LASreadOpener opener;
    CaptureStderr();
    // Without a transform, the option only warns, and parse still returns TRUE.
    ASSERT_TRUE(opener.parse(args.argc(), args.argv.data(), FALSE));
    EXPECT_EQ("WARNING: no LAStransform specified. '-filtered_transform' has no effect.\n", GetCapturedStderr());
    EXPECT_EQ(nullptr, opener.transform);
  }
  {
    Args args({"-translate_z", "5", "-filtered_transform"});
    LASreadOpener opener;
    CaptureStderr();
    // Without a filter, a different warning is printed, and parse still succeeds.
    ASSERT_TRUE(opener.parse(args.argc(), args.argv.data(), FALSE));
    EXPECT_EQ("WARNING: no LASfilter specified. '-filtered_transform' has no effect.\n", GetCapturedStderr());
  }
  {
    // no filter or transform options: neither object exists
    Args args({"-merged"});
    LASreadOpener opener;
    ASSERT_TRUE(opener.parse(args.argc(), args.argv.data(), FALSE));
    EXPECT_EQ(nullptr, opener.filter);
    EXPECT_EQ(nullptr, opener.transform);
    // The three objects are only created when their options appear.
    EXPECT_EQ(nullptr, opener.ignore);
  }
  {
    // more than 32 attributes for text input are refused
    std::vector<std::string> a;
    // 33 blocks of four words: keyword, type 9, a distinct name n0 to n32, and a description.
    for (int i = 0; i < 33; i++)
    {
      a.push_back("-iadd_extra");
      a.push_back("9");
      a.push_back("n" + std::to_string(i));
      a.push_back("d");
    }
    Args args(a);
    LASreadOpener opener;
    CaptureStderr();
    // The 33rd block makes parse fail.
    EXPECT_FALSE(opener.parse(args.argc(), args.argv.data(), FALSE));
    EXPECT_EQ("ERROR: '-iadd_extra' cannot add more than 32 attributes\n", GetCapturedStderr());
    // The first 32 attributes stay stored when the 33rd is refused.
    EXPECT_EQ(32, opener.attribute_count);
  }
}

// unparse writes the settings so that a child parses them back to the same
// values, also for tiny scale factors and large tile origins.
TEST(LASreadOpener, UnparseRoundTripsThroughParse)
{
  // A fixed seed makes every round, and any failure, repeatable.
  std::mt19937 rng(77);
  std::uniform_real_distribution<F64> u(0.0, 1.0);
  // Values such as 1e-9 and 1/3 have no short decimal form. Exact equality after parsing therefore
  // needs unparse to write every significant digit.
  const F64 scales[] = {0.01, 0.001, 0.0000001, 1e-9, 0.25, 1.0 / 3.0};
  // Different moduli of round switch the settings on and off in many combinations over 200 rounds.
  for (int round = 0; round < 200; round++)
  {
    LASreadOpener a;
    // area 0 sets no area; 1 a tile, 2 a circle, 3 a rectangle.
    const int area = round % 4;
    // The tile values are cast to F32 because the opener stores the tile as floats. Origins above
    // 4.5 million test that unparse prints enough digits for them.
    if (area == 1) a.set_inside_tile((F32)(4512345.0 + 1000.0 * u(rng)), (F32)(5512345.0 * u(rng)), (F32)(1000.0 * u(rng) + 0.001));
    if (area == 2) a.set_inside_circle(630250.0 + u(rng) / 3.0, 4834750.123456789 * u(rng), 100.0 * u(rng) + 1e-7);
    if (area == 3) a.set_inside_rectangle(-u(rng) * 1e6, 1.0 / 3.0, 1e6 * u(rng) + 1.0, 7.0 / 3.0);
    a.set_stored(round % 3 == 0);
    a.set_merged(round % 5 == 0);
    // Flightlines are set only in rounds 1, 8, 15 and so on, with a random start from 1 to 100.
    if (round % 7 == 1) a.set_files_are_flightlines(1 + (int)(100 * u(rng)));
    a.set_apply_file_source_ID(round % 2 == 0);
    // scale 0 or 4 sets no scale array; 1 sets all three, 2 zeroes z, 3 zeroes x and y.
    const int scale = round % 5;
    // Example: round 7 gives scale 2 and s = {0.001, 1e-7, 1e-9}, then s[2] becomes 0.0 so only x
    // and y are rescaled.
    F64 s[3] = {scales[round % 6], scales[(round + 1) % 6], scales[(round + 2) % 6]};
    if (scale == 1) a.set_scale_factor(s);
    if (scale == 2) { s[2] = 0.0; a.set_scale_factor(s); }
    if (scale == 3) { s[0] = s[1] = 0.0; a.set_scale_factor(s); }
    // The offset includes a half-unit y and 1/7 for z, values that need full precision to come
    // back exactly.
    if (round % 3 == 1) { F64 o[3] = {600000.0 * u(rng), -4000000.5, 1.0 / 7.0}; a.set_offset(o); }
    a.set_auto_reoffset(round % 4 == 2);
    a.set_populate_header(round % 6 == 3);
    // Distinct buffer sizes per round make a lost or default value visible.
    if (round % 9 == 4) a.set_io_ibuffer_size(65536 + round);
    // The blank in the path makes unparse quote the name and split_command keep it as one word.
    if (round % 8 == 5) a.set_temp_files_base("/tmp/some dir/base");

    char buffer[2048];
    // unparse returns the number of characters it wrote.
    const I32 n = a.unparse(buffer);
    ASSERT_EQ((size_t)n, strlen(buffer));
    // Every word is followed by a blank, so the text can be appended to another command.
    ASSERT_TRUE(n == 0 || buffer[n - 1] == ' ');
    std::vector<std::string> words = split_command(buffer);
    Args args(words);
    LASreadOpener b;
    CaptureStderr();
    // The unparsed command is printed if parsing it back fails.
    ASSERT_TRUE(b.parse(args.argc(), args.argv.data(), FALSE)) << buffer;
    // Warnings from the round-trip parse are discarded, not checked.
    GetCapturedStderr();
    SCOPED_TRACE(buffer);
    if (area == 1)
    {
      ASSERT_TRUE(b.inside_tile);
      // Tile values must come back bit for bit.
      for (int k = 0; k < 3; k++) EXPECT_EQ(a.inside_tile[k], b.inside_tile[k]);
    }
    if (area == 2)
    {
      ASSERT_TRUE(b.inside_circle);
      for (int k = 0; k < 3; k++) EXPECT_EQ(a.inside_circle[k], b.inside_circle[k]);
    }
    if (area == 3)
    {
      ASSERT_TRUE(b.inside_rectangle);
      for (int k = 0; k < 4; k++) EXPECT_EQ(a.inside_rectangle[k], b.inside_rectangle[k]);
    }
    EXPECT_EQ(a.stored, b.stored);
    EXPECT_EQ(a.merged, b.merged);
    EXPECT_EQ(a.files_are_flightlines, b.files_are_flightlines);
    EXPECT_EQ(a.apply_file_source_ID, b.apply_file_source_ID);
    // Both openers must agree on whether a scale array exists before its values are compared.
    ASSERT_EQ((bool)a.scale_factor, (bool)b.scale_factor);
    for (int k = 0; a.scale_factor && k < 3; k++) EXPECT_EQ(a.scale_factor[k], b.scale_factor[k]);
    ASSERT_EQ((bool)a.offset, (bool)b.offset);
    for (int k = 0; a.offset && k < 3; k++) EXPECT_EQ(a.offset[k], b.offset[k]);
    // With an explicit offset, the test does not require auto_reoffset to come back the same.
    if (!a.offset)
    {
      EXPECT_EQ(a.auto_reoffset, b.auto_reoffset);
    }
    EXPECT_EQ(a.populate_header, b.populate_header);
    EXPECT_EQ(a.io_ibuffer_size, b.io_ibuffer_size);
    // A null base name counts as an empty one, so unset on both sides passes.
    EXPECT_STREQ(a.temp_files_base ? a.temp_files_base : "", b.temp_files_base ? b.temp_files_base : "");
  }
  // exact words
  LASreadOpener o;
  // Start 1 is written as the bare '-faf'.
  o.set_files_are_flightlines(1);
  F64 s[3] = {0.0, 0.0, 0.01};
  o.set_scale_factor(s);
  char buffer[256];
  o.unparse(buffer);
  // Only z is non-zero, so only '-rescale_z' is written, with a trailing blank.
  EXPECT_STREQ("-faf -rescale_z 0.01 ", buffer);
}

// Names, wildcards, list files and the per-file arrays.
TEST(LASreadOpener, InputListsWildcardsAndListFiles)
{
  // Files are created in a temporary folder owned by the ScratchDir object.
  testsupport::ScratchDir dir;
  for (const char* name : {"a.las", "b.las", "c.las", "t[1].las", "name with blanks, and commas.las"})
    ASSERT_TRUE(testsupport::write_file(dir.file(name), "x"));
  // A folder whose name matches '*.las' checks that patterns pick files only.
  ASSERT_EQ(0, mkdir(dir.file("sub.las").c_str(), 0755));

  {
    // a pattern matches files only (not the folder), sorted; an existing name
    // with pattern characters is found as it stands
    Args args({"-i", dir.file("[ab].las"), dir.file("t[1].las"), dir.file("*.las")});
    LASreadOpener o;
    ASSERT_TRUE(o.parse(args.argc(), args.argv.data(), FALSE));
    // 8 = 2 from '[ab].las' + 1 for the literal 't[1].las' + 5 from '*.las' (a, b, c, the name
    // with blanks and t[1], with the folder left out).
    ASSERT_EQ(8u, o.file_name_count);
    EXPECT_EQ(dir.file("a.las"), o.get_file_name(0));
    EXPECT_EQ(dir.file("b.las"), o.get_file_name(1));
    EXPECT_EQ(dir.file("t[1].las"), o.get_file_name(2));
    // The '*.las' matches start at entry 3 in byte order: a, b, c, then the name with blanks at 6,
    // then t[1] at 7.
    EXPECT_EQ(dir.file("name with blanks, and commas.las"), o.get_file_name(6));
    // The name without its folder part.
    EXPECT_STREQ("a.las", o.get_file_name_only());
  }
  {
    // -unique applies to the names stored after it
    Args after({"-i", dir.file("a.las"), dir.file("a.las"), "-unique"});
    LASreadOpener o1;
    ASSERT_TRUE(o1.parse(after.argc(), after.argv.data(), FALSE));
    // '-unique' placed after the names does not remove the duplicate already stored.
    EXPECT_EQ(2u, o1.file_name_count);
    Args before({"-unique", "-i", dir.file("a.las"), dir.file("a.las")});
    LASreadOpener o2;
    ASSERT_TRUE(o2.parse(before.argc(), before.argv.data(), FALSE));
    // Placed before '-i', it keeps a second copy of the same name out.
    EXPECT_EQ(1u, o2.file_name_count);
  }
  {
    // CR LF lines, the three line forms, a name with blanks and commas, an
    // over-long name, a line with a leading blank, and trailing blanks
    const std::string long_name = dir.path() + "/" + std::string(3000, 'L') + ".las";
    std::string list;
    // A bare name followed by blanks, a tab and CR LF.
    list += dir.file("a.las") + "  \t\r\n";
    // The ID,name form.
    list += "7," + dir.file("b.las") + "\r\n";
    // The ID,points,min_x,min_y,max_x,max_y,name form, here with a blank after the last comma.
    list += "8,1234,10,20,110,120, " + dir.file("name with blanks, and commas.las") + "\r\n";
    list += "\r\n";
    list += " " + dir.file("c.las") + "\r\n";
    list += "9," + dir.file("c.las") + " \r\t\r\n";
    list += long_name + "\n";
    // Last line without a line end, naming a file that does not exist.
    list += dir.file("missing.las");
    const std::string list_name = dir.file("list.txt");
    ASSERT_TRUE(testsupport::write_file(list_name, list));
    Args args({"-lof", list_name});
    LASreadOpener o;
    CaptureStderr();
    ASSERT_TRUE(o.parse(args.argc(), args.argv.data(), FALSE));
    const std::string warnings = GetCapturedStderr();
    // The missing file produces a warning that names the list, and parse still returns TRUE.
    EXPECT_NE(std::string::npos, warnings.find("missing.las' of list of files"));
    // The over-long name is reported in the warnings too.
    EXPECT_NE(std::string::npos, warnings.find(std::string(3000, 'L')));
    // Four entries: the empty line, the over-long name and the missing file give none, and the two
    // c.las lines give one.
    ASSERT_EQ(4u, o.file_name_count);
    EXPECT_EQ(dir.file("a.las"), o.get_file_name(0));
    EXPECT_EQ(dir.file("b.las"), o.get_file_name(1));
    EXPECT_EQ(dir.file("name with blanks, and commas.las"), o.get_file_name(2));
    EXPECT_EQ(dir.file("c.las"), o.get_file_name(3)); // blanks, tabs and CRs mixed at the end
    U32 id;
    // Entry 0 came from a bare-name line and has no ID. Entries 1 and 2 still return their own
    // IDs, so the ID array stays indexed like the names.
    EXPECT_FALSE(o.get_file_name_ID(0, id)); // mixed kinds stay aligned
    ASSERT_TRUE(o.get_file_name_ID(1, id));
    EXPECT_EQ(7u, id);
    ASSERT_TRUE(o.get_file_name_ID(2, id));
    EXPECT_EQ(8u, id);
    F64 box[4];
    ASSERT_TRUE(o.get_file_name_box(2, box[0], box[1], box[2], box[3]));
    // Box order is min_x, min_y, max_x, max_y, so box[2] is the 110 from the list line.
    EXPECT_EQ(110.0, box[2]);
    // get_file_name_box still returns TRUE for an entry that has no box.
    ASSERT_TRUE(o.get_file_name_box(0, box[0], box[1], box[2], box[3]));
    EXPECT_LT(box[0], -1e300); // an entry without a box counts as the whole plane
    // The second number of the six-number form is the point count.
    EXPECT_EQ(1234, o.file_names_npoints[2]);
  }
  {
    // neighbour lists: six-number lines keep their box, others are stored verbatim
    std::string list = "1,5,0,0,10,10,n1.las\r\nn*.las\r\n  spaced name.las  \r\n\r\n";
    const std::string list_name = dir.file("neighbors.txt");
    ASSERT_TRUE(testsupport::write_file(list_name, list));
    // '-neighbors_lof' may come before '-buffered' and '-i'.
    Args args({"-neighbors_lof", list_name, "-buffered", "5", "-i", dir.file("a.las")});
    LASreadOpener o;
    ASSERT_TRUE(o.parse(args.argc(), args.argv.data(), FALSE));
    ASSERT_EQ(3u, o.neighbor_file_name_count);
    EXPECT_STREQ("n1.las", o.get_neighbor_file_name(0));
    EXPECT_STREQ("n*.las", o.get_neighbor_file_name(1));
    EXPECT_STREQ("  spaced name.las", o.get_neighbor_file_name(2));
    // '-buffered 5' turns on buffered reading.
    EXPECT_TRUE(o.is_buffered());
  }
  {
    // neighbours need one input file and a buffer
    Args two({"-neighbors", dir.file("a.las"), "-buffered", "5", "-i", dir.file("b.las"), dir.file("c.las")});
    LASreadOpener o1;
    CaptureStderr();
    // Neighbours with two input files fail, and the count appears in the message.
    EXPECT_FALSE(o1.parse(two.argc(), two.argv.data(), FALSE));
    EXPECT_EQ("ERROR: neighbors only supported for one buffered input file, not for 2\n", GetCapturedStderr());
    Args unbuffered({"-neighbors", dir.file("a.las"), "-i", dir.file("b.las")});
    LASreadOpener o2;
    CaptureStderr();
    // Neighbours without '-buffered' fail too.
    EXPECT_FALSE(o2.parse(unbuffered.argc(), unbuffered.argv.data(), FALSE));
    EXPECT_EQ("ERROR: neighbors only make sense when used with '-buffered 50' or similar\n", GetCapturedStderr());
  }
}

// Deleting an entry moves the later names with their IDs and boxes, and the
// tree of boxes follows: its indices keep naming the same files.
TEST(LASreadOpener, DeleteFileNameKeepsArraysAndTreeAligned)
{
  testsupport::ScratchDir dir;
  std::string list;
  // Six tiles in a row, each 10 by 10. Example for i = 4: "104,10,40,0,50,10,f4.las".
  for (int i = 0; i < 6; i++) list += std::to_string(100 + i) + ",10," + std::to_string(10 * i) + ",0," + std::to_string(10 * i + 10) + ",10,f" + std::to_string(i) + ".las\n";
  ASSERT_TRUE(testsupport::write_file(dir.file("l.txt"), list));
  LASreadOpener o;
  // Reads the list without parsing a command.
  ASSERT_TRUE(o.add_list_of_files(dir.file("l.txt").c_str()));
  ASSERT_EQ(6u, o.file_name_count);
  ASSERT_TRUE(o.file_kdtree->build());
  // Index 6 equals the count, so nothing is deleted.
  o.delete_file_name(6); // beyond the list: nothing
  EXPECT_EQ(6u, o.file_name_count);
  o.delete_file_name(0);
  ASSERT_EQ(5u, o.file_name_count);
  EXPECT_STREQ("f1.las", o.get_file_name(0));
  U32 id;
  ASSERT_TRUE(o.get_file_name_ID(0, id));
  // The ID moved down with its name: entry 0 is now f1, with ID 101.
  EXPECT_EQ(101u, id);
  F64 box[4];
  ASSERT_TRUE(o.get_file_name_box(0, box[0], box[1], box[2], box[3]));
  // The box moved down as well: f1's min_x is 10.
  EXPECT_EQ(10.0, box[0]);
  // the tree is rebuilt from the remaining boxes
  EXPECT_FALSE(o.file_kdtree->is_built());
  ASSERT_TRUE(o.file_kdtree->build());
  // The query x range 41 to 49 lies strictly inside f4's 40 to 50 and touches no other box. f4 has
  // moved from 4 to 3 after the deletion.
  ASSERT_TRUE(o.file_kdtree->overlap(41, 1, 49, 9)); // inside f4, now entry 3
  ASSERT_TRUE(o.file_kdtree->overlap_count());
  U32 index;
  ASSERT_TRUE(o.file_kdtree->next_overlap(index));
  EXPECT_EQ(3u, index);
  EXPECT_STREQ("f4.las", o.get_file_name(index));
  // Exactly one box overlaps.
  EXPECT_FALSE(o.file_kdtree->next_overlap(index));
}

TEST(LASreadOpener, FileFormatsAndKinds)
{
  LASreadOpener o;
  // Each name with the format number that get_file_format returns for it as a stored entry, and
  // the kind that get_kind_by_name returns.
  struct Row { const char* name; I32 format; LASreadOpenerKind kind; } rows[] = {
    {"a.las", 1, LAS_READ_OPENER_KIND_LAS}, {"a.las.txt", 1, LAS_READ_OPENER_KIND_LAS},
    {"a.Las", 6, LAS_READ_OPENER_KIND_TXT}, {"a.TNX", 2, LAS_READ_OPENER_KIND_LAS},
    {"a.bin", 3, LAS_READ_OPENER_KIND_BIN}, {"a.shp", 7, LAS_READ_OPENER_KIND_SHP},
    {"a.qi", 4, LAS_READ_OPENER_KIND_QFIT}, {"a.asc", 9, LAS_READ_OPENER_KIND_ASC},
    {"a.bil", 10, LAS_READ_OPENER_KIND_BIL}, {"a.dtm", 12, LAS_READ_OPENER_KIND_DTM},
    {"a.ply", 6, LAS_READ_OPENER_KIND_PLY}, {"dir.qi/x.asc", 4, LAS_READ_OPENER_KIND_ASC},
    {"a.xyz", 6, LAS_READ_OPENER_KIND_TXT},
  };
  // 'a.las.txt' gives the same format and kind as 'a.las', 'a.Las' does not, 'a.TNX' matches in
  // upper case, and 'dir.qi/x.asc' gets different answers from the two functions.
  for (const Row& r : rows)
  {
    // names are stored without a check through a list line with an ID
    LASreadOpener one;
    testsupport::ScratchDir dir;
    ASSERT_TRUE(testsupport::write_file(dir.file("l.txt"), std::string("1,") + r.name + "\n"));
    ASSERT_TRUE(one.add_list_of_files(dir.file("l.txt").c_str()));
    // The format comes from the name alone, since no file with these names exists.
    EXPECT_EQ(r.format, one.get_file_format(0)) << r.name;
    EXPECT_EQ(r.kind, LASreadOpener::get_kind_by_name(r.name)) << r.name;
  }
}

// The neighbours of a buffered tile: files whose boxes overlap the tile's box
// enlarged by the buffer (touching counts), in list order, never the tile
// itself; a file listed twice is the neighbour of its other entry.
TEST(LASreadOpener, BufferedNeighborsFromListBoxes)
{
  // A 3 by 3 grid of 90-unit boxes with 10-unit gaps; the ID equals the tile number.
  testsupport::ScratchDir dir;
  std::string list;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
      list += std::to_string(3 * j + i) + ",100," + std::to_string(100 * i) + "," + std::to_string(100 * j) + "," +
              std::to_string(100 * i + 90) + "," + std::to_string(100 * j + 90) + ",t" + std::to_string(3 * j + i) + ".las\n";
  list += "9,100,0,0,90,90,t0.las\n"; // t0 a second time
  ASSERT_TRUE(testsupport::write_file(dir.file("tiles.txt"), list));
  struct Row
  {
    F32 buffer;
    U32 index;
    std::vector<std::string> neighbors;
  } rows[] = {
    {5, 4, {}},                                                      // the gaps are 10 wide
    {5, 0, {"t0.las"}},                                              // only its twin
    {10, 4, {"t0.las", "t1.las", "t2.las", "t3.las", "t5.las", "t6.las", "t7.las", "t8.las", "t0.las"}}, // touching sides and corners
    {9.5f, 4, {}},
    {15, 0, {"t1.las", "t3.las", "t4.las", "t0.las"}},
    {15, 9, {"t0.las", "t1.las", "t3.las", "t4.las"}},
  };
  for (const Row& r : rows)
  {
    LASreadOpener o;
    ASSERT_TRUE(o.add_list_of_files(dir.file("tiles.txt").c_str()));
    // The buffer size sets how far the tile's box is enlarged.
    o.set_buffer_size(r.buffer);
    // nullptr means the tile is named by its entry index; the result lists names in list order.
    EXPECT_EQ(r.neighbors, o.collect_neighbors(nullptr, r.index)) << r.buffer << " " << r.index;
  }
  // neighbour lists: boxes are queried the same way; names equal to the tile's are left out
  ASSERT_TRUE(testsupport::write_file(dir.file("n.txt"), "1,5,95,0,200,90,n1.las\n1,5,300,0,400,90,n2.las\n1,5,0,0,90,90,t0.las\n"));
  LASreadOpener o;
  ASSERT_TRUE(o.add_list_of_files(dir.file("tiles.txt").c_str()));
  ASSERT_TRUE(o.add_neighbor_list_of_files(dir.file("n.txt").c_str()));
  o.set_buffer_size(5);
  // This t0.las comes from the twin in the main list. The neighbour list's own t0.las is the one
  // left out by name.
  EXPECT_EQ((std::vector<std::string>{"t0.las", "n1.las"}), o.collect_neighbors(nullptr, 0));
  // an explicit name takes every other name
  EXPECT_EQ(12u, o.collect_neighbors("t4.las", 0).size());
}

// Without boxes in the lists, the neighbours are found by the boxes of the
// files' headers, as a list with boxes finds them: the same neighbours. A
// file whose header says nothing of its points (no points, a box no point
// can have) is always a neighbour; a list that is not all LAS takes every
// file. An input given alone takes its box from the neighbour list that a
// child of the multi-core runner reads, where its file is listed among the
// others; without it, from its own header.
TEST(LASreadOpener, BufferedNeighborsFromHeaderBoxes)
{
  testsupport::ScratchDir dir;
  // The rows below read the tiles t00000 to t00008.las, plain.lof and boxed.lof from the folder.
  ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("make_tile_grid.py"), dir.path(), "3", "3", "--size", "100", "--gap",
                                        "10", "--points", "20"}));
  // Builds the tile name for a single-digit index.
  auto tile = [&](int i) { return dir.file("t0000" + std::to_string(i) + ".las"); };
  auto tiles = [&](std::initializer_list<int> indices) {
    std::vector<std::string> names;
    for (int i : indices) names.push_back(tile(i));
    return names;
  };
  struct Row
  {
    F32 buffer;
    U32 index;
    std::vector<std::string> neighbors;
  } rows[] = {
    {10, 4, {}},                               // the boxes are 10.01 apart
    {11, 4, tiles({0, 1, 2, 3, 5, 6, 7, 8})},  // sides and corners
    {15, 0, tiles({1, 3, 4})},
    {15, 8, tiles({4, 5, 7})},
  };
  for (const char* list : {"plain.lof", "boxed.lof"})
  {
    for (const Row& r : rows)
    {
      LASreadOpener o;
      ASSERT_TRUE(o.add_list_of_files(dir.file(list).c_str()));
      o.set_buffer_size(r.buffer);
      BOOL by_own_box = FALSE;
      EXPECT_EQ(r.neighbors, o.collect_neighbors(nullptr, r.index, &by_own_box)) << list << " " << r.buffer << " " << r.index;
      // by_own_box comes back TRUE for the list without boxes and FALSE for the list with them.
      EXPECT_EQ(by_own_box, std::string(list) == "plain.lof");
    }
  }

  // a file without points and one whose box no point can have are neighbours
  // of every tile; the others are still passed over by their boxes
  const std::string empty = dir.file("empty.las"), unknown = dir.file("unknown.las");
  // A LAS file with zero points.
  ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("lasfile.py"), "make", empty, "--format", "1", "--version", "1.2",
                                        "--count", "0"}));
  // A LAS file with five points, whose header is altered below.
  ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("lasfile.py"), "make", unknown, "--format", "1", "--version", "1.2",
                                        "--count", "5"}));
  {
    // an inverted box
    FILE* f = fopen(unknown.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const double inverted[2] = {-1.0, 1.0};  // max_x, min_x
    // Two doubles overwrite the header at byte 179. Per the array's labels, max_x becomes -1 and
    // min_x becomes 1.
    ASSERT_EQ(0, fseek(f, 179, SEEK_SET));
    ASSERT_EQ(2u, fwrite(inverted, sizeof(double), 2, f));
    fclose(f);
  }
  {
    LASreadOpener o;
    ASSERT_TRUE(o.add_list_of_files(dir.file("plain.lof").c_str()));
    // The two files become entries 9 and 10, after the nine tiles.
    ASSERT_TRUE(o.add_file_name(empty.c_str()));
    ASSERT_TRUE(o.add_file_name(unknown.c_str()));
    o.set_buffer_size(15);
    CaptureStderr();
    const std::vector<std::string> found = o.collect_neighbors(nullptr, 0);
    GetCapturedStderr();
    // With buffer 15, tile 0 gets t1, t3 and t4 by their boxes, followed in list order by the
    // empty file and the file with the altered box.
    EXPECT_EQ((std::vector<std::string>{tile(1), tile(3), tile(4), empty, unknown}), found);
    // the file without a known box takes every other file
    EXPECT_EQ(10u, o.collect_neighbors(nullptr, 10).size());
  }
  // a list that is not all LAS: every other file, as the merged reader then decides
  {
    ASSERT_TRUE(testsupport::write_file(dir.file("p.txt"), "1 2 3\n"));
    LASreadOpener o;
    ASSERT_TRUE(o.add_list_of_files(dir.file("plain.lof").c_str()));
    ASSERT_TRUE(o.add_file_name(dir.file("p.txt").c_str()));
    o.set_buffer_size(5);
    // With buffer 5, tile 4 would reach no box across the 10.01 gaps. The text file in the list
    // instead gives 9 = 8 other tiles + p.txt.
    EXPECT_EQ(9u, o.collect_neighbors(nullptr, 4).size());
  }
  // one input and the list of all tiles as neighbours (plain, and with boxes
  // as the multi-core runner writes it): the tile's box is found either way
  for (const char* list : {"plain.lof", "boxed.lof"})
  {
    LASreadOpener o;
    // A single input tile, with all nine tiles in the neighbour list.
    ASSERT_TRUE(o.add_file_name(tile(0).c_str()));
    ASSERT_TRUE(o.add_neighbor_list_of_files(dir.file(list).c_str()));
    o.set_buffer_size(15);
    BOOL by_own_box = FALSE;
    // The list's own t00000.las entry is not returned.
    EXPECT_EQ(tiles({1, 3, 4}), o.collect_neighbors(nullptr, 0, &by_own_box)) << list;
    // by_own_box is reported TRUE with the list without boxes and with the list with boxes.
    EXPECT_TRUE(by_own_box);
  }
}
