// sylvagrid reads plot lists in passes that serve many plots at once. A
// filter (here one that keeps every point) makes it read every plot on its
// own through the reader's area queries instead: both ways must give the same
// table and the same messages, for every kind of plot, overlapping plots,
// plots on the points' grid lines, plots partly or wholly outside, with and
// without a spatial index and over merged inputs.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <cstring>


using namespace sylvagrid_run;

namespace
{
const char* metrics = " -abv -all -min -max -avg -qav -std -ske -kur -p 5 50 95 -b 50 -c 2 10 -d 2 10 -vc 1"
                      " -int_min -int_avg -int_std -int_p 50 -int_c 0 100 -cov -dns";

// the messages without the times they report
std::string without_times(const std::string& err)
{
  std::string out;
  for (size_t i = 0; i < err.size();)
  {
    size_t at = std::string::npos;
    for (const char* word : {"took ", "total time "})
      if (err.compare(i, strlen(word), word) == 0) at = i + strlen(word);
    if (at == std::string::npos)
    {
      out += err[i++];
      continue;
    }
    out += err.substr(i, at - i) + "X";
    i = err.find_first_not_of("-0123456789.e+", at);
    if (i == std::string::npos) break;
  }
  return out;
}

class SylvagridPlotPasses : public testing::Test
{
protected:
  void SetUp() override
  {
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  }
};
} // namespace

TEST_F(SylvagridPlotPasses, OnePassPerBatchEqualsOneQueryPerPlot)
{
  const std::string dir = fresh_dir("plot_passes");
  // a grid of points every 0.5 units in shuffled order, so that circles and
  // edges at whole numbers pass exactly through points
  const std::string a = dir + "/a.las";
  ASSERT_EQ(run(python + " -c \"import json, random; r = random.Random(3); "
                "pts = [[x * 50, y * 50, r.randint(-100, 3000), r.randint(0, 400), 1 + (x + y) % 3, 3] "
                "for x in range(101) for y in range(101)]; r.shuffle(pts); "
                "json.dump({'format': 1, 'version': [1, 2], 'scale': [0.01, 0.01, 0.01], "
                "'offset': [632000, 5340000, 0], 'points': pts}, open('" + dir + "/a.json', 'w'))\" && " + python +
                " " + fixtures + "make_points_las.py " + dir + "/a.json " + a), 0);
  const std::string b = make_forest(dir, "b.las", 5000, 6, " --width 20 --height 50 --origin 632050 5340000");
  ASSERT_EQ(run("mkdir -p '" + dir + "/idx' && cp '" + a + "' '" + dir + "/idx/a.las' && " + python + " " + fixtures +
                "make_lax.py '" + dir + "/idx/a.las' '" + dir + "/idx/a.lax' --max-points 200"), 0);
  const std::string indexed = dir + "/idx/a.las";

  // whole-number centres and corners put points of the 0.01 grid exactly on
  // circles and edges; some plots overlap, reach outside or hold no point
  std::string circles, rectangles, polygons;
  for (int i = 0; i < 40; i++)
  {
    const int x = 632000 - 4 + (i * 37) % 60, y = 5340000 - 4 + (i * 23) % 60;
    circles += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(1 + i % 9) +
               ((i % 4 == 0) ? " c" + std::to_string(i) : "") + "\n";
    rectangles += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 1 + i % 13) + " " +
                  std::to_string(y + 1 + i % 7) + "\n";
  }
  circles += "700000 0 5\n632020 5340020 0.001\n632025 5340025 100\n";
  rectangles += "632020 5340020 632020.001 5340020.001\n800000 0 800001 1\n632000 5340000 632070 5340050\n";
  polygons = "632005 5340005\n632045 5340005\n632045 5340015\n632015 5340015\n632015 5340045\n632005 5340045\n"
             "632005 5340005\n\n"
             "632030 5340035\n632048 5340035\n632048 5340048\n632044 5340048\n632044 5340039\n632040 5340039\n"
             "632040 5340048\n632030 5340048\n632030 5340035\n\n"
             "700000 0\n700010 0\n700010 10\n700000 0\n\n"
             "632010 5340030\n632020 5340030\n632020 5340030\n632020 5340040\n632010 5340030\n\n"
             "632020 5340020\n632030 5340020\n632020 5340020\n\n"
             "632049 5340010\n632060 5340010\n632060 5340020\n632049 5340020\n632049 5340010\n";
  write_text(dir + "/c.txt", circles);
  write_text(dir + "/r.txt", rectangles);
  write_text(dir + "/p.txt", polygons);

  struct Case
  {
    std::string args;
  };
  const Case cases[] = {
      {"-i " + a + " -loc " + dir + "/c.txt -v -vv"},
      {"-i " + a + " -loc " + dir + "/c.txt -loc_radius 3"},
      {"-i " + a + " -lor " + dir + "/r.txt -centroids -v"},
      {"-i " + a + " -lop " + dir + "/p.txt -centroids -v -vv"},
      {"-i " + indexed + " -loc " + dir + "/c.txt"},
      {"-i " + indexed + " -lor " + dir + "/r.txt"},
      {"-i " + indexed + " -lop " + dir + "/p.txt -vv"},
      {"-i " + a + " " + b + " -loc " + dir + "/c.txt -v"},
      {"-i " + a + " " + b + " -lop " + dir + "/p.txt"},
  };
  for (const Case& c : cases)
  {
    std::string err_batched, err_single;
    const int code_batched = run(program + " " + c.args + metrics + " -o " + dir + "/batched.csv", &err_batched);
    const int code_single =
        run(program + " " + c.args + " -keep_z -1000 1000" + metrics + " -o " + dir + "/single.csv", &err_single);
    EXPECT_EQ(code_batched, 0) << c.args << "\n" << err_batched;
    EXPECT_EQ(code_single, 0) << c.args << "\n" << err_single;
    const std::string table = read_file(dir + "/batched.csv");
    EXPECT_GT(table.size(), 0u) << c.args;
    EXPECT_EQ(table, read_file(dir + "/single.csv")) << c.args;
    EXPECT_EQ(without_times(err_batched), without_times(err_single)) << c.args;
  }
}

