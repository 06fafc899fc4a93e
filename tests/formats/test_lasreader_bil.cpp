// BIL rasters read as points, compared with GDAL's listing of band 1
// (gdal2xyz) for rasters that GDAL wrote in every cell type, with three
// bands, in both byte orders and with a world file.
#include "formats/lasreader_bil.hpp"

#include "foreign_fixtures.hpp"

using foreigntest::raster_fixture;

namespace
{
// Builds the path of a raster in the "bil" fixture folder; the folder is made once per test
// program.
std::string bil(const std::string& name) { return raster_fixture("bil", name); }

class BilGdalRasters : public ::testing::TestWithParam<const char*> {};

// Open is run under stderr capture so that its warnings stay out of the log. They are printed only
// when the open fails.
TEST_P(BilGdalRasters, DeliverTheCellsGdalLists)
{
  LASreaderBIL reader;
  testing::internal::CaptureStderr();
  const BOOL opened = reader.open(bil(GetParam()).c_str());
  const std::string messages = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened) << messages;
  foreigntest::expect_points(&reader, bil(GetParam()) + ".xyz", 1e-6, 0.005);
  reader.close();
  ASSERT_TRUE(reader.reopen(bil(GetParam()).c_str()));
  foreigntest::expect_points(&reader, bil(GetParam()) + ".xyz", 1e-6, 0.005);
}

// "upper.BIL" checks an extension written in capitals; "world.bil" has a world file beside it.
INSTANTIATE_TEST_SUITE_P(Rasters, BilGdalRasters,
                         ::testing::Values("u8.bil", "i16.bil", "u16.bil", "i32.bil", "f32.bil", "b3.bil", "f32be.bil",
                                           "i16be.bil", "world.bil", "upper.BIL"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return n;
                         });

// i16.bil has 4 x 3 cells of size 2 with its lower left corner at (100, 200). Cell centres
// therefore span 101 to 100 + 7 = 107 in x and 201 to 205 in y.
TEST(LASreaderBIL, HeaderAndRasterRecordOfTheGrid)
{
  LASreaderBIL reader;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reader.open(bil("i16.bil").c_str()));
  // The captured text is discarded; only the header values matter here.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(reader.get_format(), 10);
  EXPECT_STREQ(reader.header.generating_software, "via LASreaderBIL (201003)");
  EXPECT_DOUBLE_EQ(reader.header.min_x, 101.0);
  EXPECT_DOUBLE_EQ(reader.header.max_x, 107.0);
  EXPECT_DOUBLE_EQ(reader.header.min_y, 201.0);
  EXPECT_DOUBLE_EQ(reader.header.max_y, 205.0);
  EXPECT_DOUBLE_EQ(reader.header.min_z, -34.0);
  EXPECT_DOUBLE_EQ(reader.header.max_z, 33.0);
  LASvlrRasterTNX raster;
  ASSERT_TRUE(foreigntest::raster_vlr(reader.header, &raster));
  EXPECT_EQ(raster.ncols, 4);
  EXPECT_EQ(raster.nrows, 3);
  EXPECT_DOUBLE_EQ(raster.stepx, 2.0);
  EXPECT_DOUBLE_EQ(raster.stepy, 2.0);
  EXPECT_DOUBLE_EQ(raster.llx, 100.0);
  EXPECT_DOUBLE_EQ(raster.lly, 200.0);
}

// One .hdr text placed next to the same 4-byte raster. It gives the expected point count and the x
// scale factor that the open must choose.
struct HdrCase
{
  const char* what;
  const char* hdr;           // header text; the raster holds 2 x 2 bytes 1, 2, 3, 4
  I64 points;                // -1: the open fails
  F64 x_scale_factor;
  const char* message;
};

