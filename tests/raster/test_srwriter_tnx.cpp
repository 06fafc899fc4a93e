#include <gtest/gtest.h>

#include "core/lasreader_las.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "raster/srwriteopener.hpp"
#include "raster/srwriter_tnx.hpp"
#include "raster_test_util.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

namespace
{
// The header fields and records of a LAS file, read with struct from the
// public layout: one "key value" line per header field, then per record
// "vlr user_id record_id length description" and, for the raster record, its
// 13 numbers, for a key directory its keys.
const char* las_dump = R"(
import sys, struct
d = open(sys.argv[1], 'rb').read()
def u(fmt, off): return struct.unpack_from('<' + fmt, d, off)
print('version', d[24], d[25])
print('header_size', u('H', 94)[0], 'offset', u('I', 96)[0], 'nvlrs', u('I', 100)[0])
print('format', d[104] & 0x3f, 'compressed', d[104] >> 7, 'length', u('H', 105)[0])
print('count', u('I', 107)[0], 'by_return1', u('I', 111)[0])
print('scale %.17g %.17g %.17g' % u('3d', 131))
print('offset %.17g %.17g %.17g' % u('3d', 155))
print('bbox %.17g %.17g %.17g %.17g %.17g %.17g' % u('6d', 179))
print('system', d[26:58].rstrip(b'\0').decode())
pos = u('H', 94)[0]
for i in range(u('I', 100)[0]):
    uid = d[pos + 2:pos + 18].rstrip(b'\0').decode()
    rid, length = u('HH', pos + 18)
    desc = d[pos + 22:pos + 54].rstrip(b'\0').decode()
    print('vlr', uid.replace(' ', '_'), rid, length, desc.replace(' ', '_'))
    p = pos + 54
    if rid == 7113:
        print('raster', ' '.join('%.17g' % v for v in u('6i7d', p)))
    if rid == 34735:
        n = u('4H', p)[3]
        print('keys', ' '.join('%d:%d' % (k[0], k[3]) for k in [u('4H', p + 8 + 8 * j) for j in range(n)]))
    pos = p + length
)";

std::map<std::string, std::vector<std::string>> dump(const std::string& name)
{
  std::map<std::string, std::vector<std::string>> fields;
  for (const std::string& line : rtest::lines(rtest::python(las_dump, {name})))
  {
    std::istringstream in(line);
    std::string key, w;
    in >> key;
    std::vector<std::string> words;
    while (in >> w) words.push_back(w);
    if (key == "vlr") key += " " + words[0] + " " + words[1];
    fields[key] = words;
  }
  return fields;
}

struct Grid
{
  const char* label;
  I32 ncols, nrows;
  F64 step, llx, lly;
  F64 scale, offset;
  BOOL las14, point_type_6;
  const char* offsets;   // expected x, y, z offsets
};

// value of a cell, or INT32_MIN for a cell without value
I32 cell(const Grid& g, I32 r, I32 c)
{
  if (std::string(g.label) == "only nodata") return INT32_MIN;
  if ((r * 7 + c * 3) % 10 == 0) return INT32_MIN;
  return r * 1000 - c * 37 - 2000;
}

template <class Writer>
void feed(Writer* w, const Grid& g, F64 scale, F64 offset)
{
  w->set_nrows(g.nrows);
  w->set_ncols(g.ncols);
  w->set_step(g.step);
  w->set_lower_left(g.llx, g.lly);
  w->set_scale(scale);
  w->set_offset(offset);
  ASSERT_TRUE(w->write_header());
  for (I32 r = 0; r < g.nrows; r++)
    for (I32 c = 0; c < g.ncols; c++)
      if (cell(g, r, c) != INT32_MIN) w->set(r, c, cell(g, r, c));
  ASSERT_TRUE(w->close());
}
} // namespace

