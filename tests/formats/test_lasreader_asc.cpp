// ASCII grids read as points, compared with GDAL's own listing of the cells
// (gdal2xyz) for grids that GDAL wrote and hand edits of them.
#include "formats/lasreader_asc.hpp"

#include "foreign_fixtures.hpp"

using foreigntest::raster_fixture;

namespace
{
// Builds the path of a grid in the "asc" fixture folder that make_foreign_rasters.py writes;
// fixture_dir makes that folder once per test program and caches its name, so repeated calls cost
// only a map lookup.
std::string asc(const std::string& name) { return raster_fixture("asc", name); }

// One fixture grid, and whether the open must read commas as decimal separators. In the list below
// only comma.asc sets this.
struct AscCase
{
  const char* name;
  BOOL comma_not_point;
};

class AscGdalGrids : public ::testing::TestWithParam<AscCase> {};

// The counting pass inside open sets npoints, which must equal the header's record count. After
// every point has been read, p_count must equal that same number. A close followed by reopen must
// then deliver the same points again. The z tolerance of 0.005 is half the 0.01 z quantum that
// these grids get.
TEST_P(AscGdalGrids, DeliverTheCellsGdalLists)
{
  const AscCase c = GetParam();
  LASreaderASC reader;
  ASSERT_TRUE(reader.open(asc(c.name).c_str(), c.comma_not_point));
  // Taken right after open and before any read_point, so it is the count found by the counting
  // pass and not by reading.
  const I64 counted = reader.npoints;
  EXPECT_EQ((I64)reader.header.number_of_point_records, counted);
  foreigntest::expect_points(&reader, asc(c.name) + ".xyz", 1e-6, 0.005);
  EXPECT_EQ(reader.p_count, counted);
  reader.close();
  // a second pass delivers the same points
  ASSERT_TRUE(reader.reopen(asc(c.name).c_str()));
  foreigntest::expect_points(&reader, asc(c.name) + ".xyz", 1e-6, 0.005);
  reader.close();
}

// Test parameter names may hold only letters, digits and underscores, so the lambda replaces every
// other character. For example, "packed.asc.gz" becomes "packed_asc_gz".
INSTANTIATE_TEST_SUITE_P(Grids, AscGdalGrids,
                         ::testing::Values(AscCase{"i16.asc", FALSE}, AscCase{"f32.asc", FALSE}, AscCase{"centre.asc", FALSE},
                                           AscCase{"both.asc", FALSE}, AscCase{"upper.asc", FALSE},
                                           AscCase{"oneline.asc", FALSE}, AscCase{"split.asc", FALSE},
                                           AscCase{"wide.asc", FALSE}, AscCase{"comma.asc", TRUE},
                                           AscCase{"packed.asc.gz", FALSE}),
                         [](const ::testing::TestParamInfo<AscCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

// f32.asc has 3 x 2 cells of size 10 with its lower left corner at (100, 200). Cell centres
// therefore run from 100 + 5 = 105 to 100 + 25 = 125 in x, and from 205 to 215 in y. Only 5 of the
// 6 cells become points.
TEST(LASreaderASC, HeaderQuantizationAndRasterRecord)
{
  LASreaderASC reader;
  ASSERT_TRUE(reader.open(asc("f32.asc").c_str()));
  const LASheader& h = reader.header;
  EXPECT_EQ(reader.get_format(), 9);
  EXPECT_STREQ(h.generating_software, "via LASreaderASC (201003)");
  EXPECT_EQ(reader.npoints, 5);
  EXPECT_DOUBLE_EQ(h.min_x, 105.0);
  EXPECT_DOUBLE_EQ(h.max_x, 125.0);
  EXPECT_DOUBLE_EQ(h.min_y, 205.0);
  EXPECT_DOUBLE_EQ(h.max_y, 215.0);
  EXPECT_DOUBLE_EQ(h.min_z, 10.5);
  EXPECT_DOUBLE_EQ(h.max_z, 14.0);
  // a box inside +-360 gets the geographic scale factors
  EXPECT_DOUBLE_EQ(h.x_scale_factor, 1e-7);
  EXPECT_DOUBLE_EQ(h.z_scale_factor, 0.01);
  LASvlrRasterTNX raster;
  ASSERT_TRUE(foreigntest::raster_vlr(h, &raster));
  EXPECT_EQ(raster.ncols, 3);
  EXPECT_EQ(raster.nrows, 2);
  EXPECT_EQ(raster.nbands, 1);
  EXPECT_EQ(raster.nbits, 32);
  EXPECT_DOUBLE_EQ(raster.stepx, 10.0);
  EXPECT_DOUBLE_EQ(raster.stepy, 10.0);
  EXPECT_DOUBLE_EQ(raster.llx, 100.0);
  EXPECT_DOUBLE_EQ(raster.lly, 200.0);
  // A second open, of i16.asc, must give the same total, 227 + 54 + 80 = 361, with exactly one
  // record. That shows open replaces the raster record instead of appending another.
  EXPECT_EQ(h.offset_to_point_data, 227u + 54u + 80u);
  // opening again replaces the record instead of adding one
  ASSERT_TRUE(reader.open(asc("i16.asc").c_str()));
  EXPECT_EQ(reader.header.number_of_variable_length_records, 1u);
  EXPECT_EQ(reader.header.offset_to_point_data, 361u);
}

// Each variant's constructor sets scale factors, and offsets for the reoffset variant, that
// override what the open would choose. With an xy scale of 0.01 the xy tolerance becomes 0.005,
// half of that quantum.
TEST(LASreaderASC, VariantsTakeTheirValuesBeforeTheQuantizationIsChosen)
{
  LASreaderASCrescale rescale(0.01, 0.01, 0.0);
  ASSERT_TRUE(rescale.open(asc("i16.asc").c_str()));
  EXPECT_DOUBLE_EQ(rescale.header.x_scale_factor, 0.01);
  EXPECT_DOUBLE_EQ(rescale.header.y_scale_factor, 0.01);
  EXPECT_DOUBLE_EQ(rescale.header.z_scale_factor, 0.01);
  foreigntest::expect_points(&rescale, asc("i16.asc.xyz"), 0.005, 0.005);

  // With a scale of 0.0001 and an x offset of 600000, a cell near x = 100 needs (100 - 600000) /
  // 0.0001, about -6e9, which is beyond the I32 range. The xy tolerance of 1e9 therefore turns off
  // the x and y comparison, and only z is checked, at half of 0.25.
  LASreaderASCrescalereoffset both(0.0001, 0.0001, 0.25, 600000.0, 4000000.0, 0.0);
  ASSERT_TRUE(both.open(asc("i16.asc").c_str()));
  EXPECT_DOUBLE_EQ(both.header.x_offset, 600000.0);
  EXPECT_DOUBLE_EQ(both.header.y_offset, 4000000.0);
  EXPECT_DOUBLE_EQ(both.header.z_offset, 0.0);
  EXPECT_DOUBLE_EQ(both.header.z_scale_factor, 0.25);
  // coordinates far from the offsets do not fit and are counted at close
  foreigntest::expect_points(&both, asc("i16.asc.xyz"), 1e9, 0.125);
  // The overflow totals are printed by close, so stderr is captured only around that call.
  testing::internal::CaptureStderr();
  both.close();
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("WARNING: total of 10 integer overflows in x\nWARNING: total of 10 integer overflows in y\n"),
            std::string::npos) << messages;
}

// One grid written as text. It records how many points it must deliver, and a piece of text that
// must appear in the captured stderr.
struct TextCase
{
  const char* what;
  const char* text;
  I64 points;          // -1: the open fails
  const char* message; // in the messages
};

// Grids written here: the edges of the counting pass and malformed headers and cells.
TEST(LASreaderASC, SmallAndMalformedGrids)
{
  // Worked case "grid ends early": 2 x 2 cells are announced but only "1 2" and "3" follow, so 3
  // points are delivered and a warning is printed. In the no-data case -9999.9, which single
  // precision cannot hold exactly, still matches its cell, so 2 of 3 cells are delivered.
  const TextCase cases[] = {
    {"one cell", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n42.5\n", 1, ""},
    {"only no-data", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n-1 -1\n", 0,
     "WARNING: ASC raster contains only no data values\n"},
    {"no-data not exact in single precision", "ncols 3\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999.9\n-9999.9 1 0.1\n", 2, ""},
    {"grid ends early", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3\n", 3,
     "WARNING: end-of-file after 1 of 2 rows and 1 of 2 cols. read 3 points\n"},
    {"negative columns", "ncols -3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n", -1, "ERROR: ASC grid"},
    {"cell that is no number", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 x4\n", -1,
     "ERROR: 'x4' in line 7 of ASC grid is not a number\n"},
    {"cell that is not finite", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\nnan 3\n", -1, "is not a number"},
    {"no header", "1 2 3\n4 5 6\n", -1, "ERROR: was not able to find header\n"},
  };
  formatstest::ScratchDir dir;
  for (const TextCase& c : cases)
  {
    // Every case rewrites the same file in the scratch folder, which is removed when the test
    // ends.
    const std::string name = dir.file("grid.asc");
    ASSERT_TRUE(formatstest::write_file(name, c.text));
    LASreaderASC reader;
    // Capture starts before open because the header and counting messages are printed during open,
    // not during reads.
    testing::internal::CaptureStderr();
    const BOOL opened = reader.open(name.c_str());
    I64 delivered = 0;
    if (opened)
      while (reader.read_point()) delivered++;
    reader.close();
    const std::string messages = testing::internal::GetCapturedStderr();
    // A failed open is encoded as -1, so one comparison covers both failing and succeeding cases.
    EXPECT_EQ(opened ? delivered : -1, c.points) << c.what << "\n" << messages;
    // An empty expected message is found at position 0, so cases with "" place no demand on the
    // output.
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.what << "\n" << messages;
    if (c.points == 1)
    {
      EXPECT_DOUBLE_EQ(reader.header.min_z, 42.5);
      EXPECT_DOUBLE_EQ(reader.header.max_z, 42.5);
    }
    // A grid with only no-data cells leaves the z range at 0 and uses a scale of 0.01 with an
    // offset of 0.
    if (c.points == 0)
    {
      EXPECT_DOUBLE_EQ(reader.header.min_z, 0.0);
      EXPECT_DOUBLE_EQ(reader.header.max_z, 0.0);
      EXPECT_DOUBLE_EQ(reader.header.x_scale_factor, 0.01);
      EXPECT_DOUBLE_EQ(reader.header.x_offset, 0.0);
    }
  }
}
} // namespace
