// PLY vertices read as points: the same vertices written by numpy in ascii,
// binary little and big endian (and packed) give the values numpy wrote;
// the mapping of property types and names; empty, short and malformed files.
#include "formats/lasreader_ply.hpp"

#include "foreign_fixtures.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

using foreigntest::point_fixture;

namespace
{
std::string ply(const std::string& name) { return point_fixture("ply", name); }

// The stored integer of extra bytes attribute i of the current point.
I64 attribute_value(const LASreader& r, I32 i)
{
  const LASattribute& a = r.header.attributes[i];
  const U8* p = r.point.extra_bytes + r.header.attribute_starts[i];
  switch (a.get_type())
  {
  case LAS_ATTRIBUTE_U8: return *p;
  case LAS_ATTRIBUTE_I16: { I16 v; memcpy(&v, p, 2); return v; }
  case LAS_ATTRIBUTE_U32: { U32 v; memcpy(&v, p, 4); return v; }
  case LAS_ATTRIBUTE_I32: { I32 v; memcpy(&v, p, 4); return v; }
  default: return -999999;
  }
}

// Every point against the rows of NAME.pts (see the fixture script's columns).
void expect_rich_points(LASreader* reader, const std::string& expected_name, size_t count)
{
  const std::vector<std::vector<double>> rows = foreigntest::read_table(expected_name);
  ASSERT_EQ(rows.size(), count);
  size_t i = 0;
  while (reader->read_point())
  {
    ASSERT_LT(i, rows.size());
    const std::vector<double>& e = rows[i];
    const LASpoint& p = reader->point;
    EXPECT_NEAR(reader->header.get_x(p.X), e[0], 0.005 + 1e-9) << i;
    EXPECT_NEAR(reader->header.get_y(p.Y), e[1], 0.005 + 1e-9) << i;
    EXPECT_NEAR(reader->header.get_z(p.Z), e[2], 0.005 + 1e-9) << i;
    EXPECT_EQ(p.rgb[0], e[3]) << i;
    EXPECT_EQ(p.rgb[1], e[4]) << i;
    EXPECT_EQ(p.rgb[2], e[5]) << i;
    EXPECT_EQ(p.intensity, e[6]) << i;
    for (I32 a = 0; a < 8; a++) EXPECT_EQ((double)attribute_value(*reader, a), e[7 + a]) << "point " << i << " attribute " << a;
    i++;
  }
  EXPECT_EQ(i, count);
}

class PlyEncodings : public ::testing::TestWithParam<const char*> {};

TEST_P(PlyEncodings, DeliverTheValuesNumpyWrote)
{
  const std::string name = ply(GetParam());
  for (BOOL populate : {FALSE, TRUE})
  {
    SCOPED_TRACE(populate ? "populated" : "not populated");
    LASreaderPLY reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(name.c_str(), 0, populate));
    const std::string echoed = testing::internal::GetCapturedStderr();
    // the header lines are echoed once, also when populating reads the header twice
    size_t at = 0, echoes = 0;
    while ((at = echoed.find("parsed: element vertex 20", at)) != std::string::npos) { echoes++; at++; }
    EXPECT_EQ(echoes, 1u);
    EXPECT_EQ(reader.get_format(), 8);
    EXPECT_STREQ(reader.header.generating_software, "via LASreaderPLY (201003)");
    EXPECT_STREQ(reader.get_parse_string(), "xyzRGBi01234567");
    EXPECT_EQ(reader.header.point_data_format, 2);
    // 26 bytes of format 2, then nx ny nz (I16), label (I32), alpha (U8), count (U32), tiny, wide (I32)
    EXPECT_EQ(reader.header.point_data_record_length, 26 + 6 + 4 + 1 + 4 + 4 + 4);
    EXPECT_EQ(reader.header.number_of_point_records, 20u);
    EXPECT_EQ(reader.header.x_scale_factor, 0.01);  // min_x beyond 100000
    EXPECT_EQ(reader.header.z_scale_factor, 0.01);
    EXPECT_EQ(reader.has_exact_bounding_box(), populate);
    ASSERT_EQ(reader.header.number_attributes, 8);
    EXPECT_STREQ(reader.header.attributes[0].name, "nx");
    EXPECT_STREQ(reader.header.attributes[0].description, "normal x coordinate");
    EXPECT_EQ(reader.header.attributes[0].scale[0], 0.00005);
    EXPECT_EQ(reader.header.attributes[5].get_type(), LAS_ATTRIBUTE_U32);
    expect_rich_points(&reader, name + ".pts", 20);
    // the box is complete after a whole pass, populated or not
    EXPECT_TRUE(reader.has_exact_bounding_box());
    EXPECT_NEAR(reader.header.max_x, 500000 + 19 * 12.25, 0.005);
    EXPECT_NEAR(reader.header.min_y, 4100000 - 19 * 7.5, 0.005);
    reader.close();
    // a second pass through the reader's own reopen
    ASSERT_TRUE(reader.reopen(name.c_str()));
    expect_rich_points(&reader, name + ".pts", 20);
    reader.close();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PlyEncodings,
                         ::testing::Values("rich_ascii.ply", "rich_le.ply", "rich_be.ply", "rich_le.ply.gz", "rich_le.ply.zip",
                                           "rich_le.ply.7z"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

TEST(LASreaderPLY, SeekForwardAndBack)
{
  for (const char* file : {"rich_ascii.ply", "rich_be.ply"})
  {
    LASreaderPLY reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(ply(file).c_str()));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reader.seek(7));
    ASSERT_TRUE(reader.read_point());
    const I32 x7 = reader.point.X;
    ASSERT_TRUE(reader.seek(2));
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.X, I32_QUANTIZE((500000 + 2 * 12.25 - reader.header.x_offset) / 0.01)) << file;
    ASSERT_TRUE(reader.seek(0));
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.X, I32_QUANTIZE((500000 - reader.header.x_offset) / 0.01)) << file;
    ASSERT_TRUE(reader.seek(7));
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.X, x7) << file;
    EXPECT_FALSE(reader.seek(21));
    reader.close();
  }
}

