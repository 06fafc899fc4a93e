// The text reader: parse-string symbols, point formats, populate against the
// first-point quantization, PTS and PTX headers, seek and reopen.
#include "formats/lasreader_txt.hpp"
#include "formats_test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
// Writes the given text to a file in a scratch directory that the struct owns, so the file lives
// as long as the struct.
struct TextFile
{
  formatstest::ScratchDir dir;
  std::string name;
  explicit TextFile(const std::string& content, const char* file = "p.txt")
  {
    name = dir.file(file);
    EXPECT_TRUE(formatstest::write_file(name, content));
  }
};

// One line with one symbol: what lands in the point and what is printed.
TEST(ReaderTXT, SymbolConversions)
{
  // A parse string, the text of the fourth field on the line, the point format asked for, and the
  // exact warning expected on stderr.
  struct Case { const char* parse; const char* field; U8 format; const char* warning; };
  const Case cases[] = {
    {"xyzi", "700", 0, ""},
    {"xyzi", "70000", 0, "WARNING: intensity 70000 is out of range of unsigned short\n"},
    {"xyzi", "-3", 0, "WARNING: intensity -3 is out of range of unsigned short\n"},
    {"xyza", "-12.4", 1, ""},
    {"xyza", "-12.4", 6, ""},
    {"xyzc", "40", 1, "WARNING: classification 40 is larger than 31. clamping ...\n"},
    {"xyzc", "40", 6, ""},
    {"xyzc", "300", 6, "WARNING: extended classification 300 is larger than 255. clamping ...\n"},
    {"xyzE", "3", 0, ""},
    {"xyzE", "7", 0, "WARNING: terrasolid echo encoding 7 is out of range of 0 to 3\n"},
    {"xyzH", "\"FF8000\"", 2, ""},
    {"xyzJ", "808080", 0, ""},
    {"xyzJ", "7F7F7F", 0, ""},
    {"xyzJ", "FFFFFF", 0, ""},
    {"xyzu", "300", 0, "WARNING: user data 300 is out of range of unsigned char\n"},
    {"xyzp", "-5", 0, "WARNING: point source ID -5 is out of range of unsigned short\n"},
    {"xyzr", "9", 1, "WARNING: return number 9 is out of range of three bits\n"},
    {"xyzs i", "x 12.5m", 0, ""},
  };
  // Expected values per case, filled by position in declaration order; only the fields that belong
  // to the case's symbol are compared below.
  struct Expect { U32 intensity = 0; I32 angle = 0; U32 cls = 0, ecls = 0, r = 0, n = 0, rgb0 = 0, rgb1 = 0, rgb2 = 0, user = 0, psid = 0; };
  // Row k belongs to cases[k]. Intensity 70000 wraps to 70000 - 65536 = 4464 and -3 becomes 0;
  // angle -12.4 is -12 as a rank but -2067 in format 6, where the unit is 0.006 degrees; hex
  // colour FF8000 gives 255, 128, 0; 's' skips "x", and intensity "12.5m" gives 13.
  const Expect expect[] = {
    {700}, {4464}, {0}, {0, -12}, {0, -2067}, {0, 0, 31, 31}, {0, 0, 0, 40}, {0, 0, 0, 255}, {0, 0, 0, 0, 2, 2}, {0, 0, 0, 0, 2, 3},
    {0, 0, 0, 0, 0, 0, 255, 128, 0}, {128}, {127}, {255}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1}, {13},
  };
  for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); k++)
  {
    const Case& c = cases[k];
    SCOPED_TRACE(testing::Message() << c.parse << " " << c.field << " format " << (int)c.format);
    std::string parse = c.parse;
    // Spaces only separate the symbols for reading, so "xyzs i" opens as "xyzsi", and the checks
    // below compare against the stripped string.
    parse.erase(std::remove(parse.begin(), parse.end(), ' '), parse.end());
    TextFile f(std::string("1 2 3 ") + c.field + "\n");
    LASreaderTXT reader;
    testing::internal::CaptureStderr();
    // The arguments after the file name are the point format, the parse string, the number of
    // lines to skip and populate.
    ASSERT_TRUE(reader.open(f.name.c_str(), c.format, parse.c_str(), 0, FALSE));
    ASSERT_TRUE(reader.read_point());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.warning);
    const LASpoint& p = reader.point;
    const auto& e = expect[k];
    if (parse == "xyzi" || parse == "xyzJ" || parse == "xyzsi") { EXPECT_EQ(p.intensity, e.intensity); }
    if (parse == "xyza") { EXPECT_EQ(c.format >= 6 ? p.extended_scan_angle : p.scan_angle_rank, e.angle); }
    if (parse == "xyzc") { EXPECT_EQ(p.get_classification(), e.cls); EXPECT_EQ(p.extended_classification, e.ecls); }
    if (parse == "xyzE" || parse == "xyzr") { EXPECT_EQ(p.get_return_number(), e.r); }
    if (parse == "xyzE") { EXPECT_EQ(p.get_number_of_returns(), e.n); }
    if (parse == "xyzH") { EXPECT_EQ(p.rgb[0], e.rgb0); EXPECT_EQ(p.rgb[1], e.rgb1); EXPECT_EQ(p.rgb[2], e.rgb2); }
    if (parse == "xyzu") { EXPECT_EQ(p.user_data, e.user); }
    if (parse == "xyzp") { EXPECT_EQ(p.point_source_ID, e.psid); }
  }
}

