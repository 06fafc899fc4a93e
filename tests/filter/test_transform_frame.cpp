/*
 * Exercises LAStransform through option strings. A parse error must print its exact stderr text
 * and add no operation. Parsing leaves unknown words in place and stops at the first bad option or
 * at -h. The parsed operations then act on TestPoint records in the order they were listed.
 * Several tests run a transform, call reset() and run it again, checking that registers, overflow
 * counts, the random offset generator, a stateful filter and a value file start over. Expected
 * results come from PROJ's cct constants or from text printed by a Python script, and the last
 * test checks transform_box against points transformed one by one.
 */
#include <ostream>
// The transform frame (order, filtered transforms, point source, reset,
// option strings), the value rules with their overflow warning, messages,
// map, ramp and value files, attributes, LAS 1.4 points, and the geometric
// operations against PROJ's cct.
#include <gtest/gtest.h>

#include "core/lasattributer.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"
#include "filter_test_util.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace
{
// Builds a transform from one option string through the shared parsed<> helper, so each test can
// state its operations in a single line.
std::unique_ptr<LAStransform> make_transform(const char* options)
{
  return parsed<LAStransform>(options);
}

// Pairs an option string with the exact stderr text that parsing it must produce.
struct MessageCase
{
  const char* args;
  const char* message;
};

// Test names show the option text rather than the bytes of the case.
void PrintTo(const MessageCase& c, std::ostream* os)
{
  // Keeps letters, digits and the characters _ . - and space, and turns every other character into
  // an underscore, so "-map_point_source a\"b" prints as "-map_point_source a_b". The cast to
  // unsigned char keeps isalnum defined for bytes above 127.
  for (const char* p = c.args; *p; p++) *os << ((isalnum((unsigned char)*p) || strchr("_.- ", *p)) ? *p : '_');
}

// Each entry is parsed on its own, and the text is compared byte for byte, including the trailing
// newline and any trailing space. A negative value for an unsigned option is reported as its
// 32-bit wrap: "-set_intensity -1" prints 4294967295, which is 2^32 - 1.
const MessageCase message_cases[] = {
  {"-translate_x", "ERROR: '-translate_x' needs 1 argument: offset\n"},
  {"-translate_x x", "ERROR: '-translate_x' needs 1 argument: offset but 'x' is no valid number\n"},
  {"-scale_x", "ERROR: '-scale_x' needs 1 argument: scale\n"},
  {"-scale_x x", "ERROR: '-scale_x' needs 1 argument: scale_x but 'x' is no valid number\n"},
  {"-translate_xyz 1 2", "ERROR: '-translate_xyz' needs 3 arguments: offset_x offset_y offset_z\n"},
  {"-rotate_xy 0 100 100", "ERROR: '-rotate_xy' needs 3 arguments: angle rot_center_x rot_center_y but 0 is no valid angle\n"},
  {"-rotate_xz 1 a 2", "ERROR: '-rotate_xz' needs 3 arguments: angle rot_center_x rot_center_z but 'a' is no valid rot_center_x\n"},
  {"-rotate_yz 0 1", "ERROR: '-rotate_yz' needs 3 arguments: angle rot_center_y rot_center_z\n"},
  {"-transform_helmert", "ERROR: '-transform_helmert' needs 1 argument: 3 or 7 comma separated parameters\n"},
  {"-transform_helmert 1,2,3,4", "ERROR: '-transform_helmert' needs 3 or 7 comma separated parameters as argument\n"},
  {"-transform_helmert 1,2,3,4,5,6,7,8", "ERROR: '-transform_helmert' needs 3 or 7 comma separated parameters as argument\n"},
  {"-transform_affine 1,2,3,4,5", "ERROR: '-transform_affine' needs 4 comma separated parameters as argument\n"},
  {"-clamp_z 1 x", "ERROR: '-clamp_z' needs 2 arguments: below above but 'x' is no valid above value\n"},
  {"-add_scaled_attribute_to_z 1 0", "ERROR: '-add_scaled_attribute_to_z' needs 2 arguments: index scale but '0' is no valid scale\n"},
  {"-translate_raw_xyz 1 x 1", "ERROR: '-translate_raw_xyz' needs 3 arguments: raw_offset_x raw_offset_y raw_offset_z but 'x' is no valid raw_offset_y\n"},
  {"-translate_raw_xy_at_random 2048 0", "ERROR: '-translate_raw_xy_at_random' needs a max_raw_offset_x between 0 and 2047 but 2048 is out of range\n"},
  {"-translate_raw_xy_at_random 1 -1", "ERROR: '-translate_raw_xy_at_random' needs a max_raw_offset_y between 0 and 255 but -1 is out of range\n"},
  {"-set_intensity -1", "ERROR: cannot set intensity because value of 4294967295 is larger than 65535\n"},
  {"-clamp_intensity 70000 1", "ERROR: cannot clamp intensity because below value of 70000 is larger than 65535\n"},
  {"-clamp_intensity_above 70000", "ERROR: cannot clamp intensity because above value of 70000 is larger than 65535\n"},
  {"-map_intensity /nonexistent/map.txt", "ERROR: '-map_intensity' needs text file with map but '/nonexistent/map.txt' cannot be opened\n"},
  {"-map_user_data /nonexistent/map.txt", "ERROR: cannot '-map_user_data' needs text file with map but '/nonexistent/map.txt' cannot be opened\n"},
  {"-map_point_source", "ERROR: '-map_point_source' needs 1 argument: map_file_name.txt\n"},
  {"-map_point_source a\"b", "ERROR: '-map_point_source' cannot take the file name 'a\"b' because it contains a double quote\n"},
  {"-bin_gps_time_into_intensity 0", "ERROR: 0 is no valid bin_size for '-bin_gps_time_into_intensity'\n"},
  {"-set_scan_angle", "ERROR: '-set_scan_angle' need 1 argument: value\n"},
  {"-set_scan_angle v", "ERROR: '-set_scan_angle' needs 1 argument: value but 'v' is no valid value\n"},
  {"-set_scan_angle -181", "ERROR: cannot set scan angle because value -181 is smaller than -180\n"},
  {"-set_scan_angle nan", "ERROR: cannot set scan angle because value nan is smaller than -180\n"},
  {"-set_scan_angle 180.5", "ERROR: cannot set scan angle rank because value 180.5 is larger than 180\n"},
  {"-scale_scan_angle", "ERROR: '-scale_scan_angle' needs 1 argument: scale\n"},
  {"-set_classification 256", "ERROR: cannot set classification because classification of 256 is larger than 255\n"},
  {"-change_classification_from_to 1 256", "ERROR: cannot change classification because to_value 256 is larger than 255\n"},
  {"-classify_z_between_as 1 2", "ERROR: '-classify_z_between_as' needs 3 arguments: z_min z_max classification\n"},
  {"-classify_intensity_below_as 70000 1", "ERROR: cannot classify intensity because value of 70000 is larger than 65535\n"},
  {"-classify_intensity_below_as 30 256", "ERROR: cannot classify intensity because classification of 256 is larger than 255\n"},
  {"-classify_attribute_between_as 0 1 2 300", "ERROR: cannot classify attribute between because classification of 300 is larger than 255\n"},
  {"-set_withheld_flag", "ERROR: '-set_withheld_flag' need 1 argument: value\n"},
  {"-set_synthetic_flag x", "ERROR: '-set_synthetic_flag' needs 1 argument: value but 'x' is no valid flag\n"},
  {"-set_keypoint_flag 2", "ERROR: cannot set keypoint flag because value 2 is larger than 1\n"},
  {"-set_edge_of_flight_line 2", "ERROR: cannot set edge of flight line because value 2 is larger than 1\n"},
  {"-set_scanner_channel 4", "ERROR: cannot set scanner channel because value 4 is larger than 3\n"},
  {"-set_return_number 8", "ERROR: cannot set return_number because 8 is larger than 7\n"},
  {"-set_extended_number_of_returns x", "ERROR: '-set_extended_number_of_returns' needs 1 argument: extended_number_of_returns but 'x' is no valid extended_return_number\n"},
  {"-change_extended_return_number_from_to 16 1", "ERROR: cannot change extended_return_number because from_value 16 is larger than 15\n"},
  {"-set_user_data 256", "ERROR: cannot set user data because value 256 is larger than 255\n"},
  {"-set_user_data", "ERROR: '-set_user_data' need 1 argument: value\n"},
  {"-set_point_source", "ERROR: '-set_point_source' need 1 argument: psid\n"},
  {"-set_point_source x", "ERROR: '-set_point_source' needs 1 argument: value but 'x' is no valid value\n"},
  {"-set_point_source 65536", "ERROR: cannot set point source ID because value 65536 is larger than 65535\n"},
  {"-bin_Z_into_point_source 0", "ERROR: 0 is no valid bin_size for '-bin_Z_into_point_source'\n"},
  {"-bin_Z_into_point_source -1", "ERROR: 4294967295 is no valid bin_size for '-bin_Z_into_point_source'\n"},
  {"-bin_abs_scan_angle_into_point_source 0", "ERROR: 0.000000 is no valid bin_size for '-bin_abs_scan_angle_into_point_source'\n"},
  {"-week_to_adjusted x", "ERROR: '-week_to_adjusted' needs 1 argument: week but 'x' is no valid week\n"},
  {"-set_RGB 1 70000 x", "ERROR: cannot set RGB because G is 70000, which is larger than 65535\n"},
  {"-set_RGB_of_class 256 1 1 1", "ERROR: cannot set RGB because classification is 256, which is larger than 255\n"},
  {"-multiply_divided_intensity_into_RGB_red", "ERROR: '-multiply_divided_intensity_into_RGB_red' needs 1 argument: divisor \n"},
  {"-multiply_divided_intensity_into_RGB_red x", "ERROR: '-multiply_divided_intensity_into_RGB_red' needs 1 argument: scale but 'x' is no valid divisor\n"},
  {"-multiply_divided_intensity_into_RGB_red 0", "ERROR: '-multiply_divided_intensity_into_RGB_red' needs 1 argument: scale but '0' is no valid divisor\n"},
  // an infinite divisor would make a scale of 0, which the option text could not carry
  {"-multiply_divided_intensity_into_RGB_red 1e39", "ERROR: '-multiply_divided_intensity_into_RGB_red' needs 1 argument: scale but 'inf' is no valid divisor\n"},
  {"-multiply_scaled_intensity_into_RGB_red 0", "ERROR: '-multiply_scaled_intensity_into_RGB_red' needs 1 argument: scale but '0' is no valid scale\n"},
  {"-multiply_scaled_intensity_into_RGB", "ERROR: '-multiply_scaled_intensity_into_RGB' needs 1 argument: scale\n"},
  {"-map_attribute_into_RGB 0", "ERROR: '-map_attribute_into_RGB' needs 2 arguments: attribute_index map_file_name.txt\n"},
  {"-load_attribute_from_text x f", "ERROR: '-load_attribute_from_text' needs 2 arguments: attribute_index attribute_file_name.txt but 'x' is no valid attribute_index\n"},
  {"-load_attribute_from_text 0 /nonexistent", "ERROR: '-load_attribute_from_text' needs text file with attribute values but '/nonexistent' cannot be opened\n"},
  {"-set_register 16 1", "ERROR: '-set_register' index of register 16 is out of valid [0,15] range\n"},
  {"-add_registers 0 1 16", "ERROR: '-add_registers' needs 3 arguments: input1 input2 output but 16 is out-of-range for output\n"},
  {"-multiply_registers 17 1 16", "ERROR: '-multiply_registers' needs 3 arguments: input1 input2 output but 17 is out-of-range for input1\n"},
  {"-add_registers 0 1 x", "ERROR: '-add_registers' needs 3 arguments: input1 input2 output but 'x' is no valid input3\n"},
  {"-copy_attribute_into_register 0", "ERROR: '-copy_attribute_into_register' needs 2 arguments: index of attribute, index of register\n"},
  {"-copy_attribute_into_register x 1", "ERROR: '-copy_attribute_into_register' 1st of 2 arguments index of attribute 'x' is no valid index\n"},
  {"-copy_attribute_into_register 0 y", "ERROR: '-copy_attribute_into_register' 2nd of 2 arguments index of register 'y' is no valid index\n"},
  {"-copy_attribute_into_register 0 16", "ERROR: '-copy_attribute_into_register' 2nd of 2 arguments index of register 16 is out of valid [0,15] range\n"},
  {"-copy_register_into_attribute 16 0", "ERROR: '-copy_register_into_attribute' 1st of 2 arguments index of register 16 is out of valid [0,15] range\n"},
  {"-copy_register_into_attribute 1 z", "ERROR: '-copy_register_into_attribute' 2nd of 2 arguments index of attribute 'z' is no valid index\n"},
  {"-copy_register_into_x 16", "ERROR: '-copy_register_into_x' index of register 16 is out of valid [0,15] range\n"},
  {"-copy_intensity_into_register", "ERROR: '-copy_intensity_into_register' needs 1 argument: index\n"},
};

class TransformMessage : public ::testing::TestWithParam<MessageCase> {};

// A failing option must make parse return false, print exactly the listed text and leave
// num_operations at 0, so an option rejected halfway adds nothing.
TEST_P(TransformMessage, PrintsExactly)
{
  const MessageCase& c = GetParam();
  // ArgVector supplies the argc and argv that parse takes, built from the case's option text.
  ArgVector args(c.args);
  LAStransform transform;
  // Capture has to begin before parse, and GetCapturedStderr below ends it and returns everything
  // written in between.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(transform.parse(args.argc(), args.argv.data())) << c.args;
  EXPECT_EQ(c.message, testing::internal::GetCapturedStderr());
  EXPECT_EQ(0u, transform.num_operations);
}

INSTANTIATE_TEST_SUITE_P(Malformed, TransformMessage, ::testing::ValuesIn(message_cases));

TEST(TransformFrame, ParsingStopsAtTheFirstErrorAndLeavesUnknownWords)
{
  // The first option parses, and the second fails on 'x', which ends parsing before -translate_z
  // is read.
  ArgVector args("-translate_x 1 -scale_y x -translate_z 1");
  LAStransform transform;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(transform.parse(args.argc(), args.argv.data()));
  // The call only ends the capture; the message itself is covered by the parameterised cases.
  testing::internal::GetCapturedStderr();
  // left() shows the words still unconsumed: everything from the failing option on stays, while
  // the consumed "-translate_x 1" is gone.
  EXPECT_EQ("-scale_y x -translate_z 1", args.left());
  EXPECT_EQ(1u, transform.num_operations);

  // A mix of unknown words and known options is parsed. The known options are consumed wherever
  // they stand, even after -filtered_transform, and the unknown ones stay behind for other
  // parsers.
  ArgVector unknown("-translate_w 5 -switch_B_G -multiply_scaled_intensity_into_RGB_purple 2 -filtered_transform -switch_G_B -set_classification_of_all 3");
  LAStransform t2;
  ASSERT_TRUE(t2.parse(unknown.argc(), unknown.argv.data()));
  EXPECT_EQ("-translate_w 5 -switch_B_G -multiply_scaled_intensity_into_RGB_purple 2", unknown.left());
  EXPECT_TRUE(t2.filtered);
  // get_command writes -set_classification_of_all back as -set_classification with the same value.
  EXPECT_EQ("-switch_G_B -set_classification 3 ", t2.get_command());

  // -h prints the usage text to stderr and still returns true. -h and every word after it stay
  // unparsed, so the -translate_y that follows is not read.
  ArgVector help("-translate_x 1 -h -translate_y 1");
  LAStransform t3;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(t3.parse(help.argc(), help.argv.data()));
  const std::string usage = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0u, usage.find("Transform coordinates.\n  -translate_x -2.5\n"));
  EXPECT_NE(std::string::npos, usage.find("  -classify_intensity_below_as 30 11 \n"));
  // The usage text is matched including a line that appears twice in a row.
  EXPECT_NE(std::string::npos, usage.find("  -change_user_data_from_to 23 26\n  -change_user_data_from_to 23 26\n"));
  EXPECT_NE(std::string::npos, usage.find("Transform attributes in \"Extra Bytes\".\n"));
  EXPECT_EQ("-h -translate_y 1", help.left());

  // -filtered_transform with no operation after it only sets the flag, and its word is consumed.
  ArgVector alone("-filtered_transform");
  LAStransform t4;
  ASSERT_TRUE(t4.parse(alone.argc(), alone.argv.data()));
  EXPECT_TRUE(t4.filtered);
  EXPECT_EQ(0u, t4.num_operations);
  EXPECT_EQ("", alone.left());
}

