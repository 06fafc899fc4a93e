// Text, PTS and PTX inputs in local coordinates whose spread is more than the
// finest scale factor holds around the first point, read without -populate:
// the points written equal those of a populated read, byte for byte, checked
// with the Python LAS reader; by drapehue and lascopy, which write each point
// as they read it, from a single file, through the merged, stored, buffered
// and pipe-on readers, and from standard input.
#include "tests/support/testrun.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const std::string binary = QUORVANE_BINARY_DIR;
const std::string drapehue = binary + "/tools/drapehue/drapehue";
const std::string lascopy = binary + "/devtools/lascopy";

// An RGB GeoTIFF of 11 x 2 pixels of 50 x 5 units over [-275 275] x [5 15],
// every pixel its own colour.
const char* const make_image =
  "import sys\n"
  "from osgeo import gdal\n"
  "gdal.UseExceptions()\n"
  "d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 11, 2, 3, gdal.GDT_Byte)\n"
  "d.SetGeoTransform((-275, 50, 0, 15, 0, -5))\n"
  "for b in range(3):\n"
  "    d.GetRasterBand(b + 1).WriteRaster(0, 0, 11, 2, bytes((i * 7 + b * 60) % 256 for i in range(22)))\n"
  "d = None\n";

// Exit 0 when the two LAS files hold the same quantization and the same point
// records (as many as the fourth argument says, 3 by default), and the points
// at x = 300 and -250 sit there within half the scale factor.
const char* const compare_points =
  "import sys\n"
  "sys.path.insert(0, sys.argv[3])\n"
  "import lasfile\n"
  "a = lasfile.read(sys.argv[1]); b = lasfile.read(sys.argv[2])\n"
  "count = int(sys.argv[4]) if len(sys.argv) > 4 else 3\n"
  "keys = ['x_scale_factor', 'y_scale_factor', 'z_scale_factor', 'x_offset', 'y_offset', 'z_offset']\n"
  "qa = [a.header[k] for k in keys]; qb = [b.header[k] for k in keys]\n"
  "x = a.points['X'] * a.header['x_scale_factor'] + a.header['x_offset']\n"
  "ok = qa == qb and len(a.points) == count and a.points.tobytes() == b.points.tobytes()\n"
  "ok = ok and abs(x.max() - 300) <= a.header['x_scale_factor'] / 2 and abs(x.min() + 250) <= a.header['x_scale_factor'] / 2\n"
  "print(qa, qb, list(x), a.points == b.points) if not ok else None\n"
  "sys.exit(0 if ok else 1)\n";

// Each test: a scratch folder with the image of make_image in it.
class DrapehueLocalCoordinates : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(testfiles::run_python_script(make_image, {image}, &out), 0);
  }
  testfiles::ScratchDir dir{"drapehue"};
  std::string image = dir.file("local.tif");
  std::string out;
};
} // namespace

