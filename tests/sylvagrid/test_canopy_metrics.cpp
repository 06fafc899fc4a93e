// Metric values of single cells: the worked example, the rounding rules that
// must hold to the bit, and a randomised sweep against the Python oracle.
#include "canopy_test_support.hpp"
#include "tools/sylvagrid/canopymetrics.hpp"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Output of one cell: raster holds the integer values in output order, and table holds the text
// written for the same cell, each field led by a comma.
struct Result
{
  std::vector<I32> raster;
  std::string table;
};

// Runs one cell twice through the same CanopyMetrics: first into a raster buffer, then into a
// table string. Each pass gets a freshly filled accumulator, because compute leaves its heights at
// null and the same accumulator cannot be handed in again. sz and oz are the z scale and offset of
// the stored integer heights, so with the defaults a stored 137 is a height of 1.37.
Result run(const SelectionOptions& o, const std::vector<CellPoint>& points, F64 sz = 0.01, F64 oz = 0.0)
{
  const MetricSelection s = o.make(sz, oz);
  const I32 outputs = s.get_number_of_outputs();
  Result r;
  // One slot past the outputs is preset to a marker value, so if compute writes more values than
  // get_number_of_outputs reports, the check below sees the marker overwritten.
  r.raster.assign(outputs + 1, 0x7777777);
  CanopyMetrics metrics(s);
  {
    CanopyAccumulator a;
    fill(a, points, s);
    metrics.compute(&a, sz, oz, r.raster.data(), nullptr);
    EXPECT_EQ(a.heights, nullptr);
    EXPECT_EQ(r.raster[outputs], 0x7777777) << "more values than outputs";
    // Dropping the marker slot leaves raster with exactly the values to compare.
    r.raster.resize(outputs);
  }
  CanopyAccumulator a;
  fill(a, points, s);
  // A null raster and a table string select the text path; the pass above gave the opposite pair.
  metrics.compute(&a, sz, oz, nullptr, &r.table);
  return r;
}

// Worked example: 8 points at z scale 0.01, default cutoffs (137).
const std::vector<CellPoint> example = {{50, 10, 1},  {120, 20, 2}, {137, 30, 1},  {200, 40, 1},
                                        {450, 50, 2}, {800, 60, 1}, {1210, 70, 0}, {1500, 80, 3}};
} // namespace

// Each row selects metrics and checks both paths against hand-computed values of the example cell.
// With the 1.37 cutoff six heights count (1.37 to 15.00), so abv is 6 and all is 8. avg is 4297 /
// 6 = 716.2, stored as 716, and qav is sqrt(4615369 / 6) = 877.1. Percentiles interpolate along
// the six sorted heights: p50 at position 0.5 * 5 = 2.5 lies halfway between 4.50 and 8.00, giving
// 625. Breaks 2, 5, 10, 20 make three intervals holding 2, 1 and 2 heights, and densities divide
// these by all 8 points: 25.0, 12.5, 25.0.
TEST(CanopyMetrics, WorkedExampleRasterValuesAndTableFields)
{
  struct Row { std::vector<std::string> flags; std::vector<I32> p, b; std::vector<F32> c, d, vc; std::vector<I32> raster; const char* table; };
  const Row rows[] = {
    {{"abv", "all"}, {}, {}, {}, {}, {}, {6, 8}, ",6,8"},
    {{"min", "max", "avg", "std", "ske", "kur", "hom"}, {}, {}, {}, {}, {}, {137, 1500, 716, 555, 30, 132, 800},
     ",1.37,15,7.16,5.55,0.3,1.32,8"},
    {{"qav"}, {}, {}, {}, {}, {}, {877}, ",8.77"},
    {{}, {25, 50, 75, 95}, {}, {}, {}, {}, {262, 625, 1107, 1427}, ",2.62,6.25,11.07,14.27"},
    {{}, {}, {25, 50, 75}, {}, {}, {}, {400, 600, 600}, ",40.0,60.0,60.0"},
    {{}, {}, {}, {2, 5, 10, 20}, {2, 5, 10, 20}, {}, {2, 1, 2, 250, 125, 250}, ",2,1,2,25.0,12.5,25.0"},
    {{}, {}, {}, {}, {}, {1, 5}, {970, 921}, ",0.970,0.921"},
    {{"int_min", "int_max", "int_avg", "int_std", "int_ske", "int_kur"}, {}, {}, {}, {}, {},
     {30, 80, 55, 1871, 0, 144}, ",30,80,55,18.71,0,1.44"},
    // return number 0 counts as a first return for cover: 4 of 5 first returns above the cutoff
    {{"cov", "dns"}, {}, {}, {}, {}, {}, {800, 750}, ",80.0,75.0"},
    {{"cov", "dns", "gap", "fractions"}, {}, {}, {}, {}, {}, {200, 250}, ",0.200,0.250"},
  };
  // Intensities come from the same six points, 30 to 80: int_avg is 55 and int_std 18.71, a
  // standard deviation with divisor n - 1 (1750 / 5 = 350, sqrt 18.71). In the last row, gap with
  // fractions turns cover 80 % and density 75 % into 0.200 and 0.250, while the raster keeps
  // tenths of a percent, 200 and 250.
  for (const Row& row : rows)
  {
    SelectionOptions o;
    o.flags.insert(row.flags.begin(), row.flags.end());
    o.p = row.p; o.b = row.b; o.c = row.c; o.d = row.d; o.vc = row.vc;
    // Each row builds fresh options, so flags of earlier rows never carry over; the table string
    // is printed with a raster mismatch to name the row.
    const Result r = run(o, example);
    EXPECT_EQ(r.raster, row.raster) << row.table;
    EXPECT_EQ(r.table, row.table);
  }
}

