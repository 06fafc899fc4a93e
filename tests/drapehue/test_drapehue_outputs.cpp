// drapehue's output names under the multi-core runner: every input gets the
// name one process gives it, two inputs never race for one name, names that a
// list of files cannot carry are refused, and a run that is asked to end
// stops its children and leaves no job list behind.
#include "platform/platform.hpp"
#include "tests/support/testrun.hpp"

#include "drapefixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// one folder per test process: ctest runs the tests of this file in parallel
const std::string work = std::string("/tmp/drape_outputs_") + std::to_string(getpid());
const std::string drapehue = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";
const std::string image = work + "/images/strip16_rgb8.tif";

using Result = testfiles::ShellResult;
using testfiles::read_file;
using testfiles::run_shell;

// The names in a folder, sorted.
std::vector<std::string> listing(const std::string& folder)
{
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str()))
  {
    while (dirent* e = readdir(d))
    {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string>& v)
{
  std::string s;
  for (const std::string& w : v) s += (s.empty() ? "" : " ") + w;
  return s;
}

// A fresh folder holding copies of the named inputs (all the same points).
std::string folder_with_inputs(const std::string& name, const std::vector<std::string>& inputs)
{
  const std::string folder = work + "/" + name;
  EXPECT_EQ(0, std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()));
  for (const std::string& input : inputs)
  {
    const std::string target = folder + "/" + input;
    EXPECT_EQ(0, std::system(("mkdir -p \"$(dirname '" + target + "')\" && cp " + work + "/points.las '" + target + "'").c_str()));
  }
  return folder;
}

// The children of a process, from /proc.
std::vector<pid_t> children_of(pid_t parent)
{
  std::vector<pid_t> children;
  if (DIR* d = opendir("/proc"))
  {
    while (dirent* e = readdir(d))
    {
      const pid_t pid = (pid_t)atoi(e->d_name);
      if (pid <= 0) continue;
      const std::string stat = read_file("/proc/" + std::string(e->d_name) + "/stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state;
      int ppid = 0;
      if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) children.push_back(pid);
    }
    closedir(d);
  }
  return children;
}

class DrapehueOutputs : public ::testing::Test
{
public:
  static void SetUpTestSuite() { drapefixture::make(work); }
  static void TearDownTestSuite() { std::system(("rm -rf " + work).c_str()); }
};
} // namespace

