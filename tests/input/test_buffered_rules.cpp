// A buffered tile under filters and transforms, as the tools run it. The
// tile's own points are the points the tile gives without the buffer, rule
// for rule, also for rules that keep state from point to point (counters,
// random draws, thinning cells and time slices, the last scan direction,
// registers, lines of a text file); the buffer points come after them. Every
// pass of a tool over the buffered tile sees the same points, and the area
// query takes the buffer points as read, as it takes the tile's own.
#include "tests/support/testfiles.hpp"
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
const std::string binary = QUORVANE_BINARY_DIR;
const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/";
const std::string lascopy = binary + "/devtools/lascopy";
const std::string sylvagrid = binary + "/tools/sylvagrid/sylvagrid";
const std::string drapehue = binary + "/tools/drapehue/drapehue";

// Two 100 x 100 lattices of 1 m side by side (t1.las x 0.5 .. 99.5, t2.las
// x 100.5 .. 199.5): a flight along the rows (the GPS time grows along each
// row, the scan direction flips from row to row), three returns, six classes
// and an I32 attribute "height"; values.txt holds one number per line.
const char* const make_tiles =
  "import sys, struct\n"
  "sys.path.insert(0, sys.argv[2])\n"
  "import numpy as np, lasfile\n"
  "def tile(path, x0):\n"
  "    n = 100\n"
  "    ix, iy = np.meshgrid(np.arange(n), np.arange(n))\n"
  "    ix, iy = ix.ravel(), iy.ravel()\n"
  "    las = lasfile.LasFile()\n"
  "    h = lasfile.new_header(1, (1, 2))\n"
  "    las.header = h\n"
  "    desc = bytearray(192)\n"
  "    desc[2] = 6\n"
  "    desc[3] = 8 | 16\n"
  "    desc[4:10] = b'height'\n"
  "    struct.pack_into('<3d', desc, 112, 0.01, 0.0, 0.0)\n"
  "    las.vlrs.append({'user_id': 'LASF_Spec', 'record_id': 4, 'description': b'', 'data': bytes(desc)})\n"
  "    p = np.zeros(n * n, dtype=lasfile.point_dtype(1, lasfile.BASE_SIZES[1] + 4))\n"
  "    p['X'] = (x0 + ix) * 100 + 50\n"
  "    p['Y'] = iy * 100 + 50\n"
  "    p['Z'] = ((ix * 7 + iy * 13 + x0) % 97) * 100 + 100\n"
  "    p['intensity'] = (ix * 31 + iy) % 1000\n"
  "    nr = 1 + (ix + iy) % 3\n"
  "    rn = 1 + (ix * 5 + iy) % nr\n"
  "    p['return_byte'] = rn | (nr << 3) | ((iy % 2) << 6)\n"
  "    p['classification_byte'] = 1 + (ix + 2 * iy) % 6\n"
  "    p['gps_time'] = (iy * 200 + x0 + ix) * 0.0037 + 1000.0\n"
  "    p['point_source_ID'] = 7\n"
  "    las.points = p\n"
  "    h['number_of_point_records'] = n * n\n"
  "    h['number_of_points_by_return'] = [int(np.sum(rn == i)) for i in range(1, 6)]\n"
  "    for a in 'xyz':\n"
  "        q = p[a.upper()] * 0.01\n"
  "        h['max_' + a] = float(q.max())\n"
  "        h['min_' + a] = float(q.min())\n"
  "    lasfile.write(path, las)\n"
  "tile(sys.argv[1] + '/t1.las', 0)\n"
  "tile(sys.argv[1] + '/t2.las', 100)\n"
  "open(sys.argv[1] + '/values.txt', 'w').write(''.join('%d\\n' % (i * 3 + 1) for i in range(30000)))\n";

// Prints "N M S T" for a file read without a buffer (argv[2]), the same file
// read with one (argv[3]) and the neighbour read alone in the buffer's
// rectangle (argv[4]): the first two point counts, 1 when the buffered
// file's first N points are the other file's points, byte for byte, and 1
// when the points after them are the neighbour's.
const char* const compare_points =
  "import sys\n"
  "sys.path.insert(0, sys.argv[1])\n"
  "import lasfile\n"
  "a = lasfile.read(sys.argv[2]).points\n"
  "b = lasfile.read(sys.argv[3]).points\n"
  "c = lasfile.read(sys.argv[4]).points\n"
  "n = len(a)\n"
  "print(n, len(b), int(len(b) >= n and b[:n].tobytes() == a.tobytes()), int(b[n:].tobytes() == c.tobytes()))\n";

