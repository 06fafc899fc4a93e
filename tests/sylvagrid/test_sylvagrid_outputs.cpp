// sylvagrid's raster names under the multi-core runner: every input gets the
// names one process gives it, and two inputs never race for one name.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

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
// XYZ rasters reaches every child; a percentage given twice is written once.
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
      // a percentage given twice is one raster of each input
      {"-p 95.0 -int_p 50 50", "t0_int_p50.asc t0_max.asc t0_p95.asc t1_int_p50.asc t1_max.asc t1_p95.asc"},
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
      {"a/t.las b/t.las", "-odir out", "out/t_max.asc"},
      {"t0.las t1.las", "-o t1.asc", "t1_max.asc"},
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

namespace
{
// The names in a folder (and one level of subfolders), sorted, one blank after each.
std::string folder_listing(const std::string& dir)
{
  std::string err;
  run("cd " + dir + " && find . -type f | sort | tr '\\n' ' ' > ../listing.txt", &err);
  return read_file(dir + "/../listing.txt");
}

// A fresh folder with the two tiles t0.las and t1.las and whatever the
// setup makes of them ("%S" is the program; run in the folder).
std::string inputs_folder(const std::string& name, const std::string& setup)
{
  const std::string dir = two_tiles(name) + "/w";
  EXPECT_EQ(0, run("mkdir -p " + dir + " && mv " + dir + "/../t0.las " + dir + "/../t1.las " + dir));
  std::string command = setup;
  for (size_t at; (at = command.find("%S")) != std::string::npos;) command.replace(at, 2, program);
  std::string err;
  if (!command.empty())
  {
    EXPECT_EQ(0, run("cd " + dir + " && " + command, &err)) << setup << "\n" << err;
  }
  return dir;
}

// Runs the program over 'inputs' with 'options' in 'dir': the run is refused
// as one whose output would replace the input 'replaced', and every file in
// the folder stays as it was.
void expect_refused_leaving_every_file(const std::string& dir, const std::string& inputs, const std::string& options,
                                       const std::string& replaced)
{
  const std::string checksums = "find . -type f | sort | xargs md5sum > ../sums.txt";
  std::string err;
  ASSERT_EQ(0, run("cd " + dir + " && " + checksums, &err)) << err;
  const std::string before = read_file(dir + "/../sums.txt");
  EXPECT_EQ(1, run("cd " + dir + " && " + program + " -i " + inputs + " " + options, &err)) << inputs << " " << options;
  EXPECT_NE(std::string::npos, err.find("ERROR: output '" + replaced + "' would replace the input '" + replaced + "'"))
      << inputs << " " << options << "\n" << err;
  ASSERT_EQ(0, run("cd " + dir + " && " + checksums, &err)) << err;
  EXPECT_EQ(before, read_file(dir + "/../sums.txt")) << inputs << " " << options;
}
} // namespace

// An input that lies outside the grid the options fix is skipped by the run
// and writes nothing: its names are no clash, in one process and with -cores
// (which write the same raster); with both inputs inside the grid the names
// clash and the run is refused as before.
TEST(SylvagridOutputs, AnInputTheRunSkipsIsNoClash)
{
  const std::string dir = two_tiles("outputs_skipped");
  ASSERT_EQ(0, run("mkdir -p " + dir + "/x " + dir + "/y && mv " + dir + "/t0.las " + dir + "/x/t.las && mv " + dir + "/t1.las " + dir + "/y/t.las"));
  struct Row
  {
    const char* ll;
    int status;
  } rows[] = {
      {"500100 5400000", 0},  // x/t.las lies left of the grid
      {"500000 5400000", 1},  // both inside: one name for two rasters
  };
  for (const Row& row : rows)
  {
    for (const char* cores : {"", " -cores 2"})
    {
      SCOPED_TRACE(std::string(row.ll) + cores);
      const std::string out = dir + "/out" + (cores[0] ? "2" : "1") + "_" + std::to_string(row.status);
      std::string err;
      EXPECT_EQ(row.status, run("mkdir -p " + out + " && cd " + dir + " && " + program + " -i x/t.las y/t.las -ll " + row.ll +
                                    " -ncols 20 -nrows 20 -step 10 -max -no_kml -odir " + out + cores,
                                &err))
          << err;
      const bool refused = err.find("ERROR: input files 'x/t.las' and 'y/t.las' would both be written to '" + out + "/t_max.asc'") != std::string::npos;
      EXPECT_EQ(row.status == 1, refused) << err;
      EXPECT_EQ(row.status == 0 ? "./t_max.asc ./t_max.prj " : "", folder_listing(out)) << err;
    }
  }
  EXPECT_EQ(0, run("cmp " + dir + "/out1_0/t_max.asc " + dir + "/out2_0/t_max.asc"));
}