// Each row stores its heights at scale 0.01 and checks one percentile or bincentile. The cutoff -1
// lets height 0 count. For p25 of 0 and 10 the position 25 * 1 * 0.01f falls just under 0.25, so
// the interpolated 2.5 comes out as 2. For p50 of 0..3 the position just under 1.5 gives 1.
TEST(CanopyMetrics, RoundingFollowsTheSinglePrecisionConstants)
{
  struct Row { const char* what; std::vector<I32> heights; F32 cutoff; std::vector<I32> p, b; I32 raster; const char* table; };
  const Row rows[] = {
    // percentile positions p * (n - 1) * 0.01f lie just below the exact value
    {"p50 of 0 1", {0, 1}, -1.0f, {50}, {}, 0, ",0"},
    {"p25 of 0 10", {0, 10}, -1.0f, {25}, {}, 2, ",0.02"},
    {"p50 of 0..3", {0, 1, 2, 3}, -1.0f, {50}, {}, 1, ",0.01"},
    {"p50 of 0..4", {0, 1, 2, 3, 4}, -1.0f, {50}, {}, 2, ",0.02"},
    {"p25 of 0..4", {0, 1, 2, 3, 4}, -1.0f, {25}, {}, 1, ",0.01"},
    // a height on the bincentile threshold is below it in the raster, above it in the table
    {"b50 tie", {100, 150, 200}, 1.0f, {}, {50}, 500, ",0.0"},
  };
  for (const Row& row : rows)
  {
    SelectionOptions o;
    o.height_cutoff = row.cutoff;
    o.p = row.p;
    o.b = row.b;
    std::vector<CellPoint> points;
    // Intensity and return number are the same for every point, so only the heights decide the
    // result.
    for (I32 z : row.heights) points.push_back({z, 1, 1});
    const Result r = run(o, points);
    EXPECT_EQ(r.raster, std::vector<I32>{row.raster}) << row.what;
    EXPECT_EQ(r.table, row.table) << row.what;
  }
}

