// Point outputs on standard output and inputs on standard input that share
// their descriptor with other bytes: after a prefix, before a suffix, two runs
// on one descriptor, a longer file opened for reading and writing, a file
// opened for appending, a pipe; and standard input that stands in the middle
// of a file. Each output is compared with the named output of the same run,
// and what a pipe receives is decoded by a Python reader of the LAS layout.
#include "writer_test_util.hpp"
#include "platform/platform.hpp"
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace writertest;

namespace
{
std::string lascopy() { return std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy"; }

// LAS 1.2 (format 1) and LAS 1.4 (format 6, one EVLR) of 1000 points, every
// fifth pair of class 2 and the rest of class 5; u14.las is another LAS 1.4
// file with an EVLR of its own.
const char* const MAKE_INPUTS = R"PY(
import os, sys
import numpy as np
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "fixtures"))
import lasfile
d = sys.argv[2]
las = lasfile.make(1, (1, 2), 1000, seed=3)
las.points["classification_byte"] = np.where(np.arange(1000) % 5 < 2, 2, 5)
lasfile.write(os.path.join(d, "t12.las"), las)
las = lasfile.make(6, (1, 4), 1000, seed=4)
las.points["classification"] = np.where(np.arange(1000) % 5 < 2, 2, 5)
las.evlrs.append({"user_id": "Test", "record_id": 7, "description": b"an evlr", "data": b"0123456789" * 20})
lasfile.write(os.path.join(d, "t14.las"), las)
las = lasfile.make(6, (1, 4), 300, seed=5)
las.evlrs.append({"user_id": "Other", "record_id": 9, "description": b"other", "data": b"abcdefghij" * 7})
lasfile.write(os.path.join(d, "u14.las"), las)
)PY";

// Checks that a LAS stream announces no points and no EVLRs and that its
// bytes after the header are exactly the point records of the reference file.
const char* const CHECK_UNANNOUNCED = R"PY(
import os, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "fixtures"))
import lasfile
data = open(sys.argv[2], "rb").read()
ref = lasfile.read(sys.argv[3])
h = lasfile._unpack_header(data)
assert h["number_of_point_records"] == 0, h["number_of_point_records"]
if h["version_minor"] >= 4:
    assert h["extended_number_of_point_records"] == 0
    assert h["number_of_extended_variable_length_records"] == 0
    assert h["start_of_first_extended_variable_length_record"] == 0
assert h["point_data_format"] == ref.header["point_data_format"], h["point_data_format"]
points = data[h["offset_to_point_data"]:]
assert len(points) == len(ref.point_bytes), (len(points), len(ref.point_bytes))
assert points == ref.point_bytes
print(len(ref.points))
)PY";

