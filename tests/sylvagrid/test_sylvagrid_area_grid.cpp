// The grid of an area query: a rectangle or a circle on cell edges is
// covered by exactly its cells, grid options narrow the area (never widen
// it), a buffered input keeps the area's points, a corner on an offset grid
// stays, and rescaled points stay on the grid. Every raster is compared with
// numpy's count of the area's points per cell.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
// Points at every whole metre from 0 to 100 in x and y (g.las), the same
// split at x = 50 into a.las (west) and b.las (east).
void make_lattice(const std::string& dir)
{
  const char* script = R"(
import json, sys
d = sys.argv[1]
def write(name, keep):
    pts = [[x * 100, y * 100, 500, 10, 1, 1] for x in range(101) for y in range(101) if keep(x)]
    json.dump({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0], "points": pts}, open(d + "/" + name + ".json", "w"))
write("g", lambda x: True)
write("a", lambda x: x < 50)
write("b", lambda x: x >= 50)
)";
  write_text(dir + "/lattice.py", script);
  ASSERT_EQ(run(python + " " + dir + "/lattice.py " + dir), 0);
  for (const char* name : {"g", "a", "b"})
    ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir + "/" + name + ".json " + dir + "/" + name + ".las"), 0);
}

std::string read_text(const std::string& path)
{
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

// The size line of an ASCII grid ("ncols 4\nnrows 4\n...").
std::string grid_size(const std::string& asc)
{
  std::istringstream in(read_text(asc));
  std::string a, b, c, d;
  in >> a >> b >> c >> d;
  return b + "x" + d;
}

// numpy's count of the area's points in every cell against the raster.
int oracle(const std::string& dir, const std::string& spec, std::string* report)
{
  write_text(dir + "/oracle.json", spec);
  const std::string log = dir + "/oracle.txt";
  const int code = run(python + " " + fixtures + "area_grid_oracle.py " + dir + "/oracle.json >'" + log + "' 2>&1");
  *report = read_text(log);
  return code;
}

class SylvagridAreaGrid : public testing::Test
{
protected:
  static std::string dir;
  static void SetUpTestSuite()
  {
    // a folder of this process's own: ctest runs the tests side by side
    dir = fresh_dir("area_grid_" + std::to_string(getpid()));
    make_lattice(dir);
  }
  void SetUp() override
  {
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  }
};
std::string SylvagridAreaGrid::dir;
} // namespace

TEST_F(SylvagridAreaGrid, GridsOfAreasAndGridOptionsCountOnlyTheAreasPoints)
{
  struct Row
  {
    const char* what;
    const char* inputs;
    const char* options;
    const char* size;
    const char* area;   // the oracle's area
    const char* files;  // the oracle's files
  };
  const char* g = R"([{"las": "@/g.las"}])";
  // a's points and those of b within 20 of a's box (x up to 49)
  const char* ab = R"([{"las": "@/a.las"}, {"las": "@/b.las", "within": [-20, -20, 69, 120]}])";
  const Row rows[] = {
    {"rectangle on cell edges", "g.las", "-inside 20 20 60 60", "4x4", R"({"rectangle": [20, 20, 60, 60]})", g},
    {"rectangle with -use_bb", "g.las", "-inside 20 20 60 60 -use_bb", "4x4", R"({"rectangle": [20, 20, 60, 60]})", g},
    {"rectangle in a larger grid", "g.las", "-inside 20 20 60 60 -ll 20 20 -ncols 5 -nrows 5", "5x5",
     R"({"rectangle": [20, 20, 60, 60]})", g},
    {"rectangle narrowed by -ll", "g.las", "-inside 20 20 60 60 -ll 30 30", "3x3", R"({"rectangle": [20, 20, 60, 60]})", g},
    {"rectangle narrowed by -ncols -nrows", "g.las", "-inside 20 20 60 60 -ncols 2 -nrows 3", "2x3",
     R"({"rectangle": [20, 20, 60, 60]})", g},
    {"rectangle off the cell edges", "g.las", "-inside 25 25 65 65 -use_bb", "5x5", R"({"rectangle": [25, 25, 65, 65]})", g},
    {"circle with -use_bb", "g.las", "-inside_circle 50 50 15 -use_bb", "4x4", R"({"circle": [50, 50, 15]})", g},
    {"circle on grid lines", "g.las", "-inside_circle 50 50 50", "10x10", R"({"circle": [50, 50, 50]})", g},
    {"circle in a larger grid", "g.las", "-inside_circle 50 50 50 -ll 0 0 -ncols 11 -nrows 11", "11x11",
     R"({"circle": [50, 50, 50]})", g},
    // the twins: a tile, no area, a grid of the options alone
    {"tile", "g.las", "-inside_tile 20 20 40", "4x4", R"({"tile": [20, 20, 40]})", g},
    {"tile with -use_bb", "g.las", "-inside_tile 20 20 40 -use_bb", "4x4", R"({"tile": [20, 20, 40]})", g},
    {"no area: a point on the maximum gets its cell", "g.las", "", "11x11", "{}", g},
    {"no area with -use_bb", "g.las", "-use_bb", "11x11", "{}", g},
    {"no area, grid of the options", "g.las", "-ll 20 20 -ncols 3 -nrows 3", "3x3", "{}", g},
    {"merged rectangle with -use_bb", "a.las @/b.las -merged", "-inside 20 20 60 60 -use_bb", "4x4",
     R"({"rectangle": [20, 20, 60, 60]})", R"([{"las": "@/a.las"}, {"las": "@/b.las"}])"},
    // buffered: the area's points of the file and of its buffer
    {"buffered circle", "a.las -neighbors @/b.las -buffered 20", "-inside_circle 50 50 15", "4x4", R"({"circle": [50, 50, 15]})", ab},
    {"buffered rectangle with -use_bb", "a.las -neighbors @/b.las -buffered 20", "-inside 40 0 70 50 -use_bb", "3x5",
     R"({"rectangle": [40, 0, 70, 50]})", ab},
    {"buffered tile", "a.las -neighbors @/b.las -buffered 20", "-inside_tile 40 40 20", "2x2", R"({"tile": [40, 40, 20]})", ab},
    {"buffered without an area", "a.las -neighbors @/b.las -buffered 20", "", "7x11", "{}", ab},
    // a tile whose upper edge is not on the files' quantum of 0.01: the
    // points at 20 and 60 lie inside it, on every path
    {"tile edge off the quantum", "g.las", "-inside_tile 0 0 20.005", "3x3", R"({"tile": [0, 0, 20.005]})", g},
    {"stored tile edge off the quantum", "g.las -stored", "-inside_tile 0 0 20.005", "3x3", R"({"tile": [0, 0, 20.005]})", g},
    {"merged tile edge off the quantum", "a.las @/b.las -merged", "-inside_tile 40 40 20.005", "3x3", R"({"tile": [40, 40, 20.005]})",
     R"([{"las": "@/a.las"}, {"las": "@/b.las"}])"},
    {"buffered tile edge off the quantum", "a.las -neighbors @/b.las -buffered 20", "-inside_tile 40 40 20.005", "3x3",
     R"({"tile": [40, 40, 20.005]})", ab},
  };
  auto at_dir = [](std::string s) {
    for (size_t k; (k = s.find('@')) != std::string::npos;) s.replace(k, 1, dir);
    return s;
  };
  int n = 0;
  for (const Row& row : rows)
  {
    const std::string out = dir + "/r" + std::to_string(n++);
    std::string err;
    const std::string command = program + " -i " + dir + "/" + at_dir(row.inputs) + " " + row.options +
                                " -step 10 -all -oasc -o " + out + ".asc";
    ASSERT_EQ(run(command, &err), 0) << row.what << "\n" << err;
    EXPECT_EQ(grid_size(out + "_all.asc"), row.size) << row.what;
    std::string report;
    EXPECT_EQ(oracle(dir, "{\"raster\": \"" + out + "_all.asc\", \"area\": " + row.area + ", \"files\": " + at_dir(row.files) + "}",
                     &report),
              0)
        << row.what << "\n" << report;
  }
}

