/*
 * Tests SRwriteOpener: parsing options into output name, directory, appendix, cut, format, tiling,
 * nodata and kml; deriving names from input names; turning that state back into option text or
 * words for child processes; and opening writers. A caller parses or uses setters, sets or makes a
 * file name, opens a writer, then gives the writer its grid, writes the header and cells and
 * closes it. The opened writers include CSV writers that share one table file and a tiling writer
 * whose tiles GDAL reads back. Many cases capture stderr and compare the exact messages.
 */
#include <gtest/gtest.h>

#include "raster/srwriteopener.hpp"
#include "raster/srwriter_csv.hpp"
#include "raster/srwriter_tiling.hpp"
#include "raster_test_util.hpp"

#include <cstring>
#include <fstream>
#include <memory>

#include <sys/stat.h>

namespace
{
// argv of a command line; the parser blanks what it takes.
struct Args
{
  // The strings live in words and argv points into their buffers, so the parser's blanking writes
  // into words; words is never resized afterwards, so the pointers stay valid.
  explicit Args(std::vector<std::string> words) : words(std::move(words))
  {
    // &w[0] gives a writable pointer to each string's null-terminated buffer, as a real argv would
    // be.
    for (auto& w : this->words) argv.push_back(&w[0]);
  }
  int argc() const { return (int)argv.size(); }
  std::vector<std::string> words;
  std::vector<char*> argv;
};
} // namespace

// Options and input names to output names, formats and messages.
TEST(SRwriteOpener, NamesFromOptionsAndInputs)
{
  testfiles::TempDir dir("raster");
  struct Row
  {
    std::vector<std::string> options;
    const char* input;   // NULL: no make_file_name
    const char* name;    // expected file name ("" for none; "DIR/" is the temporary folder)
    const char* format;
    const char* messages;
  };
  // Examples: -ocut 2 drops two characters of the stem, so abcd.bil becomes ab.bil; format
  // detection is by extension, so dem.TIF is known but dem.Tif is not; a generated name equal to
  // the input becomes temp.<format> unless -oforce is given.
  const Row rows[] = {
      {{"-o", "dem.TIF"}, nullptr, "dem.TIF", "tif", ""},
      {{"-o", "dem.Tif"}, nullptr, "", "asc",
       "ERROR: unknown file format. file name 'dem.Tif' must end in\n"
       "       *.bil *.asc *.flt *.dtm *.xyz *.img *.png *.jpg *.tif *.csv *.tnx\n"},
      {{"-o", "a.b"}, nullptr, "", "asc",
       "ERROR: bad file name. file name 'a.b' should end in\n"
       "       *.bil *.asc *.flt *.dtm *.xyz *.img *.png *.jpg *.tif *.csv *.tnx\n"},
      {{"-o", "a.bil", "-odix", "_max"}, nullptr, "a_max.bil", "bil", ""},
      {{"-ocut", "2", "-o", "abcd.bil"}, nullptr, "ab.bil", "bil", ""},
      {{"-otif"}, "C:\\in\\tile.las", "C:\\in\\tile.tif", "tif", ""},
      {{"-otif", "-odir", "DIR"}, "C:\\in\\tile.las", "DIR/tile.tif", "tif", ""},
      {{"-odir", "DIR", "-oasc"}, "/data/in/tile.las", "DIR/tile.asc", "asc", ""},
      {{"-odir", "/", "-oasc"}, "/data/in/tile.las", "/tile.asc", "asc", ""},  // the root keeps its separator
      {{"-odix", "_small", "-obil"}, "strip7.las", "strip7_small.bil", "bil", ""},
      {{"-ocut", "3", "-oflt"}, "strip_007.tnx", "strip_.flt", "flt", ""},
      {{"-oxyz"}, "noextension", "noextension.xyz", "xyz", ""},
      {{}, "tile.asc", "temp.asc", "asc",
       "WARNING: generated output name 'tile.asc'\n"
       "         identical to input name. changed to 'temp.asc'.\n"
       "         you can override this safety measure with '-oforce'.\n"},
      {{"-oforce"}, "tile.asc", "tile.asc", "asc", ""},
      {{"-nil"}, "tile.las", "temp.nil", "nil",
       "WARNING: generated output name 'tile.las'\n"
       "         identical to input name. changed to 'temp.nil'.\n"
       "         you can override this safety measure with '-oforce'.\n"},
  };
  for (const Row& row : rows)
  {
    std::vector<std::string> words = {"sylvagrid"};
    // The placeholder DIR is replaced by the temporary folder, so the expected names can be
    // written before that folder exists.
    for (const std::string& o : row.options) words.push_back(o == "DIR" ? dir.path : o);
    Args args(words);
    SRwriteOpener opener;
    testing::internal::CaptureStderr();
    opener.parse(args.argc(), args.argv.data());
    // make_file_name runs only for rows with an input; the others test parsing alone.
    if (row.input) opener.make_file_name(row.input, nullptr, FALSE);
    const std::string messages = testing::internal::GetCapturedStderr();
    std::string expected = row.name;
    // An expected name starting with DIR/ is rebuilt with the folder's path join, so the separator
    // matches the opener's.
    if (expected.compare(0, 4, "DIR/") == 0) expected = dir / expected.substr(4);
    SCOPED_TRACE(words.size() > 1 ? words[1] : std::string(row.input));
    // get_file_name returns null when no name was made, which is compared as an empty string.
    EXPECT_EQ(expected, opener.get_file_name() ? opener.get_file_name() : "");
    EXPECT_STREQ(row.format, opener.get_format());
    EXPECT_EQ(row.messages, messages);
  }
}

