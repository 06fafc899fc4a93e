// Tiling runs whose writes fail. A tile that cannot be finished ends the run
// at once with an ERROR that names it (no attempt at the tiles after it, no
// message about a raster without a name); it goes together with every side
// file of its name, and the tiles written before it stay whole, as a run with
// room writes them. The failure is a limit on the size of every file
// (SIGXFSZ ignored: the write fails as on a full disk) or, for a tile after
// finished ones and for a side file, a name that leads to /dev/full.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
std::set<std::string> listing(const std::string& dir)
{
  std::set<std::string> names;
  for (const std::string& path : platform::expand_wildcards(dir + "/*"))
    names.insert(path.substr(path.find_last_of('/') + 1));
  return names;
}

std::vector<std::string> error_lines(const std::string& err)
{
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
  {
    const size_t at = line.find("ERROR");
    if (at != std::string::npos) lines.push_back(line.substr(at));
  }
  return lines;
}

const char* const formats[] = {"asc", "bil", "flt", "dtm", "xyz", "img", "tif", "png", "jpg", "tnx"};

// The side files a tile of the format has beside it in this test's runs.
std::vector<std::string> side_extensions(const std::string& format)
{
  if (format == "bil") return {"hdr", "prj", "blw"};
  if (format == "flt") return {"hdr", "prj"};
  if (format == "asc" || format == "xyz" || format == "img") return {"prj"};
  if (format == "png") return {"pgw", "kml"};
  if (format == "jpg") return {"jgw", "kml"};
  if (format == "tif") return {"tfw", "kml"};
  return {};
}

class SylvagridFailedTiles : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // a folder of each process's own: ctest runs the tests side by side
    dir = fresh_dir("failed_tiles_" + std::to_string(getpid()));
    make_forest(dir, "f.las", 6000, 1, "--width 200 --height 200 --origin 500000 5400000");
    // two inputs without a projection
    make_forest(dir, "np.las", 6000, 2, "--width 200 --height 200 --origin 500000 5400000 --epsg 0");
    make_forest(dir, "np2.las", 6000, 3, "--width 200 --height 200 --origin 500200 5400000 --epsg 0");
    // the tiles of every format as a run with room writes them
    for (const char* format : formats)
    {
      std::string err;
      ASSERT_EQ(0, run("mkdir " + dir + "/room_" + format + " && cd " + dir + "/room_" + format + " && " + program + tiling(format), &err)) << err;
    }
  }
  static void TearDownTestSuite() { run("rm -rf '" + dir + "'"); }
  static std::string tiling(const std::string& format) { return " -i ../f.las -step 1 -max -tiling_ns tl 20 -o" + format; }
  // A fresh output folder.
  static std::string out_dir(const std::string& name)
  {
    const std::string out = dir + "/" + name;
    run("rm -rf " + out + " && mkdir " + out);
    return out;
  }
  // The run's ERROR lines (without the -cores parent's line about its child)
  // are few (the writer's reason, the tile), one names the failed tile, none
  // another tile nor a raster without a name.
  static void expect_errors_name(const std::string& err, const std::string& tile)
  {
    size_t own = 0, naming = 0;
    for (const std::string& line : error_lines(err))
    {
      if (line.find("ERROR: processing 'f.las' failed") == 0) continue;
      own++;
      if (line.find(tile) != std::string::npos) naming++;
      else EXPECT_EQ(std::string::npos, line.find("tl_")) << "line: " << line << "\n" << err;
      EXPECT_EQ(std::string::npos, line.find("''")) << "line: " << line << "\n" << err;
    }
    EXPECT_GE(naming, 1u) << err;
    EXPECT_LE(own, 3u) << err;
  }
  static std::string dir;
};
std::string SylvagridFailedTiles::dir;

// Each file limited to 512 bytes (the image formats' headers: 2 KiB): the
// first tile does not fit. The run ends there, leaving nothing.
TEST_F(SylvagridFailedTiles, TheFirstTileThatDoesNotFitEndsTheRunAndLeavesNothing)
{
  for (const char* cores : {"", " -cores 2"})
  {
    for (const std::string format : formats)
    {
      // PNG tiles of this size fit in the limit: they fail in the next test
      if (format == "png") continue;
      // under -cores the child's writers are the same: a few formats show it
      if (cores[0] && format != "asc" && format != "img" && format != "tif") continue;
      SCOPED_TRACE(format + cores);
      const std::string out = out_dir("limited_" + format);
      const std::string limit = (format == "img") ? "4" : "1";
      std::string err;
      EXPECT_EQ(1, run("cd " + out + " && trap '' XFSZ && ulimit -f " + limit + " && exec " + program + tiling(format) + cores, &err)) << err;
      expect_errors_name(err, "tl_000_000_max");
      EXPECT_EQ(std::set<std::string>(), listing(out));
    }
  }
}

