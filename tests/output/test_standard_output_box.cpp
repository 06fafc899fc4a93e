// A LAS output on standard output announces a bounding box that holds every
// point after its header. Points whose box is learned while they are read
// (PLY without populating, text given -rescale and -reoffset, BIN, merged
// tiles of those, text from standard input) reach a stream that cannot be
// patched (a pipe, a FIFO, ">>") byte for byte as a named file gets them,
// box and counts completed; the held output spills into a temporary file
// beyond its memory bound. LAS inputs (also one whose box no point can have),
// PLY with -populate and text without both options are written through as
// they are read.
#include "writer_test_util.hpp"
#include "core/lasreader_las.hpp"
#include "core/laswriter_las.hpp"
#include "output/laswriter_held.hpp"
#include "platform/platform.hpp"
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace writertest;

namespace
{
const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
const std::string sylvagrid = std::string(QUORVANE_BINARY_DIR) + "/tools/sylvagrid/sylvagrid";
const std::string lasfile_py = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures";
const std::string Q = " -rescale 0.01 0.01 0.01 -reoffset 630000 4834000 0";

// 600 points over 200 x 200 m (two decimals) whose first point is the middle
// one, as text and as binary PLY of doubles, and the PLY split into a west
// and an east tile.
const char* const make_points = R"PY(
import os, sys
import numpy as np
os.chdir(sys.argv[1])
rng = np.random.default_rng(5)
n = 600
xyz = np.round(np.column_stack([630000 + rng.uniform(0, 200, n), 4834000 + rng.uniform(0, 200, n), rng.uniform(0, 30, n)]), 2)
xyz[0] = (630100, 4834100, 10)
def ply(name, rows):
    with open(name, 'wb') as f:
        f.write(b'ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n' % len(rows))
        f.write(rows.astype('<f8').tobytes())
with open('pts.txt', 'w') as f:
    for p in xyz: f.write('%.2f %.2f %.2f\n' % tuple(p))
ply('pts.ply', xyz)
ply('west.ply', xyz[xyz[:, 0] < 630100])
ply('east.ply', xyz[xyz[:, 0] >= 630100])
)PY";

// Exit 0 when the header box of each LAS file named equals the extent of its
// points, read with the Python reader written from the public layout.
const char* const box_holds_points = R"PY(
import sys
sys.path.insert(0, sys.argv[1])
import lasfile
for name in sys.argv[2:]:
    las = lasfile.read(name)
    h, p = las.header, las.points
    assert h['number_of_point_records'] == len(p), (name, h['number_of_point_records'], len(p))
    for axis in 'xyz':
        v = p[axis.upper()] * h[axis + '_scale_factor'] + h[axis + '_offset']
        assert abs(h['min_' + axis] - v.min()) < 1e-6 and abs(h['max_' + axis] - v.max()) < 1e-6, (name, axis, h['min_' + axis], h['max_' + axis], v.min(), v.max())
)PY";

struct Row
{
  std::string input;   // the input options of lascopy
  std::string format;  // the output format option
};

class StandardOutputBox : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string out;
    ASSERT_EQ(testfiles::run_python_script(make_points, {s.path()}, &out), 0);
    ASSERT_EQ(run("LASCOPY pts.txt pts.bin" + Q + " && LASCOPY pts.txt pts.las" + Q).status, 0);
  }
  testfiles::ShellResult run(const std::string& command) const
  {
    std::string c = command;
    for (size_t at = c.find("LASCOPY"); at != std::string::npos; at = c.find("LASCOPY", at + lascopy.size())) c.replace(at, 7, lascopy);
    // a stopped reader of a FIFO is bounded: nothing here may hang
    return testfiles::run_shell("cd '" + s.path() + "' && timeout 120 sh -c '" + c + "'");
  }
  BOOL boxes_hold_points(const std::vector<std::string>& names) const
  {
    std::vector<std::string> args = {lasfile_py};
    for (const std::string& n : names) args.push_back(s.file(n));
    std::string out;
    return testfiles::run_python_script(box_holds_points, args, &out) == 0;
  }
  Scratch s;
};
} // namespace