TEST(ReaderTXT, PointFormatFromTheParseString)
{
  // Record lengths of the chosen formats; two U8 attributes add 2 bytes to each, and "xyz01" fills
  // both without changing the format.
  const struct { const char* parse; U8 format; U16 length; } cases[] = {
    {"xyz", 0, 20}, {"xyzt", 1, 28}, {"xyzRGB", 2, 26}, {"xyztRGB", 3, 34}, {"xyzo", 6, 30},
    {"xyzlRGB", 7, 36}, {"xyzI", 8, 38}, {"xyzIRGB", 8, 38}, {"xyzH", 2, 26}, {"xyz01", 0, 20},
  };
  TextFile f("1 2 3 4 5 6 7 8\n");
  for (const auto& c : cases)
  {
    LASreaderTXT reader;
    reader.add_attribute(1, "a", "first");
    reader.add_attribute(1, "b", nullptr);
    ASSERT_TRUE(reader.open(f.name.c_str(), 0, c.parse, 0, FALSE)) << c.parse;
    EXPECT_EQ(reader.header.point_data_format, c.format) << c.parse;
    EXPECT_EQ(reader.header.point_data_record_length, c.length + 2) << c.parse;
    // Point formats 6 and above need LAS 1.4; the lower ones are written as 1.2.
    EXPECT_EQ(reader.header.version_minor, c.format >= 6 ? 4 : 2);
  }
  LASreaderTXT reader;
  testing::internal::CaptureStderr();
  // Asking for format 5 with "xyz" makes open fail without any message.
  EXPECT_FALSE(reader.open(f.name.c_str(), 5, "xyz", 0, FALSE));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ReaderTXT, AttributesAndBadParseStrings)
{
  TextFile f("1 2 3 25.46 3\n1 2 3 -1 3\n");
  LASreaderTXT reader;
  // With scale 0.1 the field 25.46 becomes raw 254.6, stored as 255; the second line's -1 becomes
  // -10, which is clamped to 0 with a warning.
  reader.add_attribute(1, "u8", "scaled", 0.1);
  // Through these further arguments the field 3 is stored as 5.
  reader.add_attribute(1, "pre", "pre", 1.0, 0.0, 2.0, 1.0);
  ASSERT_TRUE(reader.open(f.name.c_str(), 0, "xyz01", 0, FALSE));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.extra_bytes[0], 255);
  EXPECT_EQ(reader.point.extra_bytes[1], 5);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: attribute 0 of type U8 is -10. clamped to [0 255] range.\n");
  EXPECT_EQ(reader.point.extra_bytes[0], 0);

  // Parse strings the reader must refuse, each with its error: an index with no attribute, a
  // bracket left open, a bracket with no index, an index too large to parse, and a bare digit with
  // no attribute.
  const struct { const char* parse; const char* message; } bad[] = {
    {"xyz(12)", "ERROR: extra bytes attribute '12' was not described.\n"},
    {"xyz(1", "ERROR: extra bytes attribute '1' misses closing bracket.\n"},
    {"xyz(", "ERROR: parse string opening bracket '(' misses extra bytes index.\n"},
    {"xyz(99999999999999999999)", "ERROR: extra bytes attribute '1000009' was not described.\n"},
    {"xyz5", "ERROR: extra bytes attribute '5' was not described.\n"},
  };
  for (const auto& b : bad)
  {
    LASreaderTXT r;
    r.add_attribute(1, "a");
    r.add_attribute(1, "b");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.open(f.name.c_str(), 0, b.parse, 0, FALSE)) << b.parse;
    const std::string err = testing::internal::GetCapturedStderr();
    // The overflowing index prints some other number, so only the end of its message is checked.
    if (std::string(b.parse).find("9999") == std::string::npos) EXPECT_EQ(err, b.message);
    else EXPECT_NE(err.find("was not described"), std::string::npos);
  }
  LASreaderTXT r;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r.open(f.name.c_str(), 0, "xyzq", 0, FALSE));
  const std::string err = testing::internal::GetCapturedStderr();
  // The message starts with the bad symbol and goes on to list every valid one, including 'E'.
  EXPECT_EQ(err.substr(0, 49), "ERROR: unknown symbol 'q' in parse string. valid ");
  EXPECT_NE(err.find("       'E' : terrasolid <E>hco Encoding\n"), std::string::npos);
  // the 33rd attribute is refused, a type 0 names the attribute
  LASreaderTXT many;
  // Thirty-two attributes are accepted and the 33rd is refused; its message is captured only to
  // keep the output quiet.
  for (int i = 0; i < 32; i++) EXPECT_TRUE(many.add_attribute(1, nullptr));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(many.add_attribute(1, nullptr));
  testing::internal::GetCapturedStderr();
  LASreaderTXT typeless;
  typeless.add_attribute(0, "nameonly");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(typeless.open(f.name.c_str(), 0, "xyz", 0, FALSE));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: initializing attribute nameonly\n");
}