// Under -cores every input is gridded by a child as one process grids it.
TEST_F(SylvagridAreaGrid, ChildrenOfCoresNarrowTheAreaToo)
{
  const std::string out = fresh_dir("area_grid_cores");
  std::string err;
  ASSERT_EQ(run(program + " -i " + dir + "/a.las " + dir + "/b.las -cores 2 -inside 20 20 60 60 -use_bb -step 10 -all -oasc -odir " +
                    out,
                &err),
            0)
      << err;
  for (const char* name : {"a", "b"})
  {
    std::string report;
    EXPECT_EQ(grid_size(out + "/" + name + "_all.asc"), "4x4") << name;
    EXPECT_EQ(oracle(out, "{\"raster\": \"" + out + "/" + name + "_all.asc\", \"area\": {\"rectangle\": [20, 20, 60, 60]}, \"files\": [{\"las\": \"" +
                              dir + "/" + name + ".las\"}]}",
                     &report),
              0)
        << name << "\n" << report;
  }
}

// A corner given on a grid whose origin is not exact in single precision
// stays where it is, and the far row keeps its points.
TEST_F(SylvagridAreaGrid, CornerOnAnOffsetGridStays)
{
  const std::string out = fresh_dir("area_grid_corner");
  write_text(out + "/pts.txt", "5 1.7 3\n5 6.7 3\n5 11.7 3\n");
  std::string err;
  ASSERT_EQ(run(program + " -i " + out + "/pts.txt -iparse xyz -step 10 -grid_ll 0 1.7 -ll 0 1.7 -ncols 1 -nrows 1 -all -o " + out +
                    "/out.asc",
                &err),
            0)
      << err;
  EXPECT_EQ(read_text(out + "/out_all.asc"), "ncols 1\nnrows 1\nxllcorner 0.000000\nyllcorner 1.700000\ncellsize 10.000000\nNODATA_value -9999\n2\n");

  // a projected grid: 40 x 30 points of 1 m, each in one of the 4 x 3 cells
  write_text(out + "/u.py", R"(
import json, sys
pts = [[230 + i * 100 + 50, 170 + j * 100 + 50, 500, 10, 1, 1] for i in range(40) for j in range(30)]
json.dump({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [470000, 5550000, 0], "points": pts}, open(sys.argv[1], "w"))
)");
  ASSERT_EQ(run(python + " " + out + "/u.py " + out + "/u.json && " + python + " " + fixtures + "make_points_las.py " + out + "/u.json " +
                out + "/u.las"),
            0);
  ASSERT_EQ(run(program + " -i " + out + "/u.las -step 10 -grid_ll 470002.3 5550001.7 -ll 470002.3 5550001.7 -ncols 4 -nrows 3 -all -o " +
                    out + "/u.asc",
                &err),
            0)
      << err;
  std::string report;
  EXPECT_EQ(oracle(out, "{\"raster\": \"" + out + "/u_all.asc\", \"grid_ll\": [470002.3, 5550001.7], \"complete\": true, \"files\": [{\"las\": \"" +
                            out + "/u.las\"}]}",
                   &report),
            0)
      << report;
  EXPECT_NE(report.find("4 x 3 cells, 1200 points"), std::string::npos) << report;
}

