// drapehue's standard output: the points of -stdout, or those passed on with
// -pipe_on. A stream that cannot take the points passed on fails the run; the
// two cannot share the one stream; standard output redirected onto a file the
// run reads is refused as a named output onto it is; a VRML scene on
// /dev/null is a success as every other format is there.
#include "platform/platform.hpp"
#include "tests/support/testrun.hpp"

#include "drapefixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// one folder per test process: ctest runs the tests of this file in parallel
const std::string work = std::string("/tmp/drape_stdout_") + std::to_string(getpid());
const std::string drapehue = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";

struct Row
{
  std::string command;  // run in the folder; DRAPE is the program with its image
  int status;
  std::string err;      // the exact standard error, or "*" for any
  std::string file;     // a file of the folder checked afterwards ("" none)
  std::string equals;   // ... to hold the bytes of this file ("" for none at all)
};

class DrapehueStandardOutput : public ::testing::Test
{
public:
  static void SetUpTestSuite()
  {
    drapefixture::make(work);
    // the outputs of the runs without standard output
    const std::string run = "cd " + work + " && " + drapehue + " -i points.las -image images/strip16_rgb8.tif -quiet -o ";
    ASSERT_EQ(0, std::system((run + "ref.las && " + run + "ref.wrl").c_str()));
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + work).c_str()); }

  static void check_rows(const std::vector<Row>& rows)
  {
    const std::string program = drapehue + " -image images/strip16_rgb8.tif -quiet";
    for (const Row& row : rows)
    {
      std::string command = row.command;
      for (size_t at = command.find("DRAPE"); at != std::string::npos; at = command.find("DRAPE", at + program.size()))
        command.replace(at, 5, program);
      SCOPED_TRACE(row.command);
      std::system(("cd " + work + " && rm -f s.out y.las && cp points.las a.las").c_str());
      // nothing here may hang: a stopped reader of a pipe is bounded
      const testfiles::ShellResult r = testfiles::run_shell("cd " + work + " && timeout 120 sh -c '" + command + "'");
      EXPECT_EQ(r.status, row.status) << r.err;
      if (row.err != "*")
      {
        EXPECT_EQ(r.err, row.err);
      }
      if (row.file.empty()) continue;
      const std::string got = testfiles::read_file(work + "/" + row.file);
      if (row.equals.empty())
      {
        EXPECT_EQ(got.size(), 0u) << row.file << " is not empty";
        continue;
      }
      EXPECT_TRUE(got == testfiles::read_file(work + "/" + row.equals)) << row.file << " differs from " << row.equals;
    }
  }
};
} // namespace

// Points passed on with -pipe_on that standard output cannot take (a full
// device, a write limit with SIGXFSZ ignored, a descriptor open for reading
// only) end the run with exit code 1; the coloured output, written whole,
// stays. Onto a file or a pipe every point is passed on as read, exit 0.
TEST_F(DrapehueStandardOutput, PointsThatCannotBePassedOnFailTheRun)
{
  std::vector<Row> rows = {
      {"DRAPE -i a.las -o y.las -pipe_on > s.out", 0, "", "s.out", "points.las"},
      {"DRAPE -i a.las -o y.las -pipe_on | cat > s.out", 0, "", "y.las", "ref.las"},
      {"trap \"\" XFSZ; ulimit -f 4; DRAPE -i a.las -nil -pipe_on > s.out", 1, "*", "", ""},
      {"touch s.out && DRAPE -i a.las -nil -pipe_on 1< s.out", 1, "*", "s.out", ""},
  };
  if (platform::file_exists("/dev/full")) rows.push_back({"DRAPE -i a.las -o y.las -pipe_on > /dev/full", 1, "*", "y.las", "ref.las"});
  check_rows(rows);
}

// The points of -stdout and those of -pipe_on would go into one stream:
// refused before anything is written. -stdout alone writes the points of -o;
// an output name takes the points in place of -stdout, so -pipe_on keeps the
// stream; under -cores, -pipe_on is refused as before.
TEST_F(DrapehueStandardOutput, PipeOnAndStdoutCannotShareTheStream)
{
  const std::string refused = "ERROR: the points passed on and the output cannot share standard output. use '-pipe_on' without '-stdout'\n";
  check_rows({
      {"DRAPE -i a.las -stdout -pipe_on > s.out", 1, refused, "s.out", ""},
      {"DRAPE -i a.las -stdout -otxt -pipe_on > s.out", 1, refused, "s.out", ""},
      {"DRAPE -i a.las -stdout > s.out", 0, "", "s.out", "ref.las"},
      {"DRAPE -i a.las -o y.las -stdout -pipe_on > s.out", 0, "", "s.out", "points.las"},
      {"DRAPE -i a.las points.las -stdout -pipe_on -cores 2 > s.out", 1,
       "ERROR: child processes cannot pass the points on to standard output. use '-pipe_on' without '-cores' and '-cpu64'\n", "s.out", ""},
  });
}

