/*
 * Tests compose_multi_core_jobs, which splits a multi-file command line into one argument list per
 * job. Also tests run_processes, which runs jobs as child processes on at most a given number of
 * cores. The option parsers must parse the arguments first; the composer then uses them together
 * with the argv they may have blanked. Input files are written into fresh temporary folders so
 * that they exist. run_processes is driven with /bin/sh scripts, whose logs and exit codes show
 * the scheduling and the error reports.
 */
#include <gtest/gtest.h>

#include "frontend/multicore.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "output/laswriteopener.hpp"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// An argument vector that option parsers may blank in place.
struct Args
{
  // words keeps the original text for messages, and storage holds writable NUL-terminated copies.
  // argv is filled in a second loop only once storage is complete.
  std::vector<std::string> words;
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w))
  {
    for (const std::string& s : words)
    {
      storage.emplace_back(s.begin(), s.end());
      storage.back().push_back('\0');
    }
    for (auto& s : storage) argv.push_back(s.data());
  }
  int argc() const { return (int)argv.size(); }
};

std::string join(const std::vector<std::string>& v)
{
  std::string s;
  for (const std::string& w : v) s += (s.empty() ? "" : "|") + w;
  return s;
}

// Makes a unique folder from the XXXXXX template. A failure is recorded as a test failure, but the
// template is still returned.
std::string temp_folder()
{
  char dir[] = "/tmp/qv_multicoreXXXXXX";
  EXPECT_NE(nullptr, mkdtemp(dir));
  return dir;
}

std::string read_file(const std::string& name)
{
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
} // namespace

// Each case parses with the converter and reader, and with the writer when needed, then checks one
// job. With 2 cores, job i holds input i alone in place of the -i list, and the remaining options
// keep their order. The tool options text is split into words with its quotes removed.
TEST(MultiCore, JobsCarryEveryOptionAsSeparateArguments)
{
  const std::string d = temp_folder();
  for (const char* n : {"a.las", "b c.las", "d.las"}) std::ofstream(d + "/" + n) << "x";
  struct Case
  {
    std::vector<std::string> args;
    const char* tool_options;
    bool writer;
    size_t job;
    std::string expected; // the job's arguments joined by '|'
  } cases[] = {
      // a file name with a blank is one argument; unconsumed tool options follow in order
      {{"tool", "-i", d + "/a.las", d + "/b c.las", "-step", "10", "-title", "two words"}, nullptr, false, 1,
       "-i|" + d + "/b c.las|-step|10|-title|two words"},
      // the tool options text (quoted name) and the filter
      {{"tool", "-i", d + "/a.las", d + "/b c.las", d + "/d.las", "-keep_class", "2"}, "-o \"x y.asc\" -oasc ", false, 2,
       "-i|" + d + "/d.las|-o|x y.asc|-oasc|-keep_class|2"},
      // text inputs keep their parse string and skipped lines
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-iparse", "xyzi", "-iskip", "2"}, nullptr, false, 0,
       "-i|" + d + "/a.las|-iparse|xyzi|-iskip|2"},
      // several jobs: the point output name is not handed on, its naming options are
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-odir", d, "-odix", "_rgb", "-ocut", "2", "-otxt", "-oparse", "xyzrgb"}, nullptr, true, 0,
       "-i|" + d + "/a.las|-odir|" + d + "|-odix|_rgb|-ocut|2|-otxt|-oparse|xyzrgb"},
      // one job: the final output name alone
      {{"tool", "-i", d + "/a.las", "-o", d + "/out_rgb.tnx"}, nullptr, true, 0, "-i|" + d + "/a.las|-o|" + d + "/out_rgb.tnx|-otnx"},
      // projection units without a projection
      {{"tool", "-i", d + "/a.las", d + "/d.las", "-feet", "-elevation_feet"}, nullptr, false, 1, "-i|" + d + "/d.las|-feet|-elevation_feet"},
  };
  for (Case& c : cases)
  {
    Args a(c.args);
    GeoProjectionConverter converter;
    LASreadOpener opener;
    LASwriteOpener writer;
    ASSERT_TRUE(converter.parse(a.argc(), a.argv.data()));
    ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), TRUE));
    if (c.writer) ASSERT_TRUE(writer.parse(a.argc(), a.argv.data()));
    // The last three arguments are the core count, the tool options text and a list file name,
    // which is empty here.
    std::vector<MultiCoreJob> jobs =
        compose_multi_core_jobs(a.argc(), a.argv.data(), &converter, &opener, c.writer ? &writer : nullptr, 2, c.tool_options, "");
    ASSERT_LT(c.job, jobs.size());
    EXPECT_EQ(c.expected, join(jobs[c.job].arguments)) << join(c.args);
  }
}