// A tile smaller than one quantum keeps the point that lies in it, in one
// process and in the children of -cores; a tile edge off the quantum keeps
// its strip there too.
TEST_F(SylvagridAreaGrid, TilesOffTheQuantumKeepTheirPoints)
{
  const std::string out = fresh_dir("area_grid_tile_quantum");
  write_text(out + "/s.json", R"({"format": 1, "scale": [1, 1, 1], "offset": [0, 0, 0],
    "points": [[24, 13, 5, 10, 1, 1], [30, 30, 5, 10, 1, 1], [10, 10, 5, 10, 1, 1]]})");
  ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + out + "/s.json " + out + "/s.las"), 0);
  std::string err, report;
  ASSERT_EQ(run(program + " -i " + out + "/s.las -inside_tile 24 13 0.5 -step 1 -all -oasc -o " + out + "/s.asc", &err), 0) << err;
  EXPECT_EQ(grid_size(out + "/s_all.asc"), "1x1");
  EXPECT_EQ(oracle(out, "{\"raster\": \"" + out + "/s_all.asc\", \"area\": {\"tile\": [24, 13, 0.5]}, \"complete\": true, \"files\": [{\"las\": \"" +
                            out + "/s.las\"}]}",
                   &report),
            0)
      << report;
  EXPECT_NE(report.find("1 points"), std::string::npos) << report;

  ASSERT_EQ(run(program + " -i " + dir + "/a.las " + dir + "/b.las -cores 2 -inside_tile 40 40 20.005 -step 10 -all -oasc -odir " + out, &err),
            0)
      << err;
  for (const char* name : {"a", "b"})
  {
    EXPECT_EQ(grid_size(out + "/" + name + "_all.asc"), "3x3") << name;
    EXPECT_EQ(oracle(out, "{\"raster\": \"" + out + "/" + name + "_all.asc\", \"area\": {\"tile\": [40, 40, 20.005]}, \"complete\": true, "
                          "\"files\": [{\"las\": \"" + dir + "/" + name + ".las\"}]}",
                     &report),
              0)
        << name << "\n" << report;
  }
}

// At decimal steps an area whose maximum lies on a grid line ends at that
// line, although the quotient of the two decimals is a little above the
// whole number (393.6 / 65.6 is 6.000000000000001); a maximum just past the
// line keeps the cell it reaches. Integer steps are the twins.
TEST_F(SylvagridAreaGrid, DecimalStepsEndAreasOnTheirGridLines)
{
  const std::string out = fresh_dir("area_grid_decimal");
  // points every 8 m from 0 to 400
  write_text(out + "/l.py", R"(
import json, sys
pts = [[x * 800, y * 800, 500, 10, 1, 1] for x in range(51) for y in range(51)]
json.dump({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0], "points": pts}, open(sys.argv[1], "w"))
)");
  ASSERT_EQ(run(python + " " + out + "/l.py " + out + "/l.json && " + python + " " + fixtures + "make_points_las.py " + out + "/l.json " +
                out + "/l.las"),
            0);
  struct Row
  {
    const char* step;
    const char* options;
    const char* size;
    const char* area;
  };
  const Row rows[] = {
    {"65.6", "-inside 0 0 393.6 393.6", "6x6", R"({"rectangle": [0, 0, 393.6, 393.6]})"},
    {"65.6", "-inside_circle 196.8 196.8 196.8", "6x6", R"({"circle": [196.8, 196.8, 196.8]})"},
    {"3.3", "-inside 0 0 79.2 79.2", "24x24", R"({"rectangle": [0, 0, 79.2, 79.2]})"},
    {"0.3", "-inside 0 0 10.8 10.8", "36x36", R"({"rectangle": [0, 0, 10.8, 10.8]})"},
    {"65.6", "-inside 0 0 393.7 393.7", "7x7", R"({"rectangle": [0, 0, 393.7, 393.7]})"},
    {"2.5", "-inside 0 0 100 100", "40x40", R"({"rectangle": [0, 0, 100, 100]})"},
    {"10", "-inside_circle 200 200 200", "40x40", R"({"circle": [200, 200, 200]})"},
  };
  int n = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.step) + " " + row.options);
    const std::string base = out + "/o" + std::to_string(n++);
    std::string err, report;
    ASSERT_EQ(run(program + " -i " + out + "/l.las -step " + row.step + " " + row.options + " -all -oasc -o " + base + ".asc", &err), 0) << err;
    EXPECT_EQ(grid_size(base + "_all.asc"), row.size);
    EXPECT_EQ(oracle(out, "{\"raster\": \"" + base + "_all.asc\", \"area\": " + row.area + ", \"complete\": true, \"files\": [{\"las\": \"" + out +
                              "/l.las\"}]}",
                     &report),
              0)
        << report;
  }
}

