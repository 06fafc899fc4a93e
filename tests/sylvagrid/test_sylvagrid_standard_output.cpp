// sylvagrid's standard output: the points passed on with -pipe_on, or the
// plot table of -stdout. A stream that cannot take the points fails the run;
// the two cannot share the one stream; standard output redirected onto a file
// the run reads is refused as a named output onto it is.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sylvagrid_run;

namespace
{
struct Row
{
  std::string command;  // run in the folder; SYLVAGRID is the program
  int status;
  std::string err;      // the exact standard error, or "*" for any
  std::string file;     // a file of the folder checked afterwards ("" none)
  std::string equals;   // ... to hold the bytes of this file ("" for none at all)
};

void check_rows(const std::string& dir, const std::vector<Row>& rows)
{
  for (const Row& row : rows)
  {
    std::string command = row.command;
    for (size_t at = command.find("SYLVAGRID"); at != std::string::npos; at = command.find("SYLVAGRID", at + program.size()))
      command.replace(at, 9, program);
    SCOPED_TRACE(row.command);
    run("cd " + dir + " && rm -f s.out r_max.asc r_max.prj t.csv && cp f.las g.las && cp c.txt d.txt");
    std::string err;
    // nothing here may hang: a stopped reader of a pipe is bounded
    EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '" + command + "'", &err), row.status) << err;
    if (row.err != "*")
    {
      EXPECT_EQ(err, row.err);
    }
    if (row.file.empty()) continue;
    const std::string got = read_file(dir + "/" + row.file);
    if (row.equals.empty())
    {
      EXPECT_EQ(got.size(), 0u) << row.file << " is not empty";
      continue;
    }
    EXPECT_TRUE(got == read_file(dir + "/" + row.equals)) << row.file << " differs from " << row.equals;
  }
}

std::string make_folder(const char* name)
{
  const std::string dir = fresh_dir(name);
  make_forest(dir, "f.las", 3000, 1, "--width 60 --height 60 --origin 500000 5400000");
  write_text(dir + "/c.txt", "500010 5400010 5\n500030 5400030 6\n");
  // the outputs of the runs without standard output
  EXPECT_EQ(run("cd " + dir + " && " + program + " -i f.las -step 5 -max -o ref.asc && " + program + " -i f.las -loc c.txt -max -o ref.csv"), 0);
  return dir;
}
} // namespace

// Points passed on with -pipe_on that standard output cannot take (a full
// device, a write limit with SIGXFSZ ignored, a descriptor open for reading
// only) end the run with exit code 1; the rasters, written whole, stay as the
// run without -pipe_on writes them. Onto a file or a pipe every point is
// passed on (an unfiltered LAS input comes out as it is) and the run exits 0.
TEST(SylvagridStandardOutput, PointsThatCannotBePassedOnFailTheRun)
{
  const std::string dir = make_folder("stdout_pipe_on");
  const std::string limit = "trap \"\" XFSZ; ulimit -f 20; ";
  std::vector<Row> rows = {
      {"SYLVAGRID -i f.las -step 5 -max -o r.asc -pipe_on > s.out", 0, "", "s.out", "f.las"},
      {"SYLVAGRID -i f.las -loc c.txt -max -o t.csv -pipe_on | cat > s.out", 0, "", "s.out", "f.las"},
      {limit + "SYLVAGRID -i f.las -loc c.txt -max -o t.csv -pipe_on > s.out", 1, "*", "t.csv", "ref.csv"},
      {"touch s.out && SYLVAGRID -i f.las -step 5 -max -o r.asc -pipe_on 1< s.out", 1, "*", "r_max.asc", "ref_max.asc"},
  };
  if (platform::file_exists("/dev/full")) rows.push_back({"SYLVAGRID -i f.las -step 5 -max -o r.asc -pipe_on > /dev/full", 1, "*", "r_max.asc", "ref_max.asc"});
  check_rows(dir, rows);
  run("rm -rf '" + dir + "'");
}

// The plot table of -stdout and the points of -pipe_on would go into one
// stream: refused before anything is written. -stdout alone writes the table
// of -o; with a raster run, which writes no table, -pipe_on passes the points
// on; under -cores, -pipe_on is refused as before.
TEST(SylvagridStandardOutput, PipeOnAndThePlotTableCannotShareTheStream)
{
  const std::string dir = make_folder("stdout_shared");
  check_rows(dir, {
                      {"SYLVAGRID -i f.las -loc c.txt -max -stdout -pipe_on > s.out", 1,
                       "ERROR: the points passed on and the output cannot share standard output. use '-pipe_on' without '-stdout'\n", "s.out", ""},
                      {"SYLVAGRID -i f.las -loc c.txt -max -stdout > s.out", 0, "", "s.out", "ref.csv"},
                      {"SYLVAGRID -i f.las -step 5 -max -o r.asc -stdout -pipe_on > s.out", 0, "", "s.out", "f.las"},
                      {"SYLVAGRID -i f.las g.las -step 5 -max -odix _c -oasc -stdout -pipe_on -cores 2 > s.out", 1,
                       "ERROR: child processes cannot pass the points on to standard output. use '-pipe_on' without '-cores' and '-cpu64'\n", "s.out", ""},
                  });
  run("rm -rf '" + dir + "'");
}

// Standard output on a file the run reads (an input by ">>" or "1<>", the plot
// list) is refused with the line of a named output onto it, and the file stays
// as it was; the table appended to another file is written.
TEST(SylvagridStandardOutput, StandardOutputNeverReplacesAnInput)
{
  const std::string dir = make_folder("stdout_inputs");
  check_rows(dir, {
                      {"SYLVAGRID -i g.las -loc c.txt -max -stdout >> g.las", 1, "ERROR: output 'stdout' would replace the input 'g.las'\n", "g.las", "f.las"},
                      {"SYLVAGRID -i f.las -loc d.txt -max -stdout 1<> d.txt", 1, "ERROR: output 'stdout' would replace the input 'd.txt'\n", "d.txt", "c.txt"},
                      {"SYLVAGRID -i g.las -step 5 -max -o r.asc -pipe_on 1<> g.las", 1, "ERROR: output 'stdout' would replace the input 'g.las'\n", "g.las", "f.las"},
                      {"SYLVAGRID -i f.las -loc c.txt -max -stdout >> s.out", 0, "", "s.out", "ref.csv"},
                  });
  run("rm -rf '" + dir + "'");
}

// With -pipe_on every input's points go to standard output as a LAS file of
// their own, one after another. A filter leaves each header without a point
// count where the stream cannot be patched (a pipe, ">>"), and its reader
// reads to the end of the stream, taking the next file for points: such a
// run is refused before anything is written (a real pipeline into lascopy
// then ends with an error instead of a copy of mixed points). Unfiltered
// inputs, one input, merged inputs and a file that can be patched pass on.
TEST(SylvagridStandardOutput, SeveralFilteredInputsCannotBePassedOnOneAfterAnother)
{
  const std::string dir = make_folder("stdout_several");
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string refused =
      "ERROR: the points of several inputs that may be dropped cannot be passed on to standard output that cannot be patched (each header "
      "would announce no point count). pass on one input per run or redirect standard output to a regular file\n";
  const auto piped = [](const std::string& command) { return "{ " + command + "; echo $? > rc; } | cat > s.out; exit $(cat rc)"; };
  run("cd " + dir + " && cat f.las f.las > ff.las");
  check_rows(dir, {
                      {piped("SYLVAGRID -i f.las g.las -step 5 -max -keep_class 2 -pipe_on"), 1, refused, "s.out", ""},
                      {"SYLVAGRID -i f.las g.las -step 5 -max -drop_z_below 1 -pipe_on >> s.out", 1, refused, "s.out", ""},
                      {"SYLVAGRID -i f.las g.las -step 5 -max -keep_class 2 -pipe_on | " + lascopy + " -stdin -o y.las", 1, "*", "y.las", ""},
                      {piped("SYLVAGRID -i f.las g.las -step 5 -max -pipe_on"), 0, "", "s.out", "ff.las"},
                      {"SYLVAGRID -i f.las g.las -step 5 -max -keep_class 2 -pipe_on > s.out", 0, "", "", ""},
                      {piped("SYLVAGRID -i f.las -step 5 -max -keep_class 2 -pipe_on"), 0, "*", "", ""},
                      {piped("SYLVAGRID -i f.las g.las -merged -step 5 -max -keep_class 2 -pipe_on"), 0, "*", "", ""},
                      // the trial open that finds the tiles passes nothing on: the stream is the input's once
                      {piped("SYLVAGRID -i f.las -step 5 -max -tiling_ns tt 4 -pipe_on"), 0, "", "s.out", "f.las"},
                  });
  run("rm -rf '" + dir + "'");
}

