/*
 * Checks the three binary raster writers by their bytes and, for BIL and FLT, by reading the files
 * back with GDAL through a Python script. Each case opens a binary stream, sets size, sample kind,
 * scale, lower-left and step, writes the header, fills cells with set or write_raster and closes;
 * the tests then read the side header, the world file and the samples. The DTM test decodes its
 * fixed header with at, a read at any byte offset, and compares the sample order and the minimum
 * and maximum found in the header after close.
 */
#include <gtest/gtest.h>

#include "raster/srwriter_bil.hpp"
#include "raster/srwriter_dtm.hpp"
#include "raster/srwriter_flt.hpp"
#include "raster_test_util.hpp"

#include <cstring>

namespace
{
// memcpy reads a T at any offset without alignment rules, in host byte order.
template <typename T>
T at(const std::string& bytes, size_t offset)
{
  T value;
  memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// GDAL's reading of band 1: driver, size, type, geotransform, nodata, values.
const char* gdal_dump = R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
d = gdal.Open(sys.argv[1])
b = d.GetRasterBand(1)
t = gdal.GetDataTypeName(b.DataType)
a = b.ReadAsArray()
if b.GetMetadataItem('PIXELTYPE', 'IMAGE_STRUCTURE') == 'SIGNEDBYTE':  # signed bytes before Int8 existed
  t = 'Int8'
  a = a.astype('int8')
print(d.GetDriver().ShortName, d.RasterXSize, d.RasterYSize, t)
print(' '.join('%.10g' % v for v in d.GetGeoTransform()))
print(b.GetNoDataValue())
print(' '.join('%.10g' % v for v in a.flatten()))
)";

// One BIL case: the writer settings, the cells to write, and what the header, stderr and GDAL must
// show.
struct BilCase
{
  I32 nbits;
  bool is_unsigned;
  // Multiplies the integer cells: 1234 with 0.01 gives the float nearest 12.34.
  F64 scale;
  // The nodata asked for; a value the sample kind cannot hold is replaced and warned about at
  // close.
  I32 nodata;
  std::vector<I32> values;  // cells 0..5; INT32_MIN leaves the cell empty
  const char* gdal_type;
  // Cells as the dump prints them with %.10g, row by row from the north.
  const char* gdal_values;
  // GDAL's nodata as Python prints a float.
  const char* gdal_nodata;
  const char* hdr_tail;     // the header from "nodata" on
  // The whole stderr text of close, empty when nodata needs no replacing.
  const char* warning;
  bool direct;              // cells written in file order, not through the buffer
};
} // namespace