// Standard output on an input (">>", "1<>", standard input from that file)
// is refused with the line of a named output onto it, and the input stays as
// it was; standard input from a file onto another file is coloured.
TEST_F(DrapehueStandardOutput, StandardOutputNeverReplacesAnInput)
{
  const std::string refused = "ERROR: output 'stdout' would replace the input 'a.las'\n";
  check_rows({
      {"DRAPE -i a.las -stdout >> a.las", 1, refused, "a.las", "points.las"},
      {"DRAPE -i a.las -stdout -otxt 1<> a.las", 1, refused, "a.las", "points.las"},
      {"DRAPE -i a.las -o y.las -pipe_on 1<> a.las", 1, refused, "a.las", "points.las"},
      {"DRAPE -stdin -stdout < a.las 1<> a.las", 1, "ERROR: output 'stdout' would replace the input 'standard input'\n", "a.las", "points.las"},
      {"DRAPE -stdin -stdout < a.las > s.out", 0, "", "s.out", "ref.las"},
  });
}

// A VRML scene on /dev/null or on a closed standard output exits 0 as the
// other formats do there; onto a file it is the scene of -o.
TEST_F(DrapehueStandardOutput, VrmlOnDevNullSucceeds)
{
  check_rows({
      {"DRAPE -i a.las -owrl -stdout > /dev/null", 0, "", "", ""},
      {"DRAPE -i a.las -owrl -stdout >&-", 0, "", "", ""},
      {"DRAPE -i a.las -owrl -stdout > s.out", 0, "", "s.out", "ref.wrl"},
  });
}

// The LAS files of several inputs follow one another on standard output. A
// filter leaves each header without a point count where the stream cannot be
// patched (a pipe, ">>"), and its reader reads to the end of the stream,
// taking the next file for points: such a run is refused before anything is
// written, with -stdout and with -pipe_on; a real pipeline into lascopy then
// ends with an error instead of a copy of mixed points. Unfiltered outputs,
// a single input, merged inputs and a file that can be patched are written.
TEST_F(DrapehueStandardOutput, SeveralFilteredOutputsCannotFollowOneAnotherOnAStream)
{
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string stdout_refused =
      "ERROR: the points of several inputs that may be dropped cannot be written to standard output that cannot be patched (each header would "
      "announce no point count). use '-odir' or '-odix', one input per run, or redirect standard output to a regular file\n";
  const std::string pipe_on_refused =
      "ERROR: the points of several inputs that may be dropped cannot be passed on to standard output that cannot be patched (each header "
      "would announce no point count). pass on one input per run or redirect standard output to a regular file\n";
  // the exit code of the writer of a pipe
  const auto piped = [](const std::string& command) { return "{ " + command + "; echo $? > rc; } | cat > s.out; exit $(cat rc)"; };
  const std::string run = "cd " + work + " && " + drapehue + " -image images/strip16_rgb8.tif -quiet ";
  ASSERT_EQ(0, std::system((run + "-i points.las -keep_class 2 -o k2.las && cat ref.las ref.las > two.las && cat k2.las k2.las > twok2.las").c_str()));
  check_rows({
      {piped("DRAPE -i a.las points.las -keep_class 2 -stdout"), 1, stdout_refused, "s.out", ""},
      {"DRAPE -i a.las points.las -keep_class 2 -stdout >> s.out", 1, stdout_refused, "s.out", ""},
      {"cp points.las b.las && DRAPE -i a.las points.las b.las -drop_class 2 -o y.las -stdout >> s.out", 1, stdout_refused, "s.out", ""},
      // the first input's points go to the file of -o: one file on the stream
      {"DRAPE -i a.las points.las -drop_class 2 -o y.las -stdout >> s.out", 0, "*", "", ""},
      {piped("DRAPE -i a.las points.las -keep_class 2 -odix _c -pipe_on"), 1, pipe_on_refused, "s.out", ""},
      {piped("DRAPE -i a.las points.las -stdout"), 0, "", "s.out", "two.las"},
      {"DRAPE -i a.las points.las -keep_class 2 -stdout > s.out", 0, "", "s.out", "twok2.las"},
      {piped("DRAPE -i a.las -keep_class 2 -stdout -otxt"), 0, "", "", ""},
      {piped("DRAPE -i a.las points.las -keep_class 2 -merged -stdout"), 0, "*", "", ""},
      {"DRAPE -i a.las points.las -keep_class 2 -stdout | " + lascopy + " -stdin -o y.las", 1, "*", "y.las", ""},
      {"DRAPE -i a.las points.las -keep_class 2 -stdout > /dev/null", 0, "*", "", ""},
  });
}

