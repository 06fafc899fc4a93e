// Standard output as lascopy's output or as the stream of -pipe_on: a stream
// that cannot take the points passed on fails the run; -pipe_on and -stdout
// cannot share the one stream; standard output redirected onto a file the run
// reads is refused as a named output onto it is; a VRML scene on /dev/null or
// a closed standard output is a success as every other format is there.
#include "writer_test_util.hpp"
#include "platform/platform.hpp"
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace writertest;

namespace
{
const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
const std::string lasfile = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/lasfile.py";

struct Row
{
  std::string command;  // run in the scratch folder; LASCOPY is the program
  int status;
  std::string err;      // the exact standard error, or "*" for any
  std::string file;     // a file of the folder checked afterwards ("" none)
  std::string equals;   // ... to hold the bytes of this file ("" for none at all)
};

std::string expand(std::string command)
{
  const std::string key = "LASCOPY";
  for (size_t at = command.find(key); at != std::string::npos; at = command.find(key, at + lascopy.size()))
    command.replace(at, key.size(), lascopy);
  return command;
}

void check_rows(const Scratch& s, const std::vector<Row>& rows)
{
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.command);
    testfiles::sh("cd '" + s.path() + "' && rm -f s.out o.las && cp t.las in.las");
    // a pipe reader that stops is bounded: nothing here may hang
    const testfiles::ShellResult r = testfiles::run_shell("cd '" + s.path() + "' && timeout 120 sh -c '" + expand(row.command) + "'");
    EXPECT_EQ(r.status, row.status) << r.err;
    if (row.err != "*")
    {
      EXPECT_EQ(r.err, row.err);
    }
    if (row.file.empty()) continue;
    if (row.equals.empty())
    {
      EXPECT_EQ(read_text(s.file(row.file)).size(), 0u) << row.file << " is not empty";
      continue;
    }
    EXPECT_TRUE(read_bytes(s.file(row.file)) == read_bytes(s.file(row.equals))) << row.file << " differs from " << row.equals;
  }
}

void make_input(const Scratch& s)
{
  // 2,000 points of 28 bytes: more than a write limit of 20 blocks takes
  ASSERT_EQ(platform::run_and_wait({QUORVANE_PYTHON, lasfile, "make", s.file("t.las"), "--format", "1", "--version", "1.2", "--count", "2000"}), 0);
  // the copy of every point as a file, which -pipe_on writes as well
  ASSERT_EQ(platform::run_and_wait({lascopy, s.file("t.las"), s.file("ref.las")}), 0);
  ASSERT_EQ(platform::run_and_wait({lascopy, s.file("t.las"), s.file("ref.txt"), "-otxt"}), 0);
  ASSERT_EQ(platform::run_and_wait({lascopy, s.file("t.las"), s.file("ref.wrl")}), 0);
}
} // namespace

// The points passed on with -pipe_on that standard output cannot take (a full
// device, a write limit with SIGXFSZ ignored, a descriptor open for reading
// only) end the run with exit code 1; its output, which was written whole,
// stays. The same runs onto a file or a pipe pass every point on, exit 0.
TEST(LascopyStandardOutput, PointsThatCannotBePassedOnFailTheRun)
{
  Scratch s;
  make_input(s);
  const std::string limit = "trap \"\" XFSZ; ulimit -f 20; ";
  std::vector<Row> rows = {
      {"LASCOPY t.las -pipe_on -o o.las > s.out", 0, "", "s.out", "ref.las"},
      {"LASCOPY t.las -pipe_on -nil | cat > s.out", 0, "", "s.out", "ref.las"},
      {limit + "LASCOPY t.las -pipe_on -nil > s.out", 1, "*", "", ""},
      {"touch s.out && LASCOPY t.las -pipe_on -nil 1< s.out", 1, "*", "s.out", ""},
  };
  if (platform::file_exists("/dev/full")) rows.push_back({"LASCOPY t.las -pipe_on -o o.las > /dev/full", 1, "*", "o.las", "ref.las"});
  check_rows(s, rows);
}