// A local scan whose first point is near the origin and a far point: without
// populate the far point overflows and the overflow is reported; with
// populate every point keeps its coordinates.
TEST(ReaderTXT, PopulateAgainstFirstPointQuantization)
{
  // A comment line, a point near the origin, a line longer than 600 characters, a point at x 300,
  // and a line separated by commas and semicolons.
  std::string content = "# comment line\n1.2 3.4 0.5 1\n";
  std::string long_line = "5 6 7 1";
  while (long_line.size() < 600) long_line += " 1 2 3"; // read whole: its tail is no point of its own
  content += long_line + "\n";
  content += "300 3.4 0.5 2\n2.5,4.5;1.5 1\n";
  TextFile f(content);
  LASreaderTXT plain;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(plain.open(f.name.c_str(), 0, "xyzr", 0, FALSE));
  // At 1e-7, with an offset near the first point, x = 300 needs about 3e9 units, more than the I32
  // maximum of about 2.147e9, so it overflows.
  EXPECT_EQ(plain.header.x_scale_factor, 1e-7);
  // Without populate the box is known only once every point has been read.
  EXPECT_FALSE(plain.has_exact_bounding_box());
  const std::vector<formatstest::RealPoint> points = formatstest::read_all(&plain);
  plain.close();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(points.size(), 4u);
  EXPECT_NE(err.find("WARNING: total of 1 integer overflows in x\n"), std::string::npos) << err;
  EXPECT_NE(err.find("WARNING: cannot parse '# comment line' with 'xyzr'. skipping ...\n"), std::string::npos);
  EXPECT_EQ(plain.npoints, 4);
  // Three lines carry return 1 and only the line at x 300 carries return 2.
  EXPECT_EQ(plain.header.number_of_points_by_return[0], 3u);
  EXPECT_EQ(plain.header.number_of_points_by_return[1], 1u);
  // The box is kept in doubles, so 300 shows up even though its integer overflowed.
  EXPECT_EQ(plain.header.max_x, 300.0);
  EXPECT_TRUE(plain.has_exact_bounding_box());

  LASreaderTXT populated;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(populated.open(f.name.c_str(), 0, "xyzr", 0, TRUE));
  std::string perr = testing::internal::GetCapturedStderr();
  EXPECT_NE(perr.find("counted 4 points in populate pass.\n"), std::string::npos);
  EXPECT_EQ(populated.header.number_of_point_records, 4u);
  EXPECT_EQ(populated.header.x_scale_factor, 1e-7);
  // Populate puts the offset at 150, near the middle of 1.2 and 300; then 300 - 150 = 150 needs
  // 1.5e9 units and fits.
  EXPECT_EQ(populated.header.x_offset, 150.0);
  EXPECT_TRUE(populated.has_exact_bounding_box());
  testing::internal::CaptureStderr();
  const std::vector<formatstest::RealPoint> exact = formatstest::read_all(&populated);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(exact.size(), 4u);
  EXPECT_NEAR(exact[2].x, 300.0, 1e-7);
  EXPECT_NEAR(exact[3].y, 4.5, 1e-7);
  EXPECT_NEAR(exact[3].z, 1.5, 0.005);

  // populating a format-1 file with return numbers 1, 2 and 6 needs LAS 1.4
  TextFile g("1 1 1 1 1\n2 2 2 2 2\n3 3 3 3 6\n");
  LASreaderTXT high;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(high.open(g.name.c_str(), 0, "xyztr", 0, TRUE));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(high.header.version_minor, 4);
  EXPECT_EQ(high.header.header_size, 375);
  EXPECT_EQ(high.header.number_of_point_records, 0u);
  EXPECT_EQ(high.header.extended_number_of_point_records, 3u);
  EXPECT_EQ(high.header.extended_number_of_points_by_return[5], 1u);
}

