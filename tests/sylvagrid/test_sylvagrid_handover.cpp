// sylvagrid -cores hands each child the options of one process word for word:
// names with quotes, blanks, '$' and backslashes, empty values, the naming
// options of an output name, the format an output name leaves for later
// inputs, and several area queries. Each row runs in one process and with
// -cores 2 in fresh folders; both must write the same files, byte for byte.
#include "sylvagrid_run_support.hpp"

#include <gtest/gtest.h>

using namespace sylvagrid_run;

namespace
{
// A word for the shell, whatever it holds.
std::string shell_word(const std::string& word)
{
  std::string quoted = "'";
  for (char c : word) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Two tiles side by side: t0.las (x 500000..500100) and t1.las (x 500100..500200).
std::string make_two_tiles(const std::string& name)
{
  const std::string dir = fresh_dir(name);
  for (int i = 0; i < 2; i++)
  {
    EXPECT_EQ(0, run(python + " " + forest_maker + " " + dir + "/t" + std::to_string(i) + ".las --points 3000 --width 100 --height 100 --seed " +
                     std::to_string(i + 1) + " --origin " + std::to_string(500000 + 100 * i) + " 5400000 --epsg 32632 >/dev/null"));
  }
  return dir;
}

struct Row
{
  std::vector<std::string> options;
  std::vector<std::string> files;  // some of the files one process writes
};

// Runs every row in <dir>/<row>/one and <dir>/<row>/two (-cores 2), each
// with copies of the tiles and the folders sub/ and tmp/; both must end with
// exit code 0 and hold the same files.
void expect_rows_alike(const std::string& dir, const std::vector<Row>& rows)
{
  int k = 0;
  for (const Row& row : rows)
  {
    std::string words;
    for (const std::string& w : row.options) words += " " + shell_word(w);
    SCOPED_TRACE(words);
    const std::string out = dir + "/row" + std::to_string(k++);
    for (const char* name : {"one", "two"})
    {
      const std::string here = out + "/" + name;
      ASSERT_EQ(0, run("mkdir -p " + here + "/sub " + here + "/tmp && cp " + dir + "/t0.las " + dir + "/t1.las " + here));
      std::string err;
      EXPECT_EQ(0, run("cd " + here + " && " + program + " -i t0.las t1.las -step 10" + words + (name[0] == 't' ? " -cores 2" : ""), &err))
          << name << "\n" << err;
    }
    for (const std::string& file : row.files) EXPECT_EQ(0, run("test -f " + shell_word(out + "/one/" + file))) << file;
    std::string diff;
    EXPECT_EQ(0, run("diff -r " + out + "/one " + out + "/two >&2", &diff)) << diff;
  }
}
} // namespace

TEST(SylvagridHandOver, ChildrenGetTheOptionsOfOneProcess)
{
  const std::string dir = make_two_tiles("handover_words");
  expect_rows_alike(dir, {
      // a name with quotes: t0 writes it, t1 its own
      {{"-max", "-oasc", "-o", "\"t1\".asc"}, {"\"t1\"_max.asc", "t1_max.asc"}},
      {{"-max", "-o", "a b$c'd.asc", "-odix", "_ $'x"}, {"a b$c'd_ $'x_max.asc", "t1_ $'x_max.asc"}},
      // tiling names with a blank and empty
      {{"-max", "-tiling_ns", "my tl", "50"}, {"my tl_000_000_max.asc", "t1_max.asc"}},
      {{"-max", "-tiling_ns", "", "70"}, {"_000_000_max.asc", "t1_max.asc"}},
      // the tiles of an output name keep its directory and its cut
      {{"-max", "-o", "first.asc", "-odir", "sub", "-tiling_ns", "tl", "70"}, {"sub/tl_000_000_max.asc", "sub/t1_max.asc"}},
      {{"-max", "-o", "first.asc", "-ocut", "1", "-tiling_ns", "tl", "70"}, {"tl_000_000_ma.asc", "t_max.asc"}},
      // the format of the name's extension stays for the later input
      {{"-max", "-o", "first.tif", "-oasc"}, {"first_max.tif", "t1_max.tif"}},
      // the job list's base name with a quote, a blank, '$' and a backslash
      {{"-max", "-buffered", "10", "-temp_files", "tmp/it\"s $x\\", "-oasc"}, {"t0_max.asc", "t1_max.asc"}},
      // an empty value of the tool's own option
      {{"-max", "-ilaydir", "", "-oasc"}, {"t0_max.asc", "t1_max.asc"}},
      // twins
      {{"-max", "-avg", "-oasc"}, {"t0_max.asc", "t1_avg.asc"}},
      {{"-max", "-o", "out.asc", "-odix", "_x", "-odir", "sub"}, {"sub/out_x_max.asc", "sub/t1_x_max.asc"}},
      {{"-max", "-o", "first.tif"}, {"first_max.tif", "t1_max.tif"}},
  });
}

// Two area options: the first pass reads the points of the query the open
// applies (for LAS files the circle before the tile before the rectangle),
// the second pass the same points, and each child gets the same query.
TEST(SylvagridHandOver, TwoAreaOptionsUseTheQueryOfTheOpen)
{
  const std::string dir = make_two_tiles("handover_areas");
  const std::vector<std::string> rectangle = {"-inside", "500060", "5400020", "500140", "5400080"};
  const std::vector<std::string> tile = {"-inside_tile", "500070", "5400030", "60"};
  const std::vector<std::string> circle = {"-inside_circle", "500100", "5400050", "30"};
  struct Case
  {
    std::vector<std::vector<std::string>> areas;
    const std::vector<std::string>* alone;  // the query that counts
  } cases[] = {
      {{circle, rectangle}, &circle},
      {{rectangle, circle}, &circle},
      {{tile, rectangle}, &tile},
      {{tile, circle}, &circle},
      {{rectangle, tile, circle}, &circle},
  };
  std::vector<Row> rows;
  for (const Case& c : cases)
  {
    Row both{{"-max", "-p", "50", "-oasc"}, {"t0_max.asc", "t1_p50.asc"}};
    for (const std::vector<std::string>& area : c.areas) both.options.insert(both.options.end(), area.begin(), area.end());
    rows.push_back(both);
    Row alone{{"-max", "-p", "50", "-oasc"}, {}};
    alone.options.insert(alone.options.end(), c.alone->begin(), c.alone->end());
    rows.push_back(alone);
  }
  expect_rows_alike(dir, rows);
  // the run with two queries writes what the query that counts writes alone
  for (size_t k = 0; k < rows.size(); k += 2)
  {
    EXPECT_EQ(0, run("diff -r " + dir + "/row" + std::to_string(k) + "/one " + dir + "/row" + std::to_string(k + 1) + "/one")) << k;
  }
}

namespace
{
// Two lattices of text points side by side: a.txt (x 0..9) and b.txt
// (x 11..20), one point per whole metre, z = x mod 7, intensity 7 and a
// fifth column 3.
void write_lattices(const std::string& dir)
{
  for (int k = 0; k < 2; k++)
  {
    std::string text;
    for (int x = 11 * k; x < 11 * k + 10; x++)
      for (int y = 0; y < 10; y++) text += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x % 7) + " 7 3\n";
    write_text(dir + (k ? "/b.txt" : "/a.txt"), text);
  }
}
} // namespace