// A lower left corner typed on a grid line (on the -grid_ll grid, or on the
// grid through 0) stays on it at decimal steps, where its quotient may fall
// a little short of the whole number (30.676 / 0.002 is 15337.999999999998);
// a corner off the line snaps down. A point on a grid line lies on it, in
// the cell above it, although its quotient may fall short the same way.
TEST_F(SylvagridAreaGrid, DecimalStepsKeepTypedCornersOnTheirGridLines)
{
  const std::string out = fresh_dir("area_grid_decimal_corner");
  write_text(out + "/p.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0],
    "points": [[10, 930, 300, 10, 1, 1], [10, 940, 300, 10, 1, 1], [10, 950, 300, 10, 1, 1], [10, 995, 300, 10, 1, 1],
               [10, 1000, 300, 10, 1, 1]]})");
  write_text(out + "/u.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [630000, 4834000, 0],
    "points": [[55, 35, 300, 10, 1, 1], [55, 45, 300, 10, 1, 1]]})");
  for (const char* name : {"p", "u"})
    ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + out + "/" + name + ".json " + out + "/" + name + ".las"), 0);
  struct Row
  {
    const char* input;
    const char* options;
    const char* grid_ll; // the oracle's grid origin
    const char* corner;  // the raster's lower left y
  };
  const Row rows[] = {
    {"p", "-step 0.3 -grid_ll 0 9.3 -ll 0 9.3", "[0, 9.3]", "9.300000"},
    {"p", "-step 3.3 -grid_ll 0 9.9 -ll 0 9.9", "[0, 9.9]", "9.900000"},
    {"u", "-step 0.1 -ll 630000.5 4834000.3", "[0, 0]", "4834000.300000"},
    // the twins: a corner whose quotient is not short, corners off the lines
    {"p", "-step 0.3 -ll 0 9.3", "[0, 0]", "9.300000"},
    {"p", "-step 0.3 -ll 0 9.31", "[0, 0]", "9.300000"},
    {"p", "-step 0.3 -ll 0 9.29", "[0, 0]", "9.000000"},
    {"p", "-step 0.5 -grid_ll 0 9.5 -ll 0 9.5", "[0, 9.5]", "9.500000"},
  };
  int n = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.input) + " " + row.options);
    const std::string base = out + "/o" + std::to_string(n++);
    std::string err, report;
    ASSERT_EQ(run(program + " -i " + out + "/" + row.input + ".las " + row.options + " -ncols 1 -nrows 1 -all -oasc -o " + base + ".asc", &err), 0)
        << err;
    const std::string asc = read_text(base + "_all.asc");
    EXPECT_NE(asc.find(std::string("\nyllcorner ") + row.corner + "\n"), std::string::npos) << asc;
    EXPECT_EQ(oracle(out, "{\"raster\": \"" + base + "_all.asc\", \"grid_ll\": " + row.grid_ll + ", \"files\": [{\"las\": \"" + out + "/" +
                              row.input + ".las\"}]}",
                     &report),
              0)
        << report;
  }
  // the window of the first row holds 9.3 (on its lower line), 9.4 and 9.5
  EXPECT_NE(read_text(out + "/o0_all.asc").find("\n3\n"), std::string::npos);

  // a mosaic of three -ll sheets of 5 x 5 cells at the geographic step
  // counts every point of a 20 x 60 lattice once: each sheet holds exactly
  // the points of its window (numpy counts each sheet)
  write_text(out + "/m.py", R"(
import json, sys
pts = [[2500 + 5000 * i, 6662500 + 5000 * j, 100000, 10, 1, 1] for i in range(20) for j in range(60)]
json.dump({"format": 1, "scale": [1e-7, 1e-7, 1e-5], "offset": [-81, 30, 0], "geographic": True, "points": pts}, open(sys.argv[1], "w"))
)");
  ASSERT_EQ(run(python + " " + out + "/m.py " + out + "/m.json && " + python + " " + fixtures + "make_points_las.py " + out + "/m.json " +
                out + "/m.las"),
            0);
  int total = 0;
  for (const char* lat : {"30.666", "30.676", "30.686"})
  {
    const std::string window = std::string("[-81.0, ") + lat + ", -80.99, " + std::to_string(std::atof(lat) + 0.01) + "]";
    const std::string base = out + "/sheet" + lat;
    std::string err, report;
    ASSERT_EQ(run(program + " -i " + out + "/m.las -step 0.002 -ll -81.000 " + lat + " -ncols 5 -nrows 5 -all -oasc -o " + base + ".asc", &err),
              0)
        << err;
    EXPECT_EQ(oracle(out, "{\"raster\": \"" + base + "_all.asc\", \"complete\": true, \"files\": [{\"las\": \"" + out + "/m.las\", \"within\": " +
                              window + "}]}",
                     &report),
              0)
        << lat << "\n" << report;
    int points = -1;
    const size_t at = report.find("cells, ");
    if (at != std::string::npos) points = std::atoi(report.c_str() + at + 7);
    EXPECT_EQ(points, 400) << lat << "\n" << report;
    total += points;
  }
  EXPECT_EQ(total, 1200);
}