// -pipe_on together with -stdout would write two streams into one: refused
// before anything is written, in every output format. Either alone writes
// its stream.
TEST(LascopyStandardOutput, PipeOnAndStdoutCannotShareTheStream)
{
  Scratch s;
  make_input(s);
  const std::string refused = "ERROR: the points passed on and the output cannot share standard output. use '-pipe_on' without '-stdout'\n";
  check_rows(s, {
                    {"LASCOPY t.las -stdout -pipe_on > s.out", 1, refused, "s.out", ""},
                    {"LASCOPY t.las -pipe_on -otxt -stdout > s.out", 1, refused, "s.out", ""},
                    {"LASCOPY -stdin -stdout -pipe_on < t.las > s.out", 1, refused, "s.out", ""},
                    {"LASCOPY t.las -stdout > s.out", 0, "", "s.out", "ref.las"},
                    {"LASCOPY t.las -otxt -stdout | cat > s.out", 0, "", "s.out", "ref.txt"},
                    {"LASCOPY t.las -pipe_on -o o.las > s.out", 0, "", "o.las", "ref.las"},
                    // an output name takes the copy in place of -stdout
                    {"LASCOPY t.las o.las -stdout -pipe_on > s.out", 0, "", "s.out", "ref.las"},
                });
}

// Standard output on a file that the run reads (by ">", ">>" or "1<>", as
// -stdout's output or as the stream of -pipe_on; standard input redirected
// from that file) is refused as a named output onto it is, and the file stays
// as it was. Standard output on another file, or a named output elsewhere,
// is written.
TEST(LascopyStandardOutput, StandardOutputNeverReplacesAnInput)
{
  Scratch s;
  make_input(s);
  const std::string refused = "ERROR: output 'stdout' would replace the input 'in.las'\n";
  check_rows(s, {
                    {"LASCOPY in.las -stdout -otxt 1<> in.las", 1, refused, "in.las", "t.las"},
                    {"LASCOPY in.las -stdout -otxt >> in.las", 1, refused, "in.las", "t.las"},
                    {"LASCOPY -i in.las -keep_class 2 -stdout 1<> in.las", 1, refused, "in.las", "t.las"},
                    {"LASCOPY -i t.las in.las -merged -stdout -obin >> in.las", 1, refused, "in.las", "t.las"},
                    {"LASCOPY in.las -keep_class 2 -pipe_on -o o.las 1<> in.las", 1, refused, "in.las", "t.las"},
                    {"LASCOPY -stdin -stdout -otxt < in.las 1<> in.las", 1,
                     "ERROR: output 'stdout' would replace the input 'standard input'\n", "in.las", "t.las"},
                    {"cp t.las s.out && LASCOPY in.las -stdout -otxt 1<> s.out", 0, "", "s.out", "ref.txt"},
                    {"LASCOPY -stdin -stdout < in.las > s.out", 0, "", "s.out", "ref.las"},
                    {"LASCOPY in.las -pipe_on -o o.las > s.out", 0, "", "s.out", "ref.las"},
                });
}

// A VRML scene on standard output that is /dev/null, or closed (the program
// opens /dev/null there), is written as every other format writes there:
// exit code 0. A full device still fails it.
TEST(LascopyStandardOutput, VrmlOnDevNullSucceeds)
{
  Scratch s;
  make_input(s);
  std::vector<Row> rows = {
      {"LASCOPY t.las -owrl -stdout > /dev/null", 0, "", "", ""},
      {"LASCOPY t.las -owrl -stdout >&-", 0, "", "", ""},
      {"LASCOPY t.las -owrl -stdout | cat > s.out", 0, "", "s.out", "ref.wrl"},
      {"LASCOPY t.las -olas -stdout >&-", 0, "", "", ""},
  };
  if (platform::file_exists("/dev/full")) rows.push_back({"LASCOPY t.las -owrl -stdout > /dev/full", 1, "*", "", ""});
  check_rows(s, rows);
}