TEST(TransformFrame, OrderPointSourceAndRemove)
{
  TestPoint a, b;
  // At the default scale of 0.01, X = 100 is x = 1. Translating first gives (1 + 1) * 2 = 4,
  // stored as 400; scaling first gives 1 * 2 + 1 = 3, stored as 300.
  a.point.X = b.point.X = 100;   // x 1
  make_transform("-translate_x 1 -scale_x 2")->transform(&a.point);
  make_transform("-scale_x 2 -translate_x 1")->transform(&b.point);
  EXPECT_EQ(400, a.point.X);
  EXPECT_EQ(300, b.point.X);

  // set_point_source drops the parsed -set_point_source 7 and appends its own operation at the
  // end. Calling it again replaces that operation rather than adding a second one.
  auto t = make_transform("-set_point_source 7 -translate_x 1");
  t->set_point_source(5);
  EXPECT_EQ("-translate_x 1.000000 -set_point_source 5 ", t->get_command());
  t->set_point_source(6);
  EXPECT_EQ("-translate_x 1.000000 -set_point_source 6 ", t->get_command());
  // Removing a name that matches no operation leaves both operations in place. The name is given
  // without its leading dash.
  t->remove_operation("no_such_operation");
  EXPECT_EQ(2u, t->num_operations);
  t->remove_operation("translate_x");
  EXPECT_EQ("-set_point_source 6 ", t->get_command());
  // On a transform with no operations, set_point_source still adds one.
  LAStransform empty;
  empty.set_point_source(0);
  EXPECT_EQ("-set_point_source 0 ", empty.get_command());
}