// Every way onto standard output that cannot be patched gets the bytes of the
// named file: the box of the points and their count, also where the count is
// not known at the open (text given -rescale and -reoffset) or a filter drops
// points, uncompressed and compressed. The stream reads back as a grid of the
// whole area.
TEST_F(StandardOutputBox, LearnedBoxReachesAStreamThatCannotBePatched)
{
  const std::vector<Row> rows = {
      {"pts.ply", "-olas"},
      {"pts.bin", "-olas"},
      {"pts.txt" + Q, "-olas"},
      {"-i west.ply east.ply -merged", "-olas"},
      {"pts.ply -keep_z 5 25", "-olas"},
      {"pts.ply", "-otnx"},
      {"pts.txt" + Q + " -keep_z 5 25", "-otnx"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.input + " " + row.format);
    const std::string copy = "LASCOPY " + row.input + " " + row.format;
    ASSERT_EQ(run(copy + " -o ref.las").status, 0);
    for (const std::string& onto : {std::string("| cat > s.out"), std::string(">> s.out"),
                                    std::string("> f.fifo & cat f.fifo > s.out; wait $!")})
    {
      SCOPED_TRACE(onto);
      const testfiles::ShellResult r = run("rm -f s.out f.fifo; mkfifo f.fifo; " + copy + " -stdout " + onto);
      EXPECT_EQ(r.status, 0) << r.err;
      // no WARNING about a count or header that could not be completed
      EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
      EXPECT_TRUE(read_bytes(s.file("s.out")) == read_bytes(s.file("ref.las")));
    }
    if (row.format == "-olas")
    {
      EXPECT_TRUE(boxes_hold_points({"ref.las"}));
    }
  }
  // read back from the pipe: 20 x 20 cells of 10 m
  const testfiles::ShellResult r = run("LASCOPY pts.ply -stdout | " + sylvagrid + " -stdin -stored -step 10 -max -o q.asc");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_text(s.file("q_max.asc")).rfind("ncols 20\nnrows 20\n", 0), 0u) << read_text(s.file("q_max.asc")).substr(0, 100);
  // text from standard input, which cannot be read twice (the header's date
  // is the day of the run, as for the named file from standard input)
  ASSERT_EQ(run("LASCOPY -stdin -itxt" + Q + " -o ref.las < pts.txt").status, 0);
  EXPECT_EQ(run("LASCOPY -stdin -itxt" + Q + " -stdout < pts.txt | cat > s.out").status, 0);
  EXPECT_TRUE(read_bytes(s.file("s.out")) == read_bytes(s.file("ref.las")));
}

// Inputs whose box is known when the header goes out are written through:
// the bytes of the named file, and a LAS file whose box no point can have
// passes that box on as it is (its points' extent is found by every reader,
// and the file output completes it). A filtered LAS input onto a pipe still
// announces no count, under its WARNING.
TEST_F(StandardOutputBox, KnownBoxIsWrittenThrough)
{
  // the box zeroed: read as unknown
  ASSERT_EQ(testfiles::run_shell("cd '" + s.path() + "' && cp pts.las zero.las && dd if=/dev/zero of=zero.las bs=1 seek=179 count=48 conv=notrunc 2>/dev/null").status, 0);
  for (const std::string& input : {std::string("pts.las"), std::string("pts.ply -populate"), std::string("pts.txt")})
  {
    SCOPED_TRACE(input);
    ASSERT_EQ(run("LASCOPY " + input + " -o ref.las").status, 0);
    EXPECT_EQ(run("LASCOPY " + input + " -stdout | cat > s.out").status, 0);
    EXPECT_TRUE(read_bytes(s.file("s.out")) == read_bytes(s.file("ref.las")));
  }
  const testfiles::ShellResult r = run("LASCOPY zero.las -stdout | cat > s.out");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<U8> zero = read_bytes(s.file("zero.las")), piped = read_bytes(s.file("s.out"));
  ASSERT_EQ(piped.size(), zero.size());
  EXPECT_TRUE(std::vector<U8>(piped.begin() + 179, piped.begin() + 227) == std::vector<U8>(48, 0));
  EXPECT_TRUE(std::vector<U8>(piped.begin() + 227, piped.end()) == std::vector<U8>(zero.begin() + 227, zero.end()));

  const testfiles::ShellResult k = run("LASCOPY pts.las -keep_z 5 25 -stdout | cat > s.out");
  EXPECT_EQ(k.status, 0) << k.err;
  EXPECT_NE(k.err.find("WARNING: stream not seekable. the header announces no point count"), std::string::npos) << k.err;
  EXPECT_EQ(field<U32>(read_bytes(s.file("s.out")), 107), 0u);
}