// With -pipe_on over several inputs, an input whose own image is missing is
// skipped without reading its points: on a stream that cannot be patched (a
// pipe, a FIFO, ">>") it passes on a LAS file of no points, byte for byte as
// onto a regular file, where its header is patched to no points; the next
// input's file follows it. lascopy from the pipe takes the empty file of a
// single skipped input, and the Python reader of the stream takes every LAS
// file with its own count.
TEST_F(DrapehueStandardOutput, InputsSkippedForTheirImagePassOnNoPoints)
{
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string python = QUORVANE_PYTHON;
  const std::string lasfile = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/lasfile.py";
  // b.las has its image in img/, a.las has none
  ASSERT_EQ(0, std::system(("cd " + work + " && mkdir -p img o && cp points.las b.las && cp images/strip16_rgb8.tif img/b.tif").c_str()));
  const std::string run = drapehue + " -quiet -i a.las b.las -imagedir img -odir o -pipe_on";
  const std::string run_a = drapehue + " -quiet -i a.las -imagedir img -odir o -pipe_on";
  const auto piped = [](const std::string& command) { return "{ " + command + "; echo $? > rc; } | cat > s.out; exit $(cat rc)"; };
  // the same runs onto a regular file, and what lascopy makes of the stream of a
  const testfiles::ShellResult regular = testfiles::run_shell("cd " + work + " && cp points.las a.las && " + run + " > reg.out");
  ASSERT_EQ(regular.status, 0) << regular.err;
  ASSERT_EQ(0, std::system(("cd " + work + " && " + run_a + " > reg_a.out 2>/dev/null; " + lascopy + " -stdin -o reg_a.las < reg_a.out").c_str()));
  check_rows({
      {piped(run), 0, regular.err, "s.out", "reg.out"},
      {"mkfifo p && { cat p > s.out & } && " + run + " > p; wait; rm p", 0, "*", "s.out", "reg.out"},
      {run + " >> s.out", 0, "*", "s.out", "reg.out"},
      {run_a + " | " + lascopy + " -stdin -o y.las", 0, "*", "y.las", "reg_a.las"},
  });
  // every LAS file on the stream, read one after another with its own count
  struct StreamRow
  {
    std::string command, counts;
  };
  for (const StreamRow& row : std::vector<StreamRow>{{piped(run), "0 300\n"}, {run + " > s.out", "0 300\n"}})
  {
    SCOPED_TRACE(row.command);
    const testfiles::ShellResult r = testfiles::run_shell("cd " + work + " && rm -f s.out && sh -c '" + row.command + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testfiles::run_shell(python + " " + lasfile + " stream " + work + "/s.out > " + work + "/counts.txt").status, 0);
    EXPECT_EQ(testfiles::read_file(work + "/counts.txt"), row.counts);
  }
  std::system(("cd " + work + " && rm -rf img o b.las counts.txt rc reg.out reg_a.out reg_a.las").c_str());
}

// Standard output onto a file that the run writes by name (the points passed
// on onto the output of -o or of -odix, the points of -stdout after the first
// input onto the file of -o, in one process or in children; standard input's
// points passed on onto the name the run derives for them) would put two
// writers into one file: refused before anything is written. The same runs
// onto another file are written.
TEST_F(DrapehueStandardOutput, StandardOutputNeverReplacesAnOutput)
{
  check_rows({
      {"DRAPE -i a.las -o y.las -pipe_on > y.las", 1, "ERROR: output 'stdout' would replace the output 'y.las'\n", "y.las", ""},
      {"DRAPE -i a.las -odix _c -pipe_on > a_c.las", 1, "ERROR: output 'stdout' would replace the output 'a_c.las'\n", "a_c.las", ""},
      {"DRAPE -i a.las points.las -o y.las -stdout > y.las", 1, "ERROR: output 'stdout' would replace the output 'y.las'\n", "y.las", ""},
      {"DRAPE -i a.las points.las -o y.las -stdout -cores 2 > y.las", 1, "ERROR: output 'stdout' would replace the output 'y.las'\n", "y.las", ""},
      {"DRAPE -i a.las -o y.las -pipe_on > s.out", 0, "", "y.las", "ref.las"},
      {"DRAPE -i a.las -o y.las -stdout > y.las", 0, "", "y.las", "ref.las"},
      // the name that the run gives standard input's points itself
      {"rm -rf output.las o && DRAPE -stdin -pipe_on < a.las > output.las", 1, "ERROR: output 'stdout' would replace the output 'output.las'\n",
       "output.las", ""},
      {"rm -rf output.las o && mkdir o && DRAPE -stdin -odir o -pipe_on < a.las > o/output.las", 1,
       "ERROR: output 'stdout' would replace the output 'o/output.las'\n", "o/output.las", ""},
      {"rm -rf output.las o && DRAPE -stdin -pipe_on < a.las > s.out", 0, "", "output.las", "ref.las"},
      {"rm -rf output.las o && DRAPE -stdin -pipe_on < a.las > s.out", 0, "", "s.out", "points.las"},
  });
}

// The points over the image as LAS 1.4 with one EVLR of 200 KB (more than a
// pipe holds) and without it.
const char* const MAKE_LAS14 = R"PY(
import os, sys
sys.path.insert(0, sys.argv[1])
import lasfile
d = sys.argv[2]
las = lasfile.read(os.path.join(d, "points.las"))
h = lasfile.new_header(1, (1, 4))
for key in ("x_scale_factor", "y_scale_factor", "z_scale_factor", "x_offset", "y_offset", "z_offset",
            "min_x", "max_x", "min_y", "max_y", "min_z", "max_z", "number_of_point_records", "number_of_points_by_return"):
    h[key] = las.header[key]
h["extended_number_of_point_records"] = las.header["number_of_point_records"]
las.header = h
lasfile.write(os.path.join(d, "p14.las"), las)
las.evlrs.append({"user_id": "Test", "record_id": 7, "description": b"large", "data": bytes(range(256)) * 800})
lasfile.write(os.path.join(d, "e14.las"), las)
)PY";