// With -pipe_on, an input that the run opens and never reads (one that the
// window misses, the one input of a plot run whose plots all miss it) passes
// on a LAS file of no points on a stream that cannot be patched (a pipe, a
// FIFO, ">>"), byte for byte as onto a regular file, where its header is
// patched to no points: the reader of the stream takes it, and with several
// inputs takes the next input's file after it. An input the window cuts
// passes on a header that announces the points of the window; a window
// around every input passes them on as they are. Every LAS file on the
// stream is read with its own count, by lascopy from the pipe and by the
// Python reader one after another.
TEST(SylvagridStandardOutput, InputsTheWindowSkipsOrCutsPassOnTheirTrueCounts)
{
  const std::string dir = make_folder("stdout_window");
  make_forest(dir, "h.las", 2000, 2, "--width 60 --height 60 --origin 500100 5400000");
  write_text(dir + "/far.txt", "600000 6400000 5\n");
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string miss_f = "-step 5 -max -ll 500100 5400000 -ncols 12 -nrows 12 -odir o -oasc -pipe_on";
  const std::string cut_both = "-step 5 -max -ll 500030 5400000 -ncols 20 -nrows 12 -odir o -oasc -pipe_on";
  const std::string no_plot = "-loc far.txt -max -o t.csv -pipe_on";
  const auto piped = [](const std::string& command) { return "{ " + command + "; echo $? > rc; } | cat > s.out; exit $(cat rc)"; };
  // both programs of a pipeline into lascopy exit 0
  const auto into_lascopy = [&](const std::string& command) {
    return "rm -f y.las && { " + command + "; echo $? > rc; } | " + lascopy + " -stdin -o y.las && exit $(cat rc)";
  };
  const std::string around_both = "-step 5 -max -ll 499990 5399990 -ncols 40 -nrows 20 -odir o -oasc -pipe_on";
  run("cd " + dir + " && mkdir -p o && cat f.las h.las > fh.las");
  // the same runs onto a regular file, and what lascopy makes of their streams
  std::string miss_err, plot_err;
  ASSERT_EQ(run("cd " + dir + " && " + program + " -i f.las h.las " + miss_f + " > miss_fh.out", &miss_err), 0);
  ASSERT_EQ(run("cd " + dir + " && " + program + " -i h.las f.las " + miss_f + " > miss_hf.out"), 0);
  ASSERT_EQ(run("cd " + dir + " && " + program + " -i f.las " + miss_f + " > miss_f.out"), 0);
  ASSERT_EQ(run("cd " + dir + " && " + program + " -i f.las " + no_plot + " > no_plot.out", &plot_err), 0);
  ASSERT_EQ(run("cd " + dir + " && " + program + " -i f.las h.las " + cut_both + " > cut.out 2>/dev/null"), 0);
  ASSERT_EQ(run("cd " + dir + " && " + lascopy + " -stdin -o miss_f_copy.las < miss_f.out && " + lascopy + " -stdin -o no_plot_copy.las < no_plot.out"), 0);
  check_rows(dir, {
                      {piped("SYLVAGRID -i f.las h.las " + miss_f), 0, miss_err, "s.out", "miss_fh.out"},
                      {piped("SYLVAGRID -i h.las f.las " + miss_f), 0, "*", "s.out", "miss_hf.out"},
                      {"mkfifo p && { cat p > s.out & } && SYLVAGRID -i f.las h.las " + miss_f + " > p; wait; rm p", 0, "*", "s.out", "miss_fh.out"},
                      {"SYLVAGRID -i f.las h.las " + miss_f + " >> s.out", 0, "*", "s.out", "miss_fh.out"},
                      {piped("SYLVAGRID -i f.las " + no_plot), 0, plot_err, "s.out", "no_plot.out"},
                      {"SYLVAGRID -i f.las " + no_plot + " >> s.out", 0, "*", "s.out", "no_plot.out"},
                      {"mkfifo p && { cat p > s.out & } && SYLVAGRID -i f.las " + no_plot + " > p; wait; rm p", 0, "*", "s.out", "no_plot.out"},
                      {into_lascopy("SYLVAGRID -i f.las " + no_plot), 0, "*", "y.las", "no_plot_copy.las"},
                      {into_lascopy("SYLVAGRID -i f.las " + miss_f), 0, "*", "y.las", "miss_f_copy.las"},
                      {piped("SYLVAGRID -i f.las h.las " + cut_both), 0, "*", "s.out", "cut.out"},
                      // a window around every input passes them on as they are
                      {piped("SYLVAGRID -i f.las h.las " + around_both), 0, "", "s.out", "fh.las"},
                  });
  // every LAS file on the stream, read one after another with its own count
  const auto stream_counts = [&](const std::string& file) {
    std::string counts;
    EXPECT_EQ(run_program({python, fixtures + "lasfile.py", "stream", dir + "/" + file}, &counts), 0) << file << ": " << counts;
    return counts;
  };
  const std::string h_count = stream_counts("h.las");
  EXPECT_EQ(stream_counts("miss_fh.out"), "0 " + h_count);
  EXPECT_EQ(stream_counts("no_plot.out"), "0\n");
  EXPECT_EQ(stream_counts("y.las"), "0\n");
  ASSERT_EQ(run("cd " + dir + " && rm -f s.out && sh -c '" + piped(program + " -i f.las h.las " + cut_both) + "' 2>/dev/null"), 0);
  EXPECT_NE(stream_counts("s.out"), "");
  run("rm -rf '" + dir + "'");
}