// Read without a populate pass, a PLY file learns its box while its vertices
// are read. Under an area query the header keeps the query's box, and the
// extent that reading finds is the file's box the query saved: without the
// query the header has the box that the populated open knows at once (that
// of the points as delivered, on the quantum), for the binary file as for
// the text one.
TEST(LASreaderPLY, BoxLearnedUnderAnAreaQueryLeavesTheQuerysBox)
{
  for (const char* file : {"rich_ascii.ply", "rich_le.ply"})
  {
    SCOPED_TRACE(file);
    LASreaderPLY populated, reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(populated.open(ply(file).c_str(), 0, TRUE));
    ASSERT_TRUE(reader.open(ply(file).c_str()));
    testing::internal::GetCapturedStderr();
    const LASheader& p = populated.header;
    const F64 area[4] = {p.min_x + (p.max_x - p.min_x) / 4, p.min_y - 1, p.max_x + 1, p.max_y - (p.max_y - p.min_y) / 4};
    EXPECT_TRUE(populated.has_exact_bounding_box());
    EXPECT_FALSE(reader.has_exact_bounding_box());
    I64 counts[2] = {0, 0};
    for (LASreaderPLY* r : {&populated, &reader})
    {
      r->inside_rectangle(area[0], area[1], area[2], area[3]);
      while (r->read_point()) counts[r == &reader]++;
      EXPECT_TRUE(r->has_exact_bounding_box());
      const F64 box[4] = {r->header.min_x, r->header.min_y, r->header.max_x, r->header.max_y};
      for (int i = 0; i < 4; i++) EXPECT_EQ(box[i], area[i]) << i;
      r->inside_none();
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_EQ(counts[1], counts[0]);
    // both boxes are those of the points as delivered, rounded to the
    // quantum (the highest z, 12.375, is delivered at 12.38)
    const LASheader& h = reader.header;
    EXPECT_EQ(h.min_x, p.min_x);
    EXPECT_EQ(h.min_y, p.min_y);
    EXPECT_EQ(h.max_x, p.max_x);
    EXPECT_EQ(h.max_y, p.max_y);
    EXPECT_EQ(h.min_z, p.min_z);
    EXPECT_EQ(h.max_z, p.max_z);
  }
}

// Vertices within half a centimetre of the box's edges are delivered on the
// centimetre: the box that reading learns is the extent of the delivered
// points, the lowest z 0.003 at 0 too, and reading says nothing of it.
TEST(LASreaderPLY, BoxLearnedIsTheExtentOfTheDeliveredPoints)
{
  formatstest::ScratchDir dir;
  const std::string name = dir.file("edge.ply");
  ASSERT_TRUE(formatstest::write_file(name, "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\n"
                                            "property double z\nend_header\n630150 4834050.996 12\n630100.004 4834050 0.003\n"
                                            "630199.996 4834010.004 15.004\n"));
  LASreaderPLY reader;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  F64 lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  while (reader.read_point())
  {
    const LASheader& h = reader.header;
    const F64 c[3] = {h.get_x(reader.point.X), h.get_y(reader.point.Y), h.get_z(reader.point.Z)};
    for (int i = 0; i < 3; i++) lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
  ASSERT_TRUE(reader.has_exact_bounding_box());
  const LASheader& h = reader.header;
  const F64 box[6] = {h.min_x, h.min_y, h.min_z, h.max_x, h.max_y, h.max_z};
  const F64 expected[6] = {630100, 4834010, 0, 630200, 4834051, 15};
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(box[i], lo[i]) << i;
    EXPECT_EQ(box[3 + i], hi[i]) << i;
    EXPECT_NEAR(box[i], expected[i], 1e-6) << i;
    EXPECT_NEAR(box[3 + i], expected[3 + i], 1e-6) << i;
  }
  reader.close();
}

TEST(LASreaderPLY, FilesEndingBeforeTheirVertices)
{
  // fewer vertices than the header announces: a warning, not a damaged input
  const U32 read_errors = LASreader::get_read_error_count();
  for (const char* file : {"short_ascii.ply", "short_be.ply"})
  {
    LASreaderPLY reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(ply(file).c_str()));
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    expect_rich_points(&reader, ply(file) + ".pts", 15);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: end-of-file after 15 of 20 points\n") << file;
    EXPECT_EQ(reader.npoints, 15);
    reader.close();
  }
  EXPECT_EQ(LASreader::get_read_error_count(), read_errors);
  // no vertices at all is an empty input, not an error
  LASreaderPLY empty;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(empty.open(ply("empty.ply").c_str()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(empty.npoints, 0);
  EXPECT_EQ(empty.header.number_of_point_records, 0u);
  EXPECT_FALSE(empty.read_point());
  empty.close();
}

// One vertex property line and what it becomes.
struct MappingCase
{
  const char* property;
  const char* value;        // the field in the ASCII vertex line
  char symbol;              // point field symbol, or 'a' for an attribute
  char type;                // type code of a binary record
  I32 attribute_type;       // LAS attribute type (counted from 0), -1 when none
};

TEST(LASreaderPLY, PropertyMapping)
{
  const MappingCase cases[] = {
    {"float x", "1.5", 'x', 'f', -1},
    {"float32 y", "2.5", 'y', 'f', -1},
    {"float64 z", "3.5", 'z', 'd', -1},
    {"float intensity", "12.5", 'i', 'f', -1},
    {"uchar gray", "77", 'i', 'C', -1},
    {"uint8 red", "255", 'R', 'C', -1},
    {"uchar diffuse_green", "7", 'G', 'C', -1},
    {"uchar alpha", "9", 'a', 'C', LAS_ATTRIBUTE_U8},
    {"float64 nz", "-1", 'a', 'd', LAS_ATTRIBUTE_I16},
    {"float quality", "0.25", 'a', 'f', LAS_ATTRIBUTE_F32},
    {"double range", "12.75", 'a', 'd', LAS_ATTRIBUTE_F64},
    {"char c8", "-5", 'a', 'c', LAS_ATTRIBUTE_I32},
    {"int16 label", "-300", 'a', 's', LAS_ATTRIBUTE_I32},
    {"ushort u16", "65000", 'a', 'S', LAS_ATTRIBUTE_I32},
    {"int segment", "-70000", 'a', 'i', LAS_ATTRIBUTE_I32},
    {"uint32 count", "3000000000", 'a', 'I', LAS_ATTRIBUTE_U32},
  };
  formatstest::ScratchDir dir;
  std::string text = "ply\r\nformat ascii 1.0\nelement vertex 1\n";
  std::string values;
  for (const MappingCase& c : cases)
  {
    text += std::string("property ") + c.property + "\r\n";
    values += std::string(c.value) + " ";
  }
  text += "end_header\n" + values + "\n";
  const std::string name = dir.file("mapping.ply");
  ASSERT_TRUE(formatstest::write_file(name, text));
  LASreaderPLY reader;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  testing::internal::GetCapturedStderr();
  const std::vector<LASreaderPLY::Property>& properties = reader.get_properties();
  ASSERT_EQ(properties.size(), sizeof(cases) / sizeof(cases[0]));
  I32 record_size = 0;
  for (size_t i = 0; i < properties.size(); i++)
  {
    const MappingCase& c = cases[i];
    SCOPED_TRACE(c.property);
    EXPECT_EQ(properties[i].symbol, c.symbol);
    EXPECT_EQ(properties[i].type, c.type);
    if (c.attribute_type >= 0)
    {
      ASSERT_GE(properties[i].attribute, 0);
      EXPECT_EQ(reader.header.attributes[properties[i].attribute].get_type(), c.attribute_type);
    }
    record_size += LASreaderPLY::type_size(c.type);
  }
  // int8/char one byte, int16/ushort two, and so on
  EXPECT_EQ(record_size, 4 + 4 + 8 + 4 + 1 + 1 + 1 + 1 + 8 + 4 + 8 + 1 + 2 + 2 + 4 + 4);
  // names without the CR of CRLF lines
  EXPECT_STREQ(reader.header.attributes[0].name, "alpha");
  // small coordinates get the scale factor 0.001
  EXPECT_EQ(reader.header.x_scale_factor, 0.001);
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.intensity, 77);   // gray, the later intensity property
  EXPECT_EQ(reader.point.rgb[0], 255);
  EXPECT_EQ(reader.point.rgb[1], 7);
  EXPECT_EQ(attribute_value(reader, 1), -20000);
  EXPECT_EQ(attribute_value(reader, 4), -5);
  EXPECT_EQ(attribute_value(reader, 7), -70000);
  EXPECT_EQ(attribute_value(reader, 8), 3000000000LL);
  reader.close();
}

TEST(LASreaderPLY, IntensityTranslatedThenScaled)
{
  formatstest::ScratchDir dir;
  const std::string name = dir.file("gray.ply");
  ASSERT_TRUE(formatstest::write_file(name, "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                                            "property float z\nproperty uchar gray\nend_header\n1 2 3 10\n1 2 3 300\n"));
  LASreaderPLY reader;
  reader.set_translate_intensity(5.0f);
  reader.set_scale_intensity(256.0f);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(name.c_str()));
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.intensity, 15 * 256);
  ASSERT_TRUE(reader.read_point());
  EXPECT_EQ(reader.point.intensity, 305 * 256 - 65536);   // out of range: its low 16 bits
  EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING: intensity 78080 is out of range of unsigned short\n"), std::string::npos);
  reader.close();
}

struct MalformedCase
{
  const char* name;
  std::string text;
  const char* message;   // expected in the output
};

TEST(LASreaderPLY, MalformedHeadersFailWithAMessage)
{
  std::string many = "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n";
  for (int i = 0; i < 69; i++) many += "property float p" + std::to_string(i) + "\n";
  many += "end_header\n";
  const MalformedCase cases[] = {
    {"no_end", "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\n1\n2\n", "ERROR: PLY header ends without 'end_header'\n"},
    {"format", "ply\nformat binary_middle_endian 1.0\nend_header\n", "format: binary_middle_endian 1.0\nnot implemented.\n"},
    {"count", "ply\nformat ascii 1.0\nelement vertex many\nend_header\n", "element vertex: many\ncannot parse number of points.\n"},
    {"list", "ply\nformat ascii 1.0\nelement vertex 1\nproperty list uchar int idx\nend_header\n",
     "unknown property type: list uchar int idx\nnot implemented.\n"},
    {"no_vertex", "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int idx\nelement vertex 3\nend_header\n",
     "ERROR: PLY header has no vertex element\n"},
    {"no_properties", "ply\nformat binary_little_endian 1.0\nelement vertex 1000000000\nend_header\n",
     "ERROR: PLY vertex element has no properties\n"},
    {"seventy", many, "ERROR: PLY vertex has more than 32 properties that need extra bytes attributes\n"},
    {"no_lines", "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nend_header\nabc\n",
     "ERROR: could not parse any lines with 'x'\n"},
    {"no_records", "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nend_header\nab",
     "ERROR: PLY file ends before its first vertex\n"},
  };
  formatstest::ScratchDir dir;
  for (const MalformedCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string name = dir.file(std::string(c.name) + ".ply");
    ASSERT_TRUE(formatstest::write_file(name, c.text));
    LASreaderPLY reader;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(name.c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // not a PLY file at all
  const std::string name = dir.file("other.ply");
  ASSERT_TRUE(formatstest::write_file(name, "solid\n"));
  LASreaderPLY reader;
  EXPECT_FALSE(reader.open(name.c_str()));
}

TEST(LASreaderPLY, VertexCountBeyond32BitsAndStreamOpen)
{
  formatstest::ScratchDir dir;
  const std::string name = dir.file("big.ply");
  ASSERT_TRUE(formatstest::write_file(name, "ply\nformat ascii 1.0\nelement vertex 5000000000\nproperty float x\nproperty float y\n"
                                            "property float z\nend_header\n1 2 3\n"));
  FILE* f = fopen(name.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  LASreaderPLY reader;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(f, nullptr, 0, FALSE));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(reader.header.number_of_point_records, 0u);
  EXPECT_EQ(reader.header.extended_number_of_point_records, 5000000000ull);
  EXPECT_EQ(reader.header.file_creation_day, 1);
  EXPECT_EQ(reader.header.file_creation_year, 2018);
  reader.close();
}
} // namespace
