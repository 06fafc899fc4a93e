// Area queries on the coordinates the reader delivers: points moved onto
// another quantum (-reoffset to an offset off the file's quantum, -rescale,
// a merged list of files with other scale factors) are kept by an area or a
// grid window wherever they are delivered, not where the file stores them,
// also when the file's box or its spatial index lies just outside the area.
// The counts are checked against numpy's rounding of the stored integers.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";

std::string read_all(const std::string& path)
{
  return testfiles::read_file(path);
}

// The values of an ASCII grid's cells that hold points, summed.
long grid_sum(const std::string& asc)
{
  std::istringstream in(read_all(asc));
  std::string word;
  for (int i = 0; i < 12 && in >> word;) i++;   // six header lines of two words
  long sum = 0;
  double v;
  while (in >> v)
    if (v != -9999) sum += (long)v;
  return sum;
}

std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Writes into argv[1]: r.las (600 random points, scale 0.01, offset 0) and a
// copy with its spatial index (indexed/r.las, indexed/r.lax), and
// queries.txt: per line the reader options, then " | " and numpy's count of
// the points that the area keeps as delivered. The areas lie just beside
// the file's box (within a quantum), across it, and well inside.
const char* const make_queries = R"(
import json, os, subprocess, sys
import numpy as np
d, fixtures = sys.argv[1], sys.argv[2]
rng = np.random.default_rng(82)
X = rng.integers(1000, 3001, 600); Y = rng.integers(5000, 7001, 600)
pts = [[int(x), int(y), 0, 0, 1, 1] for x, y in zip(X, Y)]
json.dump({"scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0], "points": pts}, open(d + "/r.json", "w"))
subprocess.check_call([sys.executable, fixtures + "make_points_las.py", d + "/r.json", d + "/r.las"])
os.makedirs(d + "/indexed", exist_ok=True)
subprocess.check_call(["cp", d + "/r.las", d + "/indexed/r.las"])
subprocess.check_call([sys.executable, fixtures + "make_lax.py", d + "/indexed/r.las", d + "/indexed/r.lax", "--levels", "4", "--max-points", "20"])
def delivered(v, offset):
    # the reader's rounding of the stored value onto the new offset's quantum
    q = (v * 0.01 + 0.0 - offset) / 0.01
    return 0.01 * np.where(q >= 0, np.floor(q + 0.5), np.ceil(q - 0.5)) + offset
out = open(d + "/queries.txt", "w")
for ox, oy in [(0.123, 0.456), (0.005, -0.005), (1.23, 4.56)]:
    x, y = delivered(X, ox), delivered(Y, oy)
    lo_x, hi_x, lo_y, hi_y = X.min() * 0.01, X.max() * 0.01, Y.min() * 0.01, Y.max() * 0.01
    rects = [(hi_x + 0.001, lo_y, hi_x + 0.5, hi_y + 1), (lo_x - 0.5, lo_y, lo_x - 0.001, hi_y + 1),
             (lo_x, hi_y + 0.001, hi_x + 1, hi_y + 0.5), (lo_x - 1, lo_y - 0.5, hi_x, lo_y - 0.001),
             (15.0, 55.0, 25.0, 65.0)]
    for r in rects:
        keep = (x >= r[0]) & (x < r[2]) & (y >= r[1]) & (y < r[3])
        out.write("-reoffset %r %r 0 -inside %r %r %r %r | %d\n" % (ox, oy, r[0], r[1], r[2], r[3], keep.sum()))
    for c in [(hi_x + 0.004, (lo_y + hi_y) / 2, 0.0045), (20.0, 60.0, 3.0)]:
        keep = (x - c[0]) ** 2 + (y - c[1]) ** 2 < c[2] ** 2
        out.write("-reoffset %r %r 0 -inside_circle %r %r %r | %d\n" % (ox, oy, c[0], c[1], c[2], keep.sum()))
    t = (np.float32(hi_x + 0.001), np.float32(lo_y), np.float32(2.0))
    ur = np.float32(t[0] + t[2]), np.float32(t[1] + t[2])
    keep = (x >= t[0]) & (x < ur[0]) & (y >= t[1]) & (y < ur[1])
    out.write("-reoffset %r %r 0 -inside_tile %r %r %r | %d\n" % (ox, oy, float(t[0]), float(t[1]), float(t[2]), keep.sum()))
)";

class DeliveredAreas : public testing::Test
{
protected:
  static std::string dir;
  static void SetUpTestSuite()
  {
    dir = fresh_dir("delivered_areas_" + std::to_string(getpid()));
    std::string out;
    ASSERT_EQ(testfiles::run_python_script(make_queries, {dir, fixtures}, &out), 0) << out;
  }
  static void TearDownTestSuite() { testfiles::remove_dir(dir); }

  // A LAS file of the points (x, y) in hundredths or thousandths.
  static void write_las(const std::string& name, double scale, const std::vector<std::pair<int, int>>& xy)
  {
    std::ostringstream json;
    json << "{\"scale\": [" << scale << ", " << scale << ", " << scale << "], \"offset\": [0, 0, 0], \"points\": [";
    for (size_t i = 0; i < xy.size(); i++) json << (i ? ", " : "") << "[" << xy[i].first << ", " << xy[i].second << ", 0, 0, 1, 1]";
    json << "]}";
    write_text(dir + "/" + name + ".json", json.str());
    ASSERT_EQ(run_program({python, fixtures + "make_points_las.py", dir + "/" + name + ".json", dir + "/" + name}), 0);
  }
};
std::string DeliveredAreas::dir;

// Every query, on the file alone and with its spatial index, keeps the points
// that numpy finds inside the area at their delivered coordinates; the round
// offset (1.23, 4.56) moves no point and is the twin of the two others.
TEST_F(DeliveredAreas, LascopyKeepsWhatIsDeliveredInsideTheArea)
{
  const std::vector<std::string> queries = lines_of(read_all(dir + "/queries.txt"));
  ASSERT_EQ(queries.size(), 24u);
  for (const char* input : {"/r.las", "/indexed/r.las"})
  {
    for (const std::string& q : queries)
    {
      const size_t bar = q.find(" | ");
      std::vector<std::string> argv = {lascopy, "-i", dir + input};
      std::istringstream words(q.substr(0, bar));
      std::string w;
      while (words >> w) argv.push_back(w);
      for (const char* more : {"-otxt", "-oparse", "xy", "-stdout"}) argv.push_back(more);
      std::string out, err;
      ASSERT_EQ(run_program(argv, &out, &err), 0) << q << err;
      EXPECT_EQ(std::to_string(lines_of(out).size()), q.substr(bar + 3)) << input << ": " << q;
    }
  }
}

// Points 10.00 to 10.04 at y 20 are delivered at 10.003 to 10.043 under the
// offset 0.123: the area beyond the file's box keeps 10.043, and a grid over
// the delivered box counts all five (a step that puts no point on a line).
TEST_F(DeliveredAreas, ReoffsetPointsBesideTheStoredBox)
{
  write_las("ro.las", 0.01, {{1000, 2000}, {1001, 2000}, {1002, 2000}, {1003, 2000}, {1004, 2000}});
  std::string out, err;
  ASSERT_EQ(run_program({lascopy, "-i", dir + "/ro.las", "-reoffset", "0.123", "0.123", "0", "-inside", "10.041", "20.0", "10.05", "20.01", "-otxt",
                         "-oparse", "xy", "-stdout"},
                        &out, &err),
            0)
    << err;
  EXPECT_EQ(lines_of(out).size(), 1u) << out;
  for (const bool use_bb : {true, false})
  {
    const std::string base = dir + (use_bb ? "/ro_bb" : "/ro");
    std::vector<std::string> argv = {program, "-i", dir + "/ro.las", "-reoffset", "0.123", "0.123", "0", "-step", "0.007", "-all", "-o", base + ".asc"};
    if (use_bb) argv.push_back("-use_bb");
    ASSERT_EQ(run_program(argv, nullptr, &err), 0) << err;
    EXPECT_EQ(grid_sum(base + "_all.asc"), 5) << use_bb;
  }
}

// Files of other scale factors merged: the points of mb.las at y 0.696 are
// delivered at 0.70 in the merged quantum (0.01), so the window whose lower
// edge is 0.7 holds them in the cell the whole grid gives them; the sheet
// below holds only the point at 0.69. Same-scale files (the twin) as before.
TEST_F(DeliveredAreas, MergedFilesOfOtherScalesInGridWindows)
{
  write_las("ma.las", 0.01, {{140, 70}, {96, 69}});
  write_las("mb.las", 0.001, {{1165, 696}, {1150, 696}, {1285, 696}});
  write_las("mc.las", 0.01, {{117, 70}, {115, 69}, {129, 70}});
  const struct
  {
    const char* second;
    const char* window[8];
    const char* rows;   // the rows of the grid, top first
  } cases[] = {
    {"mb.las", {}, "3 1\n1 -9999\n"},
    {"mb.las", {"-ll", "0.7", "0.7", "-ncols", "2", "-nrows", "2"}, "-9999 -9999\n3 1\n"},
    {"mb.las", {"-ll", "0.7", "0", "-ncols", "2", "-nrows", "1"}, "1 -9999\n"},
    {"mc.las", {}, "2 1\n2 -9999\n"},
    {"mc.las", {"-ll", "0.7", "0.7", "-ncols", "2", "-nrows", "2"}, "-9999 -9999\n2 1\n"},
    {"mc.las", {"-ll", "0.7", "0", "-ncols", "2", "-nrows", "1"}, "2 -9999\n"},
  };
  int n = 0;
  for (const auto& c : cases)
  {
    const std::string base = dir + "/merged" + std::to_string(n++);
    std::vector<std::string> argv = {program, "-i", dir + "/ma.las", dir + "/" + c.second, "-merged", "-step", "0.7", "-all", "-o", base + ".asc"};
    for (const char* w : c.window)
      if (w) argv.push_back(w);
    std::string err;
    ASSERT_EQ(run_program(argv, nullptr, &err), 0) << err;
    const std::string asc = read_all(base + "_all.asc");
    const size_t rows = asc.find("NODATA_value -9999\n");
    ASSERT_NE(rows, std::string::npos) << asc;
    EXPECT_EQ(asc.substr(rows + 19), c.rows) << c.second << " " << (c.window[0] ? c.window[0] : "whole") << " " << (c.window[1] ? c.window[1] : "");
  }
}
} // namespace