// One process and the multi-core runner (-cores 2, and -cpu64 which runs one
// child at a time) write the same files, byte for byte: an '-o' name goes to
// the first input that is coloured (one whose own image cannot be read is
// skipped), every other input derives its own, and the options that change
// the bytes (chunk size, compatible compression) reach every child.
TEST_F(DrapehueOutputs, CoresGiveEveryInputTheOutputOfOneProcess)
{
  struct Row
  {
    const char* options;
    const char* files;          // the outputs of one process, beside the inputs a.las and b.las
    const char* ortho = nullptr; // with -imagedir ortho: the inputs that have an image there
  } rows[] = {
      {"-o out.tnx", "b_1.tnx out.tnx"},
      {"-o out.las -odix _x", "b_x.las out_x.las"},
      // the format before the name keeps the name
      {"-otnx -o out.las", "b_1.tnx out.las"},
      {"-odix _c -otnx -chunk_size 100", "a_c.tnx b_c.tnx"},
      {"-o out.tnx -compatible -chunk_size 50", "b_1.tnx out.tnx"},
      {"-otxt -oparse xyzRGB -osep comma", "a_1.txt b_1.txt"},
      // the first input is skipped: the name goes to the second
      {"-o out.las", "out.las", "b"},
      {"-o out.las", "b_1.las out.las", "a b"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    std::vector<std::string> folders;
    std::string images = "-image " + image;
    std::vector<std::string> expected = {"a.las", "b.las"};
    if (row.ortho)
    {
      images = "-imagedir ortho";
      expected.push_back("ortho");
    }
    for (const char* run : {"", " -cores 2", " -cpu64"})
    {
      const std::string folder = folder_with_inputs("names" + std::to_string(k++), {"a.las", "b.las"});
      folders.push_back(folder);
      std::istringstream ortho(row.ortho ? row.ortho : "");
      for (std::string input; ortho >> input;)
        ASSERT_EQ(0, std::system(("mkdir -p " + folder + "/ortho && cp " + image + " " + folder + "/ortho/" + input + ".tif").c_str()));
      const Result r = run_shell("cd " + folder + " && QUORVANE_LAYER_COMMAND=stale " + drapehue + " -i a.las b.las " + images + " " + row.options + run + " -quiet");
      ASSERT_EQ(0, r.status) << row.options << run << "\n" << r.err;
    }
    std::istringstream files(row.files);
    for (std::string name; files >> name;) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(joined(expected), joined(listing(folders[0]))) << row.options;
    for (size_t f = 1; f < folders.size(); f++)
    {
      EXPECT_EQ(joined(listing(folders[0])), joined(listing(folders[f]))) << row.options;
      for (const std::string& name : listing(folders[0]))
      {
        if (name == "ortho") continue;
        EXPECT_TRUE(read_file(folders[0] + "/" + name) == read_file(folders[f] + "/" + name)) << row.options << ": " << name << " differs";
      }
    }
  }
}

// An input whose image fails, at its header or only while its pixels are
// decoded (a GeoTIFF cut short behind its strip table, a PNG cut to 20 bytes
// or with a damaged header checksum), is skipped with its message, and the
// '-o' name goes to the first input that is coloured: the same files in one
// process, with -cores 2 and -cpu64, and no run ends inside the image library.
// The files of a skipped input are no clash: a.las without an image would
// have been written to a_1.las, the other input; with an image it is refused.
TEST_F(DrapehueOutputs, TheNameGoesToTheFirstInputColouredAndSkippedInputsNeverClash)
{
  const std::string png = work + "/png";
  ASSERT_EQ(0, std::system(("mkdir -p " + png + " && " + std::string(QUORVANE_PYTHON) + " " + QUORVANE_SOURCE_DIR +
                            "/tests/fixtures/make_drape_images.py " + png + " rgb8.png 2>" + png + "/log")
                               .c_str()));
  // how each kind of image is put into ortho/ under the input's name N
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"tif", "cp " + image + " ortho/N.tif"},
      {"cut", "head -c 3000 " + image + " > ortho/N.tif"},
      {"png", "cp " + png + "/rgb8.png ortho/N.png && cp " + png + "/rgb8.pgw ortho/N.pgw"},
      {"png20", "head -c 20 " + png + "/rgb8.png > ortho/N.png && cp " + png + "/rgb8.pgw ortho/N.pgw"},
      {"pngcrc", "cp " + png + "/rgb8.png ortho/N.png && printf '\\377' | dd of=ortho/N.png bs=1 seek=29 conv=notrunc 2>/dev/null && cp " + png +
                     "/rgb8.pgw ortho/N.pgw"},
  };
  struct Row
  {
    std::vector<std::string> inputs;
    const char* images;  // input:kind, for the inputs that have an image
    const char* options;
    int status;
    const char* files;   // what one process writes beside the inputs and ortho/
  } rows[] = {
      {{"a.las", "b.las"}, "a:cut b:tif", "-o out.las", 0, "out.las"},
      {{"a.las", "b.las", "c.las"}, "a:cut b:cut c:tif", "-o out.las", 0, "out.las"},
      {{"a.las", "b.las", "c.las"}, "a:cut b:tif c:tif", "-o out.las", 0, "c_1.las out.las"},
      {{"a.las", "b.las"}, "a:png20 b:png", "-imgpng -o out.las", 0, "out.las"},
      {{"a.las", "b.las"}, "a:pngcrc b:png", "-imgpng -o out.las", 0, "out.las"},
      {{"a.las", "b.las"}, "a:png20 b:png", "-imgpng -odix _x", 0, "b_x.las"},
      // twin: the image that fails at its header
      {{"a.las", "b.las"}, "b:tif", "-o out.las", 0, "out.las"},
      // skipped inputs are no clash; the twin with an image is refused
      {{"a.las", "a_1.las"}, "a_1:png", "-imgpng", 0, "a_1_1.las"},
      {{"a.las", "a_1.las"}, "a:cut a_1:tif", "", 1, ""},
      {{"a.las", "a_1.las"}, "a:png a_1:png", "-imgpng", 1, ""},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    std::vector<std::string> folders;
    std::string inputs;
    for (const std::string& input : row.inputs) inputs += " " + input;
    for (const char* run : {"", " -cores 2", " -cpu64"})
    {
      SCOPED_TRACE(std::string(row.images) + " " + row.options + run);
      const std::string folder = folder_with_inputs("first" + std::to_string(k++), row.inputs);
      folders.push_back(folder);
      std::istringstream images(row.images);
      for (std::string spec; images >> spec;)
      {
        const std::string name = spec.substr(0, spec.find(':'));
        std::string make;
        for (const auto& kind : kinds)
          if (kind.first == spec.substr(spec.find(':') + 1)) make = kind.second;
        for (size_t at; (at = make.find("ortho/N")) != std::string::npos;) make.replace(at, 7, "ortho/" + name);
        ASSERT_EQ(0, std::system(("cd " + folder + " && mkdir -p ortho && " + make).c_str())) << make;
      }
      const Result r = run_shell("cd " + folder + " && " + drapehue + " -i" + inputs + " -imagedir ortho " + row.options + run + " -quiet");
      EXPECT_EQ(row.status, r.status) << r.err;
      if (row.status == 1)
      {
        EXPECT_NE(std::string::npos, r.err.find("ERROR: output 'a_1.las' would replace the input 'a_1.las'")) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("skipping")) << r.err;
      }
      // each input without an image that serves is skipped with its message
      for (const std::string& input : row.inputs)
      {
        const std::string stem = input.substr(0, input.size() - 4);
        const std::string spaced = " " + std::string(row.images) + " ";
        const bool good = spaced.find(" " + stem + ":tif ") != std::string::npos || spaced.find(" " + stem + ":png ") != std::string::npos;
        if (row.status == 0 && !good)
        {
          EXPECT_NE(std::string::npos, r.err.find("skipping '" + input + "' ...")) << r.err;
        }
      }
    }
    std::vector<std::string> expected = row.inputs;
    expected.push_back("ortho");
    std::istringstream files(row.files);
    for (std::string name; files >> name;) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(joined(expected), joined(listing(folders[0]))) << row.images << " " << row.options;
    for (size_t f = 1; f < folders.size(); f++)
    {
      EXPECT_EQ(joined(listing(folders[0])), joined(listing(folders[f]))) << row.images << " " << row.options;
      for (const std::string& name : listing(folders[0]))
      {
        if (name == "ortho") continue;
        EXPECT_TRUE(read_file(folders[0] + "/" + name) == read_file(folders[f] + "/" + name)) << row.options << ": " << name << " differs";
      }
    }
  }
}

