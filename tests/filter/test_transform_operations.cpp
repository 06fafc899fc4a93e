/*
 * Tests each transform keyword of LAStransform on one fixed point. Each row of the case table
 * gives the option words, the command text the parsed transform must report, an optional change to
 * the base point and a check of the result. The parameterised test parses the words, transforms a
 * point built by Fixture and base, checks the point, then tests changes_z and transform_box
 * against the raw coordinates before and after. It then parses the reported command text into a
 * second transform and applies it to a fresh point with the same setup, so the text must reproduce
 * the operation field for field. A second test lists option strings whose changes_z answer follows
 * from the operations alone.
 */
#include <ostream>
// Every transform keyword: a point before and after, the option text, and
// the same result after the option text was parsed again.
#include <gtest/gtest.h>

#include "filter/lastransform.hpp"
#include "filter_test_util.hpp"

#include <cstring>

namespace
{
// Runs on the point after base has filled it, so a row writes only the fields it departs from, for
// example a Z of 2147483647 to make translate_raw_z wrap.
typedef void (*Setup)(LASpoint& p);
// Gets the transformed point read-only and reports only through EXPECT macros, so one failing row
// does not stop the other checks.
typedef void (*Check)(const LASpoint& p);

// One row of the cases table; the test reads all four fields for every row.
struct OperationCase
{
  // Words split into an argument vector and given to parse; every word must be consumed.
  const char* args;
  // Exact text get_command must return after the first parse and after the reparse. Aliases come
  // back as one keyword (-set_extended_classification as -set_classification, -scale_rgb as
  // -scale_RGB), each operation ends with a space, and many floating arguments are printed with
  // six decimals.
  const char* command;
  Setup setup;   // changes to the base point (may be nullptr)
  // Never null: the test calls it unconditionally, unlike setup.
  Check check;
};

// Test names show the option text rather than the bytes of the case.
void PrintTo(const OperationCase& c, std::ostream* os)
{
  // Keeps letters, digits, underscore, dot, minus and space and prints every other byte as an
  // underscore; the cast to unsigned char keeps isalnum defined for bytes above 127.
  for (const char* p = c.args; *p; p++) *os << ((isalnum((unsigned char)*p) || strchr("_.- ", *p)) ? *p : '_');
}

// The base point of every row (scale 0.25, so x 1, y 2, z 3).
void base(LASpoint& p)
{
  // The rotate_xy row turns (1, 2) by 90 degrees into (-2, 1), so X -8 and Y 4; the register row
  // sets y 4834567.25, which at scale 0.25 is Y 19338269.
  p.X = 4; p.Y = 8; p.Z = 12;
  // Intensity 10 drives several rows: translate_then_scale_intensity 0.5 3.1 gives 10.5 * 3.1 =
  // 32.55, stored as 32; multiply_scaled_intensity_into_RGB_red 0.5 gives 10 * 0.5 * 100 = 500 in
  // red.
  p.intensity = 10;
  // User data 3 feeds the register chain: 3 plus point source 7 is 10, times 7 is 70, which at z
  // scale 0.25 is Z 280.
  p.user_data = 3;
  // Point source 7 is what the change_point_source_from_to 7 1024 row matches; the split row turns
  // it into point source 1 and scanner channel 3.
  p.point_source_ID = 7;
  // Legacy and extended classification both start at 5, so rows that check both see them agree
  // unless the operation separates them, as a class of 40 does, which leaves the legacy value 0.
  p.set_classification(5);
  p.extended_classification = 5;
  // Base scan angle -10: scaling by 20 gives -200, held at -128; translate_then_scale 1 2 gives
  // (-10 + 1) * 2 = -18; -set_scan_angle -12.5 is stored as -13.
  p.scan_angle_rank = -10;
  // GPS time 10.5: week_to_adjusted 1671 gives 1671 * 604800 - 1e9 + 10.5 = 10620810.5; binning by
  // 5 gives point source 2; binning into intensity by 0.0001 gives 105000, which the row expects
  // modulo 65536.
  p.gps_time = 10.5;
  p.rgb[0] = 100; p.rgb[1] = 200; p.rgb[2] = 50; p.rgb[3] = 77;
  // Channel 2 is what the copy_scanner_channel rows read and what the merge row adds to the
  // shifted point source.
  p.set_extended_scanner_channel(2);
  // Return 1 of 2 is the point the change_return_number_from_to and
  // change_number_of_returns_from_to rows match.
  p.set_return_number(1);
  p.set_number_of_returns(2);
}

// The NIR channel defaults to 77, the base value, so a row that does not touch NIR still proves it
// unchanged.
void rgb_is(const LASpoint& p, int r, int g, int b, int nir = 77)
{
  EXPECT_EQ(r, p.rgb[0]); EXPECT_EQ(g, p.rgb[1]); EXPECT_EQ(b, p.rgb[2]); EXPECT_EQ(nir, p.rgb[3]);
}

// Rows are grouped by the field they write; each check states the raw value after the transform.
// Several rows prove boundaries: classify_z_above_as 3 leaves z 3 alone while
// classify_z_between_as 3 3 classifies it, so above is strict and between includes its ends. A
// point with no attributes classifies as if its attribute were 0 (below 1, above -1), while
// attribute writes leave it unchanged. Colour rows show scale_RGB_up wrapping 300 * 256 to 16 bits
// and scale_RGB_to_16bit leaving a colour with a channel above 255 as it is.
const OperationCase cases[] = {
  // scaled coordinates
  {"-translate_x 1", "-translate_x 1.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(8, p.X); }},
  {"-translate_y -0.5", "-translate_y -0.500000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(6, p.Y); }},
  {"-translate_z 2.25", "-translate_z 2.250000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(21, p.Z); }},
  {"-translate_xyz 1 2 3", "-translate_xyz 1.000000 2.000000 3.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(8, p.X); EXPECT_EQ(16, p.Y); EXPECT_EQ(24, p.Z); }},
  {"-translate_then_scale_x 1 2", "-translate_then_scale_x 1.000000 2.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(16, p.X); }},
  {"-translate_then_scale_y 1 2", "-translate_then_scale_y 1.000000 2.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(24, p.Y); }},
  {"-translate_then_scale_z -1 0.5", "-translate_then_scale_z -1.000000 0.500000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(4, p.Z); }},
  {"-scale_x 2", "-scale_x 2.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(8, p.X); }},
  {"-scale_y 3", "-scale_y 3.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(24, p.Y); }},
  {"-scale_z 0.5", "-scale_z 0.500000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(6, p.Z); }},
  {"-scale_xyz 2 2 0.5", "-scale_xyz 2.000000 2.000000 0.500000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(8, p.X); EXPECT_EQ(16, p.Y); EXPECT_EQ(6, p.Z); }},
  {"-rotate_xy 90 0 0", "-rotate_xy 90.000000 0.000000 0.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(-8, p.X); EXPECT_EQ(4, p.Y); }},
  {"-rotate_xz 90 0 0", "-rotate_xz 90.000000 0.000000 0.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(-12, p.X); EXPECT_EQ(4, p.Z); }},
  {"-rotate_yz 90 0 0", "-rotate_yz 90.000000 0.000000 0.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(-12, p.Y); EXPECT_EQ(8, p.Z); }},
  {"-transform_helmert 1,2,3", "-translate_xyz 1.000000 2.000000 3.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(8, p.X); EXPECT_EQ(16, p.Y); EXPECT_EQ(24, p.Z); }},
  {"-transform_affine 1,0,10,20", "-transform_affine 1.000000,0.000000,10.000000,20.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(44, p.X); EXPECT_EQ(88, p.Y); }},
  {"-clamp_z 0 2", "-clamp_z 0.000000 2.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(8, p.Z); }},
  {"-clamp_z 5 7", "-clamp_z 5.000000 7.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(20, p.Z); }},
  {"-clamp_z_below 5", "-clamp_z_below 5.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(20, p.Z); }},
  {"-clamp_z_above 2", "-clamp_z_above 2.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(8, p.Z); }},
  {"-switch_x_y", "-switch_x_y ", nullptr, [](const LASpoint& p) { EXPECT_EQ(8, p.X); EXPECT_EQ(4, p.Y); }},
  {"-switch_x_z", "-switch_x_z ", nullptr, [](const LASpoint& p) { EXPECT_EQ(12, p.X); EXPECT_EQ(4, p.Z); }},
  {"-switch_y_z", "-switch_y_z ", nullptr, [](const LASpoint& p) { EXPECT_EQ(12, p.Y); EXPECT_EQ(8, p.Z); }},
  {"-copy_attribute_into_x 0", "-copy_attribute_into_x 0 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(0, p.X); }},
  {"-copy_attribute_into_y 1", "-copy_attribute_into_y 1 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(0, p.Y); }},
  {"-copy_attribute_into_z 2", "-copy_attribute_into_z 2 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(0, p.Z); }},
  {"-add_attribute_to_z 1", "-add_attribute_to_z 1 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(12, p.Z); }},
  {"-add_scaled_attribute_to_z 1 -1.2", "-add_scaled_attribute_to_z 1 -1.200000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(12, p.Z); }},
  {"-copy_intensity_into_z", "-copy_intensity_into_z ", nullptr, [](const LASpoint& p) { EXPECT_EQ(40, p.Z); }},
  {"-copy_user_data_into_z", "-copy_user_data_into_z ", nullptr, [](const LASpoint& p) { EXPECT_EQ(12, p.Z); }},

  // raw coordinates (wrapping in 32 bits)
  {"-translate_raw_x 5", "-translate_raw_x 5 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(9, p.X); }},
  {"-translate_raw_y -3", "-translate_raw_y -3 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.Y); }},
  {"-translate_raw_z 1", "-translate_raw_z 1 ", [](LASpoint& p) { p.Z = 2147483647; }, [](const LASpoint& p) { EXPECT_EQ(-2147483647 - 1, p.Z); }},
  {"-translate_raw_xyz 1 1 0", "-translate_raw_xyz 1 1 0 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.X); EXPECT_EQ(9, p.Y); EXPECT_EQ(12, p.Z); }},
  {"-translate_raw_xy_at_random 0 0", "-translate_raw_xy_at_random 0 0 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(4, p.X); EXPECT_EQ(8, p.Y); }},
  {"-clamp_raw_z 0 10", "-clamp_raw_z 0 10 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(10, p.Z); }},
  {"-clamp_raw_z 20 30", "-clamp_raw_z 20 30 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(20, p.Z); }},

  // intensity (the scale and offset rows compute in F32: 10 * 0.7f is 7)
  {"-set_intensity 7", "-set_intensity 7 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(7, p.intensity); }},
  {"-scale_intensity 0.7", "-scale_intensity 0.7 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(7, p.intensity); }},
  {"-translate_intensity 100", "-translate_intensity 100 ", [](LASpoint& p) { p.intensity = 65500; }, [](const LASpoint& p) { EXPECT_EQ(65535, p.intensity); }},
  {"-translate_intensity -100", "-translate_intensity -100 ", [](LASpoint& p) { p.intensity = 50; }, [](const LASpoint& p) { EXPECT_EQ(0, p.intensity); }},
  {"-translate_then_scale_intensity 0.5 3.1", "-translate_then_scale_intensity 0.5 3.1 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(32, p.intensity); }},
  {"-clamp_intensity 0 5", "-clamp_intensity 0 5 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.intensity); }},
  {"-clamp_intensity 20 30", "-clamp_intensity 20 30 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(20, p.intensity); }},
  {"-clamp_intensity_below 20", "-clamp_intensity_below 20 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(20, p.intensity); }},
  {"-clamp_intensity_above 5", "-clamp_intensity_above 5 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.intensity); }},
  {"-copy_attribute_into_intensity 0", "-copy_attribute_into_intensity 0 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(0, p.intensity); }},
  {"-bin_gps_time_into_intensity 0.5", "-bin_gps_time_into_intensity 0.500000 ", [](LASpoint& p) { p.gps_time = 10.3; }, [](const LASpoint& p) { EXPECT_EQ(21, p.intensity); }},
  {"-bin_gps_time_into_intensity 0.0001", "-bin_gps_time_into_intensity 0.000100 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(105000 % 65536, p.intensity); }},
  {"-copy_RGB_into_intensity", "-copy_RGB_into_intensity ", nullptr, [](const LASpoint& p) { EXPECT_EQ(153, p.intensity); }},
  {"-copy_R_into_intensity", "-copy_R_into_intensity ", nullptr, [](const LASpoint& p) { EXPECT_EQ(100, p.intensity); }},
  {"-copy_G_into_intensity", "-copy_G_into_intensity ", nullptr, [](const LASpoint& p) { EXPECT_EQ(200, p.intensity); }},
  {"-copy_B_into_intensity", "-copy_B_into_intensity ", nullptr, [](const LASpoint& p) { EXPECT_EQ(50, p.intensity); }},
  {"-copy_NIR_into_intensity", "-copy_NIR_into_intensity ", nullptr, [](const LASpoint& p) { EXPECT_EQ(77, p.intensity); }},

  // scan angle of a legacy point (clamped to the I8 range)
  {"-set_scan_angle -12.5", "-set_scan_angle -12.5 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(-13, p.scan_angle_rank); }},
  {"-set_scan_angle 150", "-set_scan_angle 150 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(127, p.scan_angle_rank); }},
  {"-scale_scan_angle 2", "-scale_scan_angle 2 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(-20, p.scan_angle_rank); }},
  {"-scale_scan_angle 20", "-scale_scan_angle 20 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(-128, p.scan_angle_rank); }},
  {"-translate_scan_angle -5", "-translate_scan_angle -5 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(-15, p.scan_angle_rank); }},
  {"-translate_then_scale_scan_angle 1 2", "-translate_then_scale_scan_angle 1 2 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(-18, p.scan_angle_rank); }},

  // classification
  {"-set_classification 6", "-set_classification 6 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(6, p.get_classification()); EXPECT_EQ(6, p.extended_classification); }},
  {"-set_classification 40", "-set_classification 40 ", [](LASpoint& p) { p.set_synthetic_flag(1); },
   [](const LASpoint& p) { EXPECT_EQ(0, p.get_classification()); EXPECT_EQ(40, p.extended_classification); EXPECT_EQ(1, p.get_synthetic_flag()); }},
  {"-set_extended_classification 41", "-set_classification 41 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(41, p.extended_classification); }},
  {"-change_classification_from_to 5 2", "-change_classification_from_to 5 2 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(2, p.get_classification()); EXPECT_EQ(2, p.extended_classification); }},
  {"-change_classification_from_to 6 2", "-change_classification_from_to 6 2 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.get_classification()); }},
  {"-change_extended_classification_from_to 40 2", "-change_classification_from_to 40 2 ", [](LASpoint& p) { p.set_classification(0); p.extended_classification = 40; },
   [](const LASpoint& p) { EXPECT_EQ(2, p.get_classification()); EXPECT_EQ(2, p.extended_classification); }},
  {"-move_ancient_to_extended_classification", "-move_ancient_to_extended_classification ",
   [](LASpoint& p) { p.classification_byte = 0x80 | 3; p.set_extended_classification_flags(0xF); },
   [](const LASpoint& p) { EXPECT_EQ(0, p.classification_byte); EXPECT_EQ(131, p.extended_classification); EXPECT_EQ(0x8, p.get_extended_classification_flags()); }},
  {"-classify_z_below_as 5 7", "-classify_z_below_as 5.000000 7 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(7, p.get_classification()); }},
  {"-classify_z_above_as 3 7", "-classify_z_above_as 3.000000 7 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.get_classification()); }},
  {"-classify_z_between_as 3 3 4", "-classify_z_between_as 3.000000 3.000000 4 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(4, p.get_classification()); }},
  {"-classify_intensity_below_as 11 9", "-classify_intensity_below_as 11 9 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(9, p.get_classification()); }},
  {"-classify_intensity_above_as 10 9", "-classify_intensity_above_as 10 9 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.get_classification()); }},
  {"-classify_intensity_between_as 10 10 15", "-classify_intensity_between_as 10 10 15 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(15, p.get_classification()); }},
  {"-classify_attribute_below_as 0 1 7", "-classify_attribute_below_as 0 1.000000 7 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(7, p.get_classification()); }},
  // an index read with "%u" and written with "%d" reads back the same
  {"-classify_attribute_below_as 4294967295 1 7", "-classify_attribute_below_as -1 1.000000 7 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(7, p.get_classification()); }},
  {"-classify_attribute_above_as 0 -1 7", "-classify_attribute_above_as 0 -1.000000 7 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(7, p.get_classification()); }},
  {"-classify_attribute_between_as 1 -1 1 200", "-classify_attribute_between_as 1 -1.000000 1.000000 200 ", nullptr,
   [](const LASpoint& p) { EXPECT_EQ(0, p.get_classification()); EXPECT_EQ(200, p.extended_classification); }},
  {"-copy_user_data_into_classification", "-copy_user_data_into_classification ", nullptr, [](const LASpoint& p) { EXPECT_EQ(3, p.get_classification()); }},
  {"-copy_user_data_into_classification", "-copy_user_data_into_classification ", [](LASpoint& p) { p.user_data = 40; }, [](const LASpoint& p) { EXPECT_EQ(5, p.get_classification()); EXPECT_EQ(5, p.extended_classification); }},
  {"-copy_intensity_into_classification", "-copy_intensity_into_classification ", [](LASpoint& p) { p.intensity = 256 + 9; }, [](const LASpoint& p) { EXPECT_EQ(9, p.get_classification()); }},

  // flags, scanner channel, returns
  {"-set_withheld_flag 1", "-set_withheld_flag 1 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(1, p.get_withheld_flag()); EXPECT_EQ(4, p.get_extended_classification_flags()); }},
  {"-set_synthetic_flag 1", "-set_synthetic_flag 1 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(1, p.get_synthetic_flag()); EXPECT_EQ(1, p.get_extended_classification_flags()); }},
  {"-set_keypoint_flag 1", "-set_keypoint_flag 1 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(1, p.get_keypoint_flag()); EXPECT_EQ(2, p.get_extended_classification_flags()); }},
  {"-set_keypoint_flag 0", "-set_keypoint_flag 0 ", [](LASpoint& p) { p.set_keypoint_flag(1); p.set_extended_classification_flags(0xF); },
   [](const LASpoint& p) { EXPECT_EQ(0, p.get_keypoint_flag()); EXPECT_EQ(0xD, p.get_extended_classification_flags()); }},
  {"-set_extended_overlap_flag 1", "-set_overlap_flag 1 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(8, p.get_extended_classification_flags()); EXPECT_EQ(5, p.classification_byte); }},
  {"-set_scan_direction_flag 1", "-set_scan_direction_flag 1 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(1, p.get_scan_direction_flag()); }},
  {"-set_edge_of_flight_line 1", "-set_edge_of_flight_line 1 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(1, p.get_edge_of_flight_line()); }},
  {"-set_extended_scanner_channel 3", "-set_scanner_channel 3 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(3, p.get_extended_scanner_channel()); }},
  {"-copy_user_data_into_scanner_channel", "-copy_user_data_into_scanner_channel ", [](LASpoint& p) { p.user_data = 7; }, [](const LASpoint& p) { EXPECT_EQ(3, p.get_extended_scanner_channel()); }},
  {"-set_return_number 3", "-set_return_number 3 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(3, p.get_return_number()); }},
  {"-set_extended_return_number 10", "-set_extended_return_number 10 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(10, p.get_extended_return_number()); }},
  {"-set_number_of_returns 5", "-set_number_of_returns 5 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.get_number_of_returns()); }},
  {"-set_extended_number_of_returns 15", "-set_extended_number_of_returns 15 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(15, p.get_extended_number_of_returns()); }},
  {"-change_return_number_from_to 1 2", "-change_return_number_from_to 1 2 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(2, p.get_return_number()); }},
  {"-change_extended_return_number_from_to 1 8", "-change_extended_return_number_from_to 1 8 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(8, p.get_extended_return_number()); }},
  {"-change_number_of_returns_from_to 2 3", "-change_number_of_returns_from_to 2 3 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(3, p.get_number_of_returns()); }},
  {"-change_extended_number_of_returns_from_to 1 10", "-change_extended_number_of_returns_from_to 1 10 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(10, p.get_extended_number_of_returns()); }},
  {"-repair_zero_returns", "-repair_zero_returns ", [](LASpoint& p) { p.set_return_number(0); p.set_number_of_returns(0); },
   [](const LASpoint& p) { EXPECT_EQ(1, p.get_return_number()); EXPECT_EQ(1, p.get_number_of_returns()); }},

  // user data
  {"-set_user_data 200", "-set_user_data 200 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(200, p.user_data); }},
  {"-scale_user_data 1.5", "-scale_user_data 1.5 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(4, p.user_data); }},
  {"-scale_user_data 100", "-scale_user_data 100 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(255, p.user_data); }},
  {"-change_user_data_from_to 3 26", "-change_user_data_from_to 3 26 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(26, p.user_data); }},
  {"-copy_attribute_into_user_data 1", "-copy_attribute_into_user_data 1 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(0, p.user_data); }},
  {"-add_scaled_attribute_to_user_data 0 10", "-add_scaled_attribute_to_user_data 0 10.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(3, p.user_data); }},
  {"-copy_scanner_channel_into_user_data", "-copy_scanner_channel_into_user_data ", nullptr, [](const LASpoint& p) { EXPECT_EQ(2, p.user_data); }},
  {"-copy_classification_into_user_data", "-copy_classification_into_user_data ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.user_data); }},
  {"-copy_classification_into_user_data", "-copy_classification_into_user_data ", [](LASpoint& p) { p.set_classification(0); p.extended_classification = 44; },
   [](const LASpoint& p) { EXPECT_EQ(44, p.user_data); }},

  // point source ID
  {"-set_point_source 500", "-set_point_source 500 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(500, p.point_source_ID); }},
  {"-set_point_source_id 500", "-set_point_source 500 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(500, p.point_source_ID); }},
  {"-change_point_source_from_to 7 1024", "-change_point_source_from_to 7 1024 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(1024, p.point_source_ID); }},
  {"-copy_user_data_into_point_source", "-copy_user_data_into_point_source ", nullptr, [](const LASpoint& p) { EXPECT_EQ(3, p.point_source_ID); }},
  {"-copy_scanner_channel_into_point_source", "-copy_scanner_channel_into_point_source ", nullptr, [](const LASpoint& p) { EXPECT_EQ(2, p.point_source_ID); }},
  {"-copy_attribute_into_point_source 0", "-copy_attribute_into_point_source 0 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(0, p.point_source_ID); }},
  {"-copy_classification_into_point_source", "-copy_classification_into_point_source ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.point_source_ID); }},
  {"-merge_scanner_channel_into_point_source", "-merge_scanner_channel_into_point_source ", [](LASpoint& p) { p.point_source_ID = 0xC007; },
   [](const LASpoint& p) { EXPECT_EQ(30, p.point_source_ID); }},
  {"-split_scanner_channel_from_point_source", "-split_scanner_channel_from_point_source ", nullptr,
   [](const LASpoint& p) { EXPECT_EQ(1, p.point_source_ID); EXPECT_EQ(3, p.get_extended_scanner_channel()); }},
  {"-bin_Z_into_point_source 5", "-bin_Z_into_point_source 5 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(2, p.point_source_ID); }},
  {"-bin_Z_into_point_source 5", "-bin_Z_into_point_source 5 ", [](LASpoint& p) { p.Z = -2147483647 - 1; }, [](const LASpoint& p) { EXPECT_EQ(0, p.point_source_ID); }},
  {"-bin_abs_scan_angle_into_point_source 2", "-bin_abs_scan_angle_into_point_source 2 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(5, p.point_source_ID); }},
  {"-bin_gps_time_into_point_source 5.0", "-bin_gps_time_into_point_source 5.000000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(2, p.point_source_ID); }},

  // GPS time
  {"-set_gps_time 113556962.005715", "-set_gps_time 113556962.005715 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(113556962.005715, p.gps_time); }},
  {"-translate_gps_time 40.50", "-translate_gps_time 40.500000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(51.0, p.gps_time); }},
  {"-week_to_adjusted 1671", "-week_to_adjusted 1671 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(10620810.5, p.gps_time); }},
  {"-adjusted_to_week", "-adjusted_to_week ", [](LASpoint& p) { p.gps_time = 10620810.5; }, [](const LASpoint& p) { EXPECT_EQ(10.5, p.gps_time); }},

  // colours
  {"-set_RGB 255 0 127", "-set_RGB 255 0 127 ", nullptr, [](const LASpoint& p) { rgb_is(p, 255, 0, 127); }},
  {"-set_RGB_of_class 5 1 2 3", "-set_RGB_of_class 5 1 2 3 ", nullptr, [](const LASpoint& p) { rgb_is(p, 1, 2, 3); }},
  {"-set_RGB_of_class 6 1 2 3", "-set_RGB_of_class 6 1 2 3 ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 200, 50); }},
  {"-set_RGB_of_class 40 1 2 3", "-set_RGB_of_class 40 1 2 3 ", [](LASpoint& p) { p.extended_classification = 40; }, [](const LASpoint& p) { rgb_is(p, 1, 2, 3); }},
  {"-scale_RGB 2 4 2", "-scale_RGB 2 4 2 ", nullptr, [](const LASpoint& p) { rgb_is(p, 200, 800, 100); }},
  {"-scale_rgb 0.5 0.5 1000", "-scale_RGB 0.5 0.5 1000 ", nullptr, [](const LASpoint& p) { rgb_is(p, 50, 100, 50000); }},
  {"-scale_RGB_down", "-scale_RGB_down ", [](LASpoint& p) { p.rgb[0] = 25600; p.rgb[1] = 512; p.rgb[2] = 255; }, [](const LASpoint& p) { rgb_is(p, 100, 2, 0); }},
  {"-scale_rgb_up", "-scale_RGB_up ", [](LASpoint& p) { p.rgb[1] = 300; }, [](const LASpoint& p) { rgb_is(p, 25600, (300 * 256) & 0xFFFF, 12800); }},
  {"-scale_RGB_to_8bit", "-scale_RGB_to_8bit ", [](LASpoint& p) { p.rgb[0] = 255; p.rgb[1] = 300; p.rgb[2] = 0; }, [](const LASpoint& p) { rgb_is(p, 0, 1, 0); }},
  {"-scale_RGB_to_16bit", "-scale_RGB_to_16bit ", [](LASpoint& p) { p.rgb[0] = 255; p.rgb[1] = 300; p.rgb[2] = 0; }, [](const LASpoint& p) { rgb_is(p, 255, 300, 0); }},
  {"-scale_rgb_to_16bit", "-scale_RGB_to_16bit ", nullptr, [](const LASpoint& p) { rgb_is(p, 25600, 51200, 12800); }},
  {"-switch_R_G", "-switch_R_G ", nullptr, [](const LASpoint& p) { rgb_is(p, 200, 100, 50); }},
  {"-switch_R_B", "-switch_R_B ", nullptr, [](const LASpoint& p) { rgb_is(p, 50, 200, 100); }},
  {"-switch_G_B", "-switch_G_B ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 50, 200); }},
  {"-switch_RGBI_into_CIR", "-switch_RGBI_into_CIR ", nullptr, [](const LASpoint& p) { rgb_is(p, 77, 100, 200); }},
  {"-switch_RGB_intensity_into_CIR", "-switch_RGB_intensity_into_CIR ", nullptr, [](const LASpoint& p) { rgb_is(p, 10, 100, 200); }},
  {"-copy_R_into_NIR", "-copy_R_into_NIR ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 200, 50, 100); }},
  {"-copy_G_into_NIR", "-copy_G_into_NIR ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 200, 50, 200); }},
  {"-copy_B_into_NIR", "-copy_B_into_NIR ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 200, 50, 50); }},
  {"-copy_intensity_into_NIR", "-copy_intensity_into_NIR ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 200, 50, 10); }},
  {"-copy_attribute_into_R 0", "-copy_attribute_into_R 0 ", nullptr, [](const LASpoint& p) { rgb_is(p, 0, 200, 50); }},
  {"-copy_attribute_into_G 0", "-copy_attribute_into_G 0 ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 0, 50); }},
  {"-copy_attribute_into_B 0", "-copy_attribute_into_B 0 ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 200, 0); }},
  {"-copy_attribute_into_I 0", "-copy_attribute_into_I 0 ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 200, 50, 0); }},
  {"-multiply_scaled_intensity_into_RGB_red 0.5", "-multiply_scaled_intensity_into_RGB_red 0.500000 ", nullptr, [](const LASpoint& p) { rgb_is(p, 500, 200, 50); }},
  {"-multiply_scaled_intensity_into_RGB_nir 1000", "-multiply_scaled_intensity_into_RGB_nir 1000.000000 ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 200, 50, 65535); }},
  {"-multiply_divided_intensity_into_RGB_green 2", "-multiply_scaled_intensity_into_RGB_green 0.500000 ", nullptr, [](const LASpoint& p) { rgb_is(p, 100, 1000, 50); }},
  // 1/65535 is not written as "0.000015": the text keeps the stored F32 scale
  {"-multiply_divided_intensity_into_RGB_blue 65535", "-multiply_scaled_intensity_into_RGB_blue 1.5259022e-05 ", [](LASpoint& p) { p.intensity = 65535; },
   [](const LASpoint& p) { rgb_is(p, 100, 200, 50); }},

  // attributes of a point without any: nothing is written
  {"-set_attribute 0 4834567.25", "-set_attribute 0 4834567.25 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(4, p.X); }},
  {"-scale_attribute 0 1.5", "-scale_attribute 0 1.5 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(4, p.X); }},
  {"-translate_attribute 1 0.2", "-translate_attribute 1 0.200000 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(4, p.X); }},
  {"-copy_user_data_into_attribute 0", "-copy_user_data_into_attribute 0 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(3, p.user_data); }},
  {"-copy_intensity_into_attribute 0", "-copy_intensity_into_attribute 0 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(10, p.intensity); }},
  {"-copy_z_into_attribute 0", "-copy_z_into_attribute 0 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(12, p.Z); }},

  // registers
  {"-copy_intensity_into_register 0 -copy_register_into_user_data 0", "-copy_intensity_into_register 0 -copy_register_into_user_data 0 ",
   [](LASpoint& p) { p.intensity = 300; }, [](const LASpoint& p) { EXPECT_EQ(255, p.user_data); }},
  // "%g" would write 4.83457e+06 and move the point by 2.75
  {"-set_register 3 4834567.25 -copy_register_into_y 3", "-set_register 3 4834567.25 -copy_register_into_y 3 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(19338269, p.Y); }},
  {"-set_register 1 2 -scale_register 1 1.5 -translate_register 1 0.25 -copy_register_into_x 1", "-set_register 1 2 -scale_register 1 1.5 -translate_register 1 0.250000 -copy_register_into_x 1 ",
   nullptr, [](const LASpoint& p) { EXPECT_EQ(13, p.X); }},
  {"-copy_user_data_into_register 0 -copy_point_source_into_register 1 -add_registers 0 1 2 -multiply_registers 2 1 3 -copy_register_into_z 3",
   "-copy_user_data_into_register 0 -copy_point_source_into_register 1 -add_registers 0 1 2 -multiply_registers 2 1 3 -copy_register_into_z 3 ",
   nullptr, [](const LASpoint& p) { EXPECT_EQ(280, p.Z); }},
  {"-copy_attribute_into_register 0 5 -copy_register_into_intensity 5", "-copy_attribute_into_register 0 5 -copy_register_into_intensity 5 ",
   nullptr, [](const LASpoint& p) { EXPECT_EQ(0, p.intensity); }},
  {"-set_register 2 70000 -copy_register_into_point_source 2 -copy_register_into_R 2 -copy_register_into_G 15 -copy_register_into_B 2 -copy_register_into_I 2",
   "-set_register 2 70000 -copy_register_into_point_source 2 -copy_register_into_R 2 -copy_register_into_G 15 -copy_register_into_B 2 -copy_register_into_I 2 ",
   nullptr, [](const LASpoint& p) { EXPECT_EQ(65535, p.point_source_ID); rgb_is(p, 65535, 0, 65535, 65535); }},
  {"-set_register 0 1 -copy_register_into_attribute 0 0", "-set_register 0 1 -copy_register_into_attribute 0 0 ", nullptr, [](const LASpoint& p) { EXPECT_EQ(4, p.X); }},

  // wave packet
  {"-flip_waveform_direction", "-flip_waveform_direction ",
   [](LASpoint& p) { const F32 v[3] = {1.0f, 2.0f, -3.0f}; memcpy(p.wave_packet + 17, v, 12); },
   [](const LASpoint& p) { F32 v[3]; memcpy(v, p.wave_packet + 17, 12); EXPECT_EQ(-1.0f, v[0]); EXPECT_EQ(-2.0f, v[1]); EXPECT_EQ(3.0f, v[2]); }},
};

// Each test builds two of these so the reparsed transform starts from a point identical to the
// first one before any setup.
struct Fixture
{
  // Holds the quantizer and the point that every row transforms.
  TestPoint t;
  Fixture()
  {
    // Scale 0.25 makes one world unit four raw units, so translate_x 1 moves X from 4 to 8; the
    // offsets stay as TestPoint sets them.
    t.quantizer.x_scale_factor = t.quantizer.y_scale_factor = t.quantizer.z_scale_factor = 0.25;
    // The row's setup runs after this, so it overrides base field by field.
    base(t.point);
  }
};

// The fields a writer stores (all but the layout).
void expect_same_values(const LASpoint& a, const LASpoint& b)
{
  // Compares the 20 raw bytes that start at X, which takes in the coordinates and the legacy
  // fields stored after them in one check.
  EXPECT_EQ(0, memcmp(&a.X, &b.X, 20));
  EXPECT_EQ(a.extended_scan_angle, b.extended_scan_angle);
  EXPECT_EQ(a.extended_flags_byte, b.extended_flags_byte);
  EXPECT_EQ(a.extended_classification, b.extended_classification);
  EXPECT_EQ(a.extended_returns_byte, b.extended_returns_byte);
  // Bitwise comparison rather than ==, so a NaN time still matches itself and 0.0 differs from
  // -0.0.
  EXPECT_EQ(0, memcmp(&a.gps_time, &b.gps_time, 8));
  EXPECT_EQ(0, memcmp(a.rgb, b.rgb, 8));
  // 29 bytes reach the three F32 values at offset 17 that the flip_waveform_direction row writes,
  // since 17 + 12 is 29.
  EXPECT_EQ(0, memcmp(a.wave_packet, b.wave_packet, 29));
}

// Only the parameter type; every row of cases runs through the single test body below.
class TransformOperation : public ::testing::TestWithParam<OperationCase> {};

TEST_P(TransformOperation, ChangesThePointWritesBackAndParsesAgain)
{
  const OperationCase& c = GetParam();
  // Adds the option words to every failure message of the row, including those from the check
  // lambda.
  SCOPED_TRACE(c.args);
  // Splits the option text into words; left() below returns whatever parse did not consume.
  ArgVector args(c.args);
  LAStransform transform;
  // ASSERT so that a row that fails to parse stops before transform runs on an unset transform.
  ASSERT_TRUE(transform.parse(args.argc(), args.argv.data()));
  EXPECT_EQ("", args.left()) << "every word is consumed";
  // The text written after the first parse; the reparse below must give the same text again.
  EXPECT_EQ(c.command, transform.get_command());
  Fixture one;
  // Setup runs after base, so the before coordinates include its changes.
  if (c.setup) c.setup(one.t.point);
  // Raw coordinates captured after setup, to compare with what the transform delivers.
  const I32 before[3] = {one.t.point.X, one.t.point.Y, one.t.point.Z};
  transform.transform(&one.t.point);
  c.check(one.t.point);
  const I32 after[3] = {one.t.point.X, one.t.point.Y, one.t.point.Z};
  // an operation that moved z says so
  if (after[2] != before[2]) { EXPECT_TRUE(transform.changes_z()); }
  // the box of the point alone, moved as the transform says, holds the
  // point it delivered; an operation that moved a coordinate does not keep it
  {
    // World coordinates come from scale times raw plus offset, the same formula used for the box
    // and for the delivered point.
    const F64 scale[3] = {one.t.quantizer.x_scale_factor, one.t.quantizer.y_scale_factor, one.t.quantizer.z_scale_factor};
    const F64 offset[3] = {one.t.quantizer.x_offset, one.t.quantizer.y_offset, one.t.quantizer.z_offset};
    F64 min[3], max[3];
    // The box starts as the single point, for example x = 0.25 * 4 + x offset at the base point.
    for (int a = 0; a < 3; a++) min[a] = max[a] = scale[a] * before[a] + offset[a];
    // Reports what the transform does to the box, which it may widen or move in place.
    const U32 effect = transform.transform_box(scale, offset, min, max);
    // Only the raw X, Y and Z count here; an operation that writes intensity or class alone may
    // still answer LAS_BOX_KEPT.
    if (memcmp(before, after, sizeof(before)) != 0) { EXPECT_NE((U32)LAS_BOX_KEPT, effect); }
    // Only a moved box is checked for containment; other effects get no bound check here.
    if (effect == LAS_BOX_MOVED)
      for (int a = 0; a < 3; a++)
      {
        // Uses the same scale and offset as the box, so a shifted point must land between the
        // moved min and max on every axis.
        const F64 delivered = scale[a] * after[a] + offset[a];
        EXPECT_LE(min[a], delivered) << "axis " << a;
        EXPECT_GE(max[a], delivered) << "axis " << a;
      }
  }

  // A copy in a std::string gives the single-string parse a writable buffer through &command[0].
  std::string command = transform.get_command();
  LAStransform again;
  // The string overload of parse, unlike the argc and argv one used above.
  ASSERT_TRUE(again.parse(&command[0]));
  // Text that reads back as different text would mean the written form loses part of the
  // operation.
  EXPECT_EQ(c.command, again.get_command());
  Fixture two;
  // Same setup as the first point, so any difference below comes from the reparsed transform.
  if (c.setup) c.setup(two.t.point);
  again.transform(&two.t.point);
  // Compares stored bytes, so rounding in the written numbers, such as the F32 scale printed as
  // 1.5259022e-05, would show up here.
  expect_same_values(one.t.point, two.t.point);
}

// ValuesIn makes one test instance per row of cases, each named by its index.
INSTANTIATE_TEST_SUITE_P(AllKeywords, TransformOperation, ::testing::ValuesIn(cases));

// Which transforms store z, also where this point's z stays (a clamp that
// does not reach it), and which only read it.
TEST(TransformChangesZ, OperationsThatStoreZAndOperationsThatOnlyReadIt)
{
  // Each row pairs option words with the changes_z answer expected from the parsed transform.
  const struct
  {
    const char* args;
    // TRUE when the transform must report that it may store z, even when this particular point's z
    // would stay, as with clamp_z_above 1000000.
    BOOL changes_z;
  } rows[] = {
      {"-translate_z 1", TRUE},
      {"-scale_intensity 2 -clamp_z_above 1000000", TRUE},
      {"-transform_helmert 1,2,3", TRUE},
      {"-transform_helmert 1,2,3,0.1,0.2,0.3,1", TRUE},
      {"-copy_register_into_z 0", TRUE},
      {"-copy_attribute_into_z 0", TRUE},
      {"-translate_xyz 1 1 0", TRUE},
      {"-translate_x 1 -rotate_xy 10 0 0 -switch_x_y -transform_affine 1,2,3,4", FALSE},
      {"-copy_z_into_attribute 0 -classify_z_below_as 1 2 -scale_intensity 2", FALSE},
  };
  // Every row gets a fresh transform, so operations from one row never carry into the next.
  for (const auto& row : rows)
  {
    ArgVector args(row.args);
    LAStransform transform;
    // Row text in the message identifies which string failed, since the loop has no scoped trace.
    ASSERT_TRUE(transform.parse(args.argc(), args.argv.data())) << row.args;
    // Operations that only read z, such as copy_z_into_attribute or classify_z_below_as, and xy
    // operations such as rotate_xy and transform_affine, must answer FALSE.
    EXPECT_EQ(row.changes_z, transform.changes_z()) << row.args;
  }
}
} // namespace
