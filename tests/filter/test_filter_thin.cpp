// Thinning and sampling criteria against small Python oracles written from
// the rules (first point per float32 grid cell, the random recurrence, time
// slices), across inputs, resets and rewinds.
#include <gtest/gtest.h>

#include "filter/lasfilter.hpp"
#include "filter/lasrandom.hpp"
#include "filter_test_util.hpp"

#include <sstream>

namespace
{
// Parses the option text through the shared test helper, so each case gets its own filter and none
// of the state it builds up is shared.
std::unique_ptr<LASfilter> make_filter(const char* options)
{
  return parsed<LASfilter>(options);
}

// "0 1 0 ..." for the points a filter keeps (1) and drops (0)
std::string kept_flags(LASfilter& filter, TestPoint& t, const std::vector<std::pair<I32, I32>>& xy)
{
  std::string s;
  for (const auto& p : xy)
  {
    t.point.X = p.first;
    t.point.Y = p.second;
    // filter() returns true for a point it drops, so true becomes "0". Only X and Y change between
    // calls, so stateful criteria see the points in vector order with every other field fixed.
    s += filter.filter(&t.point) ? "0" : "1";
  }
  return s;
}

std::string python_list(const std::vector<std::pair<I32, I32>>& xy)
{
  std::ostringstream o;
  o << "[";
  // Python accepts the trailing comma, and an empty vector still gives the valid literal "[]".
  for (const auto& p : xy) o << "(" << p.first << "," << p.second << "),";
  o << "]";
  return o.str();
}

TEST(FilterThin, GeneratorMatchesTheRecurrence)
{
  // Worked number: from seed 0 one step gives 0 * 214013 + 2531011 = 2531011, and 2531011 >> 16 =
  // 38. The loop then checks that draw() keeps a full 32-bit state and returns its bits 16 to 30.
  EXPECT_EQ(38u, LASrandom::next(0));
  LASrandom r(4711);
  U32 s = 4711;
  for (int k = 0; k < 5; k++)
  {
    const U32 a = r.draw();
    // U32 arithmetic wraps modulo 2^32, which is what "% 2**32" does in the oracle.
    s = s * 214013u + 2531011u;
    EXPECT_EQ((s >> 16) & 0x7FFF, a);
  }
}

TEST(FilterThin, RandomFractionMatchesOracleAndRestartsOnReset)
{
  TestPoint t;
  auto filter = make_filter("-keep_random_fraction 0.1 4711");
  // All points are identical, so only the random draws decide which are kept.
  std::vector<std::pair<I32, I32>> points(10000, {0, 0});
  const std::string first = kept_flags(*filter, t, points);
  // The oracle rounds both constants through float32 and feeds each 15-bit result back as the next
  // seed. A point is dropped when its scaled draw exceeds the fraction.
  const std::string oracle = run_python(
    "import numpy as np\n"
    "c = float(np.float32(1.0/32767)); f = float(np.float32(0.1)); s = 4711; out = ''\n"
    "for i in range(10000):\n"
    "  s = (((s * 214013 + 2531011) % 2**32) >> 16) & 0x7FFF\n"
    "  out += '0' if s * c > f else '1'\n"
    "print(out, end='')\n");
  ASSERT_EQ(10000u, oracle.size());
  EXPECT_EQ(oracle, first);
  // Without the restart the second pass would carry on the sequence and differ from the first.
  filter->reset();
  EXPECT_EQ(first, kept_flags(*filter, t, points)) << "reset restarts from the seed";
  // the option text carries the seed: a child process samples alike
  std::string command = filter->get_command();
  LASfilter child;
  ASSERT_TRUE(child.parse(&command[0]));
  EXPECT_EQ(first, kept_flags(child, t, points));
}

TEST(FilterThin, GridKeepsTheFirstPointOfEveryFloat32Cell)
{
  TestPoint t;
  // With scale 0.01 and the oracle's zero offset, integer X becomes the coordinate 0.01 * X.
  t.quantizer.x_scale_factor = t.quantizer.y_scale_factor = 0.01;
  std::vector<std::pair<I32, I32>> points;
  U32 s = 17;
  for (int k = 0; k < 4000; k++)
  {
    // A separate fixed generator makes the test input repeatable. (s >> 8) % 12001 - 6000 lies in
    // [-6000, 6000], that is -60 to 60 in coordinates.
    s = s * 1103515245u + 12345u;
    const I32 x = (I32)((s >> 8) % 12001) - 6000;
    s = s * 1103515245u + 12345u;
    const I32 y = (I32)((s >> 8) % 12001) - 6000;
    points.push_back({x, y});
  }
  // exact cell borders and their neighbours
  for (I32 v : {-100, 0, 100, 99, -1, 101}) points.push_back({v, v}), points.push_back({v + 1, v});
  // far from the origin a spacing of 0.1 in F32 divides into cell 9999999
  points.push_back({100000000, 0});
  points.push_back({99999999, 0});
  points.push_back({100000002, 0});
  // 0.7 and 0.1 are not exact in float32. The oracle divides by the float32 value, so its cell
  // borders follow the F32 spacing.
  for (const char* spacing : {"1.0", "0.7", "0.1"})
  {
    auto filter = make_filter((std::string("-thin_with_grid ") + spacing).c_str());
    const std::string kept = kept_flags(*filter, t, points);
    // Cells are keyed by the floor of coordinate over spacing on both axes. A point is kept ("1")
    // only the first time its key appears.
    const std::string oracle = run_python(
      "import numpy as np, math\n"
      "pts = " + python_list(points) + "\n"
      "s = float(np.float32(" + spacing + "))\n"
      "seen = set(); out = ''\n"
      "for X, Y in pts:\n"
      "  key = (math.floor((0.01 * X + 0.0) / s), math.floor((0.01 * Y + 0.0) / s))\n"
      "  out += '0' if key in seen else '1'\n"
      "  seen.add(key)\n"
      "print(out, end='')\n");
    ASSERT_EQ(points.size(), oracle.size());
    EXPECT_EQ(oracle, kept) << spacing;
    filter->reset();
    // reset() must empty the grid, or every point would now fall in a cell already seen and be
    // dropped.
    EXPECT_EQ(kept, kept_flags(*filter, t, points)) << "after reset the grid is empty again";
  }
}

TEST(FilterThin, GridRowsWiderThanTwoMillionCells)
{
  TestPoint t;
  t.quantizer.x_scale_factor = t.quantizer.y_scale_factor = 0.01;
  // 220000 * 0.01 = 2200, and 2200 / 0.001 gives cell 2,200,000 on each side of the origin. The
  // expected "1101001" keeps each new cell once, and 220001 lands in cell 2,200,010, a new one.
  auto filter = make_filter("-thin_with_grid 0.001");
  const std::vector<std::pair<I32, I32>> points = {{0, 0}, {220000, 0}, {220000, 0}, {-220000, 0}, {-220000, 0}, {0, 0}, {220001, 0}};
  EXPECT_EQ("1101001", kept_flags(*filter, t, points));
}

// Stray points at the far ends of the coordinate range: each costs one small
// block of cells, not the rows and columns between it and the other points.
TEST(FilterThin, GridStrayPointsFarApart)
{
  TestPoint t;
  t.quantizer.x_scale_factor = t.quantizer.y_scale_factor = 0.01;
  auto filter = make_filter("-thin_with_grid 0.01");
  // INT32_MIN is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  const I32 far = 2147483647, near = -2147483647 - 1;
  const std::vector<std::pair<I32, I32>> points = {{0, 0}, {0, far}, {far, near}, {near, far}, {0, far}, {far, near}, {1, 0}, {0, 0}};
  // Trace: the four distinct extremes are kept, the repeats of (0,far) and (far,near) are dropped,
  // (1,0) is cell 1 and kept, and the final (0,0) is dropped.
  EXPECT_EQ("11110010", kept_flags(*filter, t, points));
  filter->reset();
  EXPECT_EQ("11110010", kept_flags(*filter, t, points));
}

TEST(FilterThin, EveryNthRunsOnAcrossInputsAndRewindsForASecondPass)
{
  TestPoint t;
  // In the oracle the counter starts at 1 and a point is kept when it equals 2, so five points
  // give "01010" and leave the counter at 2.
  auto filter = make_filter("-keep_every_nth 2");
  const std::vector<std::pair<I32, I32>> a(5, {0, 0}), b(4, {0, 0});
  filter->reset();                            // open A
  const std::string pass1 = kept_flags(*filter, t, a);
  filter->rewind();                           // read A again
  const std::string pass2 = kept_flags(*filter, t, a);
  // Opening the next input keeps the count, so B starts with a kept point: "1010". rewind()
  // instead restores the count the pass began with.
  filter->reset();                            // open B
  const std::string next = kept_flags(*filter, t, b);
  const std::string oracle = run_python(
    "every = 2; counter = 1\n"
    "def run(n):\n"
    "  global counter\n"
    "  out = ''\n"
    "  for i in range(n):\n"
    "    if counter == every: counter = 1; out += '1'\n"
    "    else: counter += 1; out += '0'\n"
    "  return out\n"
    "p1 = run(5); saved = counter\n"
    "counter = 1; p2 = run(5)\n"       // the second pass starts where the first did
    "counter = saved; nb = run(4)\n"
    "print(p1, p2, nb, end='')\n");
  EXPECT_EQ(oracle, pass1 + " " + pass2 + " " + next);
  EXPECT_EQ(pass1, pass2);

  auto drop = make_filter("-drop_every_nth 3");
  // Every third point is dropped: "110110".
  EXPECT_EQ("110110", kept_flags(*drop, t, std::vector<std::pair<I32, I32>>(6, {0, 0})));
}

TEST(FilterThin, TimeSlicesAndScanDirectionChanges)
{
  TestPoint t;   // point data format 3 has GPS time
  // The times include a duplicate, a negative value and a second time in an already seen slice.
  // -0.0005 floors into slice -1.
  const std::vector<F64> times = {0.0001, 0.0001, 0.0005, 0.0012, 0.0012, -0.0005, 0.0019};
  auto run = [&](const char* options) {
    auto filter = make_filter(options);
    std::string s;
    for (F64 time : times)
    {
      t.point.gps_time = time;
      s += filter->filter(&t.point) ? "0" : "1";
    }
    return s;
  };
  // Pulse thinning keeps every point whose time equals the first time seen in its slice, so
  // returns sharing a time survive together. Point thinning keeps only the first point per slice.
  const std::string oracle = run_python(
    "import math\n"
    "times = [0.0001, 0.0001, 0.0005, 0.0012, 0.0012, -0.0005, 0.0019]\n"
    "first = {}; pulses = ''; seen = set(); points = ''\n"
    "for t in times:\n"
    "  k = math.floor(t / 0.001)\n"
    "  if k not in first: first[k] = t; pulses += '1'\n"
    "  else: pulses += '1' if first[k] == t else '0'\n"
    "  points += '0' if k in seen else '1'; seen.add(k)\n"
    "print(pulses, points, end='')\n");
  EXPECT_EQ(oracle, run("-thin_pulses_with_time 0.001") + " " + run("-thin_points_with_time 0.001"));
  // Trace for pulses: 0.0001 and 0.0001 are kept, 0.0005 differs in slice 0 and is dropped, both
  // 0.0012 are kept, -0.0005 opens slice -1, and 0.0019 differs in slice 1 and is dropped.
  EXPECT_EQ("1101110 1001010", oracle);

  // points without GPS time all fall into slice 0
  TestPoint no_time(0);
  auto thin = make_filter("-thin_points_with_time 0.001");
  no_time.point.gps_time = 0.0;
  // The first timeless point is kept and the second is dropped, since both fall in the same slice.
  EXPECT_FALSE(thin->filter(&no_time.point));
  EXPECT_TRUE(thin->filter(&no_time.point));

  auto change = make_filter("-keep_scan_direction_change");
  std::string kept;
  // A point is kept when its flag differs from the previous one, and the first point is dropped.
  // Flags 0,0,1,1,0,1 give "001011".
  for (int flag : {0, 0, 1, 1, 0, 1})
  {
    t.point.set_scan_direction_flag((U8)flag);
    kept += change->filter(&t.point) ? "0" : "1";
  }
  EXPECT_EQ("001011", kept);
  change->reset();
  // reset() forgets the previous flag, so the point counts as a first point again.
  EXPECT_TRUE(change->filter(&t.point)) << "the first point after reset is dropped";
}

// A stateful criterion inside a combination starts afresh with the filter.
TEST(FilterThin, CombinationsPassResetOn)
{
  TestPoint t;
  // rewind() has to reach the every-nth counter inside the or-combination, or the second pass
  // would not repeat the first.
  auto filter = make_filter("-keep_z 0 1 -keep_every_nth 2 -filter_or");
  const std::vector<std::pair<I32, I32>> points(4, {0, 0});
  const std::string first = kept_flags(*filter, t, points);
  filter->rewind();
  EXPECT_EQ(first, kept_flags(*filter, t, points));
  // Without an explicit seed, reset() must still restart the generator inside the combination.
  auto random = make_filter("-keep_z 0 1 -keep_random_fraction 0.5 -filter_or");
  const std::vector<std::pair<I32, I32>> many(200, {0, 0});
  const std::string r1 = kept_flags(*random, t, many);
  random->reset();
  EXPECT_EQ(r1, kept_flags(*random, t, many));
}
} // namespace
