// sylvagrid ended by a signal while it writes GeoTIFF rasters, in one process
// and with child processes: the rasters it had not finished are gone (also
// those of an earlier run that it had truncated), the finished ones (with
// their world files and KML) stay as a run that is not stopped writes them,
// files it had not opened stay as they were, and the exit status is the
// signal's. A FIFO standing at the name of an input's last raster stops the
// run at a known point: its open waits for a reader that never comes, with
// the input's other raster already created.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
bool exists(const std::string& name) { return platform::path_exists(name.c_str()); }

bool is_fifo(const std::string& name)
{
  struct stat st;
  return lstat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// SIGQUIT ends a program with a core file by default: none is written here.
void no_core_files()
{
  const struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

std::vector<std::string> command(const std::string& dir, const std::string& output, bool cores)
{
  std::vector<std::string> argv = {program, "-i", dir + "/f0.las", dir + "/f1.las", "-step", "5", "-p", "50", "95", "-odir", output, "-otif"};
  if (cores) argv.insert(argv.end(), {"-cores", "2"});
  return argv;
}

// The tiles and a run that is not stopped (into dir/reference).
std::string make_tiles(const char* name)
{
  const std::string dir = fresh_dir(name);
  make_forest(dir, "f0.las", 6000, 1, "--width 100 --height 100 --origin 500000 5400000");
  make_forest(dir, "f1.las", 6000, 2, "--width 100 --height 100 --origin 500100 5400000");
  EXPECT_EQ(0, mkdir((dir + "/reference").c_str(), 0755));
  std::string err;
  EXPECT_EQ(0, run_program(command(dir, dir + "/reference", false), nullptr, &err)) << err;
  return dir;
}
} // namespace

// One process: the first tile's rasters are finished, the second tile's first
// raster is open when the signal comes.
TEST(SylvagridSignals, OneProcessRemovesTheUnfinishedRasterAndKeepsTheFinishedOnes)
{
  no_core_files();
  const std::string dir = make_tiles("signals_one");
  for (int signal_number : {SIGTERM, SIGINT, SIGQUIT, SIGPIPE})
  {
    SCOPED_TRACE(signal_number);
    const std::string o = dir + "/o" + std::to_string(signal_number);
    ASSERT_EQ(0, mkdir(o.c_str(), 0755));
    ASSERT_EQ(0, mkfifo((o + "/f1_p95.tif").c_str(), 0600));
    testfiles::RunningProgram run(command(dir, o, false));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_until([&] { return exists(o + "/f1_p50.tif"); })) << run.err();
    run.send(signal_number);
    EXPECT_EQ(run.wait(), 128 + signal_number) << run.err();
    EXPECT_FALSE(exists(o + "/f1_p50.tif"));
    EXPECT_TRUE(exists(o + "/f1_p95.tif"));  // the FIFO was there before
    for (const char* name : {"f0_p50.tif", "f0_p50.tfw", "f0_p50.kml", "f0_p95.tif", "f0_p95.tfw", "f0_p95.kml"})
    {
      const std::string finished = testfiles::read_file(o + "/" + name);
      EXPECT_FALSE(finished.empty()) << name;
      EXPECT_TRUE(finished == testfiles::read_file(dir + "/reference/" + name)) << name << " differs from the reference";
    }
    std::string info;
    EXPECT_EQ(0, run_program({"gdalinfo", o + "/f0_p95.tif"}, &info));
  }
  run("rm -rf '" + dir + "'");
}