TEST(ReaderTXT, PtsAndPtxHeaders)
{
  // One line is skipped, then the count 3 is read; intensities -2048 to 2047 are shifted by 2048
  // into 0 to 4095.
  TextFile pts("skipped\n3\n1 2 3 -2048\n4 5 6 2047\n7 8 9 0\n", "s.pts");
  LASreaderTXT reader;
  reader.set_pts(TRUE);
  ASSERT_TRUE(reader.open(pts.name.c_str(), 0, "xyzi", 1, FALSE));
  EXPECT_EQ(reader.npoints, 3);
  EXPECT_EQ(reader.header.number_of_point_records, 3u);
  // The record holds the shift and the scale as floats at bytes 0 and 4, and the parse string from
  // byte 16.
  const LASvlr* vlr = reader.header.get_vlr("Quorvane", 2000);
  ASSERT_NE(vlr, nullptr);
  ASSERT_EQ(vlr->record_length_after_header, 32);
  F32 translate, scale;
  memcpy(&translate, vlr->data, 4);
  memcpy(&scale, vlr->data + 4, 4);
  EXPECT_EQ(translate, 2048.0f);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_STREQ((const char*)vlr->data + 16, "xyzi");
  std::vector<formatstest::RealPoint> points = formatstest::read_all(&reader);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].intensity, 0u);
  EXPECT_EQ(points[1].intensity, 4095u);

  // Columns 4 and rows 5 give 20 points; then come the scanner position, three axes and a 4x4
  // matrix, and a single point line whose intensity 0.5 becomes 2048.
  std::string ptx = "4\n5\n1 2 3\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n1 2 3 1\n0.5 0.5 0.5 0.5\n";
  TextFile x(ptx, "s.ptx");
  LASreaderTXT ptxreader;
  ptxreader.set_ptx(TRUE);
  ASSERT_TRUE(ptxreader.open(x.name.c_str(), 0, "xyzi", 0, FALSE));
  EXPECT_EQ(ptxreader.npoints, 20);
  vlr = ptxreader.header.get_vlr("Quorvane", 2001);
  ASSERT_NE(vlr, nullptr);
  ASSERT_EQ(vlr->record_length_after_header, 272);
  I64 cols, rows;
  F64 t0, m12;
  // Columns and rows at bytes 32 and 40, the scanner position from byte 48, and the matrix from
  // byte 144; element 12 is the first entry of its last row.
  memcpy(&cols, vlr->data + 32, 8);
  memcpy(&rows, vlr->data + 40, 8);
  memcpy(&t0, vlr->data + 48, 8);
  memcpy(&m12, vlr->data + 144 + 12 * 8, 8);
  EXPECT_EQ(cols, 4);
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(t0, 1.0);
  EXPECT_EQ(m12, 1.0);
  ASSERT_TRUE(ptxreader.read_point());
  EXPECT_EQ(ptxreader.point.intensity, 2048);
  testing::internal::CaptureStderr();
  // The header promised 20 points but the file holds only one.
  EXPECT_FALSE(ptxreader.read_point());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: end-of-file after 1 of 20 points\n");

  // A row count that is not a number makes open fail.
  TextFile broken("4\nfive\n", "b.ptx");
  LASreaderTXT b;
  b.set_ptx(TRUE);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(b.open(broken.name.c_str(), 0, "xyz", 0, FALSE));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: parsing number of rows\n");
}

