// sylvagrid -cores and -cpu64: child processes of the same program give the
// rasters of one process, failures end the run with exit code 1, and tiles
// run through GNU parallel give the same rasters as -cores.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

using namespace sylvagrid_run;

namespace
{
// Four small tiles side by side.
std::string make_tiles(const std::string& name)
{
  const std::string dir = temp_path(name);
  EXPECT_EQ(0, run("rm -rf '" + dir + "' && mkdir -p '" + dir + "/tiles'"));
  for (int i = 0; i < 4; i++)
  {
    const std::string las = dir + "/tiles/t" + std::to_string(i) + ".las";
    EXPECT_EQ(0, run(python + " " + forest_maker + " " + las + " --points 4000 --width 100 --height 100 --seed " +
                     std::to_string(i + 1) + " --origin " + std::to_string(500000 + 100 * i) + " 5400000 --epsg 32632 >/dev/null"));
  }
  return dir;
}

const char* metrics = " -step 10 -max -avg -p 50 95 -cov -oasc ";
} // namespace

TEST(SylvagridCores, ChildrenGiveTheRastersOfOneProcess)
{
  const std::string dir = make_tiles("cores_same");
  ASSERT_EQ(0, run("mkdir -p " + dir + "/one " + dir + "/four " + dir + "/cpu64 " + dir + "/named"));
  ASSERT_EQ(0, run(program + " -i '" + dir + "/tiles/*.las'" + metrics + "-odir " + dir + "/one"));
  std::string err;
  ASSERT_EQ(0, run(program + " -i '" + dir + "/tiles/*.las'" + metrics + "-odir " + dir + "/four -cores 4", &err)) << err;
  EXPECT_EQ(0, run("diff -r " + dir + "/one " + dir + "/four"));
  ASSERT_EQ(0, run(program + " -i '" + dir + "/tiles/*.las'" + metrics + "-odir " + dir + "/cpu64 -cpu64", &err)) << err;
  EXPECT_EQ(0, run("diff -r " + dir + "/one " + dir + "/cpu64"));
  // one input with a name, an appendix and -cpu64: the appendix is applied once
  ASSERT_EQ(0, run(program + " -i " + dir + "/tiles/t0.las -step 10 -max -o " + dir + "/named/x.asc -odix _a -cpu64", &err)) << err;
  EXPECT_EQ(0, run("test -f " + dir + "/named/x_a_max.asc || test -f " + dir + "/named/x_a.asc"));
  EXPECT_NE(0, run("ls " + dir + "/named | grep -q _a_a"));
  // no job list is left behind
  EXPECT_NE(0, run("ls " + dir + " | grep -q file_list_buffered"));
}

// The job list a child reads holds full names: a merged run on a child
// reads "12,tile.las" (not ID 12 of "tile.las") as one process does. The
// twins: the buffered run and the run without a child.
TEST(SylvagridCores, ChildrenReadBackNamesThatLookLikeAnIdBeforeAName)
{
  const std::string dir = fresh_dir("cores_id_names");
  make_forest(dir, "12,tile.las", 2000, 7);
  make_forest(dir, "tile.las", 2000, 8);
  make_forest(dir, "ok.las", 2000, 9);
  const std::string in = "cd '" + dir + "' && mkdir -p one child && " + program + " -i 12,tile.las ok.las -step 10 -max ";
  for (const char* options : {"-merged -o merged.asc", "-buffered 5 -oasc"})
  {
    std::string err;
    ASSERT_EQ(0, run(in + options + " -odir one", &err)) << err;
    ASSERT_EQ(0, run(in + options + " -odir child -cpu64", &err)) << options << ": " << err;
    EXPECT_EQ(0, run("diff -r '" + dir + "/one' '" + dir + "/child'")) << options;
    EXPECT_NE(0, run("ls '" + dir + "' | grep -q file_list")) << options;
  }
}

