// A LAS tile whose header box no point can have: stored by its writer in
// other units (a thousand times the points' coordinates, beyond the reach of
// the points' integers), never filled in (six zeros), swapped (every min above
// its max) or with a bound that is not a number. The points are sound and
// every tool reads them. Each command runs on the tile as written and on each
// damaged copy; all must succeed and write the same bytes, whether the tile is
// copied, merged (first or later file), buffered with a neighbour, queried by
// an area (with a spatial index too), re-offset, gridded, cut into plots or
// coloured. A tile without points whose box is inverted or not a number has
// no box: it is handled as the same tile with a zero box.
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
const std::string binary = QUORVANE_BINARY_DIR;
const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/";
const std::string lascopy = binary + "/devtools/lascopy";
const std::string sylvagrid = binary + "/tools/sylvagrid/sylvagrid";
const std::string drapehue = binary + "/tools/drapehue/drapehue";

// The header box (six doubles from byte 179: max_x, min_x, max_y, min_y,
// max_z, min_z) of argv[1] damaged in the way argv[3] names, into argv[2].
const char* const damage_box =
  "import struct, sys\n"
  "b = bytearray(open(sys.argv[1], 'rb').read())\n"
  "v = list(struct.unpack_from('<6d', b, 179))\n"
  "if sys.argv[3] == 'far': v = [x * 1000 for x in v]\n"
  "if sys.argv[3] == 'zero': v = [0.0] * 6\n"
  "if sys.argv[3] == 'swapped': v = [v[1], v[0], v[3], v[2], v[5], v[4]]\n"
  "if sys.argv[3] == 'nan': v[1] = float('nan')\n"
  "struct.pack_into('<6d', b, 179, *v)\n"
  "open(sys.argv[2], 'wb').write(b)\n";

// Each damaged copy of the tile and the warning that names its box.
const struct
{
  const char* folder;
  const char* warning;
} damaged[] = {
  {"far", "WARNING: bounding box [ 6.32001e+08 5.34e+09 -140 / 6.32059e+08 5.34006e+09 30270 ] cannot be expressed with scale factors "
          "0.01 0.01 0.01 and offsets 632000 5.34e+06 0\n"},
  {"zero", "WARNING: bounding box [ 0 0 0 / 0 0 0 ] of 2224 points is all zeros: the extent of the points is used\n"},
  {"swapped", "WARNING: invalid bounding box [ 632059 5.34006e+06 30.27 / 632001 5.34e+06 -0.14 ]\n"},
  {"nan", "WARNING: invalid bounding box [ nan 5.34e+06 -0.14 / 632059 5.34006e+06 30.27 ]\n"},
};

// An RGB GeoTIFF over both tiles, every pixel its own colour.
const char* const make_image =
  "import sys\n"
  "from osgeo import gdal\n"
  "gdal.UseExceptions()\n"
  "d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 24, 12, 3, gdal.GDT_Byte)\n"
  "d.SetGeoTransform((632000, 5, 0, 5340060, 0, -5))\n"
  "for b in range(3):\n"
  "    d.GetRasterBand(b + 1).WriteRaster(0, 0, 24, 12, bytes((i * 7 + b * 60) % 256 for i in range(288)))\n"
  "d = None\n";

class DamagedHeaderBox : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(testfiles::sh("mkdir -p '" + dir.file("good") + "'"), 0);
    const std::string good = dir.file("good");
    const std::string forest = testfiles::forest_maker();
    ASSERT_EQ(testfiles::run_program({QUORVANE_PYTHON, forest, good + "/t.las", "--points", "2000", "--width", "60", "--height", "60",
                                      "--seed", "4"}),
              0);
    ASSERT_EQ(testfiles::run_program({QUORVANE_PYTHON, forest, good + "/n.las", "--points", "2000", "--width", "60", "--height", "60",
                                      "--seed", "5", "--origin", "632060", "5340000"}),
              0);
    std::string out;
    ASSERT_EQ(testfiles::run_python_script(make_image, {good + "/img.tif"}, &out), 0) << out;
    ASSERT_TRUE(testfiles::write_file(good + "/r.txt", "632000 5340000 632020 5340020\n632030.5 5340030 632059.6 5340059.6\n"
                                                       "632050 5340010 632070 5340030\n"));
    // ti.las: the tile with a spatial index (of its points, which every copy keeps)
    ASSERT_EQ(testfiles::run_program({QUORVANE_PYTHON, fixtures + "make_lax.py", good + "/t.las", good + "/ti.lax", "--levels", "4", "--max-points",
                                      "50"}),
              0);
    for (const auto& d : damaged)
    {
      const std::string bad = dir.file(d.folder);
      ASSERT_EQ(testfiles::sh("mkdir -p '" + bad + "' && cp '" + good + "/n.las' '" + good + "/img.tif' '" + good + "/r.txt' '" + good +
                              "/ti.lax' '" + bad + "/'"),
                0);
      ASSERT_EQ(testfiles::run_python_script(damage_box, {good + "/t.las", bad + "/t.las", d.folder}, &out), 0) << out;
    }
    for (const std::string sub : {"good", "far", "zero", "swapped", "nan"})
      ASSERT_EQ(testfiles::sh("cp '" + dir.file(sub + "/t.las") + "' '" + dir.file(sub + "/ti.las") + "'"), 0);
  }
  testfiles::ScratchDir dir{"input"};
};
} // namespace