TEST(ReaderTXT, SeekReopenAndEnds)
{
  std::string content;
  // Twelve lines with x running from 0 to 11, so each point's x equals its index.
  for (int i = 0; i < 12; i++) content += std::to_string(i) + " 0 0\n";
  TextFile f(content);
  LASreaderTXT reader;
  ASSERT_TRUE(reader.open(f.name.c_str(), 0, "xyz", 0, FALSE));
  for (int i = 0; i < 10; i++) ASSERT_TRUE(reader.read_point());
  // Seeking backward after ten reads must deliver the first point again, and seek(5) the sixth.
  ASSERT_TRUE(reader.seek(0));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.header.get_x(reader.point.X), 0.0);
  ASSERT_TRUE(reader.seek(5));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.header.get_x(reader.point.X), 5.0);
  EXPECT_FALSE(reader.seek(40)); // beyond the end
  reader.close();
  // After reopen the reader starts over and counts all 12 points.
  ASSERT_TRUE(reader.reopen(f.name.c_str()));
  EXPECT_EQ(formatstest::read_all(&reader).size(), 12u);
  EXPECT_EQ(reader.npoints, 12);

  TextFile comments("# a\n# b\n", "c.txt");
  LASreaderTXT none;
  testing::internal::CaptureStderr();
  // A file with only comment lines has nothing to parse, so open fails.
  EXPECT_FALSE(none.open(comments.name.c_str(), 0, "xyz", 0, FALSE));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: could not parse any lines with 'xyz'\n"), std::string::npos);

  // packed copies read the same points
  ASSERT_EQ(system(("gzip -k " + f.name).c_str()), 0);
  LASreaderTXT packed;
  ASSERT_TRUE(packed.open((f.name + ".gz").c_str(), 0, "xyz", 0, TRUE));
  EXPECT_EQ(formatstest::read_all(&packed).size(), 12u);
  // The packed copy is read through a stream, which cannot go back to the start.
  EXPECT_FALSE(packed.seek(0)); // no rewinding a pipe
  packed.close();
}
} // namespace

