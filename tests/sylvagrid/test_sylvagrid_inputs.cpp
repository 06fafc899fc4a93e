// sylvagrid on inputs that are not one plain file: standard input stored in
// memory for the second pass, and tiles merged on the fly. Both must give the
// rasters of the single file the points come from; a run that would read
// standard input twice without -stored is refused. Points passed on to a pipe
// while sylvagrid reads them equal the input's in every byte. An input cut
// short gives the outputs of the points it holds, and exit code 1.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
class SylvagridInputs : public testing::Test
{
protected:
  std::string dir;
  void SetUp() override
  {
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
    dir = fresh_dir("inputs_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(run("mkdir -p '" + dir + "/tiles'"), 0);
    ASSERT_EQ(run(python + " " + forest_maker + " " + dir + "/f.las --points 6000 --seed 4"), 0);
    ASSERT_EQ(run(program + " -i " + dir + "/f.las -max -avg -p 50 -step 4 -o " + dir + "/r.asc"), 0);
  }
  void TearDown() override
  {
    if (!dir.empty()) run("rm -rf '" + dir + "'");
  }
  void expect_same_rasters(const std::string& prefix)
  {
    for (const char* metric : {"max", "avg", "p50"})
    {
      const std::string reference = read_file(dir + "/r_" + metric + ".asc");
      EXPECT_FALSE(reference.empty()) << metric;
      EXPECT_EQ(read_file(dir + "/" + prefix + "_" + metric + ".asc"), reference) << prefix << " " << metric;
    }
  }
};

TEST_F(SylvagridInputs, StandardInputStoredInMemoryGivesTheRastersOfTheFile)
{
  std::string err;
  EXPECT_EQ(run("cat " + dir + "/f.las | " + program + " -stdin -stored -max -avg -p 50 -step 4 -o " + dir + "/s.asc", &err), 0) << err;
  expect_same_rasters("s");
}

// A filter or a transform on a stored input makes its first pass deliver
// fewer points than the input announces; the memory file keeps what was
// delivered, which is no short write: standard error and rasters equal those
// of the file run, whether standard input is a pipe or a file, under -cores,
// and for a plot list; with moved coordinates the grid clips the same
// points in both passes. The points passed on with -pipe_on into a file whose
// counts are patched at the end warn about nothing either, and the patched
// count is that of the points that pass the filter.
TEST_F(SylvagridInputs, AFilteredStoredInputIsNoShortWrite)
{
  write_text(dir + "/c.txt", "632005 5340005 3\n632022 5340022 4\n");
  const std::string piped = "cat " + dir + "/f.las | " + program + " -stdin -stored";
  const std::string file = program + " -i " + dir + "/f.las";
  const std::string rasters = " -max -avg -p 50 -step 4 -o ";
  const std::string grid = " -ll 632000 5340000 -ncols 6 -nrows 6";
  // standard input is one input: -cores says so and runs one process
  const std::string one_process = "WARNING: only 0 input file(s). ignoring '-cores 2' ...\n";
  const struct
  {
    std::string stored, file, output, more_err;
  } cases[] = {
    {piped + " -keep_class 1 5" + rasters, file + " -keep_class 1 5" + rasters, "s.asc", ""},
    {program + " -stdin -stored -keep_class 1 5 -cores 2" + rasters, file + " -keep_class 1 5" + rasters, "s.asc < " + dir + "/f.las", one_process},
    {piped + " -keep_class 5 -translate_z 3" + rasters, file + " -keep_class 5 -translate_z 3" + rasters, "s.asc", ""},
    {file + " -stored -drop_z_above 20" + rasters, file + " -drop_z_above 20" + rasters, "s.asc", ""},
    {piped + rasters, file + rasters, "s.asc", ""},
    {piped + " -keep_class 1 5 -loc " + dir + "/c.txt -max -avg -o ", file + " -keep_class 1 5 -loc " + dir + "/c.txt -max -avg -o ", "s.csv", ""},
    {file + " -keep_class 5 -pipe_on" + rasters, file + " -keep_class 5" + rasters, "s.asc > " + dir + "/piped.las", ""},
    // moved coordinates on a grid of its own: the points off it are clipped
    // alike in both passes of every path
    {file + " -stored -translate_xyz 6 6 0" + grid + rasters, file + " -translate_xyz 6 6 0" + grid + rasters, "s.asc", ""},
    {piped + " -rotate_xy 20 632020 5340020 -keep_every_nth 2" + grid + rasters, file + " -rotate_xy 20 632020 5340020 -keep_every_nth 2" + grid + rasters, "s.asc", ""},
  };
  for (const auto& c : cases)
  {
    run("rm -f '" + dir + "'/s_* '" + dir + "'/s.csv '" + dir + "'/v_* '" + dir + "'/v.csv");
    std::string file_err, stored_err;
    const std::string reference = c.output.substr(0, c.output.find(' ')).replace(0, 1, "v");
    ASSERT_EQ(run(c.file + dir + "/" + reference, &file_err), 0) << c.file << "\n" << file_err;
    EXPECT_EQ(run(c.stored + dir + "/" + c.output, &stored_err), 0) << c.stored << "\n" << stored_err;
    // a message that names the input names standard input there (the
    // height check speaks of z after -translate_z)
    if (c.stored.find("-stdin") != std::string::npos)
      for (size_t at; (at = file_err.find("'" + dir + "/f.las'")) != std::string::npos;)
        file_err.replace(at, dir.size() + 8, "'standard input'");
    EXPECT_EQ(stored_err, c.more_err + file_err) << c.stored;
    if (reference == "v.csv")
    {
      EXPECT_EQ(run("cmp '" + dir + "/s.csv' '" + dir + "/v.csv'"), 0) << c.stored;
      continue;
    }
    for (const char* metric : {"max", "avg", "p50"})
    {
      EXPECT_EQ(run(std::string("cmp '") + dir + "/s_" + metric + ".asc' '" + dir + "/v_" + metric + ".asc'"), 0) << c.stored << " " << metric;
    }
  }
  const std::string count = "import sys; sys.path.insert(0, '" + fixtures + "'); import lasfile; "
                            "a = lasfile.read('" + dir + "/f.las'); b = lasfile.read('" + dir + "/piped.las'); "
                            "kept = int((lasfile.classification(a.points) == 5).sum()); "
                            "size = len(open('" + dir + "/piped.las', 'rb').read()) - b.header['offset_to_point_data']; "
                            "sys.exit(0 if 0 < kept < len(a.points) and b.header['number_of_point_records'] == kept and "
                            "size == kept * b.header['point_data_record_length'] else 1)";
  EXPECT_EQ(run_program({python, "-c", count}), 0);
}

// A run that would read standard input a second time is refused in one line
// that says why, and leaves no output; a raster run is refused before it
// reads anything.
TEST_F(SylvagridInputs, StandardInputReadMoreThanOnceIsRefusedInOneLine)
{
  write_text(dir + "/c.txt", "632005 5340005 3\n632020 5340020 4\n");
  const std::string piped = "cat " + dir + "/f.las | " + program + " -stdin";
  const std::string cases[] = {
    piped + " -max -step 4 -o " + dir + "/n.asc",
    program + " -stdin -max -step 4 -o " + dir + "/n.asc < /dev/null",
    piped + " -pipe_on -max -step 4 -o " + dir + "/n.asc > /dev/null",
    // a filter makes a plot list read the points once per plot
    piped + " -loc " + dir + "/c.txt -keep_class 1 5 -max -o " + dir + "/n.csv",
    // ... and nothing is passed on before the refusal
    piped + " -pipe_on -loc " + dir + "/c.txt -keep_class 1 5 -max -o " + dir + "/n.csv > " + dir + "/stream.las",
    piped + " -pipe_on -lor " + dir + "/r.txt -translate_x 1 -max -o " + dir + "/n.csv > " + dir + "/stream.las",
  };
  write_text(dir + "/r.txt", "632000 5340000 632010 5340010\n632010 5340010 632020 5340020\n");
  for (const std::string& c : cases)
  {
    std::string err;
    write_text(dir + "/stream.las", "");
    EXPECT_EQ(run(c, &err), 1) << c;
    EXPECT_EQ(err, "ERROR: this run reads the points more than once but standard input can be read only once. "
                   "add '-stored' to keep them in memory or give them as a file\n") << c;
    EXPECT_NE(access((dir + "/n_max.asc").c_str(), F_OK), 0) << c;
    EXPECT_NE(access((dir + "/n.csv").c_str(), F_OK), 0) << c;
    EXPECT_EQ(read_file(dir + "/stream.las"), "") << c;
  }
}

// A stored input keeps every point that its first pass delivers, also when
// the plots are read through area queries (one per plot with a filter, one
// per cluster of plots with a spatial index): the tables equal those of the
// file. A plot list read in one pass takes standard input as it is.
TEST_F(SylvagridInputs, StoredPlotListsGiveTheTablesOfTheFile)
{
  write_text(dir + "/c.txt", "632005 5340005 3\n632022 5340022 4\n632005 5340022 4\n632013 5340013 30\n");
  ASSERT_EQ(run("mkdir -p '" + dir + "/idx' && cp '" + dir + "/f.las' '" + dir + "/idx/f.las' && " + python + " " + fixtures +
                "make_lax.py '" + dir + "/idx/f.las' '" + dir + "/idx/f.lax' --max-points 200"), 0);
  const std::string plots = " -loc " + dir + "/c.txt -max -avg -p 50 -o ";
  const std::string piped = "cat " + dir + "/f.las | " + program + " -stdin";
  const struct
  {
    std::string stored, file;
  } cases[] = {
    {piped + " -stored -keep_class 1 5" + plots, program + " -i " + dir + "/f.las -keep_class 1 5" + plots},
    {program + " -i " + dir + "/idx/f.las -stored" + plots, program + " -i " + dir + "/f.las" + plots},
    {program + " -i " + dir + "/f.las -stored -keep_class 1 5" + plots, program + " -i " + dir + "/f.las -keep_class 1 5" + plots},
    {piped + plots, program + " -i " + dir + "/f.las" + plots},
  };
  for (const auto& c : cases)
  {
    std::string err;
    ASSERT_EQ(run(c.file + dir + "/file.csv", &err), 0) << c.file << "\n" << err;
    EXPECT_EQ(run(c.stored + dir + "/stored.csv", &err), 0) << c.stored << "\n" << err;
    const std::string table = read_file(dir + "/file.csv");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 5) << table;
    EXPECT_EQ(read_file(dir + "/stored.csv"), table) << c.stored;
  }
}