TEST_F(DamagedHeaderBox, EveryToolGivesTheOutputsOfTheSoundHeader)
{
  // D stands for the folder; the outputs compared after the command
  const struct
  {
    std::vector<std::string> argv;
    std::vector<std::string> outputs;
  } cases[] = {
    {{lascopy, "D/t.las", "D/copy.las"}, {"copy.las"}},
    {{lascopy, "D/t.las", "D/copy.tnx"}, {"copy.tnx"}},
    {{lascopy, "-i", "D/t.las", "D/n.las", "-merged", "-o", "D/first.las"}, {"first.las"}},
    {{lascopy, "-i", "D/n.las", "D/t.las", "-merged", "-o", "D/later.las"}, {"later.las"}},
    {{lascopy, "-i", "D/t.las", "D/n.las", "-buffered", "10", "-odix", "_buf", "-olas"}, {"t_buf.las"}},
    {{lascopy, "-i", "D/t.las", "-inside", "632010", "5340010", "632030", "5340030", "-o", "D/inside.las"}, {"inside.las"}},
    {{lascopy, "-i", "D/t.las", "-auto_reoffset", "-o", "D/reoffset.txt", "-otxt", "-oparse", "xyz"}, {"reoffset.txt"}},
    {{sylvagrid, "-i", "D/t.las", "-max", "-avg", "-step", "5", "-o", "D/r.asc"}, {"r_max.asc", "r_avg.asc"}},
    {{sylvagrid, "-i", "D/n.las", "D/t.las", "-merged", "-max", "-step", "5", "-o", "D/m.asc"}, {"m_max.asc"}},
    {{sylvagrid, "-i", "D/t.las", "D/n.las", "-buffered", "10", "-max", "-step", "5", "-odix", "_b", "-oasc"},
     {"t_b_max.asc", "n_b_max.asc"}},
    {{sylvagrid, "-i", "D/t.las", "-lor", "D/r.txt", "-max", "-avg", "-o", "D/plots.asc"}, {"plots.csv"}},
    // the height check of every run looks at the points, not at the damaged box
    {{sylvagrid, "-i", "D/t.las", "D/n.las", "-files_are_plots", "-max", "-o", "D/fp.csv"}, {"fp.csv"}},
    {{sylvagrid, "-i", "D/ti.las", "-inside", "632005", "5340005", "632035", "5340035", "-max", "-step", "5", "-o", "D/in.asc"}, {"in_max.asc"}},
    {{sylvagrid, "-i", "D/ti.las", "-inside", "632005", "5340005", "632035", "5340035", "-files_are_plots", "-max", "-o", "D/fpin.csv"},
     {"fpin.csv"}},
    {{drapehue, "-i", "D/t.las", "-image", "D/img.tif", "-o", "D/d.las"}, {"d.las"}},
    // standard input, kept in memory for the second pass
    {{"/bin/sh", "-c", "'" + sylvagrid + "' -stdin -stored -max -step 5 -o D/s.asc < D/t.las"}, {"s_max.asc"}},
    {{"/bin/sh", "-c", "'" + lascopy + "' -stdin D/piped.las < D/t.las"}, {"piped.las"}},
    // points passed on to standard output (with the header as read) while they are gridded
    {{"/bin/sh", "-c", "'" + sylvagrid + "' -i D/t.las -pipe_on -max -step 5 -o D/po.asc > /dev/null"}, {"po_max.asc"}},
    // both: the pipe passes on what the memory keeps
    {{"/bin/sh", "-c", "'" + sylvagrid + "' -i D/t.las -stored -pipe_on -max -step 5 -o D/sp.asc > /dev/null"}, {"sp_max.asc"}},
    {{"/bin/sh", "-c", "'" + sylvagrid + "' -stdin -stored -pipe_on -max -step 5 -o D/ssp.asc < D/t.las > /dev/null"}, {"ssp_max.asc"}},
    {{"/bin/sh", "-c", "'" + sylvagrid + "' -i D/t.las -stored -pipe_on -lor D/r.txt -max -avg -o D/spplots.asc > /dev/null"},
     {"spplots.csv"}},
  };
  for (const auto& c : cases)
  {
    std::string line;
    for (size_t i = 1; i < c.argv.size(); i++) line += " " + c.argv[i];
    SCOPED_TRACE(line);
    std::vector<std::pair<std::string, std::string>> runs = {{"good", ""}};
    for (const auto& d : damaged) runs.push_back({d.folder, d.warning});
    size_t sound_height_warnings = 0;
    for (const auto& run : runs)
    {
      const std::string& sub = run.first;
      std::vector<std::string> argv = c.argv;
      for (std::string& a : argv)
        for (size_t at = a.find("D/"); at != std::string::npos; at = a.find("D/", at + 1))
          if (at == 0 || a[at - 1] == ' ') a.replace(at, 1, dir.file(sub));
      std::string err;
      EXPECT_EQ(testfiles::run_program(argv, nullptr, &err), 0) << sub << "\n" << err;
      EXPECT_EQ(err.find("ERROR"), std::string::npos) << sub << "\n" << err;
      EXPECT_EQ(err.find("overflow"), std::string::npos) << sub << "\n" << err;
      size_t height_warnings = 0;
      for (size_t at = err.find("z coordinates range"); at != std::string::npos; at = err.find("z coordinates range", at + 1)) height_warnings++;
      if (sub == "good") sound_height_warnings = height_warnings;
      EXPECT_EQ(height_warnings, sound_height_warnings) << sub << "\n" << err;
      // the sound header says nothing; a damaged one is named once by the
      // reader, however often the tool opens the file (the LAS writer names
      // an invalid box of the header it is given once more)
      size_t named = 0, writer = 0, lines = 0;
      for (size_t at = err.find("bounding box"); at != std::string::npos; at = err.find("bounding box", at + 1))
      {
        lines++;
        const size_t start = (err.rfind('\n', at) == std::string::npos) ? 0 : err.rfind('\n', at) + 1;
        if (!run.second.empty() && err.compare(start, run.second.size(), run.second) == 0) named++;
        else if (err.compare(start, 32, "WARNING: invalid bounding box [ ") == 0) writer++;
      }
      // one LAS writer, or one for each of -stored (the memory) and -pipe_on
      const size_t writers = (line.find(" -stored") != std::string::npos && line.find(" -pipe_on") != std::string::npos) ? 2 : 1;
      const size_t most = run.second.empty() ? 0 : (run.second.rfind("WARNING: invalid", 0) == 0) ? 1 + writers : 1;
      EXPECT_EQ(named >= 1, !run.second.empty()) << sub << "\n" << err;
      EXPECT_LE(lines, most) << sub << "\n" << err;
      EXPECT_EQ(lines, named + writer) << sub << "\n" << err;
    }
    for (const std::string& name : c.outputs)
    {
      const std::string reference = testfiles::read_file(dir.file("good/" + name));
      EXPECT_FALSE(reference.empty()) << name;
      for (const auto& d : damaged)
        EXPECT_TRUE(testfiles::read_file(dir.file(std::string(d.folder) + "/" + name)) == reference) << d.folder << " " << name;
    }
  }
  // and no other file either (a projection file guessed from the box)
  const std::string written = testfiles::capture("ls '" + dir.file("good") + "'");
  for (const auto& d : damaged) EXPECT_EQ(testfiles::capture("ls '" + dir.file(d.folder) + "'"), written) << d.folder;

  // an area on cell edges read through the memory of -stored: the grid of
  // the area, as for the sound box (the memory file of a swapped box names
  // its z bounds once per pass, which is left out here)
  const std::string areas[] = {
    "'" + sylvagrid + "' -i D/t.las -stored -inside 632010 5340010 632030 5340030 -max -step 5 -o D/sin.asc",
    "'" + sylvagrid + "' -stdin -stored -inside_circle 632030 5340030 20 -max -step 5 -o D/sin.asc < D/t.las",
    "'" + sylvagrid + "' -i D/t.las -stored -pipe_on -inside 632010 5340010 632030 5340030 -max -step 5 -o D/sin.asc > /dev/null",
  };
  for (const std::string& area : areas)
  {
    std::string reference;
    for (const std::string sub : {"good", "far", "zero", "swapped", "nan"})
    {
      std::string line = area;
      for (size_t at = line.find(" D/"); at != std::string::npos; at = line.find(" D/", at + 1)) line.replace(at + 1, 1, dir.file(sub));
      std::string err;
      EXPECT_EQ(testfiles::run_program({"/bin/sh", "-c", line}, nullptr, &err), 0) << line << "\n" << err;
      const std::string raster = testfiles::read_file(dir.file(sub + "/sin_max.asc"));
      if (sub == "good") reference = raster;
      EXPECT_FALSE(raster.empty()) << line;
      EXPECT_TRUE(raster == reference) << line;
    }
  }
}