// The rules that keep state, and rules that keep none (whose outputs the
// buffer never changed).
const char* const rules[] = {
  "-keep_every_nth 7",
  "-drop_every_nth 3",
  "-keep_random_fraction 0.4",
  "-keep_random_fraction 0.4 99",
  "-thin_with_grid 3",
  "-thin_points_with_time 0.05",
  "-thin_pulses_with_time 0.05",
  "-keep_scan_direction_change",
  "-keep_every_nth 5 -keep_class 2 -filter_or",
  "-translate_raw_xy_at_random 20 20",
  "-translate_register 0 1 -copy_register_into_z 0",
  "-load_attribute_from_text 0 D/values.txt",
  "-keep_every_nth 3 -filtered_transform -translate_z 1000",
  // stateless
  "-keep_class 2 3",
  "-translate_z 10 -scale_z 2",
};

class BufferedRules : public testing::Test
{
protected:
  void SetUp() override
  {
    if (access(lascopy.c_str(), X_OK) != 0 || access(sylvagrid.c_str(), X_OK) != 0) GTEST_SKIP() << "the tools are not built";
    std::string out;
    ASSERT_EQ(testfiles::run_python_script(make_tiles, {dir.path(), fixtures}, &out), 0) << out;
  }
  std::string with_dir(std::string s) const
  {
    for (size_t at; (at = s.find("D/")) != std::string::npos;) s.replace(at, 2, dir.path() + "/");
    return s;
  }
  // runs a command line (D/ standing for the folder) in the folder
  testfiles::ShellResult run(const std::string& command) const
  {
    return testfiles::run_shell("cd '" + dir.path() + "' && " + with_dir(command));
  }
  testfiles::ScratchDir dir{"input"};
};
} // namespace

// lascopy: for each rule and path, each tile's own points with the buffer are
// its points without it, and the buffer points after them are what the rule
// gives for the neighbour read alone in the buffer's rectangle (the tile's
// box grown by 10 m; the rectangle's upper edges keep no point).
TEST_F(BufferedRules, TheTilesOwnPointsAreThoseWithoutTheBuffer)
{
  const char* const paths[] = {"", "-stored"};
  const char* const tiles[][3] = {{"t1", "t2", "-9.5 -9.5 109.5 109.5"}, {"t2", "t1", "90.5 -9.5 209.5 109.5"}};
  int n = 0;
  for (const char* rule : rules)
  {
    for (const char* path : paths)
    {
      for (const auto& t : tiles)
      {
        const std::string tag = std::to_string(n++);
        const std::string common = " -i " + std::string(t[0]) + ".las " + path + " " + rule;
        const testfiles::ShellResult plain = run("'" + lascopy + "'" + common + " -o n" + tag + ".las");
        ASSERT_EQ(plain.status, 0) << rule << " " << path << ": " << plain.err;
        const testfiles::ShellResult buffered =
          run("'" + lascopy + "'" + common + " -neighbors " + t[1] + ".las -buffered 10 -o b" + tag + ".las");
        ASSERT_EQ(buffered.status, 0) << rule << " " << path << ": " << buffered.err;
        const testfiles::ShellResult neighbour =
          run("'" + lascopy + "' -i " + t[1] + ".las " + path + " " + rule + " -inside " + t[2] + " -o r" + tag + ".las");
        ASSERT_EQ(neighbour.status, 0) << rule << " " << path << ": " << neighbour.err;
        std::string out;
        ASSERT_EQ(testfiles::run_python_script(compare_points, {fixtures, dir.file("n" + tag + ".las"), dir.file("b" + tag + ".las"),
                                                                dir.file("r" + tag + ".las")},
                                               &out),
                  0);
        std::istringstream s(out);
        long own = -1, all = -1, same = -1, buffer = -1;
        s >> own >> all >> same >> buffer;
        EXPECT_EQ(same, 1) << rule << " " << path << " " << t[0] << ": " << out;
        EXPECT_EQ(buffer, 1) << rule << " " << path << " " << t[0] << ": " << out;
        EXPECT_GT(all, own) << rule << " " << path << " " << t[0] << ": the buffer is missing";
      }
    }
  }
}

// An ASCII grid: its size, lower left corner and cell values by row.
struct AscGrid
{
  int ncols = 0, nrows = 0;
  double xll = 0, yll = 0, cell = 0;
  std::vector<std::vector<std::string>> rows;
};