// The compressed stream announces no EVLR, and its points read back are
// those of the coloured file.
const char* const CHECK_NO_EVLR = R"PY(
import os, sys
sys.path.insert(0, sys.argv[1])
import lasfile
d = sys.argv[2]
h = lasfile._unpack_header(open(os.path.join(d, "s.tnx"), "rb").read(375))
assert h["number_of_extended_variable_length_records"] == 0 and h["start_of_first_extended_variable_length_record"] == 0, h
back, ref = lasfile.read(os.path.join(d, "back.las")), lasfile.read(os.path.join(d, "ref14.las"))
assert back.evlrs == [] and len(ref.evlrs) == 1
assert back.point_bytes == ref.point_bytes
)PY";

// drapehue passing the points of a LAS 1.4 input with a large EVLR on to
// lascopy reading standard input: both exit 0, the coloured output and the
// copy are whole (OLD: drapehue ended by SIGPIPE, its output removed). Its
// compressed -stdout on a pipe announces no EVLR, so that it reads back
// without complaint; onto a file it keeps the EVLR (twin).
TEST_F(DrapehueStandardOutput, PointsPassedOnToAReaderOfStandardInputLeaveTheRunWhole)
{
  std::string out;
  ASSERT_EQ(0, testfiles::run_python_script(MAKE_LAS14, {std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures", work}, &out)) << out;
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string colour = drapehue + " -image images/strip16_rgb8.tif -quiet -i e14.las";
  ASSERT_EQ(0, std::system(("cd " + work + " && " + colour + " -o ref14.las && " + colour + " -o ref14.tnx && " + lascopy + " p14.las refp.las").c_str()));
  const std::string pipeline = "{ " + colour + " -o y.las -pipe_on 2> a.err; echo $? > a.st; } | " + lascopy + " -stdin p.las 2> b.err";
  ASSERT_EQ(0, testfiles::run_shell("cd " + work + " && rm -f y.las p.las && timeout 120 sh -c '" + pipeline + "'").status);
  EXPECT_EQ(testfiles::read_file(work + "/a.st"), "0\n");
  EXPECT_EQ(testfiles::read_file(work + "/a.err"), "");
  EXPECT_TRUE(testfiles::read_file(work + "/y.las") == testfiles::read_file(work + "/ref14.las"));
  EXPECT_TRUE(testfiles::read_file(work + "/p.las") == testfiles::read_file(work + "/refp.las"));

  const testfiles::ShellResult piped = testfiles::run_shell("cd " + work + " && " + colour + " -otnx -stdout | cat > s.tnx");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "WARNING: the size of the compressed points is not known in advance. the 1 extended variable length records are not passed on to the pipe\n");
  const testfiles::ShellResult back = testfiles::run_shell("cd " + work + " && " + lascopy + " s.tnx back.las");
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.err, "");
  EXPECT_EQ(0, testfiles::run_python_script(CHECK_NO_EVLR, {std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures", work}, &out)) << out;
  const testfiles::ShellResult to_file = testfiles::run_shell("cd " + work + " && " + colour + " -otnx -stdout > f.tnx");
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.err, "");
  EXPECT_TRUE(testfiles::read_file(work + "/f.tnx") == testfiles::read_file(work + "/ref14.tnx"));
}

// drapehue passing on several inputs, one LAS file each, to a reader of one
// LAS file (lascopy -stdin, by pipe or FIFO): the reader takes the first and
// closes the stream; drapehue colours every input all the same, names the
// input whose points were not taken and exits 1 (OLD: ended by SIGPIPE, or
// exit 0 with the second input's points lost in the pipe). Twin: a reader of
// the whole stream keeps both files as they are, exit 0. drapehue as the
// reader of such a stream colours the first LAS file and says that bytes
// follow it; one LAS file alone is read without a word.
TEST_F(DrapehueStandardOutput, SeveralInputsIntoAReaderOfOneLasKeepEveryOutput)
{
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  // big.las is larger than a pipe holds
  ASSERT_EQ(0, std::system((QUORVANE_PYTHON " " QUORVANE_SOURCE_DIR "/tests/fixtures/drape_oracle.py make " + work + "/big.las " + work +
                            "/images/strip16_rgb8.tif --format 1 --version 2 --count 40000 --extra 0 >/dev/null")
                               .c_str()));
  const std::string colour = drapehue + " -image images/strip16_rgb8.tif -quiet";
  ASSERT_EQ(0, std::system(("cd " + work + " && rm -rf ref && mkdir ref && cp points.las a.las && " + colour +
                            " -i big.las a.las -odir ref && cat big.las a.las > both.las")
                               .c_str()));
  struct ReaderRow
  {
    std::string reader;  // reading the stream
    bool fifo;           // the stream a FIFO instead of a pipe
    int status;
    std::string err;     // drapehue's standard error exactly
    std::string equals;  // what the reader wrote must equal this
  };
  const std::string not_a = "ERROR: the reader of the points passed on to stdout closed it before it took all points of 'a.las'\n";
  for (const ReaderRow& row : std::vector<ReaderRow>{
           {lascopy + " -stdin y.las", false, 1, not_a, "big.las"},
           {lascopy + " -stdin y.las", true, 1, not_a, "big.las"},
           {"cat > y.las", false, 0, "", "both.las"},
           {"cat > y.las", true, 0, "", "both.las"},
       })
  {
    const std::string producer = colour + " -i big.las a.las -odir o -pipe_on";
    const std::string command = row.fifo ? "mkfifo p && { " + row.reader + " < p 2> /dev/null & } && { " + producer + " > p 2> a.err; echo $? > a.st; }; wait"
                                         : "{ " + producer + " 2> a.err; echo $? > a.st; } | " + row.reader + " 2> /dev/null";
    SCOPED_TRACE(command);
    std::system(("cd " + work + " && rm -rf o p y.las a.st a.err && mkdir o").c_str());
    EXPECT_EQ(testfiles::run_shell("cd " + work + " && timeout 120 sh -c '" + command + "'").status, 0);
    EXPECT_EQ(testfiles::read_file(work + "/a.st"), std::to_string(row.status) + "\n");
    EXPECT_EQ(testfiles::read_file(work + "/a.err"), row.err);
    for (const char* output : {"big.las", "a.las"})
      EXPECT_TRUE(testfiles::read_file(work + "/o/" + output) == testfiles::read_file(work + "/ref/" + output)) << output;
    EXPECT_TRUE(testfiles::read_file(work + "/y.las") == testfiles::read_file(work + "/" + row.equals)) << "y.las differs from " << row.equals;
  }
  // the writer keeps the pipe open until the reader has ended
  std::system(("cd " + work + " && cat a.las a.las > aa.las && rm -f done && mkfifo done").c_str());
  for (const char* input : {"aa.las", "a.las"})
  {
    const std::string command = "{ cat " + std::string(input) + "; read x < done; } | { " + colour + " -stdin -o y.las 2> b.err; echo $? > b.st; echo > done; }";
    SCOPED_TRACE(command);
    std::system(("cd " + work + " && rm -f y.las b.st b.err").c_str());
    EXPECT_EQ(testfiles::run_shell("cd " + work + " && timeout 120 sh -c '" + command + "'").status, 0);
    EXPECT_EQ(testfiles::read_file(work + "/b.st"), "0\n");
    EXPECT_EQ(testfiles::read_file(work + "/b.err"),
              std::string(input) == "aa.las" ? "WARNING: more bytes follow the LAS file read from stdin. only this first LAS file was read\n" : "");
    EXPECT_TRUE(testfiles::read_file(work + "/y.las") == testfiles::read_file(work + "/ref/a.las"));
  }
  std::system(("cd " + work + " && rm -rf ref o p done big.las both.las aa.las y.las a.st a.err b.st b.err").c_str());
}

// An input drapehue skips (no image of its own beside it) passes on its LAS
// file without points, followed by the next input's file. A reader of
// standard input (lascopy, drapehue) reads that first file from a pipe or a
// FIFO as from the same bytes in a regular file: without points, saying that
// bytes follow it; the run names the input whose points were not taken and
// exits 1 (OLD: the next file's header and points read as points, exit 0).
TEST_F(DrapehueStandardOutput, ASkippedFirstInputIsReadAsAFileWithoutPoints)
{
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  ASSERT_EQ(0, std::system(("cd " + work + " && rm -rf imgs ref o && mkdir imgs ref o && cp points.las a.las && cp points.las far.las && " +
                            "cp images/strip16_rgb8.tif imgs/a.tif")
                               .c_str()));
  const std::string producer = drapehue + " -imagedir imgs -i far.las a.las -odir o -pipe_on";
  const std::string follow = "WARNING: more bytes follow the LAS file read from stdin. only this first LAS file was read\n";
  // the same stream in a regular file, and what each reader makes of it
  const std::string colour = drapehue + " -image images/strip16_rgb8.tif -quiet -stdin";
  ASSERT_EQ(0, std::system(("cd " + work + " && " + producer + " > stream.out 2> /dev/null").c_str()));
  const testfiles::ShellResult copied = testfiles::run_shell("cd " + work + " && " + lascopy + " -stdin -o ref/y.las < stream.out");
  const testfiles::ShellResult coloured = testfiles::run_shell("cd " + work + " && " + colour + " -o ref/c.las < stream.out");
  EXPECT_EQ(copied.status, 0);
  EXPECT_EQ(copied.err, follow);
  EXPECT_EQ(coloured.status, 0);
  EXPECT_EQ(coloured.err, follow);
  struct ReaderRow
  {
    std::string reader, output;   // the reader of the stream and what it writes (equal to ref/ of the same name)
  };
  for (const ReaderRow& row : std::vector<ReaderRow>{{lascopy + " -stdin -o y.las", "y.las"}, {colour + " -o c.las", "c.las"}})
  {
    for (const bool fifo : {false, true})
    {
      const std::string command = fifo ? "mkfifo p && { " + row.reader + " < p 2> b.err & } && { " + producer + " > p 2> a.err; echo $? > a.st; }; wait"
                                       : "{ " + producer + " 2> a.err; echo $? > a.st; } | " + row.reader + " 2> b.err";
      SCOPED_TRACE(command);
      std::system(("cd " + work + " && rm -rf o p y.las c.las a.st a.err b.err && mkdir o").c_str());
      EXPECT_EQ(testfiles::run_shell("cd " + work + " && timeout 120 sh -c '" + command + "'").status, 0);
      EXPECT_EQ(testfiles::read_file(work + "/a.st"), "1\n");
      EXPECT_NE(testfiles::read_file(work + "/a.err").find("ERROR: the reader of the points passed on to stdout closed it before it took all points of 'a.las'\n"),
                std::string::npos)
          << testfiles::read_file(work + "/a.err");
      EXPECT_EQ(testfiles::read_file(work + "/b.err"), follow);
      EXPECT_FALSE(testfiles::read_file(work + "/ref/" + row.output).empty());
      EXPECT_TRUE(testfiles::read_file(work + "/" + row.output) == testfiles::read_file(work + "/ref/" + row.output)) << row.output;
    }
  }
  std::system(("cd " + work + " && rm -rf imgs ref o p far.las stream.out y.las c.las a.st a.err b.err").c_str());
}

// The end of a run that passed several inputs on waits for the pipe's reader
// to take what lies in it or to close it; where nothing will drain the pipe
// the wait ends. The run holding a read end itself ("1<>" onto a FIFO, a
// pipe's read end inherited) exits 0 at once with its LAS files left in the
// pipe (OLD: waited for ever); a reader that takes the first LAS file and
// then waits for the run to end lets ten seconds pass without taking a byte:
// the run exits 1 naming the input it did not take (OLD: waited for ever).
// Twin: a reader that starts two seconds late gets both files, exit 0.
TEST_F(DrapehueStandardOutput, TheEndOfRunWaitEndsWhereNothingDrainsThePipe)
{
  const std::string colour = drapehue + " -image images/strip16_rgb8.tif -quiet";
  ASSERT_EQ(0, std::system(("cd " + work + " && rm -rf ref ff && mkdir ref && mkfifo ff && cp points.las a.las && " + colour +
                            " -i points.las a.las -odir ref && cat points.las a.las > both.las")
                               .c_str()));
  const std::string reader = QUORVANE_PYTHON " " QUORVANE_SOURCE_DIR "/tests/fixtures/pipe_reader.py";
  const std::string producer = colour + " -i points.las a.las -odir o -pipe_on";
  const std::string first_size = std::to_string(testfiles::read_file(work + "/points.las").size());
  const std::string both_size = std::to_string(testfiles::read_file(work + "/both.las").size());
  struct WaitRow
  {
    std::string command;  // writes drapehue's exit status to a.st, its standard error to a.err
    int status;
    std::string err;
    std::string read;     // what the reader got, equal to this file
  };
  for (const WaitRow& row : std::vector<WaitRow>{
           // the shell holds the FIFO open as well, to read what was left in it
           {"exec 3<> ff; " + producer + " 1<> ff 2> a.err; echo $? > a.st; head -c " + both_size + " <&3 > y.las", 0, "", "both.las"},
           {reader + " held y.las " + producer + " 2> a.err > a.st", 0, "", "both.las"},
           {reader + " first y.las " + first_size + " " + producer + " 2> a.err > a.st", 1,
            "ERROR: the reader of the points passed on to stdout closed it before it took all points of 'a.las'\n", "points.las"},
           // twin
           {"{ " + producer + " 2> a.err; echo $? > a.st; } | { sleep 2; cat > y.las; }", 0, "", "both.las"},
       })
  {
    SCOPED_TRACE(row.command);
    std::system(("cd " + work + " && rm -rf o y.las a.st a.err && mkdir o").c_str());
    EXPECT_EQ(testfiles::run_shell("cd " + work + " && timeout 120 sh -c '" + row.command + "'").status, 0);
    EXPECT_EQ(testfiles::read_file(work + "/a.st"), std::to_string(row.status) + "\n");
    EXPECT_EQ(testfiles::read_file(work + "/a.err"), row.err);
    for (const char* output : {"points.las", "a.las"})
      EXPECT_TRUE(testfiles::read_file(work + "/o/" + output) == testfiles::read_file(work + "/ref/" + output)) << output;
    EXPECT_TRUE(testfiles::read_file(work + "/y.las") == testfiles::read_file(work + "/" + row.read)) << "y.las differs from " << row.read;
  }
  std::system(("cd " + work + " && rm -rf ref o ff both.las y.las a.st a.err").c_str());
}

namespace
{
// The points of many.las as text of two decimals (the middle one first,
// so that a box estimated from the first point holds no other), as PLY of
// doubles, and the same points in reverse order as text.
const char* const MAKE_LEARNED_BOX_INPUTS = R"PY(
import os, sys
sys.path.insert(0, sys.argv[1])
import lasfile
import numpy as np
d = sys.argv[2]
las = lasfile.read(os.path.join(d, "many.las"))
h, p = las.header, las.points
xyz = np.column_stack([p[a] * h[c + "_scale_factor"] + h[c + "_offset"] for a, c in (("X", "x"), ("Y", "y"), ("Z", "z"))])
middle = np.argmin(np.abs(xyz[:, 0] - np.median(xyz[:, 0])) + np.abs(xyz[:, 1] - np.median(xyz[:, 1])))
xyz = np.concatenate([xyz[middle:middle + 1], np.delete(xyz, middle, axis=0)])
open(os.path.join(d, "p.txt"), "w").write("".join("%.2f %.2f %.2f\n" % tuple(v) for v in xyz))
with open(os.path.join(d, "p.ply"), "wb") as f:
    f.write(b"ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n" % len(xyz))
    f.write(xyz.astype("<f8").tobytes())
open(os.path.join(d, "b.txt"), "w").write("".join("%.2f %.2f %.2f\n" % tuple(v) for v in xyz[::-1]))
)PY";

// exit 0 when the first file's header announces the count and the box of the
// second's (drapehue's own output) and its box is the extent of its points
const char* const CHECK_PASSED_ON_BOX = R"PY(
import sys
sys.path.insert(0, sys.argv[1])
import lasfile
got, own = lasfile.read(sys.argv[2]), lasfile.read(sys.argv[3])
h, p = got.header, got.points
names = ["number_of_point_records", "min_x", "max_x", "min_y", "max_y", "min_z", "max_z"]
assert [h[n] for n in names] == [own.header[n] for n in names], ([h[n] for n in names], [own.header[n] for n in names])
for a, c in (("X", "x"), ("Y", "y"), ("Z", "z")):
    v = p[a] * h[c + "_scale_factor"] + h[c + "_offset"]
    assert abs(v.min() - h["min_" + c]) < 1e-6 and abs(v.max() - h["max_" + c]) < 1e-6, c
)PY";
} // namespace

// drapehue passing on an input that learns its box while it is read (PLY
// without -populate, text given -rescale and -reoffset) writes a header
// whose count and box are those of its points, as its own output has them,
// onto a pipe (the pass is held until its end) and onto a regular file
// (patched at the end) (OLD: the box of the first point). Two such text
// inputs into a reader of one LAS file: the first announces its count, the
// reader takes its 5,000 points, and drapehue names the input not taken and
// exits 1 (OLD: one stream of garbage points, exit 0). Twin: the inputs'
// LAS copies.
TEST_F(DrapehueStandardOutput, AnInputThatLearnsItsBoxPassesOnTheBoxOfItsPoints)
{
  const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures";
  std::string out;
  // more points than a pipe holds, so that a reader of one LAS file cannot
  // have taken the next one's bytes with its read-ahead
  ASSERT_EQ(0, std::system((QUORVANE_PYTHON " " + fixtures + "/drape_oracle.py make " + work + "/many.las " + work +
                            "/images/strip16_rgb8.tif --format 1 --version 2 --count 5000 --extra 0 >/dev/null")
                               .c_str()));
  ASSERT_EQ(0, testfiles::run_python_script(MAKE_LEARNED_BOX_INPUTS, {fixtures, work}, &out)) << out;
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string q = " -rescale 0.01 0.01 0.01 -reoffset 1000 2000 0";
  ASSERT_EQ(0, testfiles::run_shell("cd " + work + " && " + lascopy + " p.txt pl.las" + q + " && " + lascopy + " b.txt bl.las" + q).status);
  const std::string colour = drapehue + " -image images/strip16_rgb8.tif -quiet";
  for (const std::string& input : {std::string("p.ply"), "p.txt" + q, std::string("pl.las")})
    for (const char* onto : {"| cat > y.las", "> y.las"})
    {
      const std::string command = colour + " -i " + input + " -o c.las -pipe_on " + onto;
      SCOPED_TRACE(command);
      const testfiles::ShellResult r = testfiles::run_shell("cd " + work + " && rm -f c.las y.las && timeout 120 sh -c '" + command + "'");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
      EXPECT_EQ(0, testfiles::run_python_script(CHECK_PASSED_ON_BOX, {fixtures, work + "/y.las", work + "/c.las"}, &out)) << out;
    }
  for (const std::string& pair : {"p.txt b.txt" + q, std::string("pl.las bl.las")})
  {
    const std::string command = "{ " + colour + " -i " + pair + " -odir o -pipe_on 2> a.err; echo $? > a.st; } | " + lascopy + " -stdin y.las 2> /dev/null";
    SCOPED_TRACE(command);
    std::system(("cd " + work + " && rm -rf o y.las a.st a.err && mkdir o").c_str());
    EXPECT_EQ(testfiles::run_shell("cd " + work + " && timeout 120 sh -c '" + command + "'").status, 0);
    EXPECT_EQ(testfiles::read_file(work + "/a.st"), "1\n");
    const std::string second = pair.substr(pair.find(' ') + 1, pair.find(' ', pair.find(' ') + 1) - pair.find(' ') - 1);
    EXPECT_EQ(testfiles::read_file(work + "/a.err"), "ERROR: the reader of the points passed on to stdout closed it before it took all points of '" + second + "'\n");
    EXPECT_EQ(0, testfiles::run_shell("cd " + work + " && " + QUORVANE_PYTHON + " " + fixtures + "/lasfile.py stream y.las > n.txt").status);
    EXPECT_EQ(testfiles::read_file(work + "/n.txt"), "5000\n");
  }
  std::system(("cd " + work + " && rm -rf o y.las c.las n.txt a.st a.err many.las p.txt p.ply b.txt pl.las bl.las").c_str());
}

// Points whose bounding box is learned while they are read (text given
// -rescale and -reoffset; its first point is one corner) coloured onto
// standard output that cannot be patched (a pipe, ">>", a FIFO): the bytes
// of the named output, box and count of the points (OLD: the first point's
// box and no count, under a WARNING). Twin: the same text without both
// options, whose box is known at the open, and LAS, written through.
TEST_F(DrapehueStandardOutput, LearnedBoxReachesAStreamThatCannotBePatched)
{
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  const std::string learned = "-i pts.txt -rescale 0.01 0.01 0.01 -reoffset 0 0 0";
  const std::string run = "cd " + work + " && " + drapehue + " -image images/strip16_rgb8.tif -quiet ";
  ASSERT_EQ(0, std::system(("cd " + work + " && " + lascopy + " points.las pts.txt -otxt -oparse xyz && " + run + learned + " -o refl.las && " +
                            run + learned + " -otnx -o refl.tnx && " + run + "-i pts.txt -o reft.las")
                               .c_str()));
  check_rows({
      {"DRAPE " + learned + " -stdout | cat > s.out", 0, "", "s.out", "refl.las"},
      {"DRAPE " + learned + " -stdout >> s.out", 0, "", "s.out", "refl.las"},
      {"rm -f f.fifo; mkfifo f.fifo; DRAPE " + learned + " -otnx -stdout > f.fifo & cat f.fifo > s.out; wait $!", 0, "", "s.out", "refl.tnx"},
      {"DRAPE -i pts.txt -stdout | cat > s.out", 0, "", "s.out", "reft.las"},
      {"DRAPE -i points.las -stdout | cat > s.out", 0, "", "s.out", "ref.las"},
  });
}

namespace
{
// 300,000 points as binary PLY of doubles: a coloured LAS output of 8 MB,
// beyond the memory that a held output keeps.
const char* const MAKE_BIG_PLY = R"PY(
import sys
import numpy as np
n = 300000
rng = np.random.default_rng(13)
xyz = np.round(np.column_stack([1000 + rng.uniform(0, 100, n), 2000 + rng.uniform(0, 100, n), rng.uniform(0, 30, n)]), 2)
with open(sys.argv[1] + "/big.ply", "wb") as f:
    f.write(b"ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n" % n)
    f.write(xyz.astype("<f8").tobytes())
)PY";
} // namespace