class StandardStreamPositions : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string out;
    ASSERT_EQ(0, testfiles::run_python_script(MAKE_INPUTS, {QUORVANE_SOURCE_DIR, dir.path}, &out)) << out;
  }
  std::string file(const std::string& name) const { return dir / name; }
  std::string bytes(const std::string& name) const { return testfiles::read_file(file(name)); }

  // Runs a program with standard input and output on the descriptors given
  // (this process's when -1); its exit status.
  static int run_on(const std::vector<std::string>& argv, int in_fd, int out_fd)
  {
    const pid_t pid = platform::spawn(argv, in_fd, out_fd);
    return pid > 0 ? platform::wait_child(pid) : -1;
  }
  // Runs a program whose standard output is a pipe and collects what it
  // writes there, under a generous time limit (the program is killed after
  // it). `feed`, when given, goes to its standard input through another pipe.
  static int run_piped(const std::vector<std::string>& argv, std::string* out, const std::string* feed = nullptr)
  {
    int o[2], i[2] = {-1, -1};
    if (pipe2(o, O_CLOEXEC) != 0) return -1;
    if (feed && pipe2(i, O_CLOEXEC) != 0) return -1;
    const pid_t pid = platform::spawn(argv, i[0], o[1]);
    close(o[1]);
    if (i[0] >= 0) close(i[0]);
    if (feed && pid > 0)
    {
      // the program reads all of its input before it ends its output here
      signal(SIGPIPE, SIG_IGN);
      size_t done = 0;
      while (done < feed->size())
      {
        const ssize_t n = write(i[1], feed->data() + done, feed->size() - done);
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) done += (size_t)n;
      }
    }
    if (i[1] >= 0) close(i[1]);
    out->clear();
    char buffer[65536];
    bool ended = false;
    for (int waited_ms = 0; pid > 0 && waited_ms < 180000;)
    {
      struct pollfd p = {o[0], POLLIN, 0};
      const int ready = poll(&p, 1, 100);
      if (ready == 0)
      {
        waited_ms += 100;
        continue;
      }
      const ssize_t n = read(o[0], buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      ended = (n <= 0);
      if (ended) break;
      out->append(buffer, (size_t)n);
    }
    close(o[0]);
    if (pid <= 0) return -1;
    if (!ended) kill(pid, SIGKILL);
    return platform::wait_child(pid);
  }
  // Opens a file for a redirection with flags of open(2), after writing
  // `content` into it through a descriptor of its own (so that the returned
  // one stands where the flags put it).
  int open_with(const std::string& name, int flags, const std::string& content = "") const
  {
    if (!testfiles::write_file(file(name), content)) return -1;
    return open(file(name).c_str(), flags | O_CLOEXEC, 0644);
  }

  testfiles::TempDir dir{"stdpos"};
};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
  args.insert(args.end(), more.begin(), more.end());
  return args;
}
} // namespace

// The header completion and the patched counts of -stdout land in the bytes
// the output wrote, wherever it begins on its descriptor, and the output goes
// on at its own end: the file holds what surrounds the output unchanged and,
// in its place, the bytes of the named output of the same run. A descriptor
// opened for appending is written as a pipe is.
TEST_F(StandardStreamPositions, StandardOutputPatchesOnlyTheBytesItWrote)
{
  struct Row { const char* input; const char* format; };
  // compressed output is read from LAS 1.4 (chunk table and EVLRs) only:
  // every run starts a program, which the sanitizer build makes slow
  const Row rows[] = {{"t12.las", "-olas"}, {"t14.las", "-olas"}, {"t14.las", "-otnx"}, {"t12.las", "-obin"}};
  const std::string longer(400000, 'x');
  for (const Row& r : rows)
  {
    SCOPED_TRACE(std::string(r.input) + " " + r.format);
    const std::vector<std::string> run = {lascopy(), file(r.input), r.format};
    const std::vector<std::string> keep2 = with(run, {"-keep_class", "2"});
    const std::vector<std::string> keep5 = with(run, {"-keep_class", "5"});
    ASSERT_EQ(0, platform::run_and_wait(with(keep2, {"-o", file("named2.out")})));
    ASSERT_EQ(0, platform::run_and_wait(with(keep5, {"-o", file("named5.out")})));
    const std::string named2 = bytes("named2.out"), named5 = bytes("named5.out");
    ASSERT_GT(named2.size(), 1000u);

    // `>` a new file and a longer one (twins)
    for (const std::string& content : {std::string(), longer})
    {
      const int fd = open_with("new.out", O_WRONLY | O_CREAT | O_TRUNC, content);
      ASSERT_EQ(0, run_on(with(keep2, {"-stdout"}), -1, fd));
      close(fd);
      EXPECT_TRUE(bytes("new.out") == named2);
    }
    // after a prefix and before a suffix, and two runs on one descriptor
    {
      const int fd = open_with("surrounded.out", O_WRONLY | O_CREAT | O_TRUNC);
      ASSERT_EQ(3, write(fd, "abc", 3));
      ASSERT_EQ(0, run_on(with(keep2, {"-stdout"}), -1, fd));
      ASSERT_EQ(0, run_on(with(keep5, {"-stdout"}), -1, fd));
      ASSERT_EQ(3, write(fd, "xyz", 3));
      close(fd);
      EXPECT_TRUE(bytes("surrounded.out") == "abc" + named2 + named5 + "xyz");
    }
    // `1<>` onto a longer file: the rest of the file stays as it was; onto a
    // shorter one (twin)
    {
      const int fd = open_with("longer.out", O_RDWR, longer);
      ASSERT_EQ(0, run_on(with(keep2, {"-stdout"}), -1, fd));
      close(fd);
      EXPECT_TRUE(bytes("longer.out") == named2 + longer.substr(named2.size()));
      const int fd2 = open_with("shorter.out", O_RDWR, "abc");
      ASSERT_EQ(0, run_on(with(keep2, {"-stdout"}), -1, fd2));
      close(fd2);
      EXPECT_TRUE(bytes("shorter.out") == named2);
    }
    // `>>` onto a new file and onto other bytes: what a pipe receives (a BIN
    // count that cannot be patched there fails the run)
    const int unpatched = (std::string(r.format) == "-obin") ? 1 : 0;
    std::string piped;
    ASSERT_EQ(unpatched, run_piped(with(keep2, {"-stdout"}), &piped));
    for (const std::string& content : {std::string(), std::string("abc")})
    {
      const int fd = open_with("appended.out", O_WRONLY | O_APPEND, content);
      ASSERT_EQ(unpatched, run_on(with(keep2, {"-stdout"}), -1, fd));
      close(fd);
      EXPECT_TRUE(bytes("appended.out") == content + piped) << content;
    }
  }
}