// The held writer spills beyond its memory bound into a temporary file and
// still writes the bytes a writer on a file writes, compressed or not; a
// temporary file that cannot be made fails the open with a message that
// names the folder and writes nothing.
TEST(LaswriterHeld, SpillsIntoATemporaryFileAndWritesWhatAFileGets)
{
  Scratch s;
  LASheader h;
  make_header(h, 1, 0.01, 630000, 4834000, 0, 3000);
  h.min_x = h.max_x = 630100;
  h.min_y = h.max_y = 4834100;
  LASpoint p;
  make_point(p, h);
  const I64 bound = LASwriterHeld::bytes_held_in_memory;
  LASwriterHeld::bytes_held_in_memory = 1000;
  for (U32 compressor : {0u, 3u})
  {
    SCOPED_TRACE(compressor);
    const std::string named = s.file("named.las"), held = s.file("held.las");
    LASwriterLAS file_writer;
    LASwriterHeld held_writer;
    FILE* out = fopen(held.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(file_writer.open(named.c_str(), &h, compressor, 2, 500));
    ASSERT_TRUE(held_writer.open(out, &h, compressor, 2, 500, s.path()));
    EXPECT_TRUE(held_writer.header_updatable());
    for (I32 i = 0; i < 3000; i++)
    {
      p.X = (i * 7919) % 20000;
      p.Y = (i * 104729) % 20000;
      p.Z = i % 3000;
      p.set_return_number(1);
      p.set_number_of_returns(1);
      for (LASwriter* w : {(LASwriter*)&file_writer, (LASwriter*)&held_writer})
      {
        ASSERT_TRUE(w->write_point(&p));
        w->update_inventory(&p);
      }
    }
    // nothing reaches the stream before the close
    EXPECT_EQ(ftell(out), 0);
    for (LASwriter* w : {(LASwriter*)&file_writer, (LASwriter*)&held_writer})
    {
      EXPECT_TRUE(w->update_header(&h, TRUE));
      EXPECT_GT(w->close(), 0);
    }
    fclose(out);
    const std::vector<U8> a = read_bytes(named), b = read_bytes(held);
    EXPECT_GT(b.size(), 1000u);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(field<F64>(b, 187), 630000.0);  // min x
    remove(held.c_str());
  }

  LASwriterHeld::bytes_held_in_memory = 1;
  testing::internal::CaptureStderr();
  LASwriterHeld failing;
  FILE* out = fopen(s.file("none.las").c_str(), "ab");
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(failing.open(out, &h, 0, 2, 500, s.file("no_such_folder")));
  fclose(out);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("ERROR: cannot make a temporary file in '" + s.file("no_such_folder") + "' for the points written to stdout: ", 0), 0u) << err;
  EXPECT_EQ(read_text(s.file("none.las")).size(), 0u);
  LASwriterHeld::bytes_held_in_memory = bound;
}

