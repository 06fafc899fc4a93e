/*
 * Tests LASfilter parsing on its failure paths and edges. A table of malformed options checks each
 * exact stderr message, the FALSE result and which words stay unblanked. Further tests check how
 * repeated class and return options merge into one criterion, and how unknown words and -h are
 * left in the arguments. Others cover how option strings are split into words, what
 * decompress_selective reports, and how counters advance along the chain of criteria. The last
 * tests check which fields extended, legacy and GPS-less point types are judged on.
 */
#include <ostream>
#include <cstring>
// The filter parser: exact messages of malformed options (and that parsing
// stops there), merging of class and return lists, the extended classes,
// unknown words, option strings, counters and the fields of LAS 1.4 points.
#include <gtest/gtest.h>

#include "filter/lasfilter.hpp"
#include "filter_test_util.hpp"

namespace
{
// One malformed command line and what parse must leave behind: the exact stderr text and the words
// not blanked.
struct MessageCase
{
  const char* args;
  // Compared byte for byte with captured stderr, including the trailing newline and the parser's
  // own spelling, so rewording a message means editing these rows too.
  const char* message;
  // Empty when a list keyword blanked its words before rejecting a value by its range, as
  // -keep_class 40 and -keep_return 16 do. Otherwise it starts at the rejected keyword.
  const char* left;   // the arguments still unblanked afterwards
};

// Test names show the option text rather than the bytes of the case.
void PrintTo(const MessageCase& c, std::ostream* os)
{
  // Same renaming as the keyword test: any byte other than a letter, digit, '_', '.', '-' or space
  // prints as '_'.
  for (const char* p = c.args; *p; p++) *os << ((isalnum((unsigned char)*p) || strchr("_.- ", *p)) ? *p : '_');
}

// Rows worth reading closely: -keep_class -1 reports 4294967295, so the value is read as an
// unsigned 32-bit number and -1 wraps. In the -drop_x row, the following -keep_class is reported
// as a bad max_x, because the next word is taken as the number whatever it is.
const MessageCase message_cases[] = {
  {"-keep_x 1", "ERROR: '-keep_x' needs 2 arguments: min_x max_x\n", "-keep_x 1"},
  {"-keep_x 1 abc", "ERROR: '-keep_x' needs 2 arguments: min_x max_x but 'abc' is no valid max_x\n", "-keep_x 1 abc"},
  {"-drop_z_above", "ERROR: '-drop_z_above' needs 1 argument: max_z\n", "-drop_z_above"},
  {"-keep_tile 1 2 x", "ERROR: '-keep_tile' needs 3 arguments: llx lly size but 'x' is no valid size\n", "-keep_tile 1 2 x"},
  {"-keep_class 40", "ERROR: '-keep_class' needs arguments between 0 and 31 but '40' is out of range\n", ""},
  {"-keep_class -1", "ERROR: '-keep_class' needs arguments between 0 and 31 but '4294967295' is out of range\n", ""},
  {"-keep_classification x", "ERROR: '-keep_classification' needs at least 1 argument: classification but 'x' is no valid classification\n", "-keep_classification x"},
  {"-drop_class", "ERROR: '-drop_class' needs at least 1 argument: classification\n", "-drop_class"},
  {"-drop_class x", "ERROR: '-drop_classification' needs at least 1 argument: classification but 'x' is no valid classification\n", "-drop_class x"},
  {"-drop_class 2 33", "ERROR: cannot drop classification 33 because it is larger than 31\n", ""},
  {"-keep_classification_mask", "ERROR: '-keep_classification_mask' needs 1 argument: mask\n", "-keep_classification_mask"},
  {"-drop_classification_mask m", "ERROR: '-drop_classification_mask' needs at least 1 argument: mask but 'm' is no valid mask\n", "-drop_classification_mask m"},
  {"-keep_extended_class", "ERROR: '-keep_extended_class' needs at least a argument: classification\n", "-keep_extended_class"},
  {"-keep_extended_class q", "ERROR: '-keep_extended_classification' needs at least 1 argument: classification but 'q' is no valid classification\n", "-keep_extended_class q"},
  {"-keep_extended_class 256", "ERROR: cannot keep extended classification 256 because it is larger than 255\n", ""},
  {"-drop_extended_classification 300", "ERROR: cannot drop extended classification 300 because it is larger than 255\n", ""},
  {"-keep_extended_class 43 -drop_extended_class 129", "ERROR: cannot use '-drop_extended_class' and '-keep_extended_class' simultaneously\n", ""},
  {"-drop_extended_classification_mask 0 0 x 0 0 0 0 0",
   "ERROR: '-drop_extended_classification_mask' needs 8 arguments: mask7 mask6 mask5 mask4 mask3 mask2 mask1 mask0\n       but 'x' is a bad argument for mask5\n",
   "-drop_extended_classification_mask 0 0 x 0 0 0 0 0"},
  {"-keep_return", "ERROR: '-keep_return' needs at least 1 argument: return_number\n", "-keep_return"},
  {"-keep_return 16", "ERROR: cannot keep return_number 16 because it is larger than 15\n", ""},
  {"-drop_return r", "ERROR: '-drop_return' needs at least 1 argument: return_number but 'r' is no valid return_number\n", "-drop_return r"},
  {"-keep_return_mask 65536", "ERROR: '-keep_return_mask' needs a return_mask between 0 and 65535 but return_mask is 65536\n", "-keep_return_mask 65536"},
  {"-drop_return_mask x", "ERROR: '-drop_return_mask' needs 1 argument: return_mask but 'x' is no valid return_mask\n", "-drop_return_mask x"},
  {"-keep_number_of_returns", "ERROR: '-keep_number_of_returns' needs 1 argument: count\n", "-keep_number_of_returns"},
  {"-drop_number_of_returns x", "ERROR: '-drop_number_of_returns' needs 1 argument: number of returns but 'x' is no valid value\n", "-drop_number_of_returns x"},
  {"-drop_number_of_returns 16", "ERROR: '-drop_number_of_returns' needs 1 argument: number of returns but '16' is no valid value\n", "-drop_number_of_returns 16"},
  {"-drop_scan_direction", "ERROR: '-drop_scan_direction' needs 1 argument: scan direction\n", "-drop_scan_direction"},
  {"-drop_scan_direction 2", "ERROR: '-drop_scan_direction' needs 1 argument: scan direction but '2' is no valid value\n", "-drop_scan_direction 2"},
  {"-keep_scanner_channel 4", "ERROR: '-keep_scanner_channel' needs 1 argument: number between 0 and 3 so '4' is not valid\n", "-keep_scanner_channel 4"},
  {"-keep_scanner_channel c", "ERROR: '-keep_scanner_channel' needs 1 argument: number but 'c' is no valid number\n", "-keep_scanner_channel c"},
  {"-drop_scanner_channel c", "ERROR: '-drop_scanner_channel' needs 1 argument channel but 'c' is no valid value\n", "-drop_scanner_channel c"},
  {"-drop_scanner_channel 4", "ERROR: 4 is no valid value for '-drop_scanner_channel'\n", "-drop_scanner_channel 4"},
  {"-keep_scan_angle 1", "ERROR: '-keep_scan_angle' needs 2 arguments: min max\n", "-keep_scan_angle 1"},
  {"-keep_intensity 70000 70001", "ERROR: cannot keep intensity because min of 70000 is larger than 65535\n", "-keep_intensity 70000 70001"},
  {"-keep_intensity 7 70001", "ERROR: cannot keep intensity because max of 70001 is larger than 65535\n", "-keep_intensity 7 70001"},
  {"-keep_intensity_above 65536", "ERROR: cannot keep intensity above max of 65536 because it is larger than 65535\n", "-keep_intensity_above 65536"},
  {"-keep_intensity_below 65536", "ERROR: cannot keep intensity below min of 65536 because it is larger than 65535\n", "-keep_intensity_below 65536"},
  {"-drop_user_data", "ERROR: '-drop_user_data' needs at least 1 argument: value\n", "-drop_user_data"},
  {"-drop_user_data 256", "ERROR: cannot drop user data 256 because it is larger than 255\n", ""},
  {"-drop_user_data_below x", "ERROR: '-drop_user_data_below' needs 1 argument: below but 'x' is no valid value\n", "-drop_user_data_below x"},
  {"-drop_user_data_above 256", "ERROR: cannot drop user data above 256 because it is larger than 255\n", "-drop_user_data_above 256"},
  // min is checked right after it is read, before max is read
  {"-drop_user_data_between 300 x", "ERROR: cannot drop user data between min and max because min of 300 is larger than 255\n", "-drop_user_data_between 300 x"},
  {"-drop_user_data_between 3 300", "ERROR: cannot drop user data between min and max because max of 300 is larger than 255\n", "-drop_user_data_between 3 300"},
  {"-keep_point_source x", "ERROR: '-keep_point_source' needs at least 1 argument: ID but 'x' is no valid ID\n", "-keep_point_source x"},
  {"-keep_point_source 1 70000", "ERROR: cannot keep_point_source ID 70000 because it is larger than 65535\n", ""},
  {"-drop_point_source y", "ERROR: '-drop_point_source' needs at least 1 argument: ID but 'y' is no valid ID\n", "-drop_point_source y"},
  {"-keep_point_source_between 1 70000", "ERROR: cannot keep point source because max_ID of 70000 is larger than 65535\n", "-keep_point_source_between 1 70000"},
  {"-drop_point_source_below", "ERROR: '-drop_point_source_below' needs 1 argument: min_ID\n", "-drop_point_source_below"},
  {"-drop_point_source_below x", "ERROR: '-drop_point_source_below' needs 1 argument: min_ID max_ID but 'x' is no valid min_ID\n", "-drop_point_source_below x"},
  {"-drop_point_source_between 1 -1", "ERROR: cannot drop point source because max_ID of 4294967295 is larger than 65535\n", "-drop_point_source_between 1 -1"},
  {"-keep_attribute_below x 1", "ERROR: '-keep_attribute_below' needs 2 arguments: index value but 'x' is no valid index\n", "-keep_attribute_below x 1"},
  {"-keep_attribute_above 0 x", "ERROR: '-keep_attribute_above' needs 2 arguments: min max but 'x' is no valid value\n", "-keep_attribute_above 0 x"},
  {"-drop_attribute_below 0 y", "ERROR: '-drop_attribute_below' needs 2 arguments: index value 'y' is no valid value\n", "-drop_attribute_below 0 y"},
  {"-drop_attribute_between 0 1", "ERROR: '-drop_attribute_between' needs 3 arguments: index below above\n", "-drop_attribute_between 0 1"},
  {"-keep_wavepacket", "ERROR: '-keep_wavepacket' needs 1 argument: index\n", "-keep_wavepacket"},
  // the numbers are read before the channel is compared
  {"-keep_RGB_purple", "ERROR: '-keep_RGB_purple' needs 2 arguments: min max\n", "-keep_RGB_purple"},
  {"-keep_NDVI_foo 0.1", "ERROR: '-keep_NDVI_foo' needs 2 arguments: min max\n", "-keep_NDVI_foo 0.1"},
  {"-keep_gps_time 1 x", "ERROR: '-keep_gps_time' needs 2 arguments: start end but 'x' is no valid end\n", "-keep_gps_time 1 x"},
  {"-filter_or", "ERROR: '-filter_or' needs to be preceeded by at least two filters\n", "-filter_or"},
  {"-keep_z 0 1 -filter_and", "ERROR: '-filter_and' needs to be preceeded by at least two filters\n", "-filter_and"},
  {"-clip_box 1 2 3 4 5 6",
   "ERROR: '-clip_box' is no longer recognized. check documentation with '-h'.\n"
   "  rename '-clip' to '-keep_xy'.\n  rename '-clip_box' to '-keep_xyz'.\n  rename '-clip_tile' to '-keep_tile'.\n"
   "  rename '-clip_z_below' to '-drop_z_below'.\n  rename '-clip_z_above' to '-drop_z_above'.\n  rename '-clip_z_between' to '-drop_z'.\n  etc ...\n",
   "-clip_box 1 2 3 4 5 6"},
  {"-keep_every_nth 0", "ERROR: 0 is no valid nth for '-keep_every_nth'\n", "-keep_every_nth 0"},
  {"-keep_every_nth x", "ERROR: '-keep_every_nth' needs 1 argument: nth but 'x' is no valid nth\n", "-keep_every_nth x"},
  {"-drop_every_nth x", "ERROR: '-drop_every_nth' needs 1 argument nth but 'x' is no valid nth\n", "-drop_every_nth x"},
  {"-keep_random_fraction", "ERROR: '-keep_random_fraction' needs 1 argument: fraction\n", "-keep_random_fraction"},
  {"-keep_random_fraction x", "ERROR: '-keep_random_fraction' needs at least 1 argument: fraction [seed] but 'x' is no valid fraction\n", "-keep_random_fraction x"},
  {"-thin_with_grid -1", "ERROR: '-thin_with_grid' needs 1 argument: grid spacing but '-1' is no valid value\n", "-thin_with_grid -1"},
  {"-thin_with_grid 0", "ERROR: '-thin_with_grid' needs 1 argument: grid spacing but '0' is no valid value\n", "-thin_with_grid 0"},
  {"-thin_with_grid g", "ERROR: '-thin_with_grid' needs 1 argument: grid spacing but 'g' is no valid value\n", "-thin_with_grid g"},
  {"-thin_with_time", "ERROR: '-thin_with_time' needs 1 argument: time spacing\n", "-thin_with_time"},
  {"-thin_points_with_time 0", "ERROR: '-thin_points_with_time' needs 1 argument: time spacing but '0' is no valid value\n", "-thin_points_with_time 0"},
  // parsing stops at the first malformed option; what came before stays consumed
  {"-keep_z 0 1 -drop_x 2 -keep_class 3", "ERROR: '-drop_x' needs 2 arguments: min_x max_x but '-keep_class' is no valid max_x\n", "-drop_x 2 -keep_class 3"},
};

class FilterMessage : public ::testing::TestWithParam<MessageCase> {};

// Captures stderr only around parse, so only the parser's output is compared. It then checks the
// FALSE result, the exact text and the words left.
TEST_P(FilterMessage, PrintsExactlyAndStops)
{
  const MessageCase& c = GetParam();
  ArgVector args(c.args);
  LASfilter filter;
  // gtest's capture redirects stderr until GetCapturedStderr; the two calls must pair up, and
  // anything printed between them becomes part of err.
  testing::internal::CaptureStderr();
  const BOOL ok = filter.parse(args.argc(), args.argv.data());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok) << c.args;
  EXPECT_EQ(c.message, err) << c.args;
  EXPECT_EQ(c.left, args.left()) << c.args;
}