// The option text that child processes get names every format by a switch
// that the parser takes back, "-nil" included.
TEST(SRwriteOpener, UnparsedFormatSwitchesParseBack)
{
  for (const char* option : {"-oasc", "-obil", "-oflt", "-odtm", "-oxyz", "-ocsv", "-otnx", "-opng", "-otif", "-ojpg", "-oimg", "-nil"})
  {
    Args args({"sylvagrid", option});
    SRwriteOpener opener;
    ASSERT_TRUE(opener.parse(args.argc(), args.argv.data())) << option;
    // unparse(TRUE) must give just the switch followed by one space.
    const std::string text = opener.unparse(TRUE);
    EXPECT_EQ(std::string(option) + " ", text);
    std::vector<std::string> words = {"sylvagrid"};
    // Every word in the text ends with a space, so splitting at spaces yields each word once and
    // no empty word at the end.
    for (size_t at = 0, end; (end = text.find(' ', at)) != std::string::npos; at = end + 1) words.push_back(text.substr(at, end - at));
    Args again(words);
    SRwriteOpener child;
    ASSERT_TRUE(child.parse(again.argc(), again.argv.data())) << text;
    // The parser blanks each word it consumes, so a first character of '\0' shows that the child
    // took the word.
    for (int i = 1; i < again.argc(); i++) EXPECT_EQ('\0', again.argv[i][0]) << "not taken: " << words[i];
    EXPECT_STREQ(opener.get_format(), child.get_format()) << text;
  }
}