namespace
{
// Local coordinates of a scan spread over more than the finest scale factor
// can hold around one offset: the default quantization coarsens until it
// holds them, at open when populated, for every further pass when the box
// was only seen while reading; an extent the finest scale holds keeps it.
TEST(ReaderTXT, LocalCoordinatesNeverWrap)
{
  // A PTX header for 3 columns and 1 row with identity axes and matrix.
  const std::string ptx_header = "3\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
  // x runs from -250 to 300, an extent of 550: at 1e-7 even half of it needs 2.75e9 units, more
  // than the I32 maximum, while 1e-6 needs only 2.75e8.
  const std::string spread = "1.2 3.4 0.5 7\n300 3.4 0.5 7\n-250 10 1 7\n";
  const struct
  {
    const char* what;
    std::string content;
    const char* file;
    BOOL pts, ptx;
    F64 low_x, high_x;  // of the second and third point
    F64 scale;          // x and y scale factor once the extent is known
    F64 x_offset;
    const char* populated_warning;  // "" when the default holds the points
  } cases[] = {
    {"text", spread, "l.txt", FALSE, FALSE, -250.0, 300.0, 1e-6, 20.0,
     "WARNING: scale factor 1e-07 cannot hold the extent [-250 300] x [3.4 10] of the points. using 1e-06\n"},
    {"pts", "3\n" + spread, "l.pts", TRUE, FALSE, -250.0, 300.0, 1e-6, 20.0, "using 1e-06\n"},
    {"ptx", ptx_header + spread, "l.ptx", FALSE, TRUE, -250.0, 300.0, 1e-6, 20.0, "using 1e-06\n"},
    {"kilometres", "1.2 3.4 0.5 7\n40000.5 3.4 0.5 7\n-150000 10 1 7\n", "k.txt", FALSE, FALSE, -150000.0, 40000.5, 0.01, 0.0, ""},
    // the finest scale factor holds this extent around its centre
    {"within reach", "1.2 3.4 0.5 7\n300 3.4 0.5 7\n-100 10 1 7\n", "w.txt", FALSE, FALSE, -100.0, 300.0, 1e-7, 100.0, ""},
  };
  for (const auto& c : cases)
  {
    TextFile f(c.content, c.file);
    for (const BOOL populate : {TRUE, FALSE})
    {
      SCOPED_TRACE(std::string(c.what) + (populate ? " populated" : " seen while reading"));
      LASreaderTXT reader;
      reader.set_pts(c.pts);
      if (c.ptx) reader.set_ptx(TRUE);
      testing::internal::CaptureStderr();
      ASSERT_TRUE(reader.open(f.name.c_str(), 0, "xyzi", 0, populate));
      std::string err = testing::internal::GetCapturedStderr();
      if (populate)
      {
        // The warning appears exactly when the case expects one.
        EXPECT_EQ(err.find("cannot hold") == std::string::npos, *c.populated_warning == '\0') << err;
        EXPECT_NE(err.find(c.populated_warning), std::string::npos) << err;
      }
      // unpopulated, the first pass reads with the quantization of the first point
      testing::internal::CaptureStderr();
      formatstest::read_all(&reader);
      err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(reader.header.x_scale_factor, c.scale);
      EXPECT_EQ(reader.header.y_scale_factor, c.scale);
      EXPECT_EQ(reader.header.z_scale_factor, 0.01);
      EXPECT_EQ(reader.header.x_offset, c.x_offset);
      EXPECT_NEAR(reader.header.min_x, c.low_x, c.scale);
      EXPECT_NEAR(reader.header.max_x, c.high_x, c.scale);
      // Populated points fit from the start; unpopulated ones announce the quantization that the
      // next pass will use.
      if (populate) { EXPECT_EQ(err.find("WARNING: total of"), std::string::npos) << err; }
      else
      {
        char expected[128];
        // %g prints the values as the reader does, for example "1e-06" and "20".
        snprintf(expected, sizeof(expected), "reading again uses scale factor %g and offsets %g ", c.scale, c.x_offset);
        EXPECT_NE(err.find(expected), std::string::npos) << err;
      }
      // every point of a further pass keeps its coordinates
      reader.close();
      testing::internal::CaptureStderr();
      ASSERT_TRUE(reader.reopen(f.name.c_str()));
      const std::vector<formatstest::RealPoint> points = formatstest::read_all(&reader);
      reader.close();
      err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err.find("integer overflows"), std::string::npos) << err;
      ASSERT_EQ(points.size(), 3u);
      EXPECT_NEAR(points[0].x, 1.2, c.scale);
      EXPECT_NEAR(points[1].x, c.high_x, c.scale);
      EXPECT_NEAR(points[2].x, c.low_x, c.scale);
      EXPECT_NEAR(points[2].y, 10.0, c.scale);
    }
  }