// drapehue -stdout whose held output fails ends with exit code 1 after one
// "ERROR: " line, not followed by the count written or "writing 'stdout'
// failed": a temporary folder that does not exist is named with the cause
// and the stream gets no byte; a stream that does not take the held bytes at
// the end (its reader closed it, SIGPIPE ignored) is named with the cause.
// Twins: the points passed on with -pipe_on under the same folder (one line,
// as before), and -stdout with a folder that works, which writes the bytes of
// the named output.
TEST_F(DrapehueStandardOutput, AHeldOutputThatFailsPrintsOneLine)
{
  std::string out;
  ASSERT_EQ(0, testfiles::run_python_script(MAKE_BIG_PLY, {work}, &out)) << out;
  const std::string colour = drapehue + " -image images/strip16_rgb8.tif -quiet -i big.ply";
  ASSERT_EQ(0, testfiles::run_shell("cd " + work + " && " + colour + " -o refb.las").status);
  const std::string none = "ERROR: cannot make a temporary file in '/nonexistent' for the points ";
  struct FailRow
  {
    std::string command;  // its exit code goes to rc, its standard output to s.out
    std::string err;      // the ERROR and WARNING lines
    int status;
    std::string equals;   // what s.out holds: a file's bytes, or "" for none
  };
  for (const FailRow& row : std::vector<FailRow>{
           {"{ TMPDIR=/nonexistent DRAPE -stdout; echo $? > rc; } | cat > s.out", none + "written to stdout: No such file or directory\n", 1, ""},
           {"{ trap \"\" PIPE; DRAPE -stdout; echo $? > rc; } | head -c 1000 > /dev/null", "ERROR: writing the points to stdout failed: Broken pipe\n", 1, ""},
           {"{ TMPDIR=/nonexistent DRAPE -o c.las -pipe_on; echo $? > rc; } | cat > s.out", none + "passed on to stdout: No such file or directory\n", 1, ""},
           {"{ DRAPE -stdout; echo $? > rc; } | cat > s.out", "", 0, "refb.las"},
       })
  {
    std::string command = row.command;
    command.replace(command.find("DRAPE"), 5, colour);
    SCOPED_TRACE(row.command);
    std::system(("cd " + work + " && rm -f s.out rc c.las").c_str());
    const testfiles::ShellResult r = testfiles::run_shell("cd " + work + " && TMPDIR=\"$PWD\" timeout 120 sh -c '" + command + "'");
    EXPECT_EQ(r.status, 0);
    std::string lines;
    for (size_t at = 0; at < r.err.size();)
    {
      const size_t end = std::min(r.err.find('\n', at), r.err.size() - 1) + 1;
      const std::string line = r.err.substr(at, end - at);
      if (line.rfind("ERROR: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0) lines += line;
      at = end;
    }
    EXPECT_EQ(lines, row.err) << r.err;
    EXPECT_EQ(testfiles::read_file(work + "/rc"), std::to_string(row.status) + "\n");
    if (row.equals.empty()) EXPECT_EQ(testfiles::read_file(work + "/s.out").size(), 0u);
    else EXPECT_TRUE(testfiles::read_file(work + "/s.out") == testfiles::read_file(work + "/" + row.equals));
  }
  std::system(("cd " + work + " && rm -f big.ply refb.las c.las s.out rc").c_str());
}