TEST(TransformFrame, FilteredTransformAsksItsFilterAndResetsIt)
{
  auto t = make_transform("-translate_z 10");
  // The filter is made with new and handed to the transform, and the test never deletes it
  // afterwards.
  LASfilter* filter = new LASfilter();
  // A writable array is used because parse takes mutable text.
  char keep[] = "-keep_class 2";
  ASSERT_TRUE(filter->parse(keep));
  t->set_filter(filter);
  // The command lists the filter's options first, then -filtered_transform, then the operations
  // with their numbers printed in %f form.
  EXPECT_EQ("-keep_class 2 -filtered_transform -translate_z 10.000000 ", t->get_command());
  EXPECT_EQ(0x1u | 0x2u, t->decompress_selective()) << "the filter's fields are decoded too";
  TestPoint p;
  p.point.set_classification(5);
  // Class 5 fails -keep_class 2, so the point is left untouched and Z stays 0.
  t->transform(&p.point);
  EXPECT_EQ(0, p.point.Z);
  p.point.set_classification(2);
  // Class 2 passes, and +10 at scale 0.01 adds 1000 to Z.
  t->transform(&p.point);
  EXPECT_EQ(1000, p.point.Z);
  // The filter's first counter reads 1 after one rejected and one accepted point.
  EXPECT_EQ(1u, filter->counters[0]);
  // Handing over the same filter pointer a second time must leave it in place.
  t->set_filter(filter);
  EXPECT_EQ("-keep_class 2 -filtered_transform -translate_z 10.000000 ", t->get_command()) << "the filter it owns stays";

  // the text rebuilds filter and transform
  std::string command = t->get_command();
  // split_words needs a writable, NUL-terminated buffer, so the command string is copied.
  std::vector<char> text(command.begin(), command.end());
  text.push_back('\0');
  LASfilter rebuilt_filter;
  LAStransform rebuilt;
  std::vector<char*> words = optscan::split_words(text.data());
  // An empty word goes at index 0 in the program-name position, because parse reads the options
  // from index 1 on.
  words.insert(words.begin(), (char*)"");
  // Both parsers read the same word list, and each comes away with only its own options.
  ASSERT_TRUE(rebuilt_filter.parse((int)words.size(), words.data()));
  ASSERT_TRUE(rebuilt.parse((int)words.size(), words.data()));
  EXPECT_TRUE(rebuilt.filtered);
  EXPECT_EQ("-keep_class 2 ", rebuilt_filter.get_command());
  EXPECT_EQ("-translate_z 10.000000 ", rebuilt.get_command());

  // a stateful filter starts afresh when the transform is reset
  auto grid = make_transform("-translate_z 1");
  // -thin_with_grid 1 keeps only the first point that falls in each grid cell. The same point
  // passed twice therefore lands in the same cell the second time.
  LASfilter* thin = new LASfilter();
  char options[] = "-thin_with_grid 1";
  ASSERT_TRUE(thin->parse(options));
  grid->set_filter(thin);
  TestPoint q;
  // The first pass moves Z from 0 to 100. The second is rejected by the grid, and Z stays 100.
  grid->transform(&q.point);
  grid->transform(&q.point);
  EXPECT_EQ(100, q.point.Z) << "the second point of the cell is left alone";
  // reset() also clears the filter's grid, so the cell accepts a point again and Z reaches 200.
  grid->reset();
  grid->transform(&q.point);
  EXPECT_EQ(200, q.point.Z);
  // Clearing the filter with nullptr also clears the filtered flag.
  grid->set_filter(nullptr);
  EXPECT_FALSE(grid->filtered);
}