// One instance per malformed row, under the prefix Malformed.
INSTANTIATE_TEST_SUITE_P(Malformed, FilterMessage, ::testing::ValuesIn(message_cases));

// Parses text as a command line, expects success and returns the written text. It reports the
// criteria count and the leftover words through the optional pointers. A test can feed the written
// text straight back in to check the round trip.
std::string parsed_command(const char* text, U32* num_criteria = nullptr, std::string* left = nullptr)
{
  ArgVector args(text);
  LASfilter filter;
  EXPECT_TRUE(filter.parse(args.argc(), args.argv.data())) << text;
  if (num_criteria) *num_criteria = filter.num_criteria;
  if (left) *left = args.left();
  return filter.get_command();
}

// Lists merge only into the criterion just before, list into list or list into mask. So
// -keep_class 2 -keep_z 0 50 -keep_class 6 gives three criteria. -drop_return 1 -drop_return_mask
// 8 -drop_return 2 gives two: the second is mask 8 (return 3) plus return 2, written as mask 12.
TEST(FilterParse, ListsMergeOnlyIntoTheCriterionBefore)
{
  struct Row { const char* args; U32 criteria; const char* command; };
  // The -keep_return_mask 2 rows show the writer's choice. After -keep_return 1 the mask stays a
  // mask, since a list there would merge back into that criterion. After -keep_z it can be written
  // as -keep_return 1, bit 1 being return 1.
  const Row rows[] = {
    {"-keep_class 2 -keep_class 6", 1, "-keep_class 2 6 "},
    {"-keep_class 2 -keep_z 0 50 -keep_class 6", 3, "-keep_class 2 -keep_z 0.000000 50.000000 -keep_class 6 "},
    {"-drop_class 1 -drop_classification 2", 1, "-drop_class 1 2 "},
    {"-keep_class 1 -drop_class 2", 2, "-keep_class 1 -drop_class 2 "},
    // a list merges into an explicit mask before it, never the other way
    {"-keep_classification_mask 4 -keep_class 6", 1, "-keep_class 2 6 "},
    // ... so such a mask is written back as a mask, or the text would merge it
    {"-keep_class 6 -keep_classification_mask 4", 2, "-keep_class 6 -keep_classification_mask 4 "},
    {"-keep_return 1 -keep_return 2", 1, "-keep_return 1 2 "},
    {"-drop_return 1 -drop_return_mask 8 -drop_return 2", 2, "-drop_return 1 -drop_return_mask 12 "},
    {"-keep_class 2 -keep_classification_mask 8 -filter_or", 1, "-keep_class 2 -keep_classification_mask 8 -filter_or "},
    {"-keep_return 1 -keep_return_mask 2 -keep_z 0 1 -filter_and", 2, "-keep_return 1 -keep_return_mask 2 -keep_z 0.000000 1.000000 -filter_and "},
    {"-keep_return 1 -keep_z 0 1 -keep_return_mask 2 -filter_and", 2, "-keep_return 1 -keep_z 0.000000 1.000000 -keep_return 1 -filter_and "},
    // the extended class criterion is appended after all other criteria
    {"-keep_extended_class 2 -keep_every_nth 2", 2,
     "-keep_every_nth 2 -drop_extended_classification_mask 4294967295 4294967295 4294967295 4294967295 4294967295 4294967295 4294967295 4294967291 "},
    {"-drop_extended_class 5 -drop_extended_class 33", 1, "-drop_extended_classification_mask 0 0 0 0 0 0 2 32 "},
    // nothing lies below an absolute angle of 0: no criterion
    {"-drop_abs_scan_angle_below 0", 0, ""},
    // combinations nest
    {"-keep_z 0 1 -keep_x 0 1 -filter_or -keep_y 0 1 -filter_and", 1,
     "-keep_z 0.000000 1.000000 -keep_x 0.000000 1.000000 -filter_or -keep_y 0.000000 1.000000 -filter_and "},
  };
  // Each row is parsed twice, from its own words and from its expected text, and both must agree
  // on text and count.
  for (const Row& r : rows)
  {
    // A value no row expects, so the count check compares only what parsed_command wrote.
    U32 n = 99;
    EXPECT_EQ(r.command, parsed_command(r.args, &n)) << r.args;
    EXPECT_EQ(r.criteria, n) << r.args;
    // the text rebuilds the same criteria
    EXPECT_EQ(r.command, parsed_command(r.command, &n)) << r.args;
    EXPECT_EQ(r.criteria, n) << r.args;
  }
}