TEST_F(DrapehueLocalCoordinates, PointsReadOnceEqualThoseOfAPopulatedRead)
{
  const std::string ptx_header = "3\n1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
  const std::string spread = "1.2 3.4 0.5 7\n300 13.4 0.5 7\n-250 10 1 7\n";
  const struct
  {
    const char* name;
    std::string content;
    std::vector<std::string> options;
  } inputs[] = {
    {"l.txt", spread, {"-iparse", "xyzi"}},
    {"l.pts", "3\n" + spread, {"-ipts"}},
    {"l.ptx", ptx_header + spread, {"-iptx"}},
  };
  for (const auto& in : inputs)
  {
    const std::string input = dir.file(in.name);
    ASSERT_TRUE(testfiles::write_file(input, in.content));
    for (const char* program : {"drapehue", "lascopy"})
    {
      SCOPED_TRACE(std::string(program) + " " + in.name);
      std::string written[2];
      for (int populate = 0; populate < 2; populate++)
      {
        written[populate] = dir.file(std::string(program) + (populate ? "_populated.las" : "_once.las"));
        std::vector<std::string> argv;
        if (std::string(program) == "drapehue") argv = {drapehue, "-i", input, "-image", image, "-o", written[populate]};
        else argv = {lascopy, input, written[populate]};
        argv.insert(argv.end(), in.options.begin(), in.options.end());
        if (populate) argv.push_back("-populate");
        std::string err;
        EXPECT_EQ(testfiles::run_program(argv, nullptr, &err), 0) << err;
        EXPECT_EQ(err.find("integer overflows"), std::string::npos) << err;
      }
      const std::vector<std::string> args = {written[0], written[1], std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures"};
      EXPECT_EQ(testfiles::run_python_script(compare_points, args, &out), 0) << out;
    }
  }
}

// The readers that wrap others and standard input: two local scans whose first
// points differ (and so would their own offsets) read as one, or one scan
// with the other as its neighbour, stored in memory, piped on, or piped in.
TEST_F(DrapehueLocalCoordinates, WrappedAndPipedInputsEqualAPopulatedRead)
{
  const std::string l = dir.file("l.txt"), m = dir.file("m.txt"), list = dir.file("neighbours.lof");
  ASSERT_TRUE(testfiles::write_file(l, "1.2 3.4 0.5 7\n300 13.4 0.5 7\n-250 10 1 7\n"));
  ASSERT_TRUE(testfiles::write_file(m, "5 3.4 0.5 7\n290 13.4 0.5 7\n-240 10 1 7\n"));
  ASSERT_TRUE(testfiles::write_file(list, m + "\n"));

  // a command writing OUT; OPT is -populate or nothing
  const struct
  {
    const char* what;
    std::string command;
    int count;
  } cases[] = {
    {"merged", lascopy + " -i " + l + " " + m + " -merged -iparse xyzi OPT -o OUT", 6},
    {"drapehue merged", drapehue + " -i " + l + " " + m + " -merged -iparse xyzi -image " + image + " OPT -o OUT", 6},
    {"stored", lascopy + " -i " + l + " -stored -iparse xyzi OPT -o OUT", 3},
    {"buffered", lascopy + " -i " + l + " -buffered 30 -neighbors_lof " + list + " -iparse xyzi OPT -o OUT", 6},
    {"piped on", lascopy + " -i " + l + " -pipe_on -iparse xyzi OPT -o " + dir.file("ignored.las") + " > OUT", 3},
  };
  const auto with = [](std::string command, const std::string& option, const std::string& output) {
    command.replace(command.find("OPT"), 3, option);
    command.replace(command.find("OUT"), 3, output);
    return command;
  };
  const std::string fixtures = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures";
  int n = 0;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string once = dir.file("once" + std::to_string(n) + ".las"), populated = dir.file("pop" + std::to_string(n++) + ".las");
    for (const auto& run : {std::make_pair(std::string(), once), std::make_pair(std::string("-populate"), populated)})
    {
      const testfiles::ShellResult r = testfiles::run_shell(with(c.command, run.first, run.second));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("integer overflows"), std::string::npos) << r.err;
    }
    EXPECT_EQ(testfiles::run_python_script(compare_points, {once, populated, fixtures, std::to_string(c.count)}, &out), 0) << out;
  }

  // standard input is kept in a temporary copy and read as a file would be:
  // one WARNING names the quantization that holds the points
  const std::string piped_in = dir.file("stdin.las"), named = dir.file("named.las");
  const testfiles::ShellResult r = testfiles::run_shell(lascopy + " -stdin -itxt -iparse xyzi " + piped_in + " < " + l);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("integer overflows"), std::string::npos) << r.err;
  const size_t warning = r.err.find("reading again uses scale factor 1e-06");
  EXPECT_NE(warning, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("reading again", warning + 1), std::string::npos) << r.err;
  EXPECT_EQ(testfiles::run_shell(lascopy + " " + l + " " + named + " -iparse xyzi -populate").status, 0);
  EXPECT_EQ(testfiles::run_python_script(compare_points, {piped_in, named, fixtures}, &out), 0) << out;
}