// The tile as LAS 1.4 (point format 6), and copies of both whose header box
// counts as unknown: never filled in, swapped, not a number.
const char* const unknown_boxes =
  "import struct, sys\n"
  "import numpy as np\n"
  "sys.path.insert(0, sys.argv[2])\n"
  "import lasfile\n"
  "d = sys.argv[1]\n"
  "a = lasfile.read(d + '/f.las')\n"
  "las = lasfile.LasFile()\n"
  "h = lasfile.new_header(6, (1, 4))\n"
  "for k in ('x_scale_factor', 'y_scale_factor', 'z_scale_factor', 'x_offset', 'y_offset', 'z_offset',\n"
  "          'min_x', 'max_x', 'min_y', 'max_y', 'min_z', 'max_z'):\n"
  "    h[k] = a.header[k]\n"
  "h['extended_number_of_point_records'] = len(a.points)\n"
  "p = np.zeros(len(a.points), dtype=lasfile.point_dtype(6))\n"
  "for f in ('X', 'Y', 'Z', 'intensity'):\n"
  "    p[f] = a.points[f]\n"
  "p['returns_byte'] = lasfile.return_number(a.points) | (lasfile.number_of_returns(a.points) << 4)\n"
  "las.header, las.points = h, p\n"
  "lasfile.write(d + '/f14.las', las)\n"
  "for src, dst, how in (('f', 'zero', 'zero'), ('f', 'swapped', 'swapped'), ('f', 'nan', 'nan'), ('f14', 'zero14', 'zero')):\n"
  "    b = bytearray(open(d + '/' + src + '.las', 'rb').read())\n"
  "    v = list(struct.unpack_from('<6d', b, 179))\n"
  "    if how == 'zero': v = [0.0] * 6\n"
  "    if how == 'swapped': v = [v[1], v[0], v[3], v[2], v[5], v[4]]\n"
  "    if how == 'nan': v[3] = float('nan')\n"
  "    struct.pack_into('<6d', b, 179, *v)\n"
  "    open(d + '/' + dst + '.las', 'wb').write(b)\n";