// Unknown keywords are skipped and left unblanked without making parse fail. A number is read from
// the start of its word, so '3abc' gives 3 and consumes the word. A '-1' after a first class is
// not taken into the list and stays.
TEST(FilterParse, UnknownWordsHelpAndNumberScanning)
{
  struct Row { const char* args; const char* command; const char* left; };
  // In the 3000000000 row, 3000000000 minus 2^32 is -1294967296. -thin_with_time is written as
  // -thin_pulses_with_time, with 0.0000004 as 4e-07.
  const Row rows[] = {
    {"-keep_foo 3 -drop_bar -keep_RGB_purple 1 2 -thin_foo", "", "-keep_foo 3 -drop_bar -keep_RGB_purple 1 2 -thin_foo"},
    {"-keep_class 2 -1", "-keep_class 2 ", "-1"},
    {"-keep_class 2 3abc", "-keep_class 2 3 ", ""},
    {"-keep_intensity_above 12abc", "-keep_intensity_above 12 ", ""},
    {"-keep_intensity_above \t7", "-keep_intensity_above 7 ", ""},
    // glibc's "%d" keeps the low 32 bits of a number beyond the I32 range
    {"-keep_X 3000000000 3", "-keep_X -1294967296 3 ", ""},
    {"-keep_z nan 1", "-keep_z nan 1.000000 ", ""},
    {"-keep_random_fraction 0.5 -keep_every_nth 2", "-keep_random_fraction 0.5 -keep_every_nth 2 ", ""},
    // the seed is part of the option text, so child processes sample alike
    {"-keep_random_fraction 0.1 4711", "-keep_random_fraction 0.1 4711 ", ""},
    {"-thin_with_grid 0.1 -thin_with_time 0.0000004", "-thin_with_grid 0.1 -thin_pulses_with_time 4e-07 ", ""},
    {"-keep_z 0 1 -clip -drop_foo", "-keep_z 0.000000 1.000000 ", "-clip -drop_foo"},
  };
  for (const Row& r : rows)
  {
    std::string left;
    EXPECT_EQ(r.command, parsed_command(r.args, nullptr, &left)) << r.args;
    EXPECT_EQ(r.left, left) << r.args;
  }

  // Words after -h are not parsed: -keep_y stays among the leftovers and the filter holds only the
  // -keep_x criterion.
  ArgVector args("-keep_x 1 2 -h -keep_y 1 2");
  LASfilter filter;
  testing::internal::CaptureStderr();
  // -h still counts as success; the usage text goes to stderr.
  EXPECT_TRUE(filter.parse(args.argc(), args.argv.data()));
  const std::string usage = testing::internal::GetCapturedStderr();
  // find returning 0 means the usage starts with the coordinate section's heading and first
  // example line.
  EXPECT_EQ(0u, usage.find("Filter points based on their coordinates.\n  -keep_tile 631000 4834000 1000 (ll_x ll_y size)\n"));
  EXPECT_NE(std::string::npos, usage.find("Boolean combination of filters.\n  -filter_and\n"));
  EXPECT_EQ("-h -keep_y 1 2", args.left());
  EXPECT_EQ(1u, filter.num_criteria);
}