// A filtered BIN output on a stream that cannot be patched (a pipe, ">>")
// keeps the count of the input in its header, which no reader can follow:
// the run fails. On a file the count is patched and the output reads back as
// the named one; unfiltered, or on the null device, nothing needs patching.
TEST(LascopyStandardOutput, FilteredBinaryOutputThatCannotBePatchedFails)
{
  Scratch s;
  make_input(s);
  ASSERT_EQ(platform::run_and_wait({lascopy, s.file("t.las"), "-keep_class", "2", s.file("k2.bin")}), 0);
  ASSERT_EQ(platform::run_and_wait({lascopy, s.file("t.las"), s.file("all.bin")}), 0);
  // the exit code of the writer of a pipe
  const auto piped = [](const std::string& command) { return "{ " + command + "; echo $? > rc; } | cat > s.out; exit $(cat rc)"; };
  // (the fixture's GPS times do not all fit into BIN: a WARNING each)
  check_rows(s, {
                    {"LASCOPY t.las -obin -keep_class 2 -stdout >> s.out", 1, "*", "", ""},
                    {piped("LASCOPY t.las -obin -keep_class 2 -stdout"), 1, "*", "", ""},
                    {"LASCOPY t.las -obin -keep_class 2 -stdout > s.out", 0, "*", "s.out", "k2.bin"},
                    {piped("LASCOPY t.las -obin -stdout"), 0, "*", "s.out", "all.bin"},
                    {"LASCOPY t.las -obin -keep_class 2 -stdout > /dev/null", 0, "*", "", ""},
                });
  // the file of the run that succeeded reads back whole
  EXPECT_EQ(testfiles::run_shell("cd '" + s.path() + "' && " + lascopy + " t.las -obin -keep_class 2 -stdout > p.bin && " + lascopy +
                                 " p.bin p.txt -otxt").status,
            0);
}

// Standard output onto the file of the copy (">", "1<>", through a link) with
// -pipe_on would put two writers into one file: refused before anything is
// written. With -stdout the output name takes the copy and standard output
// stays unused; the points passed on to another file are the input's.
TEST(LascopyStandardOutput, StandardOutputNeverReplacesTheOutput)
{
  Scratch s;
  make_input(s);
  const std::string refused = "ERROR: output 'stdout' would replace the output 'o.las'\n";
  check_rows(s, {
                    {"LASCOPY t.las -o o.las -pipe_on > o.las", 1, refused, "o.las", ""},
                    {"cp t.las o.las && LASCOPY t.las -o o.las -keep_class 2 -pipe_on 1<> o.las", 1, refused, "o.las", "t.las"},
                    {"rm -f l.las && ln -s o.las l.las && LASCOPY t.las -o l.las -pipe_on > o.las", 1,
                     "ERROR: output 'stdout' would replace the output 'l.las'\n", "o.las", ""},
                    {"LASCOPY t.las -o o.las -stdout > o.las", 0, "", "o.las", "ref.las"},
                    {"LASCOPY t.las -o o.las -pipe_on > s.out", 0, "", "s.out", "ref.las"},
                });
}

// Points that standard output cannot take are reported once: one ERROR that
// names the stream and the cause, whether the write fails while the points
// are passed on (a large input) or when the last ones are flushed (a small
// one), and nothing after it.
TEST(LascopyStandardOutput, PointsThatCannotBePassedOnAreReportedOnce)
{
  Scratch s;
  make_input(s);
  ASSERT_EQ(platform::run_and_wait({lascopy, s.file("t.las"), "-keep_class", "2", s.file("small.las")}), 0);
  struct Case
  {
    std::string command;
    std::string cause;
  };
  std::vector<Case> cases = {
      {"trap \"\" XFSZ; ulimit -f 20; LASCOPY t.las -pipe_on -nil > s.out", "File too large"},
      {"touch s.out && LASCOPY t.las -pipe_on -nil 1< s.out", "Bad file descriptor"},
      {"touch s.out && LASCOPY small.las -pipe_on -nil 1< s.out", "Bad file descriptor"},
  };
  if (platform::file_exists("/dev/full"))
  {
    cases.push_back({"LASCOPY t.las -pipe_on -o o.las > /dev/full", "No space left on device"});
    cases.push_back({"LASCOPY small.las -pipe_on -o o.las > /dev/full", "No space left on device"});
  }
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.command);
    const testfiles::ShellResult r = testfiles::run_shell("cd '" + s.path() + "' && rm -f s.out && timeout 120 sh -c '" + expand(c.command) + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("ERROR: writing ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(" to stdout failed: " + c.cause), std::string::npos) << r.err;
  }
}