// A plot list from standard input is read in one pass, also when the header
// box counts as unknown: the plots are tested against the box of the points
// that the pass finds, so table and messages are those of the file (a plot
// beside the tile gets no row; a polygon there is passed over, never
// triangulated). Files as plots are numbered from 1, standard input as well.
TEST_F(SylvagridInputs, StandardInputPlotListsAreReadInOnePassWhateverTheHeaderBox)
{
  std::string out;
  ASSERT_EQ(testfiles::run_python_script(unknown_boxes, {dir, fixtures}, &out), 0) << out;
  // the tile covers 632000..632027 by 5340000..5340027; the last plot of
  // each list lies beside it (the bow tie would fail its triangulation)
  write_text(dir + "/c.txt", "632005 5340005 3\n632020 5340022 4\n632013 5340013 30\n632100 5340100 4\n");
  write_text(dir + "/r.txt", "632002 5340002 632010 5340012\n632015 5340015 632030 5340030\n632100 5340100 632110 5340110\n");
  write_text(dir + "/p.txt", "632005 5340005\n632020 5340005\n632012 5340020\n632005 5340005\n\n"
                             "632100 5340100\n632110 5340110\n632110 5340100\n632100 5340110\n632100 5340100\n");
  const struct
  {
    std::string options;
    int rows;
  } lists[] = {
    {"-loc " + dir + "/c.txt -max -avg -p 50", 4},
    {"-lor " + dir + "/r.txt -centroids -max -avg -p 50", 3},
    {"-lop " + dir + "/p.txt -vv -max -avg -p 50", 2},
    {"-files_are_plots -max -avg -p 50", 2},
  };
  for (const auto& list : lists)
  {
    for (const char* input : {"f", "zero", "swapped", "nan", "f14", "zero14"})
    {
      SCOPED_TRACE(list.options + " " + input);
      const std::string las = dir + "/" + input + ".las", tail = " " + list.options + " -o " + dir + "/";
      std::string file_err, piped_err;
      ASSERT_EQ(run(program + " -i " + las + tail + "file.csv", &file_err), 0) << file_err;
      EXPECT_EQ(run("cat " + las + " | " + program + " -stdin" + tail + "piped.csv", &piped_err), 0) << piped_err;
      const std::string table = read_file(dir + "/file.csv");
      EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), list.rows) << table;
      EXPECT_EQ(read_file(dir + "/piped.csv"), table);
      // standard error too, but for the timings of -vv and the input's name
      const auto untimed = [&las](std::string text) {
        for (const std::string word : {" took ", " time "})
          for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            text.erase(at, text.find('\n', at) - at);
        for (size_t at = text.find(las); at != std::string::npos; at = text.find(las)) text.erase(at, las.size());
        return text;
      };
      EXPECT_EQ(untimed(piped_err), untimed(file_err));
    }
  }
}