// Points rounded to coarser scale factors (by -rescale, or by a merged reader
// over files of two scale factors) can lie past the header's box: the grid
// covers them. The twin: the file as it is.
TEST_F(SylvagridAreaGrid, RescaledPointsStayOnTheGrid)
{
  const std::string out = fresh_dir("area_grid_rescaled");
  // at 0.001: 19.995 and 9.995 become 20.00 and 10.00 at 0.01
  write_text(out + "/r.json", R"({"format": 1, "scale": [0.001, 0.001, 0.001], "offset": [0, 0, 0],
    "points": [[500, 500, 5000, 10, 1, 1], [19995, 5500, 5000, 10, 1, 1], [10000, 9995, 5000, 10, 1, 1]]})");
  write_text(out + "/s.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0],
    "points": [[50, 50, 500, 10, 1, 1], [1000, 300, 500, 10, 1, 1]]})");
  write_text(out + "/t.json", R"({"format": 1, "scale": [0.001, 0.001, 0.001], "offset": [-5000, -3000, 0],
    "points": [[1000, 1000, 5000, 10, 1, 1], [39995, 39995, 6000, 10, 1, 1]]})");
  for (const char* name : {"r", "s", "t"})
    ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + out + "/" + name + ".json " + out + "/" + name + ".las"), 0);
  struct Row
  {
    const char* inputs;
    const char* size;
    const char* files;
  };
  const Row rows[] = {
    {"r.las", "20x10", R"([{"las": "@/r.las"}])"},
    {"r.las -rescale 0.01 0.01 0.01", "21x11", R"([{"las": "@/r.las", "rescale": [0.01, 0.01]}])"},
    {"s.las @/r.las -merged", "21x11", R"([{"las": "@/s.las"}, {"las": "@/r.las", "rescale": [0.01, 0.01]}])"},
    // at 0.001 around an offset: -4960.005 becomes -4960.01 at 0.01, inside
    // the box, and no cell is added for it
    {"t.las", "8x8", R"([{"las": "@/t.las"}])"},
    {"t.las -rescale 0.01 0.01 0.01", "8x8", R"([{"las": "@/t.las", "rescale": [0.01, 0.01]}])"},
  };
  auto at_dir = [&out](std::string s) {
    for (size_t k; (k = s.find('@')) != std::string::npos;) s.replace(k, 1, out);
    return s;
  };
  int n = 0;
  for (const Row& row : rows)
  {
    const std::string base = out + "/o" + std::to_string(n++);
    std::string err, report;
    const char* step = row.inputs[0] == 't' ? " -step 5" : " -step 1";
    ASSERT_EQ(run(program + " -i " + out + "/" + at_dir(row.inputs) + step + " -all -oasc -o " + base + ".asc", &err), 0) << err;
    EXPECT_EQ(grid_size(base + "_all.asc"), row.size) << row.inputs;
    EXPECT_EQ(oracle(out, "{\"raster\": \"" + base + "_all.asc\", \"complete\": true, \"files\": " + at_dir(row.files) + "}", &report), 0)
        << row.inputs << "\n" << report;
  }
}