// The words for a child process make an opener with the state of the parsed
// one: the naming options of an output name replayed in their order (the
// name once, directory, appendix and cut kept for later names), every value
// one word as it is.
TEST(SRwriteOpener, WordsForAChildMakeTheSameOpener)
{
  testfiles::TempDir dir("raster_words");
  // A folder name with a space, a dollar sign and a quote checks that each value travels as one
  // word, unquoted.
  const std::string sub = dir.path + "/s b$'q";
  ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
  const std::vector<std::vector<std::string>> rows = {
      {"-o", "first.asc", "-ocut", "1", "-tiling_ns", "tl", "7"},
      {"-ocut", "2", "-o", "abcd.bil", "-odix", "_x"},
      {"-o", "a.bil", "-odix", "_max", "-ocut", "2"},
      {"-o", "\"t1\" $x.asc", "-odir", sub, "-tiling_ns", "", "7"},
      {"-o", "first.tif", "-oasc", "-nodata", "-1", "-no_kml"},
      {"-odir", sub, "-odix", " '_", "-ocut", "3", "-otnx"},
  };
  for (const std::vector<std::string>& row : rows)
  {
    std::vector<std::string> words = {"sylvagrid"};
    words.insert(words.end(), row.begin(), row.end());
    Args args(words);
    SRwriteOpener parent;
    ASSERT_TRUE(parent.parse(args.argc(), args.argv.data()));
    std::vector<std::string> handed = {"sylvagrid"};
    // unparse_words returns separate words rather than one shell line, so values need no quoting.
    for (const std::string& w : parent.unparse_words(TRUE)) handed.push_back(w);
    Args again(handed);
    SRwriteOpener child;
    ASSERT_TRUE(child.parse(again.argc(), again.argv.data()));
    // Absent values become "(none)" so that a null on both sides compares equal.
    const auto text = [](const char* s) { return std::string(s ? s : "(none)"); };
    SCOPED_TRACE(text(parent.get_file_name()));
    EXPECT_EQ(text(parent.get_file_name()), text(child.get_file_name()));
    EXPECT_EQ(text(parent.get_directory()), text(child.get_directory()));
    EXPECT_EQ(text(parent.get_appendix()), text(child.get_appendix()));
    EXPECT_EQ(parent.get_cut(), child.get_cut());
    EXPECT_EQ(text(parent.get_format()), text(child.get_format()));
    EXPECT_EQ(text(parent.get_tiling_base_name()), text(child.get_tiling_base_name()));
    EXPECT_EQ(parent.get_nodata(), child.get_nodata());
    EXPECT_EQ(parent.get_kml(), child.get_kml());
    // the names both make next (a tile, another raster of the name)
    for (SRwriteOpener* o : {&parent, &child})
    {
      // Both openers then make the next name the same way; equal results show that the directory,
      // cut and appendix carried over to the child.
      o->set_appendix("_max");
      o->set_file_name("tl_000_000.asc");
    }
    EXPECT_EQ(text(parent.get_file_name()), text(child.get_file_name()));
  }
  // a name the program set is final: it goes alone
  SRwriteOpener set;
  // With cut 1, name.asc becomes sub/nam.asc; the words carry that final name with its format but
  // no -odir or -ocut, so the child does not cut it again.
  set.set_directory(sub.c_str());
  set.set_cut(1);
  ASSERT_TRUE(set.set_file_name("name.asc"));
  EXPECT_EQ((std::vector<std::string>{"-o", sub + "/nam.asc", "-oasc"}), set.unparse_words(TRUE));
}