// A polygon list from standard input ends as the one from the file: a polygon
// over the points that cannot be triangulated (a bow tie, also after a ring
// with a hole or a multi-part record) ends the run with the file's messages,
// exit code 1 and no table; null shapes, holes, parts, a bow tie beside the
// tile and a vertex too far for the inside test give the file's table or
// error. Standard input comes through a pipe and from a file, with the
// tile's header box and with one never filled in.
TEST_F(SylvagridInputs, StandardInputPolygonListsEndAsTheFileDoes)
{
  std::string out;
  ASSERT_EQ(testfiles::run_python_script(unknown_boxes, {dir, fixtures}, &out), 0) << out;
  const std::string tri = "\"POLYGON((632005 5340005,632020 5340005,632012 5340020,632005 5340005))\",tri\n";
  const std::string square = "\"POLYGON((632002 5340002,632008 5340002,632008 5340008,632002 5340008,632002 5340002))\",sq\n";
  const std::string bowtie = "\"POLYGON((632010 5340010,632020 5340020,632020 5340010,632010 5340020,632010 5340010))\",bow\n";
  const std::string beside = "\"POLYGON((632100 5340100,632110 5340110,632110 5340100,632100 5340110,632100 5340100))\",far\n";
  const std::string hole = "\"POLYGON((632001 5340001,632025 5340001,632025 5340025,632001 5340025,632001 5340001),"
                           "(632005 5340005,632015 5340005,632015 5340015,632005 5340015,632005 5340005))\",hole\n";
  const std::string parts = "\"MULTIPOLYGON(((632001 5340001,632004 5340001,632004 5340004,632001 5340004,632001 5340001)),"
                            "((632010 5340010,632020 5340010,632020 5340020,632010 5340020,632010 5340010)))\",two\n";
  const std::string huge = "\"POLYGON((632010 5340010,632020 5340010,632020 5340020,1e39 5340015,632010 5340010))\",huge\n";
  const struct
  {
    const char* name;
    std::string features;
    int code;
  } lists[] = {
    {"bowtie", tri + bowtie + square, 1},
    {"bowtie_first", bowtie + tri, 1},
    {"hole_bowtie", hole + square + bowtie, 1},
    {"parts_bowtie", parts + beside + bowtie + square, 1},
    {"huge", square + huge + tri, 1},
    {"sound", tri + square + beside, 0},
    {"null_hole_parts", tri + ",nothing\n" + hole + parts + beside, 0},
  };
  for (const auto& list : lists)
  {
    const std::string shp = dir + "/" + list.name + ".shp";
    write_text(dir + "/" + list.name + ".csv", "WKT,NAME\n" + list.features);
    ASSERT_EQ(run("cd '" + dir + "' && ogr2ogr -f 'ESRI Shapefile' " + list.name + ".shp " + list.name +
                  ".csv -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -nlt MULTIPOLYGON 2>/dev/null"), 0)
        << list.name;
    for (const char* input : {"zero", "f"})
    {
      const std::string las = dir + "/" + input + ".las", tail = " -lop " + shp + " NAME -centroids -max -avg -o " + dir + "/";
      SCOPED_TRACE(std::string(list.name) + " " + input);
      unlink((dir + "/file.csv").c_str());
      std::string file_err;
      ASSERT_EQ(run(program + " -i " + las + tail + "file.csv", &file_err), list.code) << file_err;
      const BOOL table = (access((dir + "/file.csv").c_str(), F_OK) == 0);
      EXPECT_EQ(table, list.code == 0);
      for (const std::string& command : {"cat " + las + " | " + program + " -stdin" + tail + "stdin.csv",
                                         program + " -stdin" + tail + "stdin.csv < " + las})
      {
        unlink((dir + "/stdin.csv").c_str());
        std::string err;
        EXPECT_EQ(run(command, &err), list.code) << command << "\n" << err;
        EXPECT_EQ(err, file_err) << command;
        if (table) EXPECT_EQ(read_file(dir + "/stdin.csv"), read_file(dir + "/file.csv")) << command;
        else EXPECT_NE(access((dir + "/stdin.csv").c_str(), F_OK), 0) << command;
      }
    }
  }
}

