// Runs with -tiling_ns: their tiles are planned with every other output and
// checked before anything is written, by file identity, in one process and
// under -cores; a run refused there leaves every file as it was.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
// A fresh folder with two plots of 100 by 100 side by side (a.las, b.las),
// the raster of a.las at step 5 as points (a.tnx, b.tnx likewise) and the
// tiles of 7 cells that a.las gives at step 5 (tl_000_000_max.tnx ...).
std::string tiling_folder(const std::string& name)
{
  const std::string dir = fresh_dir(name);
  for (int i = 0; i < 2; i++)
  {
    const std::string las = std::string(i ? "b" : "a") + ".las";
    EXPECT_EQ(0, run(python + " " + forest_maker + " " + dir + "/" + las + " --points 2000 --width 100 --height 100 --seed " +
                     std::to_string(i + 1) + " --origin " + std::to_string(500000 + 100 * i) + " 5400000 --epsg 32632 >/dev/null"));
  }
  std::string err;
  EXPECT_EQ(0, run("cd " + dir + " && mkdir made && cd made && " + program + " -i ../a.las ../b.las -max -step 5 -otnx -odir . && mv a_max.tnx ../a.tnx && mv b_max.tnx ../b.tnx && " +
                       program + " -i ../a.las -max -step 5 -otnx -tiling_ns ../tl 7 && cd .. && rm -rf made",
                   &err))
      << err;
  EXPECT_EQ(0, run("test -f " + dir + "/tl_000_001_max.tnx && test -f " + dir + "/tl_002_002_max.tnx"));
  return dir;
}

// Every name in the folder (links as links) with its inode, link count, size,
// time of change and content.
std::string folder_state(const std::string& dir)
{
  run("cd " + dir + " && find . -mindepth 1 | sort | while read -r f; do stat -c '%n %F %i %h %s %y' \"$f\"; "
                    "if [ -f \"$f\" ]; then md5sum < \"$f\"; fi; done > '" + dir + ".state.txt'");
  // beside the folder, and of its own: tests run side by side
  return read_file(dir + ".state.txt");
}
} // namespace