// Headers written here: defaults, the cell-size scale rule, and headers the
// reader must refuse.
TEST(LASreaderBIL, HandWrittenHeaders)
{
  // Worked cases: with no map values, the defaults put the top-row centre at y 1.5 and the lower
  // row at 0.5. A cell size of 0.25 gives an x scale of 0.001, while a size of 1 gives 0.01. With
  // "skipbytes 2", only bytes 3 and 4 remain for the 1 x 2 grid, giving 2 points. In "bands
  // overflow a row", 2e9 columns times 2e9 bands is 4e18 bytes, far more than the 4-byte file.
  const HdrCase cases[] = {
    {"no map values", "ncols 2\nnrows 2\nnbands 1\nnbits 8\n", 4, 1e-7,
     "WARNING: xdim was not set. setting to 1\nWARNING: ydim was not set. setting to 1\n"
     "WARNING: ulxcenter was not set. setting to 0.5\nWARNING: ulycenter was not set. setting to 1.5\n"},
    {"projected, fine cells", "ncols 2\nnrows 2\nnbands 1\nnbits 8\nulxmap 500000\nulymap 4000000\nxdim 0.25\nydim 0.25\n", 4, 0.001, ""},
    {"projected, coarse cells", "ncols 2\nnrows 2\nnbands 1\nnbits 8\nulxmap 500000\nulymap 4000000\nxdim 1\nydim 1\n", 4, 0.01, ""},
    {"comment lines and skipped bytes", "# a comment\nncols 2\nnrows 1\nnbands 1\nnbits 8\nskipbytes 2\n", 2, 1e-7, ""},
    {"no nbands", "ncols 2\nnrows 2\nnbits 8\n", -1, 0,
     "WARNING: not able to find all entries in HDR file\n       ncols  = 2\n       nrows  = 2\n       nbands = 0\n"
     "       nbits  = 8\nERROR: reading the *.hdr file for '"},
    {"64-bit floats", "ncols 2\nnrows 1\nnbands 1\nnbits 64\npixeltype float\n", -1, 0, "ERROR: nbits 64 of '"},
    {"rows too short", "ncols 2\nnrows 2\nnbands 1\nnbits 8\nbandrowbytes 1\n", -1, 0, "ERROR: rows of 1 and 1 bytes"},
    // sizes of a damaged header: refused before anything is allocated
    {"bands overflow a row", "ncols 2000000000\nnrows 2\nnbands 2000000000\nnbits 8\n", -1, 0,
     "of 4 bytes cannot hold a row of 4000000000000000000 bytes"},
    {"interleaved cells overflow a row", "ncols 2000000000\nnrows 2\nnbands 2000000000\nnbits 32\nlayout bip\n", -1, 0,
     "ERROR: layout of 2000000000 cols in 2000000000 bands of 32 bits"},
    {"band rows overflow", "ncols 2\nnrows 2\nnbands 3\nnbits 8\nbandrowbytes 4611686018427387904\n", -1, 0,
     "ERROR: layout of 2 cols in 3 bands"},
    {"a row longer than the file", "ncols 2147483647\nnrows 1\nnbands 1\nnbits 8\n", -1, 0,
     "of 4 bytes cannot hold a row of 2147483647 bytes after 0 skipped bytes\n"},
    {"a row stride longer than the file", "ncols 2\nnrows 2\nnbands 1\nnbits 8\ntotalrowbytes 2147483647\n", -1, 0,
     "of 4 bytes cannot hold a row of 2147483647 bytes"},
    {"skipped bytes past the end", "ncols 2\nnrows 1\nnbands 1\nnbits 8\nskipbytes 10\n", -1, 0,
     "of 4 bytes cannot hold a row of 2 bytes after 10 skipped bytes\n"},
    // the last row needs no padding behind its cells; a raster that only
    // ends early is read up to its end
    {"one row with a long stride", "ncols 4\nnrows 1\nnbands 1\nnbits 8\ntotalrowbytes 2147483647\n", 4, 1e-7, ""},
    {"fewer rows than announced", "ncols 2\nnrows 1000\nnbands 1\nnbits 8\nxdim 0.001\nydim 0.001\n", 4, 1e-7, ""},
  };
  formatstest::ScratchDir dir;
  for (const HdrCase& c : cases)
  {
    // Both side files are rewritten for every case, so each case sees only its own header over
    // bytes 1, 2, 3, 4.
    ASSERT_TRUE(formatstest::write_file(dir.file("r.hdr"), c.hdr));
    ASSERT_TRUE(formatstest::write_file(dir.file("r.bil"), std::string("\x01\x02\x03\x04", 4)));
    LASreaderBIL reader;
    testing::internal::CaptureStderr();
    const BOOL opened = reader.open(dir.file("r.bil").c_str());
    I64 delivered = 0;
    if (opened)
      while (reader.read_point()) delivered++;
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened ? delivered : -1, c.points) << c.what << "\n" << messages;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.what << "\n" << messages;
    // The scale is compared only after a successful open; for refused cases the table holds 0 and
    // is never checked.
    if (opened) { EXPECT_DOUBLE_EQ(reader.header.x_scale_factor, c.x_scale_factor) << c.what; }
  }
}