// A run whose window skips its first input passes on that input's LAS file
// without points, followed by the next input's file. Every reader of
// standard input (lascopy, sylvagrid) reads the first file from a pipe or a
// FIFO as from the same bytes in a regular file: without points, saying that
// bytes follow it; the run then names the input whose points were not taken
// and exits 1 (OLD: the next file's header and points read as points, exit
// 0). The twin: points whose writer could not know their number (a filtered
// copy onto a pipe) are read to the end of the stream.
TEST(SylvagridStandardOutput, AFileWithoutPointsOnAPipeIsReadAsFromAFile)
{
  const std::string dir = make_folder("stdout_zero_first");
  make_forest(dir, "h.las", 2000, 2, "--width 60 --height 60 --origin 500100 5400000");
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string producer = program + " -i f.las h.las -step 5 -max -ll 500100 5400000 -ncols 12 -nrows 12 -odir o -oasc -pipe_on";
  const std::string follow = "WARNING: more bytes follow the LAS file read from stdin. only this first LAS file was read\n";
  // the same stream in a regular file, and what each reader makes of it
  std::string lascopy_err, sylvagrid_err;
  ASSERT_EQ(run("cd " + dir + " && mkdir o ref && " + producer + " > fh.out 2> /dev/null"), 0);
  ASSERT_EQ(run("cd " + dir + " && " + lascopy + " -stdin -o ref.las < fh.out", &lascopy_err), 0);
  ASSERT_EQ(run("cd " + dir + " && " + program + " -stdin -stored -step 5 -max -o ref/r.asc < fh.out", &sylvagrid_err), 0);
  EXPECT_EQ(lascopy_err, follow);
  EXPECT_EQ(sylvagrid_err, follow);
  struct ReaderRow
  {
    std::string reader, output, equals;   // the reader of the stream, what it writes and what that must equal
    std::string err;
  };
  const std::vector<ReaderRow> readers = {
      {lascopy + " -stdin -o y.las", "y.las", "ref.las", lascopy_err},
      {program + " -stdin -stored -step 5 -max -o r/r.asc", "r/r_max.asc", "ref/r_max.asc", sylvagrid_err},
  };
  for (const ReaderRow& row : readers)
  {
    for (const bool fifo : {false, true})
    {
      const std::string command = fifo ? "mkfifo p && { " + row.reader + " < p 2> b.err & } && { " + producer + " > p 2> a.err; echo $? > a.st; }; wait"
                                       : "{ " + producer + " 2> a.err; echo $? > a.st; } | " + row.reader + " 2> b.err";
      SCOPED_TRACE(command);
      run("cd " + dir + " && rm -rf o r p y.las a.st a.err b.err && mkdir o r");
      EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '" + command + "'"), 0);
      EXPECT_EQ(read_file(dir + "/a.st"), "1\n");
      EXPECT_NE(read_file(dir + "/a.err").find("ERROR: the reader of the points passed on to stdout closed it before it took all points of 'h.las'\n"),
                std::string::npos)
          << read_file(dir + "/a.err");
      EXPECT_EQ(read_file(dir + "/b.err"), row.err);
      EXPECT_FALSE(read_file(dir + "/" + row.equals).empty());
      EXPECT_TRUE(read_file(dir + "/" + row.output) == read_file(dir + "/" + row.equals)) << row.output << " differs from " << row.equals;
    }
  }
  // twin: a filtered copy announces no count on a pipe
  ASSERT_EQ(run("cd " + dir + " && " + lascopy + " f.las k_ref.las -keep_class 2"), 0);
  for (const bool fifo : {false, true})
  {
    const std::string writer = lascopy + " f.las -stdout -keep_class 2";
    const std::string reader = lascopy + " -stdin -o k.las";
    const std::string command = fifo ? "mkfifo p && { " + writer + " > p 2> /dev/null & } && " + reader + " < p; wait" : writer + " 2> /dev/null | " + reader;
    SCOPED_TRACE(command);
    std::string err;
    run("cd " + dir + " && rm -f p k.las");
    EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '" + command + "'", &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(read_file(dir + "/k.las") == read_file(dir + "/k_ref.las"));
    EXPECT_GT(read_file(dir + "/k.las").size(), (size_t)1000);
  }
  run("rm -rf '" + dir + "'");
}

// A window that cuts the one input thins the pass of points passed on: on a
// stream that cannot be patched (a pipe, ">>") it is held until its end and
// written with its counts patched. Past a few megabytes its points go to a
// temporary file in $TMPDIR, or in the folder of -temp_files, instead of
// memory, and the stream holds the bytes of the same run onto a regular
// file. Where no temporary file can be made the run ends with one ERROR that
// names the folder and the cause, and exit code 1, having passed nothing on.
// The twins: onto a regular file, and an uncut input on a pipe, need no
// temporary file.
TEST(SylvagridStandardOutput, AWindowCutPassOfManyPointsIsHeldInATemporaryFile)
{
  const std::string dir = fresh_dir("stdout_held");
  make_forest(dir, "big.las", 250000, 3, "--width 200 --height 200 --origin 500000 5400000");
  const std::string cut = "-step 5 -max -ll 500010 5400000 -ncols 40 -nrows 40 -odir o -oasc -pipe_on";
  const auto piped = [](const std::string& command) { return "{ " + command + "; echo $? > rc; } | cat > s.out; exit $(cat rc)"; };
  ASSERT_EQ(run("cd " + dir + " && mkdir o tmp && touch f.las c.txt && " + program + " -i big.las " + cut + " > ref.out 2>/dev/null"), 0);
  ASSERT_GT(read_file(dir + "/ref.out").size(), (size_t)6000000);
  check_rows(dir, {
                      {"export TMPDIR=tmp; " + piped("SYLVAGRID -i big.las " + cut), 0, "*", "s.out", "ref.out"},
                      {"export TMPDIR=tmp; SYLVAGRID -i big.las " + cut + " >> s.out", 0, "*", "s.out", "ref.out"},
                      {"export TMPDIR=missing; " + piped("SYLVAGRID -i big.las " + cut + " -temp_files tmp/run_"), 0, "*", "s.out", "ref.out"},
                      {"export TMPDIR=missing; " + piped("SYLVAGRID -i big.las " + cut), 1,
                       "ERROR: cannot make a temporary file in 'missing' for the points passed on to stdout: No such file or directory\n", "s.out", ""},
                      {"export TMPDIR=missing; SYLVAGRID -i big.las " + cut + " > s.out", 0, "*", "s.out", "ref.out"},
                      {"export TMPDIR=missing; " + piped("SYLVAGRID -i big.las -step 5 -max -odir o -oasc -pipe_on"), 0, "", "s.out", "big.las"},
                  });
  // nothing is left in the folder of the temporary files
  EXPECT_EQ(run("test -z \"$(ls -A " + dir + "/tmp)\""), 0);
  run("rm -rf '" + dir + "'");
}

// Standard output onto a file the run writes by name (a raster of -o, its
// table) with -pipe_on would put two writers into one file: refused before
// anything is written. Onto another file the points are passed on.
TEST(SylvagridStandardOutput, StandardOutputNeverReplacesAnOutput)
{
  const std::string dir = make_folder("stdout_outputs");
  check_rows(dir, {
                      {"SYLVAGRID -i f.las -step 5 -max -o r.asc -pipe_on > r_max.asc", 1, "ERROR: output 'stdout' would replace the output 'r_max.asc'\n",
                       "r_max.asc", ""},
                      {"SYLVAGRID -i f.las g.las -step 5 -max -pipe_on >> g_max.asc", 1, "ERROR: output 'stdout' would replace the output 'g_max.asc'\n",
                       "", ""},
                      {"SYLVAGRID -i f.las -loc c.txt -max -o t.csv -pipe_on > t.csv", 1, "ERROR: output 'stdout' would replace the output 't.csv'\n",
                       "t.csv", ""},
                      {"SYLVAGRID -i f.las -step 5 -max -o r.asc -pipe_on > s.out", 0, "", "r_max.asc", "ref_max.asc"},
                  });
  run("rm -rf '" + dir + "'");
}

