// A symbolic link at a raster's name is the file the link leads to, also
// when that file does not exist yet: the plan of the run compares it with
// every other raster by that file, in one process and with -cores.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace sylvagrid_run;

namespace
{
bool is_link(const std::string& name)
{
  struct stat st;
  return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// a folder with two tiles, a.las and b.las, and the link the setup makes
std::string two_tiles_linked(const std::string& name, const std::string& setup)
{
  const std::string dir = fresh_dir(name);
  make_forest(dir, "a.las", 2000, 1);
  make_forest(dir, "b.las", 2000, 2);
  EXPECT_EQ(0, run("cd " + dir + " && " + setup));
  return dir;
}
} // namespace

// a_max.asc leads to b_max.asc, which b.las writes: the run is refused before
// anything is written (before, a's raster went into b_max.asc and b's then
// replaced it or was refused). A link to a name no other raster has is
// written through, with the raster that one process writes without the link.
TEST(SylvagridOutputs, ALinkAtARasterNameIsTheFileItLeadsTo)
{
  const std::string reference = two_tiles_linked("links_reference", "true");
  ASSERT_EQ(0, run("cd " + reference + " && " + program + " -i a.las b.las -max -step 5 -oasc"));
  int k = 0;
  for (const char* cores : {"", " -cores 2"})
  {
    const std::string refused = two_tiles_linked("links_refused" + std::to_string(k), "ln -s b_max.asc a_max.asc && mkdir d && ln -s b_max.asc d/a_max.asc");
    for (const char* options : {"", " -odir d"})
    {
      const std::string before = "ls -AR " + refused + " > " + refused + "/../listing" + std::to_string(k);
      ASSERT_EQ(0, run(before));
      std::string err;
      EXPECT_EQ(1, run("cd " + refused + " && " + program + " -i a.las b.las -max -step 5 -oasc" + options + cores, &err)) << options << cores;
      EXPECT_NE(std::string::npos, err.find("would both be written to")) << options << cores << "\n" << err;
      EXPECT_EQ(0, run("ls -AR " + refused + " | cmp - " + refused + "/../listing" + std::to_string(k))) << options << cores;
    }
    EXPECT_TRUE(is_link(refused + "/a_max.asc"));

    const std::string through = two_tiles_linked("links_through" + std::to_string(k), "mkdir far && ln -s far/a_out.asc a_max.asc");
    std::string err;
    EXPECT_EQ(0, run("cd " + through + " && " + program + " -i a.las b.las -max -step 5 -oasc" + cores, &err)) << cores << "\n" << err;
    EXPECT_TRUE(is_link(through + "/a_max.asc"));
    EXPECT_EQ(0, run("cmp " + through + "/far/a_out.asc " + reference + "/a_max.asc")) << cores;
    EXPECT_EQ(0, run("cmp " + through + "/b_max.asc " + reference + "/b_max.asc")) << cores;
    k++;
  }
}