// A world file whose terms place no cell (not finite, a step of 0) is
// corrupt: the header's map values stay. The twins: sound world files, also
// with exponents, win over them.
TEST(LASreaderBIL, AWorldFileThatPlacesNoCellIsCorrupt)
{
  // Each world file gives six terms: x step, two rotations, y step, then the centre of the upper
  // left cell. A sound file moves that centre from the header's (7, 9) to (101, 205). A NaN, an
  // infinity or a zero step leaves (7, 9). So does 1e99, which overflows a float.
  const struct
  {
    const char* blw;
    F64 min_x, max_y;
  } cases[] = {
    {"2\n0\n0\n-2\n101\n205\n", 101.0, 205.0},
    {"2e0\n0\n0\n-2E0\n1.01e2\n2.05e+2\n", 101.0, 205.0},
    {"2\n0\n0\n-2\nnan\n205\n", 7.0, 9.0},
    {"2\n0\n0\n-2\n101\ninf\n", 7.0, 9.0},
    {"0\n0\n0\n-2\n101\n205\n", 7.0, 9.0},
    {"2\n0\n0\n-0\n101\n205\n", 7.0, 9.0},
    {"1e99\n0\n0\n-2\n101\n205\n", 7.0, 9.0},  // no finite single-precision step
  };
  formatstest::ScratchDir dir;
  ASSERT_TRUE(formatstest::write_file(dir.file("r.hdr"), "ncols 2\nnrows 2\nnbands 1\nnbits 8\nulxmap 7\nulymap 9\nxdim 1\nydim 1\n"));
  ASSERT_TRUE(formatstest::write_file(dir.file("r.bil"), std::string("\x01\x02\x03\x04", 4)));
  for (const auto& c : cases)
  {
    ASSERT_TRUE(formatstest::write_file(dir.file("r.blw"), c.blw));
    LASreaderBIL reader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reader.open(dir.file("r.bil").c_str())) << c.blw;
    const std::string messages = testing::internal::GetCapturedStderr();
    // The table marks a corrupt case by expecting the header's own x value of 7.
    const bool corrupt = c.min_x == 7.0;
    EXPECT_EQ(corrupt, messages.find("WARNING: corrupt world file\n") != std::string::npos) << c.blw << messages;
    EXPECT_DOUBLE_EQ(reader.header.min_x, c.min_x) << c.blw;
    EXPECT_DOUBLE_EQ(reader.header.max_y, c.max_y) << c.blw;
  }
}

// For "scan.bil.gz", only the last extension is dropped, so the reader looks for "scan.bil.hdr" or
// "scan.bil.HDR". For a name with no extension inside a folder whose name holds a dot, the open
// fails with "not a valid BIL file".
TEST(LASreaderBIL, SideFileNamesAreBuiltFromTheRastersOwnName)
{
  formatstest::ScratchDir dir;
  LASreaderBIL reader;
  const struct
  {
    std::string name;
    const char* message;
  } cases[] = {
    {dir.file("scan.bil.gz"), "ERROR: cannot open files '"},
    {dir.path() + "/data.v2/scan", "is not a valid BIL file\n"},
    {dir.file("missing.bil"), "ERROR: cannot open files '"},
  };
  for (const auto& c : cases)
  {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.open(c.name.c_str())) << c.name;
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
  }
  // The raster is opened a second time to check the exact text, which names both spellings of the
  // missing header.
  testing::internal::CaptureStderr();
  reader.open(dir.file("scan.bil.gz").c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("'" + dir.file("scan.bil") + ".hdr' or '" + dir.file("scan.bil") + ".HDR'"),
            std::string::npos);
}
} // namespace
