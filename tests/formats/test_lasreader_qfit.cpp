// QFIT files of 40, 48 and 56-byte records in both byte orders, written from
// the published layout, read as points and compared with the values the
// fixture script computes.
#include "formats/lasreader_qfit.hpp"

#include "foreign_fixtures.hpp"

#include <cstring>

using foreigntest::point_fixture;

namespace
{
// Builds the path of a QFIT fixture; each fixture has a companion table at the same path plus
// ".xyz".
std::string qfit(const std::string& name) { return point_fixture("qfit", name); }

// Reads a 4-byte integer at byte offset start of the point's extra bytes; memcpy copies it without
// needing the offset to be aligned.
I32 attribute_i32(const LASpoint& p, I32 start)
{
  I32 v;
  memcpy(&v, p.extra_bytes + start, 4);
  return v;
}

// Every record against the expected "X Y Z time intensity angle azimuth pitch roll pulse" lines.
void expect_records(LASreaderQFIT* reader, const std::string& name)
{
  // One row per record, in the column order given above; column 9 is negative for fixtures whose
  // records carry no pulse width.
  const std::vector<std::vector<double>> expected = foreigntest::read_table(name + ".xyz");
  const LASheader& h = reader->header;
  // Byte offsets of the attributes inside the point's extra bytes, looked up by name in the
  // header's descriptors.
  const I32 azimuth = h.get_attribute_start("scan azimuth");
  const I32 pitch = h.get_attribute_start("pitch");
  const I32 roll = h.get_attribute_start("roll");
  const I32 pulse = h.get_attribute_start("pulse width");
  size_t i = 0;
  while (reader->read_point())
  {
    // Stops the test before indexing past the table when the reader delivers more records than
    // expected.
    ASSERT_LT(i, expected.size());
    const std::vector<double>& e = expected[i];
    const LASpoint& p = reader->point;
    // The table holds the raw integers the reader should produce, so X, Y and Z are compared
    // exactly rather than as scaled coordinates.
    EXPECT_EQ(p.X, (I32)e[0]) << name << " " << i;
    EXPECT_EQ(p.Y, (I32)e[1]);
    EXPECT_EQ(p.Z, (I32)e[2]);
    EXPECT_NEAR(p.gps_time, e[3], 1e-9);
    EXPECT_EQ(p.intensity, (U16)e[4]);
    EXPECT_EQ(p.scan_angle_rank, (I8)e[5]) << name << " " << i;
    EXPECT_EQ(attribute_i32(p, azimuth), (I32)e[6]);
    EXPECT_EQ(attribute_i32(p, pitch), (I32)e[7]);
    EXPECT_EQ(attribute_i32(p, roll), (I32)e[8]);
    // A negative pulse column means the record size has no pulse width, so the header must not
    // describe that attribute at all.
    if (e[9] >= 0) EXPECT_EQ(p.extra_bytes[pulse], (U8)e[9]);
    else EXPECT_EQ(pulse, -1);
    i++;
  }
  // Also catches a reader that ends early, which the loop alone would not notice.
  EXPECT_EQ(i, expected.size()) << name;
}

TEST(LASreaderQFIT, RecordSizesAndByteOrders)
{
  // Three record sizes times two byte orders; "le" or "be" in the name marks the byte order the
  // reader must detect.
  for (const char* name : {"r40le.qi", "r40be.qi", "r48le.qi", "r48be.qi", "r56le.qi", "r56be.qi"})
  {
    LASreaderQFIT reader;
    ASSERT_TRUE(reader.open(qfit(name).c_str())) << name;
    const LASheader& h = reader.header;
    EXPECT_EQ(reader.npoints, 100);
    EXPECT_EQ(h.point_data_format, 1);
    // Only the 48-byte records carry pulse width: one extra byte gives 41-byte points and a fourth
    // attribute, while 40 and 56-byte records give 40 and 3.
    const BOOL pulse = (reader.get_record_size() == 48);
    EXPECT_EQ(h.point_data_record_length, pulse ? 41 : 40) << name;
    EXPECT_EQ(h.number_attributes, pulse ? 4 : 3);
    EXPECT_EQ(reader.is_big_endian(), strstr(name, "be") != nullptr);
    expect_records(&reader, qfit(name));
    reader.close();
    // After close, reopen must start again at the first record and yield the same values.
    ASSERT_TRUE(reader.reopen(qfit(name).c_str()));
    expect_records(&reader, qfit(name));
  }
}

TEST(LASreaderQFIT, HeaderRecordsAndSampledBox)
{
  LASreaderQFIT reader;
  ASSERT_TRUE(reader.open(qfit("r48le.qi").c_str()));
  const LASheader& h = reader.header;
  EXPECT_EQ(reader.get_format(), 4);
  EXPECT_DOUBLE_EQ(h.x_scale_factor, 1e-6);
  EXPECT_DOUBLE_EQ(h.z_scale_factor, 1e-3);
  EXPECT_EQ(h.extended_number_of_point_records, 100u);
  const std::vector<std::pair<int, int>> keys = {{1024, 2}, {2048, 4326}, {4096, 5030}, {4099, 9001}};
  EXPECT_EQ(foreigntest::geo_keys(h), keys);
  const LASvlr* eb = h.get_vlr(LASF_SPEC_USER_ID, LAS_EXTRA_BYTES_RECORD_ID);
  ASSERT_NE(eb, nullptr);
  // Four attribute descriptors of 192 bytes each; the data is read below as an array of
  // LASattribute.
  ASSERT_EQ(eb->record_length_after_header, 4 * 192);
  const LASattribute* a = (const LASattribute*)eb->data;
  EXPECT_EQ(a[0].data_type, 6);
  EXPECT_STREQ(a[0].name, "scan azimuth");
  EXPECT_STREQ(a[0].description, "Scan Azimuth (degrees X 1,000)");
  EXPECT_DOUBLE_EQ(a[0].scale[0], 0.001);
  EXPECT_EQ(a[0].options, LAS_ATTRIBUTE_OPTION_MIN | LAS_ATTRIBUTE_OPTION_MAX | LAS_ATTRIBUTE_OPTION_SCALE);
  // The minimum is stored raw, so get_raw_value is compared with the unscaled integer.
  EXPECT_DOUBLE_EQ(a[1].get_raw_value(a[1].min[0]), -90000.0);
  EXPECT_EQ(a[3].data_type, 1);
  EXPECT_STREQ(a[3].description, "Pulse Width (digitizer samples)");
  // the box of records 0, 2, 4, ..., 98: elevations -5 m to 142 m
  EXPECT_DOUBLE_EQ(h.min_z, -5.0);
  EXPECT_DOUBLE_EQ(h.max_z, 142.0);
  // one pass widens it to every record
  while (reader.read_point()) {}
  // Elevations follow -5 + 1.5 * i metres, so the last record, 99, adds 1.5 m above record 98's
  // 142 m to give 143.5.
  EXPECT_DOUBLE_EQ(h.max_z, 143.5);
  // record 5 is at offset 96 + 5 * 48
  ASSERT_TRUE(reader.seek(5));
  // For this fixture the points start at byte 96, so record 5 lies at 96 + 240 = 336.
  EXPECT_EQ(reader.get_stream()->tell(), 96 + 5 * 48);
  ASSERT_TRUE(reader.read_point());
  // Raw Z of record 5 is -5000 + 7500 = 2500, which is 2.5 m at the 1e-3 scale.
  EXPECT_EQ(reader.point.Z, -5000 + 1500 * 5);
  // The records are numbered 0 to 99, so index 100 lies past the end and the seek fails.
  EXPECT_FALSE(reader.seek(100));
}

TEST(LASreaderQFIT, SmallEmptyAndDamagedFiles)
{
  LASreaderQFIT small;
  ASSERT_TRUE(small.open(qfit("small.qi").c_str()));
  // no sampling below 50 records: the box is the first record's
  EXPECT_DOUBLE_EQ(small.header.max_z, -5.0);
  LASreaderQFIT empty;
  ASSERT_TRUE(empty.open(qfit("empty.qi").c_str()));
  EXPECT_EQ(empty.npoints, 0);
  // An empty file opens with zero points, and the first read already reports the end.
  EXPECT_FALSE(empty.read_point());

  formatstest::ScratchDir dir;
  // Each damaged header is paired with a part of the error message it must produce: a first word
  // the reader rejects, a header cut short after three bytes, 24 bytes where the message asks for
  // 40 before the point start offset, and a point start offset the reader refuses.
  const struct
  {
    std::string content;
    const char* message;
  } cases[] = {
    {std::string("\x07\0\0\0", 4), "ERROR: corrupt QFIT header.\n"},
    {std::string("\x28\0\0", 3), "ERROR: reading QFIT header\n"},
    {std::string("\x28\0\0\0", 4) + std::string(20, 'x'), "ERROR: reading 40 bytes until point start offset from QFIT header\n"},
    {std::string("\x28\0\0\0", 4) + std::string(40, 'x') + std::string("\xff\xff\0\0", 4), "ERROR: corrupt QFIT header. point start offset"},
  };
  for (const auto& c : cases)
  {
    ASSERT_TRUE(formatstest::write_file(dir.file("d.qi"), c.content));
    LASreaderQFIT reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(dir.file("d.qi").c_str()));
    const std::string messages = testing::internal::GetCapturedStderr();
    // Matches by substring, because the last message continues past the text given here.
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
  }
}

TEST(LASreaderQFIT, VariantsConvertTheRecordsIntegers)
{
  LASreaderQFIT plain;
  ASSERT_TRUE(plain.open(qfit("r40le.qi").c_str()));
  // Scales 1e-5 and 1e-2 against the file's own 1e-6 and 1e-3 make every rescaled integer one
  // tenth of the plain one; for example plain X 123456 becomes 12346.
  LASreaderQFITrescale rescale(0.00001, 0.00001, 0.01);
  ASSERT_TRUE(rescale.open(qfit("r40le.qi").c_str()));
  EXPECT_DOUBLE_EQ(rescale.header.x_scale_factor, 0.00001);
  while (plain.read_point())
  {
    ASSERT_TRUE(rescale.read_point());
    EXPECT_EQ(rescale.point.X, I32_QUANTIZE(plain.point.X / 10.0));
    EXPECT_EQ(rescale.point.Z, I32_QUANTIZE(plain.point.Z / 10.0));
  }
  // Both readers run over the same file, so the rescaling one must end where the plain one ended.
  EXPECT_FALSE(rescale.read_point());
}
} // namespace
