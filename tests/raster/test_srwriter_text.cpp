/*
 * Writes a 2 by 3 raster with one empty cell through the ASCII grid, XYZ and CSV writers and
 * compares the output text byte for byte. The cases cover integer and scaled values, how many
 * digits the writers give the cell size, the coordinates and the values, and what each format
 * writes for an empty cell. GDAL reads back one ASCII grid with a cell of one arc second. CSV
 * writers chained with set_next share one file and must be closed in chain order. Opens with a
 * null file or null column name must fail with the messages shown.
 */
#include <gtest/gtest.h>

#include "raster/srwriter_asc.hpp"
#include "raster/srwriter_csv.hpp"
#include "raster/srwriter_xyz.hpp"
#include "raster_test_util.hpp"

namespace
{
// Sets up a 2 x 3 raster whose cell (1, 1) stays empty; the others get 1..6.
void fill_2x3(SRwriter* writer, F64 llx, F64 lly, F64 step, F64 scale = 1.0, F64 offset = 0.0)
{
  // A failed ASSERT inside this void helper only returns from the helper; the calling test keeps
  // running and fails later on its own checks.
  writer->set_nrows(2);
  writer->set_ncols(3);
  writer->set_nbits(32);
  writer->set_lower_left(llx, lly);
  writer->set_step(step);
  writer->set_scale(scale);
  writer->set_offset(offset);
  ASSERT_TRUE(writer->write_header());
  for (I32 i = 0; i < 6; i++)
  {
    // Index i maps to row i / 3 and column i % 3, so skipping i = 4 leaves cell (1, 1) empty, and
    // its value 5 never appears in any output.
    if (i != 4) writer->set(i / 3, i % 3, i + 1);
  }
}

// GDAL's reading of a single-band raster: size, geotransform, nodata and values.
const char* gdal_dump = R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
d = gdal.Open(sys.argv[1])
b = d.GetRasterBand(1)
print(d.GetDriver().ShortName, d.RasterXSize, d.RasterYSize, gdal.GetDataTypeName(b.DataType))
print(' '.join('%.10g' % v for v in d.GetGeoTransform()))
print(b.GetNoDataValue())
print(' '.join('%.10g' % v for v in b.ReadAsArray().flatten()))
)";
} // namespace

TEST(SRwriterAsc, GridsWithIntegerAndScaledValues)
{
  struct Row { F64 scale; const char* nodata_line; const char* rows; };
  // The nodata text and the digits of each value follow the scale: integers with scale 1, two
  // decimals with 0.01 and four with 0.02.
  const Row rows[] = {
      {1.0, "NODATA_value -9999\n", "1 2 3\n4 -9999 6\n"},
      {0.01, "NODATA_value -9999.0\n", "0.01 0.02 0.03\n0.04 -9999.0 0.06\n"},
      {0.02, "NODATA_value -9999.0\n", "0.0200 0.0400 0.0600\n0.0800 -9999.0 0.1200\n"},
  };
  for (const Row& row : rows)
  {
    testfiles::TempDir dir("raster");
    const std::string name = dir / "dem.asc";
    SRwriter_asc writer;
    ASSERT_TRUE(writer.open(fopen(name.c_str(), "w")));
    writer.set_file_name(name.c_str());
    fill_2x3(&writer, 1000, 2000, 1.0, row.scale);
    ASSERT_TRUE(writer.close(TRUE, FALSE));
    EXPECT_EQ(std::string("ncols 3\nnrows 2\nxllcorner 1000.000000\nyllcorner 2000.000000\ncellsize 1.000000\n") + row.nodata_line +
                  row.rows,
              rtest::read_file(name));
    // After close the writer's r_count is -1.
    EXPECT_EQ(-1, writer.r_count);
  }
}

TEST(SRwriterAsc, GdalReadsTheGridAndGeographicCellSizesKeepTheirDigits)
{
  testfiles::TempDir dir("raster");
  const std::string name = dir / "dem.asc";
  SRwriter_asc writer;
  ASSERT_TRUE(writer.open(fopen(name.c_str(), "w")));
  writer.set_file_name(name.c_str());
  // A step with many digits checks that the cellsize line keeps them.
  const F64 step = 1.0 / 3600.0;  // one arc second
  fill_2x3(&writer, 10.0, 47.5, step, 0.1, 100.0);
  ASSERT_TRUE(writer.close(TRUE, FALSE));
  auto lines = rtest::lines(rtest::read_file(name));
  EXPECT_EQ("cellsize 0.000277777777777778", lines[4]);  // "%lf" would say 0.000278
  auto out = rtest::lines(rtest::python(gdal_dump, {name}));
  ASSERT_EQ(4u, out.size()) << rtest::python(gdal_dump, {name});
  EXPECT_EQ("AAIGrid 3 2 Float32", out[0]);
  // The top edge is 47.5 + 2 rows * (1 / 3600) = 47.50055556, and the pixel height is the negative
  // step.
  EXPECT_EQ("10 0.0002777777778 0 47.50055556 0 -0.0002777777778", out[1]);
  EXPECT_EQ("-9999.0", out[2]);
  // Values are 100 + (i + 1) * 0.1, read back as Float32, so 100.1 appears as 100.0999985; -9999
  // marks cell (1, 1).
  EXPECT_EQ("100.0999985 100.1999969 100.3000031 100.4000015 -9999 100.5999985", out[3]);
}