TEST(CanopyMetrics, CutoffsAndBreaksAreSinglePrecision)
{
  // F32(2.005) = 2.00500011: quantized to 201 at scale 0.01, so the point at 2.00 and the one at 2.01 differ
  SelectionOptions o;
  o.height_cutoff = 2.005f;
  o.flags = {"abv"};
  EXPECT_EQ(run(o, {{200, 1, 1}, {201, 1, 1}}).raster, std::vector<I32>{1});

  // F32(0.1) lies above 0.1: a height of exactly 0.10 falls below that break; 2.0 and 5.0 are exact breaks
  SelectionOptions c;
  c.height_cutoff = 0.0f;
  c.c = {0.1f, 2.0f, 5.0f};
  // Stored 10, 11, 200, 499, 500 are heights 0.10 to 5.00. The interval from 0.1 to 2.0 holds only
  // 0.11, and the one from 2.0 to 5.0 holds 2.00 and 4.99. The value 5.00 lies at the upper end of
  // the last interval and is not counted, which shows lower bounds are inclusive and upper bounds
  // are not.
  EXPECT_EQ(run(c, {{10, 1, 1}, {11, 1, 1}, {200, 1, 1}, {499, 1, 1}, {500, 1, 1}}).raster,
            (std::vector<I32>{1, 2}));
}

TEST(CanopyMetrics, CellsWithoutHeightsOrIntensitiesOrFirstReturns)
{
  SelectionOptions o;
  o.flags = {"min", "max", "avg", "qav", "std", "hom", "int_avg", "int_std", "cov", "dns", "gap"};
  o.p = {50};
  o.b = {50};
  o.c = {2, 5};
  o.vc = {1};
  o.int_p = {50};
  // all points below the cutoff, no first return, z offset 100: height 0 is stored as -10000
  const std::vector<CellPoint> low = {{-9990, 5, 2}, {-9950, 6, 3}};
  const Result r = run(o, low, 0.01, 100.0);
  // The fifteen values follow the output order. The height-valued outputs min, max, avg, qav, hom
  // and p50 report height 0 as (0 - 100) / 0.01 = -10000. The spreads, bincentile, count, VCI and
  // intensity values report 0. Because gap is selected, cover and density both report a 100.0 %
  // gap, stored as 1000.
  EXPECT_EQ(r.raster, (std::vector<I32>{-10000, -10000, -10000, -10000, 0, -10000, -10000, 0, 0, 0, 0, 0, 0, 1000, 1000}));
  EXPECT_EQ(r.table, ",0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.0,0,0.000,0,0.00,0,100.0,100.0");

  // one height: every statistic of spread, bincentile and VCI is 0
  SelectionOptions one;
  one.flags = {"min", "max", "avg", "std", "ske", "kur", "int_std"};
  one.p = {10, 90};
  one.b = {50};
  one.vc = {1};
  EXPECT_EQ(run(one, {{512, 9, 1}}).raster, (std::vector<I32>{512, 512, 512, 0, 0, 0, 512, 512, 0, 0, 0}));
}

TEST(CanopyMetrics, UpperPercentageLimitsTheStatistics)
{
  // s_upper 50 over 10 heights: the statistics use the lowest ceil(9 * 0.5) = 5, max all 10
  SelectionOptions o;
  o.flags = {"max", "avg"};
  o.s_upper = 50.0f;
  o.height_cutoff = 0.0f;
  std::vector<CellPoint> points;
  for (I32 z = 100; z <= 1000; z += 100) points.push_back({z, 1, 1});
  // The heights 1.00 to 10.00 give max 1000, while avg over the lowest five, 1.00 to 5.00, gives
  // 300.
  EXPECT_EQ(run(o, points).raster, (std::vector<I32>{1000, 300}));
}