TEST(SylvagridCores, ChildrenAreStartedWithoutAShell)
{
  if (run("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string dir = make_tiles("cores_strace");
  ASSERT_EQ(0, run("mkdir -p '" + dir + "/out dir'"));
  const std::string trace = dir + "/execve.txt";
  // the leak checker of sanitizer builds cannot run under ptrace
  ASSERT_EQ(0, run("ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=execve -o " + trace + " " + program + " -i '" + dir + "/tiles/*.las'" + metrics + "-odir '" + dir +
                   "/out dir' -cores 2"));
  const std::string text = read_file(trace);
  EXPECT_EQ(std::string::npos, text.find("bin/sh")) << text;
  size_t children = 0;
  for (size_t at = text.find("[\"sylvagrid\", \"-i\""); at != std::string::npos; at = text.find("[\"sylvagrid\", \"-i\"", at + 1)) children++;
  EXPECT_EQ(4u, children) << text;
  EXPECT_EQ(0, run("test $(ls '" + dir + "/out dir' | grep -c '_max.asc$') -eq 4"));
}

TEST(SylvagridCores, FailuresEndWithAnErrorLine)
{
  const std::string dir = make_tiles("cores_fail");
  ASSERT_EQ(0, run("printf 'LASF this is no LAS file' > " + dir + "/tiles/t9.las && mkdir -p " + dir + "/out"));
  struct Case
  {
    std::string arguments;
    const char* message;
  } cases[] = {
      {" -i '" + dir + "/tiles/*.las'" + metrics + "-odir " + dir + "/out -cores 2", "ERROR: processing '"},
      {" -i '" + dir + "/tiles/t0.las' '" + dir + "/tiles/t1.las'" + metrics + "-odir " + dir + "/out -cores 200", "ERROR: number of cores 200"},
      {" -stdin" + std::string(metrics) + "-odir " + dir + "/out -cpu64 < /dev/null", "ERROR: "},
  };
  for (const Case& c : cases)
  {
    std::string err;
    EXPECT_EQ(1, run(program + c.arguments, &err)) << c.arguments;
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
  }
}

TEST(SylvagridCores, GnuParallelGivesTheRastersOfCores)
{
  if (run("command -v parallel >/dev/null") != 0) GTEST_SKIP() << "GNU parallel is not installed";
  const std::string dir = make_tiles("cores_parallel");
  ASSERT_EQ(0, run("mkdir -p " + dir + "/cores " + dir + "/parallel"));
  ASSERT_EQ(0, run(program + " -i '" + dir + "/tiles/*.las'" + metrics + "-odir " + dir + "/cores -cores 4"));
  std::string err;
  ASSERT_EQ(0, run("parallel --will-cite -j 4 " + program + " -i {}" + metrics + "-odir " + dir + "/parallel ::: " + dir + "/tiles/*.las", &err))
      << err;
  EXPECT_EQ(0, run("diff -r " + dir + "/cores " + dir + "/parallel"));
}

// Option rows whose -cores 2 run must write, byte for byte, the files of one
// process (and nothing else): three tiles side by side, named out of order
// (a.las, c.las, b.las); a.las lies left of the -ll corner. The rows where
// children would split the work (plot tables, filters that count on from
// one input to the next) run in one process with a warning that says why.
TEST(SylvagridCores, OptionRowsGiveTheFilesOfOneProcess)
{
  const std::string dir = fresh_dir("cores_rows");
  const char* names[3] = {"a.las", "c.las", "b.las"};
  for (int i = 0; i < 3; i++)
  {
    ASSERT_EQ(0, run(python + " " + forest_maker + " " + dir + "/" + names[i] + " --points 2000 --width 100 --height 100 --seed " +
                     std::to_string(i + 1) + " --origin " + std::to_string(500000 + 100 * i) + " 5400000 --epsg 32632 >/dev/null"));
  }
  // the first circle and rectangle straddle a.las and c.las
  write_text(dir + "/circles.txt", "500100 5400050 20\n500250 5400050 15\n");
  write_text(dir + "/rectangles.txt", "500090 5400040 500110 5400060\n500010 5400010 500030 5400030\n");
  struct Row
  {
    const char* options;
    const char* files;   // some files of one process, which -cores must write the same
    const char* warning; // the warning of a run that stays in one process ("" for none)
  } rows[] = {
      {"-loc circles.txt -max -all -o X.csv", "X.csv", "plots are one table over all input files. ignoring '-cores 2'"},
      {"-lor rectangles.txt -max -p 50 -o X.csv", "X.csv", "plots are one table over all input files"},
      {"-files_are_plots -max -o X.csv", "X.csv", "plots are one table over all input files"},
      {"-keep_every_nth 3 -step 10 -all -oasc", "a_all.asc c_all.asc b_all.asc", "the filter counts the points on from one input file"},
      {"-drop_every_nth 3 -step 10 -max -oasc", "a_max.asc c_max.asc b_max.asc", "the filter counts the points on from one input file"},
      // the -o name and the tiling serve the first input processed, the others derive their own
      {"-step 10 -max -ll 500150 5400000 -o out.asc", "out_max.asc b_max.asc", ""},
      {"-step 10 -max -tiling_ns tl 100", "tl_000_000_max.asc c_max.asc b_max.asc", ""},
      {"-step 10 -max -o outab.asc -ocut 2 -odix _q", "out_max.asc c_max.asc b_max.asc", ""},
      {"-step 10 -max -nil", "", ""},
      {"-step 10 -max -buffered 10 -temp_files tmp/run_ -oasc", "a_max.asc c_max.asc b_max.asc", ""},
      // twins: rows that already were alike
      {"-step 10 -max -p 95 -oasc", "a_max.asc c_p95.asc b_max.asc", ""},
      {"-step 10 -max -ll 500000 5400000 -o out.asc", "out_max.asc c_max.asc b_max.asc", ""},
      {"-step 10 -max -buffered 10 -temp_files tmp -oasc", "a_max.asc c_max.asc b_max.asc", ""},
      {"-step 10 -max -o named.asc -odix _x", "named_x_max.asc c_x_max.asc", ""},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    const std::string out = dir + "/row" + std::to_string(k++);
    for (const char* run_name : {"one", "two"})
    {
      const bool cores = std::string(run_name) == "two";
      ASSERT_EQ(0, run("mkdir -p " + out + "/" + run_name + "/tmp && cp " + dir + "/*.las " + dir + "/*.txt " + out + "/" + run_name));
      std::string err;
      EXPECT_EQ(0, run("cd " + out + "/" + run_name + " && " + program + " -i a.las c.las b.las " + row.options + (cores ? " -cores 2" : ""), &err))
          << row.options << (cores ? " -cores 2\n" : "\n") << err;
      if (cores && row.warning[0])
      {
        EXPECT_NE(std::string::npos, err.find(std::string("WARNING: ") + row.warning)) << row.options << "\n" << err;
      }
      if (cores && !row.warning[0])
      {
        EXPECT_EQ(std::string::npos, err.find("ignoring '-cores")) << row.options << "\n" << err;
      }
    }
    std::string files = row.files;
    for (size_t at = 0, end; at < files.size(); at = end + 1)
    {
      end = files.find(' ', at);
      if (end == std::string::npos) end = files.size();
      EXPECT_EQ(0, run("test -f " + out + "/one/" + files.substr(at, end - at))) << row.options << ": " << files.substr(at, end - at);
    }
    EXPECT_EQ(0, run("diff -r " + out + "/one " + out + "/two")) << row.options;
  }
}

// The warning about layer files is the run's: the children of -cores leave it
// to their parent, so standard error holds it once, as in one process.
TEST(SylvagridCores, TheLayerWarningIsPrintedOncePerRun)
{
  const std::string dir = make_tiles("cores_layer_warning");
  for (const char* cores : {"", " -cores 2"})
  {
    std::string err;
    EXPECT_EQ(0, run(program + " -i " + dir + "/tiles/t0.las " + dir + "/tiles/t1.las -ilay -step 10 -max -odir " + dir + " -oasc" + cores, &err))
        << err;
    size_t count = 0;
    for (size_t at = err.find("do not expect LAY files"); at != std::string::npos; at = err.find("do not expect LAY files", at + 1)) count++;
    EXPECT_EQ(1u, count) << cores << "\n" << err;
  }
}

// A run that one process refuses whatever its inputs (nothing to compute,
// several rasters for one tiling, points passed on to standard output, which
// children cannot reach, a grid size that no input can have) is refused once
// by the parent of -cores or -cpu64,
// with the message of one process, before any child starts: no line of a
// failed child, nothing written.
TEST(SylvagridCores, RefusalsThatNeedNoInputComeOnceBeforeAnyChild)
{
  const std::string dir = make_tiles("cores_refusals");
  struct Row
  {
    const char* options;
    const char* message;
  } rows[] = {
      {"-step 10", "ERROR: no metrics for output selected.\n"},
      {"-step 5 -c 2 5 10 -tiling_ns tl 30", "ERROR: '-tiling_ns' tiles one raster, but 2 rasters are asked for"},
      {"-step 5 -d 2 5 10 -tiling_ns tl 30", "ERROR: '-tiling_ns' tiles one raster, but 2 rasters are asked for"},
      {"-step 5 -int_c 10 20 30 -tiling_ns tl 30", "ERROR: '-tiling_ns' tiles one raster, but 2 rasters are asked for"},
      {"-step 5 -int_d 10 20 30 -tiling_ns tl 30", "ERROR: '-tiling_ns' tiles one raster, but 2 rasters are asked for"},
      {"-step 5 -c 2 5 -max -tiling_ns tl 30", "ERROR: '-tiling_ns' tiles one raster, but 2 rasters are asked for"},
      {"-step 10 -max -pipe_on", "ERROR: child processes cannot pass the points on to standard output."},
      // a grid of no cells, or of too many, whatever the input
      {"-step 5 -max -ll 500000 5400000 -ncols 0 -nrows 10", "ERROR: cannot grid '../tiles/t0.las' with 0 columns and 10 rows"},
      {"-step 5 -max -inside_circle 500060 5400060 1e17", "ERROR: cannot grid '../tiles/t0.las' with "},
      // the inputs that one process skips before it are named as it names them
      {"-step 5 -max -ll 500150 5400000 -ncols 0 -nrows 10",
       "WARNING: lower left x is right of bounding box of '../tiles/t0.las'. skipping ...\n"
       "ERROR: cannot grid '../tiles/t1.las' with 0 columns and 10 rows"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.options);
    for (const char* hand_over : {"", " -cores 2", " -cpu64"})
    {
      const std::string out = dir + "/out" + std::to_string(k++);
      ASSERT_EQ(0, run("mkdir -p " + out));
      const bool pipe_on = std::string(row.options).find("-pipe_on") != std::string::npos;
      std::string err;
      const int status = run("cd " + out + " && " + program + " -i ../tiles/t0.las ../tiles/t1.las " + row.options + hand_over + " > stdout.bin", &err);
      if (pipe_on && !hand_over[0])
      {
        // the twin: one process passes the points on
        EXPECT_EQ(0, status) << err;
        EXPECT_EQ(0, run("test -s " + out + "/stdout.bin")) << err;
        continue;
      }
      EXPECT_EQ(1, status) << hand_over;
      EXPECT_EQ(0u, err.find(row.message)) << hand_over << "\n" << err;
      EXPECT_EQ(err.find("ERROR: "), err.rfind("ERROR: ")) << hand_over << "\n" << err;
      EXPECT_EQ(0, run("test \"$(ls " + out + ")\" = stdout.bin && test ! -s " + out + "/stdout.bin")) << hand_over << ": files written";
    }
  }

  // a first input whose lowest z lies between the cover cutoff's default (the
  // height cutoff, 1.37) and 0: one process warns of nothing before the
  // refusal, nor does the parent; above the height cutoff (the twin) both
  // warn first
  const struct
  {
    const char* name;
    int low_z;  // stored, at a scale of 0.01
    const char* message;
  } heights[] = {
      {"low", 50, "ERROR: cannot grid '../tiles/low.las' with 0 columns and 3 rows"},
      {"high", 500,
       "WARNING: z coordinates range from 5 to 30 for '../tiles/high.las'\n"
       "         all values are above the height_cutoff 1.37.\n"
       "         maybe normalize the file first so that z holds heights above the ground.\n"
       "ERROR: cannot grid '../tiles/high.las' with 0 columns and 3 rows"},
  };
  for (const auto& h : heights)
  {
    const std::string json = dir + "/tiles/" + h.name + ".json";
    std::ofstream(json) << R"({"format": 1, "scale": [0.01, 0.01, 0.01], "offset": [500000, 5400000, 0], "points": [[0, 0, )"
                        << h.low_z << R"(, 1, 1, 1], [1000, 1000, 3000, 1, 1, 1]]})";
    ASSERT_EQ(0, run(python + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/make_points_las.py " + json + " " + dir + "/tiles/" +
                     h.name + ".las"));
    for (const char* hand_over : {"", " -cores 2", " -cpu64"})
    {
      SCOPED_TRACE(std::string(h.name) + hand_over);
      const std::string out = dir + "/out" + std::to_string(k++);
      ASSERT_EQ(0, run("mkdir -p " + out));
      std::string err;
      const int status = run("cd " + out + " && " + program + " -i ../tiles/" + h.name + ".las ../tiles/t1.las -step 5 -max -ncols 0" +
                                 hand_over,
                             &err);
      EXPECT_EQ(1, status);
      EXPECT_EQ(0u, err.find(h.message)) << err;
      EXPECT_EQ(err.find("ERROR: "), err.rfind("ERROR: ")) << err;
    }
  }
}

// The parent's check of the grid before any child starts reads no input
// when no input can change its answer: with the corner, columns and rows
// given, the parent opens none of its text inputs (whose box is a parse of
// every point), and the children's rasters are those of one process. The
// twin: a size that no grid can have is refused by the parent, once, naming
// the first text input as one process does.
TEST(SylvagridCores, AGridOfGivenCornerAndSizeIsCheckedWithoutReadingTextInputs)
{
  if (run("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string dir = fresh_dir("cores_text_check");
  ASSERT_EQ(0, run("cd " + dir + " && awk 'BEGIN { for (y = 0; y < 30; y++) for (x = 0; x < 30; x++) print x + 0.5, y + 0.5, (x * y) % 17 }' > a.txt"
                   " && awk 'BEGIN { for (y = 0; y < 30; y++) for (x = 0; x < 30; x++) print x + 30.5, y + 0.5, (x + y) % 13 }' > b.txt"
                   " && mkdir one many"));
  const std::string grid = " -iparse xyz -ll 0 0 -ncols 60 -nrows 30 -step 1 -max -oasc";
  std::string err;
  ASSERT_EQ(0, run("cd " + dir + "/one && " + program + " -i ../a.txt ../b.txt" + grid, &err)) << err;
  ASSERT_EQ(0, run("cd " + dir + "/many && ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=open,openat -o ../parent.txt " + program +
                       " -i ../a.txt ../b.txt" + grid + " -cores 2",
                   &err))
      << err;
  EXPECT_EQ(0, run("! grep -e '\\.\\./a\\.txt' -e '\\.\\./b\\.txt' " + dir + "/parent.txt")) << "the parent opened a text input";
  EXPECT_EQ(0, run("diff -r " + dir + "/one " + dir + "/many"));
  for (const char* hand_over : {"", " -cores 2"})
  {
    SCOPED_TRACE(hand_over);
    const int status = run("cd " + dir + " && " + program + " -i a.txt b.txt -iparse xyz -ll 0 0 -ncols 0 -nrows 30 -step 1 -max -odix _z -oasc" +
                               hand_over,
                           &err);
    EXPECT_EQ(1, status);
    EXPECT_EQ(0u, err.find("ERROR: cannot grid 'a.txt' with 0 columns and 30 rows")) << err;
    EXPECT_EQ(err.find("ERROR: "), err.rfind("ERROR: ")) << err;
  }
}