TEST(TransformFrame, RegistersAndOverflowsStartAgainAfterReset)
{
  // Register 0 grows by 1 for each point and is copied into intensity, so successive points get 1,
  // 2, 3. The third operation, -scale_z 1000, overflows on every point.
  auto t = make_transform("-translate_register 0 1 -copy_register_into_intensity 0 -scale_z 1000");
  TestPoint p;
  p.quantizer.z_scale_factor = 0.001;
  for (int k = 1; k <= 3; k++)
  {
    // With z_scale_factor 0.001, X... Z = 3000000 is z = 3000. Scaled by 1000 that is 3,000,000,
    // which needs raw 3,000,000,000 and is more than the I32 maximum of 2,147,483,647.
    p.point.Z = 3000000;   // z 3000, times 1000 does not fit
    t->transform(&p.point);
    EXPECT_EQ(k, p.point.intensity);
  }
  EXPECT_EQ(3.0, t->registers[0]);
  // Overflows are counted per operation; index 2 is -scale_z, the third parsed.
  EXPECT_EQ(3, t->operations[2]->overflow);
  // The stored value is 3,000,000,000 - 2^32 = -1,294,967,296.
  EXPECT_EQ((I32)(U32)3000000000u, p.point.Z) << "the low 32 bits";
  testing::internal::CaptureStderr();
  // The warning names the operation by its get_command text and gives the count.
  t->report_overflows();
  EXPECT_EQ("WARNING: total of 3 overflows caused by '-scale_z 1000.000000 '\n", testing::internal::GetCapturedStderr());
  // reset() zeroes both the registers and the per-operation overflow counts, so the report after
  // it prints nothing.
  t->reset();
  EXPECT_EQ(0.0, t->registers[0]);
  EXPECT_EQ(0, t->operations[2]->overflow);
  testing::internal::CaptureStderr();
  t->report_overflows();
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  // After the reset, register 0 counts from 0 again, so the next point gets intensity 1.
  t->transform(&p.point);
  EXPECT_EQ(1, p.point.intensity);
}