// Points on grid lines at decimal steps: each lies on its line, in the cell
// above or to the right of it, for a grid of the box, a window, an area and
// buffered tiles alike, also near 0 in a file offset far from it and at a
// corner or edge that a script summed to about 0; a sheet whose corner lies
// on the box's maximum holds the points there. lascopy -inside keeps what an
// area's grid counts. Every fixture holds its points exactly on their
// quantum. The twins: the same grids at integer steps (the coordinates times
// ten or a hundred), without the offset, and with edges typed as 0.
TEST_F(SylvagridAreaGrid, PointsOnDecimalGridLinesAreCountedOnce)
{
  const std::string out = fresh_dir("area_grid_lines");
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  // name, scale, offset x y, points
  struct Fixture
  {
    const char* name;
    const char* scale;
    const char* offset;
    const char* points;
  };
  const Fixture fixtures_[] = {
    {"a", "0.01", "0, 0", "[10, 15], [35, 15], [60, 15]"},
    {"a10", "0.01", "0, 0", "[100, 150], [350, 150], [600, 150]"},
    {"b", "0.01", "0, 0", "[60, 12], [85, 12], [86, 12], [100, 12]"},
    {"b100", "0.01", "0, 0", "[6000, 1200], [8500, 1200], [8600, 1200], [10000, 1200]"},
    {"d", "0.01", "0, 0", "[390, 10], [300, 10]"},
    {"d10", "0.01", "0, 0", "[3900, 100], [3000, 100]"},
    {"c", "0.001", "400000, 4400000", "[99999800, 100000000], [99999500, 100000000]"},
    {"e", "0.001", "-0.2, -1", "[502, 712], [502, 710], [500, 706]"},
    {"e1000", "0.001", "-0.2, -1", "[302200, -287000], [302200, -289000], [300200, -293000]"},
    // x 0.000 (twice), 0.500, 0.501 and y 0.25 of a file offset by 30.676:
    // the point at 0 is computed as -3.6e-15, the one at 0.5 as 0.4999999999999964
    {"z", "0.001", "30.676, 30.676", "[-30676, -30426], [-30676, -30426], [-30176, -30426], [-30175, -30426]"},
    {"z0", "0.001", "0, 0", "[0, 250], [0, 250], [500, 250], [501, 250]"},
    // x 0, -0.001, 0.1, -0.2 at y 0.05, for edges a script sums to about 0
    {"y", "0.001", "0, 0", "[0, 50], [-1, 50], [100, 50], [-200, 50]"},
    // x and y 0, 0.1, 0.2, 0.3, 0.3: the maximum 0.3 is 0.1 * 3 = 0.30000000000000004
    {"f", "0.01", "0, 0", "[0, 0], [10, 10], [20, 20], [30, 30], [30, 30]"},
    {"f10", "0.01", "0, 0", "[0, 0], [100, 100], [200, 200], [300, 300], [300, 300]"},
  };
  for (const Fixture& f : fixtures_)
  {
    std::string pts = f.points, rows;
    for (size_t k = 0; k < pts.size(); k++)
      if (pts[k] == ']') pts.insert(k, ", 300, 10, 1, 1"), k += 15;
    write_text(out + "/" + f.name + ".json", std::string("{\"format\": 1, \"scale\": [") + f.scale + ", " + f.scale + ", 0.01], \"offset\": [" +
                                                 f.offset + ", 0], \"points\": [" + pts + "]}");
    ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + out + "/" + f.name + ".json " + out + "/" + f.name + ".las"), 0) << f.name;
  }
  struct Row
  {
    const char* input;
    const char* options;
    int count;       // the points the raster counts
    const char* area; // lascopy's area option keeping the same points, or ""
  };
  const Row rows[] = {
    // (a) 0.6 is on the line 6 x 0.1: the grid of the box has its cell
    {"a", "-step 0.1", 3, ""},
    {"a", "-step 0.1 -use_bb", 3, ""},
    {"a", "-step 0.1 -ll 0.1 0.1", 3, ""},
    // the window of 5 cells ends at that line
    {"a", "-step 0.1 -ncols 5", 2, ""},
    {"a10", "-step 1 -use_bb", 3, ""},
    {"a10", "-step 1 -ncols 5", 2, ""},
    // (b) two windows meeting at the line 0.85: 1 + 3, one window of both 4
    {"b", "-step 0.05 -ll 0.5 0 -ncols 7 -nrows 7", 1, ""},
    {"b", "-step 0.05 -ll 0.85 0 -ncols 7 -nrows 7", 3, ""},
    {"b", "-step 0.05 -ll 0.5 0 -ncols 14 -nrows 7", 4, ""},
    {"b100", "-step 5 -ll 50 0 -ncols 7 -nrows 7", 1, ""},
    {"b100", "-step 5 -ll 85 0 -ncols 7 -nrows 7", 3, ""},
    // (d) an edge a few units in the last place above the line 3.9: the
    // point on it belongs to the sheet to the right
    {"d", "-step 0.3 -inside 1.2 0 3.9000000000000004 0.3", 1, "-inside 1.2 0 3.9000000000000004 0.3"},
    {"d", "-step 0.3 -inside 3.9000000000000004 0 6.6 0.3", 1, "-inside 3.9000000000000004 0 6.6 0.3"},
    {"d10", "-step 3 -inside 12 0 39 3", 1, "-inside 12 0 39 3"},
    {"d10", "-step 3 -inside 39 0 66 3", 1, "-inside 39 0 66 3"},
    // a circle whose extreme is on the line 499999.8 up to rounding holds no
    // point there
    {"c", "-step 0.3 -inside_circle 499999.5 4500000 0.30000000005", 1, "-inside_circle 499999.5 4500000 0.30000000005"},
    {"c", "-step 0.3 -inside_circle 499999.5 4500000 0.3000001", 2, "-inside_circle 499999.5 4500000 0.3000001"},
    // (e) a point below the upper edge whose quotient rounds onto its line
    // lies on the edge: the sheet above holds it
    {"e", "-step 0.002 -inside 0.296 -0.296 0.306 -0.288", 2, "-inside 0.296 -0.296 0.306 -0.288"},
    {"e", "-step 0.002 -inside 0.296 -0.288 0.306 -0.280", 1, "-inside 0.296 -0.288 0.306 -0.280"},
    {"e1000", "-step 2 -inside 296 -296 306 -288", 2, "-inside 296 -296 306 -288"},
    {"e1000", "-step 2 -inside 296 -288 306 -280", 1, "-inside 296 -288 306 -280"},
    // points on a line near 0 computed from a far offset lie on it: 2 and 2
    {"z", "-step 0.5 -ll 0 0 -ncols 1 -nrows 1", 2, ""},
    {"z", "-step 0.5 -ll 0.5 0 -ncols 1 -nrows 1", 2, ""},
    {"z", "-step 0.5 -inside 0 0 1 1", 4, "-inside 0 0 1 1"},
    {"z", "-step 0.5 -inside 0 0 0.5 1", 2, "-inside 0 0 0.5 1"},
    {"z0", "-step 0.5 -ll 0 0 -ncols 1 -nrows 1", 2, ""},
    {"z0", "-step 0.5 -ll 0.5 0 -ncols 1 -nrows 1", 2, ""},
    {"z0", "-step 0.5 -inside 0 0 1 1", 4, "-inside 0 0 1 1"},
    // a corner or an edge summed to +-5.6e-17 lies on the line 0, as the edge 0
    {"y", "-step 0.1 -ll -5.551115123125783e-17 0 -ncols 3 -nrows 1", 2, ""},
    {"y", "-step 0.1 -ll -0.3 -5.551115123125783e-17 -ncols 4 -nrows 1", 3, ""},
    {"y", "-step 0.1 -ll 0 0 -ncols 3 -nrows 1", 2, ""},
    {"y", "-step 0.1 -inside -0.3 0 5.551115123125783e-17 1", 2, "-inside -0.3 0 5.551115123125783e-17 1"},
    {"y", "-step 0.1 -inside 5.551115123125783e-17 0 0.3 1", 2, "-inside 5.551115123125783e-17 0 0.3 1"},
    {"y", "-step 0.1 -inside -0.3 0 0 1", 2, "-inside -0.3 0 0 1"},
    {"y", "-step 0.1 -inside 0 0 0.3 1", 2, "-inside 0 0 0.3 1"},
    // a sheet whose corner lies on the box's maximum holds the points there;
    // one beyond it is skipped
    {"f", "-step 0.1 -ll 0.1 0 -ncols 2 -nrows 4", 2, ""},
    {"f", "-step 0.1 -ll 0.3 0 -ncols 2 -nrows 4", 2, ""},
    {"f", "-step 0.1 -ll 0 0.3 -ncols 4 -nrows 2", 2, ""},
    {"f", "-step 0.1 -ll 0.4 0 -ncols 2 -nrows 4", 0, ""},
    {"f10", "-step 1 -ll 3 0 -ncols 2 -nrows 4", 2, ""},
    {"f10", "-step 1 -ll 0 3 -ncols 4 -nrows 2", 2, ""},
  };
  int n = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.input) + " " + row.options);
    const std::string base = out + "/o" + std::to_string(n++);
    std::string err;
    ASSERT_EQ(run(program + " -i " + out + "/" + row.input + ".las " + row.options + " -all -oasc -o " + base + ".asc", &err), 0) << err;
    std::istringstream asc(read_text(base + "_all.asc"));
    std::string word, value;
    for (int k = 0; k < 6; k++) asc >> word >> value;
    int count = 0;
    for (long v; asc >> v;)
      if (v > 0) count += (int)v;
    EXPECT_EQ(count, row.count);
    if (row.area[0] == '\0') continue;
    const std::string kept = base + ".las";
    ASSERT_EQ(run(lascopy + " -i " + out + "/" + row.input + ".las " + row.area + " -o " + kept + " 2>/dev/null"), 0);
    EXPECT_EQ(run(python + " -c \"import sys; sys.path.insert(0, '" + fixtures + "'); import lasfile; sys.exit(len(lasfile.read('" + kept +
                  "').points) != " + std::to_string(row.count) + ")\""),
              0)
        << "lascopy " << row.area;
  }

  // buffered tiles that meet on the line 500000.05: each keeps its own points
  // on its edge, in one process and under -cores 2
  write_text(out + "/A.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0],
    "points": [[50000000, 450000002, 300, 10, 1, 1], [50000002, 450000002, 300, 10, 1, 1]]})");
  write_text(out + "/B.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0],
    "points": [[50000005, 450000002, 300, 10, 1, 1], [50000007, 450000002, 300, 10, 1, 1], [50000010, 450000002, 300, 10, 1, 1]]})");
  for (const char* name : {"A", "B"})
    ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + out + "/" + name + ".json " + out + "/" + name + ".las"), 0);
  for (const char* cores : {"", " -cores 2"})
  {
    SCOPED_TRACE(cores);
    const std::string odir = fresh_dir(std::string("area_grid_lines_tiles") + (cores[0] ? "_cores" : ""));
    std::string err;
    ASSERT_EQ(run(program + " -i " + out + "/A.las " + out + "/B.las -buffered 0.1 -use_orig_bb -step 0.05 -all -oasc -odir " + odir + cores, &err), 0)
        << err;
    EXPECT_EQ(read_text(odir + "/A_all.asc"), "ncols 1\nnrows 1\nxllcorner 500000.000000\nyllcorner 4500000.000000\ncellsize 0.050000\n"
                                              "NODATA_value -9999\n2\n");
    const std::string b = read_text(odir + "/B_all.asc");
    EXPECT_NE(b.find("ncols 2\nnrows 1\n"), std::string::npos) << b;
    EXPECT_NE(b.find("\n2 1\n"), std::string::npos) << b;
  }
}