// The one warning of a copy, and the points of the copy: those of the file.
TEST_F(DamagedHeaderBox, CopyWarnsOnceAndKeepsEveryPoint)
{
  std::string err;
  ASSERT_EQ(testfiles::run_program({lascopy, dir.file("far/t.las"), dir.file("far/out.las")}, nullptr, &err), 0) << err;
  EXPECT_EQ(err, damaged[0].warning);
  const char* const compare =
    "import sys\n"
    "sys.path.insert(0, sys.argv[3])\n"
    "import lasfile\n"
    "a = lasfile.read(sys.argv[1]); b = lasfile.read(sys.argv[2])\n"
    "sys.exit(0 if len(a.points) == 2224 and a.points.tobytes() == b.points.tobytes() else 1)\n";
  std::string out;
  EXPECT_EQ(testfiles::run_python_script(compare, {dir.file("good/t.las"), dir.file("far/out.las"), fixtures}, &out), 0) << out;
}

// New scale factors or offsets that move points beyond the 32-bit integers:
// with a sound box the open names the bounds that overflow; with a box that
// counts as unknown the points themselves are counted, and the count is named
// at the end of the pass (once, however often the tool reads the file). The
// points are those of the sound file either way.
TEST_F(DamagedHeaderBox, OverflowingRescalesAreCountedOverThePoints)
{
  // the points whose x leaves the integers at scale 2e-08, counted with numpy
  const char* const count =
    "import sys\n"
    "sys.path.insert(0, sys.argv[2])\n"
    "import lasfile, numpy as np\n"
    "a = lasfile.read(sys.argv[1])\n"
    "x = np.round(a.points['X'].astype(np.float64) * 0.01 / 2e-08)\n"
    "print(int(np.count_nonzero((x < -2**31) | (x > 2**31 - 1))), len(a.points))\n";
  std::string out;
  ASSERT_EQ(testfiles::run_python_script(count, {dir.file("good/t.las"), fixtures}, &out), 0) << out;
  const std::string rescaled = out.substr(0, out.find(' '));
  ASSERT_NE(rescaled, "0");
  ASSERT_EQ(out, rescaled + " 2224\n");
  const struct
  {
    std::vector<std::string> options;
    std::string sound;     // what the open of the sound file says
    std::string counted;   // what the pass over the points says otherwise
  } cases[] = {
    {{"-rescale", "0.00000002", "0.01", "0.01"},
     "WARNING: rescaling from 0.01 to 2e-08 causes LAS integer overflow for max_x\n",
     "WARNING: rescaling from 0.01 to 2e-08 causes LAS integer overflow for x of " + rescaled + " points\n"},
    {{"-reoffset", "-30000000", "5340000", "0"},
     "WARNING: reoffsetting from 632000 to -3e+07 causes LAS integer overflow for min_x\n"
     "WARNING: reoffsetting from 632000 to -3e+07 causes LAS integer overflow for max_x\n",
     "WARNING: reoffsetting from 632000 to -3e+07 causes LAS integer overflow for x of 2224 points\n"},
    {{"-rescale", "0.00000002", "0.01", "0.01", "-reoffset", "-30000000", "5340000", "0"},
     "WARNING: rescaling from 0.01 to 2e-08 and reoffsetting from 632000 to -3e+07 causes LAS integer overflow for min_x\n"
     "WARNING: rescaling from 0.01 to 2e-08 and reoffsetting from 632000 to -3e+07 causes LAS integer overflow for max_x\n",
     "WARNING: rescaling from 0.01 to 2e-08 and reoffsetting from 632000 to -3e+07 causes LAS integer overflow for x of 2224 points\n"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    std::vector<std::string> argv = {lascopy, "-i", dir.file("good/t.las"), "-o", dir.file("good/o.txt"), "-otxt", "-oparse", "xyz"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    std::string err;
    ASSERT_EQ(testfiles::run_program(argv, nullptr, &err), 0) << err;
    EXPECT_EQ(err, c.sound);
    const std::string reference = testfiles::read_file(dir.file("good/o.txt"));
    for (const auto& d : damaged)
    {
      argv[2] = dir.file(std::string(d.folder) + "/t.las");
      argv[4] = dir.file(std::string(d.folder) + "/o.txt");
      ASSERT_EQ(testfiles::run_program(argv, nullptr, &err), 0) << err;
      EXPECT_EQ(err, d.warning + c.counted) << d.folder;
      EXPECT_TRUE(testfiles::read_file(argv[4]) == reference) << d.folder;
    }
  }
  // three passes of the canopy tool over the same points: named once
  std::string err;
  ASSERT_EQ(testfiles::run_program({sylvagrid, "-i", dir.file("zero/t.las"), "-rescale", "0.00000002", "0.01", "0.01", "-max", "-step", "5", "-o",
                                    dir.file("zero/rescaled.asc")},
                                   nullptr, &err),
            0)
    << err;
  const size_t named = err.find(cases[0].counted);
  EXPECT_NE(named, std::string::npos) << err;
  EXPECT_EQ(err.rfind("overflow"), named + cases[0].counted.find("overflow")) << err;
}

// A tile without points whose box is inverted at the largest doubles (what a
// writer that starts its bounds there leaves for a tile that received no
// point) or holds a bound that is not a number has no box: every tool handles
// it as the same empty tile with a zero box, the batch goes on, and no
// message prints a number derived from that box. A merged run equals the
// run of the tile with points alone. A tile whose x and y bounds are sound and
// only z is inverted or not a number (a tiler that set x and y to the tile and
// grows z from the points) keeps its footprint: it is handled as the same
// tile with z 0 and 0, its raster covers the tile.
TEST_F(DamagedHeaderBox, EmptyTileWithoutBoxIsHandledAsOneWithAZeroBox)
{
  // the tile's header without its points, with the box argv[3] names
  const char* const empty_tile =
    "import struct, sys\n"
    "b = bytearray(open(sys.argv[1], 'rb').read())\n"
    "b = b[:struct.unpack_from('<I', b, 96)[0]]\n"
    "struct.pack_into('<6I', b, 107, 0, 0, 0, 0, 0, 0)\n"
    "v = list(struct.unpack_from('<6d', b, 179))\n"
    "m = 1.7976931348623157e308\n"
    "if sys.argv[3] == 'zero': v = [0.0] * 6\n"
    "if sys.argv[3] == 'inverted': v = [-m, m, -m, m, -m, m]\n"
    "if sys.argv[3] == 'nan': v[3] = float('nan')\n"
    "if sys.argv[3] == 'flat': v[4:6] = [0.0, 0.0]\n"
    "if sys.argv[3] == 'z_inverted': v[4:6] = [-m, m]\n"
    "if sys.argv[3] == 'z_nan': v[5] = float('nan')\n"
    "struct.pack_into('<6d', b, 179, *v)\n"
    "open(sys.argv[2], 'wb').write(b)\n";
  const std::string good = dir.file("good");
  // each group's first kind is its reference
  const std::vector<std::vector<const char*>> groups = {{"zero", "inverted", "nan"}, {"flat", "z_inverted", "z_nan"}};
  for (const auto& kinds : groups)
  {
    for (const char* kind : kinds)
    {
      const std::string d = dir.file(std::string("empty_") + kind);
      ASSERT_EQ(testfiles::sh("mkdir -p '" + d + "' && cp '" + good + "/t.las' '" + good + "/n.las' '" + good + "/img.tif' '" + good + "/r.txt' '" +
                              d + "/'"),
                0);
      std::string out;
      ASSERT_EQ(testfiles::run_python_script(empty_tile, {good + "/t.las", d + "/e.las", kind}, &out), 0) << out;
      ASSERT_TRUE(testfiles::write_file(d + "/list.txt", d + "/e.las\n" + d + "/t.las\n"));
    }
  }
  // D stands for the folder; the outputs compared after the command
  const struct
  {
    std::vector<std::string> argv;
    std::vector<std::string> outputs;
    bool timed;   // prints times: its messages are not compared
  } cases[] = {
    {{sylvagrid, "-i", "D/e.las", "D/t.las", "-max", "-step", "5", "-odix", "_g", "-oasc"}, {"e_g_max.asc", "t_g_max.asc"}, false},
    {{sylvagrid, "-lof", "D/list.txt", "-max", "-step", "5", "-odix", "_l", "-oasc"}, {"e_l_max.asc", "t_l_max.asc"}, false},
    {{sylvagrid, "-i", "D/e.las", "D/t.las", "-merged", "-max", "-step", "5", "-o", "D/first.asc"}, {"first_max.asc"}, false},
    {{sylvagrid, "-i", "D/t.las", "D/e.las", "-merged", "-max", "-step", "5", "-o", "D/later.asc"}, {"later_max.asc"}, false},
    {{sylvagrid, "-i", "D/t.las", "-max", "-step", "5", "-o", "D/alone.asc"}, {"alone_max.asc"}, false},
    {{sylvagrid, "-i", "D/e.las", "D/t.las", "D/n.las", "-buffered", "10", "-max", "-step", "5", "-odix", "_b", "-oasc"},
     {"e_b_max.asc", "t_b_max.asc", "n_b_max.asc"}, false},
    {{sylvagrid, "-i", "D/e.las", "D/t.las", "-lor", "D/r.txt", "-max", "-avg", "-o", "D/plots.asc"}, {"plots.csv"}, false},
    {{sylvagrid, "-i", "D/e.las", "D/t.las", "-files_are_plots", "-max", "-o", "D/fp.csv"}, {"fp.csv"}, false},
    {{lascopy, "-i", "D/e.las", "D/t.las", "-merged", "-o", "D/m.las"}, {"m.las"}, false},
    {{drapehue, "-i", "D/e.las", "D/t.las", "-image", "D/img.tif", "-odix", "_d", "-olas"}, {"t_d.las"}, true},
  };
  for (const auto& kinds : groups)
  {
    for (const auto& c : cases)
    {
      std::string line;
      for (size_t i = 1; i < c.argv.size(); i++) line += " " + c.argv[i];
      SCOPED_TRACE(line);
      std::string reference_err;
      for (const char* kind : kinds)
      {
        const std::string d = dir.file(std::string("empty_") + kind);
        std::vector<std::string> argv = c.argv;
        for (std::string& a : argv)
          if (a.compare(0, 2, "D/") == 0) a.replace(0, 1, d);
        std::string err;
        EXPECT_EQ(testfiles::run_program(argv, nullptr, &err), 0) << kind << "\n" << err;
        for (size_t at = err.find(d); at != std::string::npos; at = err.find(d, at)) err.replace(at, d.size(), "D");
        for (const char* number : {"ERROR", "e+308", "nan", "inf"}) EXPECT_EQ(err.find(number), std::string::npos) << kind << "\n" << err;
        if (kind == kinds[0])
          reference_err = err;
        else if (!c.timed)
        {
          EXPECT_EQ(err, reference_err) << kind;
        }
      }
      for (const std::string& name : c.outputs)
      {
        const std::string reference = testfiles::read_file(dir.file(std::string("empty_") + kinds[0] + "/" + name));
        EXPECT_FALSE(reference.empty()) << name;
        for (const char* kind : kinds)
          EXPECT_TRUE(testfiles::read_file(dir.file(std::string("empty_") + kind + "/" + name)) == reference) << kind << " " << name;
      }
    }
    for (const char* kind : kinds)
    {
      const std::string d = dir.file(std::string("empty_") + kind) + "/";
      EXPECT_EQ(testfiles::capture("ls '" + d + "'"), testfiles::capture("ls '" + dir.file(std::string("empty_") + kinds[0]) + "'")) << kind;
      const std::string alone = testfiles::read_file(d + "alone_max.asc");
      EXPECT_TRUE(testfiles::read_file(d + "first_max.asc") == alone) << kind;
      EXPECT_TRUE(testfiles::read_file(d + "later_max.asc") == alone) << kind;
    }
  }
  // the raster of a tile without points and a box covers the tile, that of
  // one without a box is the one cell of the zero box
  EXPECT_EQ(testfiles::read_file(dir.file("empty_z_inverted/e_g_max.asc")).rfind("ncols 12\nnrows 12\nxllcorner 632000", 0), 0u);
  EXPECT_EQ(testfiles::read_file(dir.file("empty_inverted/e_g_max.asc")).rfind("ncols 1\nnrows 1\n", 0), 0u);
}

// The tile's points on a pipe under a header that announces no count and
// whose box is six zeros (a writer that filled in neither): every reader of
// the stream plans with the extent of the points, as it does with the count
// announced (the twin, zero/t.las) and with the sound header: the grid through
// the memory of -stored (also from a FIFO), the plot tables of one pass and
// of the memory, the coloured and copied points and the points passed on. The
// zero box is warned about as with the count announced, once its points are
// counted.
TEST_F(DamagedHeaderBox, PipeWithoutCountUnderAZeroBoxIsGriddedOverItsPoints)
{
  const std::string u = dir.file("uncounted");
  ASSERT_EQ(testfiles::sh("mkdir -p '" + u + "' && cp '" + dir.file("good") + "/img.tif' '" + dir.file("good") + "/r.txt' '" + u + "/'"), 0);
  const char* const no_count =
    "import sys\n"
    "b = bytearray(open(sys.argv[1], 'rb').read())\n"
    "b[107:131] = bytes(24)\n"
    "open(sys.argv[2], 'wb').write(b)\n";
  std::string out;
  ASSERT_EQ(testfiles::run_python_script(no_count, {dir.file("zero/t.las"), u + "/t.las"}, &out), 0) << out;
  // D stands for the folder; the outputs compared after the command
  const struct
  {
    std::string line;
    std::vector<std::string> outputs;
    bool warns_once;   // the stream's one reader names its zero box
  } cases[] = {
    {"cat D/t.las | '" + sylvagrid + "' -stdin -stored -max -avg -step 5 -o D/s.asc", {"s_max.asc", "s_avg.asc"}, true},
    {"mkfifo D/fifo.las && { cat D/t.las > D/fifo.las & '" + sylvagrid + "' -i D/fifo.las -stored -max -step 5 -o D/f.asc; }", {"f_max.asc"}, true},
    {"cat D/t.las | '" + sylvagrid + "' -stdin -lor D/r.txt -max -avg -o D/plots.asc", {"plots.csv"}, true},
    {"cat D/t.las | '" + sylvagrid + "' -stdin -stored -lor D/r.txt -max -o D/splots.asc", {"splots.csv"}, true},
    {"cat D/t.las | '" + drapehue + "' -stdin -image D/img.tif -o D/d.las", {"d.las"}, true},
    {"cat D/t.las | '" + lascopy + "' -stdin D/c.las", {"c.las"}, true},
    {"cat D/t.las | '" + sylvagrid + "' -stdin -stored -pipe_on -max -step 5 -o D/p.asc | '" + lascopy + "' -stdin D/p.las",
     {"p_max.asc", "p.las"}, false},
  };
  const std::string zeros = "WARNING: bounding box [ 0 0 0 / 0 0 0 ] of 2224 points is all zeros: the extent of the points is used\n";
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.line);
    for (const std::string sub : {"good", "zero", "uncounted"})
    {
      std::string line = c.line;
      for (size_t at = line.find(" D/"); at != std::string::npos; at = line.find(" D/", at + 1)) line.replace(at + 1, 1, dir.file(sub));
      std::string err;
      EXPECT_EQ(testfiles::run_program({"/bin/sh", "-c", line}, nullptr, &err), 0) << sub << "\n" << err;
      EXPECT_EQ(err.find("ERROR"), std::string::npos) << sub << "\n" << err;
      const size_t warned = err.find(zeros);
      if (sub == "good")
      {
        EXPECT_EQ(warned, std::string::npos) << err;
      }
      else
      {
        EXPECT_NE(warned, std::string::npos) << sub << "\n" << err;
        if (c.warns_once)
        {
          EXPECT_EQ(err.find(zeros, warned + 1), std::string::npos) << sub << "\n" << err;
        }
      }
      for (const std::string& name : c.outputs)
      {
        const std::string reference = testfiles::read_file(dir.file("good/" + name));
        EXPECT_FALSE(reference.empty()) << name;
        EXPECT_TRUE(testfiles::read_file(dir.file(sub + "/" + name)) == reference) << sub << " " << name;
      }
    }
  }
}