TEST(TransformFrame, StoreRoundsAwayFromTheOffsetAndCountsWhatDoesNotFit)
{
  TestPoint p;   // scale 0.01, offset 0
  struct Row { const char* options; I32 X; I32 expected; I64 overflows; };
  const Row rows[] = {
    {"-translate_x 0.005", 1, 2, 0},      // 0.015 / 0.01 = 1.5 exactly: 2
    {"-translate_x 0.005", -2, -2, 0},    // -0.015: -1.5 gives -2
    {"-translate_x 1e300", 0, 0, 1},      // far beyond 64 bits: defined, counted
    {"-translate_x 21474836.47", 0, 2147483647, 0},
    {"-translate_x 21474836.48", 0, -2147483647 - 1, 1},
    {"-add_attribute_to_z 0", 0, 0, 0},   // rows that store without counting
  };
  for (const Row& r : rows)
  {
    auto t = make_transform(r.options);
    p.point.X = r.X;
    t->transform(&p.point);
    EXPECT_EQ(r.expected, p.point.X) << r.options << " " << r.X;
    EXPECT_EQ(r.overflows, t->operations[0]->overflow) << r.options;
  }
  // NaN in a register: counted, stored as 0
  auto nan_register = make_transform("-set_register 0 nan -copy_register_into_x 0 -copy_register_into_intensity 0 -copy_register_into_user_data 0");
  p.point.intensity = 9;
  p.point.user_data = 9;
  nan_register->transform(&p.point);
  EXPECT_EQ(0, p.point.X);
  EXPECT_EQ(1, nan_register->operations[1]->overflow);
  EXPECT_EQ(0, p.point.intensity);
  EXPECT_EQ(0, p.point.user_data);

  // with a negative scale factor the side is chosen by v against the offset
  TestPoint n;
  // The point starts at X = 0, so x = 0. After +1.25, the quotient 1.25 / -0.5 is negative even
  // though the value lies above the offset.
  n.quantizer.x_scale_factor = -0.5;
  n.quantizer.x_offset = 0.0;
  n.point.X = 0;
  make_transform("-translate_x 1.25")->transform(&n.point);
  EXPECT_EQ(-2, n.point.X);   // q = -2.5, v >= offset: q + 0.5 = -2
}

TEST(TransformFrame, RandomOffsetsFollowTheGeneratorAndRestart)
{
  // Each point takes one draw from the generator. The draw gives an x offset in -3..3 and a y
  // offset in -2..2, applied to the raw integers.
  auto t = make_transform("-translate_raw_xy_at_random 3 2");
  TestPoint p;
  std::string offsets;
  for (int k = 0; k < 50; k++)
  {
    p.point.X = 0;
    p.point.Y = 0;
    t->transform(&p.point);
    offsets += std::to_string(p.point.X) + "," + std::to_string(p.point.Y) + " ";
  }
  // The Python oracle reproduces the generator from state 0. Each draw is ((s * 214013 + 2531011)
  // mod 2^32 >> 16) & 0x7FFF, and that 15-bit result is also the next state. Worked through, the
  // first draw is 38, which gives x = (4 % 7) - 3 = 1 and y = (0 % 5) - 2 = -2, so the offsets
  // string begins "1,-2".
  const std::string oracle = run_python(
    "s = 0; out = ''\n"
    "for k in range(50):\n"
    "  s = (((s * 214013 + 2531011) % 2**32) >> 16) & 0x7FFF\n"
    "  out += '%d,%d ' % (((s >> 3) % 7) - 3, ((s >> 6) % 5) - 2)\n"
    "print(out, end='')\n");
  EXPECT_EQ(oracle, offsets);
  // reset() restarts the generator at its first draw, so the next point repeats the first pair of
  // offsets.
  t->reset();
  p.point.X = 0;
  p.point.Y = 0;
  t->transform(&p.point);
  EXPECT_EQ(offsets.substr(0, offsets.find(' ')), std::to_string(p.point.X) + "," + std::to_string(p.point.Y));
}

// Values computed once with PROJ:
//   echo "3900000 900000 5000000 0" | cct -d 6 +proj=helmert +x=598.1 +y=73.7 +z=418.2
//        +rx=0.202 +ry=0.045 +rz=-2.455 +s=6.7 +convention=position_vector
//   echo "630000 4834000 0 0" | cct -d 6 +proj=affine +xoff=171.67 +yoff=736.26
//        +s11=0.99996519999040534 +s12=4.380483380397472e-06 +s21=-4.380483380397472e-06 +s22=0.99996519999040534
//   echo "630000 4834000 0 0" | cct -d 6 +proj=pipeline +step +proj=affine +xoff=-620000 +yoff=-4100000
//        +step +proj=affine +s11=0.96592582628906831 +s12=-0.25881904510252074 +s21=0.25881904510252074
//        +s22=0.96592582628906831 +step +proj=affine +xoff=620000 +yoff=4100000
TEST(TransformFrame, GeometryAgreesWithCct)
{
  struct Row { const char* options; F64 x, y, z; F64 ex, ey, ez; };
  const Row rows[] = {
    {"-transform_helmert 598.1,73.7,418.2,0.202,0.045,-2.455,6.7", 3900000, 900000, 5000000, 3900636.032868, 900028.414552, 5000451.730543},
    {"-transform_affine 0.9999652,0.903571,171.67,736.26", 630000, 4834000, 0, 630170.921251, 4834565.277049, 0},
    {"-rotate_xy 15.0 620000 4100000", 630000, 4834000, 0, 439686.079158, 4811577.746947, 0},
  };
  for (const Row& r : rows)
  {
    TestPoint p;
    // A quantum of 0.001 with the offsets set to the inputs makes raw 0 stand for the input point.
    // The 0.0011 tolerance allows about one quantum of rounding on each axis.
    p.quantizer.x_scale_factor = p.quantizer.y_scale_factor = p.quantizer.z_scale_factor = 0.001;
    // the offsets are the input coordinates, so the results fit the integers
    p.quantizer.x_offset = r.x;
    p.quantizer.y_offset = r.y;
    p.quantizer.z_offset = r.z;
    auto t = make_transform(r.options);
    t->transform(&p.point);
    EXPECT_NEAR(r.ex, p.point.get_x(), 0.0011) << r.options;
    EXPECT_NEAR(r.ey, p.point.get_y(), 0.0011) << r.options;
    EXPECT_NEAR(r.ez, p.point.get_z(), 0.0011) << r.options;
    // Only the first operation's count is checked; each row parses a single operation.
    EXPECT_EQ(0, t->operations[0]->overflow);
  }
}