// Random grids at decimal steps over points most of which lie on grid lines:
// one file, its tiles of -tiling_ns, mosaics of -ll windows and of -inside
// areas whose edges a script sums in floating point, and buffered tiles
// split on a grid line (also under -cores 2), with points near their file's
// offset, around 0 far from it, and near offsets far from 0 at scale factors
// from 1e-8 to 0.01, where a point a quantum off a line is not on it. numpy
// counts in exact decimals: every point of a mosaic's region in exactly one
// sheet and in its cell, and lascopy -inside keeps what each area's sheet
// counts.
TEST_F(SylvagridAreaGrid, RandomDecimalMosaicsCountEveryPointOnce)
{
  const std::string out = fresh_dir("area_grid_mosaics");
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string log = out + "/report.txt";
  const int code = run(python + " " + fixtures + "decimal_grid_mosaic.py " + program + " " + lascopy + " " + out + " 82 6 30 9 >'" + log + "' 2>&1");
  const std::string report = read_text(log);
  EXPECT_EQ(code, 0) << report;
  EXPECT_NE(report.find(" points, 0 failure(s)"), std::string::npos) << report;
}

// Far from 0 at a fine scale factor (1e-8 at 4500000, 1e-7 at 30000000) a
// point one quantum below a line lies below it, in the row under the line:
// the grid of the file, of a window and of an area each count it there, the
// area's grid as many points as lascopy -inside keeps and no clipped cell.
// numpy counts in exact decimals. The twins: the points on the line, and the
// same points near 0.
TEST_F(SylvagridAreaGrid, APointAQuantumBelowALineFarFromZeroLiesBelowIt)
{
  const std::string out = fresh_dir("area_grid_fine_scales");
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  // y one quantum below the line, twice on it, and a unit above it
  struct Fixture
  {
    const char* name;
    const char* scale;
    const char* offset;
    const char* unit;
  };
  const Fixture fixtures_[] = {
    {"n8", "1e-8", "500000, 4500000", "100000000"},
    {"n7", "1e-7", "30000000, 30000000", "10000000"},
    {"z8", "1e-8", "0, 0", "100000000"},
  };
  for (const Fixture& f : fixtures_)
  {
    write_text(out + "/" + f.name + ".json", std::string("{\"format\": 1, \"scale\": [") + f.scale + ", " + f.scale + ", 0.01], \"offset\": [" + f.offset +
                                                 ", 0], \"points\": [[0, -1, 300, 10, 1, 1], [0, 0, 300, 10, 1, 1], [0, 0, 300, 10, 1, 1], [0, " +
                                                 f.unit + ", 300, 10, 1, 1]]}");
    ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + out + "/" + f.name + ".json " + out + "/" + f.name + ".las"), 0) << f.name;
  }
  struct Row
  {
    const char* input;
    const char* options;
    const char* size;      // columns x rows
    int count;             // the points the raster counts
    const char* rectangle; // the area of -inside, or ""
  };
  const Row rows[] = {
    {"n8", "-step 1", "1x3", 4, ""},
    {"n8", "-step 0.3", "1x5", 4, ""},
    {"n8", "-step 1 -ll 500000 4499999 -ncols 1 -nrows 1", "1x1", 1, ""},
    {"n8", "-step 1 -ll 500000 4500000 -ncols 1 -nrows 1", "1x1", 2, ""},
    {"n8", "-step 1 -inside 499999 4499999 500001 4500000", "2x1", 1, "499999, 4499999, 500001, 4500000"},
    {"n8", "-step 1 -inside 499999 4500000 500001 4500001", "2x1", 2, "499999, 4500000, 500001, 4500001"},
    {"n7", "-step 1", "1x3", 4, ""},
    {"n7", "-step 0.05", "1x22", 4, ""},
    {"n7", "-step 1 -inside 29999999 29999999 30000001 30000000", "2x1", 1, "29999999, 29999999, 30000001, 30000000"},
    {"z8", "-step 1", "1x3", 4, ""},
    {"z8", "-step 1 -inside -1 -1 1 0", "2x1", 1, "-1, -1, 1, 0"},
  };
  int n = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.input) + " " + row.options);
    const std::string base = out + "/o" + std::to_string(n++);
    const std::string las = out + "/" + row.input + ".las";
    std::string err, report;
    ASSERT_EQ(run(program + " -i " + las + " " + row.options + " -all -oasc -o " + base + ".asc", &err), 0) << err;
    EXPECT_EQ(err.find("clipped"), std::string::npos) << err;
    EXPECT_EQ(grid_size(base + "_all.asc"), row.size);
    const std::string area = row.rectangle[0] ? std::string(", \"area\": {\"rectangle\": [") + row.rectangle + "]}" : "";
    EXPECT_EQ(oracle(out, "{\"raster\": \"" + base + "_all.asc\"" + area + ", \"files\": [{\"las\": \"" + las + "\"}]}", &report), 0) << report;
    EXPECT_NE(report.find(" cells, " + std::to_string(row.count) + " points, 0 mismatch"), std::string::npos) << report;
    if (row.rectangle[0] == '\0') continue;
    std::string inside = row.rectangle;
    for (size_t k; (k = inside.find(',')) != std::string::npos;) inside.erase(k, 1);
    ASSERT_EQ(run(lascopy + " -i " + las + " -inside " + inside + " -o " + base + ".las 2>/dev/null"), 0);
    EXPECT_EQ(run(python + " -c \"import sys; sys.path.insert(0, '" + fixtures + "'); import lasfile; sys.exit(len(lasfile.read('" + base +
                  ".las').points) != " + std::to_string(row.count) + ")\""),
              0)
        << "lascopy -inside " << inside;
  }
}