// Sweeps four selections over 60 random cells each and compares every cell's raster values and
// table line with a Python oracle run as a child process; the fixed seed gives the same cells on
// every run.
TEST(CanopyMetrics, RandomCellsMatchTheOracle)
{
  std::mt19937 rng(20260314);
  std::vector<SelectionOptions> selections(4);
  selections[0].flags = {"abv", "all", "min", "max", "avg", "qav", "std", "ske", "kur", "hom", "int_min", "int_max",
                         "int_avg", "int_qav", "int_std", "int_ske", "int_kur", "cov", "dns"};
  selections[0].p = {95, 5, 50, 25};
  selections[0].b = {10, 50, 90};
  selections[0].c = {10.0f, 2.0f, 5.0f, 20.0f};
  selections[0].d = {2.0f, 4.0f};
  selections[0].vc = {1.0f, 0.5f, 3.0f};
  selections[0].int_p = {50, 10};
  selections[0].int_c = {0, 100, 1000};
  selections[0].int_d = {50, 500};
  selections[1] = selections[0];
  selections[1].flags.erase("hom"); // tie order at the s_upper limit would decide hom
  selections[1].flags.insert("gap");
  selections[1].flags.insert("fractions");
  // Selection 1 lowers both upper percentages and raises the cover cutoff to 3.0; selection 3
  // keeps those settings with limits 33.3 and 50.5, which are not whole percentages.
  selections[1].s_upper = 90.0f;
  selections[1].b_upper = 95.0f;
  selections[1].cover_cutoff = 3.0f;
  selections[2] = selections[0];
  selections[2].height_cutoff = 0.5f;
  selections[3] = selections[1];
  selections[3].s_upper = 33.3f;
  selections[3].b_upper = 50.5f;

  // One z scale and offset per selection, so stored integers are also checked at thousandths,
  // quarters and with negative and positive offsets.
  const F64 scales[4][2] = {{0.01, 0.0}, {0.001, 0.0}, {0.01, -12.5}, {0.25, 3.0}};
  for (size_t k = 0; k < selections.size(); k++)
  {
    const F64 sz = scales[k][0], oz = scales[k][1];
    std::vector<std::vector<CellPoint>> cells;
    for (int c = 0; c < 60; c++)
    {
      const int n = (c < 3) ? c + 1 : (int)(rng() % 120); // includes empty-above-cutoff and one-point cells
      std::vector<CellPoint> cell;
      for (int i = 0; i < n; i++)
      {
        // Every seventh cell uses whole heights 0 to 3, giving many ties and cells mostly or
        // wholly below the cutoff. The others draw from a normal distribution folded to
        // non-negative heights. Every fifth cell has intensities 0 to 2 only, and return numbers 0
        // to 3 include 0.
        const F64 h = (c % 7 == 0) ? (F64)(rng() % 4) : std::fabs(std::normal_distribution<F64>(8, 6)(rng));
        cell.push_back({(I32)std::lround((h - oz) / sz), (U16)(rng() % ((c % 5 == 0) ? 3 : 2000)), (U8)(rng() % 4)});
      }
      cells.push_back(cell);
    }
    std::ostringstream json;
    // Seventeen significant digits let the oracle read back exactly the doubles used for scale and
    // offset.
    json.precision(17);
    json << "{\"selection\": " << selections[k].json() << ", \"z_scale\": " << sz << ", \"z_offset\": " << oz
         << ", \"cells\": [";
    for (size_t c = 0; c < cells.size(); c++)
    {
      json << (c ? ", " : "") << "[";
      for (size_t i = 0; i < cells[c].size(); i++)
        json << (i ? ", " : "") << "[" << cells[c][i].Z << ", " << cells[c][i].intensity << ", "
             << (int)cells[c][i].return_number << "]";
      json << "]";
    }
    json << "]}";
    const std::string in = temp_path("oracle_cells_in.json"), out = temp_path("oracle_cells_out.json");
    std::ofstream(in) << json.str();
    const std::string command = std::string(QUORVANE_PYTHON) + " " + oracle_script() + " cells " + in + " " + out;
    // The oracle must exit with 0. Its output file holds one line per cell: the raster values
    // separated by spaces, a tab, then the table text, the same layout built as ours below.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string expected = read_file(out);

    std::istringstream lines(expected);
    int mismatches = 0;
    for (size_t c = 0; c < cells.size(); c++)
    {
      const Result r = run(selections[k], cells[c], sz, oz);
      std::ostringstream ours;
      for (size_t i = 0; i < r.raster.size(); i++) ours << (i ? " " : "") << r.raster[i];
      ours << "\t" << r.table;
      std::string theirs;
      ASSERT_TRUE(std::getline(lines, theirs));
      // Every mismatch is counted, but only the first three are printed, so one systematic
      // difference does not flood the log.
      if (ours.str() != theirs && mismatches++ < 3)
        ADD_FAILURE() << "selection " << k << " cell " << c << "\n ours:   " << ours.str() << "\n oracle: " << theirs;
    }
    EXPECT_EQ(mismatches, 0);
  }
}