// A tile after finished ones fails (its name leads to /dev/full), or its
// side file does: the tiles before it stay as a run with room writes them;
// the failed tile goes with the side files of its name; no tile after it is
// written. In one process and under -cores.
TEST_F(SylvagridFailedTiles, ALaterTileThatFailsGoesWithItsSideFilesAndTheFinishedTilesStay)
{
  struct Row
  {
    std::string format;
    std::string failing;  // the extension of the file of tile (1, 0) that fails
  };
  std::vector<Row> rows;
  for (const char* format : formats) rows.push_back({format, format});
  for (const char* format : {"asc", "bil", "flt", "img", "tif", "png", "jpg", "xyz"})
  {
    for (const std::string& side : side_extensions(format)) rows.push_back({format, side});
  }
  for (const char* cores : {"", " -cores 2"})
  {
    for (const Row& row : rows)
    {
      if (cores[0] && !(row.failing == "asc" || row.failing == "tif" || row.failing == "tfw" || row.failing == "hdr")) continue;
      SCOPED_TRACE(row.format + " failing " + row.failing + cores);
      const std::string out = out_dir("full_" + row.format);
      const std::string room = dir + "/room_" + row.format;
      const std::string failing = "tl_001_000_max." + row.failing;
      ASSERT_EQ(0, run("ln -s /dev/full " + out + "/" + failing));
      std::string err;
      EXPECT_EQ(1, run("cd " + out + " && " + program + tiling(row.format) + cores, &err)) << err;
      expect_errors_name(err, "tl_001_000_max");
      // tile (0, 0) and its side files as with room, the link, nothing else
      std::set<std::string> expected = {failing};
      for (const std::string& name : listing(room))
      {
        if (name.rfind("tl_000_000_max.", 0) == 0) expected.insert(name);
      }
      ASSERT_GE(expected.size(), 2u);
      EXPECT_EQ(expected, listing(out));
      for (const std::string& name : expected)
      {
        if (name == failing) continue;
        EXPECT_TRUE(testfiles::read_file(out + "/" + name) == testfiles::read_file(room + "/" + name)) << name << " differs from the run with room";
      }
    }
  }
}

// The twins: with room, the same runs in one process and under -cores write
// every tile as the run in the fixture did.
TEST_F(SylvagridFailedTiles, WithRoomEveryTileIsWritten)
{
  for (const char* cores : {"", " -cores 2"})
  {
    for (const char* format : {"asc", "img", "tif", "png"})
    {
      SCOPED_TRACE(std::string(format) + cores);
      const std::string out = out_dir(std::string("twin_") + format);
      std::string err;
      EXPECT_EQ(0, run("cd " + out + " && " + program + tiling(format) + cores, &err)) << err;
      EXPECT_EQ(std::string::npos, err.find("ERROR")) << err;
      EXPECT_EQ(0, run("diff -r " + dir + "/room_" + format + " " + out));
    }
  }
}

// A failed raster goes with what the run wrote for it, but of the side files
// of its name from before only with those it would have written itself: a
// user's own .prj and .kml beside the rasters of an input without a
// projection stay, in every format, with tiles and under -cores, as they do
// when the run has room (the twin).
TEST_F(SylvagridFailedTiles, SideFilesTheFailedRunWouldNotWriteStay)
{
  struct Row
  {
    std::string options;
    std::vector<std::string> stems;  // the rasters' names beside which the user's files lie
  };
  std::vector<Row> rows;
  for (const char* format : {"asc", "bil", "flt", "xyz", "img", "png", "jpg", "tif"})
    rows.push_back({std::string(" -i ../np.las -step 0.5 -max -odir . -o") + format, {"np_max"}});
  for (const char* format : {"asc", "tif"})
  {
    rows.push_back({std::string(" -i ../np.las -step 0.5 -max -tiling_ns tl 100 -o") + format, {"tl_000_000_max"}});
    rows.push_back({std::string(" -i ../np.las ../np2.las -step 0.5 -max -odir . -cores 2 -o") + format, {"np_max", "np2_max"}});
  }
  const std::string own_text = "a file of the user's own\n";
  int k = 0;
  for (const Row& row : rows)
  {
    for (const bool room : {false, true})
    {
      SCOPED_TRACE(row.options + (room ? " with room" : " limited"));
      const std::string out = out_dir("own_" + std::to_string(k++));
      std::set<std::string> own;
      for (const std::string& stem : row.stems)
      {
        for (const char* extension : {".prj", ".kml"})
        {
          write_text(out + "/" + stem + extension, own_text);
          own.insert(stem + extension);
        }
      }
      std::string err;
      if (room)
      {
        EXPECT_EQ(0, run("cd " + out + " && " + program + row.options, &err)) << err;
        EXPECT_GT(listing(out).size(), own.size());
      }
      else
      {
        EXPECT_EQ(1, run("cd " + out + " && trap '' XFSZ && ulimit -f 4 && exec " + program + row.options, &err)) << err;
        EXPECT_EQ(own, listing(out)) << err;
      }
      for (const std::string& name : own) EXPECT_EQ(own_text, testfiles::read_file(out + "/" + name)) << name;
    }
  }
}