// The same refusal for the files that the run names itself (no -o): standard
// input's rasters ("output" with -odir, a side file), its tiles (by ">" and
// ">>", an extent unknown before the points are read), its plot table, and the
// plot table named after the first input (-files_are_plots, -odix, -odir,
// ">>"). Nothing is written and the file stays as the shell left it. The same
// runs onto another file pass every point on and write their outputs as they
// do without -pipe_on.
TEST(SylvagridStandardOutput, StandardOutputNeverReplacesAnOutputTheRunNames)
{
  const std::string dir = make_folder("stdout_own_names");
  make_forest(dir, "e.las", 3000, 2, "--width 60 --height 60 --origin 500000 5400000 --epsg 32632");
  const auto refused = [](const std::string& name) { return "ERROR: output 'stdout' would replace the output '" + name + "'\n"; };
  const std::string clean = "rm -rf D output* f.csv f_p.csv && mkdir D && ";
  const std::string stdin_raster = "SYLVAGRID -stdin -stored -step 5 -max -pipe_on < f.las";
  ASSERT_EQ(run("cd " + dir + " && mkdir -p T && " + program + " -i f.las -step 5 -max -tiling_ns T/tl 4 && " + program +
                " -i f.las -files_are_plots -max -o ref_files.csv && printf old > old.txt"),
            0);
  check_rows(dir, {
                      {clean + stdin_raster + " > output_max.asc", 1, refused("output_max.asc"), "output_max.asc", ""},
                      {clean + stdin_raster + " -odir D > D/output_max.asc", 1, refused("D/output_max.asc"), "D/output_max.asc", ""},
                      {clean + "SYLVAGRID -stdin -stored -step 5 -max -otif -odir D -pipe_on < e.las > D/output_max.kml", 1,
                       refused("D/output_max.kml"), "D/output_max.tif", ""},
                      {clean + stdin_raster + " -tiling_ns D/tl 4 > D/tl_001_001_max.asc", 1, refused("D/tl_001_001_max.asc"), "D/tl_001_001_max.asc", ""},
                      {clean + "cp old.txt D/tl_001_001_max.asc && " + stdin_raster + " -tiling_ns D/tl 4 >> D/tl_001_001_max.asc", 1,
                       refused("D/tl_001_001_max.asc"), "D/tl_001_001_max.asc", "old.txt"},
                      {clean + "SYLVAGRID -stdin -loc c.txt -max -pipe_on < f.las > output.csv", 1, refused("output.csv"), "output.csv", ""},
                      {clean + "SYLVAGRID -i f.las -loc c.txt -max -pipe_on > f.csv", 1, refused("f.csv"), "f.csv", ""},
                      {clean + "SYLVAGRID -i f.las g.las -loc c.txt -max -pipe_on > f.csv", 1, refused("f.csv"), "f.csv", ""},
                      {clean + "SYLVAGRID -i f.las -files_are_plots -max -pipe_on > f.csv", 1, refused("f.csv"), "f.csv", ""},
                      {clean + "SYLVAGRID -i f.las -loc c.txt -max -odix _p -pipe_on > f_p.csv", 1, refused("f_p.csv"), "f_p.csv", ""},
                      {clean + "SYLVAGRID -i f.las -loc c.txt -max -odir D -pipe_on > D/f.csv", 1, refused("D/f.csv"), "D/f.csv", ""},
                      {clean + "cp old.txt f.csv && SYLVAGRID -i f.las -loc c.txt -max -pipe_on >> f.csv", 1, refused("f.csv"), "f.csv", "old.txt"},
                      // onto another file
                      {clean + stdin_raster + " > s.out", 0, "", "s.out", "f.las"},
                      {clean + stdin_raster + " > s.out", 0, "", "output_max.asc", "ref_max.asc"},
                      {clean + stdin_raster + " -tiling_ns D/tl 4 > s.out", 0, "", "D/tl_001_001_max.asc", "T/tl_001_001_max.asc"},
                      {clean + "SYLVAGRID -stdin -loc c.txt -max -pipe_on < f.las > s.out", 0, "", "output.csv", "ref.csv"},
                      {clean + "SYLVAGRID -i f.las -loc c.txt -max -pipe_on > s.out", 0, "", "f.csv", "ref.csv"},
                      {clean + "SYLVAGRID -i f.las -files_are_plots -max -pipe_on > s.out", 0, "", "f.csv", "ref_files.csv"},
                      {clean + "SYLVAGRID -i f.las -loc c.txt -max -odix _p -pipe_on >> s.out", 0, "", "f_p.csv", "ref.csv"},
                  });
  run("rm -rf '" + dir + "'");
}

