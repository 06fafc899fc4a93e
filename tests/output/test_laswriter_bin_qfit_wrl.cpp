// The BIN, QFIT and VRML writers, their bytes decoded here from the published
// layouts of the two binary formats (header words, record fields and the
// optional time and colour words), and the structure of the VRML scene.
#include "output/laswriter_bin.hpp"
#include "output/laswriter_qfit.hpp"
#include "output/laswriter_wrl.hpp"
#include "writer_test_util.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace writertest;

namespace
{
// Header words of a BIN file as read back here: the first 56 bytes as little-endian fields at
// fixed offsets, with the four characters at byte 12 kept as text so they compare against "CXYZ".
struct BinHeader
{
  I32 size, version, recog;
  std::string cxyz;
  I32 count, units;
  F64 origin[3];
  I32 time, color;
};

// Reads every header field from the byte image without bounds checks, so each caller asserts the
// file size before calling it.
BinHeader bin_header(const std::vector<U8>& b)
{
  BinHeader h;
  h.size = field<I32>(b, 0);
  h.version = field<I32>(b, 4);
  h.recog = field<I32>(b, 8);
  h.cxyz = std::string(b.begin() + 12, b.begin() + 16);
  h.count = field<I32>(b, 16);
  h.units = field<I32>(b, 20);
  for (int i = 0; i < 3; i++) h.origin[i] = field<F64>(b, 24 + 8 * i);
  h.time = field<I32>(b, 48);
  h.color = field<I32>(b, 52);
  return h;
}
} // namespace

TEST(LASwriterBIN, HeaderAndRecords)
{
  Scratch scratch;
  // format 1, scale 0.01, offsets 1000 2000 0: 16-byte records and a time each
  LASheader h;
  make_header(h, 1, 0.01, 1000, 2000, 0, 2);
  LASpoint p;
  make_point(p, h);
  const std::string name = scratch.file("a.bin");
  LASwriterBIN writer;
  // The "ts8" version gives 20-byte records here: code, line, intensity word and x y z in 16
  // bytes, then a 4-byte time because format 1 carries GPS time.
  ASSERT_TRUE(writer.open(name.c_str(), &h, "ts8"));
  p.X = 150; p.Y = -250; p.Z = 12345;               // 1001.50 1997.50 123.45
  p.set_classification(6); p.point_source_ID = 0x1234; p.intensity = 0xFFFF;
  p.set_return_number(2); p.set_number_of_returns(3);
  p.gps_time = 1000.00007;                          // 5000000.35 units of 0.2 ms
  ASSERT_TRUE(writer.write_point(&p));
  p.set_return_number(3); p.gps_time = 0.0001;      // 0.5 units rounds to 1
  ASSERT_TRUE(writer.write_point(&p));
  // close returns the bytes written: the 56-byte header plus two 20-byte records.
  EXPECT_EQ(writer.close(), 56 + 2 * 20);

  const std::vector<U8> b = read_bytes(name);
  ASSERT_EQ(b.size(), 56u + 2 * 20);
  BinHeader bh = bin_header(b);
  EXPECT_EQ(bh.size, 56);
  EXPECT_EQ(bh.version, 20010712);
  EXPECT_EQ(bh.recog, 970401);
  EXPECT_EQ(bh.cxyz, "CXYZ");
  EXPECT_EQ(bh.count, 2);
  // Units are the inverse of the 0.01 scale, and each origin is minus the offset in those units,
  // -1000 / 0.01 = -100000, so a record stores the point's own integer X.
  EXPECT_EQ(bh.units, 100);
  EXPECT_EQ(bh.origin[0], -100000.0);
  EXPECT_EQ(bh.origin[1], -200000.0);
  EXPECT_EQ(bh.origin[2], 0.0);
  // The time flag follows from format 1; the colour flag stays 0 because format 1 has no RGB.
  EXPECT_EQ(bh.time, 1);
  EXPECT_EQ(bh.color, 0);
  // record: code, line (low byte), intensity & 0x3FFF | echo << 14, x, y, z, then the time
  EXPECT_EQ(b[56], 6);
  EXPECT_EQ(b[57], 0x34);
  EXPECT_EQ(field<U16>(b, 58), 0x3FFF | (2 << 14));  // an intermediate return
  EXPECT_EQ(field<I32>(b, 60), 150);                 // 100 x 1001.5 - 100000
  EXPECT_EQ(field<I32>(b, 64), -250);
  EXPECT_EQ(field<I32>(b, 68), 12345);
  EXPECT_EQ(field<U32>(b, 72), 5000000u);
  // The second record starts at 56 + 20 = 76, so its intensity-and-echo word sits at 78 and its
  // time word at 76 + 16 = 92.
  EXPECT_EQ(field<U16>(b, 78) >> 14, 3);             // the last return
  EXPECT_EQ(field<U32>(b, 92), 1u);
}