  // requested scale factors are kept as they were asked for
  TextFile f("1.2 3.4 0.5\n300 3.4 0.5\n-250 10 1\n");
  LASreaderTXT requested;
  const F64 scale[3] = {1e-7, 1e-7, 0.001};
  // Asked-for scales are not coarsened: at 1e-7 both 300 (about 3e9 units) and -250 (about -2.5e9)
  // overflow, which gives 2.
  requested.set_scale_factor(scale);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(requested.open(f.name.c_str(), 0, "xyz", 0, TRUE));
  formatstest::read_all(&requested);
  requested.close();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(requested.header.x_scale_factor, 1e-7);
  EXPECT_EQ(err.find("cannot hold"), std::string::npos) << err;
  EXPECT_NE(err.find("WARNING: total of 2 integer overflows in x\n"), std::string::npos) << err;
}

// With the box-first pass (how the programs open text), the points of the
// first pass already carry the quantization that holds them all, from a named
// file or from a stream read once (kept in a temporary copy); where the first
// point's quantization holds, it stays. Lines that do not parse are warned
// about once, and the overflow warnings of the settling pass are not shown.
TEST(ReaderTXT, BoxFirstPassQuantizesTheFirstPassForGood)
{
  // The same points as before, with lines before and between them that do not parse.
  const std::string spread = "no point yet\n1.2 3.4 0.5\nnot a point\n300 3.4 0.5\n-250 10 1\n";
  const std::string reach = "no point yet\n1.2 3.4 0.5\nnot a point\n300 3.4 0.5\n-100 10 1\n";
  const struct
  {
    const char* what;
    const std::string& content;
    BOOL from_pipe;
    F64 scale, low_x;
  } cases[] = {
    {"named file", spread, FALSE, 1e-6, -250.0},
    {"stream read once", spread, TRUE, 1e-6, -250.0},
    {"first point's quantization holds", reach, FALSE, 1e-7, -100.0},
    {"held, from a stream", reach, TRUE, 1e-7, -100.0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    TextFile f(c.content);
    LASreaderTXT reader;
    reader.set_box_first_pass(TRUE);
    FILE* pipe = nullptr;  // handed to the reader, which closes it
    if (c.from_pipe)
    {
      int fds[2];
      // The whole content is written and the write end is closed before opening, so the reader
      // meets end-of-file after the last line.
      ASSERT_EQ(::pipe(fds), 0);
      ASSERT_EQ(write(fds[1], c.content.data(), c.content.size()), (ssize_t)c.content.size());
      close(fds[1]);
      pipe = fdopen(fds[0], "r");
    }
    testing::internal::CaptureStderr();
    // The stream is opened with no file name; the box pass keeps a copy so that the points can be
    // read again.
    ASSERT_TRUE(c.from_pipe ? reader.open(pipe, nullptr, 0, "xyz", 0, FALSE) : reader.open(f.name.c_str(), 0, "xyz", 0, FALSE));
    EXPECT_TRUE(reader.has_exact_bounding_box());
    EXPECT_EQ(reader.npoints, 3);
    EXPECT_EQ(reader.header.number_of_point_records, 3u);
    EXPECT_EQ(reader.header.x_scale_factor, c.scale);
    EXPECT_EQ(reader.header.min_x, c.low_x);
    std::vector<formatstest::RealPoint> points = formatstest::read_all(&reader);
    // Seeking to 0 reads the points again, from the copy when the input was a stream.
    ASSERT_TRUE(reader.seek(0));
    const std::vector<formatstest::RealPoint> again = formatstest::read_all(&reader);
    reader.close();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(points.size(), 3u);
    // A tolerance of half the scale checks that each point was rounded correctly with the final
    // quantization.
    EXPECT_NEAR(points[1].x, 300.0, c.scale / 2);
    EXPECT_NEAR(points[2].x, c.low_x, c.scale / 2);
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2].X, points[2].X);
    EXPECT_EQ(err.find("integer overflows"), std::string::npos) << err;
    const size_t skip = err.find("WARNING: cannot parse 'not a point' with 'xyz'. skipping ...\n");
    ASSERT_NE(skip, std::string::npos) << err;
    // Passing over the first match and finding "skipping" again shows that the seek's pass warned
    // once more.
    EXPECT_NE(err.find("skipping", skip + 60), std::string::npos) << "the seek's pass warns again: " << err;
    const std::string before = "WARNING: cannot parse 'no point yet' with 'xyz'. skipping ...\n";
    const size_t first = err.find(before);
    ASSERT_NE(first, std::string::npos) << err;
    // The second match of the leading line is also its last, so it appears exactly twice.
    EXPECT_EQ(err.find(before, first + 1), err.rfind(before)) << "the open warns once, the seek once: " << err;
    // The message about reading again appears only when the scale was coarsened to 1e-6.
    EXPECT_EQ(err.find("reading again uses scale factor 1e-06") == std::string::npos, c.scale == 1e-7) << err;
  }

  // a quantization asked for in full needs no pass: the box grows while reading
  TextFile f(spread);
  LASreaderTXT requested;
  // With both scale and offset given, open reads no points ahead, so npoints stays 0 and the box
  // is not exact.
  const F64 scale[3] = {1e-6, 1e-6, 0.01}, offset[3] = {0, 0, 0};
  requested.set_scale_factor(scale);
  requested.set_offset(offset);
  requested.set_box_first_pass(TRUE);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(requested.open(f.name.c_str(), 0, "xyz", 0, FALSE));
  EXPECT_FALSE(requested.has_exact_bounding_box());
  EXPECT_EQ(requested.npoints, 0);
  requested.close();
  testing::internal::GetCapturedStderr();
}