// Points that standard output cannot take are reported once: one ERROR that
// names the stream and the cause; the raster, written whole, stays.
TEST(SylvagridStandardOutput, PointsThatCannotBePassedOnAreReportedOnce)
{
  if (!platform::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string dir = make_folder("stdout_once");
  std::string err;
  EXPECT_EQ(run("cd " + dir + " && " + program + " -i f.las -step 5 -max -o r.asc -pipe_on > /dev/full", &err), 1);
  EXPECT_EQ(err.rfind("ERROR: writing ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(" to stdout failed: No space left on device"), std::string::npos) << err;
  EXPECT_TRUE(read_file(dir + "/r_max.asc") == read_file(dir + "/ref_max.asc"));
  run("rm -rf '" + dir + "'");
}

namespace
{
// LAS 1.4 of 20,000 points with one EVLR of 200 KB (more than a pipe holds),
// the same points without it, and LAS 1.2 points; prints where the points of
// e14.las end.
const char* const MAKE_PIPED_INPUTS = R"PY(
import os, sys
sys.path.insert(0, sys.argv[1])
import lasfile
d = sys.argv[2]
las = lasfile.make(6, (1, 4), 20000, seed=7)
lasfile.write(os.path.join(d, "p14.las"), las)
las.evlrs.append({"user_id": "Test", "record_id": 7, "description": b"large", "data": bytes(range(256)) * 800})
lasfile.write(os.path.join(d, "e14.las"), las)
lasfile.write(os.path.join(d, "t12.las"), lasfile.make(1, (1, 2), 20000, seed=8))
print(las.header["start_of_first_extended_variable_length_record"])
)PY";
} // namespace

// -pipe_on into a pipe whose reader is another program of ours reading
// standard input: the reader takes the stream to its end (the EVLRs of a LAS
// 1.4 input too), both runs exit 0 and keep their outputs. A reader that
// takes every point and closes the pipe without the EVLRs (head -c up to the
// end of the points) leaves the run whole with a WARNING; one that closes
// before the last point (one byte short, or after 1000 bytes) ends it by
// SIGPIPE with its outputs removed, as before. LAS 1.4 without EVLRs and LAS
// 1.2 pass through as ever, and `cat` as the writer of the pipe is not cut
// short either.
TEST(SylvagridStandardOutput, AReaderOfThePointsTakesThemAndTheRunKeepsItsOutputs)
{
  const std::string dir = fresh_dir("stdout_pipe_reader");
  std::string out;
  ASSERT_EQ(0, testfiles::run_python_script(MAKE_PIPED_INPUTS, {fixtures, dir}, &out)) << out;
  const std::string points_end = std::to_string(std::stoll(out));
  const std::string one_short = std::to_string(std::stoll(out) - 1);
  write_text(dir + "/c.txt", "0 0 50\n300 300 60\n");
  for (const char* input : {"e14", "p14", "t12"})
  {
    const std::string in = std::string(input);
    ASSERT_EQ(run("cd " + dir + " && " + program + " -i " + in + ".las -step 10 -max -o ref_" + in + ".asc && " + program + " -i " + in +
                  ".las -loc c.txt -max -o ref_" + in + ".csv"),
              0);
  }
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string warned = "WARNING: the reader of the points passed on to stdout closed it after the last point. the 204860 bytes after the points were not taken\n";
  struct PipeRow
  {
    std::string input, run, reader;  // the run's arguments after -i INPUT.las; the command reading the pipe
    int status, reader_status;
    std::string err;                 // the run's standard error exactly
    std::string output, equals;      // the run's output and its reference ("" when it must be gone)
    std::string read, read_equals;   // what the reader wrote and the file it must equal
  };
  const std::vector<PipeRow> rows = {
      {"e14", "-step 10 -max -o r.asc", "LASCOPY -stdin p.las", 0, 0, "", "r_max.asc", "ref_e14_max.asc", "p.las", "p14.las"},
      {"e14", "-loc c.txt -max -o t.csv", "LASCOPY -stdin p.las", 0, 0, "", "t.csv", "ref_e14.csv", "p.las", "p14.las"},
      {"e14", "-step 10 -max -o r.asc", "head -c " + points_end + " > s.out", 0, 0, warned, "r_max.asc", "ref_e14_max.asc", "", ""},
      {"e14", "-step 10 -max -o r.asc", "head -c " + one_short + " > s.out", 141, 0, "", "r_max.asc", "", "", ""},
      {"e14", "-loc c.txt -max -o t.csv", "head -c 1000 > s.out", 141, 0, "", "t.csv", "", "", ""},
      {"p14", "-step 10 -max -o r.asc", "LASCOPY -stdin p.las", 0, 0, "", "r_max.asc", "ref_p14_max.asc", "p.las", "p14.las"},
      {"t12", "-loc c.txt -max -o t.csv", "LASCOPY -stdin p.las", 0, 0, "", "t.csv", "ref_t12.csv", "p.las", "t12.las"},
  };
  for (const PipeRow& row : rows)
  {
    std::string reader = row.reader;
    if (reader.rfind("LASCOPY", 0) == 0) reader.replace(0, 7, lascopy);
    const std::string command = "{ " + program + " -i " + row.input + ".las " + row.run + " -pipe_on 2> a.err; echo $? > a.st; } | { " + reader +
                                " 2> /dev/null; echo $? > b.st; }";
    SCOPED_TRACE(row.input + " " + row.run + " | " + row.reader);
    run("cd " + dir + " && rm -f s.out p.las r_max.asc r_max.prj t.csv a.st b.st a.err");
    EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '" + command + "'"), 0);
    EXPECT_EQ(read_file(dir + "/a.st"), std::to_string(row.status) + "\n");
    EXPECT_EQ(read_file(dir + "/b.st"), std::to_string(row.reader_status) + "\n");
    EXPECT_EQ(read_file(dir + "/a.err"), row.err);
    if (row.equals.empty())
    {
      EXPECT_FALSE(platform::path_exists((dir + "/" + row.output).c_str())) << row.output;
    }
    else
    {
      EXPECT_TRUE(read_file(dir + "/" + row.output) == read_file(dir + "/" + row.equals)) << row.output << " differs from " << row.equals;
    }
    if (!row.read.empty())
    {
      EXPECT_TRUE(read_file(dir + "/" + row.read) == read_file(dir + "/" + row.read_equals)) << row.read << " differs from " << row.read_equals;
    }
  }
  // the reader of standard input takes the EVLR after the points: its writer is not cut short
  EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '{ cat e14.las; echo $? > a.st; } | " + lascopy + " -stdin p.las 2> /dev/null'"), 0);
  EXPECT_EQ(read_file(dir + "/a.st"), "0\n");
  EXPECT_TRUE(read_file(dir + "/p.las") == read_file(dir + "/p14.las"));
  run("rm -rf '" + dir + "'");
}

// -pipe_on over several inputs passes on one LAS file per input. A reader of
// one LAS file (lascopy -stdin, by pipe or FIFO) takes the first and closes
// the stream: the run goes on with the rasters or the plot table of every
// input, names the inputs whose points were not taken and exits 1 (OLD: ended
// by SIGPIPE when it started the second input, its later outputs never
// written; small inputs that fit into the pipe were lost without a word). A
// reader that stops in the second input's points ends it the same way (the
// bytes it took past the first file cannot be told from those a reader
// buffers ahead). Twins: a reader of the whole stream keeps every LAS file as
// it is (exit 0), and one that stops before the last point of the first
// input ends the run by SIGPIPE as before.
TEST(SylvagridStandardOutput, SeveralInputsIntoAReaderOfOneLasKeepEveryOutput)
{
  const std::string dir = fresh_dir("stdout_several_readers");
  for (int i = 0; i < 3; i++)
  {
    const std::string origin = "--width 60 --height 60 --origin " + std::to_string(500000 + 60 * i) + " 5400000";
    // larger than a pipe holds, and small enough to fit into one together
    make_forest(dir, "t" + std::to_string(i) + ".las", 20000, i + 1, origin.c_str());
    if (i < 2) make_forest(dir, "s" + std::to_string(i) + ".las", 400, i + 1, origin.c_str());
  }
  const std::string tiles = "-i t0.las t1.las t2.las";
  ASSERT_EQ(run("cd " + dir + " && mkdir ref && cat t0.las t1.las t2.las > all.las && " + program + " " + tiles + " -step 5 -max -odir ref -oasc && " + program +
                " -i s0.las s1.las -step 5 -max -odir ref -oasc && " + program + " " + tiles + " -files_are_plots -max -o ref.csv"),
            0);
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string t0_size = std::to_string(read_file(dir + "/t0.las").size());
  const std::string in_t1 = std::to_string(read_file(dir + "/t0.las").size() + 5000);
  const std::string not_t1_t2 = "ERROR: the reader of the points passed on to stdout closed it before it took all points of 't1.las', 't2.las'\n";
  const std::vector<std::string> rasters = {"t0_max.asc", "t1_max.asc", "t2_max.asc"};
  struct ReaderRow
  {
    std::string run;                   // sylvagrid's arguments
    std::string reader;                // the command reading the stream (LASCOPY: lascopy)
    bool fifo;                         // the stream a FIFO instead of a pipe
    int status;
    std::string err;                   // sylvagrid's standard error exactly
    std::vector<std::string> outputs;  // each equal to ref/NAME, or ref.csv for t.csv ({} for none left)
    std::string read, read_equals;     // what the reader wrote and what it must equal
  };
  const std::vector<ReaderRow> rows = {
      {tiles + " -step 5 -max -odir o -oasc", "LASCOPY -stdin y.las", false, 1, not_t1_t2, rasters, "y.las", "t0.las"},
      {tiles + " -step 5 -max -odir o -oasc", "LASCOPY -stdin y.las", true, 1, not_t1_t2, rasters, "y.las", "t0.las"},
      {tiles + " -files_are_plots -max -o o/t.csv", "LASCOPY -stdin y.las", false, 1, not_t1_t2, {"t.csv"}, "y.las", "t0.las"},
      {"-i s0.las s1.las -step 5 -max -odir o -oasc", "LASCOPY -stdin y.las", false, 1,
       "ERROR: the reader of the points passed on to stdout closed it before it took all points of 's1.las'\n", {"s0_max.asc", "s1_max.asc"}, "y.las",
       "s0.las"},
      {tiles + " -step 5 -max -odir o -oasc", "head -c " + t0_size + " > y.las", false, 1, not_t1_t2, rasters, "y.las", "t0.las"},
      {tiles + " -step 5 -max -odir o -oasc", "head -c " + in_t1 + " > y.las", false, 1, not_t1_t2, rasters, "", ""},
      // twins
      {tiles + " -step 5 -max -odir o -oasc", "cat > y.las", false, 0, "", rasters, "y.las", "all.las"},
      {tiles + " -step 5 -max -odir o -oasc", "cat > y.las", true, 0, "", rasters, "y.las", "all.las"},
      {tiles + " -step 5 -max -odir o -oasc", "head -c 1000 > y.las", false, 141, "", {}, "", ""},
  };
  for (const ReaderRow& row : rows)
  {
    std::string reader = row.reader;
    if (reader.rfind("LASCOPY", 0) == 0) reader.replace(0, 7, lascopy);
    const std::string producer = program + " " + row.run + " -pipe_on";
    const std::string command = row.fifo ? "mkfifo p && { " + reader + " < p 2> /dev/null & } && { " + producer + " > p 2> a.err; echo $? > a.st; }; wait"
                                         : "{ " + producer + " 2> a.err; echo $? > a.st; } | " + reader + " 2> /dev/null";
    SCOPED_TRACE(command);
    run("cd " + dir + " && rm -rf o p y.las a.st a.err && mkdir o");
    EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '" + command + "'"), 0);
    EXPECT_EQ(read_file(dir + "/a.st"), std::to_string(row.status) + "\n");
    if (row.err != "*")
    {
      EXPECT_EQ(read_file(dir + "/a.err"), row.err);
    }
    for (const std::string& output : row.outputs)
    {
      const std::string ref = output == "t.csv" ? "ref.csv" : "ref/" + output;
      EXPECT_TRUE(read_file(dir + "/o/" + output) == read_file(dir + "/" + ref)) << output << " differs from " << ref;
    }
    if (row.outputs.empty())
    {
      EXPECT_EQ(run("cd " + dir + " && test -z \"$(ls o)\""), 0) << "outputs left behind";
    }
    if (!row.read.empty())
    {
      EXPECT_TRUE(read_file(dir + "/" + row.read) == read_file(dir + "/" + row.read_equals)) << row.read << " differs from " << row.read_equals;
    }
  }
  // sylvagrid as the reader of such a stream: it rasters the first LAS file
  // and says that bytes follow it (they are in the pipe, whose writer keeps
  // it open until the reader ends); one LAS file alone is the twin, also as
  // LAS 1.3 whose waveform data packets follow its points (OLD: bytes said to
  // follow), also in a record of another user ID (OLD: the same), which two
  // one after the other still say; a file without points whose record
  // follows its header is gridded as from a file, also with a LAS file after
  // it, which is said to follow
  const char* const waveform = R"PY(
import os, sys
sys.path.insert(0, sys.argv[1])
import lasfile
las = lasfile.read(sys.argv[2])
las.header.update(version_minor=3, start_of_waveform_data_packet_record=0)
las.header["global_encoding"] |= 2
def waveform(name, uid, reserved):
    las.header["start_of_waveform_data_packet_record"] = len(lasfile.write(name, las))
    data = bytes(range(256)) * 8
    with open(name, "wb") as f:
        f.write(lasfile.write(name, las))
        f.write(lasfile.EVLR_HEADER.pack(reserved, uid, 65535, len(data), b"waveform data packets") + data)
waveform(sys.argv[3], b"LASF_Spec", 0)
waveform(sys.argv[4], b"LAS_Spec", 0xAABB)
# no points: the record right after the header
las.points = las.points[:0]
las.header.update(number_of_point_records=0, number_of_points_by_return=[0] * 5)
waveform(sys.argv[5], b"LASF_Spec", 0)
)PY";
  std::string made;
  ASSERT_EQ(testfiles::run_python_script(waveform, {fixtures, dir + "/s0.las", dir + "/w0.las", dir + "/n0.las", dir + "/z0.las"}, &made), 0)
      << made;
  std::string stored_waveform;   // what the points kept in memory say of the record
  ASSERT_EQ(run("cd " + dir + " && mkdir -p o && " + program + " -i w0.las -stored -step 5 -max -o o/w.asc", &stored_waveform), 0);
  EXPECT_NE(stored_waveform.find("writing 0 instead"), std::string::npos) << stored_waveform;
  std::string no_points;   // the file without points read as a file
  ASSERT_EQ(run("cd " + dir + " && " + program + " -stdin -stored -step 5 -max -o o/r.asc < z0.las && mv o/r_max.asc ref/z0_max.asc", &no_points), 0);
  run("cd " + dir + " && cat s0.las s1.las > s01.las && cat w0.las w0.las > w00.las && cat n0.las n0.las > n00.las && cat z0.las s0.las > z0s0.las && " +
      "mkfifo done");
  const std::string follow = "WARNING: more bytes follow the LAS file read from stdin. only this first LAS file was read\n";
  struct StdinRow
  {
    std::string input, err, raster;
  };
  const std::vector<StdinRow> stdin_rows = {
      {"s01.las", follow, "s0_max.asc"},
      {"s0.las", "", "s0_max.asc"},
      {"w0.las", stored_waveform, "s0_max.asc"},
      {"w00.las", stored_waveform + follow, "s0_max.asc"},
      {"n0.las", stored_waveform, "s0_max.asc"},
      {"n00.las", stored_waveform + follow, "s0_max.asc"},
      // OLD: the record (and the next file) gridded as points
      {"z0.las", no_points, "z0_max.asc"},
      {"z0s0.las", no_points + follow, "z0_max.asc"},
  };
  for (const auto& [input, err, raster] : stdin_rows)
  {
    const std::string command = "{ cat " + input + "; read x < done; } | { " + program +
                                " -stdin -stored -step 5 -max -o o/r.asc 2> b.err; echo $? > b.st; echo > done; }";
    SCOPED_TRACE(command);
    run("cd " + dir + " && rm -rf o b.st b.err && mkdir o");
    EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '" + command + "'"), 0);
    EXPECT_EQ(read_file(dir + "/b.st"), "0\n");
    EXPECT_EQ(read_file(dir + "/b.err"), err);
    EXPECT_TRUE(read_file(dir + "/o/r_max.asc") == read_file(dir + "/ref/" + raster));
  }
  run("rm -rf '" + dir + "'");
}

// The end of a run that passed several inputs on waits for the pipe's reader
// to take what lies in it or to close it. Where nothing will drain the pipe
// the wait ends: the run itself holds a read end (a FIFO opened "1<>", a
// pipe whose read end it inherited) and exits 0 at once, its LAS files left
// in the pipe as written (OLD: waited for ever); a reader that takes the
// first LAS file and then waits for the run to end (a child process run by
// a program) takes no byte for ten seconds: the run exits 1 naming the input
// it did not take (OLD: waited for ever, both ends waiting for the other).
// Twin: a reader that starts only two seconds after the run is waited for
// and gets every LAS file, exit 0; a run that passes on one LAS file (one
// input, or -merged) to a reader that takes no byte does not wait: exit 0 at
// once. Each run bounded by a timeout.
TEST(SylvagridStandardOutput, TheEndOfRunWaitEndsWhereNothingDrainsThePipe)
{
  const std::string dir = fresh_dir("stdout_end_wait");
  for (int i = 0; i < 2; i++)
  {
    const std::string origin = "--width 60 --height 60 --origin " + std::to_string(500000 + 60 * i) + " 5400000";
    make_forest(dir, "s" + std::to_string(i) + ".las", 400, i + 1, origin.c_str());
  }
  const std::string inputs = "-i s0.las s1.las";
  ASSERT_EQ(run("cd " + dir + " && mkdir ref && cat s0.las s1.las > all.las && : > none.las && mkfifo ff && " + program + " " + inputs +
                " -step 5 -max -odir ref -oasc && " + program + " " + inputs + " -merged -step 5 -max -o ref/m.asc && " + program + " " + inputs +
                " -files_are_plots -max -o ref.csv"),
            0);
  const std::string reader = python + " " + fixtures + "pipe_reader.py";
  const std::string s0_size = std::to_string(read_file(dir + "/s0.las").size());
  const std::string all_size = std::to_string(read_file(dir + "/all.las").size());
  const std::string rasters = inputs + " -step 5 -max -odir o -oasc -pipe_on";
  const std::string plots = inputs + " -files_are_plots -max -o o/t.csv -pipe_on";
  struct WaitRow
  {
    std::string command;  // SYLVAGRID is the program; writes its exit status to a.st, its standard error to a.err
    int status;
    std::string err;
    std::string read;     // what the reader got, equal to this file
    std::vector<std::string> rasters = {"s0_max.asc", "s1_max.asc"};   // in o/, equal to those in ref/
  };
  const std::vector<WaitRow> rows = {
      // the shell holds the FIFO open as well, to read what was left in it
      {"exec 3<> ff; SYLVAGRID " + rasters + " 1<> ff 2> a.err; echo $? > a.st; head -c " + all_size + " <&3 > y.las", 0, "", "all.las"},
      {"READER held y.las SYLVAGRID " + rasters + " 2> a.err > a.st", 0, "", "all.las"},
      {"READER held y.las SYLVAGRID " + plots + " 2> a.err > a.st", 0, "", "all.las"},
      {"READER first y.las " + s0_size + " SYLVAGRID " + rasters + " 2> a.err > a.st", 1,
       "ERROR: the reader of the points passed on to stdout closed it before it took all points of 's1.las'\n", "s0.las"},
      // twin
      {"{ SYLVAGRID " + rasters + " 2> a.err; echo $? > a.st; } | { sleep 2; cat > y.las; }", 0, "", "all.las"},
      {"READER first y.las 0 SYLVAGRID -i s0.las -step 5 -max -odir o -oasc -pipe_on 2> a.err > a.st", 0, "", "none.las", {"s0_max.asc"}},
      {"READER first y.las 0 SYLVAGRID " + inputs + " -merged -step 5 -max -o o/m.asc -pipe_on 2> a.err > a.st", 0, "", "none.las", {"m_max.asc"}},
  };
  for (const WaitRow& row : rows)
  {
    std::string command = row.command;
    for (const auto& word : {std::make_pair(std::string("SYLVAGRID"), program), std::make_pair(std::string("READER"), reader)})
      for (size_t at = command.find(word.first); at != std::string::npos; at = command.find(word.first, at + word.second.size()))
        command.replace(at, word.first.size(), word.second);
    SCOPED_TRACE(row.command);
    run("cd " + dir + " && rm -rf o y.las a.st a.err t.csv && mkdir o");
    EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '" + command + "'"), 0);
    EXPECT_EQ(read_file(dir + "/a.st"), std::to_string(row.status) + "\n");
    EXPECT_EQ(read_file(dir + "/a.err"), row.err);
    if (row.command.find("-files_are_plots") != std::string::npos)
    {
      EXPECT_TRUE(read_file(dir + "/o/t.csv") == read_file(dir + "/ref.csv"));
    }
    else
    {
      for (const std::string& raster : row.rasters)
        EXPECT_TRUE(!read_file(dir + "/ref/" + raster).empty() && read_file(dir + "/o/" + raster) == read_file(dir + "/ref/" + raster)) << raster;
    }
    EXPECT_TRUE(read_file(dir + "/y.las") == read_file(dir + "/" + row.read)) << "y.las differs from " << row.read;
  }
  run("rm -rf '" + dir + "'");
}

// The tiles of an extent learned only while the points are read (standard
// input, a FIFO) have numbers of as many digits as the extent needs: standard
// output onto any tile the run may write (a number past 999, a side file, a
// cut into the numbers, ">>") is refused before anything is written, and the
// file stays as the shell left it (OLD: only numbers below 1000 were looked
// at; tile 1100 was written over the points passed on). Twins: names that no
// tile takes ("%03d" writes no leading zero past three digits) and another
// file: exit 0, every point passed on and every tile written.
TEST(SylvagridStandardOutput, StandardOutputNeverReplacesATileOfAnyNumber)
{
  const std::string dir = fresh_dir("stdout_tile_numbers");
  // 1,105 points on one row 1 m apart, 0 to 29 m high
  std::string points;
  for (int i = 0; i < 1105; i++) points += std::string(i ? "," : "") + "[" + std::to_string(100 * i) + ", 0, " + std::to_string(100 * (i % 30)) + ", 10, 1, 1]";
  write_text(dir + "/w.json", "{\"format\": 1, \"version\": [1, 2], \"scale\": [0.01, 0.01, 0.01], \"offset\": [500000, 5400000, 0], \"epsg\": 32632, "
                              "\"points\": [" + points + "]}");
  ASSERT_EQ(run("cd " + dir + " && " + python + " " + fixtures + "make_points_las.py w.json w.las && mkfifo q.las && printf old > old.txt"), 0);
  const auto refused = [](const std::string& name) { return "ERROR: output 'stdout' would replace the output '" + name + "'\n"; };
  const std::string tiling = " -stored -max -step 1 -tiling_ns D/tl 1 -pipe_on";
  const std::string from_stdin = "SYLVAGRID -stdin" + tiling + " < w.las";
  // the writer of the FIFO is let go where the run never opens it
  const auto from_fifo = [&](const std::string& out) { return "{ cat w.las > q.las & } ; SYLVAGRID -i q.las" + tiling + " " + out + "; echo $? > a.st; : <> q.las; wait"; };
  struct TileRow
  {
    std::string command;  // SYLVAGRID is the program; "> a.st" is added where the command does not write it
    int status;
    std::string err;
    std::string file;     // checked afterwards: equal to this file ("" for empty)
    std::string equals;
  };
  const std::vector<TileRow> rows = {
      {from_stdin + " > D/tl_1100_000_max.asc", 1, refused("D/tl_1100_000_max.asc"), "D/tl_1100_000_max.asc", ""},
      {from_fifo("> D/tl_1100_000_max.asc"), 1, refused("D/tl_1100_000_max.asc"), "D/tl_1100_000_max.asc", ""},
      {from_stdin + " > D/tl_1100_000_max.prj", 1, refused("D/tl_1100_000_max.prj"), "D/tl_1100_000_max.prj", ""},
      {"cp old.txt D/tl_1100_000_max.asc && " + from_stdin + " >> D/tl_1100_000_max.asc", 1, refused("D/tl_1100_000_max.asc"), "D/tl_1100_000_max.asc",
       "old.txt"},
      {from_stdin + " -ocut 6 > D/tl_1100_0.asc", 1, refused("D/tl_1100_0.asc"), "D/tl_1100_0.asc", ""},
      // twins
      {from_stdin + " > D/tl_01100_000_max.asc", 0, "", "D/tl_01100_000_max.asc", "w.las"},
      {from_stdin + " > other.las", 0, "", "other.las", "w.las"},
      {from_fifo("> other.las"), 0, "", "other.las", "w.las"},
  };
  for (const TileRow& row : rows)
  {
    std::string command = row.command;
    for (size_t at = command.find("SYLVAGRID"); at != std::string::npos; at = command.find("SYLVAGRID", at + program.size()))
      command.replace(at, 9, program);
    if (command.find("a.st") == std::string::npos) command += " 2> a.err; echo $? > a.st";
    else command.replace(command.find("; echo $?"), 0, " 2> a.err");
    SCOPED_TRACE(row.command);
    run("cd " + dir + " && rm -rf D other.las a.st a.err && mkdir D");
    EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '" + command + "'"), 0);
    EXPECT_EQ(read_file(dir + "/a.st"), std::to_string(row.status) + "\n");
    EXPECT_EQ(read_file(dir + "/a.err"), row.err);
    EXPECT_TRUE(read_file(dir + "/" + row.file) == (row.equals.empty() ? std::string() : read_file(dir + "/" + row.equals))) << row.file;
    // the run writes every tile, or nothing beside the file of the shell
    if (row.status == 0)
    {
      for (const char* tile : {"tl_000_000_max.asc", "tl_1100_000_max.asc"})
        EXPECT_TRUE(platform::file_exists((dir + "/D/" + tile).c_str())) << tile;
    }
    else
    {
      EXPECT_EQ(run("cd " + dir + "/D && test \"$(ls)\" = \"" + row.file.substr(2) + "\""), 0) << "tiles written";
    }
  }
  run("rm -rf '" + dir + "'");
}

namespace
{
// 1,000 points over 200 x 200 m whose first one lies in the middle (the box
// a reader estimates from it holds no other), as text of two decimals, PLY
// of doubles, and their copies as BIN and LAS; the same points in reverse
// order as text and LAS (more than a reader's read-ahead takes).
const char* const MAKE_LEARNED_BOX_INPUTS = R"PY(
import os, sys
import numpy as np
d = sys.argv[1]
rng = np.random.default_rng(7)
n = 1000
xyz = np.column_stack([np.round(630000 + rng.random(n) * 200, 2), np.round(4834000 + rng.random(n) * 200, 2), np.round(rng.random(n) * 30, 2)])
xyz[0] = (630100, 4834100, 10)
open(os.path.join(d, "p.txt"), "w").write("".join("%.2f %.2f %.2f\n" % tuple(p) for p in xyz))
with open(os.path.join(d, "p.ply"), "wb") as f:
    f.write(b"ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n" % n)
    f.write(xyz.astype("<f8").tobytes())
open(os.path.join(d, "b.txt"), "w").write("".join("%.2f %.2f %.2f\n" % tuple(p) for p in xyz[::-1]))
open(os.path.join(d, "c.txt"), "w").write("630050 4834050 20\n630150 4834150 20\n")
)PY";
} // namespace