// The held output keeps memory flat in the points: a PLY input of 1,500,000
// points copied into a pipe takes about the memory of one of 100,000 (held
// whole in memory, its 30 MB would show), and the stream is whole.
TEST_F(StandardOutputBox, HeldOutputKeepsMemoryFlat)
{
  const char* const make_ply = R"PY(
import sys
import numpy as np
for n, name in ((100000, 'small.ply'), (1500000, 'large.ply')):
    rng = np.random.default_rng(n)
    xyz = np.round(np.column_stack([630000 + rng.uniform(0, 2000, n), 4834000 + rng.uniform(0, 2000, n), rng.uniform(0, 30, n)]), 2)
    with open(sys.argv[1] + '/' + name, 'wb') as f:
        f.write(b'ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n' % n)
        f.write(xyz.astype('<f8').tobytes())
)PY";
  std::string out;
  ASSERT_EQ(testfiles::run_python_script(make_ply, {s.path()}, &out), 0);
  long peak[2] = {-1, -1};
  const char* const names[2] = {"small.ply", "large.ply"};
  for (int i = 0; i < 2; i++)
  {
    std::string err;
    const std::string command = "\"$0\" \"$1\" -stdout | wc -c > \"$1.bytes\"";
    EXPECT_EQ(testfiles::run_program_peak("/bin/bash", {"/bin/bash", "-c", command, lascopy, s.file(names[i])}, {}, &err, &peak[i]), 0) << err;
  }
  // 20 bytes a point after the header of 227 bytes
  EXPECT_EQ(read_text(s.file("large.ply.bytes")), "30000227\n");
  ASSERT_GT(peak[0], 0);
  EXPECT_LT(peak[1] - peak[0], 12 * 1024) << peak[0] << " KB for 100,000 points, " << peak[1] << " KB for 1,500,000";
}