// lascopy passing on the points of a LAS 1.4 input with an EVLR larger than
// a pipe holds to lascopy reading standard input: the reader takes the
// stream to its end, so both exit 0 and both outputs are whole (OLD: the
// first ended by SIGPIPE, its output removed). A LAS 1.4 file without points
// whose EVLR follows its header comes through a pipe as no points, not as
// points made of the EVLR's bytes; LAS 1.4 without EVLRs is the twin.
TEST(LascopyStandardOutput, PointsPassedOnToAReaderOfStandardInputLeaveBothRunsWhole)
{
  Scratch s;
  const char* const make = R"PY(
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import lasfile
d = sys.argv[2]
for plain, with_evlr, count in (("p14.las", "e14.las", 3000), ("empty_p14.las", "empty_e14.las", 0)):
    las = lasfile.make(6, (1, 4), count, seed=9)
    lasfile.write(os.path.join(d, plain), las)
    las.evlrs.append({"user_id": "Test", "record_id": 7, "description": b"large", "data": bytes(range(256)) * 400})
    lasfile.write(os.path.join(d, with_evlr), las)
)PY";
  std::string out;
  ASSERT_EQ(0, testfiles::run_python_script(make, {lasfile, s.path()}, &out)) << out;
  for (const char* name : {"e14.las", "p14.las", "empty_p14.las"})
    ASSERT_EQ(platform::run_and_wait({lascopy, s.file(name), s.file(std::string("ref_") + name)}), 0);
  struct PipeRow
  {
    std::string writer, input;   // what writes the pipe, and the file the reader's copy must equal
    int status;                  // of the writer
    std::string file, equals;    // the writer's output and its reference ("" none)
  };
  const std::vector<PipeRow> rows = {
      {"LASCOPY e14.las -o o.las -pipe_on", "ref_p14.las", 0, "o.las", "ref_e14.las"},
      {"LASCOPY p14.las -o o.las -pipe_on", "ref_p14.las", 0, "o.las", "ref_p14.las"},
      {"cat e14.las", "ref_p14.las", 0, "", ""},
      {"cat empty_e14.las", "ref_empty_p14.las", 0, "", ""},
  };
  for (const PipeRow& row : rows)
  {
    SCOPED_TRACE(row.writer);
    testfiles::sh("cd '" + s.path() + "' && rm -f o.las p.las a.st");
    const std::string command = "{ " + expand(row.writer) + " 2> /dev/null; echo $? > a.st; } | " + lascopy + " -stdin p.las 2> /dev/null";
    EXPECT_EQ(testfiles::run_shell("cd '" + s.path() + "' && timeout 120 sh -c '" + command + "'").status, 0);
    EXPECT_EQ(read_text(s.file("a.st")), std::to_string(row.status) + "\n");
    EXPECT_TRUE(read_bytes(s.file("p.las")) == read_bytes(s.file(row.input))) << "p.las differs from " << row.input;
    if (!row.file.empty())
    {
      EXPECT_TRUE(read_bytes(s.file(row.file)) == read_bytes(s.file(row.equals))) << row.file << " differs from " << row.equals;
    }
  }
}

