// Inputs, neighbour files and plot lists that are FIFOs: a run that would
// read one more than once refuses it before anything is written (naming the
// file and the cure) and lets its writer go; a run that reads it once gives
// what it gives for the regular file. Every run here is bounded in time: a
// run that waits for good fails its row, and it and its writer are killed.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
const std::string drapehue = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";

// The regular files of the runs: two tiles side by side, a plot list.
struct Fixture
{
  std::string dir;
  std::string a, b;     // tiles
  std::string plots;    // circular plots inside tile a
};

const Fixture& fixture()
{
  static Fixture f = [] {
    Fixture x;
    // a folder of each test's own: ctest runs the tests side by side
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    x.dir = fresh_dir(std::string("fifo_inputs_") + (test ? test->name() : "run"));
    // more points than a pipe holds, so that a writer still writes when the
    // reader is done with its first pass
    x.a = make_forest(x.dir, "a.las", 12000, 1, "--origin 500000 4000000 --width 100 --height 100");
    x.b = make_forest(x.dir, "b.las", 12000, 2, "--origin 500100 4000000 --width 100 --height 100");
    x.plots = x.dir + "/plots.csv";
    write_text(x.plots, "500030 4000030 10\n500060 4000070 8\n500090 4000010 5\n");
    return x;
  }();
  return f;
}

struct Outcome
{
  bool ended = false;        // the run ended within the bound
  int status = -1;
  std::string err;
  bool writer_ended = false; // the FIFO's writer ended too (not left waiting)
};

// dd sleeps first in its open of the FIFO (of=) until a reader opens it: it
// runs dd's own image, sleeps, and holds no descriptor of the FIFO yet.
bool writer_waits_in_open(pid_t pid, const std::string& fifo)
{
  const std::string proc = "/proc/" + std::to_string(pid);
  char exe[4096];
  const ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof(exe) - 1);
  if (n <= 0) return false;
  exe[n] = '\0';
  const std::string image(exe);
  if (image.size() < 3 || image.compare(image.size() - 3, 3, "/dd") != 0) return false;
  const std::string stat = read_file(proc + "/stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S') return false;
  for (const std::string& fd : platform::expand_wildcards(proc + "/fd/*"))
  {
    const ssize_t m = readlink(fd.c_str(), exe, sizeof(exe) - 1);
    if (m > 0 && std::string(exe, m) == fifo) return false;
  }
  return true;
}

// Runs argv while a writer copies `source` into a FIFO made at `fifo`. The
// run and then the writer get a generous bound each; what is left is killed.
Outcome run_with_fifo(const std::vector<std::string>& argv, const std::string& fifo, const std::string& source)
{
  Outcome outcome;
  std::remove(fifo.c_str());
  EXPECT_EQ(0, mkfifo(fifo.c_str(), 0600));
  testfiles::RunningProgram writer({"/bin/dd", "if=" + source, "of=" + fifo, "bs=4096", "status=none"}, std::vector<int>{});
  // the writer waits in its open of the FIFO before the run starts: a run
  // that refuses the FIFO releases a writer that is there, not one to come
  const pid_t writer_pid = writer.pid();
  writer.wait_until([writer_pid, &fifo] { return writer_waits_in_open(writer_pid, fifo); }, 20.0);
  testfiles::RunningProgram run(argv, std::vector<int>{});
  EXPECT_TRUE(writer.started() && run.started());
  run.wait_until([] { return false; }, 60.0);
  outcome.ended = run.ended();
  if (!outcome.ended) run.send_group(SIGKILL);
  outcome.status = run.wait();
  outcome.err = run.err();
  writer.wait_until([] { return false; }, 20.0);
  outcome.writer_ended = writer.ended();
  if (!outcome.writer_ended) writer.send_group(SIGKILL);
  writer.wait();
  std::remove(fifo.c_str());
  return outcome;
}

std::string words(const std::vector<std::string>& argv)
{
  std::string text;
  for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

std::string listing(const std::string& dir)
{
  std::string out;
  run_program({"/bin/ls", "-A", dir}, &out);
  return out;
}
} // namespace

