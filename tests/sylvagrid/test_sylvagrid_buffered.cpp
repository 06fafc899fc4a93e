// sylvagrid -buffered over a lattice of tiles: the neighbours of each tile
// are found by boxes (the list's, else the headers', each header read once),
// in one process and in the children of -cores, so that a tile is opened a
// number of times that does not grow with the number of tiles; the rasters
// stay those of one process.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

using namespace sylvagrid_run;

namespace
{
size_t count_of(const std::string& text, const std::string& what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}
} // namespace

// The opens of two tiles (a corner and one inside) are counted, not timed: a
// run that looks at every other tile's header for each tile opens each about
// three times per tile of the run (about 300 here); found by boxes, a tile is
// opened by the tiles within the buffer of it only.
TEST(SylvagridBuffered, EachTileIsOpenedByTheTilesNearItOnly)
{
  if (run("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string dir = fresh_dir("buffered_opens");
  ASSERT_EQ(0, run(python + " " + fixtures + "make_tile_grid.py " + dir + "/tiles 10 10 --size 10 --points 30"));
  const std::string grid = " -buffered 5 -step 5 -max -oasc -odir ";
  std::string err;
  ASSERT_EQ(0, run("mkdir -p " + dir + "/one && " + program + " -lof " + dir + "/tiles/boxed.lof" + grid + dir + "/one", &err)) << err;
  struct Row
  {
    const char* list;
    const char* cores;
  } rows[] = {{"plain", ""}, {"boxed", ""}, {"plain", " -cores 3"}, {"boxed", " -cores 3"}};
  int k = 0;
  for (const Row& r : rows)
  {
    SCOPED_TRACE(std::string(r.list) + r.cores);
    const std::string out = dir + "/out" + std::to_string(k++);
    const std::string trace = out + ".trace";
    // the leak checker of sanitizer builds cannot run under ptrace
    ASSERT_EQ(0, run("mkdir -p " + out + " && ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat -o " + trace + " " + program + " -lof " +
                         dir + "/tiles/" + r.list + ".lof" + grid + out + r.cores,
                     &err))
        << err;
    const std::string text = read_file(trace);
    // its own run, its header, and a few opens by each of its (at most 8) neighbours
    EXPECT_LE(count_of(text, "/t00099.las\""), 40u);
    EXPECT_LE(count_of(text, "/t00044.las\""), 60u);
    EXPECT_GE(count_of(text, "/t00044.las\""), 9u);  // its neighbours do read it
    EXPECT_EQ(0, run("diff -r " + dir + "/one " + out));
  }
}

// An input whose list line gives a box, with neighbour files that none gives:
// the neighbours are looked up by the box the buffered reader queries them
// with (the input's header box), and an input that none of them reaches is
// still read as buffered (no buffer point, the original-counts record), as
// when the input is named with -i. Three 10 m tiles side by side; a line with
// the tile's own box, and a line whose box lies 5 m west of it.
TEST(SylvagridBuffered, BoxedListsFindNeighboursWithoutBoxesByTheInputsHeader)
{
  const std::string dir = fresh_dir("buffered_boxed_line");
  ASSERT_EQ(0, run(python + " " + fixtures + "make_tile_grid.py " + dir + " 3 1 --size 10 --points 50"));
  const std::string t0 = dir + "/t00000.las", t1 = dir + "/t00001.las", t2 = dir + "/t00002.las";
  write_text(dir + "/own.lof", "0,50,500000,5400000,500009.99,5400009.99," + t0 + "\n");
  write_text(dir + "/stale.lof", "0,50,499995,5400000,500004.99,5400009.99," + t0 + "\n");
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  struct Row
  {
    const char* list;
    std::string neighbor;
    const char* message;
  } rows[] = {
    {"own", t2, "adding 0 buffer points"},    // out of reach of every neighbour
    {"stale", t1, "adding 10 buffer points"}, // the neighbour reaches the tile, not the line's box
  };
  int k = 0;
  for (const Row& r : rows)
  {
    SCOPED_TRACE(r.list);
    const std::string out = dir + "/out" + std::to_string(k++);
    ASSERT_EQ(0, run("mkdir -p " + out + "/i " + out + "/lof " + out + "/cores"));
    const std::string buffered = " -neighbors " + r.neighbor + " -buffered 2 -use_orig_bb -step 1 -max -oasc -odir ";
    std::string err;
    ASSERT_EQ(0, run(program + " -i " + t0 + buffered + out + "/i", &err)) << err;
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
    ASSERT_EQ(0, run(program + " -lof " + dir + "/" + r.list + ".lof" + buffered + out + "/lof", &err)) << err;
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
    // one input: -cores runs it in one process
    ASSERT_EQ(0, run(program + " -lof " + dir + "/" + r.list + ".lof" + buffered + out + "/cores -cores 2", &err)) << err;
    EXPECT_EQ(0, run("diff -r " + out + "/i " + out + "/lof && diff -r " + out + "/i " + out + "/cores"));
    // lascopy writes the tile with the same buffer and original-counts record
    const std::string copy = " -neighbors " + r.neighbor + " -buffered 2 -o ";
    ASSERT_EQ(0, run(lascopy + " -i " + t0 + copy + out + "/i.las", &err)) << err;
    ASSERT_EQ(0, run(lascopy + " -lof " + dir + "/" + r.list + ".lof" + copy + out + "/lof.las", &err)) << err;
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
    EXPECT_EQ(0, run("cmp " + out + "/i.las " + out + "/lof.las"));
  }
}

// A boxed list whose boxes put one tile (1 km east of the others) out of
// reach of every other tile: that tile is still read as buffered, with no
// buffer point and the original-counts record, as when it is named with -i
// beside neighbours that do not reach it; -use_orig_bb then gives it its own
// raster in one process as under -cores, wherever it stands in the list. The
// tiles that reach each other keep their buffers.
TEST(SylvagridBuffered, ABoxedTileThatNoNeighbourReachesIsBufferedAsWithI)
{
  const std::string dir = fresh_dir("buffered_boxed_island");
  ASSERT_EQ(0, run(python + " " + fixtures + "make_tile_grid.py " + dir + "/near 2 1 --size 10 --points 50"));
  ASSERT_EQ(0, run(python + " " + fixtures + "make_tile_grid.py " + dir + "/far 1 1 --size 10 --points 50 --origin 501000 5400000 --prefix f"));
  const std::string t0 = dir + "/near/t00000.las", t1 = dir + "/near/t00001.las", far = dir + "/far/f00000.las";
  ASSERT_EQ(0, run("cat " + dir + "/near/boxed.lof " + dir + "/far/boxed.lof > " + dir + "/last.lof && cat " + dir +
                   "/far/boxed.lof " + dir + "/near/boxed.lof > " + dir + "/first.lof"));
  const std::string grid = " -buffered 5 -use_orig_bb -step 5 -max -oasc -odir ";
  std::string err;
  // each tile named with -i beside the other two
  ASSERT_EQ(0, run("mkdir " + dir + "/i && " + program + " -i " + far + " -neighbors " + t0 + " " + t1 + grid + dir + "/i", &err)) << err;
  EXPECT_NE(err.find("adding 0 buffer points"), std::string::npos) << err;
  ASSERT_EQ(0, run(program + " -i " + t0 + " -neighbors " + t1 + " " + far + grid + dir + "/i", &err)) << err;
  ASSERT_EQ(0, run(program + " -i " + t1 + " -neighbors " + t0 + " " + far + grid + dir + "/i", &err)) << err;
  for (const char* list : {"last", "first"})
    for (const char* cores : {"", " -cores 2"})
    {
      SCOPED_TRACE(std::string(list) + cores);
      const std::string out = dir + "/" + list + (cores[0] ? "_cores" : "");
      ASSERT_EQ(0, run("mkdir " + out + " && " + program + " -lof " + dir + "/" + list + ".lof" + grid + out + cores, &err)) << err;
      EXPECT_EQ(err.find("no original information"), std::string::npos) << err;
      EXPECT_EQ(0, run("diff -r " + dir + "/i " + out));
    }
  // lascopy writes the tile with the same original-counts record as with -i
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  ASSERT_EQ(0, run(lascopy + " -i " + far + " -neighbors " + t0 + " " + t1 + " -buffered 5 -o " + dir + "/i.las", &err)) << err;
  ASSERT_EQ(0, run(lascopy + " -lof " + dir + "/first.lof -buffered 5 -o " + dir + "/lof.las", &err)) << err;
  EXPECT_NE(err.find("adding 0 buffer points"), std::string::npos) << err;
  EXPECT_EQ(0, run("cmp " + dir + "/i.las " + dir + "/lof.las"));
  run("rm -rf '" + dir + "'");
}