// A filtered LAS output on standard output that cannot be patched (a pipe, a
// descriptor opened for appending) announces no points and holds nothing but
// its points after the header, as the points passed on by -pipe_on: a reader
// of the pipe takes exactly the points written. Unfiltered output on a pipe
// and filtered output to a file keep the named output's bytes (twins).
TEST_F(StandardStreamPositions, FilteredOutputThatCannotBePatchedEndsWithItsPoints)
{
  for (const char* input : {"t12.las", "t14.las"})
  {
    for (const char* format : {"-olas", "-otnx"})
    {
      SCOPED_TRACE(std::string(input) + " " + format);
      const std::vector<std::string> keep2 = {lascopy(), file(input), format, "-keep_class", "2"};
      ASSERT_EQ(0, platform::run_and_wait({lascopy(), file(input), "-keep_class", "2", "-o", file("reference.las")}));
      std::string piped;
      ASSERT_EQ(0, run_piped(with(keep2, {"-stdout"}), &piped));
      ASSERT_TRUE(testfiles::write_file(file("piped.las"), piped));
      std::string out;
      EXPECT_EQ(0, testfiles::run_python_script(CHECK_UNANNOUNCED, {QUORVANE_SOURCE_DIR, file("piped.las"), file("reference.las")}, &out))
          << out;
      EXPECT_EQ("400\n", out);
      // read back through a pipe: exactly the points kept
      std::string copied;
      ASSERT_EQ(0, run_piped({lascopy(), "-stdin", "-olas", "-stdout"}, &copied, &piped));
      ASSERT_TRUE(testfiles::write_file(file("copied.las"), copied));
      EXPECT_EQ(0, testfiles::run_python_script(CHECK_UNANNOUNCED, {QUORVANE_SOURCE_DIR, file("copied.las"), file("reference.las")}, &out))
          << out;
      // twins: unfiltered on a pipe, filtered into a file
      std::string whole;
      ASSERT_EQ(0, run_piped({lascopy(), file(input), "-olas", "-stdout"}, &whole));
      ASSERT_EQ(0, platform::run_and_wait({lascopy(), file(input), "-o", file("whole.las")}));
      EXPECT_TRUE(whole == bytes("whole.las"));
      const int fd = open_with("redirected.las", O_WRONLY | O_CREAT | O_TRUNC);
      ASSERT_EQ(0, run_on(with(keep2, {"-olas", "-stdout"}), -1, fd));
      close(fd);
      EXPECT_TRUE(bytes("redirected.las") == bytes("reference.las"));
    }
  }
}