TEST(SRwriteOpener, ParseBlanksWhatItTakesAndReportsMissingParameters)
{
  // Opener options mixed with foreign ones (-i, -step); only the foreign ones must remain
  // unblanked.
  Args args({"sylvagrid", "-i", "in.las", "-nodata", "-1", "-compression_quality", "50", "-oforce", "-no_kml", "-tiling_ns", "tiles",
             "1000", "-odix", "_max", "-step", "2"});
  SRwriteOpener opener;
  ASSERT_TRUE(opener.parse(args.argc(), args.argv.data()));
  std::vector<std::string> left;
  for (int i = 1; i < args.argc(); i++)
  {
    if (args.argv[i][0]) left.push_back(args.argv[i]);
  }
  EXPECT_EQ((std::vector<std::string>{"-i", "in.las", "-step", "2"}), left);
  EXPECT_TRUE(opener.active());  // the tiling name
  // unparse(FALSE) gives only tiling, nodata and compression quality, while TRUE also adds
  // -no_kml, the quoted appendix and the format.
  EXPECT_EQ("-tiling_ns tiles 1000 -nodata -1 -compression_quality 50 ", opener.unparse(FALSE));
  EXPECT_EQ("-tiling_ns tiles 1000 -nodata -1 -compression_quality 50 -no_kml -odix \"_max\" -oasc ", opener.unparse(TRUE));
  char small[16] = "x ";
  // Text that does not fit gives -1 and leaves the buffer as it was; otherwise the text is
  // appended after what the buffer already holds.
  EXPECT_EQ(-1, opener.unparse(small, sizeof(small), FALSE));
  EXPECT_STREQ("x ", small);
  char large[256] = "x ";
  // 57 is the number of characters appended: the 59-character result minus the two already
  // present.
  EXPECT_EQ(57, opener.unparse(large, sizeof(large), FALSE));
  EXPECT_STREQ("x -tiling_ns tiles 1000 -nodata -1 -compression_quality 50 ", large);

  struct Row { std::vector<std::string> words; const char* message; };
  // Each bad command line goes to a fresh opener; parse returns FALSE and prints exactly the
  // message.
  const Row rows[] = {
      {{"-o"}, "ERROR: '-o' needs 1 argument: file_name\n"},
      {{"-tiling_ns", "tiles"}, "ERROR: '-tiling_ns' needs 2 arguments: name size\n"},
      {{"-ocut"}, "ERROR: '-ocut' needs 1 argument: number of characters to cut\n"},
      {{"-osep"}, "ERROR: '-osep' needs 1 argument: separator\n"},
      {{"-odir", "/nonexistent/folder/"}, "ERROR: '/nonexistent/folder/' is not a valid directory\n"},
      {{"-o", "x.unknown"}, "ERROR: unknown file format. file name 'x.unknown' must end in\n"
                            "       *.bil *.asc *.flt *.dtm *.xyz *.img *.png *.jpg *.tif *.csv *.tnx\n"},
  };
  for (const Row& row : rows)
  {
    std::vector<std::string> words = {"sylvagrid"};
    words.insert(words.end(), row.words.begin(), row.words.end());
    Args bad(words);
    SRwriteOpener fresh;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fresh.parse(bad.argc(), bad.argv.data())) << row.message;
    EXPECT_EQ(row.message, testing::internal::GetCapturedStderr());
  }
  // a drive letter passes the folder test; a folder name with a quote warns
  SRwriteOpener drive;
  // A bare drive letter is accepted as a folder, while a name containing a backslash and a quote
  // warns and returns FALSE; only the start of that warning is compared.
  EXPECT_TRUE(drive.set_directory("D:"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(drive.set_directory("D:\\\""));
  EXPECT_EQ(0u, testing::internal::GetCapturedStderr().find("WARNING: specified '-odir' seems to contain a substring '\\\"' such\n"));
}

TEST(SRwriteOpener, OpensWritersAndSharesOneCsvFile)
{
  testfiles::TempDir dir("raster");
  SRwriteOpener opener;
  testing::internal::CaptureStderr();
  // With no name and no tiling base, open fails; a missing folder then fails the open for both tnx
  // and asc.
  EXPECT_EQ(nullptr, opener.open());
  ASSERT_TRUE(opener.set_file_name((dir / "missing/dem.tnx").c_str()));
  EXPECT_EQ(nullptr, opener.open());
  ASSERT_TRUE(opener.set_file_name((dir / "missing/dem.asc").c_str()));
  EXPECT_EQ(nullptr, opener.open());
  EXPECT_EQ("ERROR: neither file name nor base file name was specified\n"
            "ERROR: cannot open '" + dir / "missing/dem.tnx" + "'\n"
            "ERROR: cannot open '" + dir / "missing/dem.asc" + "'\n",
            testing::internal::GetCapturedStderr());
  // a format without writer leaves no file behind
  ASSERT_TRUE(opener.set_file_name((dir / "dem.asc").c_str()));
  // An unknown format fails after the name is set, and the check below shows that no file was
  // created.
  opener.set_format("zzz");
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, opener.open());
  EXPECT_EQ("ERROR: cannot determine the writer for format 'zzz'\n", testing::internal::GetCapturedStderr());
  EXPECT_FALSE(rtest::exists(dir / "dem.asc"));

  // one table for the metrics of one file
  ASSERT_TRUE(opener.set_file_name((dir / "table.csv").c_str()));
  // Two CSV writers opened under one name with different appendixes share one table, and the name
  // stays table.csv without the appendix.
  std::vector<std::unique_ptr<SRwriter>> writers;
  for (const char* appendix : {"_min", "_max"})
  {
    opener.set_appendix(appendix);
    writers.emplace_back(opener.open());
    ASSERT_NE(nullptr, writers.back());
    EXPECT_EQ(dir / "table.csv", opener.get_file_name());
  }
  for (auto& w : writers)
  {
    // A 1 x 2 grid with step 1 and lower left (0, 0) puts the cell centres at x 0.5 and 1.5, and y
    // 0.5.
    w->set_nrows(1);
    w->set_ncols(2);
    w->set_nbits(32);
    w->set_lower_left(0, 0);
    w->set_step(1);
  }
  for (auto& w : writers) ASSERT_TRUE(w->write_header());
  writers[0]->set(0, 0, 1);
  writers[1]->set(0, 1, 2);
  for (auto& w : writers) ASSERT_TRUE(w->close(TRUE, FALSE));
  // One column per writer, named after its appendix without the underscore; each cell row leaves a
  // column empty where that writer set no value.
  EXPECT_EQ("index,x,y,min,max\n0,0.500,0.500,1,\n1,1.500,0.500,,2\n", rtest::read_file(dir / "table.csv"));
  // clearing the name starts a new table
  opener.set_file_name(nullptr);
  ASSERT_TRUE(opener.set_file_name((dir / "other.csv").c_str()));
  std::unique_ptr<SRwriter> next(opener.open());
  ASSERT_NE(nullptr, next);
  EXPECT_TRUE(rtest::exists(dir / "other.csv"));

  // tiling: one tiled writer, then ordinary ones again; never for CSV tables
  SRwriteOpener tiles;
  // With a tiling base set, open gives a tiling writer; once a plain file name is set, the same
  // opener gives an ordinary writer.
  tiles.set_tiling((dir / "tiles").c_str(), 1000);
  tiles.set_format("bil");
  std::unique_ptr<SRwriter> tiled(tiles.open());
  EXPECT_NE(nullptr, dynamic_cast<SRwriter_tiling*>(tiled.get()));
  ASSERT_TRUE(tiles.set_file_name((dir / "plain.bil").c_str()));
  std::unique_ptr<SRwriter> plain(tiles.open());
  EXPECT_NE(nullptr, plain);
  EXPECT_EQ(nullptr, dynamic_cast<SRwriter_tiling*>(plain.get()));
  // grids and tile sizes the tiles cannot hold are refused at the header
  struct Refusal { I32 nrows, ncols, tile_size; const char* message; };
  // These grids and tile sizes still open, and are refused only when the header is written.
  const Refusal refusals[] = {
      {10, 0, 100, "ERROR: nrows = 10 and ncols = 0 not supported by SRwriter_tiling\n"},
      {10, 10, 65537, "ERROR: tile size 65537 not supported by SRwriter_tiling\n"},
      {10, 10, 2147483647, "ERROR: tile size 2147483647 not supported by SRwriter_tiling\n"},
  };
  for (const Refusal& r : refusals)
  {
    SRwriteOpener bad;
    bad.set_tiling((dir / "bad").c_str(), r.tile_size);
    std::unique_ptr<SRwriter> writer(bad.open());
    ASSERT_NE(nullptr, writer);
    writer->set_nrows(r.nrows);
    writer->set_ncols(r.ncols);
    writer->set_step(1.0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer->write_header());
    writer->write_raster(1);  // ignored, not divided by zero
    // Close succeeds even after the refused header, and nothing more is printed.
    EXPECT_TRUE(writer->close(TRUE, FALSE));
    EXPECT_EQ(r.message, testing::internal::GetCapturedStderr());
  }
  SRwriteOpener csv_tiles;
  csv_tiles.set_tiling("t", 10);
  csv_tiles.set_format("csv");
  testing::internal::CaptureStderr();
  // Tiling combined with the CSV format is refused at open.
  EXPECT_EQ(nullptr, csv_tiles.open());
  EXPECT_EQ("ERROR: tiling is not supported for the format 'csv'\n", testing::internal::GetCapturedStderr());
}