// The header boxes by which a buffered input finds its neighbours are looked
// up silently: a damaged file's messages come once, from the run's own open
// of it, naming the file as before the look-up existed (a file of only
// "LASF", a LAS 1.3 header too short for its version). The twin: sound
// files give no message at all.
TEST(BufferedHeaderLookUp, DamagedFilesAreReportedOnceByTheRunsOwnOpen)
{
  testfiles::ScratchDir dir{"input"};
  const std::string d = dir.path();
  const std::string forest = testfiles::forest_maker();
  for (const char* name : {"t0", "t1"})
    ASSERT_EQ(testfiles::run_program({QUORVANE_PYTHON, forest, d + "/" + name + ".las", "--points", "200", "--width", "20", "--height", "20"}), 0);
  ASSERT_TRUE(testfiles::write_file(d + "/bad.las", "LASF"));
  // w13.las: t1.las as LAS 1.3, its header 8 bytes short of that version's
  ASSERT_EQ(testfiles::sh("cd '" + d + "' && cp t1.las w13.las && printf '\\003' | dd of=w13.las bs=1 seek=25 conv=notrunc 2>/dev/null"), 0);
  const auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
  };
  std::string err;
  EXPECT_EQ(1, testfiles::run_program({lascopy, "-i", d + "/t0.las", d + "/t1.las", d + "/bad.las", "-buffered", "2", "-o", d + "/a.las"},
                                      nullptr, &err));
  EXPECT_EQ(1u, count(err, "ERROR: reading header.file_source_ID")) << err;
  EXPECT_EQ(0u, err.find("ERROR: reading header.file_source_ID\nERROR: could not open lasreaderlas for file '" + d + "/bad.las'"))
      << err;
  err.clear();
  testfiles::run_program({lascopy, "-i", d + "/t0.las", d + "/w13.las", "-buffered", "2", "-odix", "_b", "-olas"}, nullptr, &err);
  EXPECT_EQ(1u, count(err, "WARNING: for LAS 1.3 header_size should at least be 235 but it is only 227")) << err;
  err.clear();
  EXPECT_EQ(0, testfiles::run_program({lascopy, "-i", d + "/t0.las", d + "/t1.las", "-buffered", "2", "-odix", "_s", "-olas"}, nullptr, &err));
  EXPECT_EQ(0u, count(err, "WARNING")) << err;
  EXPECT_EQ(0u, count(err, "ERROR")) << err;
}

