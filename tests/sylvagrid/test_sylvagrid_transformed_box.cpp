// Points that a transform moves: where no grid is given, sylvagrid grids the
// box of the points as the transform delivers them, on every path that plans
// with a box, and every LAS header a run writes or passes on announces that
// box. The reference for a transform is the same points moved first by the
// copy tool, then the same command on the moved file: rasters and streams
// must equal the reference's byte for byte.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace sylvagrid_run;

namespace
{
const std::string lascopy = std::string(QUORVANE_BINARY_DIR) + "/devtools/lascopy";
const std::string drapehue = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";
// the quantizer of the text points
const std::string Q = "-rescale 0.01 0.01 0.01 -reoffset 630000 4834000 0";
const std::string T = "-translate_xyz 1000 0 0";

// pts.txt: 1000 random points over 200 x 200 m at 630000 4834000 (two
// decimals, z 0-30), the first one the middle point; pts.ply the same points
// as binary PLY of doubles.
const char* const make_points = R"(
import random, struct, sys
d = sys.argv[1]
random.seed(7)
pts = [(630100.0, 4834100.0, 15.0)]
for i in range(999):
    pts.append((630000 + round(random.uniform(0, 200), 2), 4834000 + round(random.uniform(0, 200), 2), round(random.uniform(0, 30), 2)))
with open(d + "/pts.txt", "w") as f:
    for p in pts: f.write("%.2f %.2f %.2f\n" % p)
with open(d + "/pts.ply", "wb") as f:
    f.write(("ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty double x\nproperty double y\n"
             "property double z\nend_header\n" % len(pts)).encode())
    for p in pts: f.write(struct.pack("<ddd", *p))
)";

class TransformedBox : public testing::Test
{
protected:
  static std::string dir;
  static void SetUpTestSuite()
  {
    dir = fresh_dir("transformed_box_" + std::to_string(getpid()));
    std::string out;
    ASSERT_EQ(testfiles::run_python_script(make_points, {dir}, &out), 0) << out;
    ASSERT_EQ(run(in_dir(lascopy + " -i pts.txt " + Q + " -o pts.las")), 0);
  }
  static void TearDownTestSuite() { testfiles::remove_dir(dir); }

  static std::string in_dir(const std::string& command) { return "cd '" + dir + "' && " + command; }
  static std::string file(const std::string& name) { return testfiles::read_file(dir + "/" + name); }
};
std::string TransformedBox::dir;