// Option strings may carry runs of spaces at the start and between words; the written text has
// single spaces and a trailing one.
TEST(FilterParse, OptionStringsAndEmptyFilters)
{
  LASfilter filter;
  char text[] = "  -keep_z 0 10   -drop_class  7";
  ASSERT_TRUE(filter.parse(text));
  EXPECT_EQ(2u, filter.num_criteria);
  EXPECT_EQ("-keep_z 0.000000 10.000000 -drop_class 7 ", filter.get_command());

  // An empty command line parses fine and builds no criteria.
  LASfilter empty;
  ArgVector none("");
  EXPECT_TRUE(empty.parse(none.argc(), none.argv.data()));
  std::string s = "x";
  // With no criteria, get_command(std::string&) returns 0 and leaves its argument as it was, here
  // still "x".
  EXPECT_EQ(0, empty.get_command(s));
  EXPECT_EQ("x", s);
  // No criteria, so the selective decompression value is 0.
  EXPECT_EQ(0u, empty.decompress_selective());

  // many words, beyond any fixed vector of an option string
  std::string many;
  for (int id = 1; id <= 40; id++) many += " " + std::to_string(id);
  // The written text is long; rebuilding it through the string overload checks that parse takes
  // all its words from one string.
  std::string command = parsed_command(("-keep_point_source" + many).c_str());
  LASfilter rebuilt;
  ASSERT_TRUE(rebuilt.parse(&command[0]));
  // The rebuilt filter must hold a single criterion, so the written chain of 40 IDs nests back
  // into one.
  EXPECT_EQ(1u, rebuilt.num_criteria);
  TestPoint t;
  t.point.point_source_ID = 40;
  // ID 40, the last one listed, is kept; 41 was never listed and is dropped.
  EXPECT_FALSE(rebuilt.filter(&t.point));
  t.point.point_source_ID = 41;
  EXPECT_TRUE(rebuilt.filter(&t.point));
}