// BIL rasters of every sample kind: clamping, nodata ranges, header lines and
// GDAL's reading of header, world file and samples.
TEST(SRwriterBil, SampleKindsClampAndReadBackWithGdal)
{
  // Marks a cell left empty.
  const I32 E = INT32_MIN;
  // Worked clamps: in signed 8 bits 300 becomes 127 and -300 becomes -128, and nodata -9999 falls
  // back to -128; unsigned 8 bits turn 300 into 255 and -300 into 0; unsigned 16 bits replace
  // nodata -9999 with 0, so the empty cell reads 0. With scale 0.01, 100000 becomes 1000.
  const BilCase cases[] = {
      {8, false, 1.0, -9999, {300, -300, 5, -5, E, 127}, "Int8", "127 -128 5 -5 -128 127", "-128.0",
       "nodata -128\nbyteorder I\nulxmap 1000.500000\nulymap 2001.500000\nxdim 1\nydim 1\npixeltype signedint\n",
       "WARNING: nodata -9999 out-of-range of signed 8 bit integer. using -128.\n", true},
      {8, true, 1.0, 0, {300, -300, 5, 255, E, 1}, "Byte", "255 0 5 255 0 1", "0.0",
       "nodata 0\nbyteorder I\nulxmap 1000.500000\nulymap 2001.500000\nxdim 1\nydim 1\n", "", true},
      {16, true, 1.0, -9999, {65535, 40000, 5, 0, E, 1}, "UInt16", "65535 40000 5 0 0 1", "0.0",
       "nodata 0\nbyteorder I\nulxmap 1000.500000\nulymap 2001.500000\nxdim 1\nydim 1\n",
       "WARNING: nodata -9999 out-of-range of unsigned 16 bits integer. using 0.\n", false},
      {16, false, 1.0, -9999, {-5, 32767, -32768, 7, E, 1}, "Int16", "-5 32767 -32768 7 -9999 1", "-9999.0",
       "nodata -9999\nbyteorder I\nulxmap 1000.500000\nulymap 2001.500000\nxdim 1\nydim 1\npixeltype signedint\n", "", false},
      {32, false, 0.01, -9999, {1234, -5, 0, 1, E, 100000}, "Float32", "12.34000015 -0.05000000075 0 0.009999999776 -9999 1000",
       "-9999.0", "nodata -9999\nbyteorder I\nulxmap 1000.500000\nulymap 2001.500000\nxdim 1\nydim 1\npixeltype float\n", "", false},
      {32, false, 1.0, -9999, {-2000000000, 2, 3, 4, E, 6}, "Int32", "-2000000000 2 3 4 -9999 6", "-9999.0",
       "nodata -9999\nbyteorder I\nulxmap 1000.500000\nulymap 2001.500000\nxdim 1\nydim 1\npixeltype signedint\n", "", false},
  };
  for (const BilCase& c : cases)
  {
    SCOPED_TRACE(std::string(c.gdal_type));
    testfiles::TempDir dir("raster");
    const std::string name = dir / "dsm.bil";
    SRwriter_bil writer;
    ASSERT_TRUE(writer.open(fopen(name.c_str(), "wb")));
    writer.set_file_name(name.c_str());
    writer.set_world_file(TRUE);
    writer.set_nodata(c.nodata);
    writer.set_nrows(2);
    writer.set_ncols(3);
    writer.set_nbits(c.nbits);
    writer.set_unsigned(c.is_unsigned);
    writer.set_scale(c.scale);
    writer.set_lower_left(1000, 2000);
    writer.set_step(1.0);
    ASSERT_TRUE(writer.write_header());
    // Six cells, two rows of three.
    for (I32 i = 0; i < 6; i++)
    {
      if (c.direct)
      {
        // Direct cases write every cell in file order, with write_nodata for the empty one; the
        // others skip the empty cell and leave it to close.
        if (c.values[i] != E) writer.write_raster(c.values[i]);
        else writer.write_nodata();
      }
      else if (c.values[i] != E)
      {
        writer.set(i / 3, i % 3, c.values[i]);
      }
    }
    testing::internal::CaptureStderr();
    // Nodata warnings come at close, so only close is captured.
    ASSERT_TRUE(writer.close(TRUE, FALSE));
    EXPECT_EQ(c.warning, testing::internal::GetCapturedStderr());
    const std::string hdr = rtest::read_file(dir / "dsm.hdr");
    // The header's first line is skipped; from the second on it is nrows, ncols, nbands, nbits,
    // layout and the case's tail.
    EXPECT_EQ(std::string("nrows 2\nncols 3\nnbands 1\nnbits ") + std::to_string(c.nbits) + "\nlayout bil\n" + c.hdr_tail,
              hdr.substr(hdr.find('\n') + 1));
    // Two rows of size 1 above y 2000 put the north-west cell centre at (1000.5, 2001.5).
    EXPECT_EQ("1.0000000000\n0.0\n0.0\n-1.0000000000\n1000.5000000000\n2001.5000000000\n", rtest::read_file(dir / "dsm.blw"));
    // Needs Python with the GDAL bindings; on a short output the whole output is shown.
    auto out = rtest::lines(rtest::python(gdal_dump, {name}));
    ASSERT_EQ(4u, out.size()) << rtest::python(gdal_dump, {name});
    EXPECT_EQ(std::string("EHdr 3 2 ") + c.gdal_type, out[0]);
    // GDAL's geotransform holds the north-west corner, (1000, 2002), with steps 1 and -1.
    EXPECT_EQ("1000 1 0 2002 0 -1", out[1]);
    EXPECT_EQ(c.gdal_nodata, out[2]);
    EXPECT_EQ(c.gdal_values, out[3]);
  }
}