// An input that learns its box while it is read (PLY without -populate, text
// given -rescale and -reoffset, BIN) passes on a LAS file whose header box
// holds its points: sylvagrid reading the stream (from a pipe, a FIFO, a
// file written through ">" or ">>") grids what the run itself grids, after a
// raster run and after a plot run (OLD: a grid of the first point's cell, or
// of a sampled box). Twins: PLY with -populate and a LAS input, whose streams
// were right already. Several text inputs with -rescale and -reoffset
// announce their counts: a reader of one LAS file takes the first input's
// 1,000 points, the run names the one it did not take and exits 1 (OLD: one
// stream of garbage points read as the first input, both exit 0), as with
// their LAS copies, also for text packed with gzip.
TEST(SylvagridStandardOutput, AnInputThatLearnsItsBoxPassesOnTheBoxOfItsPoints)
{
  const std::string dir = fresh_dir("stdout_learned_box");
  std::string made;
  ASSERT_EQ(testfiles::run_python_script(MAKE_LEARNED_BOX_INPUTS, {dir}, &made), 0) << made;
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string q = " -rescale 0.01 0.01 0.01 -reoffset 630000 4834000 0";
  ASSERT_EQ(run("cd " + dir + " && " + lascopy + " p.txt p.bin" + q + " && " + lascopy + " p.txt p.las" + q + " && " + lascopy + " b.txt b.las" + q +
                " && gzip -k p.txt b.txt"),
            0);
  const std::string grid = " -step 10 -max -o s.asc";
  const std::vector<std::string> inputs = {"p.ply", "p.txt" + q, "p.bin", "p.ply -populate", "p.las"};
  for (const std::string& input : inputs)
  {
    ASSERT_EQ(run("cd " + dir + " && rm -f r_max.asc && " + program + " -i " + input + grid + " && mv s_max.asc r_max.asc"), 0) << input;
    const std::string raster = program + " -i " + input + " -step 10 -max -o o.asc -pipe_on";
    const std::string plots = program + " -i " + input + " -loc c.txt -max -o t.csv -pipe_on";
    const std::string stdin_grid = program + " -stdin -stored" + grid;
    const std::vector<std::string> ways = {
        raster + " | " + stdin_grid,
        plots + " | " + stdin_grid,
        "mkfifo p && { " + stdin_grid + " < p & } && " + raster + " > p; wait; rm p",
        raster + " > f.las && " + program + " -i f.las" + grid,
        raster + " >> f.las && " + program + " -i f.las" + grid,
        plots + " > f.las && " + program + " -i f.las" + grid,
    };
    for (const std::string& way : ways)
    {
      SCOPED_TRACE(way);
      run("cd " + dir + " && rm -f f.las s_max.asc");
      std::string err;
      EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '" + way + "'", &err), 0) << err;
      EXPECT_EQ(err.find("clipped"), std::string::npos) << err;
      const std::string got = read_file(dir + "/s_max.asc");
      EXPECT_FALSE(got.empty());
      EXPECT_TRUE(got == read_file(dir + "/r_max.asc")) << got.substr(0, 200);
    }
  }
  // several inputs into a reader of one LAS file
  ASSERT_EQ(run("cd " + dir + " && " + program + " -i p.las" + grid + " && mv s_max.asc r_max.asc"), 0);
  const std::string not_b = "ERROR: the reader of the points passed on to stdout closed it before it took all points of ";
  for (const std::string& pair : {"p.txt b.txt" + q, "p.txt.gz b.txt.gz" + q, std::string("p.las b.las")})
  {
    const std::string second = pair.substr(pair.find(' ') + 1, pair.find(' ', pair.find(' ') + 1) - pair.find(' ') - 1);
    const std::string command =
        "{ " + program + " -i " + pair + " -step 10 -max -odir o -pipe_on 2> a.err; echo $? > a.st; } | " + lascopy + " -stdin -o y.las 2> /dev/null";
    SCOPED_TRACE(command);
    run("cd " + dir + " && rm -rf o y.las s_max.asc && mkdir o");
    EXPECT_EQ(run("cd " + dir + " && timeout 120 sh -c '" + command + "'"), 0);
    EXPECT_EQ(read_file(dir + "/a.st"), "1\n");
    const std::string err = read_file(dir + "/a.err");
    EXPECT_NE(err.find(not_b + "'" + second + "'\n"), std::string::npos) << err;
    EXPECT_EQ(run("cd " + dir + " && " + program + " -i y.las" + grid), 0);
    EXPECT_TRUE(read_file(dir + "/s_max.asc") == read_file(dir + "/r_max.asc"));
    std::string counts;
    EXPECT_EQ(run_program({python, fixtures + "lasfile.py", "stream", dir + "/y.las"}, &counts), 0) << counts;
    EXPECT_EQ(counts, "1000\n");
  }
  run("rm -rf '" + dir + "'");
}

