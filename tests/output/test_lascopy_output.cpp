// Every output format reached from the command line through the write
// opener: text checked with numpy, BIN and QFIT decoded from their layouts by
// a Python decoder, compressed output read back, standard output equal to the
// file, write errors and an output onto the input refused with exit code 1.
#include "writer_test_util.hpp"
#include "platform/platform.hpp"
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace writertest;

namespace
{
std::string lascopy() { return std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy"; }
std::string fixture(const char* name) { return std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/" + name; }

int python(const std::vector<std::string>& args)
{
  std::vector<std::string> argv = {QUORVANE_PYTHON};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::run_and_wait(argv);
}

int run(std::vector<std::string> args)
{
  args.insert(args.begin(), lascopy());
  return platform::run_and_wait(args);
}

// Runs lascopy with its standard output into a file.
int run_to(const std::string& out, std::vector<std::string> args)
{
  args.insert(args.begin(), lascopy());
  FILE* f = fopen(out.c_str(), "wb");
  const pid_t pid = platform::spawn(args, -1, fileno(f));
  fclose(f);
  return platform::wait_child(pid);
}
} // namespace

TEST(LascopyOutput, TextBinAndQfitAgainstTheOracle)
{
  Scratch s;
  const std::string las = s.file("f3.las");
  ASSERT_EQ(python({fixture("check_point_output.py"), "make", las, "3", "0.01", "300"}), 0);
  struct Row { std::vector<std::string> options; const char* parse; const char* sep; };
  const Row rows[] = {
    {{"-otxt", "-oparse", "xyztiarncupRGBMm", "-osep", "comma"}, "xyztiarncupRGBMm", "comma"},
    {{"-otxt", "-oparse", "XYZde"}, "XYZde", "space"},
    {{"-otxt"}, "xyztRGB", "space"},   // the default fields of format 3
  };
  for (const Row& r : rows)
  {
    std::vector<std::string> args = {las, s.file("f3.txt")};
    args.insert(args.end(), r.options.begin(), r.options.end());
    ASSERT_EQ(run(args), 0) << r.parse;
    EXPECT_EQ(python({fixture("check_point_output.py"), "text", las, s.file("f3.txt"), r.parse, r.sep}), 0) << r.parse;
  }
  ASSERT_EQ(run({las, s.file("f3.bin")}), 0);
  EXPECT_EQ(python({fixture("check_point_output.py"), "bin", las, s.file("f3.bin")}), 0);

  // geographic coordinates for QFIT: 0.001 degrees per unit keeps them inside +-100
  const std::string geo = s.file("f1.las");
  ASSERT_EQ(python({fixture("check_point_output.py"), "make", geo, "1", "0.001", "200"}), 0);
  ASSERT_EQ(run({geo, "-o", s.file("f1"), "-oqi"}), 0);   // no extension: the format's
  EXPECT_EQ(python({fixture("check_point_output.py"), "qfit", geo, s.file("f1.qi")}), 0);
  ASSERT_EQ(run({geo, s.file("f1.bin")}), 0);
  EXPECT_EQ(python({fixture("check_point_output.py"), "bin", geo, s.file("f1.bin")}), 0);
}

TEST(LascopyOutput, StandardOutputNilRoundTripAndDerivedNames)
{
  Scratch s;
  const std::string las = s.file("a.las");
  ASSERT_EQ(python({fixture("lasfile.py"), "make", las, "--format", "3", "--version", "1.2", "--count", "120"}), 0);
  // standard output carries the same bytes as a file of each format (the
  // compressed form differs on a pipe, where its chunk table goes at the end)
  const char* formats[] = {"-olas", "-otxt", "-obin", "-owrl"};
  for (const char* f : formats)
  {
    ASSERT_EQ(run({las, s.file("file.out"), f}), 0) << f;
    ASSERT_EQ(run_to(s.file("piped.out"), {las, f, "-stdout"}), 0) << f;
    EXPECT_EQ(read_bytes(s.file("file.out")), read_bytes(s.file("piped.out"))) << f;
  }
  // compressed and back gives the same file
  ASSERT_EQ(run({las, s.file("a.tnx")}), 0);
  ASSERT_EQ(run({s.file("a.tnx"), s.file("b.las")}), 0);
  EXPECT_EQ(python({fixture("lasfile.py"), "compare", las, s.file("b.las")}), 0);
  // -nil writes nothing
  ASSERT_EQ(run({las, "-nil", "-otxt"}), 0);
  // names derived from the input: appendix, directory, format
  ASSERT_EQ(mkdir(s.file("out").c_str(), 0700), 0);
  ASSERT_EQ(run({las, "-odix", "_copy", "-otnx"}), 0);
  EXPECT_TRUE(platform::file_exists(s.file("a_copy.tnx").c_str()));
  ASSERT_EQ(run({las, "-odir", s.file("out"), "-owrl"}), 0);
  EXPECT_TRUE(platform::file_exists(s.file("out/a.wrl").c_str()));
  // a cut of the whole stem leaves the appendix in front of the extension;
  // without an appendix nothing is left there and nothing is written
  ASSERT_EQ(run({las, "-ocut", "1", "-odix", "_c", "-olas"}), 0);
  EXPECT_EQ(python({fixture("lasfile.py"), "compare", las, s.file("_c.las")}), 0);
  EXPECT_EQ(run({las, "-ocut", "1", "-olas", "-odir", s.file("out")}), 1);
  EXPECT_FALSE(platform::file_exists(s.file("out/.las").c_str()));
  // nor when the appendix holds a folder: the file name itself would be
  // only the extension (".las"); an appendix that names a file in the
  // folder gives that name
  EXPECT_EQ(run({las, "-ocut", "1", "-odix", "./", "-olas"}), 1);
  EXPECT_FALSE(platform::path_exists(s.file(".las").c_str()));
  ASSERT_EQ(run({las, "-ocut", "1", "-odix", "./x", "-olas"}), 0);
  EXPECT_EQ(python({fixture("lasfile.py"), "compare", las, s.file("x.las")}), 0);
  // the same without a cut: "asub/.las", or ".las" in the folder of -odir,
  // derived or given, is refused; an appendix with a file name after its
  // folder is taken
  ASSERT_EQ(mkdir(s.file("asub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(s.file("xsub").c_str(), 0700), 0);
  EXPECT_EQ(run({las, "-odix", "sub/", "-olas"}), 1);
  EXPECT_EQ(run({las, "-odir", s.file("out"), "-odix", "sub/", "-olas"}), 1);
  EXPECT_EQ(run({las, "-o", s.file("x.las"), "-odix", "sub/"}), 1);
  for (const char* never : {"asub/.las", "out/.las", "xsub/.las"}) EXPECT_FALSE(platform::path_exists(s.file(never).c_str())) << never;
  ASSERT_EQ(run({las, "-odix", "sub/y", "-olas"}), 0);
  EXPECT_EQ(python({fixture("lasfile.py"), "compare", las, s.file("asub/y.las")}), 0);
}

TEST(LascopyOutput, FailuresExitWithOne)
{
  Scratch s;
  const std::string las = s.file("a.las");
  ASSERT_EQ(python({fixture("lasfile.py"), "make", las, "--format", "1", "--version", "1.2", "--count", "50"}), 0);
  const std::vector<U8> original = read_bytes(las);
  // a full device behind standard output: every format fails
  if (platform::file_exists("/dev/full"))
  {
    for (const char* f : {"-olas", "-otnx", "-otxt", "-obin", "-owrl"}) EXPECT_EQ(run_to("/dev/full", {las, f, "-stdout"}), 1) << f;
  }
  // the input itself, by another spelling, is refused and stays intact
  EXPECT_EQ(run({las, s.file("./a.las")}), 1);
  ASSERT_EQ(mkdir(s.file("x").c_str(), 0700), 0);
  EXPECT_EQ(run({las, s.file("x/../a.las")}), 1);
  ASSERT_EQ(symlink(las.c_str(), s.file("link.las").c_str()), 0);
  EXPECT_EQ(run({las, s.file("link.las"), "-oforce"}), 1);
  EXPECT_EQ(run({las, "-odir", s.file("x/.."), "-olas"}), 1);   // derived name equal to the input
  EXPECT_EQ(read_bytes(las), original);
  // nor another input of the run, which it has not read yet, in any format
  const std::string b = s.file("b.las");
  ASSERT_EQ(python({fixture("lasfile.py"), "make", b, "--format", "1", "--version", "1.2", "--count", "40"}), 0);
  const std::vector<U8> original_b = read_bytes(b);
  EXPECT_EQ(run({"-i", las, b, "-o", b}), 1);
  EXPECT_EQ(run({"-i", las, b, "-o", b, "-otxt"}), 1);
  EXPECT_EQ(read_bytes(b), original_b);
  EXPECT_EQ(run({"-i", las, b, "-o", s.file("c.las")}), 0);
  // a failed open leaves no file behind (points outside longitude and latitude)
  const std::string wide = s.file("wide.las");
  ASSERT_EQ(python({fixture("check_point_output.py"), "make", wide, "1", "1.0", "20"}), 0);
  EXPECT_EQ(run({wide, s.file("wide.qi")}), 1);
  EXPECT_FALSE(platform::file_exists(s.file("wide.qi").c_str()));
}

// Standard input redirected from a file, and the files that options read (the
// maps and value lists of the transform, the layer file of -ilay), are files
// the copy reads: an output that is one of them is refused with one line and
// the file stays. The same copies to another name succeed; a pipe on standard
// input refuses nothing.
TEST(LascopyOutput, AnOutputNeverReplacesStandardInputOrAMapFile)
{
  Scratch s;
  const std::string las = s.file("a.las");
  ASSERT_EQ(python({fixture("lasfile.py"), "make", las, "--format", "1", "--version", "1.2", "--count", "50"}), 0);
  const std::string x = s.file("x.las");
  ASSERT_EQ(testfiles::sh("cp '" + las + "' '" + x + "' && printf '0 5\\n1 6\\n' > '" + s.file("map.txt") + "'"), 0);
  const std::vector<U8> points = read_bytes(las);
  const std::string map = read_text(s.file("map.txt"));
  const std::string run = "cd '" + s.path() + "' && " + lascopy() + " ";
  const struct
  {
    std::string refused;   // the command that would replace a file it reads
    std::string replaced;  // how the message names that file
    std::string free;      // the same copy to another name
  } rows[] = {
      {"-stdin -o x.las < x.las", "standard input", "-stdin -o y.las < x.las"},
      {"-i a.las -map_intensity map.txt -o map.txt", "map.txt", "-i a.las -map_intensity map.txt -o m.las"},
      {"-i a.las -map_point_source map.txt -o map.txt", "map.txt", "-i a.las -map_point_source map.txt -o m.las"},
      {"-i a.las -map_user_data map.txt -o map.txt", "map.txt", "-i a.las -map_user_data map.txt -o m.las"},
      {"-i a.las -map_attribute_into_RGB 0 map.txt -o map.txt", "map.txt", ""},
      {"-i a.las -load_attribute_from_text 0 map.txt -o map.txt -otxt", "map.txt", "-i a.las -load_attribute_from_text 0 map.txt -o m.txt -otxt"},
  };
  for (const auto& row : rows)
  {
    const testfiles::ShellResult r = testfiles::run_shell(run + row.refused);
    EXPECT_EQ(r.status, 1) << row.refused;
    const std::string output = (row.refused.find("x.las <") != std::string::npos) ? "x.las" : "map.txt";
    EXPECT_EQ(r.err, "ERROR: output '" + output + "' would replace the input '" + row.replaced + "'\n") << row.refused;
    EXPECT_EQ(read_bytes(x), points) << row.refused;
    EXPECT_EQ(read_text(s.file("map.txt")), map) << row.refused;
    if (row.free.empty()) continue;
    const testfiles::ShellResult w = testfiles::run_shell(run + row.free);
    EXPECT_EQ(w.status, 0) << row.free << "\n" << w.err;
  }
  EXPECT_EQ(read_bytes(s.file("y.las")), points);
  // the layer file that -ilay reads beside the input, or in -ilaydir (its
  // content does not matter: it is refused before it could be overwritten)
  ASSERT_EQ(testfiles::sh("cd '" + s.path() + "' && mkdir L && printf 'layers' > a.lay && cp a.lay L/a.lay"), 0);
  for (const char* layers : {"-ilay -o a.lay", "-ilaydir L -o L/a.lay"})
  {
    const testfiles::ShellResult r = testfiles::run_shell(run + "-i a.las " + layers);
    EXPECT_EQ(r.status, 1) << layers;
    const std::string lay = (layers[5] == 'd') ? "L/a.lay" : "a.lay";
    EXPECT_NE(r.err.find("ERROR: output '" + lay + "' would replace the input '" + lay + "'\n"), std::string::npos) << layers << "\n" << r.err;
    EXPECT_EQ(read_text(s.file(lay)), "layers") << layers;
  }
  const testfiles::ShellResult layered = testfiles::run_shell(run + "-i a.las -ilay -o l.las");
  EXPECT_EQ(layered.status, 0) << layered.err;
  // a pipe is read, not replaced: the copy of piped points may go anywhere
  const testfiles::ShellResult piped = testfiles::run_shell("cd '" + s.path() + "' && cat x.las | " + lascopy() + " -stdin -o x2.las && cmp x.las x2.las");
  EXPECT_EQ(piped.status, 0) << piped.err;
}

// The header of a LAS copy describes the points written: their bounding box,
// their number and their counts by return, also where the reader knew only an
// estimate when the output was opened (text read without -populate, a
// shapefile's count from its size, a BIN file's box from a sample of points)
// and where a filter keeps only some points. Such a copy succeeds.
TEST(LascopyOutput, LasHeaderDescribesThePointsWritten)
{
  Scratch s;
  ASSERT_TRUE(testfiles::write_file(s.file("t.txt"), "1.5 2 3 1\n5 6.25 7 2\n-4 9 1 1\n300 -20 0.5 3\n"));
  ASSERT_EQ(python({fixture("make_foreign_points.py"), "shp", s.path()}), 0);
  ASSERT_EQ(python({fixture("make_foreign_bin.py"), s.file("b.bin"), "--n", "500"}), 0);
  const std::string las = s.file("a.las");
  ASSERT_EQ(python({fixture("lasfile.py"), "make", las, "--format", "1", "--version", "1.2", "--count", "400"}), 0);
  struct Row
  {
    std::vector<std::string> args;
    size_t points;
  } rows[] = {
    {{s.file("t.txt"), "-iparse", "xyzr"}, 4},
    {{s.file("multipoint.shp")}, 4},
    {{s.file("b.bin")}, 500},
    {{las, "-keep_xy", "-1e9", "-1e9", "1e9", "1e9"}, 400},
  };
  // the box is the points' own (each axis in the header's scale and offset),
  // the counts are those of the points
  const std::string check =
    "import sys; sys.path.insert(0, '" + fixture("") + "'); import lasfile\n"
    "las = lasfile.read(sys.argv[1]); h = las.header; p = las.points\n"
    "ok = len(p) == int(sys.argv[2]) and h['number_of_point_records'] == len(p)\n"
    "for a in 'xyz':\n"
    "    q = p[a.upper()] * h[a + '_scale_factor'] + h[a + '_offset']\n"
    "    ok = ok and h['min_' + a] == q.min() and h['max_' + a] == q.max()\n"
    "r = lasfile.return_number(p)\n"
    "ok = ok and list(h['number_of_points_by_return']) == [int((r == i).sum()) for i in range(1, 6)]\n"
    "print(h, file=sys.stderr) if not ok else None\n"
    "sys.exit(0 if ok else 1)\n";
  for (const Row& r : rows)
  {
    const std::string out = s.file("copy.las");
    std::vector<std::string> args = r.args;
    args.insert(args.begin() + 1, out);
    EXPECT_EQ(run(args), 0) << r.args[0];
    EXPECT_EQ(python({"-c", check, out, std::to_string(r.points)}), 0) << r.args[0];
  }
}

// The spatial index beside a point file is a file the copy reads (for an area
// query): an output onto it is refused with one line and the index stays,
// whether the input is named alone or with -i. The copy of the area to
// another name holds the points of the same copy without the index.
TEST(LascopyOutput, AnOutputNeverReplacesTheIndexBesideTheInput)
{
  Scratch s;
  const std::string las = s.file("a.las");
  ASSERT_EQ(python({fixture("lasfile.py"), "make", las, "--format", "1", "--version", "1.2", "--count", "400"}), 0);
  ASSERT_EQ(python({fixture("make_lax.py"), las, s.file("a.lax"), "--max-points", "40"}), 0);
  ASSERT_EQ(testfiles::sh("cd '" + s.path() + "' && mkdir plain && cp a.las plain/"), 0);
  const std::vector<U8> index = read_bytes(s.file("a.lax"));
  const std::string run = "cd '" + s.path() + "' && " + lascopy() + " ";
  const std::string area = " -inside -500 -500 500 500";
  for (const char* refused : {"a.las a.lax", "-i a.las -o a.lax"})
  {
    const testfiles::ShellResult r = testfiles::run_shell(run + refused + area);
    EXPECT_EQ(r.status, 1) << refused;
    EXPECT_EQ(r.err, "ERROR: output 'a.lax' would replace the input 'a.lax'\n") << refused;
    EXPECT_EQ(read_bytes(s.file("a.lax")), index) << refused;
  }
  const testfiles::ShellResult copied = testfiles::run_shell(run + "a.las q.las" + area + " && " + lascopy() + " plain/a.las plain/q.las" + area +
                                                             " && cmp q.las plain/q.las");
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_LT(read_bytes(s.file("q.las")).size(), read_bytes(las).size());
}