AscGrid read_asc(const std::string& text)
{
  AscGrid g;
  std::istringstream s(text);
  std::string key, nodata;
  s >> key >> g.ncols >> key >> g.nrows >> key >> g.xll >> key >> g.yll >> key >> g.cell >> key >> nodata;
  for (int r = 0; r < g.nrows; r++)
  {
    g.rows.emplace_back(g.ncols);
    for (int c = 0; c < g.ncols; c++) s >> g.rows.back()[c];
  }
  return g;
}

// sylvagrid reads a buffered tile twice (counting cells, then filling them):
// both passes see the same points (it fails or leaves cells empty otherwise).
// The grid grows by the buffer's cells; the tile's cells hold the values of
// the run without the buffer (no cell holds points of both: the tiles and
// the cells line up).
TEST_F(BufferedRules, SylvagridsPassesSeeTheSamePoints)
{
  const char* const paths[] = {"", "-cores 2", "-stored"};
  int n = 0;
  for (const char* rule : rules)
  {
    for (const char* path : paths)
    {
      const std::string tag = std::to_string(n++);
      const std::string common = " -i t1.las t2.las " + std::string(path) + " " + rule + " -max -step 10 -oasc";
      const testfiles::ShellResult plain = run("'" + sylvagrid + "'" + common + " -odix _n" + tag);
      ASSERT_EQ(plain.status, 0) << rule << " " << path << ": " << plain.err;
      const testfiles::ShellResult buffered = run("'" + sylvagrid + "'" + common + " -buffered 10 -odix _b" + tag);
      EXPECT_EQ(buffered.status, 0) << rule << " " << path << ": " << buffered.err;
      for (const char* t : {"t1", "t2"})
      {
        const AscGrid a = read_asc(testfiles::read_file(dir.file(t + ("_n" + tag) + "_max.asc")));
        const AscGrid b = read_asc(testfiles::read_file(dir.file(t + ("_b" + tag) + "_max.asc")));
        ASSERT_EQ(b.nrows, a.nrows) << rule << " " << path << " " << t;
        const int first = (int)((a.xll - b.xll) / a.cell + 0.5);
        ASSERT_TRUE(first >= 0 && first + a.ncols <= b.ncols && b.ncols > a.ncols) << rule << " " << path << " " << t;
        for (int r = 0; r < a.nrows; r++)
          EXPECT_TRUE(std::equal(a.rows[r].begin(), a.rows[r].end(), b.rows[r].begin() + first)) << rule << " " << path << " " << t << " row " << r;
      }
    }
  }
}

// The area query takes the buffer points by their coordinates as read, as it
// takes the tile's own and as a merged read takes every point: with a
// transform the buffered tile keeps the points of the merged read (the area
// reaches 6 m into the buffer). The message counts the buffer points that
// the area and the filter leave.
TEST_F(BufferedRules, TheAreaTakesBufferPointsAsRead)
{
  const char* const cases[] = {"-translate_x 5", "-translate_x -7 -translate_y 3", "", "-keep_class 2 4 -translate_x 5"};
  const char* const count_points =
    "import sys\n"
    "sys.path.insert(0, sys.argv[1])\n"
    "import lasfile\n"
    "a = lasfile.read(sys.argv[2]).points\n"
    "b = lasfile.read(sys.argv[3]).points\n"
    "own = lasfile.read(sys.argv[4]).points\n"
    "def records(p):\n"
    "    return sorted(r.tobytes() for r in p)\n"
    "print(len(b) - len(own), int(records(a) == records(b)))\n";
  int n = 0;
  for (const char* rule : cases)
  {
    const std::string tag = std::to_string(n++);
    const std::string area = std::string(" ") + rule + " -inside 80 30 106 70";
    ASSERT_EQ(run("'" + lascopy + "' -i t1.las t2.las -merged" + area + " -o m" + tag + ".las").status, 0);
    ASSERT_EQ(run("'" + lascopy + "' -i t1.las" + area + " -o own" + tag + ".las").status, 0);
    const testfiles::ShellResult r = run("'" + lascopy + "' -i t1.las -neighbors t2.las -buffered 10" + area + " -o b" + tag + ".las");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string out;
    ASSERT_EQ(testfiles::run_python_script(count_points, {fixtures, dir.file("m" + tag + ".las"), dir.file("b" + tag + ".las"),
                                                          dir.file("own" + tag + ".las")},
                                           &out),
              0);
    std::istringstream s(out);
    long added = -1, same = -1;
    s >> added >> same;
    EXPECT_EQ(same, 1) << rule << ": the buffered tile keeps other points than the merged read";
    EXPECT_GT(added, 0) << rule;
    EXPECT_NE(r.err.find("LASreaderBuffered: adding " + std::to_string(added) + " buffer points.\n"), std::string::npos) << rule << ": " << r.err;
  }
}