namespace
{
// Beside the inputs above: two tiles of p.ply as PLY, two small ASCII PLY
// tiles whose first vertex's x (630000.267) is no multiple of the LAS
// quantum, and lon/lat text for a QFIT file whose highest point is one that
// the reader's estimate of the box (from every 50th record) misses.
const char* const MAKE_HEADER_INPUTS = R"PY(
import os, sys
import numpy as np
d = sys.argv[1]
def ply(name, rows):
    with open(os.path.join(d, name), "wb") as f:
        f.write(b"ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n" % len(rows))
        f.write(rows.astype("<f8").tobytes())
xyz = np.loadtxt(os.path.join(d, "p.txt"))
ply("w.ply", xyz[xyz[:, 0] < 630100])
ply("e.ply", xyz[xyz[:, 0] >= 630100])
def ascii_ply(name, rows):
    open(os.path.join(d, name), "w").write("ply\nformat ascii 1.0\nelement vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n%s" % (len(rows), "".join(r + "\n" for r in rows)))
ascii_ply("m1.ply", ["630000.267 4834000.5 10.004", "630030.5 4834020.5 20", "630010.5 4834040.5 30"])
ascii_ply("m2.ply", ["630100.5 4834000.5 11", "630130.5 4834020.5 21.006"])
rng = np.random.default_rng(3)
rows = ["-70.495000 40.205000 140.500", "-70.496000 40.206000 143.500"]
rows += ["%.6f %.6f %.3f" % (-70.5 + rng.random() * 0.01, 40.2 + rng.random() * 0.01, 140 + rng.random() * 2) for _ in range(198)]
open(os.path.join(d, "ll.txt"), "w").write("".join(r + "\n" for r in rows))
)PY";
} // namespace

