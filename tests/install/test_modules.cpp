// The programs link none of the window's, GeoTIFF's or ERDAS IMAGINE's
// libraries: those live in modules loaded on first use. A batch run works
// where no module can be found; a run that needs a module says which one.
#include <gtest/gtest.h>

#include "../support/testfiles.hpp"
#include "../support/testrun.hpp"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

const std::string build = QUORVANE_BINARY_DIR;
const std::string built_sylvagrid = build + "/tools/sylvagrid/sylvagrid";
const std::string built_drapehue = build + "/tools/drapehue/drapehue";

std::string lower(std::string s)
{
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

// The shared objects `ldd` lists for a program, one name per line.
std::string ldd(const std::string& program, const std::string& scratch)
{
  const std::string out = scratch + "/ldd.txt";
  EXPECT_EQ(std::system(("ldd " + program + " > " + out).c_str()), 0) << program;
  return testfiles::read_file(out);
}

TEST(Modules, ProgramsLinkNoWindowOrImageLibraries)
{
  testfiles::ScratchDir dir("install");
  ASSERT_FALSE(dir.path().empty());
  const char* forbidden[] = {"libgl.", "libglu.", "libglut", "libglx", "libx11", "libxcb", "libgdal", "libtiff", "libgeotiff",
                             "libproj", "libcurl"};
  for (const std::string& program : {built_sylvagrid, built_drapehue})
  {
    const std::string listed = ldd(program, dir.path());
    ASSERT_NE(listed.find("libc.so"), std::string::npos) << listed;
    const std::string names = lower(listed);
    for (const char* name : forbidden) EXPECT_EQ(names.find(name), std::string::npos) << program << " links " << name << ":\n" << listed;
  }
}

// Each program copied alone into a folder with no lib/quorvane near it.
class ModulesHidden : public ::testing::Test
{
protected:
  void SetUp() override
  {
    work = testfiles::make_temp_dir("modules");
    ASSERT_FALSE(work.empty());
    ASSERT_EQ(platform::run_and_wait({"mkdir", "-p", work + "/a/b/c/bin"}), 0);
    sylvagrid = work + "/a/b/c/bin/sylvagrid";
    drapehue = work + "/a/b/c/bin/drapehue";
    ASSERT_EQ(platform::run_and_wait({"cp", built_sylvagrid, built_drapehue, work + "/a/b/c/bin/"}), 0);
    las = work + "/tile.las";
    ASSERT_EQ(testfiles::run_python({testfiles::forest_maker(), las, "--points", "3000", "--width", "40",
                                     "--height", "30", "--origin", "1000", "1975"}),
              0);
  }
  void TearDown() override
  {
    if (!work.empty()) platform::run_and_wait({"rm", "-rf", work});
  }
  // Runs a command line (program and arguments) with its standard error in err.
  int run(const std::string& command, std::string* err)
  {
    const std::string log = work + "/stderr.txt";
    const int status = std::system((command + " 2> " + log).c_str());
    *err = testfiles::read_file(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string work, sylvagrid, drapehue, las;
};

TEST_F(ModulesHidden, BatchRunsNeedNoModuleAndGiveTheSameFiles)
{
  std::string err;
  // rasters in a format of the program itself, by both copies
  for (const std::string& program : {sylvagrid, built_sylvagrid})
  {
    const std::string out = work + (program == sylvagrid ? "/hidden.asc" : "/built.asc");
    EXPECT_EQ(run(program + " -i " + las + " -step 10 -max -o " + out, &err), 0) << err;
  }
  const std::string hidden = testfiles::read_file(work + "/hidden_max.asc");
  EXPECT_FALSE(hidden.empty());
  EXPECT_EQ(hidden, testfiles::read_file(work + "/built_max.asc"));

  // points coloured from a PNG image
  ASSERT_EQ(testfiles::run_python({testfiles::fixture_script("make_drape_images.py"), work, "rgb8.png"}), 0);
  for (const std::string& program : {drapehue, built_drapehue})
  {
    const std::string out = work + (program == drapehue ? "/hidden.las" : "/built.las");
    EXPECT_EQ(run(program + " -i " + las + " -image " + work + "/rgb8.png -o " + out, &err), 0) << err;
  }
  const std::string coloured = testfiles::read_file(work + "/hidden.las");
  EXPECT_FALSE(coloured.empty());
  EXPECT_EQ(coloured, testfiles::read_file(work + "/built.las"));
}

TEST_F(ModulesHidden, RunsNeedingAModuleNameItAndFail)
{
  const std::string reason = "': not found next to the program or in a lib/quorvane folder above it\n";
  struct Row
  {
    std::string command;
    const char* module;
    const char* output; // must not be left behind ("" for none)
  };
  const Row rows[] = {
      {sylvagrid + " -i " + las + " -step 10 -max -otif -odir " + work, "libquorvane_tiff.so", "tile_max.tif"},
      {sylvagrid + " -i " + las + " -step 10 -max -o " + work + "/out.img", "libquorvane_img.so", "out_max.img"},
      {drapehue + " -i " + las + " -image " + work + "/missing.tif -o " + work + "/out.las", "libquorvane_tiff.so", "out.las"},
      {sylvagrid + " -i " + las + " -step 10 -max -gui", "libsylvagrid_window.so", ""},
      {drapehue + " -i " + las + " -image x.png -gui", "libdrapehue_window.so", ""},
  };
  for (const Row& row : rows)
  {
    std::string err;
    EXPECT_EQ(run(row.command, &err), 1) << row.command << "\n" << err;
    const std::string message = std::string("ERROR: cannot load module '") + row.module + reason;
    EXPECT_NE(err.find(message), std::string::npos) << row.command << "\n" << err;
    if (*row.output)
    {
      EXPECT_FALSE(platform::file_exists((work + "/" + row.output).c_str())) << row.output;
    }
  }
}

// Where the last segment that the system's loader maps ends in a shared
// object, as binutils' readelf lists its program headers; 0 when unknown.
uint64_t loaded_part_end(const std::string& module)
{
  std::string out;
  EXPECT_EQ(testfiles::run_program({"readelf", "-lW", module}, &out), 0) << module;
  std::istringstream lines(out);
  std::string line;
  uint64_t end = 0;
  while (std::getline(lines, line))
  {
    std::istringstream fields(line);
    std::string type, offset, virtual_address, physical_address, file_size;
    if (!(fields >> type >> offset >> virtual_address >> physical_address >> file_size) || type != "LOAD") continue;
    end = std::max(end, (uint64_t)(std::stoull(offset, nullptr, 16) + std::stoull(file_size, nullptr, 16)));
  }
  return end;
}

// A module cut short, as an interrupted copy of an installation leaves it,
// is refused by name with exit 1: the system's loader would map the missing
// pages and end the program by SIGBUS. Cut in its loaded part (from its
// second page to its last loaded byte) or after it; the whole module copied
// to the same place works and gives what the build tree's programs give.
TEST_F(ModulesHidden, ModulesCutShortAreRefusedByName)
{
  const std::string lib = work + "/a/b/c/lib/quorvane/";
  ASSERT_EQ(platform::run_and_wait({"mkdir", "-p", lib, work + "/built"}), 0);
  ASSERT_EQ(testfiles::run_python({testfiles::fixture_script("make_drape_images.py"), work, "rgb16.img"}), 0);
  struct Row
  {
    const char* module;
    uint64_t inside_cut;               // a cut well inside the loaded part
    std::string program, built_program; // the copy and the build tree's own
    std::vector<std::string> args;      // the output (file or folder) follows
    std::string to, built_to;           // the output of the copy and of the build tree's program
    std::string made, built_made;       // the file each makes
  };
  const Row rows[] = {
      {"libquorvane_img.so", 70000, drapehue, built_drapehue, {"-i", las, "-image", work + "/rgb16.img", "-o"},
       work + "/out.las", work + "/built/out.las", work + "/out.las", work + "/built/out.las"},
      {"libquorvane_tiff.so", 100000, sylvagrid, built_sylvagrid, {"-i", las, "-step", "10", "-max", "-otif", "-odir"},
       work, work + "/built", work + "/tile_max.tif", work + "/built/tile_max.tif"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.module);
    const std::string whole = testfiles::read_file(build + "/lib/quorvane/" + row.module);
    const uint64_t loaded = loaded_part_end(build + "/lib/quorvane/" + row.module);
    ASSERT_LT(row.inside_cut, loaded);
    ASSERT_LT(loaded, whole.size());
    std::vector<std::string> command = {row.program};
    command.insert(command.end(), row.args.begin(), row.args.end());
    command.push_back(row.to);
    const std::string message =
        std::string("ERROR: cannot load module '") + row.module + "': " + lib + row.module + " is incomplete: ";
    const uint64_t cuts[] = {4096, row.inside_cut, loaded - 1, loaded, whole.size() - 1};
    for (const uint64_t cut : cuts)
    {
      SCOPED_TRACE(cut);
      ASSERT_TRUE(testfiles::write_file(lib + row.module, whole.substr(0, cut)));
      std::string err;
      EXPECT_EQ(testfiles::run_program(command, nullptr, &err), 1) << err;
      EXPECT_NE(err.find(message), std::string::npos) << err;
      EXPECT_FALSE(platform::file_exists(row.made.c_str()));
    }
    ASSERT_TRUE(testfiles::write_file(lib + row.module, whole));
    std::string err;
    EXPECT_EQ(testfiles::run_program(command, nullptr, &err), 0) << err;
    command[0] = row.built_program;
    command.back() = row.built_to;
    EXPECT_EQ(testfiles::run_program(command, nullptr, &err), 0) << err;
    const std::string made = testfiles::read_file(row.made);
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(made, testfiles::read_file(row.built_made));
  }
}

} // namespace