TEST(SRwriterBil, HeaderWithoutLowerLeftAndUnsupportedBits)
{
  testfiles::TempDir dir("raster");
  const std::string name = dir / "x.bil";
  SRwriter_bil writer;
  ASSERT_TRUE(writer.open(fopen(name.c_str(), "wb")));
  writer.set_file_name(name.c_str());
  writer.set_nrows(1);
  writer.set_ncols(1);
  // Unsigned, with no bits, lower-left or world file set.
  writer.set_unsigned(TRUE);
  writer.set_step(2.0);
  ASSERT_TRUE(writer.write_header());
  writer.set(0, 0, 3);
  ASSERT_TRUE(writer.close(TRUE, FALSE));
  const std::string hdr = rtest::read_file(dir / "x.hdr");
  // Without a lower-left the header has no map corner lines.
  EXPECT_EQ(std::string::npos, hdr.find("ulxmap"));
  EXPECT_EQ(std::string::npos, hdr.find("ulymap"));
  // A step of 2 gives both cell sizes as 2.
  EXPECT_NE(std::string::npos, hdr.find("xdim 2\nydim 2\n"));
  EXPECT_FALSE(rtest::exists(dir / "x.blw"));  // no world file asked for

  SRwriter_bil odd;
  ASSERT_TRUE(odd.open(fopen((dir / "odd.bil").c_str(), "wb")));
  odd.set_nrows(1);
  odd.set_ncols(1);
  // 12 bits is not a BIL sample size; the writer reports it only at close.
  odd.set_nbits(12);
  odd.set_step(1.0);
  ASSERT_TRUE(odd.write_header());
  odd.set(0, 0, 3);
  testing::internal::CaptureStderr();
  odd.close(TRUE, FALSE);
  EXPECT_EQ("ERROR: nbits 12 not supported by SRwriter_bil\n", testing::internal::GetCapturedStderr());
  // Nothing is written: the file stays at 0 bytes.
  EXPECT_EQ(0, platform::file_size((dir / "odd.bil").c_str()));
}

TEST(SRwriterFlt, FloatGridWithHeader)
{
  testfiles::TempDir dir("raster");
  const std::string name = dir / "canopy.flt";
  SRwriter_flt writer;
  ASSERT_TRUE(writer.open(fopen(name.c_str(), "wb")));
  writer.set_file_name(name.c_str());
  writer.set_nrows(2);
  writer.set_ncols(3);
  // Cells are scaled and offset: i * 100 * 0.01 + 100 gives 100 + i.
  writer.set_scale(0.01);
  writer.set_offset(100.0);
  writer.set_lower_left(500000, 4000000);
  writer.set_step(0.5);
  ASSERT_TRUE(writer.write_header());
  for (I32 i = 0; i < 6; i++)
  {
    // Cell 4 is left empty and reads as -9999.
    if (i != 4) writer.set(i / 3, i % 3, i * 100);
  }
  ASSERT_TRUE(writer.close(TRUE, FALSE));
  const std::string hdr = rtest::read_file(dir / "canopy.hdr");
  // The header gives the lower-left corner itself, not a cell centre, and a little-endian byte
  // order.
  EXPECT_EQ("NCOLS 3\nNROWS 2\nNODATA_VALUE -9999\nXLLCORNER 500000.000000\nYLLCORNER 4000000.000000\nCELLSIZE 0.5\n"
            "BYTEORDER LSBFIRST\n",
            hdr.substr(hdr.find('\n') + 1));
  auto out = rtest::lines(rtest::python(gdal_dump, {name}));
  ASSERT_EQ(4u, out.size());
  EXPECT_EQ("EHdr 3 2 Float32", out[0]);
  // The north edge is 4000000 + 2 * 0.5 = 4000001, with y step -0.5.
  EXPECT_EQ("500000 0.5 0 4000001 0 -0.5", out[1]);
  EXPECT_EQ("-9999.0", out[2]);
  EXPECT_EQ("100 101 102 103 -9999 105", out[3]);
}