// Standard input has no name: the outputs of its run are named from the base
// "output", each raster with its metric's appendix, in the -odir folder when
// one is given; a plot table is output.csv.
TEST_F(SylvagridInputs, OutputsOfStandardInputAreNamedFromOutput)
{
  ASSERT_EQ(run("mkdir -p '" + dir + "/out' '" + dir + "/here'"), 0);
  write_text(dir + "/c.txt", "632005 5340005 3\n632020 5340020 4\n");
  const std::string piped = "cd '" + dir + "/here' && cat ../f.las | " + program + " -stdin";
  std::string err;
  EXPECT_EQ(run(piped + " -stored -max -avg -p 50 -step 4 -odir ../out -oasc", &err), 0) << err;
  EXPECT_EQ(err, "");
  expect_same_rasters("out/output");
  EXPECT_EQ(run(piped + " -stored -max -avg -p 50 -step 4 -oasc", &err), 0) << err;
  EXPECT_EQ(err, "");
  expect_same_rasters("here/output");
  ASSERT_EQ(run(program + " -i " + dir + "/f.las -loc " + dir + "/c.txt -max -o " + dir + "/file.csv", &err), 0) << err;
  EXPECT_EQ(run(piped + " -loc ../c.txt -max", &err), 0) << err;
  EXPECT_EQ(read_file(dir + "/here/output.csv"), read_file(dir + "/file.csv"));
  EXPECT_EQ(run("ls -A '" + dir + "/here' '" + dir + "/out' > '" + dir + "/list.txt'"), 0);
  EXPECT_EQ(read_file(dir + "/list.txt"), dir + "/here:\noutput.csv\noutput_avg.asc\noutput_max.asc\noutput_p50.asc\n\n" + dir +
                                              "/out:\noutput_avg.asc\noutput_max.asc\noutput_p50.asc\n");
}

// The WARNING about heights that all lie above the cutoff names its input,
// standard input as 'standard input' (raster and plot runs, a pipe and '<').
TEST_F(SylvagridInputs, TheHeightWarningNamesStandardInputAsOtherMessagesDo)
{
  write_text(dir + "/h.json", R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [1000, 2000, 0],
    "points": [[100, 100, 300, 10, 1, 1], [200, 200, 800, 20, 1, 1]]})");
  write_text(dir + "/c.txt", "1001.5 2001.5 3\n");
  ASSERT_EQ(run(python + " " + fixtures + "make_points_las.py " + dir + "/h.json " + dir + "/h.las"), 0);
  const std::string warning = "WARNING: z coordinates range from 3 to 8 for ";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {program + " -i " + dir + "/h.las -max -o " + dir + "/a.asc", "'" + dir + "/h.las'"},
      {program + " -stdin -stored -max -o " + dir + "/b.asc < " + dir + "/h.las", "'standard input'"},
      {"cat " + dir + "/h.las | " + program + " -stdin -stored -max -o " + dir + "/c.asc", "'standard input'"},
      {"cat " + dir + "/h.las | " + program + " -stdin -loc " + dir + "/c.txt -max -o " + dir + "/d.csv", "'standard input'"},
  };
  for (const auto& row : rows)
  {
    std::string err;
    EXPECT_EQ(run(row.first, &err), 0) << row.first << err;
    EXPECT_NE(err.find(warning + row.second + "\n"), std::string::npos) << row.first << "\n" << err;
  }
}

