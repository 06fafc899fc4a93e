// The frame of the foreign readers: default quantization, requantized box,
// creation day, quantization with overflow counts, input opening.
#include "formats/lasreader_foreign.hpp"
#include "formats_test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// A frame with nothing of its own, to drive the shared steps directly.
class FrameReader : public LASreaderForeign
{
public:
  // Every hook the frame leaves to a format is overridden with an inert body, so only the shared
  // steps of LASreaderForeign run.
  FrameReader() : LASreaderForeign(VARIANT_AFTER_OPEN_CONVERT) {}
  I32 get_format() const override { return 0; }
  BOOL seek(const I64) override { return FALSE; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  BOOL read_point_default() override { return FALSE; }
  BOOL reopen(const char*) override { return FALSE; }
  using LASreaderForeign::begin_open;
  using LASreaderForeign::finish_open;
  using LASreaderForeign::convert_point;
  using LASreaderForeign::quantize_x;
  using LASreaderForeign::quantize_z;
  using LASreaderForeign::open_file;
  using LASreaderForeign::close_file;
  // Exposes the protected handle so the tests can see open_file set it and close_file clear it.
  FILE* input() const { return file; }
  // Sets the bounds that populate_scale_and_offset and populate_bounding_box work from.
  void set_box(F64 min_x, F64 max_x, F64 min_y, F64 max_y, F64 min_z, F64 max_z)
  {
    header.min_x = min_x; header.max_x = max_x;
    header.min_y = min_y; header.max_y = max_y;
    header.min_z = min_z; header.max_z = max_z;
  }
};

struct QuantizationCase
{
  F64 min_x, max_x, min_y, max_y, min_z, max_z;
  // The y scale is expected to equal the x scale in every case.
  F64 scale_x, scale_z;
  F64 offset_x, offset_y, offset_z;
};

TEST(ForeignFrame, DefaultQuantizationFromTheBox)
{
  // The centre of x in case four, 500500, is truncated to a multiple of 10^7 units of 0.01
  // (100000), giving 500000. The inverted box of 2e307 bounds still passes the test for inside 360
  // degrees and gets 1e-7. The huge centre of the last case clamps to I64_MAX before it is
  // truncated.
  const QuantizationCase cases[] = {
    // geographic: strictly inside +-360
    {-359.5, 359.5, -89, 89, 0, 0, 1e-7, 0.01, 0, 0, 0},
    {-360, 359.5, -89, 89, 0, 0, 0.01, 0.01, 0, 0, 0},
    {-359.5, 360, -89, 89, 0, 0, 0.01, 0.01, 0, 0, 0},
    // offsets: the centre truncated to multiples of 10^7 units
    {500000, 501000, 4999990, 5000010, 0, 0, 0.01, 0.01, 500000, 5000000, 0},
    {-501000, -500000, 100, 200, 10, 20, 0.01, 0.01, -500000, 0, 0},
    // bounds at or beyond 2e307, as when nothing was read, give offset 0
    {2e307, -2e307, 2e307, -2e307, 2e307, -2e307, 1e-7, 0.01, 0, 0, 0},
    {1e300, 1e306, 0, 0, 0, 0, 0.01, 0.01, (F64)(I64_MAX / 10000000 * 10000000) * 0.01, 0, 0},
  };
  for (const QuantizationCase& c : cases)
  {
    FrameReader r;
    r.set_box(c.min_x, c.max_x, c.min_y, c.max_y, c.min_z, c.max_z);
    r.populate_scale_and_offset();
    SCOPED_TRACE(testing::Message() << c.min_x << " " << c.max_x);
    // The doubles are compared exactly, so the derived values must match bit for bit.
    EXPECT_EQ(r.header.x_scale_factor, c.scale_x);
    EXPECT_EQ(r.header.y_scale_factor, c.scale_x);
    EXPECT_EQ(r.header.z_scale_factor, c.scale_z);
    EXPECT_EQ(r.header.x_offset, c.offset_x);
    EXPECT_EQ(r.header.y_offset, c.offset_y);
    EXPECT_EQ(r.header.z_offset, c.offset_z);
  }
}

TEST(ForeignFrame, RequestedQuantizationWins)
{
  FrameReader r;
  r.set_box(500000, 501000, 4999990, 5000010, 0, 10);
  const F64 scale[3] = {0.001, 0.001, 0.0};
  const F64 offset[3] = {600000, 4000000, 0};
  r.set_scale_factor(scale);
  // Only the scale was requested, so x_offset is still the 500000 taken from the box's centre.
  r.populate_scale_and_offset();
  EXPECT_EQ(r.header.x_scale_factor, 0.001);
  EXPECT_EQ(r.header.y_scale_factor, 0.001);
  EXPECT_EQ(r.header.z_scale_factor, 0.01); // a 0 keeps the default
  EXPECT_EQ(r.header.x_offset, 500000);
  r.set_offset(offset);
  r.populate_scale_and_offset();
  EXPECT_EQ(r.header.x_offset, 600000);
  EXPECT_EQ(r.header.y_offset, 4000000);
  EXPECT_EQ(r.header.z_offset, 0);
}

TEST(ForeignFrame, RequantizedBoxKeepsSignsAndWarns)
{
  FrameReader r;
  r.header.x_scale_factor = r.header.y_scale_factor = r.header.z_scale_factor = 0.01;
  // Each bound is rounded to the nearest 0.01: 20.006 becomes 20.01 and -5.004 becomes -5.0. min_z
  // is deliberately above max_z so that both sign cases are hit.
  r.set_box(10.004, 20.006, -5.004, 5.004, 0.004, -0.004);
  testing::internal::CaptureStderr();
  r.populate_bounding_box();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_DOUBLE_EQ(r.header.min_x, 10.0);
  EXPECT_DOUBLE_EQ(r.header.max_x, 20.01);
  EXPECT_DOUBLE_EQ(r.header.min_y, -5.0);
  EXPECT_DOUBLE_EQ(r.header.max_y, 5.0);
  EXPECT_EQ(r.header.min_z, 0.004); // would flip to 0.0: kept
  EXPECT_EQ(r.header.max_z, 0.0);   // -0.004 to 0.0: neither above 0, taken silently
  EXPECT_EQ(err, "WARNING: quantization sign flip for min_z from 0.004 to 0.\n"
                 "         set scale factor for z coarser than 0.01 with '-rescale'\n");
}

TEST(ForeignFrame, CreationDayWithoutCenturyRule)
{
  // Every year divisible by 4 counts as a leap year: 2024-03-01 is 31 + 29 + 1 = 61, and so is
  // 2100-03-01.
  const struct { I32 year, month, day; U16 expected; } cases[] = {
    {2024, 3, 1, 61}, {2023, 12, 31, 365}, {2024, 12, 31, 366}, {2023, 3, 1, 60},
    {2024, 2, 29, 60}, {2100, 3, 1, 61}, {2000, 1, 1, 1}, {2021, 7, 4, 185},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LASreaderForeign::creation_day_of_year(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
}

TEST(ForeignFrame, BeginOpenFillsIdentificationAndDate)
{
  formatstest::ScratchDir dir;
  const std::string name = dir.file("a.bin");
  ASSERT_TRUE(formatstest::write_file(name, "x"));
  FrameReader r;
  r.header.number_of_point_records = 7;
  // begin_open clears the earlier point count, writes the identification strings and takes the
  // date from the file.
  r.begin_open("LASreaderBIN", name.c_str());
  EXPECT_EQ(r.header.number_of_point_records, 0u);
  EXPECT_EQ(std::string(r.header.system_identifier, 31), "Quorvane by Quorvane developers");
  EXPECT_STREQ(r.header.generating_software, "via LASreaderBIN (201003)");
  int year, month, day;
  ASSERT_TRUE(platform::file_creation_date(name.c_str(), &year, &month, &day));
  EXPECT_EQ(r.header.file_creation_year, year);
  EXPECT_EQ(r.header.file_creation_day, LASreaderForeign::creation_day_of_year(year, month, day));
  EXPECT_GE(year, 2024);

  // With no file name, the creation year and day are zeroed.
  r.begin_open("LASreaderBIN", nullptr);
  EXPECT_EQ(r.header.file_creation_year, 0);
  EXPECT_EQ(r.header.file_creation_day, 0);
}

TEST(ForeignFrame, QuantizingCountsOverflowsPerAxisAndReportsAtClose)
{
  FrameReader r;
  r.header.x_scale_factor = 0.01;
  r.header.x_offset = 0.0;
  // 0.005 / 0.01 = 0.5, which rounds to 1.
  EXPECT_EQ(r.quantize_x(0.005), 1);    // half away from zero
  EXPECT_EQ(r.quantize_x(-0.005), -1);
  // 2147483647 units fit exactly in 32 bits, so no overflow is counted.
  EXPECT_EQ(r.quantize_x(21474836.47), I32_MAX);
  EXPECT_EQ(r.get_overflow_count(0), 0);
  // 2147483648 units wrap to I32_MIN and count as the first overflow in x.
  EXPECT_EQ(r.quantize_x(21474836.48), I32_MIN); // low 32 bits
  EXPECT_EQ(r.quantize_x(-1e300), 0);            // clamped to 64 bits, low 32 bits of I64_MIN
  EXPECT_EQ(r.get_overflow_count(0), 2);
  r.header.z_scale_factor = 1.0;
  // 5e9 units exceed 32 bits, so the overflow is counted in z, which has its own counter.
  r.quantize_z(5e9);
  EXPECT_EQ(r.get_overflow_count(2), 1);
  testing::internal::CaptureStderr();
  // close reports each axis with overflows on a line of its own and then resets the counts.
  r.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: total of 2 integer overflows in x\nWARNING: total of 1 integer overflows in z\n");
  EXPECT_EQ(r.get_overflow_count(0), 0);
}

TEST(ForeignFrame, VariantConvertsFromTheFileQuantization)
{
  // units 1000 in the file, read with new scale factors 0.01: integers / 10
  // rounded half away from zero; a new offset moves every coordinate exactly
  const struct { BOOL rescale, reoffset; I32 in; I32 out; } cases[] = {
    {TRUE, FALSE, 12345, 1235}, {TRUE, FALSE, -12345, -1235}, {TRUE, FALSE, 12344, 1234},
    {FALSE, TRUE, 12345, 12345 - 5000}, {TRUE, TRUE, 12345, 1235 - 500},
  };
  for (const auto& c : cases)
  {
    FrameReader r;
    if (c.rescale) r.request_rescale(0.01, 0.01, 0.0);
    if (c.reoffset) r.request_reoffset(5.0, 0.0, 0.0);
    r.begin_open("LASreaderBIN", nullptr);
    // The file's scale factors are set between begin_open and finish_open, since finish_open
    // derives the conversion from them.
    r.header.x_scale_factor = r.header.y_scale_factor = r.header.z_scale_factor = 0.001;
    r.finish_open();
    r.point.X = c.in;
    r.point.Y = c.in;
    r.point.Z = c.in;
    r.convert_point();
    EXPECT_EQ(r.point.X, c.out) << c.rescale << c.reoffset << " " << c.in;
    EXPECT_EQ(r.point.Y, c.rescale ? (c.in > 0 ? (c.in + 5) / 10 : (c.in - 5) / 10) : c.in);
    EXPECT_EQ(r.point.Z, c.in); // z scale 0 keeps the file's
    EXPECT_EQ(r.header.z_scale_factor, 0.001);
    if (c.reoffset) { EXPECT_EQ(r.header.y_offset, 0.0); }
  }
}

TEST(ForeignFrame, OpenFileMessages)
{
  FrameReader r;
  testing::internal::CaptureStderr();
  // Covers a null name, a missing file, and a missing file with the reopen flag set; each message
  // is checked in order.
  EXPECT_FALSE(r.open_file(nullptr, "rb", 0, FALSE));
  EXPECT_FALSE(r.open_file("/nonexistent/x.bin", "rb", LAS_FOREIGN_BUFFER_BINARY, FALSE));
  EXPECT_FALSE(r.open_file("/nonexistent/x.txt", "r", 0, TRUE, TRUE));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is zero\n"
            "ERROR: cannot open file '/nonexistent/x.bin'\n"
            "ERROR: cannot reopen file '/nonexistent/x.txt'\n");

  formatstest::ScratchDir dir;
  const std::string name = dir.file("p.txt");
  ASSERT_TRUE(formatstest::write_file(name, "1 2 3\n"));
  ASSERT_EQ(system(("gzip -k " + name).c_str()), 0);
  // The gzip copy opens, and its first line reads back as the uncompressed text.
  ASSERT_TRUE(r.open_file((name + ".gz").c_str(), "r", LAS_FOREIGN_BUFFER_TEXT, TRUE));
  char line[32] = {0};
  ASSERT_NE(fgets(line, sizeof(line), r.input()), nullptr);
  EXPECT_STREQ(line, "1 2 3\n");
  // reopening while the pipe is still open closes it first
  ASSERT_TRUE(r.open_file((name + ".gz").c_str(), "r", 0, TRUE, TRUE));
  // close_file succeeds and leaves the handle null.
  EXPECT_TRUE(r.close_file());
  EXPECT_EQ(r.input(), nullptr);
}
} // namespace