// The raster of a transformed run equals the one of the same command on the
// points moved first, wherever the transform's effect on the box is taken
// from the box (translations, scalings) or learned from the points
// (rotations, affine transforms, switched coordinates), over every reader
// and every path that plans with the box.
TEST_F(TransformedBox, GridCoversThePointsAsTheTransformDeliversThem)
{
  const struct
  {
    const char* input;       // how the run reads pts.*, with {} for the transform
    const char* reference;   // how it reads the moved points t.las
    const char* transform;
  } rows[] = {
    {"-i pts.las {}", "-i t.las", "-translate_xyz 1000 0 0"},
    {"-i pts.las {}", "-i t.las", "-translate_xyz 5 5 0"},
    {"-i pts.las {}", "-i t.las", "-scale_xyz 0.5 0.5 1"},
    {"-i pts.las {}", "-i t.las", "-translate_then_scale_x -630000 -2"},
    {"-i pts.las {}", "-i t.las", "-rotate_xy 30 630100 4834100"},
    {"-i pts.las {}", "-i t.las", "-transform_affine 1,100,10,10"},
    {"-i pts.las {}", "-i t.las", "-switch_x_y"},
    {"-i pts.txt -rescale 0.01 0.01 0.01 -reoffset 630000 4834000 0 {}", "-i t.las", "-translate_xyz 1000 0 0"},
    {"-i pts.txt -rescale 0.01 0.01 0.01 -reoffset 630000 4834000 0 {}", "-i t.las", "-rotate_xy 30 630100 4834100"},
    {"-i pts.ply {}", "-i t.las", "-translate_xyz 1000 0 0"},
    {"-i pts.ply -populate {}", "-i t.las", "-translate_xyz 1000 0 0"},
    {"-i pts.ply -populate {}", "-i t.las", "-rotate_xy 30 630100 4834100"},
    {"-i pts.las {} -stored", "-i t.las -stored", "-translate_xyz 1000 0 0"},
    {"-i pts.las {} -stored", "-i t.las -stored", "-rotate_xy 30 630100 4834100"},
    {"-i pts.las {} -merged", "-i t.las -merged", "-translate_xyz 1000 0 0"},
    {"-i pts.las {} -merged", "-i t.las -merged", "-rotate_xy 30 630100 4834100"},
    {"-i pts.las {} -buffered 10", "-i t.las -buffered 10", "-translate_xyz 1000 0 0"},
    {"-i pts.las {} -cores 2", "-i t.las -cores 2", "-translate_xyz 1000 0 0"},
    {"-stdin -stored {} < pts.las", "-stdin -stored < t.las", "-translate_xyz 1000 0 0"},
    {"-stdin -stored {} < pts.las", "-stdin -stored < t.las", "-rotate_xy 30 630100 4834100"},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(std::string(row.input) + " with " + row.transform);
    std::string input = row.input;
    input.replace(input.find("{}"), 2, row.transform);
    const std::string copy_from = std::string(row.input).find("pts.txt") != std::string::npos ? "pts.txt " + Q
                                  : std::string(row.input).find("pts.ply") != std::string::npos ? "pts.ply"
                                                                                                : "pts.las";
    ASSERT_EQ(run(in_dir("rm -f t.las r_max.asc n_max.asc && " + lascopy + " -i " + copy_from + " " + row.transform + " -o t.las")), 0);
    const std::string metrics = " -step 10 -max -oasc -o ";
    ASSERT_EQ(run(in_dir(program + " " + row.reference + metrics + "r.asc")), 0);
    std::string err;
    ASSERT_EQ(run(in_dir(program + " " + input + metrics + "n.asc"), &err), 0) << err;
    EXPECT_EQ(file("n_max.asc"), file("r_max.asc"));
    EXPECT_EQ(err.find("clipped"), std::string::npos) << err;
  }
}

// The twins: a transform that moves z alone grids the same cells, one of
// other fields the same raster, and a grid given by the command line stays
// where it is given (tested with the box as the points are read): over the
// points moved away from it no cell is filled, and a window of the points as
// read keeps them.
TEST_F(TransformedBox, GridsThatTheTransformDoesNotMoveStayAsTheyAre)
{
  const std::string metrics = " -step 10 -max -oasc -o ";
  ASSERT_EQ(run(in_dir(program + " -i pts.las" + metrics + "plain.asc")), 0);
  ASSERT_EQ(run(in_dir(program + " -i pts.las -translate_z 5" + metrics + "z.asc")), 0);
  ASSERT_EQ(run(in_dir(program + " -i pts.las -translate_intensity 5 -set_classification 3" + metrics + "f.asc")), 0);
  const std::string plain = file("plain_max.asc");
  EXPECT_EQ(file("f_max.asc"), plain);
  const std::string z = file("z_max.asc");
  EXPECT_EQ(z.substr(0, z.find("NODATA")), plain.substr(0, plain.find("NODATA")));
  EXPECT_NE(z, plain);

  std::string err;
  ASSERT_EQ(run(in_dir(program + " -i pts.las " + T + " -ll 630000 4834000 -ncols 20 -nrows 20" + metrics + "g.asc"), &err), 0) << err;
  const std::string given = file("g_max.asc");
  EXPECT_EQ(given.substr(0, given.find("NODATA")), plain.substr(0, plain.find("NODATA")));
  // every cell is NODATA: no other number follows the header
  std::string cells = given.substr(given.find('\n', given.find("NODATA")) + 1);
  for (size_t at; (at = cells.find("-9999.0")) != std::string::npos;) cells.erase(at, 7);
  EXPECT_EQ(cells.find_first_of("0123456789"), std::string::npos) << given;
  EXPECT_NE(err.find("clipped"), std::string::npos) << err;

  // an area keeps the points by where they are read
  ASSERT_EQ(run(in_dir(lascopy + " -i pts.las -inside 630050 4834050 630150 4834150 -o a0.las")), 0);
  ASSERT_EQ(run(in_dir(lascopy + " -i pts.las " + T + " -inside 630050 4834050 630150 4834150 -o a1.las")), 0);
  const std::string a0 = file("a0.las"), a1 = file("a1.las");
  ASSERT_GT(a0.size(), 375u);
  EXPECT_EQ(a0.size(), a1.size());
}

