// The text writer: one line per point by the parse string, the coordinate
// precision chosen by the scale factor, PTS and PTX header lines, and the
// parse-string and separator errors.
#include "output/laswriter_txt.hpp"
#include "writer_test_util.hpp"

#include <gtest/gtest.h>

using namespace writertest;

namespace
{
// What one write_text run leaves: whether open succeeded, the file's whole text, and everything
// printed to stderr from open through close.
struct Output
{
  BOOL opened;
  std::string text;
  std::string messages;
};

// Writes the points through a text writer configured by `setup`.
template <class Setup, class Fill>
Output write_text(const LASheader& header, const char* parse, const char* separator, U32 count, Setup setup, Fill fill)
{
  Scratch scratch;
  const std::string name = scratch.file("out.txt");
  LASwriterTXT writer;
  // setup runs before open so that set_pts, set_ptx or set_scale_rgb apply to all of the output.
  setup(writer);
  Output out;
  testing::internal::CaptureStderr();
  // When open fails no point is written and close is not called; the text is still read and is
  // expected to be empty.
  out.opened = writer.open(name.c_str(), &header, parse, separator);
  if (out.opened)
  {
    LASpoint point;
    // The point is laid out from the header so the extra-byte attributes and wave packet have
    // room.
    point.init(&header, header.point_data_format, header.point_data_record_length, &header);
    for (U32 i = 0; i < count; i++)
    {
      fill(point, i);
      EXPECT_TRUE(writer.write_point(&point));
    }
    EXPECT_GT(writer.close(), 0);
  }
  out.messages = testing::internal::GetCapturedStderr();
  out.text = read_text(name);
  return out;
}

void nothing(LASwriterTXT&) {}
} // namespace

TEST(LASwriterTXT, FieldsBySymbol)
{
  struct Row { U8 format; F64 scale; const char* parse; const char* sep; const char* expected; };
  const Row rows[] = {
    {1, 0.01, "xyz", nullptr, "1.23 4.56 7.89\n"},
    {1, 0.5, "xyz", nullptr, "10.5 -10 0\n"},                 // other scales: "%.15f" trimmed
    {1, 0.001, "xyz", "comma", "0.123,0.456,0.789\n"},
    {1, 1e-7, "x", nullptr, "0.0000123\n"},
    {1, 0.01, "XYZ", "tab", "123\t456\t789\n"},
    {1, 0.01, "tMm", "semicolon", "12.500000;1;0\n"},
    {1, 0.01, "iarncdeghkoup", nullptr, "2048 -7 3 2 5 1 1 1 1 0 1 9 65535\n"},
    {1, 0.01, "xsz", "colon", "1.23::7.89\n"},
    {3, 0.01, "RGB", nullptr, "1 256 65535\n"},
    {1, 0.01, nullptr, nullptr, "1.23 4.56 7.89 12.500000\n"},  // default of format 1: xyzt
    {3, 0.01, nullptr, nullptr, "1.23 4.56 7.89 12.500000 1 256 65535\n"},
    {0, 0.01, nullptr, nullptr, "1.23 4.56 7.89\n"},
    {6, 0.01, "lo", nullptr, "2 1\n"},
  };
  for (const Row& r : rows)
  {
    LASheader h;
    make_header(h, r.format, r.scale, 0, 0, 0, 1);
    // Every row writes one point with the same values, except the 0.5 row: 21 × 0.5 = 10.5 and -20
    // × 0.5 = -10 print with trailing zeros removed, while 123 × 1e-7 prints as 0.0000123.
    Output out = write_text(h, r.parse, r.sep, 1, nothing, [&](LASpoint& p, U32) {
      if (r.scale == 0.5) { p.X = 21; p.Y = -20; p.Z = 0; }
      else { p.X = 123; p.Y = 456; p.Z = 789; }
      p.gps_time = 12.5;
      p.intensity = 2048;
      p.scan_angle_rank = -7;
      p.set_return_number(3);
      p.set_number_of_returns(2);
      p.set_classification(5);
      p.set_scan_direction_flag(1);
      p.set_edge_of_flight_line(1);
      p.set_synthetic_flag(1);
      p.set_keypoint_flag(0);
      p.set_withheld_flag(1);
      p.user_data = 9;
      p.point_source_ID = 65535;
      p.rgb[0] = 1; p.rgb[1] = 256; p.rgb[2] = 65535;
      p.set_extended_scanner_channel(2);
      p.set_extended_overlap_flag(1);
    });
    EXPECT_TRUE(out.opened) << (r.parse ? r.parse : "default");
    EXPECT_EQ(out.text, r.expected) << (r.parse ? r.parse : "default");
  }
}

