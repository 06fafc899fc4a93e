// sylvagrid's plot mode end to end: plot lists and shapefiles made by the
// tests and ogr2ogr, the table compared with the metric oracle row by row.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace sylvagrid_run;

namespace
{
const char* selection_options = " -abv -all -min -max -avg -std -p 50 95 -b 50 -c 2 10 30 -d 2 10 30 -vc 1"
                                " -int_avg -int_p 50 -int_c 0 100 300 -cov -dns";
const char* selection_json = R"("abv": true, "all": true, "min": true, "max": true, "avg": true, "std": true,
    "p": [50, 95], "b": [50], "c": [2, 10, 30], "d": [2, 10, 30], "vc": [1], "int_avg": true, "int_p": [50],
    "int_c": [0, 100, 300], "cov": true, "dns": true)";

// Runs the table check; returns its exit code, its report in *report.
int check_table(const std::string& dir, const std::string& spec, std::string* report)
{
  write_text(dir + "/table.json", std::string("{\"selection\": {") + selection_json + "}, " + spec + "}");
  const std::string log = dir + "/table.txt";
  const int code = run(python + " " + fixtures + "check_plot_table.py " + dir + "/table.json >'" + log + "'");
  *report = read_file(log);
  return code;
}

class SylvagridPlots : public testing::Test
{
protected:
  void SetUp() override
  {
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  }
};
} // namespace

// The forest tiles lie at 632000.21 .. 632049.6 / 5340000.21 .. 5340049.6.
const char* tile = " --width 50 --height 50";