TEST_F(SylvagridInputs, TilesMergedOnTheFlyGiveTheRastersOfTheFileTheyWereCutFrom)
{
  ASSERT_EQ(run(python + " " + fixtures + "make_merge_fixture.py tiles " + dir + "/f.las 3 3 " + dir + "/tiles 4"), 0);
  std::string err;
  EXPECT_EQ(run(program + " -i '" + dir + "/tiles/*.las' -merged -max -avg -p 50 -step 4 -o " + dir + "/m.asc", &err), 0) << err;
  expect_same_rasters("m");
}

// sylvagrid decodes only the fields it needs of compressed LAS 1.4 points;
// the points it passes on to a pipe still carry every field of the input.
TEST_F(SylvagridInputs, PipedPointsOfCompressedLas14EqualTheInputInEveryByte)
{
  const std::string tools = std::string(QUORVANE_BINARY_DIR) + "/devtools/";
  for (const char* format : {"6", "8", "10"})
  {
    const std::string las = dir + "/p" + format + ".las", tnx = dir + "/p" + format + ".tnx", piped = dir + "/piped" + format + ".las";
    ASSERT_EQ(run(tools + "lasdemo " + las + " " + format + " 4 3000 >/dev/null"), 0) << format;
    ASSERT_EQ(run(tools + "lascopy " + las + " " + tnx), 0) << format;
    std::string err;
    EXPECT_EQ(run(program + " -i " + tnx + " -pipe_on -max -step 4 -o " + dir + "/p.asc > " + piped, &err), 0) << err;
    const std::string compare = "import sys; sys.path.insert(0, '" + fixtures + "'); import lasfile; "
                                "a = lasfile.read('" + las + "').points; b = lasfile.read('" + piped + "').points; "
                                "sys.exit(0 if a.dtype == b.dtype and a.tobytes() == b.tobytes() else 1)";
    EXPECT_EQ(run_program({python, "-c", compare}), 0) << "format " << format;
  }
}

// An input that ends in the middle of its points: its rasters and plot rows
// are those of the points before the cut, the reader's ERROR names it once
// (raster mode reads the input twice, plot lists once per plot), and the run
// ends with exit code 1, also when child processes read it (-cores).
TEST_F(SylvagridInputs, AnInputCutShortKeepsWhatCouldBeReadAndEndsWithExitCodeOne)
{
  const std::string cut = dir + "/cut.las", sound = dir + "/sound.las";
  ASSERT_EQ(run(python + " " + fixtures + "cut_las.py " + dir + "/f.las 2500 " + cut + " " + sound), 0);
  std::string err;
  struct Row
  {
    const char* options;
    std::vector<std::string> outputs;
  } rows[] = {
    {"-max -avg -p 50 -step 4 -o OUT.asc", {"_max.asc", "_avg.asc", "_p50.asc"}},
    {"-files_are_plots -max -avg -p 50 -o OUT.csv", {".csv"}},
    {"-loc CIRCLES -max -avg -p 50 -o OUT.csv", {".csv"}},
  };
  // three plots over the tile: the merged reader is read again for each
  write_text(dir + "/circles.txt", "632005 5340005 3\n632010 5340010 3\n632020 5340020 3\n");
  const auto count = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
  };
  for (const Row& r : rows)
  {
    std::string options = r.options;
    const size_t circles = options.find("CIRCLES");
    if (circles != std::string::npos) options.replace(circles, 7, dir + "/circles.txt");
    const size_t at = options.find("OUT");
    const auto command = [&](const std::string& input, const std::string& stem) {
      return program + " -i " + input + " " + options.substr(0, at) + dir + "/" + stem + options.substr(at + 3);
    };
    ASSERT_EQ(run(command(sound, "sound"), &err), 0) << err;
    EXPECT_EQ(run(command(cut, "cut"), &err), 1) << r.options;
    EXPECT_EQ(count(err, "ERROR: 'end-of-file' after 2500 of "), 1) << r.options << "\n" << err;
    EXPECT_EQ(count(err, "ERROR: "), 1) << r.options << "\n" << err;
    EXPECT_NE(err.find(cut), std::string::npos) << err;
    for (const std::string& o : r.outputs)
    {
      EXPECT_FALSE(read_file(dir + "/sound" + o).empty()) << o;
      EXPECT_EQ(read_file(dir + "/cut" + o), read_file(dir + "/sound" + o)) << o;
    }
  }
  // child processes: the one of the cut input fails, the run names it, and
  // both inputs have their rasters
  ASSERT_EQ(run("mkdir -p '" + dir + "/cores'"), 0);
  EXPECT_EQ(run(program + " -i " + dir + "/f.las " + cut + " -max -avg -p 50 -step 4 -odir " + dir + "/cores -oasc -cores 2", &err), 1);
  EXPECT_NE(err.find("ERROR: processing '" + cut + "' failed with exit code 1\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("ERROR: processing '" + dir + "/f.las'"), std::string::npos) << err;
  for (const char* metric : {"max", "avg", "p50"})
  {
    EXPECT_EQ(read_file(dir + "/cores/cut_" + metric + ".asc"), read_file(dir + "/sound_" + metric + ".asc")) << metric;
    EXPECT_EQ(read_file(dir + "/cores/f_" + metric + ".asc"), read_file(dir + "/r_" + metric + ".asc")) << metric;
  }
}
} // namespace