namespace
{
// Two tiles side by side, w at x 500000-500050 and e at 500050-500100, both
// at y 4000000-4000100, 5,000 points each in centimetres, whose first point
// is a corner (so that the box of the first point alone lies far from
// every area below): as binary PLY (doubles) and text, made here, and as LAS
// and BIN copied from the text.
const char* const make_tiles =
  "import random, struct, sys\n"
  "r = random.Random(11)\n"
  "for name, x0 in (('w', 500000), ('e', 500050)):\n"
  "    p = [(x0, 4000000, 5), (x0 + 50, 4000100, 6)]\n"
  "    p += [(round(x0 + r.uniform(0, 50), 2), round(4000000 + r.uniform(0, 100), 2), round(r.uniform(1, 30), 2)) for i in range(4998)]\n"
  "    head = 'ply\\nformat binary_little_endian 1.0\\nelement vertex %d\\nproperty double x\\nproperty double y\\n' % len(p)\n"
  "    head += 'property double z\\nend_header\\n'\n"
  "    open(sys.argv[1] + '/' + name + '.ply', 'wb').write(head.encode() + b''.join(struct.pack('<3d', *q) for q in p))\n"
  "    open(sys.argv[1] + '/' + name + '.txt', 'w').write(''.join('%.2f %.2f %.2f\\n' % q for q in p))\n";

// The same points in each form: LAS (whose runs give the outputs every
// other form must give), PLY and text whose readers find their box only while
// reading the points (PLY without -populate, text given both -rescale and
// -reoffset), BIN with its box sampled from some points, and the twins whose
// box is known at open (PLY with -populate, text without both options).
const struct
{
  const char* form;
  const char* extension;
  const char* options;
} forms[] = {
  {"las", "las", ""},
  {"ply", "ply", ""},
  {"ply_populated", "ply", " -populate"},
  {"txt_quantized", "txt", " -rescale 0.01 0.01 0.01 -reoffset 500000 4000000 0"},
  {"txt", "txt", ""},
  {"bin", "bin", ""},
};
} // namespace