// A window run whose transform moves points off the window after its
// rectangle delivered them: the cells they fall into are reported as clipped
// by every raster's close, one per cell (not per point). Points left out by
// an area of the command line are not reported, nor is a run that moves no
// point. The window [10, 14) x [10, 14) at step 2 delivers x 10..13, which
// -translate_xyz 2 0 0 moves to 12..15: two of its four cells lie right of
// the window, two on it.
TEST_F(SylvagridAreaGrid, PointsMovedOffTheWindowAreReportedAsClippedCells)
{
  const std::string window = " -step 2 -ll 10 10 -ncols 2 -nrows 2 ";
  const std::string clipped = "there were 2 clipped rasters (and 2 unclipped ones)\n";
  struct Row
  {
    std::string options;
    size_t lines;  // the clipped report, once per raster
  } rows[] = {
      {"-translate_xyz 2 0 0" + window + "-max -p 50 -oasc", 2},
      {"-translate_xyz 2 0 0 -stored" + window + "-max -p 50 -oasc", 2},
      {"-translate_xyz 2 0 0" + window + "-max -odtm", 1},
      {"-translate_xyz 2 0 0" + window + "-max -tiling_ns tl 1 -oasc", 1},
      // the twins
      {"-translate_xyz 2 0 0 -inside 0 0 20 20" + window + "-max -p 50 -oasc", 0},
      {window + "-max -p 50 -oasc", 0},
  };
  int n = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.options);
    const std::string out = dir + "/clipped" + std::to_string(n++);
    std::string err;
    ASSERT_EQ(run("mkdir -p " + out + " && " + program + " -i " + dir + "/g.las " + row.options + " -odir " + out, &err), 0) << err;
    size_t lines = 0;
    for (size_t at = err.find("clipped rasters"); at != std::string::npos; at = err.find("clipped rasters", at + 1)) lines++;
    EXPECT_EQ(lines, row.lines) << err;
    if (row.lines)
    {
      EXPECT_NE(err.find(clipped), std::string::npos) << err;
    }
  }
}