// Every LAS header written or passed on announces the box of the points
// after the transform: the streams of sylvagrid's -pipe_on (a pipe, a
// regular file, text that learns its box), of the copy tool and of drapehue
// on standard output hold the bytes of the regular file the copy tool (or
// drapehue) writes of the same points; the run without a transform is the
// twin.
TEST_F(TransformedBox, HeadersPassedOnAnnounceTheBoxAfterTheTransform)
{
  const bool image = run(in_dir("mkdir -p images && " + python + " " + fixtures + "make_drape_images.py images strip16_rgb8.tif >/dev/null 2>&1")) == 0;
  for (const std::string& transform : {std::string(""), T, std::string("-rotate_xy 30 630100 4834100")})
  {
    SCOPED_TRACE("transform '" + transform + "'");
    ASSERT_EQ(run(in_dir("rm -f *.s && " + lascopy + " -i pts.las " + transform + " -o ref.las")), 0);
    const std::string grid = " -step 10 -max -oasc -o q.asc -pipe_on";
    const struct
    {
      const char* name;
      std::string command;
    } streams[] = {
      {"sylvagrid -pipe_on | cat", program + " -i pts.las " + transform + grid + " | cat > p.s"},
      {"sylvagrid -pipe_on > file", program + " -i pts.las " + transform + grid + " > f.s"},
      {"sylvagrid text -pipe_on | cat", program + " -i pts.txt " + Q + " " + transform + grid + " | cat > x.s"},
      {"lascopy -stdout | cat", lascopy + " -i pts.las " + transform + " -stdout -olas | cat > c.s"},
    };
    for (const auto& s : streams)
    {
      SCOPED_TRACE(s.name);
      std::string err;
      ASSERT_EQ(run(in_dir(s.command), &err), 0) << err;
    }
    const std::string ref = file("ref.las");
    for (const char* name : {"p.s", "f.s", "x.s", "c.s"}) EXPECT_EQ(file(name), ref) << name;

    if (image)
    {
      const std::string d = drapehue + " -i pts.las " + transform + " -image images/strip16_rgb8.tif";
      ASSERT_EQ(run(in_dir(d + " -o dref.las 2>/dev/null && " + d + " -stdout 2>/dev/null | cat > d.s")), 0);
      EXPECT_EQ(file("d.s"), file("dref.las"));
    }
  }
}
// Several threads read the records of a LAS file that a transform only
// translates, each shifting the stored integers by the whole quanta proven
// for them: one thread and four give the same rasters and messages, byte for
// byte, for translations that are proven, for one by half a quantum (no
// proof: the reader transforms) and for one whose results leave 32 bits for
// the points above the middle height (those fail the threads' chunk: the reader
// transforms every point and counts the overflows).
TEST_F(TransformedBox, TranslationsReadByThreadsGiveTheRastersOfOneThread)
{
  // z is stored as 0 to 3000 quanta: translated by 2147483647 - 1500
  // quanta, a point above the middle overflows
  for (const std::string& transform : {T, std::string("-translate_z 5"), std::string("-translate_xyz -0.004 20.01 -1.5"),
                                      std::string("-translate_x 0.005"), std::string("-translate_z 21474821.47")})
  {
    SCOPED_TRACE(transform);
    std::string err[2];
    std::string rasters[2];
    for (int k = 0; k < 2; k++)
    {
      const std::string threads = k ? "4" : "1";
      ASSERT_EQ(run(in_dir("QUORVANE_THREADS=" + threads + " " + program + " -i pts.las " + transform +
                           " -step 10 -max -avg -cov -oasc -o t" + threads + ".asc"),
                    &err[k]),
                0)
          << err[k];
      rasters[k] = file("t" + threads + "_max.asc") + file("t" + threads + "_avg.asc") + file("t" + threads + "_cov.asc");
      ASSERT_NE(rasters[k].find("ncols 20"), std::string::npos) << rasters[k].substr(0, 100);
    }
    EXPECT_EQ(rasters[1], rasters[0]);
    EXPECT_EQ(err[1], err[0]);
    if (transform.find("21474821.47") != std::string::npos) { EXPECT_NE(err[0].find("overflows caused by"), std::string::npos) << err[0]; }
  }
}
} // namespace