// A run over the outputs of an earlier run, stopped while the second tile's
// first raster is open: that raster, which the run had truncated, goes; its
// world file and KML, which the run had not opened yet, stay as the earlier
// run wrote them, and so does the FIFO at the name of the tile's other
// raster; the first tile's rasters are written again as they were.
TEST(SylvagridSignals, ARunOverEarlierOutputsRemovesTheRasterItTruncated)
{
  const std::string dir = make_tiles("signals_rerun");
  const std::string o = dir + "/o";
  ASSERT_EQ(0, run("cp -r '" + dir + "/reference' '" + o + "' && rm '" + o + "/f1_p95.tif'"));
  ASSERT_EQ(0, mkfifo((o + "/f1_p95.tif").c_str(), 0600));
  const int64_t earlier = platform::file_size((o + "/f1_p50.tif").c_str());
  ASSERT_GT(earlier, 1000);
  testfiles::RunningProgram run(command(dir, o, false));
  ASSERT_TRUE(run.started());
  // the run has truncated the earlier raster
  ASSERT_TRUE(run.wait_until([&] { return platform::file_size((o + "/f1_p50.tif").c_str()) < earlier; })) << run.err();
  run.send(SIGTERM);
  EXPECT_EQ(run.wait(), 128 + SIGTERM) << run.err();
  EXPECT_FALSE(exists(o + "/f1_p50.tif"));
  EXPECT_TRUE(is_fifo(o + "/f1_p95.tif"));
  for (const char* name : {"f0_p50.tif", "f0_p50.tfw", "f0_p50.kml", "f0_p95.tif", "f0_p95.tfw", "f0_p95.kml", "f1_p50.tfw", "f1_p50.kml"})
  {
    const std::string kept = testfiles::read_file(o + "/" + name);
    EXPECT_FALSE(kept.empty()) << name;
    EXPECT_TRUE(kept == testfiles::read_file(dir + "/reference/" + name)) << name << " differs from the reference";
  }
  sylvagrid_run::run("rm -rf '" + dir + "'");
}

// Two child processes, each with its first raster open: the parent stops
// them and each removes its own, also when the caller ignored SIGTERM, which
// the children then ignore too.
TEST(SylvagridSignals, ChildProcessesRemoveTheirUnfinishedRasters)
{
  no_core_files();
  const std::string dir = make_tiles("signals_cores");
  const struct
  {
    int signal_number;
    bool term_ignored; // started with SIGTERM ignored
  } rows[] = {{SIGTERM, false}, {SIGINT, false}, {SIGQUIT, false}, {SIGHUP, true}, {SIGINT, true}};
  for (const auto& row : rows)
  {
    const int signal_number = row.signal_number;
    SCOPED_TRACE(std::to_string(signal_number) + (row.term_ignored ? ", SIGTERM ignored" : ""));
    const std::string o = dir + "/o" + std::to_string(signal_number) + (row.term_ignored ? "_t" : "");
    ASSERT_EQ(0, mkdir(o.c_str(), 0755));
    for (const char* fifo : {"/f0_p95.tif", "/f1_p95.tif"}) ASSERT_EQ(0, mkfifo((o + fifo).c_str(), 0600));
    // the request goes to the parent alone
    testfiles::RunningProgram run(command(dir, o, true), row.term_ignored ? std::vector<int>{SIGTERM} : std::vector<int>{});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_until([&] { return exists(o + "/f0_p50.tif") && exists(o + "/f1_p50.tif"); })) << run.err();
    run.send(signal_number);
    const bool ended = run.wait_until([&] { return run.ended(); });
    EXPECT_TRUE(ended) << "the parent still waits for its children\n" << run.err();
    if (!ended) run.send_group(SIGKILL);
    EXPECT_EQ(run.wait(), 128 + signal_number) << run.err();
    EXPECT_FALSE(exists(o + "/f0_p50.tif"));
    EXPECT_FALSE(exists(o + "/f1_p50.tif"));
    EXPECT_TRUE(exists(o + "/f0_p95.tif"));
    EXPECT_TRUE(exists(o + "/f1_p95.tif"));
  }
  run("rm -rf '" + dir + "'");
}