TEST_F(SylvagridPlots, CirclesMatchTheOracle)
{
  const std::string dir = fresh_dir("plots_circles");
  const std::string las = make_forest(dir, "t.las", 4000, 11, tile);
  // the west edge of the header's box
  ASSERT_EQ(run(python + " -c \"import sys; sys.path.insert(0, '" + fixtures + "'); import lasfile; "
                "print('%.17g' % lasfile.read('" + las + "').header['min_x'])\" > " + dir + "/min_x.txt"), 0);
  const F64 min_x = atof(read_file(dir + "/min_x.txt").c_str());
  char touching[64];
  snprintf(touching, sizeof(touching), "%.17g", min_x - 10);
  // commas, a trailing name, a line without enough numbers, a circle outside,
  // a circle touching the box from outside (processed) and one without points
  write_text(dir + "/c.txt", "632010.5,5340020.0,5\n632030 5340030 8 east\n632040 5340040\n700000 0 5\n" +
                                 std::string(touching) + " 5340025 10\n632020 5340020 0.001\n");
  std::string err;
  ASSERT_EQ(run(program + " -i " + las + " -loc " + dir + "/c.txt -v -o " + dir + "/c.asc" + selection_options, &err), 0)
      << err;
  EXPECT_NE(err.find("done with all. skipped 1 plot and 2 were empty. total time "), std::string::npos) << err;
  std::string report;
  EXPECT_EQ(check_table(dir, R"("kind": "circles", "las": [")" + las + R"("], "table": ")" + dir + R"(/c.csv",
      "plots": [[632010.5, 5340020.0, 5], [632030, 5340030, 8], [700000, 0, 5], [)" + touching + R"(, 5340025, 10],
                [632020, 5340020, 0.001]])", &report), 0) << report;

  // names first (with -names before the list), one fixed radius, to standard output
  write_text(dir + "/n.txt", "A 632010 5340010 3\nB 632025 5340035 4\n");
  ASSERT_EQ(run(program + " -i " + las + " -names -loc " + dir + "/n.txt -loc_radius 6.5 -stdout" + selection_options +
                " > " + dir + "/n.csv", &err), 0) << err;
  EXPECT_EQ(check_table(dir, R"("kind": "circles", "las": [")" + las + R"("], "table": ")" + dir + R"(/n.csv",
      "names": ["A", "B"], "loc_radius": 6.5, "plots": [[632010, 5340010, 3], [632025, 5340035, 4]])", &report), 0)
      << report;
}

TEST_F(SylvagridPlots, RectanglesMatchTheOracle)
{
  const std::string dir = fresh_dir("plots_rectangles");
  const std::string las = make_forest(dir, "t.las", 4000, 13, tile);
  std::string err, report;
  // rectangles with names and centroids; one ends on the box's lower edge, one misses it
  write_text(dir + "/r.txt", "plot,1 632000 5340000 632020 5340020\nr2 632020.5 5340030 632049.6 5340049.6\n"
                             "r3 632005 5339990 632015 5340000.21\nfar 0 0 10 10\n");
  ASSERT_EQ(run(program + " -i " + las + " -names -lor " + dir + "/r.txt -centroids -o " + dir + "/r.asc" +
                selection_options, &err), 0) << err;
  EXPECT_EQ(check_table(dir, R"("kind": "rectangles", "las": [")" + las + R"("], "table": ")" + dir + R"(/r.csv",
      "names": ["plot,1", "r2", "r3", "far"], "centroids": true,
      "plots": [[632000, 5340000, 632020, 5340020], [632020.5, 5340030, 632049.6, 5340049.6],
                [632005, 5339990, 632015, 5340000.21], [0, 0, 10, 10]])", &report), 0) << report;
}

// Text read without -populate knows its bounding box only after reading (at
// open it is the first point's): plots are neither skipped by that box nor
// left empty by it, so the table is the one of the same points as LAS, for
// one text file and for several read as one.
TEST_F(SylvagridPlots, TextWithoutPopulateGivesTheTableOfTheSamePointsAsLas)
{
  const std::string dir = fresh_dir("plots_text");
  const std::string las = make_forest(dir, "t.las", 4000, 11, tile);
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  ASSERT_EQ(run(lascopy + " " + las + " " + dir + "/t.txt -otxt -oparse xyzirn"), 0);
  // two halves, as text and as LAS (whose headers hold the boxes of their points)
  ASSERT_EQ(run("cd " + dir + " && n=$(wc -l < t.txt) && head -n $((n / 2)) t.txt > a.txt && tail -n +$((n / 2 + 1)) t.txt > b.txt"), 0);
  for (const char* half : {"a", "b"})
    ASSERT_EQ(run(lascopy + " " + dir + "/" + half + ".txt " + dir + "/" + half + ".las -iparse xyzirn"), 0) << half;
  // circles around the tile (one outside it), rectangles (one far away)
  write_text(dir + "/c.txt", "632010.5 5340020 5\n632030 5340030 8\n632045 5340005 6\n700000 0 5\n632020 5340020 0.001\n");
  write_text(dir + "/r.txt", "632000 5340000 632020 5340020\n632025 5340030 632049.6 5340049.6\n0 0 10 10\n");
  struct Row
  {
    const char* text;
    const char* las;
    const char* plots;
  } rows[] = {
    {"t.txt", "t.las", "-loc c.txt"}, {"a.txt b.txt", "a.las b.las", "-loc c.txt"},
    {"t.txt", "t.las", "-lor r.txt"}, {"a.txt b.txt", "a.las b.las", "-lor r.txt"},
  };
  for (const Row& r : rows)
  {
    const std::string common = std::string(" ") + r.plots + selection_options;
    std::string err;
    ASSERT_EQ(run("cd " + dir + " && " + program + " -i " + r.las + common + " -o las.csv", &err), 0) << err;
    ASSERT_EQ(run("cd " + dir + " && " + program + " -i " + r.text + " -iparse xyzirn" + common + " -o text.csv", &err), 0) << err;
    const std::string table = read_file(dir + "/las.csv");
    EXPECT_GE(std::count(table.begin(), table.end(), '\n'), 3) << table;
    EXPECT_EQ(read_file(dir + "/text.csv"), table) << r.text << " " << r.plots;
  }
}

// Text given its whole quantization (-rescale and -reoffset) and PLY, read
// without -populate, know their box only once every point is read. Kept in
// memory (-stored) they give the plot table and the raster of the file read
// directly, as do the inputs whose box is known at open.
TEST_F(SylvagridPlots, StoredInputsWhoseBoxComesWithTheirPointsGiveTheTablesOfTheFile)
{
  const std::string dir = fresh_dir("plots_stored_box");
  ASSERT_EQ(run("cd " + dir + " && " + python + " -c \"import random\n"
                "r = random.Random(3)\n"
                "p = [(500000 + r.uniform(0, 50), 4000000 + r.uniform(0, 50), r.uniform(1, 30), r.choice([1, 2, 5])) for i in range(2000)]\n"
                "open('t.txt', 'w').write(''.join('%.3f %.3f %.3f %d\\n' % q for q in p))\n"
                "open('t.ply', 'w').write('ply\\nformat ascii 1.0\\nelement vertex %d\\nproperty double x\\nproperty double y\\n"
                "property double z\\nend_header\\n' % len(p) + ''.join('%.3f %.3f %.3f\\n' % q[:3] for q in p))\""), 0);
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  ASSERT_EQ(run(lascopy + " " + dir + "/t.txt " + dir + "/t.las -iparse xyzc"), 0);
  write_text(dir + "/c.txt", "500010 4000010 5\n500030 4000030 8\n500045 4000005 6\n");
  const std::string both = " -rescale 0.01 0.01 0.01 -reoffset 500000 4000000 0";
  const std::string inputs[] = {
      "t.txt -iparse xyzc" + both,
      "t.txt -iparse xyzc -rescale 0.01 0.01 0.01",
      "t.txt -iparse xyzc -reoffset 500000 4000000 0",
      "t.ply",
      "t.ply" + both,
      "t.las" + both,
  };
  for (const std::string& input : inputs)
  {
    for (const char* run_kind : {"-loc c.txt -max -avg -p 50 -o t.csv", "-max -avg -step 10 -o r.asc"})
    {
      const BOOL plots = run_kind[1] == 'l';
      const std::string made = dir + (plots ? "/t.csv" : "/r_max.asc");
      std::string err;
      std::remove(made.c_str());
      ASSERT_EQ(run("cd " + dir + " && " + program + " -i " + input + " " + run_kind, &err), 0) << input << "\n" << err;
      const std::string direct = read_file(made);
      ASSERT_GE(std::count(direct.begin(), direct.end(), '\n'), 4) << input << " " << run_kind << "\n" << direct;
      for (const char* kept : {" -stored", " -populate -stored"})
      {
        std::remove(made.c_str());
        const std::string cmd = "cd " + dir + " && " + program + " -i " + input + kept + " " + run_kind;
        EXPECT_EQ(run(cmd, &err), 0) << cmd << "\n" << err;
        EXPECT_EQ(read_file(made), direct) << cmd << "\n" << err;
      }
    }
  }
}

// An L-shape, a square, a comb with deep notches and a triangle far away, as
// a shapefile with names (made by ogr2ogr) and as a text file.
class SylvagridPolygons : public SylvagridPlots
{
protected:
  void SetUp() override
  {
    SylvagridPlots::SetUp();
    if (IsSkipped()) return;
    dir = fresh_dir(testing::UnitTest::GetInstance()->current_test_info()->name());
    las = make_forest(dir, "t.las", 4000, 12, tile);
    const std::string rings[] = {
        "632005 5340005,632045 5340005,632045 5340015,632015 5340015,632015 5340045,632005 5340045,632005 5340005",
        "632020.25 5340020.25,632020.25 5340030.75,632040.5 5340030.75,632040.5 5340020.25,632020.25 5340020.25",
        "632030 5340035,632048 5340035,632048 5340048,632044 5340048,632044 5340039,632040 5340039,632040 5340048,"
        "632030 5340048,632030 5340035",
        "700000 0,700010 0,700010 10,700000 0"};
    std::string csv = "WKT,NAME\n", text;
    json = "[";
    const char* names[] = {"L", "square", "comb", "far"};
    for (int i = 0; i < 4; i++)
    {
      csv += "\"POLYGON((" + rings[i] + "))\"," + names[i] + "\n";
      std::string ring = rings[i], vertex;
      json += (i ? ", [" : "[");
      size_t start = 0;
      for (;;)
      {
        const size_t comma = ring.find(',', start);
        vertex = ring.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        text += vertex + "\n";
        const size_t blank = vertex.find(' ');
        json += (start ? ", [" : "[") + vertex.substr(0, blank) + ", " + vertex.substr(blank + 1) + "]";
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      json += "]";
      text += "\n";
    }
    json += "]";
    write_text(dir + "/p.csv", csv);
    write_text(dir + "/p.txt", text);
    ASSERT_EQ(run("cd '" + dir + "' && ogr2ogr -f 'ESRI Shapefile' p.shp p.csv -oo GEOM_POSSIBLE_NAMES=WKT"
                  " -oo KEEP_GEOM_COLUMNS=NO -nlt POLYGON 2>/dev/null"), 0);
  }

  std::string dir, las, json;
};

TEST_F(SylvagridPolygons, ShapefileWithNamesMatchesTheOracle)
{
  std::string err, report;
  ASSERT_EQ(run(program + " -i " + las + " -lop " + dir + "/p.shp NAME -centroids -v -o " + dir + "/shp.asc" +
                selection_options, &err), 0) << err;
  EXPECT_NE(err.find("WARNING: skipping polygon with index 3\n"), std::string::npos) << err;
  EXPECT_NE(err.find("done with all. skipped 1 plot and 0 were empty."), std::string::npos) << err;
  // the names keep the trailing blanks of their 80-character field
  auto padded = [](const char* name) { return "\"" + (name + std::string(80 - strlen(name), ' ')) + "\""; };
  EXPECT_EQ(check_table(dir, R"("kind": "polygons", "las": [")" + las + R"("], "table": ")" + dir + R"(/shp.csv",
      "centroids": true, "names": [)" + padded("L") + ", " + padded("square") + ", " + padded("comb") + ", " +
      padded("far") + R"(], "plots": )" + json, &report), 0) << report;
}

TEST_F(SylvagridPolygons, TextPolygonsMatchTheOracle)
{
  std::string err, report;
  ASSERT_EQ(run(program + " -i " + las + " -lop " + dir + "/p.txt -o " + dir + "/txt.asc" + selection_options, &err), 0)
      << err;
  EXPECT_EQ(check_table(dir, R"("kind": "polygons", "las": [")" + las + R"("], "table": ")" + dir + R"(/txt.csv",
      "plots": )" + json, &report), 0) << report;
}

// The files beside a shapefile are read with it: a table that is one of them
// (here through a link) is refused and the file stays as it was.
TEST_F(SylvagridPolygons, TheFilesBesideAShapefileAreNeverReplaced)
{
  for (const char* side : {"shx", "dbf"})
  {
    const std::string file = dir + "/p." + side, table = dir + "/to_" + side + ".csv";
    const std::string before = read_file(file);
    unlink(table.c_str());
    ASSERT_EQ(symlink(file.c_str(), table.c_str()), 0);
    std::string err;
    EXPECT_EQ(run(program + " -i " + las + " -lop " + dir + "/p.shp -max -o " + table, &err), 1) << side;
    EXPECT_EQ(err, "ERROR: plot table '" + table + "' would overwrite the input '" + file + "'\n") << side;
    EXPECT_EQ(read_file(file), before) << side;
  }
}

// A feature without geometry is a null shape in the shapefile: it is passed
// over with a warning, the plots after it keep their rows and their names.
// A shapefile cut short ends the run with an error instead of a shorter table.
TEST_F(SylvagridPolygons, NullShapesAndDamagedShapefiles)
{
  std::string csv = read_file(dir + "/p.csv");
  const size_t second = csv.find("\"POLYGON", csv.find("\n", csv.find("\n") + 1));
  ASSERT_NE(second, std::string::npos);
  csv.insert(second, ",no geometry\n");
  write_text(dir + "/n.csv", csv);
  ASSERT_EQ(run("cd '" + dir + "' && ogr2ogr -f 'ESRI Shapefile' n.shp n.csv -oo GEOM_POSSIBLE_NAMES=WKT"
                " -oo KEEP_GEOM_COLUMNS=NO -nlt POLYGON 2>/dev/null"), 0);
  // the outside check: OGR reads five features, the third one without geometry
  ASSERT_EQ(run("ogrinfo -al -q '" + dir + "/n.shp' | grep -c POLYGON | grep -qx 4"), 0);
  std::string err, report;
  ASSERT_EQ(run(program + " -i " + las + " -lop " + dir + "/n.shp NAME -o " + dir + "/n.asc" + selection_options, &err),
            0) << err;
  EXPECT_EQ(err, "WARNING: skipping record 2 with a null shape\nWARNING: skipping polygon with index 3\n");
  auto padded = [](const char* name) { return "\"" + (name + std::string(80 - strlen(name), ' ')) + "\""; };
  EXPECT_EQ(check_table(dir, R"("kind": "polygons", "las": [")" + las + R"("], "table": ")" + dir + R"(/n.csv",
      "names": [)" + padded("L") + ", " + padded("square") + ", " + padded("comb") + ", " + padded("far") +
      R"(], "plots": )" + json, &report), 0) << report;

  // cut inside its fourth record (a record of one ring of n vertices takes
  // 56 + 16 n bytes)
  const std::string shp = read_file(dir + "/p.shp");
  ASSERT_EQ(shp.size(), 100u + 168 + 136 + 200 + 120);
  std::ofstream(dir + "/cut.shp", std::ios::binary) << shp.substr(0, 100 + 168 + 136 + 200 + 50);
  ASSERT_EQ(run("cp '" + dir + "/p.dbf' '" + dir + "/cut.dbf'"), 0);
  EXPECT_EQ(run(program + " -i " + las + " -lop " + dir + "/cut.shp NAME -o " + dir + "/cut.asc" + selection_options,
                &err), 1);
  EXPECT_EQ(err, "ERROR: record 4 is cut short\nERROR: cannot read the polygonal plots of '" + dir +
                     "/cut.shp' beyond a damaged record\n");
  EXPECT_NE(access((dir + "/cut.csv").c_str(), F_OK), 0);
}

// A vertex too far from its polygon's others for the single-precision offsets
// of the inside test, or not a number at all, is an error of the polygon list,
// before any plot is triangulated; a skipped plot is not triangulated.
TEST_F(SylvagridPlots, PolygonsTheInsideTestCannotTake)
{
  const std::string dir = fresh_dir("plots_bad_polygons");
  const std::string las = make_forest(dir, "t.las", 500, 4, tile);
  const std::string ring = "632010 5340010\n632020 5340010\n632020 5340020\n";
  // the triangulation of this one never ended
  write_text(dir + "/far.txt", "684667.17905107 5017888.6092213\n684679.17926273 5017899.61168111\n"
                               "684800.18388045 5017899.61390421\n684800.1815988 5017887.61673974\n"
                               "1e160 5017840.60747325\n685473.18502575 5017899.60893321\n"
                               "684667.17905107 5017888.6092213\n");
  write_text(dir + "/pts.txt", "684700 5017890 5.0\n684710 5017895 1\n");
  write_text(dir + "/wide.txt", ring + "1e39 5340015\n632010 5340010\n");
  write_text(dir + "/nan.txt", "632010 5340010\nnan 5340015\n632020 5340020\n632010 5340010\n");
  // a bow tie, far away: its edges cross, but it is skipped
  write_text(dir + "/bowtie.txt", ring + "632010 5340020\n632010 5340010\n\n"
                                         "0 0\n10 10\n10 0\n0 10\n0 0\n");
  struct Row { std::string file; int code; std::string messages; };
  const Row rows[] = {
      {"far.txt", 1, "ERROR: polygon 0 with bounding box [684667.1791/5017840.607] to [1e+160/5017899.614] is too "
                     "large: its vertex offsets do not fit single precision\n"},
      {"wide.txt", 1, "ERROR: polygon 0 with bounding box [632010/5340010] to [1e+39/5340020] is too large: its vertex "
                      "offsets do not fit single precision\n"},
      {"nan.txt", 1, "ERROR: vertex 1 of polygon 0 is not a finite coordinate (nan/5.34002e+06)\n"},
      {"bowtie.txt", 0, "WARNING: skipping polygon with index 1\n"},
  };
  for (const Row& row : rows)
  {
    std::string err;
    const std::string input = (row.file == "far.txt") ? dir + "/pts.txt -iparse xyz" : las;
    EXPECT_EQ(run("timeout 120 " + program + " -i " + input + " -lop " + dir + "/" + row.file + " -max -stdout >" +
                      dir + "/out.csv", &err), row.code) << row.file;
    EXPECT_EQ(err, row.messages) << row.file;
  }
  EXPECT_EQ(read_file(dir + "/out.csv").substr(0, 30), "index,min_x,min_y,max_x,max_y,");
}

TEST_F(SylvagridPlots, FilesArePlots)
{
  const std::string dir = fresh_dir("plots_files");
  const std::string a = make_forest(dir, "a.las", 3000, 1, tile);
  const std::string b = make_forest(dir, "b.las", 2000, 2, tile);
  std::string err, report;
  ASSERT_EQ(run(program + " -i " + a + " " + b + " -files_are_plots -o " + dir + "/f.asc" + selection_options, &err), 0)
      << err;
  EXPECT_EQ(check_table(dir, R"("kind": "files", "las": [")" + a + R"(", ")" + b + R"("], "table": ")" + dir +
                                 R"(/f.csv")", &report), 0) << report;
  ASSERT_EQ(run(program + " -i " + a + " " + b + " -files_are_plots -names -o " + dir + "/g.csv" + selection_options,
                &err), 0) << err;
  EXPECT_EQ(check_table(dir, R"("kind": "files", "file_names": true, "las": [")" + a + R"(", ")" + b +
                                 R"("], "table": ")" + dir + R"(/g.csv")", &report), 0) << report;
}

TEST_F(SylvagridPlots, RefusedTablesAndListErrors)
{
  const std::string dir = fresh_dir("plots_errors");
  const std::string las = make_forest(dir, "t.las", 500, 3, tile);
  write_text(dir + "/c.txt", "632010 5340010 5\n");
  write_text(dir + "/c.csv", "632010 5340010 5\n");
  write_text(dir + "/far.txt", "0 0 5\n");
  write_text(dir + "/farnamed.txt", "west 0 0 5\neast 700000 5340010 5\n");
  write_text(dir + "/farr.txt", "0 0 10 10\n");
  write_text(dir + "/farp.txt", "0 0\n10 0\n10 10\n0 0\n");
  write_text(dir + "/some.txt", "0 0 5\n632010 5340010 5\n");
  const char* nothing_overlaps = "WARNING: no plot overlaps any input. no table was written.\n";
  write_text(dir + "/r.txt", "632000,5340000,632010,5340010\n");
  ASSERT_EQ(symlink(las.c_str(), (dir + "/same.csv").c_str()), 0);
  struct Row { std::string args; int code; std::string messages; };
  const Row rows[] = {
      {"-loc " + dir + "/c.txt -max -otif", 1,
       "ERROR: cannot write the plot table into '" + dir + "/t.tif'. use '-o NAME.csv' or '-stdout'\n"},
      {"-loc " + dir + "/c.txt -max -o " + dir + "/same.csv", 1,
       "ERROR: plot table '" + dir + "/same.csv' would overwrite the input '" + las + "'\n"},
      // nor the plot list, by any spelling; another name works
      {"-loc " + dir + "/c.csv -max -o " + dir + "/./c.csv", 1,
       "ERROR: plot table '" + dir + "/./c.csv' would overwrite the input '" + dir + "/c.csv'\n"},
      {"-loc " + dir + "/c.csv -max -o " + dir + "/c2.csv", 0, ""},
      {"-loc " + dir + "/c.txt -max -stdout >/dev/full", 1, "ERROR: cannot write plot table 'stdout'\n"},
      {"-loc " + dir + "/c.txt -max -o /nonexistent/x.csv", 1, "ERROR: cannot open '/nonexistent/x.csv'\n"},
      {"-loc " + dir + "/c.txt -lor " + dir + "/r.txt -max", 1,
       "ERROR: cannot mix rectangular ('-lor') with circular or polygonal ('-loc' or '-lop') plots.\n"},
      {"-lor " + dir + "/r.txt -max", 1, "ERROR: did not find any rectangular plots in file '" + dir + "/r.txt'\n"},
      {"-loc " + dir + "/none.txt -max", 1, "ERROR: cannot open file '" + dir + "/none.txt' with list of circular plots\n"},
      {"-lop " + dir + "/c.dat -max", 1, "ERROR: unknown polygon input format '" + dir + "/c.dat'\n"},
      {"-loc " + dir + "/c.txt -use_bb -max -o " + dir + "/u.csv", 0, "WARNING: '-use_bb' does not work with '-loc'. ignoring ... \n"},
      // every plot skipped: no table at all, and a warning that says so (in
      // a batch of plots, plot by plot with a filter, on standard output)
      {"-loc " + dir + "/far.txt -max -o " + dir + "/far.csv", 0, nothing_overlaps},
      {"-names -loc " + dir + "/farnamed.txt -max -keep_class 1 2 -o " + dir + "/far.csv", 0, nothing_overlaps},
      {"-lor " + dir + "/farr.txt -max -o " + dir + "/far.csv", 0, nothing_overlaps},
      {"-lop " + dir + "/farp.txt -max -o " + dir + "/far.csv", 0,
       "WARNING: skipping polygon with index 0\n" + std::string(nothing_overlaps)},
      {"-loc " + dir + "/far.txt -max -stdout > " + dir + "/far_stdout.csv", 0, nothing_overlaps},
      // one plot of the list overlaps: its table and no warning
      {"-loc " + dir + "/some.txt -max -o " + dir + "/some.csv", 0, ""},
  };
  for (const Row& row : rows)
  {
    std::string err;
    EXPECT_EQ(run(program + " -i " + las + " " + row.args, &err), row.code) << row.args;
    EXPECT_EQ(err, row.messages) << row.args;
  }
  EXPECT_FALSE(access((dir + "/far.csv").c_str(), F_OK) == 0);
  EXPECT_EQ(read_file(dir + "/far_stdout.csv"), "");
  const std::string some = read_file(dir + "/some.csv");
  EXPECT_EQ(std::count(some.begin(), some.end(), '\n'), 2) << some;
  // with -v the run still says what it skipped, before the warning
  std::string err;
  EXPECT_EQ(run(program + " -i " + las + " -loc " + dir + "/far.txt -max -v -o " + dir + "/far.csv", &err), 0);
  const size_t done = err.find("done with all. skipped 1 plot and 0 were empty. total time ");
  EXPECT_NE(done, std::string::npos) << err;
  EXPECT_NE(err.find(nothing_overlaps, done), std::string::npos) << err;
  EXPECT_FALSE(access((dir + "/far.csv").c_str(), F_OK) == 0);
  EXPECT_TRUE(access(las.c_str(), F_OK) == 0);
  EXPECT_GT(read_file(las).size(), 500u * 20);
  EXPECT_EQ(read_file(dir + "/c.csv"), "632010 5340010 5\n");
}

// LAS 1.4 files whose coordinate system is OGC WKT made by GDAL's osr: plot
// mode takes it like raster mode, a WKT that gives no projection is reported
// once naming its file, GeoTIFF keys come first, nothing of one file's system
// reaches the next, and a projection from the command line leaves the headers
// alone.
TEST_F(SylvagridPlots, CoordinateSystemsGivenAsWkt)
{
  const std::string dir = fresh_dir("plots_wkt");
  ASSERT_EQ(run(python + " " + fixtures + "make_wkt_las.py " + dir +
                " w32617:wkt=32617 bad:wkt=3395 keyed:wkt=3395,epsg=32632 none"),
            0);
  write_text(dir + "/c.txt", "600025 4500025 10\n600010 4500010 5\n");
  const auto las = [&](const char* name) { return " " + dir + "/" + name + ".las"; };
  const std::string warning = "WARNING: cannot use the OGC WKT coordinate system of '" + dir + "/bad.las'\n";
  // the number of times the warning is expected (the converter may say why before it)
  const struct
  {
    std::string args;
    size_t warnings;
  } rows[] = {
      {las("w32617") + las("bad") + las("keyed") + las("none") + las("w32617") + " -files_are_plots", 1},
      {las("bad") + las("w32617") + " -loc " + dir + "/c.txt", 1},
      {las("w32617") + las("bad") + " -loc " + dir + "/c.txt", 0},
      {las("bad") + " -epsg 32617 -files_are_plots", 0},
  };
  for (const auto& row : rows)
  {
    std::string err;
    EXPECT_EQ(run(program + " -i" + row.args + " -max -avg -o " + dir + "/t.csv", &err), 0) << row.args;
    size_t count = 0;
    for (size_t at = err.find("WARNING: "); at != std::string::npos; at = err.find("WARNING: ", at + 1)) count++;
    EXPECT_EQ(count, row.warnings) << row.args << "\n" << err;
    if (row.warnings) { EXPECT_NE(err.find(warning), std::string::npos) << row.args << "\n" << err; }
    EXPECT_GT(read_file(dir + "/t.csv").size(), 0u) << row.args;
  }
}

// A polygon selects its points by their coordinates as read, as a rectangle
// and a circle do, whatever transform moves them afterwards: the rectangle
// 20 20 60 70 of -lor and the same ring of -lop count the points numpy
// finds in it, and so does a triangle, without a transform (the twin) and
// with a translation or a rotation, from a file, from a file kept in memory
// (-stored) and from two files merged.
TEST_F(SylvagridPlots, PolygonsSelectByTheCoordinatesAsRead)
{
  const std::string dir = fresh_dir("plots_as_read");
  const char* const make = R"(
import json, subprocess, sys
import numpy as np
d, fixtures = sys.argv[1], sys.argv[2]
rng = np.random.default_rng(6)
X = rng.integers(0, 10001, 3000); Y = rng.integers(0, 10001, 3000)
pts = [[int(x), int(y), int(z), 0, 1, 1] for x, y, z in zip(X, Y, rng.integers(0, 2000, 3000))]
for name, part in [("r", pts), ("r1", pts[:1500]), ("r2", pts[1500:])]:
    json.dump({"scale": [0.01, 0.01, 0.01], "offset": [0, 0, 0], "points": part}, open(d + "/" + name + ".json", "w"))
    subprocess.check_call([sys.executable, fixtures + "make_points_las.py", d + "/" + name + ".json", d + "/" + name + ".las"])
x, y = X * 0.01, Y * 0.01
open(d + "/r.txt", "w").write("20 20 60 70\n")
open(d + "/p.txt", "w").write("20 20\n60 20\n60 70\n20 70\n20 20\n")
tri = [(30.005, 25.003), (70.007, 40.001), (45.003, 80.009)]
open(d + "/t.txt", "w").write("".join("%r %r\n" % v for v in tri + tri[:1]))
def side(a, b):
    return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])
s = [side(tri[0], tri[1]), side(tri[1], tri[2]), side(tri[2], tri[0])]
print(((x >= 20) & (x < 60) & (y >= 20) & (y < 70)).sum(), ((s[0] > 0) & (s[1] > 0) & (s[2] > 0)).sum())
)";
  std::string counts;
  ASSERT_EQ(testfiles::run_python_script(make, {dir, fixtures}, &counts), 0) << counts;
  std::istringstream expected(counts);
  std::string in_rectangle, in_triangle;
  expected >> in_rectangle >> in_triangle;
  ASSERT_FALSE(in_triangle.empty()) << counts;
  // the count of the table's one row (its last field)
  auto count_of = [&](const std::vector<std::string>& args, const std::string& list, const std::string& file) {
    std::vector<std::string> argv = {program, list, dir + "/" + file};
    argv.insert(argv.end(), args.begin(), args.end());
    for (const char* more : {"-all", "-stdout"}) argv.push_back(more);
    std::string out, err;
    EXPECT_EQ(run_program(argv, &out, &err), 0) << err;
    const size_t comma = out.rfind(',');
    return comma == std::string::npos ? std::string("none") : out.substr(comma + 1, out.find('\n', comma) - comma - 1);
  };
  for (const std::vector<std::string>& transform : {std::vector<std::string>{}, {"-translate_xyz", "5", "-7", "0"}, {"-rotate_xy", "30", "40", "45"}})
  {
    const std::vector<std::string> paths[] = {
      {"-i", dir + "/r.las"},
      {"-i", dir + "/r.las", "-stored"},
      {"-i", dir + "/r1.las", dir + "/r2.las", "-merged"},
    };
    for (const auto& path : paths)
    {
      std::vector<std::string> argv = path;
      argv.insert(argv.end(), transform.begin(), transform.end());
      const std::string trace = path.back() + " " + (transform.empty() ? "" : transform[0]);
      EXPECT_EQ(count_of(argv, "-lor", "r.txt"), in_rectangle) << trace;
      EXPECT_EQ(count_of(argv, "-lop", "p.txt"), in_rectangle) << trace;
      EXPECT_EQ(count_of(argv, "-lop", "t.txt"), in_triangle) << trace;
    }
  }
}
