// sylvagrid runs whose rasters do not fit: a limit on the size of every file
// it writes (SIGXFSZ ignored, so that a write past the limit fails as on a
// full disk) lets the rasters of a small tile through and stops those of a
// large one. Whatever the format, and whether the writer reports the failed
// write itself or a library ends the program, the run exits with 1 and leaves
// none of the large tile's rasters, side files or spill files behind; the
// small tile's finished rasters stay as a run with room writes them, and GDAL
// reads all cells of every raster that is left.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

using namespace sylvagrid_run;

namespace
{
// The files of a folder, sorted.
std::set<std::string> listing(const std::string& dir)
{
  std::set<std::string> names;
  for (const std::string& path : platform::expand_wildcards(dir + "/*"))
  {
    const size_t slash = path.find_last_of('/');
    names.insert(path.substr(slash + 1));
  }
  return names;
}

bool is_raster(const std::string& name)
{
  for (const char* extension : {".tif", ".png", ".jpg", ".img", ".asc"})
  {
    const size_t n = strlen(extension);
    if (name.size() > n && name.compare(name.size() - n, n, extension) == 0) return true;
  }
  return false;
}

// sylvagrid with its options, each file it writes limited to 24 KB.
std::string limited(const std::string& options)
{
  return "trap '' XFSZ; ulimit -f 48; exec " + program + " " + options;
}
} // namespace

TEST(SylvagridFailedWrites, ARunThatEndsWithAnErrorLeavesOnlyFinishedRasters)
{
  const std::string dir = fresh_dir("failed_writes");
  make_forest(dir, "small.las", 1500, 1, "--width 20 --height 20 --origin 500000 5400000");
  make_forest(dir, "big.las", 60000, 2, "--width 300 --height 300 --origin 500100 5400000");
  const std::string metrics = " -step 1 -max -p 50 95 ";
  struct Row
  {
    std::string options;
    bool keeps_small;  // the small tile's rasters are finished before the failure
  } rows[] = {
      // the library reports the failed write and the writer ends the program
      {"-i small.las big.las" + metrics + "-opng", true},
      // the library ends the program from inside
      {"-i small.las big.las" + metrics + "-ojpg", true},
      {"-i small.las big.las" + metrics + "-oimg", true},
      // every tile and its spill file, beside the tiles
      {"-i big.las -step 1 -max -tiling_ns tl 100 -otif", false},
      // writers that remove their raster themselves
      {"-i small.las big.las" + metrics + "-otif", true},
      {"-i small.las big.las" + metrics + "-oasc", true},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.options);
    const std::string ref = dir + "/ref" + std::to_string(k), out = dir + "/out" + std::to_string(k);
    k++;
    ASSERT_EQ(0, run("mkdir " + ref + " " + out + " && cp " + dir + "/small.las " + dir + "/big.las " + ref + " && cp " + dir +
                     "/small.las " + dir + "/big.las " + out));
    std::string err;
    ASSERT_EQ(0, run("cd " + ref + " && " + program + " " + row.options, &err)) << err;
    EXPECT_EQ(1, run("cd " + out + " && " + limited(row.options), &err)) << err;
    EXPECT_NE(err.find("ERROR: "), std::string::npos) << err;
    std::set<std::string> expected;
    for (const std::string& name : listing(ref))
    {
      if (name.rfind("small", 0) == 0 && (row.keeps_small || name == "small.las")) expected.insert(name);
      if (name == "big.las") expected.insert(name);
    }
    ASSERT_GT(listing(ref).size(), expected.size());
    if (row.keeps_small)
    {
      ASSERT_GT(expected.size(), 4u);
    }
    EXPECT_EQ(expected, listing(out));
    for (const std::string& name : listing(out))
    {
      SCOPED_TRACE(name);
      EXPECT_TRUE(testfiles::read_file(out + "/" + name) == testfiles::read_file(ref + "/" + name)) << "differs from the reference";
      std::string info;
      if (is_raster(name))
      {
        EXPECT_EQ(0, run_program({"gdalinfo", "-checksum", out + "/" + name}, &info)) << info;
      }
    }
  }
  run("rm -rf '" + dir + "'");
}

// The JPEG writer warns about its forced bit depth without a line end, so
// that the next message continues the line. An ERROR never does: a JPEG
// write that fails, or an input cut short after JPEG rasters were written,
// ends the warnings' line before its ERROR line, and the warnings stay as
// written. With room the same run writes JPEG rasters that GDAL opens.
TEST(SylvagridFailedWrites, AnErrorStartsALineOfItsOwnAfterAJpegWarning)
{
  const std::string dir = fresh_dir("failed_writes_error_lines");
  make_forest(dir, "small.las", 1500, 1, "--width 20 --height 20 --origin 500000 5400000");
  make_forest(dir, "big.las", 60000, 2, "--width 300 --height 300 --origin 500100 5400000");
  ASSERT_EQ(0, run(python + " " + fixtures + "cut_las.py " + dir + "/small.las 700 " + dir + "/cut.las " + dir + "/sound.las"));
  const std::string warning = "WARNING: forcing nbits from 32 to 8";
  struct Row
  {
    std::string command;
    int code;
    std::string before, error; // the warnings before the error's line, the start of the error line
    std::string after;         // what follows the error's line
  } rows[] = {
      {limited("-i big.las -step 1 -max -p 50 -ojpg"), 1, warning + warning,
       "ERROR: writing 'big_max.jpg' failed: Output file write error", ""},
      {program + " -i small.las cut.las -step 1 -max -p 50 -ojpg", 1, warning + warning,
       "ERROR: 'end-of-file' after 700 of ", warning + warning},
      {program + " -i big.las -step 1 -max -p 50 -ojpg", 0, warning + warning, "", ""},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.command);
    ASSERT_EQ(0, run("rm -f " + dir + "/*.jpg " + dir + "/*.jgw"));
    std::string err;
    EXPECT_EQ(row.code, run("cd " + dir + " && " + row.command, &err));
    if (row.error.empty())
    {
      EXPECT_EQ(err, row.before);
      for (const char* metric : {"max", "p50"})
      {
        std::string info;
        EXPECT_EQ(0, run_program({"gdalinfo", "-checksum", dir + "/big_" + metric + ".jpg"}, &info)) << info;
        EXPECT_NE(info.find("Driver: JPEG/"), std::string::npos) << info;
      }
      continue;
    }
    EXPECT_EQ(err.substr(0, row.before.size() + 1 + row.error.size()), row.before + "\n" + row.error) << err;
    const size_t end = err.find('\n', row.before.size() + 1);
    ASSERT_NE(end, std::string::npos) << err;
    EXPECT_EQ(err.substr(end + 1), row.after) << err;
  }
  run("rm -rf '" + dir + "'");
}