// Every path that plans with an input's box (the grid over an area query, a
// list's files and the windows that skip them, a merged input, the buffered
// tile's own box and its neighbours' rectangle, the tiles of -tiling_ns) gives
// for each form the outputs of the same points as LAS, with the same buffer
// points; points passed on with -pipe_on, a FIFO kept in memory and a copy
// likewise. With -pipe_on the grid of the whole tile, a window, a merged
// input and the plot tables are those of the run without it, and the points
// passed on are those LAS passes on: every point, or those of the window.
TEST(InputsWhoseBoxComesWithTheirPoints, EveryPathGivesTheOutputsOfTheSamePointsAsLas)
{
  testfiles::ScratchDir dir{"input"};
  const std::string d = dir.path();
  std::string out;
  ASSERT_EQ(testfiles::run_python_script(make_tiles, {d}, &out), 0) << out;
  for (const char* tile : {"w", "e"})
    for (const char* copy : {".las", ".bin"})
      ASSERT_EQ(testfiles::run_program({lascopy, d + "/" + tile + ".txt", d + "/" + tile + copy}), 0) << copy;
  // W and E stand for the form's tiles, O for its options, D for its folder
  const std::string area = " -inside 500010 4000010 500040 4000090";
  const std::string across = " -inside 500030 4000010 500070 4000090";
  const std::string grid = " -step 5 -all -oasc";
  const struct
  {
    std::string command;
    std::vector<std::string> outputs;
    std::string passed_on = "";   // the LAS file of the points passed on
  } cases[] = {
    {sylvagrid + " -i W O" + area + grid + " -o D/a.asc", {"a_all.asc"}},
    {sylvagrid + " -i W O -inside_circle 500025 4000050 20" + grid + " -o D/c.asc", {"c_all.asc"}},
    // the points passed on to standard output while they are gridded
    {sylvagrid + " -i W O -pipe_on" + area + grid + " -o D/p.asc > D/p.las", {"p_all.asc"}, "p.las"},
    // with -pipe_on over the whole tile, a window, merged tiles and plots
    {sylvagrid + " -i W O -pipe_on" + grid + " -o D/pw.asc > D/pw.las", {"pw_all.asc"}, "pw.las"},
    {sylvagrid + " -i W O -pipe_on -ll 500010 4000010 -ncols 6 -nrows 16" + grid + " -o D/pl.asc > D/pl.las", {"pl_all.asc"}, "pl.las"},
    {sylvagrid + " -i W E O -merged -pipe_on" + grid + " -o D/pm.asc > D/pm.las", {"pm_all.asc"}, "pm.las"},
    {sylvagrid + " -i W O -pipe_on -loc D/circles.txt -max -o D/pc.csv > D/pc.las", {"pc.csv"}, "pc.las"},
    {sylvagrid + " -i W O -pipe_on -lor D/rectangles.txt -max -o D/pr.csv > D/pr.las", {"pr.csv"}, "pr.las"},
    {sylvagrid + " -i W O -pipe_on -lop D/polygon.txt -max -o D/pp.csv > D/pp.las", {"pp.csv"}, "pp.las"},
    {sylvagrid + " -i W O -inside_tile 500000 4000000 25" + grid + " -o D/t.asc", {"t_all.asc"}},
    // a tile that holds no point
    {sylvagrid + " -i W O -inside_tile 500200 4000000 25" + grid + " -o D/z.asc", {}},
    {sylvagrid + " -i W E O -merged" + across + grid + " -o D/m.asc", {"m_all.asc"}},
    // a list whose second file the area misses, and windows of a list
    {sylvagrid + " -lof D/list.txt O" + area + grid + " -odir D -odix _l", {"w_l_all.asc", "e_l_all.asc"}},
    {sylvagrid + " -lof D/list.txt O" + across + " -cores 2" + grid + " -odir D -odix _c", {"w_c_all.asc", "e_c_all.asc"}},
    {sylvagrid + " -lof D/list.txt O -ll 500010 4000010 -ncols 6 -nrows 16" + grid + " -odir D -odix _ll", {"w_ll_all.asc"}},
    {sylvagrid + " -i W E O -buffered 10 -use_orig_bb" + grid + " -odir D -odix _u", {"w_u_all.asc", "e_u_all.asc"}},
    {sylvagrid + " -i W E O -buffered 10" + grid + " -odir D -odix _b", {"w_b_all.asc", "e_b_all.asc"}},
    {sylvagrid + " -i W E O -buffered 10 -use_orig_bb -cores 2" + grid + " -odir D -odix _bc", {"w_bc_all.asc", "e_bc_all.asc"}},
    {sylvagrid + " -i W O" + area + " -step 1 -all -oasc -tiling_ns D/tl 16", {"tl_000_000_all.asc", "tl_001_004_all.asc"}},
    {lascopy + " -i W O -neighbors E -buffered 10 -o D/nb.txt -otxt -oparse xyz", {"nb.txt"}},
    {lascopy + " -i W O" + area + " -o D/in.txt -otxt -oparse xyz", {"in.txt"}},
  };
  const auto adding = [](const std::string& err) {
    std::vector<std::string> lines;
    for (size_t at = err.find("adding "); at != std::string::npos; at = err.find("adding ", at + 1))
      lines.push_back(err.substr(at, err.find('\n', at) - at));
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // what a run says of the extent it gridded or cut into plots
  const auto extent_said = [](const std::string& err) {
    std::vector<std::string> lines;
    for (const char* what : {"z coordinates range", "clipped rasters", "skipping"})
      for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1))
        lines.push_back(err.substr(err.rfind('\n', at) + 1, err.find('\n', at) - err.rfind('\n', at) - 1));
    return lines;
  };
  for (const auto& f : forms)
  {
    const std::string fd = d + "/" + f.form;
    ASSERT_EQ(testfiles::sh("mkdir -p '" + fd + "'"), 0);
    ASSERT_TRUE(testfiles::write_file(fd + "/list.txt", d + "/w." + f.extension + "\n" + d + "/e." + f.extension + "\n"));
    // plots away from the tile's first point, one beside the tile
    ASSERT_TRUE(testfiles::write_file(fd + "/circles.txt", "500025 4000050 10\n500045 4000095 5\n499990 4000020 12\n"));
    ASSERT_TRUE(testfiles::write_file(fd + "/rectangles.txt", "500010 4000010 500030 4000040\n500040 4000080 500060 4000110\n"));
    ASSERT_TRUE(testfiles::write_file(fd + "/polygon.txt", "500010 4000020\n500040 4000030\n500020 4000090\n500010 4000020\n"));
  }
  // the points of a LAS file passed on, as text
  const auto points_of = [&](const std::string& las) {
    const std::string text = las + ".xyz";
    std::string err;
    EXPECT_EQ(testfiles::run_program({lascopy, "-i", las, "-o", text, "-otxt", "-oparse", "xyz"}, nullptr, &err), 0) << las << "\n" << err;
    return testfiles::read_file(text);
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.command);
    int las_status = -1;
    std::vector<std::string> las_adding, las_said;
    for (const auto& f : forms)
    {
      std::string line = c.command;
      const std::string fd = d + "/" + f.form;
      const std::pair<std::string, std::string> words[] = {{" W ", " " + d + "/w." + f.extension + " "}, {" E ", " " + d + "/e." + f.extension + " "},
                                                           {" O", f.options}, {" D/", " " + fd + "/"}, {" D ", " " + fd + " "}};
      for (const auto& w : words)
        for (size_t at = line.find(w.first); at != std::string::npos; at = line.find(w.first, at + w.second.size()))
          line.replace(at, w.first.size(), w.second);
      std::string err;
      const int status = testfiles::run_program({"/bin/sh", "-c", line}, nullptr, &err);
      const std::vector<std::string> added = adding(err);
      if (std::string(f.form) == "las")
      {
        las_status = status;
        las_adding = added;
        las_said = extent_said(err);
        for (const std::string& name : c.outputs) EXPECT_FALSE(testfiles::read_file(fd + "/" + name).empty()) << name << "\n" << err;
        if (!c.passed_on.empty())
        {
          EXPECT_FALSE(points_of(fd + "/" + c.passed_on).empty()) << err;
        }
        continue;
      }
      EXPECT_EQ(status, las_status) << f.form << "\n" << err;
      EXPECT_EQ(added, las_adding) << f.form << "\n" << err;
      for (const std::string& name : c.outputs)
        EXPECT_TRUE(testfiles::read_file(fd + "/" + name) == testfiles::read_file(d + "/las/" + name)) << f.form << " " << name << "\n" << err;
      if (!c.passed_on.empty())
      {
        EXPECT_TRUE(points_of(fd + "/" + c.passed_on) == points_of(d + "/las/" + c.passed_on)) << f.form << " " << c.passed_on << "\n" << err;
        EXPECT_EQ(extent_said(err), las_said) << f.form;
      }
    }
  }
  // the LAS run's rasters are those of the area, and its buffers hold points
  EXPECT_EQ(testfiles::read_file(d + "/las/a_all.asc").rfind("ncols 6\nnrows 16\nxllcorner 500010", 0), 0u);
  EXPECT_EQ(testfiles::read_file(d + "/las/t_all.asc").rfind("ncols 5\nnrows 5\nxllcorner 500000", 0), 0u);
  EXPECT_EQ(testfiles::read_file(d + "/las/m_all.asc").rfind("ncols 8\nnrows 16\nxllcorner 500030", 0), 0u);
  EXPECT_EQ(testfiles::read_file(d + "/las/w_u_all.asc").rfind("ncols 11\nnrows 21\nxllcorner 500000", 0), 0u);
  EXPECT_EQ(testfiles::read_file(d + "/las/pw_all.asc").rfind("ncols 11\nnrows 21\nxllcorner 500000", 0), 0u);
  EXPECT_EQ(testfiles::read_file(d + "/las/pl_all.asc").rfind("ncols 6\nnrows 16\nxllcorner 500010", 0), 0u);
  EXPECT_EQ(testfiles::read_file(d + "/las/pm_all.asc").rfind("ncols 21\nnrows 21\nxllcorner 500000", 0), 0u);
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  // a row for each plot that holds points, the one beside the tile too
  EXPECT_EQ(lines(testfiles::read_file(d + "/las/pc.csv")), 4);
  // every point of the tile passed on while its plots or its whole grid are
  // read, those of the window while the window is read
  EXPECT_EQ(lines(points_of(d + "/las/pc.las")), 5000);
  EXPECT_EQ(points_of(d + "/las/pw.las"), points_of(d + "/las/pc.las"));
  EXPECT_LT(lines(points_of(d + "/las/pl.las")), 5000);
  for (const auto& f : forms)
  {
    // every tile of -tiling_ns, as for LAS
    const std::string tiles = testfiles::capture("ls '" + d + "/" + f.form + "' | grep '^tl'");
    EXPECT_EQ(tiles, testfiles::capture("ls '" + d + "/las' | grep '^tl'")) << f.form;
  }

  // QFIT, whose box is sampled from some records (in degrees; the corners
  // are records the sample leaves out), with -pipe_on as its LAS copy
  ASSERT_EQ(testfiles::run_python_script("import random, sys\n"
                                         "r = random.Random(3)\n"
                                         "p = [(-120.001, 45.001, 10), (-120.002, 45, 5), (-120, 45.002, 6)]\n"
                                         "p += [(-120.0015 + r.uniform(0, 0.001), 45.0005 + r.uniform(0, 0.001), r.uniform(1, 30)) for i in range(997)]\n"
                                         "open(sys.argv[1], 'w').write(''.join('%.6f %.6f %.2f\\n' % q for q in p))\n",
                                         {d + "/q.txt"}, &out),
            0)
      << out;
  ASSERT_EQ(testfiles::run_program({lascopy, "-i", d + "/q.txt", "-rescale", "0.000001", "0.000001", "0.01", "-o", d + "/q.qi"}), 0);
  ASSERT_EQ(testfiles::run_program({lascopy, d + "/q.qi", d + "/q.las"}), 0);
  for (const char* form : {"las", "qi"})
  {
    std::string err;
    EXPECT_EQ(testfiles::run_program({"/bin/sh", "-c", sylvagrid + " -i " + d + "/q." + form + " -pipe_on -step 0.0001 -all -oasc -o " + d + "/q_" + form +
                                                        ".asc > " + d + "/q_" + form + ".las"},
                                     nullptr, &err),
              0)
        << err;
  }
  EXPECT_EQ(testfiles::read_file(d + "/q_las_all.asc").rfind("ncols 21\nnrows 21\n", 0), 0u);
  EXPECT_TRUE(testfiles::read_file(d + "/q_qi_all.asc") == testfiles::read_file(d + "/q_las_all.asc"));
  EXPECT_TRUE(points_of(d + "/q_qi.las") == points_of(d + "/q_las.las"));

  // read once from a FIFO, kept in memory for the grid's pass; with -pipe_on
  // the points go on once, and the grid is that of the whole tile
  for (const auto& f : forms)
  {
    if (std::string(f.extension) == "bin") continue;   // BIN is read by seeking
    const std::string fd = d + "/" + f.form;
    for (const bool pipe_on : {false, true})
    {
      const std::string fifo = fd + "/fifo" + (pipe_on ? "_p." : ".") + f.extension;
      const std::string raster = pipe_on ? "/fp.asc' -pipe_on > '" + fd + "/fp.las'" : "/f.asc'";
      const std::string line = "mkfifo '" + fifo + "' && { cat '" + d + "/w." + f.extension + "' > '" + fifo + "' & writer=$!; timeout 120 '" + sylvagrid +
                               "' -i '" + fifo + "'" + f.options + " -stored" + (pipe_on ? "" : area) + grid + " -o '" + fd + raster +
                               "; status=$?; kill $writer 2>/dev/null; wait; exit $status; }";
      std::string err;
      EXPECT_EQ(testfiles::run_program({"/bin/sh", "-c", line}, nullptr, &err), 0) << f.form << "\n" << err;
      EXPECT_TRUE(testfiles::read_file(fd + (pipe_on ? "/fp_all.asc" : "/f_all.asc")) == testfiles::read_file(d + (pipe_on ? "/las/pw_all.asc" : "/las/a_all.asc")))
          << f.form << "\n" << err;
      if (pipe_on)
      {
        EXPECT_TRUE(points_of(fd + "/fp.las") == points_of(d + "/las/pw.las")) << f.form << "\n" << err;
      }
    }
  }
}