// A raster written as points decodes, through our LAS reader, to exactly the
// cells with values of the XYZ output of the same raster (coordinates and
// values, the writer's non-zero offset included); the header block and the
// records read from the bytes by an independent parser.
TEST(SRwriterTnx, PointsEqualTheXyzOutputOfTheSameRaster)
{
  const Grid grids[] = {
      {"projected", 500, 12, 2.0, 500000.0, 4000000.0, 0.01, -100.0, FALSE, FALSE, "500000 4000000 -100"},
      {"small numbers", 100, 5, 2.0, 1000.0, 2000.0, 1.0, 0.0, FALSE, FALSE, "0 0 0"},
      {"longitude latitude", 30, 20, 0.001, -120.5, 45.25, 0.1, 2.5, FALSE, FALSE, "0 0 2.5"},
      {"layered 1.4", 40, 30, 2.5, 630000.0, 4830000.0, 0.001, 0.0, TRUE, TRUE, "600000 4800000 0"},
      {"only nodata", 4, 3, 1.0, 10.0, 20.0, 1.0, 0.0, FALSE, FALSE, "0 0 0"},
  };
  GeoProjectionConverter converter;
  ASSERT_TRUE(converter.set_epsg_code(32617, nullptr));
  for (const Grid& g : grids)
  {
    SCOPED_TRACE(g.label);
    testfiles::TempDir dir("raster");
    const std::string tnx = dir / "r.tnx";
    const std::string xyz = dir / "r.xyz";
    SRwriteOpener opener;
    opener.set_geoprojection_converter(&converter);
    ASSERT_TRUE(opener.set_file_name(xyz.c_str()));
    std::unique_ptr<SRwriter> text(opener.open());
    ASSERT_TRUE(text);
    text->set_nbits(32);
    feed(text.get(), g, g.scale, g.offset);
    if (g.las14)
    {
      SRwriter_tnx* w = new SRwriter_tnx();
      ASSERT_TRUE(w->open(TRUE, TRUE));
      w->set_file_name(tnx.c_str());
      w->set_geoprojection_converter(&converter);
      feed(w, g, g.scale, g.offset);
      delete w;
    }
    else
    {
      ASSERT_TRUE(opener.set_file_name(tnx.c_str()));
      std::unique_ptr<SRwriter> points(opener.open());
      ASSERT_TRUE(points);
      feed(points.get(), g, g.scale, g.offset);
    }

    // the cells of the text output against the decoded points
    const auto lines = rtest::lines(rtest::read_file(xyz));
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(tnx.c_str()));
    ASSERT_EQ((I64)lines.size(), reader.header.get_number_of_point_records());
    size_t i = 0;
    while (reader.read_point())
    {
      ASSERT_LT(i, lines.size());
      std::string line = lines[i++];
      std::replace(line.begin(), line.end(), ',', ' ');
      std::istringstream in(line);
      F64 x, y, z;
      in >> x >> y >> z;
      EXPECT_NEAR(x, reader.header.get_x(reader.point.X), 1e-6);
      EXPECT_NEAR(y, reader.header.get_y(reader.point.Y), 1e-6);
      EXPECT_NEAR(z, reader.header.get_z(reader.point.Z), 0.5 * g.scale);
      EXPECT_EQ(1, reader.point.get_return_number() | reader.point.get_extended_return_number());
    }
    EXPECT_EQ(lines.size(), i);
    reader.close();

    // the header and records as bytes
    auto f = dump(tnx);
    const F64 urx = g.llx + g.ncols * g.step, ury = g.lly + g.nrows * g.step;
    EXPECT_EQ(g.las14 ? "4" : "2", f["version"][1]);
    EXPECT_EQ(g.las14 ? "375" : "227", f["header_size"][0]);
    EXPECT_EQ(g.point_type_6 ? "6" : "0", f["format"][0]);
    EXPECT_EQ("1", f["format"][2]);
    EXPECT_EQ(g.point_type_6 ? "30" : "20", f["format"][4]);
    EXPECT_EQ(g.las14 ? "0" : std::to_string(lines.size()), f["count"][0]);
    EXPECT_EQ(g.las14 ? "0" : std::to_string(lines.size()), f["count"][2]);
    EXPECT_EQ(g.step / 2, std::stod(f["scale"][0]));
    EXPECT_EQ(g.step / 2, std::stod(f["scale"][1]));
    EXPECT_EQ(g.scale, std::stod(f["scale"][2]));
    EXPECT_EQ(g.offsets, f["offset"][0] + " " + f["offset"][1] + " " + f["offset"][2]);
    EXPECT_EQ("raster compressed as TNX points", f["system"][0] + " " + f["system"][1] + " " + f["system"][2] + " " +
                                                     f["system"][3] + " " + f["system"][4]);
    const auto& raster = f["raster"];
    ASSERT_EQ(13u, raster.size());
    const std::vector<F64> expected = {1, 32, (F64)g.ncols, (F64)g.nrows, 0, 0, g.step, 0, g.step, 0, g.llx, g.lly, 0};
    for (size_t k = 0; k < 13; k++) EXPECT_EQ(expected[k], std::stod(raster[k])) << "raster field " << k;
    EXPECT_EQ("80", f["vlr Raster_TNX 7113"][2]);
    bool utm = false;
    for (const std::string& k : f["keys"]) utm = utm || k == "3072:32617";
    EXPECT_TRUE(utm);
    if (lines.empty())
    {
      // no points: the header keeps the raster's extent
      EXPECT_EQ(urx, std::stod(f["bbox"][0]));
      EXPECT_EQ(g.llx, std::stod(f["bbox"][1]));
      EXPECT_EQ(ury, std::stod(f["bbox"][2]));
      EXPECT_EQ(g.lly, std::stod(f["bbox"][3]));
    }
    else
    {
      // the extent of the cell centres and the range of the values
      EXPECT_NEAR(g.llx + g.step / 2, std::stod(f["bbox"][1]), 1e-9);
      EXPECT_NEAR(ury - g.step / 2, std::stod(f["bbox"][2]), 1e-9);
      EXPECT_NEAR(-2000 * g.scale + g.offset - 37 * (g.ncols - 1) * g.scale, std::stod(f["bbox"][5]), 1e-9);
    }
  }
}