// Adjusted standard GPS time is GPS seconds since 1980-01-06 minus 1e9;
// the week of 2024-03-15 12:00:00 is computed with Python's datetime.
TEST(TransformFrame, GpsWeekConversionsRoundTrip)
{
  // The script prints three numbers: the GPS week (t // 604800), the adjusted time (t - 1e9) and
  // the seconds into the week (t % 604800), the last two with one decimal.
  const std::string oracle = run_python(
    "import datetime\n"
    "t = (datetime.datetime(2024, 3, 15, 12) - datetime.datetime(1980, 1, 6)).total_seconds()\n"
    "print('%d %.1f %.1f' % (t // 604800, t - 1e9, t % 604800), end='')\n");
  unsigned week;
  double adjusted, seconds;
  ASSERT_EQ(3, sscanf(oracle.c_str(), "%u %lf %lf", &week, &adjusted, &seconds));
  TestPoint p;
  p.point.gps_time = adjusted;
  // -adjusted_to_week turns adjusted time into seconds within the week. -week_to_adjusted with the
  // week number adds the week back, and both results must match the oracle exactly.
  make_transform("-adjusted_to_week")->transform(&p.point);
  EXPECT_EQ(seconds, p.point.gps_time);
  make_transform(("-week_to_adjusted " + std::to_string(week)).c_str())->transform(&p.point);
  EXPECT_EQ(adjusted, p.point.gps_time);
  // far beyond week 3550 the arithmetic stays exact
  p.point.gps_time = 4000.0 * 604800 - 1e9 + 12.5;
  make_transform("-adjusted_to_week")->transform(&p.point);
  EXPECT_EQ(12.5, p.point.gps_time);
}

TEST(TransformFrame, MapFilesRampsAndValueFiles)
{
  testfiles::TempDir dir("transform");
  // The name contains a space, which tests quoting. The map has a CRLF line, the key 5 twice, and
  // a line whose key is 200 digits long.
  const std::string map = dir.write("my map.txt", "7 9\r\n300 1\n5 6\n5 8\n" + std::string(200, '1') + " 2\n");
  // The same map file serves all three map options, each name in double quotes.
  std::string options = "-map_user_data \"" + map + "\" -map_intensity \"" + map + "\" -map_point_source \"" + map + "\"";
  LAStransform t;
  std::vector<char> text(options.begin(), options.end());
  text.push_back('\0');
  // This parse overload takes the whole option text in one writable buffer.
  ASSERT_TRUE(t.parse(text.data()));
  EXPECT_EQ(3u, t.num_operations);
  TestPoint p;
  p.point.user_data = 7; p.point.intensity = 300; p.point.point_source_ID = 5;
  t.transform(&p.point);
  EXPECT_EQ(9, p.point.user_data);
  // The key 300 exceeds the range of user_data but not of intensity, so the intensity map uses its
  // line.
  EXPECT_EQ(1, p.point.intensity) << "300 is an intensity: its line maps it";
  EXPECT_EQ(8, p.point.point_source_ID) << "the later line wins";
  p.point.intensity = 7;
  t.transform(&p.point);
  // The CRLF-terminated first line is read, mapping intensity 7 to 9.
  EXPECT_EQ(9, p.point.intensity);
  // the quoted name survives the option text
  std::string command = t.get_command();
  // get_command writes each file name back inside double quotes, so the text parses again into
  // three operations.
  EXPECT_EQ("-map_user_data \"" + map + "\" -map_intensity \"" + map + "\" -map_point_source \"" + map + "\" ", command);
  LAStransform again;
  ASSERT_TRUE(again.parse(&command[0]));
  EXPECT_EQ(3u, again.num_operations);

  // The ramp file has a line that is not numbers and a 15.5 line with a blue of 300. The expected
  // colours below leave both out.
  const std::string ramp = dir.write("ramp.txt", "0 0 0 255\n10 10 10 10\nnot a line\n15.5 1 2 300\n20 255 0 0\n");
  // The value file has an empty line, a word, a line of 300 spaces and a last line with no
  // newline. Only the three numbers are taken.
  const std::string values = dir.write("values.txt", "1.5\n\nskip\n2.5\n" + std::string(300, ' ') + "\n3.5");
  LASattributer attributer;
  LASattribute list[1] = {LASattribute(LAS_ATTRIBUTE_F64, "height")};
  attributer.init_attributes(1, list);
  // Point format 1 is 28 bytes, and 36 leaves 8 extra bytes for the single F64 attribute.
  TestPoint a(1, 36);
  a.point.attributer = &attributer;
  // memcpy reads and writes the attribute without relying on the alignment of extra_bytes.
  auto set = [&](F64 v) { memcpy(a.point.extra_bytes, &v, 8); };
  auto get = [&]() { F64 v; memcpy(&v, a.point.extra_bytes, 8); return v; };

  auto colour = make_transform(("-map_attribute_into_RGB 0 " + ramp).c_str());
  struct Row { F64 value; int r, g, b; };
  // The expected colours fit the nearest listed value. 14 and 15 map to the 10 entry, the tie at
  // 15 going to the lower value, and 19 maps to the 20 entry. Values below the first entry or
  // above the last take the end colours.
  for (const Row& r : {Row{14, 10, 10, 10}, Row{15, 10, 10, 10}, Row{-3, 0, 0, 255}, Row{25, 255, 0, 0}, Row{19, 255, 0, 0}})
  {
    set(r.value);
    colour->transform(&a.point);
    EXPECT_EQ(r.r, a.point.rgb[0]) << r.value;
    EXPECT_EQ(r.g, a.point.rgb[1]) << r.value;
    EXPECT_EQ(r.b, a.point.rgb[2]) << r.value;
  }

  auto load = make_transform(("-load_attribute_from_text 0 " + values).c_str());
  std::string loaded;
  // Each point takes the next value from the file. Once the three values are used up, the
  // attribute keeps the -1.0 it was set to, and reset() starts reading from the first value again.
  for (int round = 0; round < 2; round++)
  {
    for (int k = 0; k < 4; k++)
    {
      set(-1.0);
      load->transform(&a.point);
      // to_string gives six decimals, and the first four characters are kept, so 1.5 shows as
      // "1.50" and -1 as "-1.0".
      loaded += std::to_string(get()).substr(0, 4) + " ";
    }
    load->reset();
  }
  EXPECT_EQ("1.50 2.50 3.50 -1.0 1.50 2.50 3.50 -1.0 ", loaded);
}