namespace
{
// Headers with scale factors no point can use are refused; absurd but finite
// ones are read without any computation overflowing, and a point that such a
// factor throws far off the grid never lands in the cell of another. The grid
// of 1200 x 1200 cells keeps its cells in the map of open cells.
TEST(SylvagridDamagedHeaders, AbsurdScaleFactorsNeverOverflow)
{
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  const std::string dir = fresh_dir("damaged_headers_" + std::to_string(getpid()));
  write_text(dir + "/make.py", R"(
import sys
sys.path.insert(0, sys.argv[1])
import lasfile
for name, axis, scale in [("inf", "y", float("inf")), ("zero", "z", 0.0), ("huge", "y", 5.28e266), ("negative", "y", -1.8e305),
                          ("huge_x", "x", 5.28e266)]:
    las = lasfile.make(1, (1, 2), count=3, seed=2)
    h = las.header
    h["x_scale_factor"] = h["y_scale_factor"] = h["z_scale_factor"] = 0.01
    h["x_offset"] = h["y_offset"] = h["z_offset"] = 0.0
    h["min_x"], h["max_x"], h["min_y"], h["max_y"], h["min_z"], h["max_z"] = -3000.0, 3000.0, -3000.0, 3000.0, 0.0, 50.0
    h[axis + "_scale_factor"] = scale
    # one point at the origin, two that the absurd factor throws to either end
    las.points["X"] = [0, -1, 1] if axis == "x" else [100, 100, 100]
    las.points["Y"] = [0, -1, 1] if axis != "x" else [100, 100, 100]
    las.points["Z"] = [1000, 4000, 3000]
    lasfile.write(sys.argv[2] + "/" + name + ".las", las)
)");
  ASSERT_EQ(run_program({python, dir + "/make.py", fixtures, dir}), 0);
  const struct
  {
    const char* name;
    int exit_code;
    const char* message;
  } cases[] = {
    {"inf", 1, "ERROR: y scale factor is inf\n"},
    {"zero", 1, "ERROR: z scale factor is 0\n"},
    {"huge", 0, ""},
    {"negative", 0, ""},
    {"huge_x", 0, ""},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string err;
    const std::string out = dir + "/" + c.name + ".asc";
    EXPECT_EQ(run_program({program, "-i", dir + "/" + c.name + ".las", "-max", "-step", "5", "-o", out}, nullptr, &err), c.exit_code) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (c.exit_code != 0) continue;
    // the point at the origin alone makes the maximum of its cell
    const std::string raster = read_file(dir + "/" + c.name + "_max.asc");
    EXPECT_NE(raster.find(" 10.00 "), std::string::npos) << raster.substr(0, 200);
    EXPECT_EQ(raster.find("30.00"), std::string::npos);
    EXPECT_EQ(raster.find("40.00"), std::string::npos);
  }
  run("rm -rf '" + dir + "'");
}
} // namespace