namespace
{
// The "ERROR: " and "WARNING: " lines of a run's standard error (the PLY
// reader's "parsed: " lines are left out).
std::string error_lines(const std::string& err)
{
  std::string lines;
  size_t at = 0;
  while (at < err.size())
  {
    size_t end = err.find('\n', at);
    end = (end == std::string::npos) ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    if (line.rfind("ERROR: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0) lines += line;
    at = end;
  }
  return lines;
}

// 300,000 points over 200 x 200 m as binary PLY of doubles: a LAS output of
// 6 MB, beyond the memory that a held output keeps.
const char* const make_big_ply = R"PY(
import sys
import numpy as np
n = 300000
rng = np.random.default_rng(11)
xyz = np.round(np.column_stack([630000 + rng.uniform(0, 200, n), 4834000 + rng.uniform(0, 200, n), rng.uniform(0, 30, n)]), 2)
with open(sys.argv[1] + '/big.ply', 'wb') as f:
    f.write(b'ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n' % n)
    f.write(xyz.astype('<f8').tobytes())
)PY";
} // namespace

// A held output on standard output that fails ends the run with exit code 1
// after one "ERROR: " line (no line about the point that could not be
// written, the count or an incomplete output): a temporary folder that does
// not exist, a temporary file that cannot grow (a write limit with SIGXFSZ
// ignored, and a full tmpfs where one can be mounted) name the folder and the
// cause, and the stream gets no byte; a stream that does not take the held
// bytes at the end (its reader closed it, SIGPIPE ignored) is named with the
// cause. Twin: with a temporary folder that works, the stream gets the bytes
// of the named file.
TEST_F(StandardOutputBox, AHeldOutputThatFailsPrintsOneLine)
{
  std::string out;
  ASSERT_EQ(testfiles::run_python_script(make_big_ply, {s.path()}, &out), 0) << out;
  ASSERT_EQ(run("LASCOPY big.ply -o ref.las").status, 0);
  const std::string copy = "LASCOPY big.ply -stdout -olas";
  const std::string purpose = "' for the points written to stdout: ";
  struct FailRow
  {
    std::string command;  // its exit code goes to rc, its standard output to s.out
    std::string err;      // the ERROR and WARNING lines
    int status;
    std::string equals;   // what s.out holds: a file's bytes, or "" for none
  };
  std::vector<FailRow> rows = {
      {"{ TMPDIR=/nonexistent " + copy + "; echo $? > rc; } | cat > s.out",
       "ERROR: cannot make a temporary file in '/nonexistent" + purpose + "No such file or directory\n", 1, ""},
      {"{ trap \"\" XFSZ; ulimit -f 2000; TMPDIR=\"$PWD\" " + copy + "; echo $? > rc; } | cat > s.out",
       "ERROR: cannot write the temporary file in '" + s.path() + purpose + "File too large\n", 1, ""},
      {"{ trap \"\" PIPE; TMPDIR=\"$PWD\" " + copy + "; echo $? > rc; } | head -c 1000 > /dev/null",
       "ERROR: writing the points to stdout failed: Broken pipe\n", 1, ""},
      {"{ TMPDIR=\"$PWD\" " + copy + "; echo $? > rc; } | cat > s.out", "", 0, "ref.las"},
  };
  // a full folder of temporary files: a small tmpfs where the system lets
  // the test mount one
  const std::string full = s.file("full");
  const BOOL mounted = run("mkdir full && mount -t tmpfs -o size=1m tmpfs full 2> /dev/null").status == 0;
  if (mounted)
    rows.push_back({"{ TMPDIR=\"$PWD/full\" " + copy + "; echo $? > rc; } | cat > s.out",
                    "ERROR: cannot write the temporary file in '" + full + purpose + "No space left on device\n", 1, ""});
  for (const FailRow& row : rows)
  {
    SCOPED_TRACE(row.command);
    const testfiles::ShellResult r = run("rm -f s.out rc; " + row.command);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(error_lines(r.err), row.err) << r.err;
    EXPECT_EQ(read_text(s.file("rc")), std::to_string(row.status) + "\n");
    if (row.equals.empty()) EXPECT_EQ(read_text(s.file("s.out")).size(), 0u);
    else EXPECT_TRUE(read_bytes(s.file("s.out")) == read_bytes(s.file(row.equals)));
  }
  if (mounted) run("umount full");
}

// A compressed output whose one chunk goes to the held bytes only at the
// close, past the memory bound, where no temporary file can be made: the
// close fails with the temporary file's line alone (not the LAS writer's
// lines about the end of the point data and an incomplete output), the
// writer says that it reported it, and nothing reaches the stream.
TEST(LaswriterHeld, ATemporaryFileThatFailsAtTheCloseIsTheOneLine)
{
  Scratch s;
  LASheader h;
  make_header(h, 1, 0.01, 630000, 4834000, 0, 3000);
  LASpoint p;
  make_point(p, h);
  const I64 bound = LASwriterHeld::bytes_held_in_memory;
  LASwriterHeld::bytes_held_in_memory = 1000;
  FILE* out = fopen(s.file("none.las").c_str(), "ab");
  ASSERT_NE(out, nullptr);
  LASwriterHeld writer;
  ASSERT_TRUE(writer.open(out, &h, 3, 2, 5000, s.file("no_such_folder")));
  BOOL written = TRUE;
  for (I32 i = 0; i < 3000 && written; i++)
  {
    p.X = (i * 7919) % 20000;
    p.Y = (i * 104729) % 20000;
    p.Z = i;
    written = writer.write_point(&p);
    writer.update_inventory(&p);
  }
  // the chunk is coded at the close
  EXPECT_TRUE(written);
  EXPECT_FALSE(writer.failure_reported());
  testing::internal::CaptureStderr();
  EXPECT_EQ(writer.close(), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  fclose(out);
  EXPECT_EQ(err, "ERROR: cannot make a temporary file in '" + s.file("no_such_folder") + "' for the points written to stdout: No such file or directory\n");
  EXPECT_TRUE(writer.failure_reported());
  EXPECT_EQ(read_text(s.file("none.las")).size(), 0u);
  LASwriterHeld::bytes_held_in_memory = bound;
}