// Two inputs that the naming options give one output name would overwrite
// each other (one process: the later wins; children: either one). Such a run
// is refused in both before anything is written.
TEST_F(DrapehueOutputs, TwoInputsWithOneOutputNameAreRefused)
{
  struct Row
  {
    std::vector<std::string> inputs;
    const char* options;
    const char* name; // the name both would be written to, relative to the folder
  } rows[] = {
      {{"one/t.las", "two/t.las"}, "-odir out", "out/t.las"},
      {{"t1.las", "t2.las"}, "-ocut 1", "t.las"},
      {{"a.las", "b.las"}, "-o b_1.las", "b_1.las"},
      // one folder spelled two ways
      {{"t.las", "./t.tnx"}, "-olas", "./t_1.las"},
      // the layer files of two inputs
      {{"one/t.las", "two/t.las"}, "-olay -olaydir out", "out/t.lay"},
      {{"t.las", "t.tnx"}, "-olay", "t.lay"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    for (const char* run : {"", " -cores 2"})
    {
      const std::string folder = folder_with_inputs("collide" + std::to_string(k++), row.inputs);
      ASSERT_EQ(0, std::system(("mkdir -p " + folder + "/out").c_str()));
      const std::string before = joined(listing(folder)) + " | " + joined(listing(folder + "/out"));
      const Result r = run_shell("cd " + folder + " && " + drapehue + " -i " + row.inputs[0] + " " + row.inputs[1] + " -image " + image + " " +
                             row.options + run + " -quiet");
      EXPECT_EQ(1, r.status) << row.options << run;
      EXPECT_NE(std::string::npos, r.err.find("ERROR: input files '" + row.inputs[0] + "' and '" + row.inputs[1] +
                                              "' would both be written to '" + row.name + "'"))
          << r.err;
      EXPECT_EQ(before, joined(listing(folder)) + " | " + joined(listing(folder + "/out"))) << row.options << run;
    }
  }
}

// The twin of layer files that collide: inputs in two folders each get their
// own layer file, in one process and with -cores, and updating them in place
// (-ilay -olay) stays allowed.
TEST_F(DrapehueOutputs, EveryInputGetsItsOwnLayerFile)
{
  for (const char* run : {"", " -cores 2"})
  {
    const std::string folder = folder_with_inputs(std::string("layers") + (run[0] ? "_cores" : ""), {"one/t.las", "two/t.las"});
    for (const char* options : {"-olay", "-ilay -olay"})
    {
      const Result r = run_shell("cd " + folder + " && " + drapehue + " -i one/t.las two/t.las -image " + image + " " + options + run + " -quiet");
      EXPECT_EQ(0, r.status) << options << run << "\n" << r.err;
      EXPECT_EQ("t.las t.lay", joined(listing(folder + "/one"))) << options << run;
      EXPECT_EQ("t.las t.lay", joined(listing(folder + "/two"))) << options << run;
    }
  }
}

// A layer file records the command line of the run as its description: the
// children of -cores write the command the user gave, as one process does,
// and not their own arguments. -cores 1 (one process) and -cores 2 then give
// layer files that differ only in that digit. The variable that hands the
// command line to the children changes nothing when the caller's environment
// holds it.
TEST_F(DrapehueOutputs, LayerFilesOfChildrenDescribeTheCommandOfTheRun)
{
  std::vector<std::string> folders;
  for (const char* run : {" -cores 1", " -cores 2"})
  {
    const std::string folder = folder_with_inputs(std::string("described") + run[8], {"a.las", "b.las"});
    folders.push_back(folder);
    const Result r = run_shell("cd " + folder + " && " + drapehue + " -i a.las b.las -image " + image + " -olay" + run);
    ASSERT_EQ(0, r.status) << run << "\n" << r.err;
  }
  for (const char* name : {"a.lay", "b.lay"})
  {
    std::string one = read_file(folders[0] + "/" + name);
    const std::string two = read_file(folders[1] + "/" + name);
    const size_t at = one.find(" -olay -cores 1");
    ASSERT_NE(std::string::npos, at) << name;
    one[at + strlen(" -olay -cores ")] = '2';
    EXPECT_TRUE(one == two) << name << " differs beyond the number of cores";
  }
}

// Every file in a folder with its bytes, to see that nothing was touched.
static std::string snapshot(const std::string& folder)
{
  std::string s;
  for (const std::string& name : listing(folder)) s += name + ":" + std::to_string(std::hash<std::string>()(read_file(folder + "/" + name))) + " ";
  return s;
}

// An output named after a file that the run reads (the image, another input,
// the image beside an input, a world file beside an image, a list of files,
// standard input redirected from a file, a map file of an option, the layer
// file that -ilay reads; by an '-o' name or a derived one) would destroy it:
// the run is refused with one line naming both, in one process and with child
// processes, and every file stays as it was. The same runs with a free output
// name succeed.
TEST_F(DrapehueOutputs, AnOutputNeverReplacesAFileTheRunReads)
{
  struct Row
  {
    std::vector<std::string> inputs;
    std::string args;     // with OUT for the output options
    std::string refused;  // OUT that replaces a file the run reads
    std::string output;   // the output name it gives
    std::string replaced; // the file it would replace
    std::string free;     // OUT that works
  } rows[] = {
      {{"a.las"}, "-i a.las -image im.tif OUT", "-o im.tif", "im.tif", "im.tif", "-o out.las"},
      {{"a.las", "b.las"}, "-i a.las b.las -image im.tif OUT", "-o b.las", "b.las", "b.las", "-o out.las"},
      {{"a.las", "a_x.las"}, "-i a.las a_x.las -image im.tif OUT", "-odix _x", "a_x.las", "a_x.las", "-odix _y"},
      {{"a.las"}, "-i a.las OUT", "-o a.tif", "a.tif", "a.tif", "-o out.las"},  // the image beside the input
      {{"a.las", "b.las"}, "-lof list.txt -image im.tif OUT", "-o list.txt", "list.txt", "list.txt", "-o out.las"},
      {{"a.las"}, "-i a.las -image im.tif OUT", "-o im.tfw", "im.tfw", "im.tfw", "-o out.las"},  // the image's world file
      {{"a.las"}, "-i a.las OUT", "-o a.tfw", "a.tfw", "a.tfw", "-o out.las"},                  // and that of the image beside the input
      // standard input redirected from a file: the name a standard-input run
      // gives its output, or an explicit one
      {{"a.las", "output.las"}, "-stdin -image im.tif OUT", "-olas < output.las", "output.las", "standard input", "-olas < a.las"},
      {{"x.las"}, "-stdin -image im.tif OUT", "-o x.las < x.las", "x.las", "standard input", "-o y.las < x.las"},
      {{"a.las"}, "-i a.las -image im.tif -map_intensity map.txt OUT", "-o map.txt", "map.txt", "map.txt", "-o out.las"},  // a map an option reads
      // the layer file that -ilay reads beside an input: its own or, with
      // an '-o' name for the first input, the next input's
      {{"a.las"}, "-i a.las -ilay -image im.tif OUT", "-o a.lay", "a.lay", "a.lay", "-o out.las"},
      {{"a.las", "b.las"}, "-i a.las b.las -ilay -image im.tif OUT", "-o b.lay", "b.lay", "b.lay", "-o out.las"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    for (const char* run : {"", " -cores 2"})
    {
      const std::string folder = folder_with_inputs("replace" + std::to_string(k++), row.inputs);
      ASSERT_EQ(0, std::system(("cp " + image + " " + folder + "/im.tif && cp " + image + " " + folder + "/a.tif && printf 'a.las\\nb.las\\n' >" +
                                folder + "/list.txt && printf '1\\n0\\n0\\n-1\\n0\\n0\\n' > " + folder + "/im.tfw && cp " + folder + "/im.tfw " +
                                folder + "/a.tfw && printf '0 5\\n' > " + folder + "/map.txt").c_str()));
      if (row.args.find("-ilay") != std::string::npos)
      {
        std::string names;
        for (const std::string& input : row.inputs) names += " " + input;
        const Result lay = run_shell("cd " + folder + " && " + drapehue + " -i" + names + " -image im.tif -olay -quiet");
        ASSERT_EQ(0, lay.status) << lay.err;
      }
      const std::string before = snapshot(folder);
      std::string args = row.args;
      args.replace(args.find("OUT"), 3, row.refused);
      // a redirection stays at the end of the command line
      const auto command = [&](const std::string& a) {
        const size_t redirect = a.find(" <");
        return drapehue + " " + a.substr(0, redirect) + run + " -quiet" + (redirect == std::string::npos ? "" : a.substr(redirect));
      };
      const Result r = run_shell("cd " + folder + " && " + command(args));
      EXPECT_EQ(1, r.status) << args << run;
      const std::string line = "ERROR: output '" + row.output + "' would replace the input '" + row.replaced + "'\n";
      EXPECT_NE(std::string::npos, r.err.find(line)) << args << run << ": " << r.err;
      EXPECT_EQ(r.err.find("ERROR: "), r.err.rfind("ERROR: ")) << args << run << ": " << r.err;
      EXPECT_EQ(before, snapshot(folder)) << args << run;
      args = row.args;
      args.replace(args.find("OUT"), 3, row.free);
      const Result w = run_shell("cd " + folder + " && " + command(args));
      EXPECT_EQ(0, w.status) << args << run << ": " << w.err;
    }
  }
}

// A rerun over outputs that also have a second link (a copy made with
// 'cp -al') looks at the images that are missing as a rerun over outputs of
// one link does, not once per output: with the tiles in one folder (outputs
// written to another) and with each tile in a folder of its own (its output
// beside it, its missing image looked for there). The calls that look at
// files by name stay within half again of that rerun's (each output looking
// at every missing image, or at every folder that holds one, made them
// several times as many at 100 or 200 inputs, and quadratic in the inputs); the
// outputs are the same.
TEST_F(DrapehueOutputs, ARerunOverLinkedOutputsLooksAtMissingImagesOnce)
{
  if (run_shell("command -v strace >/dev/null").status != 0) GTEST_SKIP() << "strace is not installed";
  const struct
  {
    const char* layout;
    std::string make, command, outputs;
  } rows[] = {
      {"one folder",
       "mkdir -p tiles out && for i in $(seq -w 1 200); do cp " + work + "/points.las tiles/t$i.las; case $i in *[02468]) cp " +
           image + " tiles/t$i.tif;; esac; done",
       drapehue + " -i 'tiles/*.las' -odir out -olas -quiet 2>/dev/null", "out"},
      {"a folder per tile",
       "mkdir -p tiles && for i in $(seq -w 101 200); do mkdir tiles/d$i && cp " + work +
           "/points.las tiles/d$i/t$i.las && echo tiles/d$i/t$i.las >> list.txt; case $i in *[02468]) cp " + image +
           " tiles/d$i/t$i.tif;; esac; done",
       drapehue + " -lof list.txt -odix _1 -olas -quiet 2>/dev/null", "tiles"},
  };
  for (const auto& row : rows)
  {
    const std::string folder = work + "/linked";
    ASSERT_EQ(0, run_shell("rm -rf " + folder + " && mkdir -p " + folder + " && cd " + folder + " && " + row.make).status);
    ASSERT_EQ(0, run_shell("cd " + folder + " && " + row.command + " && cp -r " + row.outputs + " first").status);
    // the calls that look at a file by its name, in a rerun
    const auto calls = [&](const std::string& trace) {
      const Result r = run_shell("cd " + folder + " && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + trace +
                                 " -e trace=stat,lstat,newfstatat,statx " + row.command + " && wc -l < " + trace + " > " +
                                 trace + ".count");
      EXPECT_EQ(0, r.status) << row.layout << ": " << r.err;
      return atol(read_file(folder + "/" + trace + ".count").c_str());
    };
    const long single = calls("single.txt");
    ASSERT_EQ(0, run_shell("cd " + folder + " && cp -al " + row.outputs + " links").status);
    const long linked = calls("linked.txt");
    EXPECT_GT(single, 0) << row.layout;
    EXPECT_LT(linked, single * 3 / 2) << row.layout << ": single links: " << single << " calls, two links: " << linked;
    EXPECT_EQ(0, run_shell("diff -r " + folder + "/first " + folder + "/" + row.outputs).status) << row.layout;
    EXPECT_EQ(0, run_shell("diff -r " + folder + "/first " + folder + "/links").status) << row.layout;
  }
}

// A neighbour whose name holds a line break would be split in two by the job
// list of a buffered run: the run is refused before any child starts.
TEST_F(DrapehueOutputs, NamesTheJobListCannotCarryAreRefused)
{
  const std::string folder = folder_with_inputs("newline", {"a.las"});
  ASSERT_EQ(0, std::system(("cp " + work + "/points.las \"" + folder + "/$(printf 'b\\nc.las')\"").c_str()));
  const Result r = run_shell("cd " + folder + " && " + drapehue + " -i a.las \"$(printf 'b\\nc.las')\" -image " + image +
                         " -buffered 10 -cores 2 -quiet");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("ERROR: cannot hand the file name 'b\nc.las' to child processes in a list of files")) << r.err;
  EXPECT_EQ("a.las b\nc.las", joined(listing(folder)));
}

// A cut that leaves no name is refused with exit code 1 and nothing written,
// in one process and with -cores: an '-o' name cut before or after it is
// given, a name derived from an input (the only one, or a later one of two),
// and one whose appendix holds a folder, so that the file name itself would
// be only its extension, also without a cut (the folder of -odir then
// takes a file named only ".las"). The twins: a cut that leaves a name
// writes that name, and so does a cut of the whole stem followed by an
// appendix (cut, then appendix), or an appendix with a file name after its
// folder.
TEST_F(DrapehueOutputs, ACutThatLeavesNoNameIsRefusedBeforeAnythingIsWritten)
{
  const struct
  {
    std::vector<std::string> inputs;
    std::string options, refusal, written; // refusal: what the message says ("" for a twin)
  } rows[] = {
      {{"a.las"}, "-i a.las -o q.las -ocut 3", "cutting 3 characters from 'q.las'", ""},
      {{"a.las", "b.las"}, "-i a.las b.las -ocut 1 -o q.las", "cutting 1 characters from 'q.las'", ""},
      {{"ab.las"}, "-i ab.las -ocut 5", "cutting 5 characters from 'ab.las'", ""},
      {{"abcd.las", "ab.las"}, "-i abcd.las ab.las -ocut 2", "cutting 2 characters from 'ab.las'", ""},
      {{"ab.las"}, "-i ab.las -ocut 2 -olas", "cutting 2 characters from 'ab.las'", ""},
      // an appendix that holds a folder leaves the file name only its extension
      {{"ab.las", "abcd.las"}, "-i ab.las abcd.las -ocut 2 -odix ./", "cutting 2 characters from 'ab.las'", ""},
      {{"a.las"}, "-i a.las -o ab.las -ocut 2 -odix ./", "cutting 2 characters from 'ab.las'", ""},
      {{"ab.las", "abcd.las"}, "-i ab.las abcd.las -ocut 2 -odix _c -olas", "", "_c.las ab_c.las"},
      {{"a.las"}, "-i a.las -o ab.las -ocut 2 -odix _c", "", "_c.las"},
      {{"a.las"}, "-i a.las -o qqqq.las -ocut 3", "", "q.las"},
      {{"ab.las"}, "-i ab.las -ocut 2 -odix ./x", "", "x.las"},
      {{"abcd.las", "xyzw.las"}, "-i abcd.las xyzw.las -ocut 2", "", "ab.las xy.las"},
      {{"a.las"}, "-i a.las -odir . -odix x/ -olas", "appending 'x/' to 'a.las'", ""},
      {{"a.las", "b.las"}, "-i a.las b.las -odir . -odix x/ -olas", "appending 'x/' to 'a.las'", ""},
      {{"a.las"}, "-i a.las -o q.las -odix ./", "appending './' to 'q.las'", ""},
      {{"a.las"}, "-i a.las -odir . -odix x/y -olas", "", "y.las"},
      {{"a.las", "b.las"}, "-i a.las b.las -odix _x -olas", "", "a_x.las b_x.las"},
  };
  int k = 0;
  for (const auto& row : rows)
  {
    for (const char* cores : {"", " -cores 2"})
    {
      const std::string folder = folder_with_inputs("cut" + std::to_string(k++), row.inputs);
      const std::string before = joined(listing(folder));
      const Result r = run_shell("cd " + folder + " && " + drapehue + " " + row.options + " -image " + image + cores + " -quiet");
      if (row.refusal.empty())
      {
        EXPECT_EQ(0, r.status) << row.options << cores << "\n" << r.err;
        for (const std::string& name : {row.written.substr(0, row.written.find(' ')), row.written.substr(row.written.rfind(' ') + 1)})
          EXPECT_GT(read_file(folder + "/" + name).size(), 1000u) << row.options << cores << ": " << name;
        continue;
      }
      EXPECT_EQ(1, r.status) << row.options << cores;
      EXPECT_NE(std::string::npos, r.err.find("ERROR: " + row.refusal + " leaves no file name\n")) << row.options << cores << "\n" << r.err;
      EXPECT_EQ(before, joined(listing(folder))) << row.options << cores;
    }
  }
}

// SIGTERM or SIGINT to a run with children: the children are stopped and
// awaited, the job list is removed, and the run ends by the signal. Their
// outputs are FIFOs that nobody reads, so the children wait until stopped.
// (Inputs that are FIFOs would be refused: a buffered run reads each of its
// files more than once.)
TEST_F(DrapehueOutputs, TerminationStopsTheChildrenAndRemovesTheJobList)
{
  for (int signal_number : {SIGTERM, SIGINT})
  {
    const std::string folder = folder_with_inputs("signal" + std::to_string(signal_number), {"p1.las", "p2.las"});
    ASSERT_EQ(0, std::system(("mkdir -p " + folder + "/temp " + folder + "/out").c_str()));
    ASSERT_EQ(0, mkfifo((folder + "/out/p1.las").c_str(), 0600));
    ASSERT_EQ(0, mkfifo((folder + "/out/p2.las").c_str(), 0600));
    // (outputs in a folder of their own: outputs that would be their inputs are refused before any child starts)
    const std::vector<std::string> argv = {"drapehue", "-i", folder + "/p1.las", folder + "/p2.las", "-image", image, "-odir", folder + "/out",
                                           "-buffered", "10", "-temp_files", folder + "/temp", "-cores", "2", "-quiet"};
    int error = 0;
    const pid_t parent = platform::spawn_program(drapehue, argv, {}, &error);
    ASSERT_GT(parent, 0) << error;
    // wait (generously, machines may be loaded) until both children run
    std::vector<pid_t> children;
    for (int i = 0; i < 12000 && children.size() < 2; i++)
    {
      children = children_of(parent);
      if (children.size() < 2) usleep(10000);
    }
    ASSERT_EQ(2u, children.size());
    EXPECT_EQ(2u, listing(folder + "/temp").size()) << "the job list and the neighbour list of the buffered run";
    kill(parent, signal_number);
    int status = 0;
    ASSERT_EQ(parent, waitpid(parent, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ("", joined(listing(folder + "/temp")));
    for (pid_t child : children)
    {
      const bool gone = (kill(child, 0) != 0);
      EXPECT_TRUE(gone) << "child " << child << " still runs";
      if (!gone) kill(child, SIGKILL);
    }
  }
}

// Standard output and -nil: children that run one after the other (-cpu64)
// write to standard output what one process writes; children running at once
// cannot share it, so that run is refused; with -nil no child writes a file.
TEST_F(DrapehueOutputs, StandardOutputAndNilReachTheChildren)
{
  const std::string folder = folder_with_inputs("stdout", {"a.las", "b.las"});
  const std::string run = "cd " + folder + " && " + drapehue + " -i a.las b.las -image " + image + " -quiet ";
  ASSERT_EQ(0, run_shell(run + "-stdout -otxt -oparse xyzRGB > one.txt").status);
  const Result cpu64 = run_shell(run + "-stdout -otxt -oparse xyzRGB -cpu64 > cpu64.txt");
  ASSERT_EQ(0, cpu64.status) << cpu64.err;
  EXPECT_GT(read_file(folder + "/one.txt").size(), 1000u);
  EXPECT_TRUE(read_file(folder + "/one.txt") == read_file(folder + "/cpu64.txt"));
  const Result shared = run_shell(run + "-stdout -cores 2 > shared.las");
  EXPECT_EQ(1, shared.status);
  EXPECT_NE(std::string::npos, shared.err.find("ERROR: children running at once cannot share standard output")) << shared.err;
  const Result nil = run_shell(run + "-nil -cores 2");
  EXPECT_EQ(0, nil.status) << nil.err;
  EXPECT_EQ("a.las b.las cpu64.txt one.txt shared.las", joined(listing(folder)));
}

// A filter keeps fewer points than the input holds: standard output
// redirected to a file gets the header of a named output (the count and the
// box of the points written), for drapehue and lascopy alike; a pipe, which
// cannot seek back to the header, is not completed.
TEST_F(DrapehueOutputs, StandardOutputRedirectedToAFileGetsTheHeaderOfANamedOutput)
{
  const std::string folder = folder_with_inputs("stdout_header", {"a.las"});
  const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
  // the points in the western half
  const Result half = run_shell(std::string(QUORVANE_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + QUORVANE_SOURCE_DIR +
                                "/tests/fixtures'); import lasfile; h = lasfile.read('" + folder + "/a.las').header; "
                                "print((h['min_x'] + h['max_x']) / 2)\" > " + folder + "/half.txt");
  ASSERT_EQ(0, half.status) << half.err;
  const std::string middle = read_file(folder + "/half.txt");
  const std::string filter = " -drop_x_above " + middle.substr(0, middle.find('\n'));
  const std::string runs[] = {
      drapehue + " -i a.las -image " + image + " -quiet" + filter,
      lascopy + " -i a.las" + filter,
  };
  for (const std::string& run : runs)
  {
    const std::string cd = "cd " + folder + " && ";
    const Result named = run_shell(cd + run + " -o named.las");
    ASSERT_EQ(0, named.status) << run << "\n" << named.err;
    const Result redirected = run_shell(cd + run + " -stdout -olas > redirected.las");
    ASSERT_EQ(0, redirected.status) << run << "\n" << redirected.err;
    const std::string reference = read_file(folder + "/named.las");
    EXPECT_GT(reference.size(), 1000u);
    EXPECT_LT(reference.size(), read_file(folder + "/a.las").size());
    EXPECT_TRUE(reference == read_file(folder + "/redirected.las")) << run;
    const Result piped = run_shell(cd + run + " -stdout -olas | cat > piped.las");
    ASSERT_EQ(0, piped.status) << run << "\n" << piped.err;
    EXPECT_EQ(piped.err.find("cannot update header.\n"), std::string::npos) << run << "\n" << piped.err;
    EXPECT_EQ(read_file(folder + "/piped.las").size(), reference.size()) << run;
  }
}

// Standard output that shares its descriptor with other bytes: the completed
// header and the BIN count land in the bytes the output wrote (after a
// prefix, a second run after the first, a longer file opened for reading and
// writing keeps its bytes after the output), and a descriptor opened for
// appending receives what a pipe receives.
TEST_F(DrapehueOutputs, StandardOutputPatchesOnlyTheBytesItWrote)
{
  const std::string folder = folder_with_inputs("stdout_shared", {"a.las"});
  const std::string cd = "cd " + folder + " && ";
  for (const char* format : {" -olas", " -obin"})
  {
    SCOPED_TRACE(format);
    const std::string all = drapehue + " -i a.las -image " + image + " -quiet" + format;
    const std::string half = all + " -keep_every_nth 2";
    ASSERT_EQ(0, run_shell(cd + half + " -o named.out").status);
    ASSERT_EQ(0, run_shell(cd + all + " -o all.out").status);
    const std::string named = read_file(folder + "/named.out");
    ASSERT_GT(named.size(), 1000u);
    const std::string longer(named.size() + 5000, 'x');
    ASSERT_TRUE(testfiles::write_file(folder + "/longer.out", longer));
    ASSERT_EQ(0, run_shell(cd + half + " -stdout 1<> longer.out").status);
    EXPECT_TRUE(read_file(folder + "/longer.out") == named + longer.substr(named.size()));
    ASSERT_EQ(0, run_shell(cd + "{ printf abc; " + half + " -stdout; " + all + " -stdout; printf xyz; } > two.out").status);
    EXPECT_TRUE(read_file(folder + "/two.out") == "abc" + named + read_file(folder + "/all.out") + "xyz");
    ASSERT_EQ(0, run_shell(cd + half + " -stdout | cat > piped.out").status);
    // (a BIN count that cannot be patched there fails the run)
    ASSERT_EQ(std::string(format) == " -obin" ? 1 : 0, run_shell(cd + "printf abc > appended.out && " + half + " -stdout >> appended.out").status);
    EXPECT_TRUE(read_file(folder + "/appended.out") == "abc" + read_file(folder + "/piped.out"));
  }
}

// Standard input has no name: its output is named "output" with the format's
// extension, in the -odir folder when one is given, and holds what a named
// output of the same run holds.
TEST_F(DrapehueOutputs, StandardInputIsNamedOutput)
{
  const std::string folder = folder_with_inputs("stdin", {"a.las"});
  ASSERT_EQ(0, std::system(("mkdir -p '" + folder + "/sub'").c_str()));
  const std::string pipe = "cd " + folder + " && cat a.las | " + drapehue + " -stdin -image " + image + " -quiet ";
  const struct
  {
    const char* options;
    const char* output;
    const char* named; // the same run with an output name
  } rows[] = {
      {"", "output.las", "-o named.las"},
      {"-odir sub -otnx", "sub/output.tnx", "-o named.tnx"},
  };
  for (const auto& row : rows)
  {
    const Result named = run_shell(pipe + row.named);
    ASSERT_EQ(0, named.status) << named.err;
    const std::string reference = read_file(folder + "/" + std::string(row.named).substr(3));
    EXPECT_GT(reference.size(), 1000u);
    // piped, and redirected from a file that the output does not replace
    for (const std::string& run : {pipe + row.options, "cd " + folder + " && " + drapehue + " -stdin -image " + image + " -quiet " + row.options + " < a.las"})
    {
      ASSERT_EQ(0, std::system(("rm -f '" + folder + "/" + row.output + "'").c_str()));
      const Result r = run_shell(run);
      EXPECT_EQ(0, r.status) << run << "\n" << r.err;
      EXPECT_TRUE(read_file(folder + "/" + row.output) == reference) << run;
    }
  }
  EXPECT_EQ("a.las named.las named.tnx output.las sub", joined(listing(folder)));
  EXPECT_EQ("output.tnx", joined(listing(folder + "/sub")));
}

// An output whose write fails is removed only when it is a regular file: a
// link (here to /dev/full, in one process and under -cores) and a FIFO whose
// reader goes away (SIGPIPE ignored: the write fails) stay as they were. The
// twin: a regular output that does not fit (SIGXFSZ ignored) is removed.
TEST_F(DrapehueOutputs, AFailedWriteKeepsTheLinkOrFifoGivenAsOutput)
{
  const std::string big = work + "/big.las";
  const Result made = run_shell(std::string(QUORVANE_PYTHON) + " " + QUORVANE_SOURCE_DIR + "/tests/fixtures/drape_oracle.py make " + big + " " +
                                image + " --format 1 --version 2 --count 100000 --extra 0 >/dev/null");
  ASSERT_EQ(0, made.status) << made.err;
  const std::string colour = " -image " + image + " -quiet -odir o -olas";
  struct Row
  {
    std::string setup, command, kept;  // kept: the output's kind afterwards ("" gone)
  } rows[] = {
      {"ln -s /dev/full o/a.las", drapehue + " -i a.las" + colour, "link"},
      {"ln -s /dev/full o/a.las && ln -s /dev/full o/b.las", drapehue + " -i a.las b.las -cores 2" + colour, "link"},
      // the reader takes one byte and leaves: the rest cannot go into the pipe
      {"cp " + big + " a.las && mkfifo o/a.las", "{ head -c 1 o/a.las >/dev/null 2>&1 & } && trap '' PIPE && " + drapehue + " -i a.las" + colour,
       "fifo"},
      {"", "trap '' XFSZ && ulimit -f 1 && " + drapehue + " -i a.las" + colour, ""},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.setup + " | " + row.command);
    const std::string folder = folder_with_inputs("kept" + std::to_string(k++), {"a.las", "b.las"});
    ASSERT_EQ(0, run_shell("cd " + folder + " && mkdir o" + (row.setup.empty() ? "" : " && " + row.setup)).status);
    const Result r = run_shell("cd " + folder + " && " + row.command);
    // a reader of the FIFO that still waits for a writer is let go
    const int release = open((folder + "/o/a.las").c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("ERROR: writing 'o/")) << r.err;
    for (const char* output : {"a.las", "b.las"})
    {
      if (std::string(output) == "b.las" && row.setup.find("o/b.las") == std::string::npos) continue;
      const std::string path = folder + "/o/" + output;
      struct stat st;
      const bool present = lstat(path.c_str(), &st) == 0;
      if (row.kept.empty())
      {
        EXPECT_FALSE(present) << output;
        continue;
      }
      ASSERT_TRUE(present) << output;
      EXPECT_TRUE(row.kept == "link" ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode)) << output;
      if (row.kept != "link") continue;
      char target[64] = "";
      const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
      EXPECT_EQ("/dev/full", std::string(target, n > 0 ? (size_t)n : 0)) << output;
    }
  }
}