namespace
{
// A damaged LAS 1.4 point count of 2^63 or more is read as the largest I64,
// as a count just below it is: every point of the file makes the rasters, the
// short file is reported and the run ends with exit code 1; nothing a count
// is used for overflows (the reader's end of the points, the grid's choice of
// dense cells, the size check of the threads reading chunks). Alone, merged
// with a sound file, from standard input (a redirect and a pipe) and in child
// processes. The sound file itself is the twin.
TEST(SylvagridDamagedHeaders, PointCountsPastTheLargestI64AreReadAsTheLargest)
{
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  const std::string dir = fresh_dir("damaged_counts_" + std::to_string(getpid()));
  // points of format 1 (which threads read in chunks) announced by the extended count alone
  write_text(dir + "/make.py", R"(
import sys
sys.path.insert(0, sys.argv[1])
import lasfile
for name, seed in [("sound", 3), ("other", 4)]:
    las = lasfile.make(1, (1, 4), count=300, seed=seed)
    lasfile.write(sys.argv[2] + "/" + name + ".las", las)
    data = bytearray(open(sys.argv[2] + "/" + name + ".las", "rb").read())
    data[107:111] = bytes(4)
    open(sys.argv[2] + "/" + name + ".las", "wb").write(data)
for count in sys.argv[3:]:
    data[247:255] = int(count).to_bytes(8, "little")
    open(sys.argv[2] + "/c" + count + ".las", "wb").write(data)
)");
  const struct
  {
    const char* count;
    const char* read_as;
  } counts[] = {{"9223372036854775813", "9223372036854775807"},
                {"18446744073709551615", "9223372036854775807"},
                {"4611686018427387914", "4611686018427387914"},
                {"9223372036854775807", "9223372036854775807"}};
  std::vector<std::string> args = {python, dir + "/make.py", fixtures, dir};
  for (const auto& c : counts) args.push_back(c.count);
  ASSERT_EQ(run_program(args), 0);
  // the damaged copies are of "other.las": its name stands for IN
  const char* const rows[] = {
    "-i IN -max -avg -p 50 -step 100 -o OUT.asc",
    "-i IN SOUND -merged -max -avg -p 50 -step 100 -o OUT.asc",
    "-i SOUND IN -merged -max -avg -p 50 -step 100 -o OUT.asc",
    "-stdin -stored -max -avg -p 50 -step 100 -o OUT.asc < IN",
    "cat IN | PROGRAM -stdin -stored -max -avg -p 50 -step 100 -o OUT.asc",
  };
  const auto command = [&](std::string row, const std::string& in, const std::string& out) {
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"PROGRAM", program}, {"SOUND", dir + "/sound.las"}, {"IN", in}, {"OUT", out}})
      for (size_t at = row.find(key); at != std::string::npos; at = row.find(key, at + value.size())) row.replace(at, key.size(), value);
    return (row.compare(0, 4, "cat ") == 0) ? row : program + " " + row;
  };
  for (size_t r = 0; r < sizeof(rows) / sizeof(rows[0]); r++)
  {
    SCOPED_TRACE(rows[r]);
    std::string err;
    const std::string reference = dir + "/ref" + std::to_string(r);
    ASSERT_EQ(run(command(rows[r], dir + "/other.las", reference), &err), 0) << err;
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
    for (const auto& c : counts)
    {
      SCOPED_TRACE(c.count);
      const std::string out = dir + "/out" + std::to_string(r) + "_" + c.count;
      EXPECT_EQ(run(command(rows[r], dir + "/c" + c.count + ".las", out), &err), 1) << err;
      EXPECT_NE(err.find(std::string("ERROR: 'end-of-file' after 300 of ") + c.read_as + " points for '"), std::string::npos) << err;
      EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
      for (const char* metric : {"_max.asc", "_avg.asc", "_p50.asc"})
      {
        const std::string expected = read_file(reference + metric);
        EXPECT_FALSE(expected.empty()) << metric;
        EXPECT_EQ(read_file(out + metric), expected) << metric;
      }
    }
  }
  // child processes: the damaged input's fails, the run names it, and both
  // inputs have their rasters
  ASSERT_EQ(run("mkdir -p '" + dir + "/cores'"), 0);
  ASSERT_EQ(run(program + " -i " + dir + "/other.las -max -step 100 -odir " + dir + "/cores -oasc"), 0);
  for (const auto& c : counts)
  {
    SCOPED_TRACE(c.count);
    std::string err;
    const std::string damaged = dir + "/c" + c.count + ".las";
    EXPECT_EQ(run(program + " -i " + damaged + " " + dir + "/sound.las -max -step 100 -odir " + dir + "/cores -oasc -cores 2", &err), 1);
    EXPECT_NE(err.find("ERROR: processing '" + damaged + "' failed with exit code 1\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    EXPECT_EQ(read_file(dir + "/cores/c" + std::string(c.count) + "_max.asc"), read_file(dir + "/cores/other_max.asc"));
    EXPECT_FALSE(read_file(dir + "/cores/sound_max.asc").empty());
  }
  run("rm -rf '" + dir + "'");
}
} // namespace