namespace
{
// The command with SG replaced by the program (run in dir) and ARGS by args.
std::string command_of(std::string line, const std::string& dir, const std::string& args)
{
  const size_t sg = line.find("SG");
  line.replace(sg, 2, program);
  line.replace(line.find("ARGS"), 4, args);
  return "cd '" + dir + "' && " + line;
}

size_t occurrences(const std::string& text, const std::string& word)
{
  size_t n = 0;
  for (size_t at = text.find(word); !word.empty() && at != std::string::npos; at = text.find(word, at + 1)) n++;
  return n;
}
} // namespace

// A plot table is the same whatever way the points are read: standard input
// redirected or through a pipe, kept in memory (-stored), passed on to
// standard output (-pipe_on), several files, -cores (one process for plots).
// A plot list reads every point of each plot: an area option is ignored, with
// one warning, on every path; without one the table is the same as well.
// With -files_are_plots the area clips each file on every path, and files
// merged into one are one plot, number 1.
TEST_F(SylvagridPlotPasses, EveryReaderPathGivesTheTableOfPlainInput)
{
  const std::string dir = fresh_dir("plot_paths");
  // a point at every whole metre from 0 to 100; t1 and t2 hold the halves x < 50 and x >= 50
  const std::string make = fixtures + "make_points_las.py";
  ASSERT_EQ(run("cd '" + dir + "' && " + python + " -c \"import json; "
                "pts = [[x * 100, y * 100, (x * 7 + y * 3) % 20 * 100, (x * 13 + y) % 256, 1 + (x + y) % 3, 3] "
                "for x in range(101) for y in range(101)]; "
                "w = lambda n, p: json.dump({'format': 1, 'version': [1, 2], 'scale': [0.01, 0.01, 0.01], "
                "'offset': [0, 0, 0], 'points': p}, open(n, 'w')); "
                "w('g.json', pts); w('t1.json', [p for p in pts if p[0] < 5000]); w('t2.json', [p for p in pts if p[0] >= 5000])\" && " +
                python + " " + make + " g.json g.las && " + python + " " + make + " t1.json t1.las && " + python + " " + make +
                " t2.json t2.las"), 0);
  // GPS times rising in file order and scan directions that change every
  // few points, for the rules that thin by time and keep direction changes
  ASSERT_EQ(run("cd '" + dir + "' && " + python + " -c \"import sys; sys.path.insert(0, '" + fixtures + "'); import lasfile\n"
                "for n in ['g.las', 't1.las', 't2.las']:\n"
                "  f = lasfile.read(n); p = f.points; i = (p['X'] // 100) * 101 + p['Y'] // 100\n"
                "  p['gps_time'] = i * 0.003; p['return_byte'] = (p['return_byte'] & 63) | (((i // 3 + i // 7) % 2) << 6)\n"
                "  lasfile.write(n, f)\""), 0);
  write_text(dir + "/c.txt", "50 50 20\n20 20 10\n95 5 8\n");
  write_text(dir + "/r.txt", "40 40 60 60\n10 70 30 100\n");
  write_text(dir + "/p.txt", "10 10\n40 10\n40 20\n20 20\n20 40\n10 40\n10 10\n\n60 60\n90 60\n75 90\n60 60\n");
  const std::string plot_metrics = " -all -min -max -avg -p 50 -int_avg -cov";

  const char* const paths[] = {
      "SG -i g.las ARGS",
      "SG -stdin ARGS < g.las",
      "cat g.las | SG -stdin ARGS",
      "SG -i g.las -stored ARGS",
      "SG -stdin -stored ARGS < g.las",
      "cat g.las | SG -stdin -stored ARGS",
      "SG -i g.las -pipe_on ARGS > /dev/null",
      "SG -stdin -pipe_on ARGS < g.las > /dev/null",
      "SG -i g.las -stored -pipe_on ARGS > /dev/null",
      "SG -i t1.las t2.las ARGS",
      "SG -i t1.las t2.las -merged -stored ARGS",
      "SG -i t1.las t2.las -cores 2 ARGS",
  };
  const struct
  {
    const char* list;   // the plot list
    const char* area;   // the area option, or none
    const char* warning;
  } lists[] = {
      {"-loc c.txt", "", ""},
      {"-lor r.txt", "", ""},
      {"-lop p.txt", "", ""},
      {"-loc c.txt", " -inside 40 40 60 60", "WARNING: '-inside' does not work with '-loc'. ignoring ... \n"},
      {"-loc c.txt", " -inside 80 80 90 90", "WARNING: '-inside' does not work with '-loc'. ignoring ... \n"},
      {"-lor r.txt", " -inside_circle 20 20 5", "WARNING: '-inside_circle' does not work with '-lor'. ignoring ... \n"},
      {"-lop p.txt", " -inside_tile 0 0 30", "WARNING: '-inside_tile' does not work with '-lop'. ignoring ... \n"},
  };
  for (const auto& l : lists)
  {
    // the table of plain input without an area option
    ASSERT_EQ(run(command_of("SG -i g.las ARGS", dir, std::string(l.list) + plot_metrics + " -o ref.csv")), 0) << l.list;
    const std::string ref = read_file(dir + "/ref.csv");
    ASSERT_NE(ref.find("\n1,"), std::string::npos) << l.list << "\n" << ref;
    for (const char* path : paths)
    {
      std::remove((dir + "/out.csv").c_str());
      std::string err;
      const std::string cmd = command_of(path, dir, std::string(l.list) + l.area + plot_metrics + " -o out.csv");
      EXPECT_EQ(run(cmd, &err), 0) << cmd << "\n" << err;
      EXPECT_EQ(read_file(dir + "/out.csv"), ref) << cmd;
      if (l.warning[0])
      {
        EXPECT_EQ(occurrences(err, l.warning), 1u) << cmd << "\n" << err;
      }
      EXPECT_EQ(occurrences(err, "does not work with"), l.warning[0] ? 1u : 0u) << cmd << "\n" << err;
    }
  }

  // Moved coordinates and rules with a state: each plot selects its points
  // by their coordinates as read, and the rules start afresh in each plot,
  // as when the input is opened again for every plot. Standard input that
  // is not stored cannot be, and is refused before anything is written.
  const char* const reopening_paths[] = {
      "SG -i g.las -stored ARGS",
      "SG -stdin -stored ARGS < g.las",
      "cat g.las | SG -stdin -stored ARGS",
      "SG -i g.las -pipe_on ARGS > /dev/null",
      "SG -i g.las -stored -pipe_on ARGS > /dev/null",
      "cat g.las | SG -stdin -stored -pipe_on ARGS > /dev/null",
      "SG -i t1.las t2.las ARGS",
      "SG -i t1.las t2.las -merged -stored ARGS",
      "SG -i t1.las t2.las -cores 2 ARGS",
  };
  const struct
  {
    const char* rules;
    BOOL every_list;   // also with rectangles and polygons
  } rule_rows[] = {
      {" -translate_xyz 10 20 30", TRUE},
      {" -rotate_xy 10 50 50", TRUE},
      {" -switch_x_y", FALSE},
      {" -keep_every_nth 3", TRUE},
      {" -drop_every_nth 4", FALSE},
      {" -keep_random_fraction 0.5", FALSE},
      {" -thin_with_grid 3", TRUE},
      {" -thin_points_with_time 0.01", FALSE},
      {" -keep_scan_direction_change", FALSE},
      {" -translate_register 0 1 -copy_register_into_z 0", TRUE},
      {" -keep_every_nth 2 -translate_xyz -5 0 0 -thin_with_grid 2", FALSE},
  };
  for (const auto& r : rule_rows)
  {
    for (const char* list : {"-loc c.txt", "-lor r.txt", "-lop p.txt"})
    {
      if (!r.every_list && std::string(list) != "-loc c.txt") continue;
      const std::string args = std::string(list) + r.rules + plot_metrics;
      ASSERT_EQ(run(command_of("SG -i g.las ARGS", dir, args + " -o ref.csv")), 0) << args;
      const std::string ref = read_file(dir + "/ref.csv");
      for (const char* path : reopening_paths)
      {
        std::remove((dir + "/out.csv").c_str());
        std::string err;
        const std::string cmd = command_of(path, dir, args + " -o out.csv");
        EXPECT_EQ(run(cmd, &err), 0) << cmd << "\n" << err;
        EXPECT_EQ(read_file(dir + "/out.csv"), ref) << cmd;
      }
    }
  }
  // numpy: every third point of each circle's own points in file order (the
  // average of those above the height cutoff)
  ASSERT_EQ(run(command_of("cat g.las | SG -stdin -stored ARGS", dir, "-loc c.txt -keep_every_nth 3 -all -max -avg -o out.csv")), 0);
  const std::string oracle =
      "import sys; sys.path.insert(0, '" + fixtures + "'); import lasfile, numpy as np\n"
      "p = lasfile.read('" + dir + "/g.las').points; x = p['X'] / 100.0; y = p['Y'] / 100.0; z = p['Z'] / 100.0\n"
      "rows = open('" + dir + "/out.csv').read().split()[1:]\n"
      "for row, (cx, cy, r) in zip(rows, [(50, 50, 20), (20, 20, 10), (95, 5, 8)]):\n"
      "  kept = z[(cx - x) ** 2 + (cy - y) ** 2 < r * r][2::3]\n"
      "  f = row.split(',')\n"
      "  assert int(f[4]) == len(kept) and float(f[5]) == kept.max() and abs(float(f[6]) - kept[kept >= 1.37].mean()) < 0.006, (row, len(kept), kept.mean())\n";
  std::string oracle_err;
  EXPECT_EQ(run_program({python, "-c", oracle}, nullptr, &oracle_err), 0) << oracle_err;

  // files as plots: the area clips each file (10 by 20 points of each half)
  const struct
  {
    const char* path;
    const char* area;
    const char* rows;
  } files[] = {
      {"SG -i t1.las t2.las ARGS", "", "1,5050\n2,5151\n"},
      {"SG -i t1.las t2.las -merged ARGS", "", "1,10201\n"},
      {"SG -i t1.las t2.las ARGS", " -inside 40 40 60 60", "1,200\n2,200\n"},
      {"SG -i t1.las t2.las -stored ARGS", " -inside 40 40 60 60", "1,200\n2,200\n"},
      {"SG -i t1.las t2.las -pipe_on ARGS > /dev/null", " -inside 40 40 60 60", "1,200\n2,200\n"},
      {"SG -i t1.las t2.las -stored -pipe_on ARGS > /dev/null", " -inside 40 40 60 60", "1,200\n2,200\n"},
      {"SG -i t1.las t2.las -cores 2 ARGS", " -inside 40 40 60 60", "1,200\n2,200\n"},
      {"SG -i t1.las t2.las -merged ARGS", " -inside 40 40 60 60", "1,400\n"},
      {"SG -i t1.las t2.las -merged -stored ARGS", " -inside 40 40 60 60", "1,400\n"},
      {"SG -stdin ARGS < g.las", " -inside 40 40 60 60", "1,400\n"},
      {"cat g.las | SG -stdin -stored ARGS", " -inside_circle 50 50 20", "1,1245\n"},
      {"SG -stdin -stored -pipe_on ARGS < g.las > /dev/null", " -inside_tile 0 0 30", "1,900\n"},
  };
  for (const auto& f : files)
  {
    std::remove((dir + "/out.csv").c_str());
    std::string err;
    const std::string cmd = command_of(f.path, dir, std::string("-files_are_plots -all") + f.area + " -o out.csv");
    EXPECT_EQ(run(cmd, &err), 0) << cmd << "\n" << err;
    EXPECT_EQ(read_file(dir + "/out.csv"), std::string("file_number,all\n") + f.rows) << cmd;
    EXPECT_EQ(occurrences(err, "does not work with"), 0u) << cmd << "\n" << err;
  }
}
