/*
 * Runs a table of option texts through one parameterised test. Each row's words are split by
 * ArgVector and parsed into a LASfilter, and its get_command text must match the row. That text is
 * then parsed again through the single-string overload into a second filter, which must write the
 * same text back. Both filters then judge up to three probe points. Each probe is built fresh by
 * drops() from a Setter: a kept probe must make filter() return FALSE and a dropped one TRUE.
 * PrintTo only shapes how gtest prints each row.
 */
#include <ostream>
#include <cstring>
// Every stateless filter keyword: its arguments, a point it keeps and points
// it drops at or just beyond each bound, its option text, and the same
// answers after the option text was parsed again.
#include <gtest/gtest.h>

#include "filter/lasfilter.hpp"
#include "filter_test_util.hpp"

namespace
{
// Sets just the fields one probe needs on a freshly built point. Every field it leaves alone keeps
// the value TestPoint gave it, and some rows rely on that. The kept probe of -keep_xyz 0 0 0 1 1 1
// sets only Z = 3 (0.75 at scale 0.25), so it needs the untouched X and Y to lie inside the box.
typedef void (*Setter)(LASpoint& p);

// One row of the table: the words to parse, the text the parsed filter must write back, and up to
// three probes. Every probe is checked against both the first filter and the one rebuilt from the
// written text. A row therefore tests the parser, the writer and the criterion together.
struct KeywordCase
{
  // Option text as a user types it, split on whitespace by ArgVector. It may differ from command
  // in order, spelling or form: -keep_class 6 2 is written back as -keep_class 2 6, and
  // -first_only as -keep_first.
  const char* args;
  // Exact get_command output, with a trailing space after each word; scaled bounds get six
  // decimals, so 1 becomes 1.000000. Extended class options become an eight-word drop mask printed
  // from mask7 down to mask0. For -drop_extended_class 129 135, the fourth word, covering 128 to
  // 159, is 130 (bits 1 and 7). For -keep_extended_class 43, every bit is set except bit 11 of the
  // seventh word, which covers 32 to 63 (4294967295 minus 2048).
  const char* command;
  // A kept probe must make filter() return FALSE. Rows whose filter keeps nothing, such as
  // -keep_return_mask 0, leave this null and test only the dropped probe.
  Setter kept;       // nullptr: the criterion keeps nothing
  // Must make filter() return TRUE. Probes sit just across a bound: X = 8 for -keep_x 1 2 is
  // exactly 2.0 at scale 0.25, which shows the upper bound is excluded. It is null only where the
  // filter drops nothing, as for -drop_return_mask 0.
  Setter dropped;
  // For ranges this usually lies just below the lower bound, while the kept probe sits on it. For
  // -keep_x 1 2, X = 3 (0.75) is dropped and X = 4 (1.0) is kept.
  Setter dropped2;   // optional second dropped point (the other bound)
};

// Test names show the option text rather than the bytes of the case.
void PrintTo(const KeywordCase& c, std::ostream* os)
{
  // Writes the row's option text, turning every byte that is not a letter, digit, underscore, dot,
  // hyphen or space into '_'. The cast to unsigned char keeps isalnum defined for bytes above 127.
  // The loop ends before the terminator, so strchr is never asked about '\0', which it would find
  // in its own string.
  for (const char* p = c.args; *p; p++) *os << ((isalnum((unsigned char)*p) || strchr("_.- ", *p)) ? *p : '_');
}

// Sets the legacy return number and number of returns together. Rows use pairs such as (0, 0) and
// (0, 1) to pin edge answers: -first_only keeps return 0 of 0, and -keep_second_last drops return
// 0 of 1.
void rn(LASpoint& p, U8 r, U8 n) { p.set_return_number(r); p.set_number_of_returns(n); }

// The fixture's quantizer has scale 0.25, so these coordinates are exact.
const KeywordCase cases[] = {
  // scaled coordinates: half-open ranges
  {"-keep_x 1 2", "-keep_x 1.000000 2.000000 ", [](LASpoint& p) { p.X = 4; }, [](LASpoint& p) { p.X = 8; }, [](LASpoint& p) { p.X = 3; }},
  {"-drop_x 1 2", "-drop_x 1.000000 2.000000 ", [](LASpoint& p) { p.X = 8; }, [](LASpoint& p) { p.X = 4; }, nullptr},
  {"-keep_y 1 2", "-keep_y 1.000000 2.000000 ", [](LASpoint& p) { p.Y = 4; }, [](LASpoint& p) { p.Y = 8; }, [](LASpoint& p) { p.Y = 3; }},
  {"-drop_y 1 2", "-drop_y 1.000000 2.000000 ", [](LASpoint& p) { p.Y = 8; }, [](LASpoint& p) { p.Y = 7; }, nullptr},
  {"-keep_z 10 20", "-keep_z 10.000000 20.000000 ", [](LASpoint& p) { p.Z = 40; }, [](LASpoint& p) { p.Z = 80; }, [](LASpoint& p) { p.Z = 39; }},
  {"-drop_z 10 20", "-drop_z 10.000000 20.000000 ", [](LASpoint& p) { p.Z = 80; }, [](LASpoint& p) { p.Z = 40; }, nullptr},
  {"-drop_x_below 1", "-drop_x_below 1.000000 ", [](LASpoint& p) { p.X = 4; }, [](LASpoint& p) { p.X = 3; }, nullptr},
  {"-drop_x_above 1", "-drop_x_above 1.000000 ", [](LASpoint& p) { p.X = 3; }, [](LASpoint& p) { p.X = 4; }, nullptr},
  {"-drop_y_below 1", "-drop_y_below 1.000000 ", [](LASpoint& p) { p.Y = 4; }, [](LASpoint& p) { p.Y = 3; }, nullptr},
  {"-drop_y_above 1", "-drop_y_above 1.000000 ", [](LASpoint& p) { p.Y = 3; }, [](LASpoint& p) { p.Y = 4; }, nullptr},
  {"-drop_z_below 5", "-drop_z_below 5.000000 ", [](LASpoint& p) { p.Z = 20; }, [](LASpoint& p) { p.Z = 19; }, nullptr},
  {"-keep_z_above 5", "-drop_z_below 5.000000 ", [](LASpoint& p) { p.Z = 20; }, [](LASpoint& p) { p.Z = 19; }, nullptr},
  {"-drop_z_above 20", "-drop_z_above 20.000000 ", [](LASpoint& p) { p.Z = 79; }, [](LASpoint& p) { p.Z = 80; }, nullptr},
  {"-keep_z_below 20", "-drop_z_above 20.000000 ", [](LASpoint& p) { p.Z = 79; }, [](LASpoint& p) { p.Z = 80; }, nullptr},
  {"-keep_xy 1 2 3 4", "-keep_xy 1.000000 2.000000 3.000000 4.000000 ", [](LASpoint& p) { p.X = 4; p.Y = 8; }, [](LASpoint& p) { p.X = 12; p.Y = 8; }, [](LASpoint& p) { p.X = 4; p.Y = 16; }},
  {"-drop_xy 1 2 3 4", "-drop_xy 1.000000 2.000000 3.000000 4.000000 ", [](LASpoint& p) { p.X = 12; p.Y = 8; }, [](LASpoint& p) { p.X = 4; p.Y = 8; }, nullptr},
  {"-keep_xyz 0 0 0 1 1 1", "-keep_xyz 0.000000 0.000000 0.000000 1.000000 1.000000 1.000000 ", [](LASpoint& p) { p.Z = 3; }, [](LASpoint& p) { p.Z = 4; }, [](LASpoint& p) { p.X = -1; }},
  {"-drop_xyz 0 0 0 1 1 1", "-drop_xyz 0.000000 0.000000 0.000000 1.000000 1.000000 1.000000 ", [](LASpoint& p) { p.Z = 4; }, [](LASpoint& p) { p.Z = 3; }, nullptr},
  {"-keep_tile 631000 4834000 1000", "-keep_tile 631000 4.834e+06 1000 ", [](LASpoint& p) { p.X = 2524000; p.Y = 19336000; }, [](LASpoint& p) { p.X = 2528000; p.Y = 19336000; }, [](LASpoint& p) { p.X = 2524000; p.Y = 19335999; }},
  // a tile corner that "%g" cannot write exactly is written in full
  {"-keep_tile 631000 4834025 25", "-keep_tile 631000 4834025 25 ", [](LASpoint& p) { p.X = 2524000; p.Y = 19336100; }, [](LASpoint& p) { p.X = 2524000; p.Y = 19336099; }, nullptr},
  {"-keep_circle 10 10 5", "-keep_circle 10.000000 10.000000 5.000000 ", [](LASpoint& p) { p.X = 40; p.Y = 59; }, [](LASpoint& p) { p.X = 40; p.Y = 60; }, nullptr},

  // raw integer coordinates
  {"-keep_X 10 20", "-keep_X 10 20 ", [](LASpoint& p) { p.X = 10; }, [](LASpoint& p) { p.X = 20; }, [](LASpoint& p) { p.X = 9; }},
  {"-drop_X 10 20", "-drop_X 10 20 ", [](LASpoint& p) { p.X = 20; }, [](LASpoint& p) { p.X = 10; }, nullptr},
  {"-keep_Y 10 20", "-keep_Y 10 20 ", [](LASpoint& p) { p.Y = 10; }, [](LASpoint& p) { p.Y = 20; }, nullptr},
  {"-drop_Y 10 20", "-drop_Y 10 20 ", [](LASpoint& p) { p.Y = 20; }, [](LASpoint& p) { p.Y = 19; }, nullptr},
  {"-keep_Z -5 5", "-keep_Z -5 5 ", [](LASpoint& p) { p.Z = -5; }, [](LASpoint& p) { p.Z = 5; }, nullptr},
  {"-drop_Z -5 5", "-drop_Z -5 5 ", [](LASpoint& p) { p.Z = 5; }, [](LASpoint& p) { p.Z = -5; }, nullptr},
  {"-drop_X_below 10", "-drop_X_below 10 ", [](LASpoint& p) { p.X = 10; }, [](LASpoint& p) { p.X = 9; }, nullptr},
  {"-drop_X_above 10", "-drop_X_above 10 ", [](LASpoint& p) { p.X = 9; }, [](LASpoint& p) { p.X = 10; }, nullptr},
  {"-drop_Y_below 10", "-drop_Y_below 10 ", [](LASpoint& p) { p.Y = 10; }, [](LASpoint& p) { p.Y = 9; }, nullptr},
  {"-drop_Y_above 10", "-drop_Y_above 10 ", [](LASpoint& p) { p.Y = 9; }, [](LASpoint& p) { p.Y = 10; }, nullptr},
  {"-keep_Z_above 10", "-drop_Z_below 10 ", [](LASpoint& p) { p.Z = 10; }, [](LASpoint& p) { p.Z = 9; }, nullptr},
  {"-keep_Z_below 10", "-drop_Z_above 10 ", [](LASpoint& p) { p.Z = 9; }, [](LASpoint& p) { p.Z = 10; }, nullptr},
  {"-keep_XY 0 0 10 10", "-keep_XY 0 0 10 10 ", [](LASpoint& p) { p.X = 9; p.Y = 9; }, [](LASpoint& p) { p.X = 10; }, [](LASpoint& p) { p.Y = -1; }},

  // return numbering
  {"-keep_first", "-keep_first ", [](LASpoint& p) { rn(p, 1, 2); }, [](LASpoint& p) { rn(p, 2, 2); }, nullptr},
  {"-first_only", "-keep_first ", [](LASpoint& p) { rn(p, 0, 0); }, [](LASpoint& p) { rn(p, 2, 2); }, nullptr},
  {"-keep_first_of_many", "-keep_first_of_many ", [](LASpoint& p) { rn(p, 1, 2); }, [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 2, 2); }},
  {"-keep_last", "-keep_last ", [](LASpoint& p) { rn(p, 2, 2); }, [](LASpoint& p) { rn(p, 1, 2); }, nullptr},
  {"-last_only", "-keep_last ", [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 2, 3); }, nullptr},
  {"-keep_last_of_many", "-keep_last_of_many ", [](LASpoint& p) { rn(p, 2, 2); }, [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 1, 2); }},
  {"-keep_middle", "-keep_middle ", [](LASpoint& p) { rn(p, 2, 3); }, [](LASpoint& p) { rn(p, 1, 3); }, [](LASpoint& p) { rn(p, 3, 3); }},
  {"-keep_second_last", "-keep_second_last ", [](LASpoint& p) { rn(p, 2, 3); }, [](LASpoint& p) { rn(p, 3, 3); }, [](LASpoint& p) { rn(p, 0, 1); }},
  {"-drop_first", "-drop_first ", [](LASpoint& p) { rn(p, 2, 2); }, [](LASpoint& p) { rn(p, 1, 2); }, nullptr},
  {"-drop_first_of_many", "-drop_first_of_many ", [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 1, 2); }, nullptr},
  {"-drop_last", "-drop_last ", [](LASpoint& p) { rn(p, 1, 2); }, [](LASpoint& p) { rn(p, 2, 2); }, [](LASpoint& p) { rn(p, 1, 1); }},
  {"-drop_last_of_many", "-drop_last_of_many ", [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 2, 2); }, nullptr},
  {"-drop_middle", "-drop_middle ", [](LASpoint& p) { rn(p, 3, 3); }, [](LASpoint& p) { rn(p, 2, 3); }, nullptr},
  {"-drop_second_last", "-drop_second_last ", [](LASpoint& p) { rn(p, 3, 3); }, [](LASpoint& p) { rn(p, 2, 3); }, nullptr},
  {"-keep_single", "-keep_single ", [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 1, 2); }, nullptr},
  {"-keep_double", "-keep_double ", [](LASpoint& p) { rn(p, 1, 2); }, [](LASpoint& p) { rn(p, 1, 3); }, nullptr},
  {"-keep_triple", "-keep_triple ", [](LASpoint& p) { rn(p, 1, 3); }, [](LASpoint& p) { rn(p, 1, 2); }, nullptr},
  {"-keep_quadruple", "-keep_quadruple ", [](LASpoint& p) { rn(p, 1, 4); }, [](LASpoint& p) { rn(p, 1, 5); }, nullptr},
  {"-keep_quintuple", "-keep_quintuple ", [](LASpoint& p) { rn(p, 1, 5); }, [](LASpoint& p) { rn(p, 1, 4); }, nullptr},
  {"-drop_single", "-drop_single ", [](LASpoint& p) { rn(p, 1, 2); }, [](LASpoint& p) { rn(p, 1, 1); }, nullptr},
  {"-drop_double", "-drop_double ", [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 1, 2); }, nullptr},
  {"-drop_triple", "-drop_triple ", [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 1, 3); }, nullptr},
  {"-drop_quadruple", "-drop_quadruple ", [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 1, 4); }, nullptr},
  {"-drop_quintuple", "-drop_quintuple ", [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 1, 5); }, nullptr},
  {"-keep_number_of_returns 3", "-keep_triple ", [](LASpoint& p) { rn(p, 1, 3); }, [](LASpoint& p) { rn(p, 1, 4); }, nullptr},
  {"-keep_number_of_returns 6", "-keep_number_of_returns 6 ", [](LASpoint& p) { rn(p, 1, 6); }, [](LASpoint& p) { rn(p, 1, 5); }, nullptr},
  {"-drop_number_of_returns 0", "-drop_number_of_returns 0 ", [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 0, 0); }, nullptr},
  {"-drop_number_of_returns 2", "-drop_double ", [](LASpoint& p) { rn(p, 1, 1); }, [](LASpoint& p) { rn(p, 1, 2); }, nullptr},
  {"-keep_return 3 1", "-keep_return 1 3 ", [](LASpoint& p) { rn(p, 3, 3); }, [](LASpoint& p) { rn(p, 2, 3); }, nullptr},
  {"-drop_return 3 4", "-drop_return 3 4 ", [](LASpoint& p) { rn(p, 2, 4); }, [](LASpoint& p) { rn(p, 4, 4); }, nullptr},
  {"-keep_return_mask 6", "-keep_return 1 2 ", [](LASpoint& p) { rn(p, 2, 3); }, [](LASpoint& p) { rn(p, 3, 3); }, nullptr},
  {"-drop_return_mask 6", "-drop_return 1 2 ", [](LASpoint& p) { rn(p, 3, 3); }, [](LASpoint& p) { rn(p, 1, 3); }, nullptr},
  // an empty set writes the mask form, which parses again
  {"-keep_return_mask 0", "-keep_return_mask 0 ", nullptr, [](LASpoint& p) { rn(p, 1, 1); }, nullptr},
  {"-drop_return_mask 0", "-drop_return_mask 0 ", [](LASpoint& p) { rn(p, 1, 1); }, nullptr, nullptr},

  // classifications and flags
  {"-keep_class 6 2", "-keep_class 2 6 ", [](LASpoint& p) { p.set_classification(6); }, [](LASpoint& p) { p.set_classification(5); }, nullptr},
  {"-keep_classification 2", "-keep_class 2 ", [](LASpoint& p) { p.set_classification(2); }, [](LASpoint& p) { p.set_classification(3); }, nullptr},
  {"-drop_class 4 2", "-drop_class 2 4 ", [](LASpoint& p) { p.set_classification(3); }, [](LASpoint& p) { p.set_classification(4); }, nullptr},
  {"-drop_classification 31", "-drop_class 31 ", [](LASpoint& p) { p.set_classification(30); }, [](LASpoint& p) { p.set_classification(31); }, nullptr},
  {"-keep_classification_mask 132", "-keep_class 2 7 ", [](LASpoint& p) { p.set_classification(7); }, [](LASpoint& p) { p.set_classification(3); }, nullptr},
  {"-drop_classification_mask 132", "-drop_class 2 7 ", [](LASpoint& p) { p.set_classification(3); }, [](LASpoint& p) { p.set_classification(2); }, nullptr},
  {"-keep_classification_mask 0", "-keep_classification_mask 0 ", nullptr, [](LASpoint& p) { p.set_classification(0); }, nullptr},
  {"-drop_classification_mask 0", "-drop_classification_mask 0 ", [](LASpoint& p) { p.set_classification(2); }, nullptr, nullptr},
  {"-drop_extended_class 129 135", "-drop_extended_classification_mask 0 0 0 130 0 0 0 0 ", [](LASpoint& p) { p.extended_classification = 128; }, [](LASpoint& p) { p.extended_classification = 135; }, nullptr},
  {"-drop_extended_classification 2", "-drop_extended_classification_mask 0 0 0 0 0 0 0 4 ", [](LASpoint& p) { p.extended_classification = 1; }, [](LASpoint& p) { p.extended_classification = 2; }, nullptr},
  {"-keep_extended_class 43", "-drop_extended_classification_mask 4294967295 4294967295 4294967295 4294967295 4294967295 4294967295 4294965247 4294967295 ",
   [](LASpoint& p) { p.extended_classification = 43; }, [](LASpoint& p) { p.extended_classification = 42; }, [](LASpoint& p) { p.extended_classification = 255; }},
  {"-keep_extended_classification 0", "-drop_extended_classification_mask 4294967295 4294967295 4294967295 4294967295 4294967295 4294967295 4294967295 4294967294 ",
   [](LASpoint& p) { p.extended_classification = 0; }, [](LASpoint& p) { p.extended_classification = 1; }, nullptr},
  {"-drop_extended_classification_mask 0 0 0 0 0 0 0 4", "-drop_extended_classification_mask 0 0 0 0 0 0 0 4 ", [](LASpoint& p) { p.extended_classification = 1; }, [](LASpoint& p) { p.extended_classification = 2; }, nullptr},
  {"-keep_synthetic", "-keep_synthetic ", [](LASpoint& p) { p.set_synthetic_flag(1); }, [](LASpoint& p) { p.set_synthetic_flag(0); }, nullptr},
  {"-keep_keypoint", "-keep_keypoint ", [](LASpoint& p) { p.set_keypoint_flag(1); }, [](LASpoint& p) { p.set_keypoint_flag(0); }, nullptr},
  {"-keep_withheld", "-keep_withheld ", [](LASpoint& p) { p.set_withheld_flag(1); }, [](LASpoint& p) { p.set_withheld_flag(0); }, nullptr},
  {"-keep_overlap", "-keep_overlap ", [](LASpoint& p) { p.set_extended_classification_flags(8); }, [](LASpoint& p) { p.set_extended_classification_flags(7); }, nullptr},
  {"-keep_edge_of_flight_line", "-keep_edge_of_flight_line ", [](LASpoint& p) { p.set_edge_of_flight_line(1); }, [](LASpoint& p) { p.set_edge_of_flight_line(0); }, nullptr},
  {"-drop_synthetic", "-drop_synthetic ", [](LASpoint& p) { p.set_synthetic_flag(0); }, [](LASpoint& p) { p.set_synthetic_flag(1); }, nullptr},
  {"-drop_keypoint", "-drop_keypoint ", [](LASpoint& p) { p.set_keypoint_flag(0); }, [](LASpoint& p) { p.set_keypoint_flag(1); }, nullptr},
  {"-drop_withheld", "-drop_withheld ", [](LASpoint& p) { p.set_withheld_flag(0); }, [](LASpoint& p) { p.set_withheld_flag(1); }, nullptr},
  {"-drop_overlap", "-drop_overlap ", [](LASpoint& p) { p.set_extended_classification_flags(7); }, [](LASpoint& p) { p.set_extended_classification_flags(8); }, nullptr},

  // scan direction, scanner channel, scan angle
  {"-drop_scan_direction 1", "-drop_scan_direction 1 ", [](LASpoint& p) { p.set_scan_direction_flag(0); }, [](LASpoint& p) { p.set_scan_direction_flag(1); }, nullptr},
  {"-keep_scanner_channel 2", "-keep_scanner_channel 2 ", [](LASpoint& p) { p.set_extended_scanner_channel(2); }, [](LASpoint& p) { p.set_extended_scanner_channel(1); }, nullptr},
  {"-drop_scanner_channel 2", "-drop_scanner_channel 2 ", [](LASpoint& p) { p.set_extended_scanner_channel(3); }, [](LASpoint& p) { p.set_extended_scanner_channel(2); }, nullptr},
  {"-keep_scan_angle 15 -15", "-keep_scan_angle -15 15 ", [](LASpoint& p) { p.scan_angle_rank = 15; }, [](LASpoint& p) { p.scan_angle_rank = 16; }, [](LASpoint& p) { p.scan_angle_rank = -16; }},
  {"-keep_scan_angle_between -5 5", "-keep_scan_angle -5 5 ", [](LASpoint& p) { p.scan_angle_rank = -5; }, [](LASpoint& p) { p.scan_angle_rank = 6; }, nullptr},
  {"-drop_abs_scan_angle_above 15", "-keep_scan_angle -15 15 ", [](LASpoint& p) { p.scan_angle_rank = -15; }, [](LASpoint& p) { p.scan_angle_rank = 16; }, [](LASpoint& p) { p.scan_angle_rank = -16; }},
  {"-drop_scan_angle_below -15", "-drop_scan_angle_below -15 ", [](LASpoint& p) { p.scan_angle_rank = -15; }, [](LASpoint& p) { p.scan_angle_rank = -16; }, nullptr},
  {"-drop_scan_angle_above 15", "-drop_scan_angle_above 15 ", [](LASpoint& p) { p.scan_angle_rank = 15; }, [](LASpoint& p) { p.scan_angle_rank = 16; }, nullptr},
  {"-drop_scan_angle_between -23 -25", "-drop_scan_angle_between -25 -23 ", [](LASpoint& p) { p.scan_angle_rank = -22; }, [](LASpoint& p) { p.scan_angle_rank = -23; }, [](LASpoint& p) { p.scan_angle_rank = -25; }},
  {"-drop_abs_scan_angle_below 5", "-drop_scan_angle_between -4 4 ", [](LASpoint& p) { p.scan_angle_rank = 5; }, [](LASpoint& p) { p.scan_angle_rank = -4; }, [](LASpoint& p) { p.scan_angle_rank = 4; }},

  // intensity
  {"-keep_intensity 20 380", "-keep_intensity 20 380 ", [](LASpoint& p) { p.intensity = 380; }, [](LASpoint& p) { p.intensity = 381; }, [](LASpoint& p) { p.intensity = 19; }},
  {"-keep_intensity_above 100", "-keep_intensity_above 100 ", [](LASpoint& p) { p.intensity = 101; }, [](LASpoint& p) { p.intensity = 100; }, nullptr},
  {"-keep_intensity_below 100", "-keep_intensity_below 100 ", [](LASpoint& p) { p.intensity = 99; }, [](LASpoint& p) { p.intensity = 100; }, nullptr},
  {"-drop_intensity_below 20", "-drop_intensity_below 20 ", [](LASpoint& p) { p.intensity = 20; }, [](LASpoint& p) { p.intensity = 19; }, nullptr},
  {"-drop_intensity_above 380", "-drop_intensity_above 380 ", [](LASpoint& p) { p.intensity = 380; }, [](LASpoint& p) { p.intensity = 381; }, nullptr},
  {"-drop_intensity_between 4000 5000", "-drop_intensity_between 4000 5000 ", [](LASpoint& p) { p.intensity = 3999; }, [](LASpoint& p) { p.intensity = 4000; }, [](LASpoint& p) { p.intensity = 5000; }},

  // user data (keep values keep their low eight bits: 300 is 44)
  {"-keep_user_data 300", "-keep_user_data 44 ", [](LASpoint& p) { p.user_data = 44; }, [](LASpoint& p) { p.user_data = 45; }, nullptr},
  {"-keep_user_data_below 50", "-keep_user_data_below 50 ", [](LASpoint& p) { p.user_data = 49; }, [](LASpoint& p) { p.user_data = 50; }, nullptr},
  {"-keep_user_data_above 150", "-keep_user_data_above 150 ", [](LASpoint& p) { p.user_data = 151; }, [](LASpoint& p) { p.user_data = 150; }, nullptr},
  {"-keep_user_data_between 10 20", "-keep_user_data_between 10 20 ", [](LASpoint& p) { p.user_data = 10; }, [](LASpoint& p) { p.user_data = 21; }, [](LASpoint& p) { p.user_data = 9; }},
  {"-drop_user_data 255", "-drop_user_data 255 ", [](LASpoint& p) { p.user_data = 254; }, [](LASpoint& p) { p.user_data = 255; }, nullptr},
  {"-drop_user_data 3 5", "-drop_user_data 3 -drop_user_data 5 ", [](LASpoint& p) { p.user_data = 4; }, [](LASpoint& p) { p.user_data = 3; }, [](LASpoint& p) { p.user_data = 5; }},
  {"-drop_user_data_below 1", "-drop_user_data_below 1 ", [](LASpoint& p) { p.user_data = 1; }, [](LASpoint& p) { p.user_data = 0; }, nullptr},
  {"-drop_user_data_above 100", "-drop_user_data_above 100 ", [](LASpoint& p) { p.user_data = 100; }, [](LASpoint& p) { p.user_data = 101; }, nullptr},
  {"-drop_user_data_between 10 40", "-drop_user_data_between 10 40 ", [](LASpoint& p) { p.user_data = 41; }, [](LASpoint& p) { p.user_data = 40; }, [](LASpoint& p) { p.user_data = 10; }},

  // point source ID
  {"-keep_point_source 3", "-keep_point_source 3 ", [](LASpoint& p) { p.point_source_ID = 3; }, [](LASpoint& p) { p.point_source_ID = 4; }, nullptr},
  {"-keep_point_source 1 2 3", "-keep_point_source 1 -keep_point_source 2 -filter_and -keep_point_source 3 -filter_and ",
   [](LASpoint& p) { p.point_source_ID = 2; }, [](LASpoint& p) { p.point_source_ID = 4; }, [](LASpoint& p) { p.point_source_ID = 0; }},
  {"-keep_point_source_between 2 6", "-keep_point_source_between 2 6 ", [](LASpoint& p) { p.point_source_ID = 6; }, [](LASpoint& p) { p.point_source_ID = 7; }, [](LASpoint& p) { p.point_source_ID = 1; }},
  {"-drop_point_source 27", "-drop_point_source 27 ", [](LASpoint& p) { p.point_source_ID = 26; }, [](LASpoint& p) { p.point_source_ID = 27; }, nullptr},
  {"-drop_point_source_below 6", "-drop_point_source_below 6 ", [](LASpoint& p) { p.point_source_ID = 6; }, [](LASpoint& p) { p.point_source_ID = 5; }, nullptr},
  {"-drop_point_source_above 15", "-drop_point_source_above 15 ", [](LASpoint& p) { p.point_source_ID = 15; }, [](LASpoint& p) { p.point_source_ID = 16; }, nullptr},
  {"-drop_point_source_between 17 21", "-drop_point_source_between 17 21 ", [](LASpoint& p) { p.point_source_ID = 22; }, [](LASpoint& p) { p.point_source_ID = 17; }, [](LASpoint& p) { p.point_source_ID = 21; }},

  // GPS time
  {"-keep_gps_time 11.125 130.725", "-keep_gps_time 11.125000 130.725000 ", [](LASpoint& p) { p.gps_time = 11.125; }, [](LASpoint& p) { p.gps_time = 130.75; }, [](LASpoint& p) { p.gps_time = 11.0; }},
  {"-keep_gpstime_between 1 2", "-keep_gps_time 1.000000 2.000000 ", [](LASpoint& p) { p.gps_time = 2.0; }, [](LASpoint& p) { p.gps_time = 2.5; }, nullptr},
  {"-keep_gps_time_above 5", "-drop_gps_time_below 5.000000 ", [](LASpoint& p) { p.gps_time = 5.0; }, [](LASpoint& p) { p.gps_time = 4.5; }, nullptr},
  {"-keep_gpstime_below 5", "-drop_gps_time_above 5.000000 ", [](LASpoint& p) { p.gps_time = 5.0; }, [](LASpoint& p) { p.gps_time = 5.5; }, nullptr},
  {"-drop_gpstime_below 5", "-drop_gps_time_below 5.000000 ", [](LASpoint& p) { p.gps_time = 5.0; }, [](LASpoint& p) { p.gps_time = 4.5; }, nullptr},
  {"-drop_gps_time_above 5", "-drop_gps_time_above 5.000000 ", [](LASpoint& p) { p.gps_time = 5.0; }, [](LASpoint& p) { p.gps_time = 5.5; }, nullptr},
  {"-drop_gps_time_between 22.0 48.0", "-drop_gps_time_between 22.000000 48.000000 ", [](LASpoint& p) { p.gps_time = 48.5; }, [](LASpoint& p) { p.gps_time = 48.0; }, [](LASpoint& p) { p.gps_time = 22.0; }},
  // a time that "%lf" cannot write exactly is written in full
  {"-drop_gps_time_below 113556962.0057151", "-drop_gps_time_below 113556962.0057151 ", [](LASpoint& p) { p.gps_time = 113556962.0057151; }, [](LASpoint& p) { p.gps_time = 113556962.00571; }, nullptr},

  // colour channels
  {"-keep_RGB_red 100 50", "-keep_RGB_red 50 100 ", [](LASpoint& p) { p.rgb[0] = 100; }, [](LASpoint& p) { p.rgb[0] = 101; }, [](LASpoint& p) { p.rgb[0] = 49; }},
  {"-drop_RGB_green 2000 10000", "-drop_RGB_green 2000 10000 ", [](LASpoint& p) { p.rgb[1] = 1999; }, [](LASpoint& p) { p.rgb[1] = 2000; }, nullptr},
  {"-keep_RGB_blue 0 0", "-keep_RGB_blue 0 0 ", [](LASpoint& p) { p.rgb[2] = 0; }, [](LASpoint& p) { p.rgb[2] = 1; }, nullptr},
  {"-keep_RGB_nir 64 127", "-keep_RGB_nir 64 127 ", [](LASpoint& p) { p.rgb[3] = 64; }, [](LASpoint& p) { p.rgb[3] = 63; }, nullptr},
  {"-drop_RGB_nir 64 127", "-drop_RGB_nir 64 127 ", [](LASpoint& p) { p.rgb[3] = 128; }, [](LASpoint& p) { p.rgb[3] = 127; }, nullptr},
  {"-keep_RGB_greenness 200 65535", "-keep_RGB_greenness 200 65535 ", [](LASpoint& p) { p.rgb[1] = 100; }, [](LASpoint& p) { p.rgb[1] = 99; }, [](LASpoint& p) { p.rgb[0] = 1; p.rgb[1] = 100; }},
  {"-keep_NDVI 0.2 0.7", "-keep_NDVI 0.2 0.7 ", [](LASpoint& p) { p.rgb[3] = 3; p.rgb[0] = 1; }, [](LASpoint& p) { p.rgb[3] = 0; p.rgb[0] = 0; }, [](LASpoint& p) { p.rgb[3] = 1; p.rgb[0] = 1; }},
  {"-keep_NDVI_green_is_NIR -0.2 0.2", "-keep_NDVI_green_is_NIR -0.2 0.2 ", [](LASpoint& p) { p.rgb[1] = 1; p.rgb[0] = 1; }, [](LASpoint& p) { p.rgb[1] = 3; p.rgb[0] = 1; }, nullptr},
  {"-keep_NDVI_blue_is_NIR 0 1", "-keep_NDVI_blue_is_NIR 0 1 ", [](LASpoint& p) { p.rgb[2] = 1; p.rgb[0] = 1; }, [](LASpoint& p) { p.rgb[2] = 0; p.rgb[0] = 1; }, nullptr},
  {"-keep_NDVI_from_CIR -0.1 0.5", "-keep_NDVI_from_CIR -0.1 0.5 ", [](LASpoint& p) { p.rgb[0] = 3; p.rgb[1] = 1; }, [](LASpoint& p) { p.rgb[0] = 4; p.rgb[1] = 1; }, nullptr},
  {"-keep_NDVI_intensity_is_NIR 0.4 0.8", "-keep_NDVI_intensity_is_NIR 0.4 0.8 ", [](LASpoint& p) { p.intensity = 3; p.rgb[0] = 1; }, [](LASpoint& p) { p.intensity = 1; p.rgb[0] = 1; }, nullptr},

  // wave packet (atoi)
  {"-keep_wavepacket 3", "-keep_wavepacket 3 ", [](LASpoint& p) { p.wave_packet[0] = 3; }, [](LASpoint& p) { p.wave_packet[0] = 2; }, nullptr},
  {"-drop_wavepacket abc", "-drop_wavepacket 0 ", [](LASpoint& p) { p.wave_packet[0] = 1; }, [](LASpoint& p) { p.wave_packet[0] = 0; }, nullptr},

  // combinations: filter_and keeps what either keeps, filter_or what both keep
  {"-keep_z 0 10 -keep_intensity 0 5 -filter_and", "-keep_z 0.000000 10.000000 -keep_intensity 0 5 -filter_and ",
   [](LASpoint& p) { p.Z = 4; p.intensity = 9; }, [](LASpoint& p) { p.Z = 400; p.intensity = 9; }, nullptr},
  {"-keep_z 0 10 -keep_intensity 0 5 -filter_or", "-keep_z 0.000000 10.000000 -keep_intensity 0 5 -filter_or ",
   [](LASpoint& p) { p.Z = 4; p.intensity = 5; }, [](LASpoint& p) { p.Z = 4; p.intensity = 9; }, [](LASpoint& p) { p.Z = 400; p.intensity = 1; }},
};

