// sylvagrid's raster names under the multi-core runner: every input gets the
// names one process gives it, and two inputs never race for one name.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

using namespace sylvagrid_run;

namespace
{
// A fresh folder with two small tiles side by side (t0.las, t1.las).
std::string two_tiles(const std::string& name)
{
  const std::string dir = fresh_dir(name);
  for (int i = 0; i < 2; i++)
  {
    EXPECT_EQ(0, run(python + " " + forest_maker + " " + dir + "/t" + std::to_string(i) + ".las --points 2000 --width 100 --height 100 --seed " +
                     std::to_string(i + 1) + " --origin " + std::to_string(500000 + 100 * i) + " 5400000 --epsg 32632 >/dev/null"));
  }
  return dir;
}
} // namespace

// One process and -cores 2 write the same rasters, byte for byte: an '-o'
// name goes to the first input, the other derives its own; the separator of
// XYZ rasters reaches every child.
TEST(SylvagridOutputs, CoresGiveEveryInputTheRastersOfOneProcess)
{
  struct Row
  {
    const char* options;
    const char* files; // the rasters of one process (beside their projection files)
  } rows[] = {
      {"-o named.asc", "named_max.asc named_p95.asc t1_max.asc t1_p95.asc"},
      {"-o named.asc -odix _x", "named_x_max.asc named_x_p95.asc t1_x_max.asc t1_x_p95.asc"},
      {"-oxyz -osep semicolon", "t0_max.xyz t0_p95.xyz t1_max.xyz t1_p95.xyz"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    const std::string dir = two_tiles("outputs_names" + std::to_string(k++));
    for (const char* run_name : {"one", "two"})
    {
      const std::string out = dir + "/" + run_name;
      ASSERT_EQ(0, run("mkdir -p " + out + " && cp " + dir + "/t0.las " + dir + "/t1.las " + out));
      std::string err;
      ASSERT_EQ(0, run("cd " + out + " && " + program + " -i t0.las t1.las -step 10 -max -p 95 -no_kml -no_world_file " + row.options +
                           (std::string(run_name) == "two" ? " -cores 2" : ""),
                       &err))
          << row.options << "\n" << err;
    }
    std::string listing;
    ASSERT_EQ(0, run("cd " + dir + "/one && ls | grep -v -e '^t[01].las$' -e '[.]prj$' | tr '\\n' ' ' > ../listing.txt"));
    EXPECT_EQ(std::string(row.files) + " ", read_file(dir + "/listing.txt")) << row.options;
    EXPECT_EQ(0, run("diff -r " + dir + "/one " + dir + "/two")) << row.options;
  }
}

// Two inputs that the naming options give one raster name are refused, in one
// process and with -cores, before any raster is written.
TEST(SylvagridOutputs, TwoInputsWithOneRasterNameAreRefused)
{
  const std::string dir = two_tiles("outputs_collide");
  ASSERT_EQ(0, run("mkdir -p " + dir + "/a " + dir + "/b " + dir + "/out && cp " + dir + "/t0.las " + dir + "/a/t.las && cp " + dir +
                   "/t1.las " + dir + "/b/t.las"));
  struct Row
  {
    std::string inputs, options, name;
  } rows[] = {
      {"a/t.las b/t.las", "-odir out", "out/t.asc"},
      {"t0.las t1.las", "-o t1.asc", "t1.asc"},
  };
  for (const Row& row : rows)
  {
    for (const char* cores : {"", " -cores 2"})
    {
      std::string err;
      EXPECT_EQ(1, run("cd " + dir + " && " + program + " -i " + row.inputs + " -step 10 -max " + row.options + cores, &err)) << row.options;
      EXPECT_NE(std::string::npos, err.find("would both be written to '" + row.name + "'")) << err;
      EXPECT_EQ(0, run("test -z \"$(find " + dir + " -name '*.asc')\"")) << row.options << cores;
    }
  }
}