// Runs that would read the FIFO more than once: the points of a raster run
// without -stored, of a plot run with a filter (one pass per plot), a file
// of a merged or buffered input (each file's header at the open, its points
// later; a tile as an input and as a neighbour), -stored or not.
TEST(SylvagridFifoInputs, AFifoReadMoreThanOnceIsRefusedBeforeAnyOutput)
{
  const Fixture& f = fixture();
  const std::string fifo = f.dir + "/f.las";
  const std::string list = f.dir + "/files.txt";
  write_text(list, f.a + "\n" + fifo + "\n");
  const std::string stored_cure = "ERROR: this run reads the points more than once but '" + fifo +
                                  "' is not a regular file and can be read only once. add '-stored' to keep them in "
                                  "memory or give them as a regular file\n";
  const std::string merged_cure = "ERROR: file '" + fifo +
                                  "' is not a regular file and can be read only once, but a merged input reads each "
                                  "of its files more than once. give it as a regular file\n";
  const std::string buffered_cure = "ERROR: file '" + fifo +
                                    "' is not a regular file and can be read only once, but a buffered input reads "
                                    "each of its files more than once. give it as a regular file\n";
  const struct
  {
    std::string program;
    std::vector<std::string> args;  // the output folder follows
    std::string message;            // the first line of standard error
  } rows[] = {
      {program, {"-i", fifo, "-step", "2", "-max", "-oasc", "-odir"}, stored_cure},
      {program, {"-i", fifo, "-loc", f.plots, "-keep_class", "2", "-max", "-odir"}, stored_cure},
      {program, {"-i", f.a, fifo, "-step", "2", "-max", "-oasc", "-cores", "2", "-odir"}, stored_cure},
      {program, {"-i", f.a, fifo, "-merged", "-step", "2", "-max", "-oasc", "-odir"}, merged_cure},
      {program, {"-i", f.a, fifo, "-merged", "-stored", "-step", "2", "-max", "-oasc", "-odir"}, merged_cure},
      {program, {"-i", f.a, fifo, "-buffered", "5", "-stored", "-step", "2", "-max", "-oasc", "-odir"}, buffered_cure},
      {program, {"-i", f.a, "-neighbors", fifo, "-buffered", "5", "-step", "2", "-max", "-oasc", "-odir"}, buffered_cure},
      {program, {"-lof", list, "-loc", f.plots, "-max", "-odir"}, merged_cure},
      {drapehue, {"-i", f.a, fifo, "-buffered", "5", "-olas", "-odix", "_d", "-odir"}, buffered_cure},
      {lascopy, {"-i", f.a, fifo, "-merged", "-o"}, merged_cure},
  };
  int k = 0;
  for (const auto& row : rows)
  {
    const std::string out = f.dir + "/refused" + std::to_string(k++);
    ASSERT_EQ(0, run("rm -rf '" + out + "' && mkdir '" + out + "'"));
    std::vector<std::string> argv = {row.program};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    argv.push_back(row.program == lascopy ? out + "/m.las" : out);
    SCOPED_TRACE(words(argv));
    const Outcome o = run_with_fifo(argv, fifo, f.b);
    EXPECT_TRUE(o.ended) << "the run waits for good\n" << o.err;
    EXPECT_EQ(1, o.status) << o.err;
    EXPECT_EQ(0u, o.err.find(row.message)) << o.err;
    EXPECT_TRUE(o.writer_ended) << "the FIFO's writer is left waiting";
    EXPECT_EQ("", listing(out));
  }
}

// The twins: runs that read the FIFO once (a raster run with -stored, also
// with a filter; a plot run without a filter, whose plots share one pass; a
// plot run with a filter and -stored; a copy) give the regular file's
// outputs byte for byte, and a plot list given as a FIFO or a pipe is read
// once into memory with all its plots.
TEST(SylvagridFifoInputs, AFifoReadOnceGivesTheRegularFilesOutputs)
{
  const Fixture& f = fixture();
  const std::string fifo = f.dir + "/once.las";
  const struct
  {
    std::string program;
    std::vector<std::string> args;  // before the input
    std::vector<std::string> more;  // after it
    std::string output;             // in the output folder
  } rows[] = {
      {program, {}, {"-stored", "-step", "2", "-max", "-p", "50", "-oasc", "-o", "r.asc"}, "r_max.asc"},
      {program, {}, {"-stored", "-keep_class", "2", "-step", "2", "-max", "-oasc", "-o", "r.asc"}, "r_max.asc"},
      {program, {}, {"-loc", f.plots, "-max", "-p", "50", "-o", "t.csv"}, "t.csv"},
      {program, {}, {"-stored", "-loc", f.plots, "-keep_class", "2", "-max", "-o", "t.csv"}, "t.csv"},
      {lascopy, {}, {"-o", "c.las"}, "c.las"},
  };
  int k = 0;
  for (const auto& row : rows)
  {
    const std::string base = f.dir + "/once" + std::to_string(k++);
    std::vector<std::string> outputs;
    for (const char* kind : {"regular", "fifo"})
    {
      const std::string out = base + kind;
      ASSERT_EQ(0, run("rm -rf '" + out + "' && mkdir '" + out + "'"));
      std::vector<std::string> argv = {row.program};
      argv.insert(argv.end(), row.args.begin(), row.args.end());
      argv.push_back("-i");
      argv.push_back(kind[0] == 'r' ? f.a : fifo);
      for (const std::string& a : row.more) argv.push_back(a == "r.asc" || a == "t.csv" || a == "c.las" ? out + "/" + a : a);
      SCOPED_TRACE(words(argv));
      if (kind[0] == 'r')
      {
        std::string err;
        EXPECT_EQ(0, run_program(argv, nullptr, &err)) << err;
      }
      else
      {
        const Outcome o = run_with_fifo(argv, fifo, f.a);
        EXPECT_TRUE(o.ended) << "the run waits for good\n" << o.err;
        EXPECT_EQ(0, o.status) << o.err;
        EXPECT_TRUE(o.writer_ended);
      }
      outputs.push_back(read_file(out + "/" + row.output));
    }
    EXPECT_FALSE(outputs[0].empty()) << row.output;
    EXPECT_TRUE(outputs[0] == outputs[1]) << row.output << " differs over the FIFO";
  }

  // the plot list itself as a FIFO, and as a pipe on standard input
  const std::string table = f.dir + "/list_regular.csv";
  std::string err;
  ASSERT_EQ(0, run_program({program, "-i", f.a, "-loc", f.plots, "-max", "-o", table}, nullptr, &err)) << err;
  const std::string expected = read_file(table);
  EXPECT_EQ(4, std::count(expected.begin(), expected.end(), '\n')) << expected;
  const std::string list_fifo = f.dir + "/plots_fifo.csv";
  const Outcome o = run_with_fifo({program, "-i", f.a, "-loc", list_fifo, "-max", "-o", f.dir + "/list_fifo.csv"}, list_fifo, f.plots);
  EXPECT_TRUE(o.ended) << "the run waits for good\n" << o.err;
  EXPECT_EQ(0, o.status) << o.err;
  EXPECT_TRUE(read_file(f.dir + "/list_fifo.csv") == expected) << read_file(f.dir + "/list_fifo.csv");
  const std::string piped = f.dir + "/list_pipe.csv";
  EXPECT_EQ(0, run("cat '" + f.plots + "' | timeout 60 '" + program + "' -i '" + f.a + "' -loc /dev/stdin -max -o '" + piped + "'", &err)) << err;
  EXPECT_TRUE(read_file(piped) == expected) << read_file(piped);
}