// Tiles counted from the south-west, edge tiles padded with nodata, scale kept
// in every tile, tiles without cells never written, spill files gone.
TEST(SRwriterTiling, TilesFromTheSouthWestReadBackWithGdal)
{
  testfiles::TempDir dir("raster");
  SRwriteOpener opener;
  // Tiles of 10 x 10 cells over a 15 x 25 grid give three tile columns and two tile rows, which is
  // six tiles; the empty north-east one is not written, leaving the five pairs of .tif and .tfw
  // listed below.
  opener.set_tiling((dir / "tiles").c_str(), 10);
  opener.set_format("tif");
  opener.set_nodata(-9999);
  std::unique_ptr<SRwriter> writer(opener.open());
  ASSERT_NE(nullptr, writer);
  const I32 nrows = 15, ncols = 25;
  writer->set_nrows(nrows);
  writer->set_ncols(ncols);
  writer->set_nbits(32);
  writer->set_lower_left(1000, 2000);
  writer->set_step(2.0);
  writer->set_scale(0.01);
  ASSERT_TRUE(writer->write_header());
  for (I32 r = 0; r < nrows; r++)
  {
    for (I32 c = 0; c < ncols; c++)
    {
      const bool north_east = (c >= 20 && r <= 4);  // all of tile (2, 1)
      if (!north_east) writer->set(r, c, r * 100 + c);
    }
  }
  writer->set(nrows, 0, 1);  // clipped by the tiling writer only
  testing::internal::CaptureStderr();
  ASSERT_TRUE(writer->close(TRUE, FALSE));
  // 375 cells minus the 25 of the empty north-east corner gives 350 unclipped cells.
  EXPECT_EQ("there were 1 clipped rasters (and 350 unclipped ones)\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ((std::vector<std::string>{"tiles_000_000.tfw", "tiles_000_000.tif", "tiles_000_001.tfw", "tiles_000_001.tif",
                                      "tiles_001_000.tfw", "tiles_001_000.tif", "tiles_001_001.tfw", "tiles_001_001.tif",
                                      "tiles_002_000.tfw", "tiles_002_000.tif"}),
            dir.files());
  const char* dump = R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