TEST(LASwriterTXT, IntensityRgbScaleWavePacketAndAttributes)
{
  // PTS intensity is shifted by 2048, PTX intensity is scaled to [0,1]
  LASheader h;
  make_header(h, 3, 0.01, 0, 0, 0, 3);
  const U16 intensities[3] = {2048, 4095, 0};
  auto fill = [&](LASpoint& p, U32 i) { p.intensity = intensities[i]; p.rgb[0] = 100; p.rgb[1] = 3; p.rgb[2] = 0; };
  // PTS subtracts 2048: 2048 gives 0, 4095 gives 2047, 0 gives -2048; the leading "3       " is
  // the padded point count line.
  EXPECT_EQ(write_text(h, "i", nullptr, 3, [](LASwriterTXT& w) { w.set_pts(TRUE); }, fill).text, "3       \n0\n2047\n-2048\n");
  // PTX divides by 4095: 2048 prints as 0.5, 4095 as 1, 0 as 0.
  EXPECT_EQ(write_text(h, "i", nullptr, 3, [](LASwriterTXT& w) { w.set_ptx(TRUE); }, fill).text, "3       \n0.5\n1\n0\n");
  // The RGB scale multiplies each channel: 100 × 0.5 = 50.00, 3 × 0.5 = 1.50.
  EXPECT_EQ(write_text(h, "RGB", nullptr, 1, [](LASwriterTXT& w) { w.set_scale_rgb(0.5f); }, fill).text, "50.00 1.50 0.00\n");

  // the wave packet with its whole 64-bit offset
  LASheader w;
  make_header(w, 4, 0.01, 0, 0, 0, 1);
  // The 29 wave packet bytes: an index byte, an 8-byte offset, a 4-byte size and four F32 values;
  // the offset 5000000000 does not fit in 32 bits.
  Output out = write_text(w, "W", "comma", 1, nothing, [](LASpoint& p, U32) {
    const U8 index = 7;
    const U64 offset = 5000000000ull;
    const U32 size = 256;
    const F32 location = 12.5f, dx = 0.25f, dy = -0.5f, dz = 1.0f;
    memcpy(p.wave_packet, &index, 1);
    memcpy(p.wave_packet + 1, &offset, 8);
    memcpy(p.wave_packet + 9, &size, 4);
    memcpy(p.wave_packet + 13, &location, 4);
    memcpy(p.wave_packet + 17, &dx, 4);
    memcpy(p.wave_packet + 21, &dy, 4);
    memcpy(p.wave_packet + 25, &dz, 4);
  });
  EXPECT_EQ(out.text, "7,5000000000,256,12.5,0.25,-0.5,1\n");

  // extra bytes: an I16 with scale and offset, a U8, an F64, a U32 above 2^31
  LASattribute height(3, "height", "scaled");
  height.scale[0] = 0.1;
  height.offset[0] = 100.0;
  // A scaled attribute prints raw × scale + offset: -25 × 0.1 + 100 = 97.5.
  height.options |= LAS_ATTRIBUTE_OPTION_SCALE | LAS_ATTRIBUTE_OPTION_OFFSET;
  LASheader e;
  make_header(e, 1, 0.01, 0, 0, 0, 1,
              {height, LASattribute(0, "byte"), LASattribute(9, "double"), LASattribute(4, "big")});
  // The digits name attributes by index, packed in order at offsets 0, 2, 3 and 11 (2 + 1 + 8 + 4
  // = 15 bytes).
  out = write_text(e, "0123", nullptr, 1, nothing, [](LASpoint& p, U32) {
    const I16 v = -25;
    const U8 b = 200;
    const F64 d = 0.125;
    const U32 big = 3000000000u;
    memcpy(p.extra_bytes, &v, 2);
    memcpy(p.extra_bytes + 2, &b, 1);
    memcpy(p.extra_bytes + 3, &d, 8);
    memcpy(p.extra_bytes + 11, &big, 4);
  });
  EXPECT_EQ(out.text, "97.5 200 0.125 3000000000\n");
}