TEST(TransformFrame, AttributeOperationsOfEveryKind)
{
  LASattributer attributer;
  // The U16 attribute stores (value - 100) / 0.01, so a stored 2345 stands for 123.45.
  LASattribute list[3] = {LASattribute(LAS_ATTRIBUTE_I32, "i32"), LASattribute(LAS_ATTRIBUTE_U32, "u32"), LASattribute(LAS_ATTRIBUTE_U16, "cm")};
  list[2].options = LAS_ATTRIBUTE_OPTION_SCALE | LAS_ATTRIBUTE_OPTION_OFFSET;
  list[2].scale[0] = 0.01;
  list[2].offset[0] = 100.0;
  attributer.init_attributes(3, list);
  // The 10 extra bytes after the 28-byte format-1 record hold the I32 at offset 0, the U32 at 4
  // and the U16 at 8.
  TestPoint p(1, 28 + 10);
  p.point.attributer = &attributer;
  auto i32 = [&]() { I32 v; memcpy(&v, p.point.extra_bytes, 4); return v; };
  auto u32 = [&]() { U32 v; memcpy(&v, p.point.extra_bytes + 4, 4); return v; };
  auto cm = [&]() { U16 v; memcpy(&v, p.point.extra_bytes + 8, 2); return v; };

  // -2.6 is stored in the I32 as -3 and in the U32 as 0, since it cannot go below zero.
  make_transform("-set_attribute 0 -2.6 -set_attribute 1 -2.6")->transform(&p.point);
  EXPECT_EQ(-3, i32());
  EXPECT_EQ(0u, u32());
  make_transform("-set_attribute 0 5 -scale_attribute 0 2.5 -translate_attribute 0 -0.5")->transform(&p.point);
  EXPECT_EQ(13, i32());   // 12.5 stored as 13, then 13 - 0.5 stored as 13
  p.point.user_data = 77;
  p.point.intensity = 4000;
  make_transform("-copy_user_data_into_attribute 0 -copy_intensity_into_attribute 1")->transform(&p.point);
  EXPECT_EQ(77, i32());
  EXPECT_EQ(4000u, u32());
  // Z = 12345 at scale 0.01 is 123.45, and (123.45 - 100) / 0.01 stores 2345 in the scaled
  // attribute.
  p.point.Z = 12345;   // z 123.45
  make_transform("-copy_z_into_attribute 2")->transform(&p.point);
  EXPECT_EQ(2345, cm());
  p.point.Z = 0;
  // The U16 attribute brings back 123.45, which is Z = 12345. Then the I32 value 77 times -1
  // subtracts 77, or 7700 raw.
  auto into_z = make_transform("-copy_attribute_into_z 2 -add_scaled_attribute_to_z 0 -1");
  into_z->transform(&p.point);
  EXPECT_EQ(12345 - 7700, p.point.Z);
  // Attribute 1 is 4000, so x = 4000 gives X = 400000. Attribute 0 is 77, so Y is 7700 and
  // intensity and point source are 77. user_data cannot hold 4000 and gets 255.
  make_transform("-copy_attribute_into_x 1 -copy_attribute_into_y 0 -copy_attribute_into_intensity 0 -copy_attribute_into_user_data 1 -copy_attribute_into_point_source 0")->transform(&p.point);
  EXPECT_EQ(400000, p.point.X);
  EXPECT_EQ(7700, p.point.Y);
  EXPECT_EQ(77, p.point.intensity);
  EXPECT_EQ(255, p.point.user_data);
  EXPECT_EQ(77, p.point.point_source_ID);
  p.point.user_data = 250;
  // 250 + 77 = 327 is not clamped here; it keeps its low eight bits, which are 71.
  make_transform("-add_scaled_attribute_to_user_data 0 1")->transform(&p.point);
  EXPECT_EQ((250 + 77) & 0xFF, p.point.user_data) << "the low eight bits";
  // 77 exceeds 76, so the point gets class 33. Register 4 then carries the U32's 4000 into the I32
  // attribute.
  make_transform("-classify_attribute_above_as 0 76 33 -copy_attribute_into_register 1 4 -copy_register_into_attribute 4 0")->transform(&p.point);
  EXPECT_EQ(33, p.point.extended_classification);
  EXPECT_EQ(4000, i32());
  // the F32 scale of the attribute operations
  make_transform("-set_attribute 0 10 -scale_attribute 0 0.7")->transform(&p.point);
  EXPECT_EQ(7, i32());
}

// LAS 1.4 points: scan angle operations act on the extended angle (which a
// LAS 1.4 record stores), classes above 31 live in the extended class only.
TEST(TransformFrame, Las14Points)
{
  // TestPoint with format 6 gives an extended scan angle in units of 0.006 degrees, so 2500 is 15
  // degrees and 1000 is 6 degrees.
  TestPoint t(6);
  LASpoint& p = t.point;
  struct Row { const char* options; I16 ext; I16 expected_ext; I8 expected_rank; };
  const Row rows[] = {
    {"-set_scan_angle 15", 0, 2500, 15},
    {"-set_scan_angle -180", 0, -30000, -128},
    {"-scale_scan_angle 2", 1000, 2000, 12},            // 6 degrees into 12
    {"-translate_scan_angle -5", 1000, 167, 1},         // 6 - 5 = 1 degree
    {"-translate_then_scale_scan_angle 1 2", 500, 1333, 8},   // (3 + 1) * 2 = 8 degrees
  };
  for (const Row& r : rows)
  {
    p.extended_scan_angle = r.ext;
    make_transform(r.options)->transform(&p);
    EXPECT_EQ(r.expected_ext, p.extended_scan_angle) << r.options;
    EXPECT_EQ(r.expected_rank, p.scan_angle_rank) << r.options;
  }
  // -2500 is -15 degrees, and its absolute value of 15 in bins of 5 gives point source 3.
  p.extended_scan_angle = -2500;
  make_transform("-bin_abs_scan_angle_into_point_source 5")->transform(&p);
  EXPECT_EQ(3, p.point_source_ID);

  p.extended_classification = 40;
  p.set_classification(0);
  make_transform("-change_classification_from_to 0 2")->transform(&p);
  EXPECT_EQ(40, p.extended_classification) << "class 0 does not stand for class 40";
  make_transform("-copy_user_data_into_classification")->transform(&p);
  p.user_data = 45;
  make_transform("-copy_user_data_into_classification")->transform(&p);
  EXPECT_EQ(45, p.extended_classification);
  // Class 45 is above 31, so only the extended class holds it and the legacy classification reads
  // 0.
  EXPECT_EQ(0, p.get_classification());

  // With both counts at zero, -repair_zero_returns sets both to 1.
  p.set_extended_number_of_returns(0);
  p.set_extended_return_number(0);
  make_transform("-repair_zero_returns")->transform(&p);
  EXPECT_EQ(1, p.get_extended_number_of_returns());
  EXPECT_EQ(1, p.get_extended_return_number());
}
} // namespace

