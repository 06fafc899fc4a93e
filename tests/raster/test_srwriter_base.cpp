/*
 * Exercises the writer base through the ASCII grid writer, and the stream-opening rule of seven
 * writers: how open treats a null or real C stream, the world file and its coordinate mapping, the
 * messages of side files that lack a name or converter, and what close does with empty,
 * incomplete, duplicated, clipped or failed rasters. Most tests follow one order: open a stream,
 * set name, size, bits, lower-left and step, write the header, fill cells with set or
 * write_raster, then close, capturing stderr around the step whose message is checked. Files go in
 * a temporary directory per test.
 */
#include <gtest/gtest.h>

#include "raster/srwriter_asc.hpp"
#include "raster/srwriter_bil.hpp"
#include "raster/srwriter_dtm.hpp"
#include "raster/srwriter_flt.hpp"
#include "raster/srwriter_jpg.hpp"
#include "raster/srwriter_png.hpp"
#include "raster/srwriter_xyz.hpp"
#include "raster/srwriter.hpp"
#include "raster_test_util.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace
{
// Opens a new text file, names the writer after it and sets a 32-bit grid with lower-left (1000,
// 2000) and cell size 1; the caller owns the returned writer, here through unique_ptr.
SRwriter_asc* open_asc(const std::string& name, I32 nrows, I32 ncols)
{
  SRwriter_asc* writer = new SRwriter_asc();
  EXPECT_TRUE(writer->open(fopen(name.c_str(), "w")));
  writer->set_file_name(name.c_str());
  writer->set_nrows(nrows);
  writer->set_ncols(ncols);
  writer->set_nbits(32);
  writer->set_lower_left(1000, 2000);
  writer->set_step(1.0);
  return writer;
}

// A writer on a C stream refuses a missing stream with its own message; on a
// stream it starts with one band, no cells written and its own cell size
// (cell_bits -1: the size set before stays).
template <class W>
void check_open_on_stream(const char* name, I32 cell_bits)
{
  SCOPED_TRACE(name);
  W refused;
  testing::internal::CaptureStderr();
  // A null stream fails before anything is set, so r_count keeps -1.
  EXPECT_FALSE(refused.open(nullptr));
  EXPECT_EQ(std::string("ERROR: zero file pointer not supported by ") + name + "\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(-1, refused.r_count);

  W writer;
  // Three bands and 12 bits are set first to show what open overrides: for each of these writers
  // bands go back to 1, bits only where the writer has a fixed cell size.
  writer.set_nbands(3);
  writer.set_nbits(12);
  FILE* file = tmpfile();
  ASSERT_NE(nullptr, file);
  EXPECT_TRUE(writer.open(file));
  EXPECT_EQ(1, writer.nbands);
  // For example SRwriter_asc keeps 12 while SRwriter_bil gets 16.
  EXPECT_EQ(cell_bits == -1 ? 12 : cell_bits, writer.nbits);
  EXPECT_EQ(0, writer.r_count);
}
} // namespace

TEST(SRwriter, OpenOnACStream)
{
  check_open_on_stream<SRwriter_asc>("SRwriter_asc", -1);
  check_open_on_stream<SRwriter_dtm>("SRwriter_dtm", -1);
  check_open_on_stream<SRwriter_xyz>("SRwriter_xyz", -1);
  check_open_on_stream<SRwriter_bil>("SRwriter_bil", 16);
  check_open_on_stream<SRwriter_flt>("SRwriter_flt", 32);
  check_open_on_stream<SRwriter_jpg>("SRwriter_jpg", 8);
  check_open_on_stream<SRwriter_png>("SRwriter_png", 8);
}

TEST(SRwriter, WorldFileLinesAndCoordinates)
{
  testfiles::TempDir dir("raster");
  std::unique_ptr<SRwriter_asc> writer(open_asc(dir / "dem.asc", 3, 4));
  ASSERT_TRUE(writer->write_header());
  ASSERT_TRUE(writer->write_world_file("tfw"));
  // Six lines: x cell size, two zero rotations, negative y size, then the centre of the north-west
  // cell. With 3 rows of size 1 above y 2000 the north edge is 2003, so that centre is (1000.5,
  // 2002.5).
  EXPECT_EQ("1.0000000000\n0.0\n0.0\n-1.0000000000\n1000.5000000000\n2002.5000000000\n", rtest::read_file(dir / "dem.tfw"));
  EXPECT_TRUE(writer->remove_world_file("tfw"));
  EXPECT_FALSE(rtest::exists(dir / "dem.tfw"));

  // a point at a cell centre maps to whole numbers, and back
  const F64 centre[2] = {1002.5, 2001.5};
  F32 colrow[2];
  // (1002.5 - 1000) - 0.5 gives column 2 and (2003 - 2001.5) - 0.5 gives row 1, rows counted from
  // the north.
  writer->world_to_raster(centre, colrow);
  EXPECT_EQ(2.0f, colrow[0]);
  EXPECT_EQ(1.0f, colrow[1]);
  F64 xy[2];
  // The way back gives the north-west corner of cell (2, 1), that is 1000 + 2 and 2003 - 1, not
  // its centre.
  writer->raster_to_world(colrow, xy);
  EXPECT_EQ(1002.0, xy[0]);
  EXPECT_EQ(2002.0, xy[1]);

  // a geographic grid keeps every digit of its cell size
  writer->set_step(1.0 / 3600.0);
  writer->set_lower_left(10.0, 47.0);
  ASSERT_TRUE(writer->write_header());
  ASSERT_TRUE(writer->write_world_file("pgw"));
  auto lines = rtest::lines(rtest::read_file(dir / "dem.pgw"));
  EXPECT_EQ("0.000277777777777778", lines[0]);
  EXPECT_EQ("-0.000277777777777778", lines[3]);
  ASSERT_TRUE(writer->close(TRUE, FALSE));
  testing::internal::CaptureStderr();
  // Never opened or named and without a converter, so each side file fails with its own message,
  // in call order.
  SRwriter_asc nameless;
  EXPECT_FALSE(nameless.write_world_file("tfw"));
  EXPECT_FALSE(nameless.write_prj());
  EXPECT_FALSE(nameless.write_kml());
  EXPECT_EQ("ERROR: cannot produce world file without file name\n"
            "ERROR: cannot produce prj file without geoprojectionconverter\n"
            "ERROR: cannot produce KML file without geoprojectionconverter\n",
            testing::internal::GetCapturedStderr());
  // The extension is swapped and the directory part kept; the result is heap memory that the
  // caller frees with free.
  char* side = SRwriter::make_side_name("C:\\data\\dem.tif", "kml");
  EXPECT_STREQ("C:\\data\\dem.kml", side);
  free(side);
}

TEST(SRwriter, CloseOfEmptyAndIncompleteRasters)
{
  testfiles::TempDir dir("raster");
  // remove_empty: the raster and its .prj go, no r_count warning
  {
    // A .prj made beforehand next to the raster, to show that close removes it together with the
    // empty raster.
    std::ofstream(dir / "a.prj") << "x";
    std::unique_ptr<SRwriter_asc> writer(open_asc(dir / "a.asc", 2, 2));
    ASSERT_TRUE(writer->write_header());
    // Row 5, column 5 lies outside the 2 by 2 grid: it counts as clipped and stores nothing, so
    // the raster stays empty.
    writer->set(5, 5, 1);  // clipped only
    testing::internal::CaptureStderr();
    ASSERT_TRUE(writer->close(TRUE, TRUE));
    EXPECT_EQ("removed empty raster '" + dir / "a.asc" + "'\n", testing::internal::GetCapturedStderr());
    EXPECT_FALSE(rtest::exists(dir / "a.asc"));
    EXPECT_FALSE(rtest::exists(dir / "a.prj"));
  }
  // without remove_empty the empty raster is written with nodata
  {
    std::unique_ptr<SRwriter_asc> writer(open_asc(dir / "b.asc", 2, 2));
    ASSERT_TRUE(writer->write_header());
    ASSERT_TRUE(writer->close(TRUE, FALSE));
    auto lines = rtest::lines(rtest::read_file(dir / "b.asc"));
    // Six header lines, then nodata -9999 fills both rows.
    ASSERT_EQ(8u, lines.size());
    EXPECT_EQ("-9999 -9999", lines[6]);
    EXPECT_EQ("-9999 -9999", lines[7]);
  }
  // cells written directly: a missing cell is reported
  {
    std::unique_ptr<SRwriter_asc> writer(open_asc(dir / "c.asc", 10, 10));
    ASSERT_TRUE(writer->write_header());
    // write_raster 99 times on a 10 by 10 grid, one cell short.
    for (int i = 0; i < 99; i++) writer->write_raster(i);
    testing::internal::CaptureStderr();
    writer->close(TRUE, FALSE);
    EXPECT_EQ("WARNING: r_count is 99 but nrows (10) * ncols (10) is 100\n", testing::internal::GetCapturedStderr());
    // Close leaves r_count at -1 again, as before open.
    EXPECT_EQ(-1, writer->r_count);
  }
  // duplicates and clipped cells are reported after the play-out
  {
    std::unique_ptr<SRwriter_asc> writer(open_asc(dir / "d.asc", 1, 2));
    ASSERT_TRUE(writer->write_header());
    // (0,0) set twice counts one duplicate; column 2 is outside the 1 by 2 grid and is clipped;
    // both sets of (0,0) count as unclipped.
    writer->set(0, 0, 1);
    writer->set(0, 0, 2);
    writer->set(0, 2, 2);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(writer->close(TRUE, FALSE));
    EXPECT_EQ("WARNING: there were 1 duplicate rasters\nthere were 1 clipped rasters (and 2 unclipped ones)\n",
              testing::internal::GetCapturedStderr());
  }
  // the nil writer counts and writes nothing
  SRwriter_nil nil;
  // The nil writer is not opened here, so r_count is set to 0 by hand before counting.
  nil.r_count = 0;
  EXPECT_TRUE(nil.write_header());
  nil.set(0, 0, 1);
  nil.write_raster(1);
  nil.write_nodata();
  // set and write_raster count into r_count, write_nodata into nodata_count.
  EXPECT_EQ(2, nil.r_count);
  EXPECT_EQ(1, nil.nodata_count);
  EXPECT_TRUE(nil.close(TRUE, FALSE));
}

TEST(SRwriter, FailedWritesMakeCloseFail)
{
  // Every write to /dev/full fails for lack of space, on systems that have it.
  if (!rtest::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testfiles::TempDir dir("raster");
  SRwriter_asc writer;
  // Open and write_header still succeed; the error only shows at close.
  ASSERT_TRUE(writer.open(fopen("/dev/full", "w")));
  writer.set_file_name((dir / "full.asc").c_str());  // the name of the messages
  writer.set_nrows(100);
  writer.set_ncols(100);
  writer.set_nbits(32);
  writer.set_lower_left(0, 0);
  writer.set_step(1.0);
  ASSERT_TRUE(writer.write_header());
  for (int i = 0; i < 100; i++) writer.set(i, i, i);
  testing::internal::CaptureStderr();
  // close returns FALSE and names the file set above in its error.
  EXPECT_FALSE(writer.close(TRUE, FALSE));
  EXPECT_EQ("ERROR: writing '" + dir / "full.asc" + "'\n", testing::internal::GetCapturedStderr());
}