namespace
{
// Tiles whose vertices lie off the centimetre that the PLY reader quantizes
// them to, at the edge of their box. As text, three vertices each: a's
// lowest x 630100.004 is delivered at 630100, ten metres beyond b's point at
// 630080, and c's highest x 630199.996 at 630200, on a line of c's raster
// with d beside it. As binary single-precision floats, 5,000 vertices each:
// e's lowest x 500050.03125 is delivered at 500050.03, ten metres beyond a
// point of w.
const char* const make_edge_tiles =
  "import random, struct, sys\n"
  "d = sys.argv[1]\n"
  "tiles = {'a': ['630150 4834050 12', '630100.004 4834050 10', '630190 4834090 15'],\n"
  "         'b': ['630050 4834050 2', '630080 4834050 3', '630010 4834010 4'],\n"
  "         'c': ['630150 4834050 12', '630100 4834010 10', '630199.996 4834050 15'],\n"
  "         'd': ['630250 4834050 2', '630210 4834050 3', '630290 4834010 4']}\n"
  "for name, lines in tiles.items():\n"
  "    head = 'ply\\nformat ascii 1.0\\nelement vertex 3\\nproperty double x\\nproperty double y\\nproperty double z\\nend_header\\n'\n"
  "    open(d + '/' + name + '.ply', 'w').write(head + ''.join(l + '\\n' for l in lines))\n"
  "r = random.Random(11)\n"
  "for name, x0, edge in (('w', 500000, (500040.03125, 4000050, 7)), ('e', 500050, (500050.03125, 4000050, 8))):\n"
  "    p = [edge] + [(x0 + r.uniform(0.0625, 50), 4000000 + r.uniform(0, 100), r.uniform(1, 30)) for i in range(4999)]\n"
  "    head = 'ply\\nformat binary_little_endian 1.0\\nelement vertex 5000\\nproperty float x\\nproperty float y\\nproperty float z\\nend_header\\n'\n"
  "    open(d + '/' + name + '.ply', 'wb').write(head.encode() + b''.join(struct.pack('<3f', *q) for q in p))\n"
  "from osgeo import gdal\n"
  "gdal.UseExceptions()\n"
  "g = gdal.GetDriverByName('GTiff').Create(d + '/img.tif', 22, 10, 3, gdal.GDT_Byte)\n"
  "g.SetGeoTransform((630090, 10, 0, 4834100, 0, -10))\n"
  "for b in range(3):\n"
  "    g.GetRasterBand(b + 1).WriteRaster(0, 0, 22, 10, bytes((i * 7 + b * 60) % 256 for i in range(220)))\n"
  "g = None\n";
} // namespace