// The DTM layout decoded from its 200-byte header description.
TEST(SRwriterDtm, ColumnsFromTheSouthAndPatchedMinMax)
{
  // type is the code the header holds at byte 154 and sample the bytes per cell; the checks below
  // read code 0 as two-byte integers, 1 as four-byte integers and 2 as floats.
  struct Row { I32 nbits; bool is_unsigned; F64 scale; I16 type; size_t sample; };
  const Row rows[] = {
      {16, false, 1.0, 0, 2},
      {16, true, 1.0, 1, 4},   // unsigned 16-bit values do not fit two-byte integers
      {32, false, 1.0, 1, 4},
      {32, false, 0.01, 2, 4},
  };
  for (const Row& row : rows)
  {
    testfiles::TempDir dir("raster");
    const std::string name = dir / "dtm.dtm";
    SRwriter_dtm writer;
    ASSERT_TRUE(writer.open(fopen(name.c_str(), "wb")));
    writer.set_file_name(name.c_str());
    writer.set_nrows(2);
    writer.set_ncols(3);
    writer.set_nbits(row.nbits);
    writer.set_unsigned(row.is_unsigned);
    writer.set_scale(row.scale);
    writer.set_lower_left(100, 200);
    // Different x and y steps, 5 and 10, so their header fields can be told apart.
    writer.set_step(5, 10);
    ASSERT_TRUE(writer.write_header());
    // row 0 is the north: (0,0) north-west = 10 ... (1,2) south-east = 60; (1,1) empty
    const I32 values[2][3] = {{10, 20, 40000}, {40, 0, 60}};
    for (I32 r = 0; r < 2; r++)
    {
      for (I32 c = 0; c < 3; c++)
      {
        if (!(r == 1 && c == 1)) writer.set(r, c, values[r][c]);
      }
    }
    ASSERT_TRUE(writer.close(TRUE, FALSE));
    const std::string bytes = rtest::read_file(name);
    // A 200-byte header, then one sample per cell.
    ASSERT_EQ(200 + 6 * row.sample, bytes.size());
    // 21 bytes: the signature text and its terminating NUL.
    EXPECT_EQ(std::string("PLANS-PC BINARY .DTM") + '\0', bytes.substr(0, 21));
    EXPECT_EQ('\0', bytes[81]);
    // The text from byte 21 holds 60 characters, and its NUL sits at byte 81.
    EXPECT_EQ(60u, strlen(bytes.data() + 21));
    EXPECT_FLOAT_EQ(3.1f, at<F32>(bytes, 82));
    // Lower-left x and y sit at 86 and 94 as doubles.
    EXPECT_EQ(100.0, at<F64>(bytes, 86));
    EXPECT_EQ(200.0, at<F64>(bytes, 94));
    // x step at 126, y step at 134.
    EXPECT_EQ(5.0, at<F64>(bytes, 126));
    EXPECT_EQ(10.0, at<F64>(bytes, 134));
    // ncols 3 at 142, nrows 2 at 146.
    EXPECT_EQ(3, at<I32>(bytes, 142));
    EXPECT_EQ(2, at<I32>(bytes, 146));
    EXPECT_EQ(row.type, at<I16>(bytes, 154));
    // column by column from the west, each from the south
    const I32 order[6][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}, {1, 2}, {0, 2}};
    F64 written[6];
    for (int i = 0; i < 6; i++)
    {
      // Offset of the i-th sample after the header.
      const size_t o = 200 + i * row.sample;
      const I32 v = values[order[i][0]][order[i][1]];
      // The empty cell must hold -9999 in the sample's own type.
      const bool empty = (order[i][0] == 1 && order[i][1] == 1);
      if (row.type == 0)
      {
        written[i] = at<I16>(bytes, o);
        EXPECT_EQ(empty ? -9999 : (I16)v, at<I16>(bytes, o));
      }
      else if (row.type == 1)
      {
        written[i] = at<I32>(bytes, o);
        EXPECT_EQ(empty ? -9999 : v, at<I32>(bytes, o));
      }
      else
      {
        written[i] = at<F32>(bytes, o);
        EXPECT_FLOAT_EQ(empty ? -9999.0f : (F32)(v * 0.01), at<F32>(bytes, o));
      }
    }
    // Minimum and maximum of the samples as written, skipping the empty cell; for the 32-bit
    // integer row they are 10 and 40000. They must appear as doubles at 102 and 110 after close.
    F64 lo = 1e300, hi = -1e300;
    for (int i = 0; i < 6; i++)
    {
      if (i == 2) continue;  // the empty cell
      lo = std::min(lo, written[i]);
      hi = std::max(hi, written[i]);
    }
    EXPECT_EQ(lo, at<F64>(bytes, 102));
    EXPECT_EQ(hi, at<F64>(bytes, 110));
  }
  // all cells empty: the sentinels stay
  testfiles::TempDir dir("raster");
  // A 2 by 2 writer with no cells set and no file name.
  SRwriter_dtm empty;
  ASSERT_TRUE(empty.open(fopen((dir / "e.dtm").c_str(), "wb")));
  empty.set_nrows(2);
  empty.set_ncols(2);
  empty.set_nbits(16);
  empty.set_step(1);
  ASSERT_TRUE(empty.write_header());
  ASSERT_TRUE(empty.close(TRUE, FALSE));
  const std::string bytes = rtest::read_file(dir / "e.dtm");
  // With no cells written the min and max fields keep 2e+307 and -2e+307.
  EXPECT_EQ(2e+307, at<F64>(bytes, 102));
  EXPECT_EQ(-2e+307, at<F64>(bytes, 110));
}