// split_words splits on whitespace and removes double quotes while keeping the spaces inside them.
// Quoted and unquoted pieces that touch are joined into one word, and an empty pair of quotes
// becomes an empty word.
TEST(FilterParse, SplittingWordsKeepsQuotedPartsWhole)
{
  char text[] = "  -a  \"my map.txt\" b\"c d\"e   \"\" last";
  std::vector<char*> words = optscan::split_words(text);
  ASSERT_EQ(5u, words.size());
  EXPECT_STREQ("-a", words[0]);
  EXPECT_STREQ("my map.txt", words[1]);
  EXPECT_STREQ("bc de", words[2]);
  EXPECT_STREQ("", words[3]);
  EXPECT_STREQ("last", words[4]);
}

TEST(FilterParse, DecompressSelectiveIsTheOrOfTheCriteria)
{
  ArgVector args("-keep_class 2 -keep_intensity 0 5 -keep_RGB_nir 1 2 -keep_attribute_below 0 1 -keep_z 0 1 -drop_overlap");
  LASfilter filter;
  ASSERT_TRUE(filter.parse(args.argc(), args.argv.data()));
  // Each criterion contributes its own bits, and the expected value ORs one term per option, so a
  // bit two criteria share counts once.
  EXPECT_EQ(0x2u | 0x8u | 0x300u | 0xFFFF0000u | 0x1u | 0x4u, filter.decompress_selective());
}