// A coordinate that converts to NaN or infinity is no point: its line is
// skipped with the warning of every line that does not parse.
TEST(ReaderTXT, NonFiniteCoordinatesAreSkippedLines)
{
  // nan, inf, -INF and NaN parse as non-finite numbers, and 1e999 overflows a double to infinity,
  // so only "1 2 3" and "4 5 6" remain.
  TextFile f("nan 2 3\n1 2 3\n2 inf 3\n-INF 2 3\n3 4 NaN\n4 5 6\n1e999 5 6\n");
  for (const BOOL populate : {TRUE, FALSE})
  {
    LASreaderTXT reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(f.name.c_str(), 0, "xyz", 0, populate));
    const std::vector<formatstest::RealPoint> points = formatstest::read_all(&reader);
    reader.close();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(points.size(), 2u) << err;
    EXPECT_EQ(points[0].x, 1.0);
    EXPECT_EQ(points[1].x, 4.0);
    EXPECT_EQ(reader.npoints, 2);
    // The box comes from the two kept points only, not from the skipped lines.
    EXPECT_EQ(reader.header.min_x, 1.0);
    EXPECT_EQ(reader.header.max_z, 6.0);
    for (const char* line : {"nan 2 3", "2 inf 3", "-INF 2 3", "3 4 NaN", "1e999 5 6"})
      EXPECT_NE(err.find(std::string("WARNING: cannot parse '") + line + "' with 'xyz'. skipping ...\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("integer overflows"), std::string::npos) << err;
  }
}
} // namespace