// Standard input that stands in the middle of a file (the first bytes read
// by another program, or the second of two files one after the other) is
// read as the file that begins there: the EVLRs of LAS 1.4 and the chunk
// table of compressed points are found where that file puts them. A run on
// the start of the file is the twin.
TEST_F(StandardStreamPositions, StandardInputFromTheMiddleOfAFile)
{
  ASSERT_EQ(0, platform::run_and_wait({lascopy(), file("t14.las"), "-o", file("t14.tnx")}));
  for (const char* second : {"t14.las", "t14.tnx"})
  {
    SCOPED_TRACE(second);
    const std::string first = bytes("t12.las");
    ASSERT_TRUE(testfiles::write_file(file("joined.las"), first + bytes(second)));
    ASSERT_TRUE(testfiles::write_file(file("alone.las"), bytes(second)));
    ASSERT_EQ(0, platform::run_and_wait({lascopy(), file(second), "-o", file("reference.las")}));
    for (const char* input : {"joined.las", "alone.las"})
    {
      const int in = open(file(input).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(in, 0);
      if (std::string(input) == "joined.las")
      {
        ASSERT_EQ((off_t)first.size(), lseek(in, (off_t)first.size(), SEEK_SET));
      }
      const int out = open_with("copy.las", O_WRONLY | O_CREAT | O_TRUNC);
      EXPECT_EQ(0, run_on({lascopy(), "-stdin", "-olas", "-stdout"}, in, out)) << input;
      close(out);
      close(in);
      EXPECT_TRUE(bytes("copy.las") == bytes("reference.las")) << input;
    }
  }
  // two runs on one descriptor read the two files one after the other
  ASSERT_TRUE(testfiles::write_file(file("joined.las"), bytes("t12.las") + bytes("t14.las")));
  const int in = open(file("joined.las").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_EQ(0, run_on({lascopy(), "-stdin", "-o", file("first.las")}, in, -1));
  ASSERT_EQ(0, run_on({lascopy(), "-stdin", "-o", file("second.las")}, in, -1));
  close(in);
  ASSERT_EQ(0, platform::run_and_wait({lascopy(), file("t12.las"), "-o", file("copy12.las")}));
  ASSERT_EQ(0, platform::run_and_wait({lascopy(), file("t14.las"), "-o", file("copy14.las")}));
  EXPECT_TRUE(bytes("first.las") == bytes("copy12.las"));
  EXPECT_TRUE(bytes("second.las") == bytes("copy14.las"));
}

// The points that -pipe_on passes on to a descriptor opened for appending
// are written as to a pipe (a header without counts, nothing after the
// points); after a prefix on a plain file the counts are patched where the
// header is (twin). lascopy and sylvagrid share the writer.
TEST_F(StandardStreamPositions, PipeOnOutputOnAnAppendingDescriptor)
{
  const std::string sylvagrid = std::string(QUORVANE_BINARY_DIR) + "/tools/sylvagrid/sylvagrid";
  const std::vector<std::vector<std::string>> runs = {
      {lascopy(), file("t14.las"), "-keep_class", "2", "-pipe_on", "-o", file("copy.las")},
      {sylvagrid, "-i", file("t14.las"), "-keep_class", "2", "-step", "100", "-max", "-o", file("grid.asc"), "-pipe_on"},
  };
  for (const std::vector<std::string>& run : runs)
  {
    SCOPED_TRACE(run[0]);
    std::string piped;
    ASSERT_EQ(0, run_piped(run, &piped));
    ASSERT_TRUE(testfiles::write_file(file("piped.las"), piped));
    ASSERT_EQ(0, platform::run_and_wait({lascopy(), file("t14.las"), "-keep_class", "2", "-o", file("reference.las")}));
    std::string out;
    EXPECT_EQ(0, testfiles::run_python_script(CHECK_UNANNOUNCED, {QUORVANE_SOURCE_DIR, file("piped.las"), file("reference.las")}, &out)) << out;
    const int fd = open_with("appended.out", O_WRONLY | O_APPEND, "abc");
    ASSERT_EQ(0, run_on(run, -1, fd));
    close(fd);
    EXPECT_TRUE(bytes("appended.out") == "abc" + piped);
    // twin: a plain file, alone and after a prefix
    const int plain = open_with("plain.out", O_WRONLY);
    ASSERT_EQ(0, run_on(run, -1, plain));
    close(plain);
    const int prefixed = open_with("prefixed.out", O_WRONLY, "abc");
    ASSERT_EQ(3, lseek(prefixed, 3, SEEK_SET));
    ASSERT_EQ(0, run_on(run, -1, prefixed));
    close(prefixed);
    EXPECT_TRUE(bytes("prefixed.out") == "abc" + bytes("plain.out"));
    EXPECT_GT(bytes("plain.out").size(), 1000u);
  }
}

namespace
{
// The header of a compressed stream announces no EVLR; the points read back
// from it are those of the reference, without its EVLRs.
const char* const CHECK_NO_EVLR = R"PY(
import os, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "fixtures"))
import lasfile
h = lasfile._unpack_header(open(sys.argv[2], "rb").read(375))
assert h["number_of_extended_variable_length_records"] == 0, h["number_of_extended_variable_length_records"]
assert h["start_of_first_extended_variable_length_record"] == 0, h["start_of_first_extended_variable_length_record"]
back, ref = lasfile.read(sys.argv[3]), lasfile.read(sys.argv[4])
assert back.evlrs == [] and len(ref.evlrs) == 1
assert back.point_bytes == ref.point_bytes
)PY";
} // namespace