namespace
{
// Reads what the run writes into a FIFO until its writer has closed it; ""
// when the run ended first.
std::string read_fifo(testfiles::RunningProgram& run, const std::string& fifo)
{
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::string text;
  // before the writer opens it a read finds no writer (0), while it writes no data yet (-1)
  run.wait_until([&] {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) text.append(buffer, (size_t)n);
    return n == 0 && !text.empty();
  });
  if (fd >= 0) close(fd);
  return text;
}
} // namespace

// A run started as a script's background job: in a process group of its own
// with a signal ignored, which then comes to the whole group (as Ctrl-C at a
// terminal) while the rasters are being written. FIFOs at the names of the
// world files hold each process at a known point, a raster open, until the
// test reads them. Children keep what the caller ignored, so -cores ends as
// one process does, with the rasters of one process; with the signal not
// ignored the run stops and removes the rasters it had not finished.
TEST(SylvagridSignals, AnIgnoredSignalLeavesTheRunGoingChildrenAndAll)
{
  no_core_files();
  const std::string dir = fresh_dir("signals_ignored");
  ASSERT_EQ(0, mkdir((dir + "/tiles").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir + "/reference").c_str(), 0755));
  make_forest(dir, "tiles/t0.las", 6000, 1, "--width 100 --height 100 --origin 500000 5400000");
  make_forest(dir, "tiles/t1.las", 6000, 2, "--width 100 --height 100 --origin 500100 5400000");
  const auto command = [&](const std::string& output, bool cores) {
    std::vector<std::string> argv = {program, "-i", dir + "/tiles/*.las", "-step", "1", "-max", "-odir", output, "-otif"};
    if (cores) argv.insert(argv.end(), {"-cores", "2"});
    return argv;
  };
  std::string err;
  ASSERT_EQ(0, run_program(command(dir + "/reference", false), nullptr, &err)) << err;
  const struct
  {
    int signal_number;
    bool ignored;
    bool cores;
  } rows[] = {{SIGINT, true, false}, {SIGINT, true, true}, {SIGTERM, true, true}, {SIGPIPE, true, true}, {SIGINT, false, true}};
  int row_number = 0;
  for (const auto& row : rows)
  {
    SCOPED_TRACE(std::to_string(row.signal_number) + (row.ignored ? " ignored" : " not ignored") + (row.cores ? ", -cores 2" : ""));
    const std::string o = dir + "/o" + std::to_string(row_number++);
    ASSERT_EQ(0, mkdir(o.c_str(), 0755));
    for (const char* fifo : {"/t0_max.tfw", "/t1_max.tfw"}) ASSERT_EQ(0, mkfifo((o + fifo).c_str(), 0600));
    testfiles::RunningProgram run(command(o, row.cores), row.ignored ? std::vector<int>{row.signal_number} : std::vector<int>{});
    ASSERT_TRUE(run.started());
    // one process holds at its first raster, children at one each
    ASSERT_TRUE(run.wait_until([&] { return exists(o + "/t0_max.tif") && (!row.cores || exists(o + "/t1_max.tif")); })) << run.err();
    run.send_group(row.signal_number);
    if (!row.ignored)
    {
      EXPECT_EQ(run.wait(), 128 + row.signal_number) << run.err();
      EXPECT_FALSE(exists(o + "/t0_max.tif"));
      EXPECT_FALSE(exists(o + "/t1_max.tif"));
      continue;
    }
    for (const char* name : {"t0_max.tfw", "t1_max.tfw"})
    {
      EXPECT_EQ(read_fifo(run, o + "/" + name), testfiles::read_file(dir + "/reference/" + name)) << name << "\n" << run.err();
    }
    EXPECT_EQ(run.wait(), 0) << run.err();
    for (const char* name : {"t0_max.tif", "t0_max.kml", "t1_max.tif", "t1_max.kml"})
    {
      const std::string written = testfiles::read_file(o + "/" + name);
      EXPECT_FALSE(written.empty()) << name;
      EXPECT_TRUE(written == testfiles::read_file(dir + "/reference/" + name)) << name << " differs from one process's";
    }
  }
  run("rm -rf '" + dir + "'");
}