// The LAS file that -pipe_on passes on for an input that learns its box while
// it is read is the same, byte for byte, on a pipe, a FIFO and ">>" as on a
// regular file: also where sylvagrid's pass for the extent learned box and
// count before the points go on (a stored PLY, merged stored tiles: counts by
// return of the points; merged ASCII tiles: the quantized min x 630000.27,
// not the vertex's 630000.267), and where no point is passed on (a filter
// that keeps none; a window that a QFIT file's points all miss: the header's
// estimate as on the file, not the z range of all points). OLD: the counts
// by return 0, the raw x, 1,000 points by return under the box of all
// points, z max 143.5 against 142.0. Twins: a LAS input and PLY with
// -populate, and PLY and text read for the extent first (a raster run, a
// plot run), as before.
TEST(SylvagridStandardOutput, TheHeaderOnAPipeIsTheHeaderOnAFile)
{
  const std::string dir = fresh_dir("stdout_same_header");
  std::string made;
  ASSERT_EQ(testfiles::run_python_script(MAKE_LEARNED_BOX_INPUTS, {dir}, &made), 0) << made;
  ASSERT_EQ(testfiles::run_python_script(MAKE_HEADER_INPUTS, {dir}, &made), 0) << made;
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  ASSERT_EQ(run("cd " + dir + " && " + lascopy + " p.txt p.las -rescale 0.01 0.01 0.01 -reoffset 630000 4834000 0 && " + lascopy +
                " ll.txt ll.qi -oqi -rescale 0.000001 0.000001 0.001 -reoffset 0 0 0"),
            0);
  const std::string grid = " -step 10 -max -oasc -o r.asc -pipe_on";
  const std::vector<std::string> runs = {
      "-i p.ply -stored" + grid,
      "-i w.ply e.ply -merged -stored" + grid,
      "-i m1.ply m2.ply -merged" + grid,
      "-i p.ply -keep_class 1" + grid,
      "-i ll.qi -inside -71 41 -70.9 41.1 -step 0.001 -max -oasc -o r.asc -pipe_on",
      // twins
      "-i p.ply" + grid,
      "-i p.ply -loc c.txt -max -o t.csv -pipe_on",
      "-i p.txt -rescale 0.01 0.01 0.01 -reoffset 630000 4834000 0" + grid,
      "-i p.ply -populate" + grid,
      "-i p.las" + grid,
  };
  for (const std::string& args : runs)
  {
    const std::string command = program + " " + args;
    SCOPED_TRACE(command);
    ASSERT_EQ(run("cd " + dir + " && rm -f f.las && " + command + " > f.las 2> /dev/null"), 0);
    const std::string file = read_file(dir + "/f.las");
    ASSERT_GE(file.size(), 227u);
    for (const std::string& onto : {std::string("| cat > s.out"), std::string(">> s.out"), std::string("> f.fifo & cat f.fifo > s.out; wait $!")})
    {
      SCOPED_TRACE(onto);
      std::string err;
      EXPECT_EQ(run("cd " + dir + " && rm -f s.out f.fifo && mkfifo f.fifo && timeout 120 sh -c '" + command + " " + onto + "' 2> /dev/null", &err), 0) << err;
      EXPECT_TRUE(read_file(dir + "/s.out") == file);
    }
  }
  run("rm -rf '" + dir + "'");
}