// Compressed LAS 1.4 on standard output that cannot be patched (a pipe, a
// FIFO, a descriptor opened for appending): where its EVLRs would follow the
// compressed points is not known when the header is written, so the header
// announces none and none follow, with a WARNING; the stream reads back
// without complaint to every point. Onto a plain file the EVLRs stay, and
// LAS 1.2 on a pipe reads back as the named output, without a warning (twins).
TEST_F(StandardStreamPositions, CompressedOutputThatCannotBePatchedAnnouncesNoEvlrs)
{
  const std::string warned =
      "WARNING: the size of the compressed points is not known in advance. the 1 extended variable length records are not passed on to the pipe\n";
  ASSERT_EQ(0, platform::run_and_wait({lascopy(), file("t14.las"), "-o", file("named.tnx")}));
  ASSERT_EQ(0, platform::run_and_wait({lascopy(), file("t12.las"), "-o", file("named12.tnx")}));
  ASSERT_EQ(0, mkfifo(file("fifo").c_str(), 0644));
  const std::string cd = "cd '" + dir.path + "' && ";
  const std::string copy = lascopy() + " t14.las -otnx -stdout";
  for (const std::string& command : {copy + " | cat > s.tnx", copy + " >> s.tnx", "{ cat fifo > s.tnx & } && " + copy + " > fifo && wait"})
  {
    SCOPED_TRACE(command);
    testfiles::sh("rm -f '" + file("s.tnx") + "' '" + file("back.las") + "'");
    const testfiles::ShellResult written = testfiles::run_shell(cd + "timeout 120 sh -c '" + command + "'");
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.err, warned);
    const testfiles::ShellResult back = testfiles::run_shell(cd + lascopy() + " s.tnx back.las");
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.err, "");
    std::string out;
    EXPECT_EQ(0, testfiles::run_python_script(CHECK_NO_EVLR, {QUORVANE_SOURCE_DIR, file("s.tnx"), file("back.las"), file("t14.las")}, &out)) << out;
  }
  // twins
  const testfiles::ShellResult to_file = testfiles::run_shell(cd + copy + " > f.tnx");
  EXPECT_EQ(to_file.err, "");
  EXPECT_TRUE(bytes("f.tnx") == bytes("named.tnx"));
  const testfiles::ShellResult piped12 = testfiles::run_shell(cd + lascopy() + " t12.las -otnx -stdout | cat > s12.tnx && " + lascopy() +
                                                             " s12.tnx back12.las && " + lascopy() + " named12.tnx named12.las");
  EXPECT_EQ(piped12.status, 0);
  EXPECT_EQ(piped12.err, "");
  EXPECT_TRUE(bytes("back12.las") == bytes("named12.las"));
}