TEST(LASwriterTXT, PtsAndPtxHeaders)
{
  // the PTS count line of a LAS 1.4 header is its 64-bit count
  LASheader big;
  make_header(big, 6, 0.01, 0, 0, 0, 0);
  big.extended_number_of_point_records = 5000000000ull;
  Output out = write_text(big, "xyz", nullptr, 0, [](LASwriterTXT& w) { w.set_pts(TRUE); }, [](LASpoint&, U32) {});
  // The count line takes the 64-bit count; the missing PTS/PTX record only warns, and output is
  // still written.
  EXPECT_EQ(out.text, "5000000000       \n");
  EXPECT_EQ(out.messages, "WARNING: found no VLR with PTS or PTX info.\n");

  // a PTX record gives the ten header lines and, for "original", its parse string
  LASheader h;
  make_header(h, 1, 0.01, 0, 0, 0, 1);
  // 272 zeroed bytes: 16 leading bytes, a 16-byte parse string, two I64 at 32 and 40, then 28
  // doubles at 48 (48 + 224 = 272).
  U8* payload = new U8[272]();
  const I64 columns = 4, rows = 5;
  F64 values[28];
  for (int i = 0; i < 28; i++) values[i] = i * 0.5;
  memcpy(payload + 16, "xyzixxxxxxxxxxxx", 16);   // 16 bytes without a terminator
  memcpy(payload + 32, &columns, 8);
  memcpy(payload + 40, &rows, 8);
  memcpy(payload + 48, values, sizeof(values));
  ASSERT_TRUE(h.add_vlr("Quorvane", 2001, 272, payload));
  out = write_text(h, "original", "comma", 0, [](LASwriterTXT& w) { w.set_ptx(TRUE); }, [](LASpoint&, U32) {});
  // After the column and row counts come four lines of three values and four of four, using all 28
  // doubles in order.
  EXPECT_EQ(out.text, "4     \n5     \n0 0.5 1\n1.5 2 2.5\n3 3.5 4\n4.5 5 5.5\n6 6.5 7 7.5\n8 8.5 9 9.5\n10 10.5 11 11.5\n12 12.5 13 13.5\n");
  // "original" takes the 16 stored characters, which are not one of the PTX parse strings, hence
  // the first warning; the comma separator gives the second.
  EXPECT_EQ(out.messages,
            "WARNING: the parse string for PTX should be 'xyz', 'xyzi', 'xyziRGB', or 'xyzRGB'\n"
            "WARNING: the separator for PTX should be 'space' not 'comma'\n");
  // the same header asked for PTS takes the parse string from the PTX record;
  // without a PTX record PTX output falls back to the PTS count
  out = write_text(h, nullptr, nullptr, 0, [](LASwriterTXT& w) { w.set_pts(TRUE); }, [](LASpoint&, U32) {});
  // The PTS count line is the header's point count, 1.
  EXPECT_EQ(out.text, "1       \n");
  LASheader plain;
  make_header(plain, 1, 0.01, 0, 0, 0, 2);
  out = write_text(plain, "xyz", nullptr, 0, [](LASwriterTXT& w) { w.set_ptx(TRUE); }, [](LASpoint&, U32) {});
  EXPECT_EQ(out.text, "2       \n");
  EXPECT_EQ(out.messages, "WARNING: found no VLR with PTX info.\n         outputting PTS instead ...\n");
}

TEST(LASwriterTXT, OpenErrors)
{
  LASheader two;
  make_header(two, 1, 0.01, 0, 0, 0, 1, {LASattribute(0, "a"), LASattribute(0, "b")});
  // Digits index the attributes from 0, so '2' with two attributes fails at open.
  Output out = write_text(two, "xyz2", nullptr, 0, nothing, [](LASpoint&, U32) {});
  EXPECT_FALSE(out.opened);
  EXPECT_EQ(out.messages, "ERROR: extra bytes attribute '2' does not exist.\n");
  EXPECT_EQ(out.text, "");   // no file is left behind
  out = write_text(two, "xyz1", "pipe", 0, nothing, [](LASpoint&, U32) {});
  EXPECT_FALSE(out.opened);
  EXPECT_EQ(out.messages, "ERROR: unknown seperator 'pipe'\n");
  out = write_text(two, "xyzq", nullptr, 0, nothing, [](LASpoint&, U32) {});
  EXPECT_FALSE(out.opened);
  // rfind at position 0 checks that the message starts with the list header; the list then names
  // each valid symbol.
  EXPECT_EQ(out.messages.rfind("ERROR: unknown symbol 'q' in parse string. valid are\n       'x' : the x coordinate\n", 0), 0u);
  EXPECT_NE(out.messages.find("       'Z' : the unscaled and unoffset integer z coordinate\n"), std::string::npos);
  LASwriterTXT writer;
  testing::internal::CaptureStderr();
  // Each failing open prints one error line, captured together in call order.
  EXPECT_FALSE(writer.open((const char*)nullptr, &two));
  EXPECT_FALSE(writer.open("/nonexistent/quorvane/out.txt", &two));
  EXPECT_FALSE(writer.open((FILE*)nullptr, &two));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is zero\nERROR: cannot open file '/nonexistent/quorvane/out.txt'\nERROR: file pointer is zero\n");
}