// A point dropped by an earlier criterion never reaches a later one. Of 100 points, the 50 with
// even k get class 5 and stop at -keep_class 2. The 50 odd ones reach -keep_every_nth 10, which
// keeps 5 of them. counters[i] counts the points criterion i dropped: 50 for the class, 45 for
// every_nth.
TEST(FilterParse, CriteriaAfterADropSeeNothingAndCountersCount)
{
  ArgVector args("-keep_class 2 -keep_every_nth 10");
  LASfilter filter;
  ASSERT_TRUE(filter.parse(args.argc(), args.argv.data()));
  TestPoint t;
  int kept = 0;
  for (int k = 0; k < 100; k++)
  {
    t.point.set_classification(k % 2 ? 2 : 5);
    if (!filter.filter(&t.point)) kept++;
  }
  EXPECT_EQ(5, kept);   // every tenth of the 50 class-2 points
  EXPECT_EQ(50u, filter.counters[0]);
  EXPECT_EQ(45u, filter.counters[1]);
  filter.reset();
  EXPECT_EQ(50u, filter.counters[0]) << "reset leaves the counters";
}

// LAS 1.4 points are tested on their extended class and return fields;
// their legacy fields hold only what a reader derives (class 0 for class 40,
// return 7 of 7 for return 9 of 12).
TEST(FilterParse, Las14PointsUseTheirExtendedFields)
{
  // Point type 6 is an extended type. The legacy fields are set by hand to the reader-derived
  // values named above, so each check shows which field the filter reads.
  TestPoint t(6);
  LASpoint& p = t.point;
  ASSERT_TRUE(p.get_extended_point_type());
  // Builds a new filter per option text and judges the shared point p, which the lines below
  // change between calls; TRUE means dropped.
  auto drops = [&](const char* options) {
    ArgVector args(options);
    LASfilter filter;
    EXPECT_TRUE(filter.parse(args.argc(), args.argv.data()));
    return filter.filter(&p);
  };
  p.extended_classification = 40;
  p.set_classification(0);
  // Class 40 is judged, not the legacy 0: -drop_class 0 keeps the point and -keep_class 0 drops
  // it.
  EXPECT_FALSE(drops("-drop_class 0"));
  EXPECT_TRUE(drops("-keep_class 0"));
  EXPECT_TRUE(drops("-keep_class 1 2 3"));
  // A 32-bit mask with every bit set covers classes 0 to 31 only, so class 40 is not dropped.
  EXPECT_FALSE(drops("-drop_classification_mask 4294967295"));
  p.extended_classification = 2;
  p.set_classification(2);
  EXPECT_TRUE(drops("-drop_class 2"));
  EXPECT_FALSE(drops("-keep_class 2"));

  p.set_extended_return_number(9);
  p.set_extended_number_of_returns(12);
  p.set_return_number(7);
  p.set_number_of_returns(7);
  // Return 9 of 12 is read from the extended fields. It is not last, so -keep_last drops it and
  // -keep_middle keeps it, while the legacy 7 of 7 would be a last return.
  EXPECT_FALSE(drops("-keep_return 9"));
  EXPECT_TRUE(drops("-drop_return 9"));
  EXPECT_TRUE(drops("-drop_number_of_returns 12"));
  EXPECT_TRUE(drops("-keep_last"));
  EXPECT_FALSE(drops("-keep_middle"));
  EXPECT_FALSE(drops("-keep_number_of_returns 12"));

  // a legacy point keeps using its legacy fields
  TestPoint legacy(1);
  legacy.point.set_classification(0);
  legacy.point.extended_classification = 40;
  ArgVector args("-drop_class 0");
  LASfilter filter;
  ASSERT_TRUE(filter.parse(args.argc(), args.argv.data()));
  EXPECT_TRUE(filter.filter(&legacy.point));
}

// have_gps_time is FALSE for this point. The time 1000 lies outside 0 to 1 and above 5, yet both
// time criteria leave it, and filter returns FALSE.
TEST(FilterParse, GpsCriteriaKeepPointsWithoutGpsTime)
{
  TestPoint t(0);
  ASSERT_FALSE(t.point.have_gps_time);
  t.point.gps_time = 1000.0;
  ArgVector args("-keep_gps_time 0 1 -drop_gps_time_above 5");
  LASfilter filter;
  ASSERT_TRUE(filter.parse(args.argc(), args.argv.data()));
  EXPECT_FALSE(filter.filter(&t.point));
}
} // namespace