// With -cores the children write to the parent's standard error: an ERROR of
// the parent (a child that failed) starts its own line also when a child's
// JPEG warning left the line open. The children's warnings stay as written;
// a run with room writes nothing else.
TEST(SylvagridFailedWrites, AnErrorOfTheParentStartsALineOfItsOwnAfterAChildsWarning)
{
  const std::string dir = fresh_dir("failed_writes_error_lines_cores");
  make_forest(dir, "small.las", 1500, 1, "--width 20 --height 20 --origin 500000 5400000");
  ASSERT_EQ(0, run(python + " " + fixtures + "cut_las.py " + dir + "/small.las 700 " + dir + "/cut.las " + dir + "/sound.las"));
  const std::string warning = "WARNING: forcing nbits from 32 to 8";
  // each child warns twice, the order of the children's messages varies
  const std::string warnings = warning + warning + warning + warning;
  std::string err;
  EXPECT_EQ(1, run("cd " + dir + " && " + program + " -i small.las cut.las -step 1 -max -p 50 -ojpg -cores 2", &err));
  for (size_t at = err.find("ERROR"); at != std::string::npos; at = err.find("ERROR", at + 1))
    EXPECT_TRUE(at == 0 || err[at - 1] == '\n') << "an ERROR in mid-line:\n" << err;
  // the parent reports the failed child when it reaps it: the other child may
  // still be writing its warnings after that line
  EXPECT_NE(err.find("\nERROR: processing 'cut.las' failed with exit code 1\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ERROR: 'end-of-file' after 700 of "), std::string::npos) << err;
  size_t count = 0;
  for (size_t at = err.find(warning); at != std::string::npos; at = err.find(warning, at + 1)) count++;
  EXPECT_EQ(count, 4u) << err;
  std::string valid_err;
  EXPECT_EQ(0, run("cd " + dir + " && " + program + " -i small.las sound.las -step 1 -max -p 50 -ojpg -cores 2", &valid_err));
  EXPECT_EQ(valid_err, warnings);
  for (const char* raster : {"small_max.jpg", "sound_p50.jpg"})
  {
    std::string info;
    EXPECT_EQ(0, run_program({"gdalinfo", "-checksum", dir + "/" + raster}, &info)) << info;
    EXPECT_NE(info.find("Driver: JPEG/"), std::string::npos) << info;
  }
  run("rm -rf '" + dir + "'");
}

// An ERDAS IMAGINE raster whose header does not fit (a file size limit of a
// few hundred bytes to a few kilobytes, the header being about 4 KB): the
// library's first failure is the cause, later ones follow from it (such as a
// file without bands it cannot open again). The message names the raster
// and the system's cause, and the raster is gone. With room the same run
// writes a raster that GDAL reads.
TEST(SylvagridFailedWrites, AnImageHeaderThatDoesNotFitNamesTheFileAndTheCause)
{
  const std::string dir = fresh_dir("failed_img_header");
  make_forest(dir, "t.las", 1500, 1, "--width 20 --height 20 --origin 500000 5400000");
  const std::string options = "-i " + dir + "/t.las -step 0.25 -max -oimg -odir " + dir;
  const std::string img = dir + "/t_max.img";
  int header_failures = 0;
  // limits in blocks of 512 bytes
  for (int blocks = 1; blocks <= 12; blocks++)
  {
    SCOPED_TRACE(blocks);
    run("rm -f " + dir + "/t_max*");
    std::string err;
    if (run("trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec " + program + " " + options, &err) == 0) continue;
    EXPECT_NE(err.find("'" + img + "'"), std::string::npos) << err;
    EXPECT_EQ(access(img.c_str(), F_OK), -1);
    if (err.find("HFACreate() failed") == std::string::npos) continue;
    header_failures++;
    EXPECT_NE(err.find("HFACreate() failed for '" + img + "': "), std::string::npos) << err;
    EXPECT_NE(err.find("(" + std::string(strerror(EFBIG)) + ")"), std::string::npos) << err;
    EXPECT_EQ(err.find("zero usable bands"), std::string::npos) << err;
  }
  EXPECT_GE(header_failures, 2);
  std::string err;
  ASSERT_EQ(run(program + " " + options, &err), 0) << err;
  EXPECT_EQ(run_program({"gdalinfo", "-checksum", img}, &err), 0) << err;
  run("rm -rf '" + dir + "'");
}