// Builds a fresh TestPoint from the argument 3, sets all three scale factors to 0.25, applies one
// Setter and returns filter()'s answer, where TRUE means dropped. With that scale, -keep_circle 10
// 10 5 keeps X = 40, Y = 59: that is (10, 14.75), 4.75 from the centre. It drops Y = 60, which is
// (10, 15), exactly 5 away, so the rim counts as outside.
BOOL drops(LASfilter& filter, Setter set)
{
  // A new point per call, so a field set by one probe never reaches the next probe or the other
  // filter's check.
  TestPoint t(3);
  // 0.25 is a power of two, so each raw integer times it is exact and no bound check depends on
  // rounding. The tile rows use X = 2524000 and Y = 19336000 for the corner 631000, 4834000.
  t.quantizer.x_scale_factor = t.quantizer.y_scale_factor = t.quantizer.z_scale_factor = 0.25;
  set(t.point);
  return filter.filter(&t.point);
}

// Empty fixture: gtest needs a TestWithParam subclass to name the suite, and all state lives in
// the test body.
class FilterKeyword : public ::testing::TestWithParam<KeywordCase> {};

// Checks in order: the words parse and are all consumed, the written text matches the row, and
// that text parses again into the same text. Then both filters judge every probe. A parse failure
// stops the test through ASSERT, since the later checks would only repeat it.
TEST_P(FilterKeyword, AnswersWritesBackAndParsesAgain)
{
  const KeywordCase& c = GetParam();
  // ArgVector owns the split words. parse blanks each word it consumes, and left() returns the
  // words still present, so an empty string means nothing was skipped.
  ArgVector args(c.args);
  // A fresh filter per row, so criteria from earlier rows never add to this one.
  LASfilter filter;
  ASSERT_TRUE(filter.parse(args.argc(), args.argv.data())) << c.args;
  // A word left over means a keyword read fewer arguments than the row gives, which get_command
  // alone would not show.
  EXPECT_EQ("", args.left()) << "every word is consumed";
  // Kept once, so the same text is compared with the row, copied for reparsing and compared with
  // the rebuilt filter's text.
  const std::string command = filter.get_command();
  // Exact text comparison. A keyword with several values may be written as several criteria:
  // -drop_user_data 3 5 becomes two -drop_user_data words. Synonyms collapse too: -keep_z_above 5
  // becomes -drop_z_below 5.000000.
  EXPECT_EQ(c.command, command);

  // parse takes a char*, so it gets a writable copy rather than the const string used in the
  // comparison below.
  std::string again = command;
  LASfilter reparsed;
  // Uses the one-string overload, which must accept exactly what get_command writes, trailing
  // space included.
  ASSERT_TRUE(reparsed.parse(&again[0]));
  // Writing, parsing and writing again must give the same text. For example, -keep_point_source 1
  // 2 3, written as three criteria joined by two -filter_and, must come back as the same chain.
  EXPECT_EQ(command, reparsed.get_command());

  // The first filter shows the criterion answers correctly. The reparsed one shows the written
  // text keeps every bound the probes touch, which is why probes sit exactly on a bound or one
  // step past it.
  for (LASfilter* f : {&filter, &reparsed})
  {
    // Null setters are skipped, so rows with one or two probes need no dummy points.
    if (c.kept) { EXPECT_FALSE(drops(*f, c.kept)) << c.args; }
    if (c.dropped) { EXPECT_TRUE(drops(*f, c.dropped)) << c.args; }
    if (c.dropped2) { EXPECT_TRUE(drops(*f, c.dropped2)) << c.args; }
  }
}

// Creates one test per row of cases under the prefix AllKeywords.
INSTANTIATE_TEST_SUITE_P(AllKeywords, FilterKeyword, ::testing::ValuesIn(cases));
} // namespace