// Every file a run writes (each metric's raster with its appendix, its side
// files) is compared with every other before anything is written: the same
// file by a metric's appendix, by a folder spelled another way or by a side
// file shared by names that differ in the case of their extension is refused,
// in one process and with -cores, and nothing is written.
TEST(SylvagridOutputs, TwoOutputsOfOneRunNeverShareAFile)
{
  const std::string twins = "cp t0.las x.las && cp t1.las a.las && ";
  struct Row
  {
    std::string setup, inputs, options, name; // name: what both would be written to ("@" is the folder)
  } rows[] = {
      // a metric's appendix across inputs
      {"cp t0.las t.las && cp t1.las t_int.las", "t.las t_int.las", "-min -int_min", "t_int_min.asc"},
      {"cp t0.las t.las && cp t1.las t_int.las", "t.las t_int.las", "-min -int_min -odix _int", "t_int_int_min.asc"},
      {"cp t0.las x.las && cp t1.las out.las", "x.las out.las", "-min -int_min -o out_int.asc", "out_int_min.asc"},
      // one folder spelled two ways
      {"mkdir n && mv t0.las t1.las n", "n/t0.las ./n/t1.las", "-max -ocut 1", "./n/t_max.asc"},
      {"mkdir n && mv t0.las t1.las n && ln -s n alias", "n/t0.las alias/t1.las", "-max -ocut 1", "alias/t_max.asc"},
      {"mkdir n && mv t0.las t1.las n", "n/t0.las @/n/t1.las", "-max -ocut 1", "@/n/t_max.asc"},
      {"cp t1.las b.las", "t0.las b.las", "-max -o ./b.asc", "b_max.asc"},
      // side files of names that differ in the case of the extension
      {twins + "true", "x.las a.las", "-max -o a.BIL", "a_max.hdr"},
      {twins + "true", "x.las a.las", "-max -o a.PNG", "a_max.pgw"},
      {twins + "true", "x.las a.las", "-max -o a.TIF", "a_max.tfw"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    for (const char* cores : {"", " -cores 2"})
    {
      const std::string dir = inputs_folder("outputs_share" + std::to_string(k++), row.setup);
      std::string inputs = row.inputs, name = row.name;
      for (std::string* s : {&inputs, &name})
        for (size_t at; (at = s->find('@')) != std::string::npos;) s->replace(at, 1, dir);
      const std::string before = folder_listing(dir);
      std::string err;
      EXPECT_EQ(1, run("cd " + dir + " && " + program + " -i " + inputs + " -step 10 " + row.options + cores, &err)) << row.options << cores;
      EXPECT_NE(std::string::npos, err.find("would both be written to '" + name + "'")) << row.options << cores << "\n" << err;
      EXPECT_EQ(before, folder_listing(dir)) << row.options << cores;
    }
  }
}

// The twins: inputs whose rasters have names of their own each write the
// raster of their own run, byte for byte, in one process and with -cores. A
// raster whose name before its metric's appendix is its input's (a raster read
// as input and written in its own format) keeps that name; a percentage asked
// for twice is one raster and one column.
TEST(SylvagridOutputs, OutputsWithNamesOfTheirOwnAreTheRastersOfTheirOwnRuns)
{
  const std::string rasters = "%S -i t0.las -step 5 -max -otnx -o r0.tnx && %S -i t1.las -step 5 -max -otnx -o r1.tnx && "
                              "mv r0_max.tnx t0.tnx && mv r1_max.tnx t1.tnx && "
                              "%S -i t0.las -step 10 -max -o g0.asc && %S -i t1.las -step 10 -max -o g1.asc && "
                              "mv g0_max.asc g0.asc && mv g1_max.asc g1.asc && rm -f *.prj && cp t1.las temp.las && "
                              "cp t0.las t.las && cp t1.las t_int.las && cp t0.las x.las && cp t1.las a.las";
  struct Row
  {
    std::string inputs, options, files; // files: the rasters written, each equal to its input's own run
  } rows[] = {
      {"t0.tnx t1.tnx", "-step 5 -max -otnx", "t0_max.tnx t1_max.tnx"},
      {"g0.asc g1.asc", "-step 10 -max -oasc", "g0_max.asc g1_max.asc"},
      {"t0.tnx temp.las", "-step 5 -max -otnx", "t0_max.tnx temp_max.tnx"},
      {"t.las t_int.las", "-step 10 -min", "t_min.asc t_int_min.asc"},
      {"x.las a.las", "-step 10 -max -obil -odix _q", "x_q_max.bil a_q_max.bil"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    const std::string dir = inputs_folder("outputs_own" + std::to_string(k++), rasters);
    std::string err;
    ASSERT_EQ(0, run("cd " + dir + " && mkdir one two && for f in " + row.inputs + "; do cp $f one && cp $f two && mkdir -p alone_$f && cp $f alone_$f; done", &err)) << err;
    ASSERT_EQ(0, run("cd " + dir + "/one && " + program + " -i " + row.inputs + " " + row.options, &err)) << row.inputs << "\n" << err;
    ASSERT_EQ(0, run("cd " + dir + "/two && " + program + " -i " + row.inputs + " " + row.options + " -cores 2", &err)) << row.inputs << "\n" << err;
    std::istringstream inputs(row.inputs), files(row.files);
    std::string input, file;
    while (inputs >> input && files >> file)
    {
      ASSERT_EQ(0, run("cd " + dir + "/alone_" + input + " && " + program + " -i " + input + " " + row.options, &err)) << input << "\n" << err;
      const std::string alone = read_file(dir + "/alone_" + input + "/" + file);
      EXPECT_FALSE(alone.empty()) << input << ": " << file;
      EXPECT_TRUE(alone == read_file(dir + "/one/" + file)) << row.inputs << ": " << file;
      EXPECT_TRUE(alone == read_file(dir + "/two/" + file)) << row.inputs << ": " << file;
    }
  }
  // a percentage given twice (also as 50.0, also of the intensities) is one
  // raster, equal to the one of a run that gives it once, and one column
  const std::string dir = inputs_folder("outputs_twice", "");
  std::string err;
  const std::pair<const char*, const char*> runs[] = {{"twice", "-p 50 50.0 -int_p 50 50"}, {"once", "-p 50 -int_p 50"}};
  for (const auto& r : runs)
  {
    const char* options = r.second;
    const std::string out = dir + "/" + r.first;
    ASSERT_EQ(0, run("mkdir -p " + out + " && cd " + out + " && " + program + " -i ../t0.las -step 10 -otif " + options + " && " + program +
                         " -i ../t0.las -step 10 -ocsv -o table.csv " + options, &err))
        << options << "\n" << err;
  }
  for (const char* file : {"t0_p50.tif", "t0_int_p50.tif", "table.csv"})
    EXPECT_TRUE(read_file(dir + "/once/" + file) == read_file(dir + "/twice/" + file)) << file;
  EXPECT_EQ(0u, read_file(dir + "/twice/table.csv").find("index,x,y,p50,int_p50\n")) << read_file(dir + "/twice/table.csv").substr(0, 80);
}

// A raster of one input never replaces another input of the run (the raster
// an earlier run left, read again as an input): in one process and with
// -cores the run is refused before anything is written, whichever input
// comes first, and every file stays as it was. The twin: a rerun over point
// inputs replaces the rasters of the earlier run, with and without -cores.
TEST(SylvagridOutputs, ARasterNeverReplacesAnotherInputOfTheRun)
{
  const std::string earlier = "%S -i t0.las -step 5 -max -otnx -o r0.tnx && mv r0_max.tnx a.tnx && %S -i a.tnx -max -otnx && "
                              "%S -i t0.las -step 10 -max -o g.asc && mv g_max.asc x.asc && %S -i x.asc -step 10 -max -oasc && "
                              "%S -i t1.las -step 10 -max -o y.asc && mv y_max.asc y.asc && %S -i y.asc -step 10 -max -oasc && "
                              "cp x.asc m_max.asc && rm -f *.prj";
  struct Row
  {
    std::string inputs, options, replaced;
  } rows[] = {
      {"x.asc x_max.asc", "-step 10 -max -oasc", "x_max.asc"},
      {"x_max.asc x.asc", "-step 10 -max -oasc", "x_max.asc"},
      {"a.tnx a_max.tnx", "-max -otnx", "a_max.tnx"},
      {"t0.las m_max.asc", "-step 10 -max -o m.asc", "m_max.asc"},
      // a rerun over the rasters of the last run: the first raster it would replace
      {"x.asc x_max.asc y.asc y_max.asc", "-step 10 -max -oasc", "x_max.asc"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    for (const char* cores : {"", " -cores 2"})
    {
      const std::string dir = inputs_folder("outputs_replace" + std::to_string(k++), earlier);
      expect_refused_leaving_every_file(dir, row.inputs, row.options + cores, row.replaced);
    }
  }
  const std::string dir = inputs_folder("outputs_rerun", "");
  std::string err;
  ASSERT_EQ(0, run("cd " + dir + " && mkdir one && " + program + " -i t0.las t1.las -step 10 -max -p 50 -odir one", &err)) << err;
  for (const char* cores : {"", " -cores 2"})
  {
    ASSERT_EQ(0, run("cd " + dir + " && mkdir -p again && echo stale > again/t0_max.asc && echo stale > again/t1_p50.asc", &err));
    ASSERT_EQ(0, run("cd " + dir + " && " + program + " -i t0.las t1.las -step 10 -max -p 50 -odir again" + cores, &err)) << cores << err;
    EXPECT_EQ(0, run("diff -r " + dir + "/one " + dir + "/again")) << cores;
  }
}

// A BIL raster read as points is read with its header and world file (in the
// spelling its reader opens them): a raster of the run whose side file would
// be one of them is refused before anything is written, in one process (an
// '-o' name, and a LAS input whose rasters take the BIL's name) and with
// -cores, and every file stays as it was. The twin: a BIL input read beside
// other inputs whose outputs do not collide gives the rasters it gives alone.
TEST(SylvagridOutputs, TheSideFilesOfARasterReadAsPointsAreInputsToo)
{
  const std::string earlier = "%S -i t0.las -step 10 -max -obil -o b.bil && for e in bil hdr blw; do cp b_max.$e a_max.$e; done && "
                              "cp b_max.bil c_max.bil && cp b_max.hdr c_max.HDR && cp b_max.blw c_max.blw && "
                              "for e in bil hdr blw; do mv b_max.$e t0_max.$e; done && rm -f *.prj";
  struct Row
  {
    std::string inputs, options, replaced;
  } rows[] = {
      {"a_max.bil", "-step 10 -max -o a.flt -oflt", "a_max.hdr"},
      {"t0_max.bil t0.las", "-step 10 -max -oflt", "t0_max.hdr"},
      // the header read as c_max.HDR, the world file as c_max.blw
      {"c_max.bil", "-step 10 -max -o c.BIL", "c_max.blw"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    for (const char* cores : {"", " -cores 2"})
    {
      const std::string dir = inputs_folder("outputs_bil" + std::to_string(k++), earlier);
      expect_refused_leaving_every_file(dir, row.inputs, row.options + cores, row.replaced);
      const std::string first = row.inputs.substr(0, row.inputs.find(' '));
      EXPECT_EQ(0, run("cd " + dir + " && " + program + " -i " + first + " -step 10 -max -o z.asc")) << "the input stays readable";
    }
  }
  const std::string dir = inputs_folder("outputs_bil_twin", earlier);
  std::string err;
  ASSERT_EQ(0, run("cd " + dir + " && mkdir alone && " + program + " -i a_max.bil -step 10 -max -oflt -odir alone", &err)) << err;
  ASSERT_EQ(0, run("cd " + dir + " && " + program + " -i t1.las -step 10 -max -oflt -odir alone", &err)) << err;
  for (const char* cores : {"", " -cores 2"})
  {
    const std::string out = std::string("both") + (cores[0] ? "_cores" : "");
    ASSERT_EQ(0, run("cd " + dir + " && mkdir " + out + " && " + program + " -i a_max.bil t1.las -step 10 -max -oflt -odir " + out + cores, &err))
        << cores << err;
    EXPECT_EQ(0, run("diff -r " + dir + "/alone " + dir + "/" + out)) << cores;
  }
}

// The tiles of a run are planned from the raster's extent with every other
// output: a later input whose raster is a tile of the run, or an input named
// like a tile, is refused before anything is written, in one process and
// under -cores alike; inputs with other names keep working, with and without
// -cores.
TEST(SylvagridOutputs, AnInputNamedLikeATileOfTheRunIsRefusedBeforeAnythingIsWritten)
{
  const std::string dir = inputs_folder("outputs_tile", "cp t0.las a.las && cp t1.las tl_000_001.las && cp t1.las b.las");
  std::string err;
  ASSERT_EQ(0, run("cd " + dir + " && mkdir alone && cd alone && " + program + " -i ../a.las -step 10 -max -tiling_ns tl 5", &err)) << err;
  for (const char* cores : {"", " -cores 2"})
  {
    EXPECT_EQ(1, run("cd " + dir + " && " + program + " -i a.las tl_000_001.las -step 10 -max -tiling_ns tl 5" + cores, &err));
    EXPECT_NE(std::string::npos, err.find("ERROR: input files 'a.las' and 'tl_000_001.las' would both be written to 'tl_000_001_max.asc'."))
        << cores << err;
    EXPECT_EQ(std::string::npos, err.find("WARNING")) << err;
    EXPECT_EQ(0, run("cd " + dir + " && ! ls tl_0*_max.* 2>/dev/null")) << cores;
  }
  for (const char* cores : {"", " -cores 2"})
  {
    ASSERT_EQ(0, run("cd " + dir + " && rm -f tl_0*_max.* b_max.* && " + program + " -i a.las b.las -step 10 -max -tiling_ns tl 5" + cores, &err)) << err;
    EXPECT_EQ(std::string::npos, err.find("WARNING")) << err;
    EXPECT_EQ(0, run("cd " + dir + " && test -s b_max.asc && test -s tl_000_001_max.asc")) << cores;
    EXPECT_TRUE(read_file(dir + "/alone/tl_000_001_max.asc") == read_file(dir + "/tl_000_001_max.asc")) << cores;
  }
  // an input named like a tile: the tile that would replace it is refused
  // before the tiles in front of it are written
  for (const char* cores : {"", " -cores 2"})
  {
    ASSERT_EQ(0, run("cd " + dir + " && rm -f tl_0* && cp alone/tl_000_001_max.asc tl_000_001_max.asc"));
    EXPECT_EQ(1, run("cd " + dir + " && " + program + " -i a.las tl_000_001_max.asc -step 10 -max -tiling_ns tl 5" + cores, &err));
    EXPECT_EQ(std::string::npos, err.find("WARNING")) << err;
    EXPECT_NE(std::string::npos, err.find("ERROR: output 'tl_000_001_max.asc' would replace the input 'tl_000_001_max.asc'")) << cores << err;
    EXPECT_TRUE(read_file(dir + "/alone/tl_000_001_max.asc") == read_file(dir + "/tl_000_001_max.asc")) << cores;
    EXPECT_EQ(0, run("cd " + dir + " && test ! -e tl_000_000_max.asc")) << cores;
  }
}

// A cut that leaves no name (every character in front of the extension, or
// more) is refused with exit code 1 before anything is written, in one
// process and with -cores: for an '-o' name (cut before or after it is given,
// with an appendix, in a folder), for a name derived from an input (the only
// one, or a later one of two), and for a plot table. A cut that leaves a
// name writes the rasters of that name.
TEST(SylvagridOutputs, ACutThatLeavesNoNameIsRefusedBeforeAnythingIsWritten)
{
  const std::string setup = "cp t0.las abcd.las && cp t1.las ab.las && cp t1.las xy.las && cp t1.las xyzw.las && mkdir d && echo '500050 5400050 5' > c.txt";
  struct Row
  {
    std::string inputs, options, cut; // cut: the name and the count the message quotes
  } rows[] = {
      {"t0.las", "-max -o q.asc -ocut 3", "3 characters from 'q.asc'"},
      {"t0.las t1.las", "-max -ocut 1 -o q.asc", "1 characters from 'q.asc'"},
      {"t0.las t1.las", "-max -o q.asc -odix _x -ocut 3", "3 characters from 'q_x.asc'"},
      {"t0.las", "-max -o d/qq.tif -ocut 3", "3 characters from 'd/qq.tif'"},
      {"ab.las", "-max -ocut 5", "5 characters from 'ab.asc'"},
      {"abcd.las xy.las", "-max -ocut 2", "2 characters from 'xy.asc'"},
      {"t0.las", "-loc c.txt -max -o t.csv -ocut 1", "1 characters from 't.csv'"},
  };
  int k = 0;
  for (const Row& row : rows)
  {
    for (const char* cores : {"", " -cores 2"})
    {
      const std::string dir = inputs_folder("outputs_cut" + std::to_string(k++), setup);
      const std::string before = folder_listing(dir);
      std::string err;
      EXPECT_EQ(1, run("cd " + dir + " && " + program + " -i " + row.inputs + " -step 10 " + row.options + cores, &err)) << row.options << cores;
      EXPECT_NE(std::string::npos, err.find("ERROR: cutting " + row.cut + " leaves no file name\n")) << row.options << cores << "\n" << err;
      EXPECT_EQ(before, folder_listing(dir)) << row.options << cores;
    }
  }
  const std::pair<std::string, std::string> twins[] = {
      {"-i t0.las -max -o qqqq.asc -ocut 3", "q_max.asc"},
      {"-i abcd.las xyzw.las -max -ocut 2", "ab_max.asc xy_max.asc"},
  };
  for (const auto& twin : twins)
  {
    for (const char* cores : {"", " -cores 2"})
    {
      const std::string dir = inputs_folder("outputs_cut" + std::to_string(k++), setup);
      std::string err;
      ASSERT_EQ(0, run("cd " + dir + " && " + program + " " + twin.first + " -step 10" + cores, &err)) << twin.first << cores << "\n" << err;
      EXPECT_EQ(0, run("cd " + dir + " && for f in " + twin.second + "; do test -s $f || exit 1; done")) << twin.first << cores;
    }
  }
}

// A derived raster name that is its input's own becomes "temp.<format>"; when
// the cut then leaves that name no name, the run says first which of the
// user's files the temporary name stood for (the three warning lines), then
// refuses it, with one input and in the plan of several, in one process and
// with -cores; nothing is written. The twin: a cut that keeps a name writes it.
TEST(SylvagridOutputs, ARefusedTemporaryNameNamesItsInputFirst)
{
  const std::string setup = "%S -i t0.las -step 10 -max -o t.asc && rm -f *.prj && cp t1.las forest.las";
  const std::string lines = "WARNING: generated output name 't_max.asc'\n"
                            "         identical to input name. changed to 'temp.asc'.\n"
                            "         you can override this safety measure with '-oforce'.\n"
                            "ERROR: cutting 4 characters from 'temp.asc' leaves no file name\n";
  int k = 0;
  for (const char* inputs : {"t_max.asc", "t_max.asc forest.las"})
  {
    for (const char* cores : {"", " -cores 2"})
    {
      const std::string dir = inputs_folder("outputs_temp_cut" + std::to_string(k++), setup);
      const std::string before = folder_listing(dir);
      std::string err;
      EXPECT_EQ(1, run("cd " + dir + " && " + program + " -i " + inputs + " -max -ocut 4" + cores, &err)) << inputs << cores;
      EXPECT_NE(std::string::npos, err.find(lines)) << inputs << cores << "\n" << err;
      EXPECT_EQ(err.find("ERROR: "), err.rfind("ERROR: ")) << err;
      EXPECT_EQ(before, folder_listing(dir)) << inputs << cores;
    }
  }
  const std::string dir = inputs_folder("outputs_temp_cut" + std::to_string(k++), setup);
  std::string err;
  EXPECT_EQ(0, run("cd " + dir + " && " + program + " -i t_max.asc forest.las -max -ocut 3", &err)) << err;
  EXPECT_EQ(std::string::npos, err.find("WARNING: generated output name")) << err;
  EXPECT_EQ(0, run("cd " + dir + " && test -s t__max.asc && test -s for_max.asc")) << folder_listing(dir);
}