// An earlier run's raster of the same name in another format keeps the side
// files it shares with the raster that fails now (a .prj, a BIL's .hdr, an
// overlay), byte for byte.
TEST_F(SylvagridFailedTiles, ASideFileThatAnotherRasterUsesStaysWithIt)
{
  struct Row
  {
    const char* earlier;
    const char* failing;
  } rows[] = {{"asc", "xyz"}, {"img", "asc"}, {"bil", "flt"}, {"png", "tif"}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.earlier) + " then " + row.failing);
    const std::string out = out_dir(std::string("shared_") + row.earlier);
    const std::string copy = out_dir(std::string("shared_copy_") + row.earlier);
    std::string err;
    ASSERT_EQ(0, run("cd " + out + " && " + program + " -i ../f.las -step 1 -max -odir . -o" + row.earlier + " && cp * " + copy, &err)) << err;
    const std::set<std::string> before = listing(out);
    ASSERT_GE(before.size(), 2u);
    EXPECT_EQ(1, run("cd " + out + " && trap '' XFSZ && ulimit -f 4 && exec " + program + " -i ../f.las -step 0.5 -max -odir . -o" + row.failing, &err))
        << err;
    EXPECT_EQ(before, listing(out)) << err;
    for (const std::string& name : before)
      EXPECT_TRUE(testfiles::read_file(out + "/" + name) == testfiles::read_file(copy + "/" + name)) << name;
  }
}
} // namespace

// An untiled raster that does not fit (each file limited to 4 KiB) in a
// folder where an earlier run left that raster with its side files: the new
// raster goes, and so do the side files of its name, which would describe no
// raster. The GeoTIFF writer reports the failed write once, naming the file
// and the cause, not a library line for each further row. With room the run
// writes what the earlier one wrote.
TEST_F(SylvagridFailedTiles, AFailedRasterGoesWithTheSideFilesOfItsName)
{
  for (const char* format : {"tif", "bil", "png", "jpg", "img", "asc"})
  {
    SCOPED_TRACE(format);
    const std::string out = out_dir(std::string("rerun_") + format);
    const std::string command = program + " -i ../f.las -step 1 -max -odir . -o" + format;
    std::string err;
    ASSERT_EQ(0, run("cd " + out + " && " + command + " && mkdir ../earlier_" + format + " && cp * ../earlier_" + format, &err)) << err;
    ASSERT_GE(listing(out).size(), 2u);
    EXPECT_EQ(1, run("cd " + out + " && trap '' XFSZ && ulimit -f 8 && exec " + command, &err)) << err;
    EXPECT_EQ(std::set<std::string>(), listing(out)) << err;
    std::vector<std::string> errors = error_lines(err);
    EXPECT_FALSE(errors.empty()) << err;
    if (errors.empty()) errors.push_back("");
    EXPECT_NE(errors[0].find("f_max." + std::string(format)), std::string::npos) << err;
    if (std::string(format) == "tif")
    {
      // one ERROR with the cause, then the run's line about the raster
      EXPECT_EQ(errors[0].rfind("ERROR: writing './f_max.tif': ", 0), 0u) << err;
      EXPECT_NE(errors[0].find("Write error"), std::string::npos) << err;
      EXPECT_EQ(2u, errors.size()) << err;
      EXPECT_EQ(std::string::npos, err.find("Scanline")) << err;
      EXPECT_EQ(std::string::npos, err.find("random access")) << err;
    }
    EXPECT_EQ(0, run("cd " + out + " && " + command, &err)) << err;
    EXPECT_EQ(0, run("diff -r " + out + " " + dir + "/earlier_" + format));
  }
}