// lascopy reading standard input that holds more than one LAS file (the
// stream of several inputs passed on with -pipe_on) copies the first and says
// that bytes follow it, when it can tell without reading on: a pipe or FIFO
// that holds them already (its writer keeping it open, never waited for), or
// a longer file. One LAS file alone, also with an EVLR after its points, is
// read without a word, and a writer that keeps the pipe open without writing
// more does not hold the reader up. The waveform data packets that a LAS 1.3
// file holds after its points (its internal record) belong to the file: read
// without a word (OLD: bytes said to follow), two such files one after the
// other say it; a damaged start of the record (beyond the file, inside the
// points) neither overflows nor holds the reader up. So is a record that
// another writer named differently (OLD: bytes said to follow), and one that
// a file without points holds right after its header.
TEST(LascopyStandardOutput, AReaderOfStandardInputSaysThatBytesFollowItsLasFile)
{
  Scratch s;
  const char* const make = R"PY(
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import lasfile
d = sys.argv[2]
lasfile.write(os.path.join(d, "a.las"), lasfile.make(1, (1, 2), 300, seed=3))
las = lasfile.make(6, (1, 4), 300, seed=4)
las.evlrs.append({"user_id": "Test", "record_id": 7, "description": b"small", "data": bytes(range(256)) * 4})
lasfile.write(os.path.join(d, "e.las"), las)
# LAS 1.3 with internal waveform data packets after the points
def waveform(name, start, count=200, uid=b"LASF_Spec", reserved=0, record_id=65535):
    las = lasfile.make(4, (1, 3), count, seed=5)
    points_end = len(lasfile.write(os.path.join(d, name), las))
    las.header["global_encoding"] = 2
    las.header["start_of_waveform_data_packet_record"] = start(points_end)
    data = bytes(range(256)) * 12
    with open(os.path.join(d, name), "wb") as f:
        f.write(lasfile.write(os.path.join(d, name), las))
        f.write(lasfile.EVLR_HEADER.pack(reserved, uid, record_id, len(data), b"waveform data packets") + data)
waveform("w.las", lambda end: end)
waveform("w_far.las", lambda end: end + 10**6)
waveform("w_huge.las", lambda end: 2**64 - 7)
waveform("w_in.las", lambda end: end - 1000)
# the record named as some writers of LAS 1.3 name it, and its twin of
# another record ID
waveform("w_named.las", lambda end: end, uid=b"LAS_Spec", reserved=0xAABB)
waveform("w_other.las", lambda end: end, uid=b"LAS_Spec", reserved=0xAABB, record_id=65534)
# no points: the record starts where they would
waveform("z.las", lambda end: end, count=0)
)PY";
  std::string out;
  ASSERT_EQ(0, testfiles::run_python_script(make, {lasfile, s.path()}, &out)) << out;
  // together smaller than a pipe holds: written at once, they are all there
  // when the reader ends its first file
  testfiles::sh("cd '" + s.path() + "' && cat a.las e.las > ae.las && cat e.las a.las > ea.las && cat w.las w.las > ww.las && cat w_named.las w_named.las > wnwn.las && cat z.las a.las > za.las && mkfifo done");
  for (const char* name : {"a.las", "e.las"}) ASSERT_EQ(platform::run_and_wait({lascopy, s.file(name), s.file(std::string("ref_") + name)}), 0);
  const std::string follow = "WARNING: more bytes follow the LAS file read from stdin. only this first LAS file was read\n";
  const std::string piped_evlr = "WARNING: LAS 1.4 file has 1 EVLRs but stream is not seekable ...\n";
  // the copy itself holds no waveform data packets, and says so (every
  // copy of the w files is w_copy.las: only the start differs between them)
  const auto no_waveform_of = [&](const char* name) {
    std::string err;
    EXPECT_EQ(testfiles::run_program({lascopy, s.file(name), s.file("w_copy.las")}, nullptr, &err), 0);
    EXPECT_NE(err.find("writing 0 instead"), std::string::npos) << err;
    return err;
  };
  const std::string no_waveform = no_waveform_of("w.las"), far = no_waveform_of("w_far.las"), huge = no_waveform_of("w_huge.las"),
                    in = no_waveform_of("w_in.las");
  std::string no_points;
  ASSERT_EQ(testfiles::run_program({lascopy, s.file("z.las"), s.file("z_copy.las")}, nullptr, &no_points), 0);
  EXPECT_NE(no_points.find("writing 0 instead"), std::string::npos) << no_points;
  enum Via { PIPE, FIFO, FILE_ };
  struct ReadRow
  {
    Via via;
    std::string input, err, equals;  // what standard input holds, lascopy's standard error, the file its copy equals
  };
  const std::vector<ReadRow> rows = {
      {PIPE, "ae.las", follow, "ref_a.las"},
      {FIFO, "ae.las", follow, "ref_a.las"},
      {FILE_, "ae.las", follow, "ref_a.las"},
      {PIPE, "ea.las", piped_evlr + follow, ""},
      {FILE_, "ea.las", follow, "ref_e.las"},
      // twins
      {PIPE, "a.las", "", "ref_a.las"},
      {FIFO, "a.las", "", "ref_a.las"},
      {FILE_, "a.las", "", "ref_a.las"},
      {PIPE, "e.las", piped_evlr, ""},
      {FILE_, "e.las", "", "ref_e.las"},
      // waveform data packets after the points, and their twin of two files
      {PIPE, "w.las", no_waveform, "w_copy.las"},
      {FIFO, "w.las", no_waveform, "w_copy.las"},
      {FILE_, "w.las", no_waveform, "w_copy.las"},
      {PIPE, "ww.las", no_waveform + follow, "w_copy.las"},
      {FIFO, "ww.las", no_waveform + follow, "w_copy.las"},
      {FILE_, "ww.las", no_waveform + follow, "w_copy.las"},
      // damaged starts: a record beyond the file (the bytes a pipe holds
      // may be its own) is none in a file, nor is one past every position
      // or inside the points
      {PIPE, "w_far.las", far, "w_copy.las"},
      {FILE_, "w_far.las", far + follow, "w_copy.las"},
      {PIPE, "w_huge.las", huge + follow, "w_copy.las"},
      {FILE_, "w_huge.las", huge + follow, "w_copy.las"},
      {PIPE, "w_in.las", in + follow, "w_copy.las"},
      {FILE_, "w_in.las", in + follow, "w_copy.las"},
      // the record under another user ID, and its twins: two such files,
      // and a record of another ID, which no waveform data packets are in
      {PIPE, "w_named.las", no_waveform, "w_copy.las"},
      {FIFO, "w_named.las", no_waveform, "w_copy.las"},
      {FILE_, "w_named.las", no_waveform, "w_copy.las"},
      {PIPE, "wnwn.las", no_waveform + follow, "w_copy.las"},
      {FILE_, "wnwn.las", no_waveform + follow, "w_copy.las"},
      {PIPE, "w_other.las", no_waveform + follow, "w_copy.las"},
      {FILE_, "w_other.las", no_waveform + follow, "w_copy.las"},
      // no points, the record right after the header (OLD: read as points
      // from a pipe, those of a LAS file after it too), and its twin of
      // another LAS file after it
      {PIPE, "z.las", no_points, "z_copy.las"},
      {FIFO, "z.las", no_points, "z_copy.las"},
      {FILE_, "z.las", no_points, "z_copy.las"},
      {PIPE, "za.las", no_points + follow, "z_copy.las"},
      {FIFO, "za.las", no_points + follow, "z_copy.las"},
      {FILE_, "za.las", no_points + follow, "z_copy.las"},
  };
  for (const ReadRow& row : rows)
  {
    // the writer keeps the pipe open until the reader has ended
    const std::string reader = "{ " + lascopy + " -stdin y.las 2> b.err; echo $? > b.st; }";
    std::string command;
    if (row.via == PIPE) command = "{ cat " + row.input + "; read x < done; } | { " + reader + "; echo > done; }";
    if (row.via == FIFO) command = "mkfifo p && { { cat " + row.input + "; read x < done; } > p & } && { " + reader + " < p; echo > done; }; wait";
    if (row.via == FILE_) command = reader + " < " + row.input;
    SCOPED_TRACE(command);
    testfiles::sh("cd '" + s.path() + "' && rm -f p y.las b.st b.err");
    EXPECT_EQ(testfiles::run_shell("cd '" + s.path() + "' && timeout 120 sh -c '" + command + "'").status, 0);
    EXPECT_EQ(read_text(s.file("b.st")), "0\n");
    EXPECT_EQ(read_text(s.file("b.err")), row.err);
    if (!row.equals.empty())
    {
      EXPECT_TRUE(read_bytes(s.file("y.las")) == read_bytes(s.file(row.equals))) << "y.las differs from " << row.equals;
    }
  }
}