namespace
{
// A buffer that holds nothing, so that huge grids cost no memory.
class NoCells : public SRbuffer
{
public:
  BOOL init(I32 r, I32 c, I32 b, BOOL u) override { start_grid(r, c, b, u); return TRUE; }
  void set(I32, I32, I32) override {}
  I64 get_sort_buffer_size() override { return 0; }
  void output(U8*, SRwriter*) override {}
};
} // namespace

// The version follows the number of cells; the first cell's point; the day
// of the year around a leap day; failures leave no file behind.
TEST(SRwriterTnx, HeaderChoicesAndFailures)
{
  testfiles::TempDir dir("raster");
  struct Size { I32 nrows, ncols; U8 version; };
  for (const Size& s : {Size{65536, 65535, 2}, Size{65537, 65535, 4}})
  {
    SRwriter_tnx w;
    ASSERT_TRUE(w.open());
    w.set_file_name((dir / "big.tnx").c_str());
    w.set_nrows(s.nrows);
    w.set_ncols(s.ncols);
    w.set_step(1.0);
    w.set_lower_left(0.0, 0.0);
    w.set_buffer(new NoCells());
    ASSERT_TRUE(w.write_header());
    EXPECT_EQ(s.version, w.get_header()->version_minor);
    EXPECT_EQ(s.version == 4 ? 375 : 227, (int)w.get_header()->offset_to_point_data - 54 - 80);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(w.close(TRUE, TRUE));
    EXPECT_EQ("removed empty raster '" + dir / "big.tnx" + "'\n", testing::internal::GetCapturedStderr());
    EXPECT_FALSE(rtest::exists(dir / "big.tnx"));
  }

  // 100 columns of step 2 from (1000, 2000): x scale 1, offset 0, X of the
  // first cell 1001
  {
    SRwriter_tnx w;
    ASSERT_TRUE(w.open());
    w.set_file_name((dir / "a.tnx").c_str());
    w.set_nrows(3);
    w.set_ncols(100);
    w.set_step(2.0);
    w.set_lower_left(1000.0, 2000.0);
    ASSERT_TRUE(w.write_header());
    EXPECT_EQ(1.0, w.get_header()->x_scale_factor);
    EXPECT_EQ(0.0, w.get_header()->x_offset);
    w.write_raster(5);
    ASSERT_TRUE(w.close());
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open((dir / "a.tnx").c_str()));
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(1001, reader.point.X);
    EXPECT_EQ(2005, reader.point.Y);
    EXPECT_EQ(5, reader.point.Z);
    EXPECT_FALSE(reader.read_point());
  }

  struct Day { I32 year, month, day; U16 expected; };
  for (const Day& d : {Day{2024, 2, 29, 60}, Day{2024, 3, 1, 61}, Day{2023, 3, 1, 60}, Day{2024, 12, 31, 366}, Day{2025, 1, 1, 1}})
    EXPECT_EQ(d.expected, SRwriter_tnx::day_of_year(d.year, d.month, d.day)) << d.year << "-" << d.month << "-" << d.day;

  // no file name; a folder that does not exist
  SRwriter_tnx unnamed;
  ASSERT_TRUE(unnamed.open());
  unnamed.set_nrows(2);
  unnamed.set_ncols(2);
  unnamed.set_step(1.0);
  unnamed.set_lower_left(0.0, 0.0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(unnamed.write_header());
  unnamed.write_raster(1);
  EXPECT_FALSE(unnamed.close());
  EXPECT_EQ(0u, testing::internal::GetCapturedStderr().find("ERROR: cannot open SRwriter_tnx. no filename.\n"));

  SRwriter_tnx nowhere;
  ASSERT_TRUE(nowhere.open());
  nowhere.set_file_name((dir / "missing/r.tnx").c_str());
  nowhere.set_nrows(2);
  nowhere.set_ncols(2);
  nowhere.set_step(1.0);
  nowhere.set_lower_left(0.0, 0.0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(nowhere.write_header());
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("ERROR: cannot open '" + dir / "missing/r.tnx" + "' for write\n"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(nowhere.close());
  testing::internal::GetCapturedStderr();
}