// With -faf every job carries its input's position in the parent's list, so the fourth file's job
// has -faf_index 3.
TEST(MultiCore, FlightLineNumbersFollowTheParentsList)
{
  const std::string d = temp_folder();
  for (const char* n : {"a.las", "b.las", "c.las", "d.las"}) std::ofstream(d + "/" + n) << "x";
  Args a({"tool", "-i", d + "/a.las", d + "/b.las", d + "/c.las", d + "/d.las", "-faf"});
  LASreadOpener opener;
  ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), FALSE));
  auto jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), nullptr, &opener, nullptr, 2, nullptr, "");
  ASSERT_EQ(4u, jobs.size());
  EXPECT_NE(std::string::npos, join(jobs[3].arguments).find("|-faf|-faf_index|3")) << join(jobs[3].arguments);
}

// Buffered jobs name the list file after -neighbors_lof. A merged run gives one job that reads the
// whole list with -lof instead of -i.
TEST(MultiCore, BufferedAndMergedRunsReadTheJobList)
{
  const std::string d = temp_folder();
  for (const char* n : {"a.las", "b.las", "c.las"}) std::ofstream(d + "/" + n) << "x";
  {
    Args a({"tool", "-i", d + "/a.las", d + "/b.las", d + "/c.las", "-buffered", "20"});
    LASreadOpener opener;
    ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), FALSE));
    auto jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), nullptr, &opener, nullptr, 2, nullptr, "/tmp/list.txt");
    ASSERT_EQ(3u, jobs.size());
    EXPECT_EQ("-i|" + d + "/c.las|-buffered|20|-neighbors_lof|/tmp/list.txt", join(jobs[2].arguments));
  }
  {
    Args a({"tool", "-i", d + "/a.las", d + "/b.las", "-merged"});
    LASreadOpener opener;
    ASSERT_TRUE(opener.parse(a.argc(), a.argv.data(), FALSE));
    auto jobs = compose_multi_core_jobs(a.argc(), a.argv.data(), nullptr, &opener, nullptr, 1, nullptr, "/tmp/list.txt");
    ASSERT_EQ(1u, jobs.size());
    EXPECT_EQ("-lof|/tmp/list.txt|-merged", join(jobs[0].arguments));
  }
}

// Each job also tests that QUORVANE_THREADS equals run_processes' last argument, 3, and exits
// non-zero otherwise. The returned 0 therefore shows the variable reached every child.
TEST(MultiCore, AtMostCoresChildrenRunAndEachStartsWhenASlotFrees)
{
  const std::string d = temp_folder();
  const std::string log = d + "/log.txt";
  // each child logs its start and end; durations 0.6, 0.1, 0.1 s with 2 cores
  auto job = [&](const char* name, const char* seconds) {
    MultiCoreJob j;
    j.input = name;
    j.arguments = {"-c", std::string("echo start ") + name + " >> " + log + "; sleep " + seconds + "; echo end " + name + " >> " + log +
                             "; test \"$QUORVANE_THREADS\" = 3"};
    return j;
  };
  std::vector<MultiCoreJob> jobs = {job("one", "0.6"), job("two", "0.1"), job("three", "0.1")};
  EXPECT_EQ(0, run_processes("/bin/sh", jobs, 2, 3));
  std::istringstream lines(read_file(log));
  std::string what, name;
  int running = 0, most = 0;
  std::vector<std::string> order;
  while (lines >> what >> name)
  {
    // Adds one per start and subtracts one per end; the highest count must equal the 2 cores.
    running += (what == "start") ? 1 : -1;
    most = std::max(most, running);
    order.push_back(what + " " + name);
  }
  EXPECT_EQ(2, most);
  ASSERT_EQ(6u, order.size());
  // the third job starts when the short second one has ended, before the first ends
  EXPECT_EQ("end one", order.back());
  auto at = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  EXPECT_LT(at("end two"), at("start three"));
  EXPECT_LT(at("start three"), at("end one"));
}

// A core count of 0 or 129, a non-zero exit, a kill by a signal and a program that cannot start
// each make run_processes return 1 and print an error on standard error.
TEST(MultiCore, FailuresEndWithErrorAndExitCodeOne)
{
  const std::string d = temp_folder();
  // A job is its shell arguments followed by its input name; the input name is what the error
  // messages quote.
  MultiCoreJob ok{{"-c", "exit 0"}, "ok.las"};
  MultiCoreJob bad{{"-c", "exit 3"}, "bad.las"};
  // The shell kills itself with signal 9, which is reported as a signal, not as an exit code.
  MultiCoreJob killed{{"-c", "kill -9 $$"}, "killed.las"};
  struct Case
  {
    std::string executable;
    std::vector<MultiCoreJob> jobs;
    int cores;
    const char* message; // in standard error
  } cases[] = {
      {"/bin/sh", {ok, ok}, 0, "ERROR: number of cores 0 is out of range"},
      {"/bin/sh", {ok, ok}, 129, "ERROR: number of cores 129 is out of range"},
      {"/bin/sh", {ok, bad, ok}, 2, "ERROR: processing 'bad.las' failed with exit code 3"},
      {"/bin/sh", {killed, ok}, 2, "ERROR: processing 'killed.las' was ended by signal 9"},
      {d + "/no_such_program", {ok, ok}, 2, "ERROR: cannot start"},
  };
  for (Case& c : cases)
  {
    testing::internal::CaptureStderr();
    const int result = run_processes(c.executable, c.jobs, c.cores, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, result) << c.message;
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
  }
}