// Each number reaches a child as the value one process uses, and a child
// reads the neighbour files the user named: every row runs in one process,
// with -cores 2 and with -cpu64 in fresh folders, and all three must end with
// exit code 0 and write the same files.
TEST(SylvagridHandOver, ChildrenUseTheValuesAndNeighboursOfOneProcess)
{
  const std::string dir = make_two_tiles("handover_values");
  write_lattices(dir);
  write_text(dir + "/nb.txt", dir + "/t1.las\n");
  const char* rows[] = {
      // an offset of zero of -iadd_attribute, in the short and the long form,
      // given or not, also for LAS inputs (which ignore it)
      "-i a.txt b.txt -iparse xyzi0 -iadd_attribute 9 h d -max -step 1",
      "-i a.txt b.txt -iparse xyzi0 -iadd_attribute 9 h d 0.5 3 -max -step 1",
      "-i a.txt b.txt -iparse xyzi0 -iadd_extra 10 h d 0.1 0 1 0 -9999 -max -step 1",
      "-i t0.las t1.las -iadd_attribute 9 h d -max -step 10",
      // a buffer that "%g" would shorten to 10
      "-i a.txt b.txt -iparse xyz -buffered 10.00001 -all -step 1",
      // a bound that wraps when its negation is written with "%d"
      "-i t0.las t1.las -drop_abs_scan_angle_above 2147483648 -all -step 10",
      // the neighbour files of a single input
      "-i t0.las -buffered 10 -neighbors t1.las -all -step 10",
      "-i t0.las -buffered 10 -neighbors_lof nb.txt -all -step 10",
      // twins
      "-i a.txt b.txt -iparse xyzi0 -iadd_attribute 9 h d 0.5 3 2 1 -1 -max -step 1",
      "-i a.txt b.txt -iparse xyz -buffered 10 -all -step 1",
      "-i t0.las t1.las -drop_abs_scan_angle_above 20 -all -step 10",
  };
  int k = 0;
  for (const char* row : rows)
  {
    SCOPED_TRACE(row);
    const std::string out = dir + "/row" + std::to_string(k++);
    for (const char* hand_over : {"", "-cores 2", "-cpu64"})
    {
      const std::string here = out + "/" + (hand_over[0] ? hand_over + 1 : "one");
      ASSERT_EQ(0, run("mkdir -p '" + here + "'"));
      std::string err;
      EXPECT_EQ(0, run("cd '" + dir + "' && " + program + " " + row + " -oasc -odir '" + here + "' " + hand_over, &err)) << hand_over << "\n" << err;
      EXPECT_EQ(std::string::npos, err.find("ERROR")) << hand_over << "\n" << err;
    }
    EXPECT_NE(0, run("test -z \"$(ls '" + out + "/one')\"")) << "no raster written";
    EXPECT_EQ(0, run("diff -r '" + out + "/one' '" + out + "/cores 2'"));
    EXPECT_EQ(0, run("diff -r '" + out + "/one' '" + out + "/cpu64'"));
  }
  EXPECT_NE(0, run("ls '" + dir + "' | grep -q file_list")) << "a list of files is left behind";
}