d = gdal.Open(sys.argv[1])
print(d.RasterXSize, d.RasterYSize, gdal.GetDataTypeName(d.GetRasterBand(1).DataType))
print(' '.join('%.10g' % v for v in d.GetGeoTransform()))
print(' '.join('%.6g' % v for v in d.GetRasterBand(1).ReadAsArray().flatten()))
)";
  for (I32 a = 0; a < 3; a++)
  {
    for (I32 b = 0; b < 2; b++)
    {
      if (a == 2 && b == 1) continue;
      char name[64];
      snprintf(name, sizeof(name), "tiles_%03d_%03d.tif", a, b);
      SCOPED_TRACE(name);
      auto out = rtest::lines(rtest::python(dump, {dir / name}));
      ASSERT_EQ(3u, out.size());
      EXPECT_EQ("10 10 Float32", out[0]);
      char gt[128];
      // Tile (a, b) starts 10 cells of 2 units east per a, so at x 1000 + 20a, and its top edge
      // lies at 2000 + 20(b + 1).
      snprintf(gt, sizeof(gt), "%d 2 0 %d 0 -2", 1000 + a * 20, 2000 + (b + 1) * 20);
      EXPECT_EQ(gt, out[1]);
      std::istringstream values(out[2]);
      for (I32 tr = 0; tr < 10; tr++)
      {
        for (I32 tc = 0; tc < 10; tc++)
        {
          F64 v;
          values >> v;
          // Tile row tr counts from the tile's top, so the row counted from the south is b x 10 +
          // 9 - tr; for example b = 1 and tr = 0 give 19, so r = 14 - 19 = -5, a padding row that
          // must hold nodata.
          const I32 r = nrows - 1 - (b * 10 + 9 - tr);
          const I32 c = a * 10 + tc;
          const bool outside = (r < 0 || c >= ncols);
          // Values are stored scaled by 0.01 in Float32, so a tolerance of 1e-4 is used.
          EXPECT_NEAR(outside ? -9999.0 : (r * 100 + c) * 0.01, v, 1e-4) << tr << " " << tc;
        }
      }
    }
  }
}