// A tiling run whose tile would replace a file it reads (also through a
// symbolic or a hard link, or as its own single or merged input), whose tile
// is another input's raster, whose other inputs' rasters collide or replace
// an input, or that asks for more than one raster to tile, is refused before
// anything is written, in one process and under -cores: every file stays as
// it was (the tiles of an earlier run too).
TEST(SylvagridTiling, ARunIsRefusedBeforeItWritesATile)
{
  struct Row
  {
    const char* setup;   // run in the folder first
    const char* command; // the options after the program
    const char* error;   // a part of the message
  } rows[] = {
      // a tile is an input: by its name, through a symbolic link, through a hard link
      {"", "-i a.las tl_000_001_max.tnx -max -step 5 -otnx -tiling_ns tl 7",
       "ERROR: output 'tl_000_001_max.tnx' would replace the input 'tl_000_001_max.tnx'"},
      {"ln -s tl_000_000_max.tnx alias.tnx", "-i a.las alias.tnx -max -step 5 -otnx -tiling_ns tl 7",
       "ERROR: output 'tl_000_000_max.tnx' would replace the input 'alias.tnx'"},
      {"ln b.las tl_000_001_max.asc", "-i a.las b.las -max -step 10 -oasc -tiling_ns tl 5",
       "ERROR: output 'tl_000_001_max.asc' would replace the input 'b.las'"},
      {"ln b.las tl_000_001_max.asc", "-i a.las b.las -merged -max -step 10 -oasc -tiling_ns tl 5",
       "ERROR: output 'tl_000_001_max.asc' would replace the input 'b.las'"},
      // tiles named with the directory and the cut of the raster options
      {"mkdir sub && cp a.las aaaa.las && cp b.las bbbb.las && ln bbbb.las sub/tl_001_000_ma.asc",
       "-i aaaa.las bbbb.las -max -step 10 -tiling_ns tl 5 -ocut 1 -odir sub",
       "ERROR: output 'sub/tl_001_000_ma.asc' would replace the input 'bbbb.las'"},
      {"", "-i tl_000_000_max.tnx -max -step 5 -otnx -tiling_ns tl 7",
       "ERROR: output 'tl_000_000_max.tnx' would replace the input 'tl_000_000_max.tnx'"},
      // a tile is the raster of a later input
      {"cp b.las tl_000_001.las", "-i a.las tl_000_001.las -max -step 10 -tiling_ns tl 5",
       "ERROR: input files 'a.las' and 'tl_000_001.las' would both be written to 'tl_000_001_max.asc'."},
      // the rasters of the other inputs: one replaces an input, two are one file
      {"cp a.tnx t1.tnx && cp b.tnx t1_max.tnx", "-i a.tnx t1.tnx t1_max.tnx -max -step 5 -otnx -tiling_ns tiles/tl 50",
       "ERROR: output 't1_max.tnx' would replace the input 't1_max.tnx'"},
      {"cp a.tnx a1.tnx && cp b.tnx a2.tnx", "-i a.tnx a1.tnx a2.tnx -max -oasc -ocut 1 -tiling_ns tl 50",
       "ERROR: input files 'a1.tnx' and 'a2.tnx' would both be written to 'a_max.asc'."},
      // a dangling link named like a tile leads to another tile's name
      {"ln -s tl_002_002_max.xyz tl_000_000_max.xyz", "-i a.las -max -step 5 -oxyz -tiling_ns tl 7",
       "would both be written to 'tl_002_002_max.xyz'"},
      {"ln -s tl_002_002_max.xyz tl_000_000_max.xyz", "-i a.las b.las -max -step 5 -oxyz -tiling_ns tl 7",
       "would both be written to 'tl_002_002_max.xyz'"},
      {"ln -s tl_002_002_max.xyz tl_000_000_max.xyz", "-stdin -stored -max -step 5 -oxyz -tiling_ns tl 7 < a.las",
       "would both be written to 'tl_002_002_max.xyz'"},
      // through a chain of links, in a folder of tiles
      {"mkdir made && ln -s tl_001_002_max.xyz made/chain.xyz && ln -s chain.xyz made/tl_000_001_max.xyz",
       "-i a.las b.las -max -step 5 -oxyz -tiling_ns made/tl 7", "would both be written to 'made/tl_001_002_max.xyz'"},
      // one raster is tiled
      {"", "-i a.las b.las -max -avg -step 5 -oasc -tiling_ns nt 7",
       "ERROR: '-tiling_ns' tiles one raster, but 2 rasters are asked for (one per metric). ask for one metric"},
      {"", "-i a.las b.las -max -step 5 -ocsv -tiling_ns nt 7",
       "ERROR: '-tiling_ns' tiles one raster, but '-ocsv' writes the rasters of an input into one table"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    const std::string dir = tiling_folder("tiling_refused" + std::to_string(k++));
    // (the times of links themselves: touch would make a dangling link's target)
    ASSERT_EQ(0, run("cd " + dir + " && mkdir tiles && " + row.setup + (row.setup[0] ? " && " : "") + "touch -h -d '2001-01-01' *"));
    const std::string before = folder_state(dir);
    for (const char* cores : {"", " -cores 2", " -cores 3"})
    {
      std::string err;
      EXPECT_EQ(1, run("cd " + dir + " && " + program + " " + row.command + cores, &err)) << row.command << cores;
      EXPECT_NE(std::string::npos, err.find(row.error)) << row.command << cores << "\n" << err;
      EXPECT_EQ(std::string::npos, err.find("may take the name")) << row.command << cores << "\n" << err;
      EXPECT_EQ(before, folder_state(dir)) << row.command << cores;
    }
  }
}

// The twins: tiling runs that write no file twice and replace no input work
// in a fresh folder, and -cores writes what one process writes, byte for
// byte, without staying in one process for names that merely look like tiles.
TEST(SylvagridTiling, CoresWriteTheTilesOfOneProcess)
{
  struct Row
  {
    const char* setup;
    const char* command;
    const char* files; // some of the files one process writes
  } rows[] = {
      {"mkdir tiles", "-i a.tnx b.tnx -max -otnx -tiling_ns tiles/tl 50", "tiles/tl_000_000_max.tnx b_max.tnx"},
      {"", "-i a.las b.las -max -step 10 -tiling_ns tl 5", "tl_000_001_max.asc tl_001_001_max.asc b_max.asc"},
      // a tile number beyond the raster's tiles
      {"cp b.las tl_000_009.las", "-i a.las tl_000_009.las -max -step 10 -tiling_ns tl 5", "tl_000_001_max.asc tl_000_009_max.asc"},
      {"", "-i a.las b.las -p 50 -step 5 -otif -tiling_ns tl 7", "tl_002_002_p50.tif tl_002_002_p50.tfw b_p50.tif"},
      // a link named like a tile that leads to a name of no tile is written through
      {"ln -s kept.xyz tl_000_000_max.xyz", "-i a.las b.las -max -step 5 -oxyz -tiling_ns tl 7", "kept.xyz tl_002_002_max.xyz b_max.xyz"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    const std::string dir = tiling_folder("tiling_twins" + std::to_string(k++));
    ASSERT_EQ(0, run("cd " + dir + " && rm tl_* && " + row.setup + (row.setup[0] ? " && " : "") + "true"));
    for (const char* run_name : {"one", "two"})
    {
      const bool cores = std::string(run_name) == "two";
      const std::string out = dir + "_" + run_name;
      ASSERT_EQ(0, run("rm -rf " + out + " && cp -r " + dir + " " + out));
      std::string err;
      EXPECT_EQ(0, run("cd " + out + " && " + program + " " + row.command + (cores ? " -cores 2" : ""), &err))
          << row.command << (cores ? " -cores 2\n" : "\n") << err;
      EXPECT_EQ(std::string::npos, err.find("ignoring '-cores")) << row.command << "\n" << err;
    }
    std::string files = row.files;
    for (size_t at = 0, end; at < files.size(); at = end + 1)
    {
      end = files.find(' ', at);
      if (end == std::string::npos) end = files.size();
      EXPECT_EQ(0, run("test -s " + dir + "_one/" + files.substr(at, end - at))) << row.command << ": " << files.substr(at, end - at);
    }
    EXPECT_EQ(0, run("diff -r " + dir + "_one " + dir + "_two")) << row.command;
  }
}

// Standard input is read once, so its raster's extent shows only when the run
// reads it: the tiles are checked then, all before the first is written. A
// tile that is the redirected input (a hard link to it) is refused with every
// file as it was; the same points through a pipe write the tiles of a named
// input.
TEST(SylvagridTiling, TilesOfStandardInputAreCheckedBeforeTheFirstIsWritten)
{
  const std::string dir = tiling_folder("tiling_stdin");
  std::string err;
  ASSERT_EQ(0, run("cd " + dir + " && mkdir named piped && cd named && " + program + " -i ../a.las -max -step 10 -tiling_ns tl 5", &err)) << err;
  ASSERT_EQ(0, run("cd " + dir + " && cp named/tl_000_000_max.asc . && ln a.las tl_000_001_max.asc && touch -d '2001-01-01' *"));
  const std::string before = folder_state(dir);
  EXPECT_EQ(1, run("cd " + dir + " && " + program + " -stdin -stored -max -step 10 -tiling_ns tl 5 < a.las", &err));
  EXPECT_NE(std::string::npos, err.find("ERROR: output 'tl_000_001_max.asc' would replace the input 'standard input'")) << err;
  EXPECT_EQ(before, folder_state(dir));
  ASSERT_EQ(0, run("cd " + dir + "/piped && cat ../a.las | " + program + " -stdin -stored -max -step 10 -tiling_ns tl 5", &err)) << err;
  EXPECT_EQ(0, run("diff -r " + dir + "/named " + dir + "/piped"));
}

// Two points 2 km apart at step 1 and tile size 1 span four million possible
// tiles, of which two are written: the check before the first tile costs
// what the files there are cost, not what the extent could hold, and stays
// as complete (a tile in the far corner, with four-digit numbers, that is an
// input through a hard link or another input's raster by its name), in one
// process and under -cores. The twin writes its two tiles.
TEST(SylvagridTiling, ASparseExtentIsCheckedByTheFilesThereAre)
{
  const std::string dir = fresh_dir("tiling_sparse");
  ASSERT_EQ(0, run("cd " + dir + " && printf '0.5 0.5 5\\n1999.5 1999.5 7\\n' > p.txt && printf '3 3 4\\n' > q.txt"));
  struct Row
  {
    const char* setup;
    const char* command;
    int exit_code;
    const char* expected;  // a part of the message, or the files written
  } rows[] = {
      {"ln p.txt tl_1999_1999_max.asc", "-i p.txt -iparse xyz -step 1 -max -tiling_ns tl 1",
       1, "ERROR: output 'tl_1999_1999_max.asc' would replace the input 'p.txt'"},
      {"cp q.txt tl_1000_000.txt", "-i p.txt tl_1000_000.txt -iparse xyz -step 1 -max -tiling_ns tl 1",
       1, "ERROR: input files 'p.txt' and 'tl_1000_000.txt' would both be written to 'tl_1000_000_max.asc'."},
      {"", "-i p.txt -iparse xyz -step 1 -max -tiling_ns tl 1", 0, "tl_000_000_max.asc\ntl_1999_1999_max.asc\n"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    for (const char* cores : {"", " -cores 2"})
    {
      const std::string sub = dir + "/" + std::to_string(k++);
      ASSERT_EQ(0, run("mkdir " + sub + " && cp " + dir + "/p.txt " + dir + "/q.txt " + sub + " && cd " + sub + " && " + row.setup + (row.setup[0] ? " && " : "") + "true"));
      std::string err;
      EXPECT_EQ(row.exit_code, run("cd " + sub + " && timeout 300 " + program + " " + row.command + cores, &err)) << row.command << cores << "\n" << err;
      if (row.exit_code)
      {
        EXPECT_NE(std::string::npos, err.find(row.expected)) << row.command << cores << "\n" << err;
        EXPECT_NE(0, run("ls " + sub + "/tl_000_000_max.asc 2>/dev/null")) << row.command << cores;
      }
      else
      {
        run("cd " + sub + " && ls tl_* > ../written.txt");
        EXPECT_EQ(row.expected, read_file(dir + "/written.txt")) << row.command << cores;
      }
    }
  }
}

namespace
{
// A folder with a lattice of 101 x 101 points one unit apart (lattice.txt,
// "x y z"), z 1 south of y = 50 and 1234567.5 from there on.
std::string lattice_folder(const std::string& name)
{
  const std::string dir = fresh_dir(name);
  EXPECT_EQ(0, run("cd " + dir + " && awk 'BEGIN { for (y = 0; y <= 100; y++) for (x = 0; x <= 100; x++) "
                   "print x, y, (y < 50 ? 1 : 1234567.5) }' > lattice.txt"));
  return dir;
}
} // namespace

// A tiling run writes its tiles one file at a time: under an open-file limit
// of 64 it writes hundreds and thousands of tiles, in every format that
// tiles, byte for byte as a run without the limit does (there every tile
// could stay open).
TEST(SylvagridTiling, ThousandsOfTilesUnderALowOpenFileLimit)
{
  const std::string dir = lattice_folder("tiling_many");
  struct Row
  {
    const char* options;
    int tiles;
  } rows[] = {
      {"-oasc -tiling_ns tl 1", 10201},
      {"-odtm -tiling_ns tl 4", 676},
      {"-obil -tiling_ns tl 4 -cores 2", 676},
      // the slower writers over the south-west corner: 100 tiles
      {"-otif -tiling_ns tl 4 -inside 0 0 40 40", 100},
      {"-otnx -tiling_ns tl 4 -inside 0 0 40 40", 100},
      {"-oimg -tiling_ns tl 4 -inside 0 0 40 40", 100},
      {"-opng -tiling_ns tl 4 -inside 0 0 40 40", 100},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.options);
    const std::string high = dir + "/high" + std::to_string(k), low = dir + "/low" + std::to_string(k);
    k++;
    const std::string command = program + " -i ../lattice.txt -iparse xyz -step 1 -max " + row.options;
    std::string err;
    ASSERT_EQ(0, run("mkdir " + high + " " + low + " && cd " + high + " && " + command, &err)) << err;
    EXPECT_EQ(0, run("cd " + low + " && ulimit -n 64 && " + command, &err)) << err;
    EXPECT_EQ(std::string::npos, err.find("ERROR")) << err;
    EXPECT_EQ(0, run("test $(ls " + high + "/tl_* | grep -v -e '\\.[tj]fw$' -e '\\.hdr$' -e '\\.blw$' -e '\\.pgw$' -e '\\.aux\\.xml$' | wc -l) = " + std::to_string(row.tiles)));
    EXPECT_EQ(0, run("diff -r " + high + " " + low));
  }
  run("rm -rf '" + dir + "'");
}

// Below the open files that its spill files share, a tiling run fails: the
// message names the spill file it could not open as it is named (the tile's
// name with the six characters that make it unique, where the message named
// a file that is never made) and the cause, the open-file limit; no spill
// file is left. The twin: the same run at a limit of 64 writes the tiles.
TEST(SylvagridTiling, TooFewOpenFilesForTheSpillFilesNameTheLimit)
{
  const std::string dir = lattice_folder("tiling_spill_limit");
  const std::string command = program + " -i ../lattice.txt -iparse xyz -step 1 -max -oasc -tiling_ns dn 30";
  std::string err;
  ASSERT_EQ(0, run("mkdir " + dir + "/low " + dir + "/high && cd " + dir + "/high && ulimit -n 64 && " + command, &err)) << err;
  EXPECT_EQ(std::string::npos, err.find("ERROR")) << err;
  EXPECT_EQ(0, run("test $(ls " + dir + "/high | wc -l) = 16"));
  // descriptors a test runner leaves open take numbers below the limit:
  // closed, so that the run has the same room under any runner
  EXPECT_EQ(1, run("cd " + dir + "/low && exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && ulimit -n 12 && " + command, &err)) << err;
  const std::regex message("ERROR: cannot open file 'dn_[0-9]{3}_[0-9]{3}_max\\.[A-Za-z0-9]{6}\\.tmp' for write in SRbuffer[A-Za-z]+: "
                           "too many open files \\(the limit of open files is 12; raise it with 'ulimit -n'\\)\n");
  EXPECT_TRUE(std::regex_search(err, message)) << err;
  EXPECT_EQ(0, run("test $(ls " + dir + "/low | grep -c '\\.tmp$') = 0"));
  run("rm -rf '" + dir + "'");
}

// The twin: a run whose writes fail part way (each file limited to 1 KiB:
// the tiles of the northern half, with wide values, do not fit) ends with an
// error at the first tile that does not fit and leaves, under the low
// open-file limit, only complete tiles: each tile written before that one (row
// by row from the south) as a run with room writes it, no other tile, no
// spill file.
TEST(SylvagridTiling, FailedWritesAmongManyTilesLeaveOnlyCompleteTiles)
{
  const std::string dir = lattice_folder("tiling_many_failed");
  const std::string command = program + " -i ../lattice.txt -iparse xyz -step 1 -max -oasc -tiling_ns tl 10";
  std::string err;
  ASSERT_EQ(0, run("mkdir " + dir + "/room " + dir + "/out && cd " + dir + "/room && " + command, &err)) << err;
  EXPECT_EQ(1, run("cd " + dir + "/out && trap '' XFSZ && ulimit -n 64 && ulimit -f 2 && " + command, &err)) << err;
  EXPECT_NE(std::string::npos, err.find("ERROR: ")) << err;
  // the tiles in front of the first one that does not fit in 1 KiB, and only they
  EXPECT_EQ(0, run("cd " + dir + "/room && for f in $(ls tl_* | sort -t_ -k3,3n -k2,2n); do test $(stat -c %s $f) -gt 1024 && break; "
                   "echo ./$f; done | sort > ../fit.txt && test $(wc -l < ../fit.txt) -gt 50"));
  EXPECT_EQ(0, run("cd " + dir + "/room && test $(find . -name 'tl_*' -size +1024c | wc -l) -gt 40"));
  EXPECT_EQ(0, run("cd " + dir + "/out && find . -type f | sort > ../left.txt && cmp ../fit.txt ../left.txt"));
  EXPECT_EQ(0, run("cd " + dir + "/out && for f in tl_*; do cmp \"$f\" ../room/\"$f\" || exit 1; done"));
  run("rm -rf '" + dir + "'");
}

// A folder of tiles that can be written but not listed (mode 0333, for a user
// who is not root) hides which files are there: each tile of the extent is
// looked at by its name instead. A tile there that is a hard link of an input
// is refused before any tile replaces the tiles of an earlier run, in one
// process and under -cores, every file kept; without that link the same runs
// write the tiles that a listable folder gets.
TEST(SylvagridTiling, ATileFolderThatCannotBeListedIsCheckedTileByTile)
{
  // root lists any folder: the runs go as the user nobody then
  const std::string as_user = (geteuid() == 0) ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  if (!as_user.empty() && run("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  const std::string dir = tiling_folder("tiling_unlisted");
  ASSERT_EQ(0, run("cd " + dir + " && chmod 0777 . && chmod 0644 a.las b.las && mkdir -m 0777 tiles listed"));
  if (run(as_user + "test -r " + dir + "/a.las -a -w " + dir) != 0) GTEST_SKIP() << "the test folder is out of reach of the user nobody";
  const std::string tiling = " -i a.las b.las -max -step 10 -oasc -tiling_ns tiles/tl 5";
  std::string err;
  // the earlier run's tiles, and the tiles of a listable folder
  ASSERT_EQ(0, run("cd " + dir + " && " + as_user + program + tiling + " && cp -r tiles expected && rm b_max.asc", &err)) << err;
  ASSERT_EQ(0, run("cd " + dir + " && rm tiles/tl_001_001_max.asc && ln a.las tiles/tl_001_001_max.asc && chmod 0333 tiles"));
  const std::string before = folder_state(dir);
  for (const char* cores : {"", " -cores 2"})
  {
    EXPECT_EQ(1, run("cd " + dir + " && " + as_user + program + tiling + cores, &err)) << cores << "\n" << err;
    EXPECT_NE(std::string::npos, err.find("ERROR: output 'tiles/tl_001_001_max.asc' would replace the input 'a.las'")) << cores << "\n" << err;
    EXPECT_EQ(before, folder_state(dir)) << cores;
  }
  ASSERT_EQ(0, run("cd " + dir + " && rm tiles/tl_001_001_max.asc"));
  for (const char* cores : {"", " -cores 2"})
  {
    EXPECT_EQ(0, run("cd " + dir + " && " + as_user + program + tiling + cores, &err)) << cores << "\n" << err;
    EXPECT_EQ(0, run("cd " + dir + " && chmod 0777 tiles && diff -r expected tiles && chmod 0333 tiles")) << cores;
  }
}