// A buffered PLY tile read without -populate learns its box from the points
// as they are delivered, on the quantum: its own box, and the rectangle in
// which its neighbours' points are taken, are those of its LAS copy (the
// same points as LAS). Every buffered path (a neighbour list, the rasters of
// -use_orig_bb with one core and two, the coloured tiles, whose header keeps
// the tile's box) gives the outputs and buffer points of the LAS copies, as
// the populated PLY does.
TEST(InputsWhoseBoxComesWithTheirPoints, PointsDeliveredOnTheEdgeOfTheBoxStayInTheBufferedTile)
{
  testfiles::ScratchDir dir{"input"};
  const std::string d = dir.path();
  std::string out;
  ASSERT_EQ(testfiles::run_python_script(make_edge_tiles, {d}, &out), 0) << out;
  for (const char* tile : {"a", "b", "c", "d", "w", "e"})
    ASSERT_EQ(testfiles::run_program({lascopy, d + "/" + tile + ".ply", d + "/" + tile + ".las"}, nullptr, &out), 0) << tile << "\n" << out;
  const struct
  {
    const char* form;
    const char* extension;
    const char* options;
  } edge_forms[] = {{"las", "las", ""}, {"ply", "ply", ""}, {"ply_populated", "ply", " -populate"}};
  // {a} ... {e} and {w} stand for the form's tiles, {o} for its options, {dir} for its folder
  const struct
  {
    std::string command;
    std::vector<std::string> outputs;
  } cases[] = {
    {lascopy + " -i {a}{o} -neighbors {b} -buffered 20 -o {dir}/a.txt -otxt -oparse xyz", {"a.txt"}},
    {sylvagrid + " -i {c} {d}{o} -buffered 20 -use_orig_bb -step 10 -max -oasc -odir {dir}", {"c_max.asc", "d_max.asc"}},
    {sylvagrid + " -i {c} {d}{o} -buffered 20 -use_orig_bb -cores 2 -step 10 -max -oasc -odir {dir} -odix _c", {"c_c_max.asc", "d_c_max.asc"}},
    {drapehue + " -i {c} {d}{o} -buffered 20 -image " + d + "/img.tif -odir {dir} -odix _h -olas", {"c_h.las", "d_h.las"}},
    {lascopy + " -i {e}{o} -neighbors {w} -buffered 10 -o {dir}/e.txt -otxt -oparse xyz", {"e.txt"}},
    {sylvagrid + " -i {w} {e}{o} -buffered 10 -use_orig_bb -step 5 -max -oasc -odir {dir} -odix _u", {"w_u_max.asc", "e_u_max.asc"}},
  };
  const auto adding = [](const std::string& err) {
    std::vector<std::string> lines;
    for (size_t at = err.find("adding "); at != std::string::npos; at = err.find("adding ", at + 1))
      lines.push_back(err.substr(at, err.find('\n', at) - at));
    return lines;
  };
  for (const auto& f : edge_forms) ASSERT_EQ(testfiles::sh("mkdir -p '" + d + "/" + f.form + "'"), 0);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.command);
    std::vector<std::string> las_adding;
    for (const auto& f : edge_forms)
    {
      std::string line = c.command;
      const std::string fd = d + "/" + f.form;
      std::vector<std::pair<std::string, std::string>> words = {{"{o}", f.options}, {"{dir}", fd}};
      for (const char* tile : {"a", "b", "c", "d", "w", "e"})
        words.push_back({std::string("{") + tile + "}", d + "/" + tile + "." + f.extension});
      for (const auto& w : words)
        for (size_t at = line.find(w.first); at != std::string::npos; at = line.find(w.first, at + w.second.size()))
          line.replace(at, w.first.size(), w.second);
      std::string err;
      EXPECT_EQ(testfiles::run_program({"/bin/sh", "-c", line}, nullptr, &err), 0) << f.form << "\n" << err;
      if (std::string(f.form) == "las")
      {
        las_adding = adding(err);
        for (const std::string& name : c.outputs) EXPECT_FALSE(testfiles::read_file(fd + "/" + name).empty()) << name << "\n" << err;
        continue;
      }
      EXPECT_EQ(adding(err), las_adding) << f.form << "\n" << err;
      for (const std::string& name : c.outputs)
        EXPECT_TRUE(testfiles::read_file(fd + "/" + name) == testfiles::read_file(d + "/las/" + name)) << f.form << " " << name << "\n" << err;
    }
  }
  // the LAS copies keep b's point and c's own point at 630200
  EXPECT_EQ(testfiles::read_file(d + "/las/a.txt"),
            "630150.00 4834050.00 12.00\n630100.00 4834050.00 10.00\n630190.00 4834090.00 15.00\n630080.00 4834050.00 3.00\n");
  EXPECT_EQ(testfiles::read_file(d + "/las/c_max.asc").rfind("ncols 11\nnrows 5\nxllcorner 630100", 0), 0u);
}