// What a transform does to a box: where its effect follows from the box, the
// box it gives is the one of the points it delivers, stored on their quantum
// (the corners of the box and points inside it, transformed one by one, span
// it exactly); where only the points tell, it says so and leaves the box
// alone; a transform of other fields keeps it.
TEST(TransformBox, MovedBoxIsTheBoxOfTheTransformedPoints)
{
  const struct
  {
    const char* options;
    U32 effect;
  } rows[] = {
    {"-translate_x 1000", LAS_BOX_MOVED},
    {"-translate_xyz 0.005 -3.333 250", LAS_BOX_MOVED},
    {"-translate_then_scale_y -4834000 -2", LAS_BOX_MOVED},
    {"-scale_xyz 0.5 -0.3 1.001", LAS_BOX_MOVED},
    {"-clamp_z 5 20", LAS_BOX_MOVED},
    {"-clamp_z_below 12.5 -clamp_z_above 12.7", LAS_BOX_MOVED},
    {"-translate_z 5 -scale_z 0.3048", LAS_BOX_MOVED},
    {"-transform_helmert 1,2,3", LAS_BOX_MOVED},
    {"-translate_intensity 5 -set_classification 2", LAS_BOX_KEPT},
    {"-rotate_xy 30 630100 4834100", LAS_BOX_UNKNOWN},
    {"-transform_affine 1,100,10,10", LAS_BOX_UNKNOWN},
    {"-transform_helmert 1,2,3,4,5,6,7", LAS_BOX_UNKNOWN},
    {"-switch_x_y", LAS_BOX_UNKNOWN},
    {"-copy_intensity_into_z", LAS_BOX_UNKNOWN},
    {"-translate_raw_x 5", LAS_BOX_UNKNOWN},
    {"-clamp_z 20 5", LAS_BOX_UNKNOWN},
    {"-translate_x 1e8", LAS_BOX_UNKNOWN},   // the points wrap past the integers
    {"-keep_class 2 -filtered_transform -translate_x 5", LAS_BOX_UNKNOWN},
    {"-translate_x 5 -translate_intensity 5", LAS_BOX_MOVED},
  };
  // The point's offsets match offset[] below, and the scale keeps the default of 0.01 that scale[]
  // also states.
  TestPoint p;
  p.quantizer.x_offset = 630000.0;
  p.quantizer.y_offset = 4834000.0;
  const F64 scale[3] = {0.01, 0.01, 0.01}, offset[3] = {630000.0, 4834000.0, 0.0};
  // The raw bounds give the box x 630000.04..630199.76, y 4834000.05..4834199.51 and z
  // 0.03..29.95.
  const I32 lo[3] = {4, 5, 3}, hi[3] = {19976, 19951, 2995};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.options);
    // The same words go to a new filter and to the transform. The filter is handed over only when
    // the transform reads -filtered_transform; otherwise the test deletes it.
    std::unique_ptr<LAStransform> t(new LAStransform());
    {
      ArgVector args(row.options);
      LASfilter* filter = new LASfilter();
      ASSERT_TRUE(filter->parse(args.argc(), args.argv.data()));
      ASSERT_TRUE(t->parse(args.argc(), args.argv.data()));
      if (t->filtered) t->set_filter(filter);
      else delete filter;
    }
    F64 min[3], max[3];
    for (U32 a = 0; a < 3; a++)
    {
      min[a] = scale[a] * lo[a] + offset[a];
      max[a] = scale[a] * hi[a] + offset[a];
    }
    const F64 before[6] = {min[0], min[1], min[2], max[0], max[1], max[2]};
    // transform_box rewrites min and max in place and returns which of the three effects applies.
    ASSERT_EQ(t->transform_box(scale, offset, min, max), row.effect);
    // For any effect other than moved, the box must come back bit for bit as it was.
    if (row.effect != LAS_BOX_MOVED)
    {
      const F64 after[6] = {min[0], min[1], min[2], max[0], max[1], max[2]};
      for (int k = 0; k < 6; k++) EXPECT_EQ(after[k], before[k]);
      continue;
    }
    // the corners and a few points inside, as the transform delivers them
    F64 got[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    // Points 0 to 7 are the corners, with bit 0 picking x, bit 1 picking y and bit 2 picking z.
    // Points 8 to 10 step inward; for c = 10 the raw values are 9974, 12315 and 2113, all inside
    // the bounds.
    for (int c = 0; c < 11; c++)
    {
      const I32 in[3] = {c < 8 ? ((c & 1) ? hi[0] : lo[0]) : lo[0] + 997 * c, c < 8 ? ((c & 2) ? hi[1] : lo[1]) : lo[1] + 1231 * c,
                         c < 8 ? ((c & 4) ? hi[2] : lo[2]) : lo[2] + 211 * c};
      p.point.X = in[0];
      p.point.Y = in[1];
      p.point.Z = in[2];
      // Class 2 is set so that a filtered row would let the point through; the transform's own
      // -set_classification does not change that.
      p.point.set_classification(2);
      t->transform(&p.point);
      const F64 v[3] = {p.point.get_x(), p.point.get_y(), p.point.get_z()};
      for (int a = 0; a < 3; a++)
      {
        got[a] = std::min(got[a], v[a]);
        got[3 + a] = std::max(got[3 + a], v[a]);
      }
    }
    // Exact equality means the reported box is the span of what the points store after the
    // transform, including swapped ends under a negative scale and the limits set by clamping.
    for (int a = 0; a < 3; a++)
    {
      EXPECT_EQ(min[a], got[a]) << "axis " << a;
      EXPECT_EQ(max[a], got[3 + a]) << "axis " << a;
    }
  }
}