TEST(SRwriterXyz, CoordinateDecimalsFollowTheGrid)
{
  struct Row { F64 llx; F64 step; const char* separator; const char* text; };
  const Row rows[] = {
      {100.0, 2.0, nullptr, "101,203,1\n103,203,2\n105,203,3\n101,201,4\n105,201,6\n"},
      {100.0, 1.0, "space", "100.5 201.5 1\n101.5 201.5 2\n102.5 201.5 3\n100.5 200.5 4\n102.5 200.5 6\n"},
      {100.0, 0.5, "tab", "100.25\t200.75\t1\n100.75\t200.75\t2\n101.25\t200.75\t3\n100.25\t200.25\t4\n101.25\t200.25\t6\n"},
      {100.5, 2.0, "semicolon",
       "101.500000;203.000000;1\n103.500000;203.000000;2\n105.500000;203.000000;3\n101.500000;201.000000;4\n"
       "105.500000;201.000000;6\n"},
  };
  for (const Row& row : rows)
  {
    testfiles::TempDir dir("raster");
    const std::string name = dir / "d.xyz";
    // A null separator gives commas; "space", "tab" and "semicolon" pick the other separators seen
    // in the expected text.
    SRwriter_xyz writer(row.separator);
    ASSERT_TRUE(writer.open(fopen(name.c_str(), "w")));
    fill_2x3(&writer, row.llx, 200.0, row.step);
    ASSERT_TRUE(writer.close(TRUE, FALSE));
    EXPECT_EQ(row.text, rtest::read_file(name));
  }
  // a raster without values writes an empty file; scale 1 with an offset rounds
  testfiles::TempDir dir("raster");
  const std::string name = dir / "e.xyz";
  SRwriter_xyz empty(nullptr);
  ASSERT_TRUE(empty.open(fopen(name.c_str(), "w")));
  empty.set_nrows(2);
  empty.set_ncols(2);
  empty.set_nbits(32);
  empty.set_lower_left(0, 0);
  empty.set_step(20);
  ASSERT_TRUE(empty.write_header());
  ASSERT_TRUE(empty.close(TRUE, FALSE));
  // No value was set, so the file stays empty, without a header line.
  EXPECT_EQ("", rtest::read_file(name));
}

TEST(SRwriterCsv, ChainedWritersShareOneFile)
{
  testfiles::TempDir dir("raster");
  const std::string name = dir / "table.csv";
  FILE* file = fopen(name.c_str(), "w");
  SRwriter_csv first, second;
  // Both writers get the same FILE. The first, opened with TRUE, writes the index and coordinate
  // columns; the second, opened with FALSE, adds only its own column to each line.
  ASSERT_TRUE(first.open(file, TRUE, "min"));
  ASSERT_TRUE(second.open(file, FALSE, "max"));
  first.set_next(&second);
  // scale 1 with an offset adds the truncated offset
  fill_2x3(&first, 1000, 2000, 1.0, 1.0, 2.7);
  fill_2x3(&second, 1000, 2000, 1.0, 0.01);
  second.set(1, 1, 55);
  first.set(0, 0, 9);  // a duplicate: the last value wins in memory
  ASSERT_TRUE(first.close(TRUE, FALSE));
  ASSERT_TRUE(second.close(TRUE, FALSE));
  // Column min holds values plus the offset truncated to 2: the duplicate 9 gives 11 and 2 gives
  // 4, and cell (1, 1) is left blank. Column max is value * 0.01, where the late set of 55 fills
  // 0.55.
  EXPECT_EQ("index,x,y,min,max\n"
            "0,1000.500,2001.500,11,0.01\n"
            "1,1001.500,2001.500,4,0.02\n"
            "2,1002.500,2001.500,5,0.03\n"
            "3,1000.500,2000.500,6,0.04\n"
            "4,1001.500,2000.500,,0.55\n"
            "5,1002.500,2000.500,8,0.06\n",
            rtest::read_file(name));

  // a single writer: the empty cell ends its line with the comma
  const std::string single = dir / "single.csv";
  SRwriter_csv one;
  ASSERT_TRUE(one.open(fopen(single.c_str(), "w"), TRUE, "value"));
  fill_2x3(&one, 0, 0, 2.0);
  ASSERT_TRUE(one.close(TRUE, FALSE));
  // With step 2, cell index 4 (row 1, column 1) has its centre at x = 0 + 1 * 2 + 1 = 3 and y = 0
  // + 0 * 2 + 1 = 1 on the bottom row.
  EXPECT_EQ("4,3.000,1.000,\n", rtest::lines(rtest::read_file(single))[5] + "\n");

  testing::internal::CaptureStderr();
  SRwriter_csv bad;
  // A null file and a null column name are both rejected, each with its own message; the second
  // call passes stdout only so that the column check is reached.
  EXPECT_FALSE(bad.open(nullptr, TRUE, "v"));
  EXPECT_FALSE(bad.open(stdout, TRUE, nullptr));
  EXPECT_EQ("ERROR: zero file pointer not supported by SRwriter_csv\nERROR: zero column pointer not supported by SRwriter_csv\n",
            testing::internal::GetCapturedStderr());
}