// The canopy tool hands an -o name back for every metric; a cut name must not
// be cut again, while a name derived from an input is cut once per metric.
TEST(SRwriteOpener, CutAppliesOncePerName)
{
  std::vector<std::string> words = {"tool", "-o", "out.tif", "-ocut", "1"};
  Args args(words);
  SRwriteOpener opener;
  ASSERT_TRUE(opener.parse(args.argc(), args.argv.data()));
  // -ocut 1 applied to the -o name out.tif gives ou.tif.
  ASSERT_STREQ("ou.tif", opener.get_file_name());
  const std::string base = opener.get_file_name();
  for (const char* appendix : {"_max", "_avg"})
  {
    // The already cut name is handed back with a new appendix and must not be cut again, which
    // gives ou_max.tif and ou_avg.tif.
    opener.set_appendix(nullptr);
    ASSERT_TRUE(opener.set_file_name(base.c_str()));
    opener.set_appendix(appendix);
    EXPECT_EQ(std::string("ou") + appendix + ".tif", opener.get_file_name());
  }
  opener.set_file_name(nullptr);
  opener.set_appendix(nullptr);
  // The name derived from the input keeps tile_007 uncut; the cut is applied when that name is set
  // again with an appendix, once per setting, so both passes give tile_00_max.tif.
  opener.make_file_name("tile_007.las", nullptr, TRUE);
  const std::string derived = opener.get_file_name();
  EXPECT_EQ("tile_007.tif", derived);
  for (int twice = 0; twice < 2; twice++)
  {
    opener.set_appendix(nullptr);
    ASSERT_TRUE(opener.set_file_name(derived.c_str()));
    opener.set_appendix("_max");
    EXPECT_STREQ("tile_00_max.tif", opener.get_file_name());
  }
}

// A writer that fails to open leaves no file behind that the open created; a
// file that was there before the open stays.
TEST(SRwriteOpener, FailedOpenRemovesOnlyWhatItCreated)
{
  testfiles::TempDir dir("raster");
  for (bool existed : {false, true})
  {
    const std::string name = dir / "dem.asc";
    // Each pass starts without the file, and the second pass creates it beforehand.
    std::remove(name.c_str());
    if (existed) std::ofstream(name) << "kept";
    SRwriteOpener opener;
    ASSERT_TRUE(opener.set_file_name(name.c_str()));
    opener.set_format("no_such_format");
    testing::internal::CaptureStderr();
    std::unique_ptr<SRwriter> writer(opener.open());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nullptr, writer.get());
    EXPECT_NE(std::string::npos, err.find("ERROR: cannot determine the writer for format 'no_such_format'")) << err;
    // A file that existed before the open must survive the failed open, and a new one must not
    // remain.
    EXPECT_EQ(existed, platform::file_exists(name.c_str())) << (existed ? "removed a file that was there before" : "left a file behind");
  }
}
