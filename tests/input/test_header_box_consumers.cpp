// A LAS tile whose writer stored the header box in other units (a thousand
// times the points' coordinates, beyond the reach of the points' integers):
// the points are sound and every tool reads them. Each command runs on the
// tile as written and on the same tile with the box multiplied by 1000; both
// must succeed and write the same bytes, whether the tile is copied, merged
// (first or later file), buffered with a neighbour, queried by an area,
// re-offset, gridded, cut into plots or coloured.
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const std::string binary = QUORVANE_BINARY_DIR;
const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/";
const std::string lascopy = binary + "/devtools/lascopy";
const std::string sylvagrid = binary + "/tools/sylvagrid/sylvagrid";
const std::string drapehue = binary + "/tools/drapehue/drapehue";

// The header box (six doubles from byte 179) of argv[1] times 1000 into argv[2].
const char* const scale_box =
  "import struct, sys\n"
  "b = bytearray(open(sys.argv[1], 'rb').read())\n"
  "v = struct.unpack_from('<6d', b, 179)\n"
  "struct.pack_into('<6d', b, 179, *[x * 1000 for x in v])\n"
  "open(sys.argv[2], 'wb').write(b)\n";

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

class UnreachableHeaderBox : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(dir.path().empty());
    for (const char* sub : {"good", "bad"}) ASSERT_EQ(testfiles::sh("mkdir -p '" + dir.file(sub) + "'"), 0);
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
    const std::string bad = dir.file("bad");
    ASSERT_EQ(testfiles::sh("cp '" + good + "/n.las' '" + good + "/img.tif' '" + good + "/r.txt' '" + bad + "/'"), 0);
    ASSERT_EQ(testfiles::run_python_script(scale_box, {good + "/t.las", bad + "/t.las"}, &out), 0) << out;
  }
  testfiles::ScratchDir dir{"input"};
};
} // namespace

TEST_F(UnreachableHeaderBox, EveryToolGivesTheOutputsOfTheSoundHeader)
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
    {{drapehue, "-i", "D/t.las", "-image", "D/img.tif", "-o", "D/d.las"}, {"d.las"}},
    // standard input, kept in memory for the second pass
    {{"/bin/sh", "-c", "'" + sylvagrid + "' -stdin -stored -max -step 5 -o D/s.asc < D/t.las"}, {"s_max.asc"}},
    {{"/bin/sh", "-c", "'" + lascopy + "' -stdin D/piped.las < D/t.las"}, {"piped.las"}},
    // points passed on to standard output (with the header as read) while they are gridded
    {{"/bin/sh", "-c", "'" + sylvagrid + "' -i D/t.las -pipe_on -max -step 5 -o D/po.asc > /dev/null"}, {"po_max.asc"}},
  };
  for (const auto& c : cases)
  {
    std::string line;
    for (size_t i = 1; i < c.argv.size(); i++) line += " " + c.argv[i];
    SCOPED_TRACE(line);
    for (const char* sub : {"good", "bad"})
    {
      std::vector<std::string> argv = c.argv;
      for (std::string& a : argv)
        for (size_t at = a.find("D/"); at != std::string::npos; at = a.find("D/", at + 1))
          if (at == 0 || a[at - 1] == ' ') a.replace(at, 1, dir.file(sub));
      std::string err;
      EXPECT_EQ(testfiles::run_program(argv, nullptr, &err), 0) << sub << "\n" << err;
      EXPECT_EQ(err.find("ERROR"), std::string::npos) << sub << "\n" << err;
      EXPECT_EQ(err.find("overflow"), std::string::npos) << sub << "\n" << err;
      // the sound header says nothing; the other one is named once, however
      // often the tool opens the file
      const size_t named = err.find("WARNING: bounding box [ 6.32");
      EXPECT_EQ(named != std::string::npos, std::string(sub) == "bad") << sub << "\n" << err;
      if (named != std::string::npos)
      {
        EXPECT_NE(err.find("cannot be expressed with scale factors 0.01 0.01 0.01", named), std::string::npos) << err;
        EXPECT_EQ(err.rfind("WARNING: bounding box [ 6.32"), named) << err;
      }
    }
    for (const std::string& name : c.outputs)
    {
      const std::string reference = testfiles::read_file(dir.file("good/" + name));
      EXPECT_FALSE(reference.empty()) << name;
      EXPECT_TRUE(testfiles::read_file(dir.file("bad/" + name)) == reference) << name;
    }
  }
}

// The one warning of a copy, and the points of the copy: those of the file.
TEST_F(UnreachableHeaderBox, CopyWarnsOnceAndKeepsEveryPoint)
{
  std::string err;
  ASSERT_EQ(testfiles::run_program({lascopy, dir.file("bad/t.las"), dir.file("bad/out.las")}, nullptr, &err), 0) << err;
  EXPECT_EQ(err,
            "WARNING: bounding box [ 6.32001e+08 5.34e+09 -140 / 6.32059e+08 5.34006e+09 30270 ] cannot be expressed with scale factors "
            "0.01 0.01 0.01 and offsets 632000 5.34e+06 0\n");
  const char* const compare =
    "import sys\n"
    "sys.path.insert(0, sys.argv[3])\n"
    "import lasfile\n"
    "a = lasfile.read(sys.argv[1]); b = lasfile.read(sys.argv[2])\n"
    "sys.exit(0 if len(a.points) == 2224 and a.points.tobytes() == b.points.tobytes() else 1)\n";
  std::string out;
  EXPECT_EQ(testfiles::run_python_script(compare, {dir.file("good/t.las"), dir.file("bad/out.las"), fixtures}, &out), 0) << out;
}