TEST(LASwriterBIN, LongRecordsColoursAndCountPatch)
{
  Scratch scratch;
  // format 8 (LAS 1.4, GPS time and RGB), 20-byte records of the "ts16" version
  LASheader h;
  make_header(h, 8, 0.001, 0, 0, 0, 3);
  LASpoint p;
  make_point(p, h);
  const std::string name = scratch.file("b.bin");
  LASwriterBIN writer;
  // "ts16" writes 28-byte records here: x y z first, then code, echo, line, intensity, a 4-byte
  // time and four colour bytes, as the offsets below show.
  ASSERT_TRUE(writer.open(name.c_str(), &h, "ts16"));
  p.X = -5; p.Y = 7; p.Z = 2147483; p.set_classification(2); p.point_source_ID = 0xABCD; p.intensity = 40000;
  p.set_return_number(1); p.set_number_of_returns(2);
  p.rgb[0] = 0x1234; p.rgb[1] = 0xFF00; p.rgb[2] = 0x00FF;
  ASSERT_TRUE(writer.write_point(&p));
  ASSERT_TRUE(writer.write_point(&p));
  EXPECT_EQ(writer.close(), 56 + 2 * 28);           // two of the three announced points

  const std::vector<U8> b = read_bytes(name);
  ASSERT_EQ(b.size(), 56u + 2 * 28);
  BinHeader bh = bin_header(b);
  EXPECT_EQ(bh.version, 20020715);
  EXPECT_EQ(bh.count, 2);                            // patched at byte 16
  EXPECT_EQ(bh.units, 1000);
  EXPECT_EQ(bh.time, 1);
  EXPECT_EQ(bh.color, 1);
  EXPECT_EQ(field<I32>(b, 56), -5);
  EXPECT_EQ(field<I32>(b, 60), 7);
  EXPECT_EQ(field<I32>(b, 64), 2147483);
  EXPECT_EQ(b[68], 2);
  EXPECT_EQ(b[69], 1);                               // the first of two returns
  EXPECT_EQ(field<U16>(b, 72), 0xABCD);
  EXPECT_EQ(field<U16>(b, 74), 40000);
  // Each colour byte is the high byte of its 16-bit channel: 0x1234 gives 0x12, 0xFF00 gives 0xFF,
  // 0x00FF gives 0x00; the fourth byte stays 0.
  EXPECT_EQ(b[80], 0x12);
  EXPECT_EQ(b[81], 0xFF);
  EXPECT_EQ(b[82], 0x00);
  EXPECT_EQ(b[83], 0);

  // to a pipe the count cannot be patched: the output failed
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* out = fdopen(fds[1], "wb");
  LASwriterBIN piped;
  // The header announces 3 points and only 1 is written, so close has to rewrite the count on a
  // stream it cannot seek.
  ASSERT_TRUE(piped.open(out, &h, "ts8"));
  ASSERT_TRUE(piped.write_point(&p));
  testing::internal::CaptureStderr();
  // The failed patch makes close return 0 instead of the byte count.
  EXPECT_EQ(piped.close(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: stream not seekable. cannot update header from 3 to 1 points.\n");
  // Both pipe ends are closed so no descriptor outlives the test.
  fclose(out);
  close(fds[0]);

  // a coordinate beyond the record's 32 bits is refused
  LASheader wide;
  make_header(wide, 0, 0.001, 0, 0, 0, 1);
  wide.z_scale_factor = 1.0;
  LASpoint q;
  make_point(q, wide);
  q.Z = 3000000;   // 3000000 m in millimetres
  LASwriterBIN refusing;
  ASSERT_TRUE(refusing.open(scratch.file("c.bin").c_str(), &wide, "ts8"));
  testing::internal::CaptureStderr();
  // 3000000 m is 3000000000 mm, above the I32 maximum 2147483647, so write_point fails with an
  // error and close then returns 0.
  EXPECT_FALSE(refusing.write_point(&q));
  EXPECT_EQ(refusing.close(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: coordinate"), std::string::npos);
}

TEST(LASwriterQFIT, HeaderRecordsAndWords)
{
  Scratch scratch;
  // geographic coordinates in other units than the format's: converted
  LASheader h;
  // The 1e-7 scale differs from the format's own micro-degree quantization used in the next test,
  // so coordinates are converted on write.
  make_header(h, 1, 1e-7, 0, 0, 0, 1);
  h.min_x = -71; h.max_x = -70; h.min_y = 41; h.max_y = 42;
  LASpoint p;
  make_point(p, h);
  const std::string name = scratch.file("a.qi");
  LASwriterQFIT writer;
  // Length 0 leaves the choice to the writer, which takes 40 bytes for this header without
  // attributes.
  ASSERT_TRUE(writer.open(name.c_str(), &h, 0));
  EXPECT_EQ(writer.get_record_length(), 40);
  p.X = -705000000; p.Y = 415000000; p.Z = 1234;     // -70.5 41.5 0.0001234
  p.gps_time = 1234.5625;
  p.intensity = 321;
  p.scan_angle_rank = -12;
  ASSERT_TRUE(writer.write_point(&p));
  // The header fills two 40-byte records and the point one more: 3 × 40 = 120.
  EXPECT_EQ(writer.close(), 3 * 40);

  const std::vector<U8> b = read_bytes(name);
  ASSERT_EQ(b.size(), 120u);
  EXPECT_EQ(field<I32>(b, 0), 40);
  EXPECT_EQ(std::string((const char*)b.data() + 4), "via LASwriterQFIT (version 201003)");
  EXPECT_EQ(field<I32>(b, 40), -9000000);
  EXPECT_EQ(field<I32>(b, 44), 80);                  // the first record's offset
  EXPECT_EQ(field<I32>(b, 80), 1234563);             // milliseconds, rounded half away
  EXPECT_EQ(field<I32>(b, 84), 41500000);
  EXPECT_EQ(field<I32>(b, 88), 289500000);           // -70.5 degrees east
  EXPECT_EQ(field<I32>(b, 92), 0);                   // 0.1234 mm rounds to 0
  EXPECT_EQ(field<I32>(b, 100), 321);
  EXPECT_EQ(field<I32>(b, 104), 168000);             // scan angle + 180 degrees
  // Without attributes the words at 108 and 116 are written as zero; in the next test 108 takes
  // the pitch attribute.
  EXPECT_EQ(field<I32>(b, 108), 0);
  EXPECT_EQ(field<I32>(b, 116), 0);
}

TEST(LASwriterQFIT, AttributesLongRecordsAndBoundingBox)
{
  Scratch scratch;
  // the format's own quantization writes the integers unchanged; the
  // attributes fill azimuth, pitch, roll and the pulse width
  LASheader h;
  // Each type 5 attribute is a 4-byte word and the type 0 one a single byte, 13 extra bytes laid
  // out by the memcpy below.
  make_header(h, 1, 1e-6, 0, 0, 0, 1,
              {LASattribute(5, "scan azimuth"), LASattribute(5, "pitch"), LASattribute(5, "roll"), LASattribute(0, "pulse width")});
  h.z_scale_factor = 0.001;
  LASpoint p;
  make_point(p, h);
  p.X = -70000000; p.Y = 41000000; p.Z = -2500;
  const I32 words[3] = {307000, -1500, 2500};
  memcpy(p.extra_bytes, words, 12);
  p.extra_bytes[12] = 17;
  for (I32 length : {0, 56})
  {
    const std::string name = scratch.file("b.qi");
    LASwriterQFIT writer;
    ASSERT_TRUE(writer.open(name.c_str(), &h, length));
    // Length 0 chooses 48 for this header with attributes; 56 is kept as asked.
    const I32 expected_length = length ? length : 48;
    EXPECT_EQ(writer.get_record_length(), expected_length);
    ASSERT_TRUE(writer.write_point(&p));
    ASSERT_TRUE(writer.write_point(&p));
    writer.close();
    const std::vector<U8> b = read_bytes(name);
    ASSERT_EQ(b.size(), (size_t)(4 * expected_length));
    // The header spans two record lengths, so records start at 2 × length and the second point's
    // at 3 × length.
    const size_t r = 2 * expected_length + expected_length;   // the second record
    EXPECT_EQ(field<I32>(b, r + 4), 41000000);
    // -70 degrees east becomes 360 - 70 = 290 in micro-degrees, while y and z pass unchanged
    // because the header already uses the format's quantization.
    EXPECT_EQ(field<I32>(b, r + 8), 290000000);
    EXPECT_EQ(field<I32>(b, r + 12), -2500);
    EXPECT_EQ(field<I32>(b, r + 24), 307000);
    EXPECT_EQ(field<I32>(b, r + 28), -1500);
    EXPECT_EQ(field<I32>(b, r + 32), 2500);
    EXPECT_EQ(field<I32>(b, r + 40), 17);
    // Words after the pulse width up to the record end are zero: none beyond 44 for length 48,
    // also 48 and 52 for length 56.
    for (size_t w = 44; w < (size_t)expected_length; w += 4) EXPECT_EQ(field<I32>(b, r + w), 0) << w;
  }

  LASheader east;
  make_header(east, 1, 1e-6, 0, 0, 0, 1);
  east.min_x = -400;
  LASwriterQFIT refusing;
  testing::internal::CaptureStderr();
  // A minimum x of -400 is outside the longitude range, so open fails before writing and the file
  // stays empty.
  EXPECT_FALSE(refusing.open(scratch.file("c.qi").c_str(), &east, 40));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: bounding box (-400 0 / 0 0) exceeds longitude / latitude\n");
  EXPECT_TRUE(read_bytes(scratch.file("c.qi")).empty());
  east.min_x = 0;
  LASwriterQFIT odd;
  testing::internal::CaptureStderr();
  // An unknown record length of 44 is replaced by 48 with a warning, and open still succeeds.
  EXPECT_TRUE(odd.open(scratch.file("d.qi").c_str(), &east, 44));
  EXPECT_EQ(odd.get_record_length(), 48);
  odd.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: version 44 of QFIT unknown ... using 48\n");
}

TEST(LASwriterWRL, SceneWithAndWithoutColours)
{
  Scratch scratch;
  // Format 1 has no colours and format 2 has RGB; the two scenes differ only in the appearance and
  // color nodes.
  for (U8 format : {1, 2})
  {
    LASheader h;
    make_header(h, format, 0.01, 0, 0, 0, 3);
    LASpoint p;
    make_point(p, h);
    const std::string name = scratch.file("a.wrl");
    LASwriterWRL writer;
    ASSERT_TRUE(writer.open(name.c_str(), &h, nullptr));
    for (int i = 0; i < 3; i++)
    {
      p.X = 100 * i; p.Y = -5; p.Z = 1;
      p.rgb[0] = (U16)(255 * i); p.rgb[1] = 0xFF00; p.rgb[2] = 0;
      ASSERT_TRUE(writer.write_point(&p));
    }
    EXPECT_GT(writer.close(), 0);
    std::string expected = "#VRML V2.0 utf8\nShape {\n";
    // Without colours one fixed emissive material colours the whole point set.
    if (format == 1) expected += "\tappearance Appearance {\n\t\tmaterial Material {\n\t\t\temissiveColor .5 .2 .7\n\t\t}\n\t}\n";
    // Coordinates are scaled by 0.01 and printed with two decimals: X 100 gives 1.00, Y -5 gives
    // -0.05, Z 1 gives 0.01.
    expected += "\tgeometry PointSet {\n\t\tcoord Coordinate {\n\t\t\tpoint [\n0.00 -0.05 0.01\n1.00 -0.05 0.01\n2.00 -0.05 0.01\n\t\t\t]\n\t\t}\n";
    if (format == 2) expected += "\t\tcolor Color {\n\t\t\tcolor [\n0.00 1.00 0.00\n1.00 1.00 0.00\n0.00 1.00 0.00\n\t\t\t]\n\t\t}\n";
    expected += "\t}\n}\n";
    EXPECT_EQ(read_text(name), expected) << (int)format;
  }
  // colours asked of points without them
  LASheader h;
  make_header(h, 1, 0.01, 0, 0, 0, 0);
  LASwriterWRL writer;
  testing::internal::CaptureStderr();
  // Asking for xyzRGB on format 1 still opens, but with a warning.
  ASSERT_TRUE(writer.open(scratch.file("b.wrl").c_str(), &h, "xyzRGB"));
  writer.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: points do not have RGB colors\n");
}