// A layer file that is a FIFO: a raster run reads the layers with each of its
// two passes, -stored or not, and a stored plot run reads them again after
// its first pass: both are refused, before any output, and the FIFO's writer
// goes. A run that reads the layers once (drapehue) gives the regular layer
// file's output.
TEST(SylvagridFifoInputs, ALayerFileReadMoreThanOnceIsRefused)
{
  const Fixture& f = fixture();
  const std::string dir = f.dir + "/layers";
  ASSERT_EQ(0, run("rm -rf '" + dir + "' && mkdir -p '" + dir + "/images'"));
  if (run(python + " " + fixtures + "make_drape_images.py '" + dir + "/images' strip16_rgb8.tif >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no GDAL for the image of the layers";
  const std::string image = dir + "/images/strip16_rgb8.tif";
  const std::string las = make_forest(dir, "l.las", 12000, 7, "--origin 1000 1950 --width 40 --height 40");
  std::string err;
  ASSERT_EQ(0, run_program({drapehue, "-i", las, "-image", image, "-olay", "-quiet"}, nullptr, &err)) << err;
  const std::string lay = dir + "/l.lay";
  const std::string source = dir + "/source.lay";
  ASSERT_EQ(0, rename(lay.c_str(), source.c_str()));
  write_text(dir + "/plots.csv", "1010 1960 5\n1020 1970 5\n");

  const std::string message = "ERROR: this run reads the layers more than once but '" + lay +
                              "' is not a regular file and can be read only once. give it as a regular file\n";
  const std::vector<std::vector<std::string>> refused = {
      {"-ilay", "-step", "2", "-max", "-oasc", "-odir"},
      {"-ilay", "-stored", "-step", "2", "-max", "-oasc", "-odir"},
      {"-ilay", "-stored", "-loc", dir + "/plots.csv", "-max", "-odir"},
  };
  int k = 0;
  for (const auto& args : refused)
  {
    const std::string out = dir + "/refused" + std::to_string(k++);
    ASSERT_EQ(0, run("mkdir '" + out + "'"));
    std::vector<std::string> argv = {program, "-i", las};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out);
    SCOPED_TRACE(words(argv));
    const Outcome o = run_with_fifo(argv, lay, source);
    EXPECT_TRUE(o.ended) << "the run waits for good\n" << o.err;
    EXPECT_EQ(1, o.status) << o.err;
    EXPECT_NE(std::string::npos, o.err.find(message)) << o.err;
    EXPECT_EQ(std::string::npos, o.err.find("ERROR: ", o.err.find(message) + 1)) << "one ERROR line\n" << o.err;
    EXPECT_TRUE(o.writer_ended) << "the FIFO's writer is left waiting";
    EXPECT_EQ("", listing(out));
  }

  const Outcome o = run_with_fifo({drapehue, "-i", las, "-ilay", "-image", image, "-o", dir + "/fifo.las", "-quiet"}, lay, source);
  EXPECT_TRUE(o.ended) << "the run waits for good\n" << o.err;
  EXPECT_EQ(0, o.status) << o.err;
  ASSERT_EQ(0, run("cp '" + source + "' '" + lay + "'"));
  ASSERT_EQ(0, run_program({drapehue, "-i", las, "-ilay", "-image", image, "-o", dir + "/regular.las", "-quiet"}, nullptr, &err)) << err;
  const std::string expected = read_file(dir + "/regular.las");
  EXPECT_FALSE(expected.empty());
  EXPECT_TRUE(read_file(dir + "/fifo.las") == expected) << "the output differs over the FIFO";
}

// A named input is read in the format of its name, also when it is not a
// regular file: a name without a point-file extension (/dev/stdin, a FIFO
// named "points") is read as text, -stored or not. The refusal of a raster
// run over such a name names the cures that work for other points (-stdin,
// a FIFO named for their format). Text given as a FIFO reads as the regular
// text file does: a raster run with -stored and a copy keep it in a
// temporary file for their second pass, as -stdin -itxt does; LAS points
// through -stdin -stored give the regular file's rasters.
TEST(SylvagridFifoInputs, ANameWithoutPointExtensionIsReadAsText)
{
  const Fixture& f = fixture();
  const std::string text = f.dir + "/a.txt";
  std::string err;
  ASSERT_EQ(0, run_program({lascopy, "-i", f.a, "-otxt", "-oparse", "xyz", "-o", text}, nullptr, &err)) << err;
  const std::string cure = "' is not a regular file and can be read only once. its name has no point file extension, so it is "
                           "read as text: add '-stored' to keep text points in memory, give points of another format through "
                           "'-stdin -stored' or a FIFO named for their format (such as 'points.las'), or give them as a "
                           "regular file\n";
  const std::string refused = f.dir + "/refused_text";
  ASSERT_EQ(0, run("rm -rf '" + refused + "' && mkdir '" + refused + "'"));
  const std::string named = f.dir + "/points";
  const Outcome o = run_with_fifo({program, "-i", named, "-step", "2", "-max", "-oasc", "-odir", refused}, named, f.a);
  EXPECT_TRUE(o.ended) << o.err;
  EXPECT_EQ(1, o.status);
  EXPECT_EQ("ERROR: this run reads the points more than once but '" + named + cure, o.err);
  EXPECT_TRUE(o.writer_ended);
  EXPECT_EQ(1, run("cat '" + f.a + "' | timeout 60 '" + program + "' -i /dev/stdin -step 2 -max -oasc -odir '" + refused + "'", &err));
  EXPECT_EQ("ERROR: this run reads the points more than once but '/dev/stdin" + cure, err);
  EXPECT_EQ("", listing(refused));

  const struct
  {
    std::string program;
    std::string source;            // the FIFO's bytes
    std::vector<std::string> args; // after the input
    std::string output;
    bool as_stdin; // the same through -stdin -itxt (a copy's header dates standard input otherwise)
  } rows[] = {
      {program, text, {"-iparse", "xyz", "-stored", "-step", "2", "-max", "-oasc", "-o", "r.asc"}, "r_max.asc", true},
      {lascopy, text, {"-iparse", "xyz", "-o", "c.las"}, "c.las", false},
  };
  int k = 0;
  for (const auto& row : rows)
  {
    const std::string base = f.dir + "/text" + std::to_string(k++);
    std::vector<std::string> outputs;
    for (const char* kind : {"regular", "fifo", "stdin"})
    {
      if (kind[0] == 's' && !row.as_stdin) continue;
      const std::string out = base + kind;
      ASSERT_EQ(0, run("rm -rf '" + out + "' && mkdir '" + out + "'"));
      const std::string fifo = f.dir + "/fifo.txt";
      std::vector<std::string> argv = {row.program, "-i", kind[0] == 'r' ? row.source : fifo};
      if (kind[0] == 's') argv = {row.program, "-stdin", "-itxt"};
      for (const std::string& a : row.args) argv.push_back(a == "r.asc" || a == "c.las" ? out + "/" + a : a);
      SCOPED_TRACE(words(argv));
      if (kind[0] == 'f')
      {
        const Outcome r = run_with_fifo(argv, fifo, row.source);
        EXPECT_TRUE(r.ended) << r.err;
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(r.writer_ended);
      }
      else
      {
        std::string command = kind[0] == 's' ? "timeout 60" : "";
        for (const std::string& a : argv) command += " '" + a + "'";
        if (kind[0] == 's') command += " < '" + row.source + "'";
        EXPECT_EQ(0, run(command, &err)) << err;
      }
      outputs.push_back(read_file(out + "/" + row.output));
    }
    EXPECT_FALSE(outputs[0].empty()) << row.output;
    EXPECT_TRUE(outputs[0] == outputs[1]) << row.output << " differs over the FIFO";
    if (row.as_stdin)
    {
      EXPECT_TRUE(outputs[0] == outputs[2]) << row.output << " differs through -stdin -itxt";
    }
  }

  // the cure for LAS points on standard input
  const std::string regular = f.dir + "/las_regular", piped = f.dir + "/las_stdin";
  ASSERT_EQ(0, run("rm -rf '" + regular + "' '" + piped + "' && mkdir '" + regular + "' '" + piped + "'"));
  ASSERT_EQ(0, run_program({program, "-i", f.a, "-step", "2", "-max", "-o", regular + "/r.asc"}, nullptr, &err)) << err;
  EXPECT_EQ(0, run("cat '" + f.a + "' | timeout 60 '" + program + "' -stdin -stored -step 2 -max -o '" + piped + "/r.asc'", &err)) << err;
  EXPECT_FALSE(read_file(regular + "/r_max.asc").empty());
  EXPECT_TRUE(read_file(regular + "/r_max.asc") == read_file(piped + "/r_max.asc"));
}

// A populated text (or PLY) input given as a FIFO: the populate pass reads a
// temporary copy, which the pass of the points reads again, so a copy, a
// drape, a stored raster run, a plot run and a child of -cores give what the
// regular file gives (the FIFO shares the regular file's name in another
// folder, so derived output names match). The twins: the regular file, and
// the same text through -stdin -itxt -populate where the output carries no
// date of the input.
TEST(SylvagridFifoInputs, APopulatedTextFifoIsReadFromItsCopy)
{
  const Fixture& f = fixture();
  const std::string dir = f.dir + "/populated";
  ASSERT_EQ(0, run("rm -rf '" + dir + "' && mkdir -p '" + dir + "/fifo'"));
  std::string err;
  const std::string text = dir + "/a.txt", other = dir + "/b.txt";
  ASSERT_EQ(0, run_program({lascopy, "-i", f.a, "-otxt", "-oparse", "xyzc", "-o", text}, nullptr, &err)) << err;
  ASSERT_EQ(0, run_program({lascopy, "-i", f.b, "-otxt", "-oparse", "xyzc", "-o", other}, nullptr, &err)) << err;
  const std::string ply = dir + "/p.ply";
  write_text(ply, "ply\nformat ascii 1.0\nelement vertex 4\nproperty double x\nproperty double y\nproperty double z\n"
                  "end_header\n500001.25 4000002.5 3\n500004 4000005.75 6.5\n500007.5 4000008 9.25\n500002 4000003 1\n");

  const struct
  {
    std::string program;
    std::string source;            // the regular file; the FIFO is fifo/<its name>
    std::vector<std::string> before; // before the input
    std::vector<std::string> args; // after the input; OUT is the output folder
    std::vector<std::string> outputs;
    bool as_stdin;
  } rows[] = {
      {lascopy, text, {}, {"-iparse", "xyzc", "-populate", "-o", "OUT/c.las"}, {"c.las"}, false},
      {lascopy, text, {}, {"-iparse", "xyzc", "-populate", "-keep_class", "2", "-otxt", "-oparse", "xyzc", "-o", "OUT/c.txt"}, {"c.txt"}, true},
      {lascopy, ply, {}, {"-populate", "-o", "OUT/c.las"}, {"c.las"}, false},
      {program, text, {}, {"-iparse", "xyzc", "-populate", "-stored", "-step", "2", "-max", "-oasc", "-o", "OUT/r.asc"}, {"r_max.asc"}, true},
      {program, text, {}, {"-iparse", "xyzc", "-populate", "-loc", f.plots, "-max", "-p", "50", "-o", "OUT/t.csv"}, {"t.csv"}, true},
      {program, text, {"-i", other}, {"-iparse", "xyzc", "-populate", "-stored", "-step", "2", "-max", "-cores", "2", "-oasc", "-odir", "OUT"},
       {"a_max.asc", "b_max.asc"}, false},
      {drapehue, text, {}, {"-iparse", "xyzc", "-populate", "-image", "IMAGE", "-o", "OUT/d.las", "-quiet"}, {"d.las"}, false},
  };
  // an image for the drape: made with GDAL where there is one
  std::string image;
  if (run(python + " " + fixtures + "make_drape_images.py '" + dir + "' strip16_rgb8.tif >/dev/null 2>&1") == 0)
    image = dir + "/strip16_rgb8.tif";
  int k = 0;
  for (const auto& row : rows)
  {
    if (row.program == drapehue && image.empty()) continue;
    const std::string base = dir + "/out" + std::to_string(k++);
    const std::string fifo = dir + "/fifo/" + row.source.substr(row.source.rfind('/') + 1);
    std::vector<std::vector<std::string>> outputs;
    for (const char* kind : {"regular", "fifo", "stdin"})
    {
      if (kind[0] == 's' && !row.as_stdin) continue;
      const std::string out = base + kind;
      ASSERT_EQ(0, run("rm -rf '" + out + "' && mkdir '" + out + "'"));
      std::vector<std::string> argv = {row.program};
      argv.insert(argv.end(), row.before.begin(), row.before.end());
      if (kind[0] == 's')
      {
        argv.push_back("-stdin");
        argv.push_back("-itxt");
      }
      else
      {
        argv.push_back("-i");
        argv.push_back(kind[0] == 'r' ? row.source : fifo);
      }
      for (std::string a : row.args)
      {
        if (a.compare(0, 3, "OUT") == 0) a = out + a.substr(3);
        if (a == "IMAGE") a = image;
        argv.push_back(a);
      }
      SCOPED_TRACE(words(argv));
      if (kind[0] == 'f')
      {
        const Outcome o = run_with_fifo(argv, fifo, row.source);
        EXPECT_TRUE(o.ended) << "the run waits for good\n" << o.err;
        EXPECT_EQ(0, o.status) << o.err;
        EXPECT_TRUE(o.writer_ended);
      }
      else
      {
        std::string command = "timeout 60";
        for (const std::string& a : argv) command += " '" + a + "'";
        if (kind[0] == 's') command += " < '" + row.source + "'";
        EXPECT_EQ(0, run(command, &err)) << err;
      }
      std::vector<std::string> files;
      for (const std::string& name : row.outputs) files.push_back(read_file(out + "/" + name));
      outputs.push_back(files);
    }
    for (size_t i = 0; i < row.outputs.size(); i++)
    {
      EXPECT_FALSE(outputs[0][i].empty()) << row.outputs[i];
      EXPECT_TRUE(outputs[0][i] == outputs[1][i]) << row.outputs[i] << " differs over the FIFO";
      if (row.as_stdin)
      {
        EXPECT_TRUE(outputs[0][i] == outputs[2][i]) << row.outputs[i] << " differs through -stdin -itxt";
      }
    }
  }
}

// The refusal of a FIFO that a run would read twice says how its name is
// read: a name without a point-file extension as text (also when packed),
// with the cures for points of another format; a name with one in its format,
// PLY as LAS, with the cure '-stored'.
TEST(SylvagridFifoInputs, TheReadOnceRefusalSaysHowTheNameIsRead)
{
  const Fixture& f = fixture();
  const std::string refused = f.dir + "/refused_names";
  ASSERT_EQ(0, run("rm -rf '" + refused + "' && mkdir '" + refused + "'"));
  const std::string as_text = "' is not a regular file and can be read only once. its name has no point file extension, so it is "
                              "read as text: add '-stored' to keep text points in memory, give points of another format through "
                              "'-stdin -stored' or a FIFO named for their format (such as 'points.las'), or give them as a "
                              "regular file\n";
  const std::string in_format = "' is not a regular file and can be read only once. add '-stored' to keep them in memory or give "
                                "them as a regular file\n";
  const struct
  {
    const char* name;
    const std::string& cure;
  } rows[] = {
      {"points", as_text},
      {"points.txt.gz", as_text},
      {"points.las", in_format},
      {"points.ply", in_format},
  };
  for (const auto& row : rows)
  {
    const std::string fifo = f.dir + "/" + row.name;
    SCOPED_TRACE(row.name);
    const Outcome o = run_with_fifo({program, "-i", fifo, "-step", "2", "-max", "-oasc", "-odir", refused}, fifo, f.a);
    EXPECT_TRUE(o.ended) << o.err;
    EXPECT_EQ(1, o.status);
    EXPECT_EQ("ERROR: this run reads the points more than once but '" + fifo + row.cure, o.err);
    EXPECT_TRUE(o.writer_ended);
  }
  EXPECT_EQ("", listing(refused));
}

namespace
{
// The regular files of the packed runs, in folder regular/ beside a folder
// fifo/ for the FIFOs of the same names (so that derived output names match):
// pts.txt (x y z classification) packed as pts.txt.gz, and as pts.txt.zip and
// pts.txt.7z where zip and 7z are there; pts.ply packed as pts.ply.gz.
struct PackedFixture
{
  std::string dir;
  std::string image; // for a drape, empty without GDAL
};

const PackedFixture& packed_fixture()
{
  static PackedFixture p = [] {
    const Fixture& f = fixture();
    PackedFixture x;
    x.dir = f.dir + "/packed";
    EXPECT_EQ(0, run("rm -rf '" + x.dir + "' && mkdir -p '" + x.dir + "/regular' '" + x.dir + "/fifo'"));
    const std::string regular = x.dir + "/regular";
    std::string err;
    EXPECT_EQ(0, run_program({lascopy, "-i", f.a, "-otxt", "-oparse", "xyzc", "-o", regular + "/pts.txt"}, nullptr, &err)) << err;
    write_text(regular + "/pts.ply", "ply\nformat ascii 1.0\nelement vertex 4\nproperty double x\nproperty double y\nproperty double z\n"
                                     "end_header\n500001.25 4000002.5 3\n500004 4000005.75 6.5\n500007.5 4000008 9.25\n500002 4000003 1\n");
    EXPECT_EQ(0, run("cd '" + regular + "' && gzip -k pts.txt && gzip -k pts.ply", &err)) << err;
    run("cd '" + regular + "' && zip -q pts.txt.zip pts.txt >/dev/null 2>&1");
    run("cd '" + regular + "' && 7z a pts.txt.7z pts.txt >/dev/null 2>&1");
    if (run(python + " " + fixtures + "make_drape_images.py '" + x.dir + "' strip16_rgb8.tif >/dev/null 2>&1") == 0)
      x.image = x.dir + "/strip16_rgb8.tif";
    return x;
  }();
  return p;
}

// argv with OUT replaced by the output folder, IMAGE by the drape's image.
std::vector<std::string> with_places(const std::vector<std::string>& argv, const std::string& out, const std::string& image)
{
  std::vector<std::string> placed;
  for (std::string a : argv)
  {
    if (a.compare(0, 3, "OUT") == 0) a = out + a.substr(3);
    if (a == "IMAGE") a = image;
    placed.push_back(a);
  }
  return placed;
}
} // namespace

// A packed text input given as a FIFO is unpacked into a temporary file for
// the runs that read it twice (a copy settles its quantization first, a
// populate pass, a stored raster run, a plot run, a drape, a PLY's populate
// pass; an archive is copied before it is unpacked) and they give the regular
// packed file's outputs byte for byte, each run bounded in time. The twins: a
// copy that reads it once (-rescale and -reoffset), and plain text as a FIFO.
TEST(SylvagridFifoInputs, APackedTextFifoGivesTheRegularPackedFilesOutputs)
{
  const Fixture& f = fixture();
  const PackedFixture& p = packed_fixture();
  const struct
  {
    std::string program;
    std::string input;             // in regular/ and fifo/
    std::vector<std::string> args; // after the input
    std::string output;            // in the output folder
  } rows[] = {
      {lascopy, "pts.txt.gz", {"-iparse", "xyzc", "-o", "OUT/c.las"}, "c.las"},
      {lascopy, "pts.txt.gz", {"-iparse", "xyzc", "-populate", "-otxt", "-oparse", "xyzc", "-o", "OUT/c.txt"}, "c.txt"},
      {lascopy, "pts.txt.gz", {"-iparse", "xyzc", "-rescale", "0.01", "0.01", "0.01", "-reoffset", "500000", "4000000", "0", "-o", "OUT/c.las"}, "c.las"},
      {program, "pts.txt.gz", {"-iparse", "xyzc", "-stored", "-step", "2", "-max", "-oasc", "-odir", "OUT"}, "pts.txt_max.asc"},
      {program, "pts.txt.gz", {"-iparse", "xyzc", "-loc", f.plots, "-max", "-p", "50", "-o", "OUT/t.csv"}, "t.csv"},
      {drapehue, "pts.txt.gz", {"-iparse", "xyzc", "-image", "IMAGE", "-o", "OUT/d.las", "-quiet"}, "d.las"},
      {lascopy, "pts.ply.gz", {"-populate", "-o", "OUT/c.las"}, "c.las"},
      {lascopy, "pts.txt.zip", {"-iparse", "xyzc", "-o", "OUT/c.las"}, "c.las"},
      {program, "pts.txt.zip", {"-iparse", "xyzc", "-stored", "-step", "2", "-max", "-oasc", "-odir", "OUT"}, "pts.txt_max.asc"},
      {lascopy, "pts.txt.7z", {"-iparse", "xyzc", "-o", "OUT/c.las"}, "c.las"},
      {lascopy, "pts.txt", {"-iparse", "xyzc", "-o", "OUT/c.las"}, "c.las"},
  };
  int k = 0;
  for (const auto& row : rows)
  {
    const std::string regular = p.dir + "/regular/" + row.input;
    const std::string out = p.dir + "/out" + std::to_string(k++);
    if (!platform::file_exists(regular.c_str()) || (row.program == drapehue && p.image.empty())) continue;
    std::vector<std::string> outputs;
    for (const char* kind : {"regular", "fifo"})
    {
      const std::string folder = out + kind;
      ASSERT_EQ(0, run("rm -rf '" + folder + "' && mkdir '" + folder + "'"));
      const std::string input = p.dir + "/" + kind + "/" + row.input;
      std::vector<std::string> argv = {row.program, "-i", input};
      argv.insert(argv.end(), row.args.begin(), row.args.end());
      argv = with_places(argv, folder, p.image);
      SCOPED_TRACE(words(argv));
      if (kind[0] == 'r')
      {
        std::string err;
        EXPECT_EQ(0, run_program(argv, nullptr, &err)) << err;
      }
      else
      {
        const Outcome o = run_with_fifo(argv, input, regular);
        EXPECT_TRUE(o.ended) << "the run waits for good\n" << o.err;
        EXPECT_EQ(0, o.status) << o.err;
        EXPECT_TRUE(o.writer_ended);
      }
      outputs.push_back(read_file(folder + "/" + row.output));
    }
    EXPECT_FALSE(outputs[0].empty()) << row.input << " " << row.output;
    EXPECT_TRUE(outputs[0] == outputs[1]) << row.output << " of " << row.input << " differs over the FIFO";
  }
}

// A temporary copy that cannot be made (the folder of temporary files is
// missing, not a folder, not writable, or cannot take the copy: a limit on
// the size of files stands in for a full disk) ends the run with exit code 1
// and one ERROR line naming the folder and the system's cause, before any
// output; the FIFO's writer goes. The cause is what the system says when the
// test itself tries to make a file there.
TEST(SylvagridFifoInputs, ATemporaryCopyThatCannotBeMadeEndsTheRunWithOneLine)
{
  const Fixture& f = fixture();
  const PackedFixture& p = packed_fixture();
  const std::string dir = f.dir + "/no_temporary";
  ASSERT_EQ(0, run("rm -rf '" + dir + "' && mkdir -p '" + dir + "/writable' '" + dir + "/read_only' && chmod 555 '" + dir + "/read_only'"));
  write_text(dir + "/a_file", "");
  // the cause of a failure to make a file in folder, "" when one can be made
  const auto cause_of_making = [](const std::string& folder) -> std::string {
    std::string name = folder + "/probeXXXXXX";
    const int fd = mkstemp(&name[0]);
    if (fd < 0) return strerror(errno);
    close(fd);
    unlink(name.c_str());
    return "";
  };
  const struct
  {
    std::string program;
    std::string input;   // the FIFO's name in fifo/, its bytes from regular/
    std::string folder;  // TMPDIR
    bool size_limit;     // files of the run limited to 32 KB
    std::vector<std::string> args; // after the input
    std::string purpose;
  } rows[] = {
      {lascopy, "pts.txt", "/nonexistent", false, {"-iparse", "xyzc", "-o", "OUT/c.las"}, "to read 'FIFO' twice"},
      {lascopy, "pts.txt", dir + "/a_file", false, {"-iparse", "xyzc", "-o", "OUT/c.las"}, "to read 'FIFO' twice"},
      {lascopy, "pts.txt", dir + "/read_only", false, {"-iparse", "xyzc", "-o", "OUT/c.las"}, "to read 'FIFO' twice"},
      {lascopy, "pts.txt", dir + "/writable", true, {"-iparse", "xyzc", "-o", "OUT/c.las"}, "to read 'FIFO' twice"},
      {program, "pts.txt.gz", "/nonexistent", false, {"-iparse", "xyzc", "-stored", "-step", "2", "-max", "-oasc", "-odir", "OUT"}, "to read 'FIFO' twice"},
      {program, "pts.txt.gz", dir + "/writable", true, {"-iparse", "xyzc", "-loc", f.plots, "-max", "-o", "OUT/t.csv"}, "to read 'FIFO' twice"},
      {drapehue, "pts.txt.gz", dir + "/writable", true, {"-iparse", "xyzc", "-image", "IMAGE", "-o", "OUT/d.las"}, "to read 'FIFO' twice"},
      {lascopy, "pts.txt.zip", "/nonexistent", false, {"-iparse", "xyzc", "-o", "OUT/c.las"}, "to unpack 'FIFO'"},
  };
  int k = 0;
  for (const auto& row : rows)
  {
    const std::string regular = p.dir + "/regular/" + row.input;
    if (!platform::file_exists(regular.c_str()) || (row.program == drapehue && p.image.empty())) continue;
    std::string message;
    if (row.size_limit)
    {
      message = std::string("ERROR: cannot write a temporary file in '") + row.folder + "' ";
      message += row.purpose + ": " + strerror(EFBIG) + "\n";
    }
    else
    {
      const std::string cause = cause_of_making(row.folder);
      // a folder that this user may write to all the same (the superuser)
      if (cause.empty()) continue;
      message = "ERROR: cannot make a temporary file in '" + row.folder + "' " + row.purpose + ": " + cause + "\n";
    }
    const std::string fifo = p.dir + "/fifo/" + row.input;
    message.replace(message.find("FIFO"), 4, fifo);
    const std::string out = dir + "/out" + std::to_string(k++);
    ASSERT_EQ(0, run("rm -rf '" + out + "' && mkdir '" + out + "'"));
    std::vector<std::string> argv = {"/usr/bin/env", "TMPDIR=" + row.folder, row.program, "-i", fifo};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    argv = with_places(argv, out, p.image);
    if (row.size_limit) argv.insert(argv.begin(), {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$@\"", "sh"});
    SCOPED_TRACE(words(argv));
    const Outcome o = run_with_fifo(argv, fifo, regular);
    EXPECT_TRUE(o.ended) << "the run waits for good\n" << o.err;
    EXPECT_EQ(1, o.status) << o.err;
    EXPECT_EQ(message, o.err);
    EXPECT_TRUE(o.writer_ended) << "the FIFO's writer is left waiting";
    EXPECT_EQ("", listing(out));
    EXPECT_EQ("", listing(dir + "/writable"));
  }
}
