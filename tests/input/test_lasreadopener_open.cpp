#include <gtest/gtest.h>

#include "input/lasindex.hpp"
#include "input/lasreader_merged.hpp"
#include "input/lasreadopener.hpp"

#include "core/lasreader.hpp"
#include "core/lasreader_las.hpp"
#include "filter/lastransform.hpp"

#include "test_support.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{
using testsupport::Args;
using testsupport::parse;

// the GPS times of all points a reader delivers (the fixture numbers its points by them)
std::vector<I64> read_all(LASreader* reader)
{
  std::vector<I64> out;
  while (reader->read_point()) out.push_back((I64)reader->point.gps_time);
  return out;
}

// Runs f; a run that does not end within the deadline ends the test program
// (a hang would otherwise hold the whole test run).
template <typename F>
auto with_deadline(F f, int seconds) -> decltype(f())
{
  auto future = std::async(std::launch::async, f);
  if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
  {
    fprintf(stderr, "FAILED: no end within %d seconds\n", seconds);
    std::_Exit(1);
  }
  return future.get();
}

struct Query
{
  std::string kind;
  F64 v[4];
  std::vector<I64> expected;
};

// The fixture of strip.las (format 1, GPS time = point index), its LAX file,
// a stale copy and queries with the numpy answers; made once for all tests.
class IndexFixture : public testing::Test
{
protected:
  static testsupport::ScratchDir* dir;
  static std::vector<Query> queries;

  static void SetUpTestSuite()
  {
    dir = new testsupport::ScratchDir();
    ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("make_index_fixture.py"), dir->path()}));
    std::ifstream in(dir->file("queries.txt"));
    std::string line;
    while (std::getline(in, line))
    {
      Query q;
      const size_t colon = line.find(':');
      std::istringstream head(line.substr(0, colon));
      head >> q.kind;
      const int n = (q.kind == "rectangle") ? 4 : 3;
      for (int k = 0; k < n; k++) head >> q.v[k];
      std::istringstream tail(line.substr(colon + 1));
      I64 i;
      while (tail >> i) q.expected.push_back(i);
      queries.push_back(q);
    }
    // three small files for the flight-line tests
    for (int i = 0; i < 3; i++)
    {
      ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("lasfile.py"), "make", flight(i), "--format", "1", "--version", "1.2", "--count", "20", "--seed", std::to_string(i + 1)}));
    }
  }
  static std::string flight(int i) { return dir->file("f" + std::to_string(i) + ".las"); }
  static void TearDownTestSuite()
  {
    delete dir;
    dir = nullptr;
    queries.clear();
  }
  static std::string file(const char* name) { return dir->file(name); }

  static void set_area(LASreadOpener& o, const Query& q)
  {
    o.inside_tile.reset();
    o.inside_circle.reset();
    o.inside_rectangle.reset();
    if (q.kind == "rectangle") o.set_inside_rectangle(q.v[0], q.v[1], q.v[2], q.v[3]);
    else if (q.kind == "tile") o.set_inside_tile((F32)q.v[0], (F32)q.v[1], (F32)q.v[2]);
    else o.set_inside_circle(q.v[0], q.v[1], q.v[2]);
  }
};
testsupport::ScratchDir* IndexFixture::dir = nullptr;
std::vector<Query> IndexFixture::queries;
} // namespace

// Every query of each area kind returns exactly the points numpy finds, with
// the LAX file beside the input (seeking through its runs) and without it.
TEST_F(IndexFixture, AreaQueriesMatchNumpyWithAndWithoutIndex)
{
  ASSERT_EQ(150u, queries.size());
  for (int with_index = 1; with_index >= 0; with_index--)
  {
    if (!with_index)
    {
      ASSERT_EQ(0, rename(file("strip.lax").c_str(), file("strip.lax.off").c_str()));
    }
    size_t pruned = 0;
    for (const Query& q : queries)
    {
      LASreadOpener o;
      ASSERT_TRUE(parse(o, {"-i", file("strip.las")}));
      set_area(o, q);
      LASreader* reader = o.open();
      ASSERT_NE(nullptr, reader);
      EXPECT_EQ(with_index != 0, reader->get_index() != nullptr);
      std::vector<I64> got = read_all(reader);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(q.expected, got) << q.kind << " " << q.v[0] << " " << q.v[1] << " " << q.v[2];
      // the points read through the index: the merged runs of the query
      if (with_index && reader->get_index()->total < reader->npoints / 2) pruned++;
      delete reader;
    }
    if (with_index)
    {
      EXPECT_GT(pruned, queries.size() / 2) << "the index is used";
    }
    if (!with_index)
    {
      ASSERT_EQ(0, rename(file("strip.lax.off").c_str(), file("strip.lax").c_str()));
    }
  }
}

// An index whose runs reach past the points of its file (left over from an
// older version of the file) ends every query, with the points that exist.
TEST_F(IndexFixture, StaleIndexEndsEveryQuery)
{
  for (size_t i = 0; i < queries.size(); i += 7)
  {
    const Query& q = queries[i];
    LASreadOpener o;
    ASSERT_TRUE(parse(o, {"-i", file("stale.las")}));
    set_area(o, q);
    CaptureStderr();
    LASreader* reader = o.open();
    ASSERT_NE(nullptr, reader);
    ASSERT_NE(nullptr, reader->get_index());
    std::vector<I64> got = with_deadline([&] { return read_all(reader); }, 60);
    GetCapturedStderr();
    std::sort(got.begin(), got.end());
    std::vector<I64> expected;
    for (I64 e : q.expected)
      if (e < reader->npoints) expected.push_back(e);
    EXPECT_EQ(expected, got);
    delete reader;
  }
}

// A LAX file that exists but cannot be read is reported; the input is read
// without it, and an area query still finds its points.
TEST_F(IndexFixture, DamagedIndexIsReportedAndLeftOut)
{
  std::filesystem::copy_file(file("strip.las"), file("damaged.las"), std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(testsupport::write_file(file("damaged.lax"), "LASZ and more"));
  const Query& q = queries[0];
  LASreadOpener o;
  ASSERT_TRUE(parse(o, {"-i", file("damaged.las")}));
  set_area(o, q);
  CaptureStderr();
  LASreader* reader = o.open();
  EXPECT_EQ("ERROR (LASindex): wrong signature LASZ instead of 'LASX'\nERROR (LASindex): cannot read '" + file("damaged.lax") + "'\n",
            GetCapturedStderr());
  ASSERT_NE(nullptr, reader);
  EXPECT_EQ(nullptr, reader->get_index());
  std::vector<I64> got = read_all(reader);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(q.expected, got);
  delete reader;
}

// With several area queries the open of a LAS file keeps the last of
// rectangle, tile, circle, every other reader the last of tile, circle,
// rectangle; a reopen applies that same query again, so that a second pass
// delivers the points of the first.
TEST_F(IndexFixture, ReopenAppliesTheQueryOfTheOpenAndRepeatsThePass)
{
  const std::vector<std::string> rectangle = {"-inside", "1100", "5100", "1400", "5400"};
  const std::vector<std::string> tile = {"-inside_tile", "1200", "5200", "100"};
  const std::vector<std::string> circle = {"-inside_circle", "1250", "5250", "60"};
  const std::vector<std::string> apart = {"-inside", "1100", "5100", "1150", "5150"};  // apart from the circle
  struct Row
  {
    std::vector<std::vector<std::string>> areas;
    bool merged;
    U32 kind;  // 1 tile, 2 circle, 3 rectangle
  } rows[] = {
      {{rectangle, tile}, false, 1},
      {{tile, rectangle}, false, 1},
      {{rectangle, circle}, false, 2},
      {{tile, circle}, false, 2},
      {{rectangle, tile, circle}, false, 2},
      {{apart, circle}, false, 2},  // the circle's points, not none
      {{rectangle, tile}, true, 3},
      {{tile, circle}, true, 2},
      {{rectangle, tile, circle}, true, 3},
      // twins: one query
      {{rectangle}, false, 3},
      {{tile}, true, 1},
  };
  for (const Row& row : rows)
  {
    std::vector<std::string> args = {"-i", file("strip.las")};
    if (row.merged) args.insert(args.end(), {flight(0), "-merged"});
    for (const std::vector<std::string>& area : row.areas) args.insert(args.end(), area.begin(), area.end());
    args.insert(args.end(), {"-keep_every_nth", "2"});
    std::string text;
    for (const std::string& a : args) text += a + " ";
    SCOPED_TRACE(text);
    LASreadOpener o;
    ASSERT_TRUE(parse(o, args));
    LASreader* reader = o.open();
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(row.kind, reader->get_area_kind());
    const F64 box[4] = {reader->header.min_x, reader->header.min_y, reader->header.max_x, reader->header.max_y};
    std::vector<I64> first = read_all(reader);
    EXPECT_FALSE(first.empty());
    for (int pass = 0; pass < 2; pass++)
    {
      ASSERT_TRUE(o.reopen(reader));
      EXPECT_EQ(row.kind, reader->get_area_kind());
      EXPECT_EQ(first, read_all(reader)) << "the same points on every pass, the filter starting again";
      EXPECT_EQ(box[0], reader->header.min_x);
      EXPECT_EQ(box[3], reader->header.max_y);
    }
    delete reader;
  }
}

// The reader class follows the scale and offset options; points are converted.
TEST_F(IndexFixture, RescaleAndReoffsetClasses)
{
  struct Row
  {
    std::vector<std::string> options;
    bool rescale, reoffset;
  } rows[] = {
    {{}, false, false},
    {{"-rescale", "0.001", "0.001", "0.001"}, true, false},
    {{"-reoffset", "0", "0", "0"}, false, true},
    {{"-auto_reoffset"}, false, true},
    {{"-rescale_z", "0.001", "-auto_reoffset"}, true, true},
    {{"-rescale_xy", "0.001", "0.001", "-reoffset", "1000", "5000", "0"}, true, true},
  };
  LASreadOpener plain;
  ASSERT_TRUE(parse(plain, {"-i", file("strip.las")}));
  LASreader* reference = plain.open();
  ASSERT_NE(nullptr, reference);
  ASSERT_TRUE(reference->read_point());
  const F64 x = reference->header.get_x(reference->point.X);
  const F64 z = reference->header.get_z(reference->point.Z);
  for (const Row& r : rows)
  {
    std::vector<std::string> args = {"-i", file("strip.las")};
    args.insert(args.end(), r.options.begin(), r.options.end());
    LASreadOpener o;
    ASSERT_TRUE(parse(o, args));
    LASreader* reader = o.open();
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(r.rescale, dynamic_cast<LASreaderLASrescale*>(reader) != nullptr);
    EXPECT_EQ(r.reoffset, dynamic_cast<LASreaderLASreoffset*>(reader) != nullptr);
    ASSERT_TRUE(reader->read_point());
    EXPECT_NEAR(x, reader->header.get_x(reader->point.X), 1e-9);
    EXPECT_NEAR(z, reader->header.get_z(reader->point.Z), 1e-9);
    // a reopen keeps the class and its conversion
    ASSERT_TRUE(o.reopen(reader));
    ASSERT_TRUE(reader->read_point());
    EXPECT_NEAR(x, reader->header.get_x(reader->point.X), 1e-9);
    delete reader;
  }
  delete reference;
}

// Standard input: LAS read from a pipe; names win over -stdin; a reader on
// standard input cannot be reopened.
TEST_F(IndexFixture, StandardInput)
{
  {
    LASreadOpener o;
    ASSERT_TRUE(parse(o, {"-stdin", "-i", file("strip.las")}));
    EXPECT_FALSE(o.is_stdin());
    LASreader* reader = o.open();
    ASSERT_NE(nullptr, reader);
    EXPECT_FALSE(o.stdin_requested);
    EXPECT_FALSE(o.has_more_input());
    delete reader;
  }
  FILE* saved = fdopen(dup(fileno(stdin)), "rb");
  ASSERT_NE(nullptr, freopen(file("strip.las").c_str(), "rb", stdin));
  {
    LASreadOpener o;
    // -faf numbers no flight line on standard input: the points keep their IDs
    ASSERT_TRUE(parse(o, {"-stdin", "-auto_reoffset", "-faf", "-inside", "1100", "5100", "1400", "5400"}));
    EXPECT_TRUE(o.is_stdin());
    LASreader* reader = o.open();
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(nullptr, dynamic_cast<LASreaderLASreoffset*>(reader)); // -auto_reoffset plays no part here
    EXPECT_EQ(nullptr, reader->get_index());
    EXPECT_FALSE(o.has_more_input());
    EXPECT_TRUE(o.populate_header);
    EXPECT_NE(std::string::npos, o.unparse().find("-populate "));
    LASreadOpener named;
    ASSERT_TRUE(parse(named, {"-i", file("strip.las"), "-inside", "1100", "5100", "1400", "5400"}));
    LASreader* reference = named.open();
    ASSERT_NE(nullptr, reference);
    size_t n = 0;
    while (reader->read_point())
    {
      ASSERT_TRUE(reference->read_point());
      ASSERT_EQ(reference->point.point_source_ID, reader->point.point_source_ID);
      n++;
    }
    EXPECT_GT(n, 0u);
    delete reference;
    CaptureStderr();
    EXPECT_FALSE(o.reopen(reader));
    EXPECT_EQ("ERROR: no lasreader input specified\n", GetCapturedStderr());
    delete reader;
  }
  ASSERT_GE(dup2(fileno(saved), fileno(stdin)), 0);
  clearerr(stdin);
  fclose(saved);
}

// Flight-line numbering: -faf numbers the files, -faf_index shifts the
// numbers; -apply_file_source_ID gives LAS points their file's ID; without
// either the points keep their own IDs.
TEST_F(IndexFixture, FlightLineIdentifiers)
{
  const std::vector<std::string> names = {flight(0), flight(1), flight(2)};
  struct Row
  {
    std::vector<std::string> options;
    std::vector<int> ids; // per file; -1: the points keep their own IDs
  } rows[] = {
    {{"-faf"}, {1, 2, 3}},
    {{"-faf", "-faf_index", "5"}, {6, 7, 8}},
    {{"-faf", "65535"}, {65535, 0, 1}},
    {{"-apply_file_source_ID"}, {-2, -2, -2}}, // -2: the header's file source ID
    {{}, {-1, -1, -1}},
  };
  for (const Row& r : rows)
  {
    std::vector<std::string> args = {"-i", names[0], names[1], names[2]};
    args.insert(args.end(), r.options.begin(), r.options.end());
    LASreadOpener o;
    CaptureStderr();
    ASSERT_TRUE(parse(o, args));
    GetCapturedStderr();
    for (int f = 0; f < 3; f++)
    {
      LASreadOpener plain;
      ASSERT_TRUE(parse(plain, {"-i", names[f]}));
      LASreader* own = plain.open();
      ASSERT_NE(nullptr, own);
      LASreader* reader = o.open();
      ASSERT_NE(nullptr, reader);
      if (r.ids[f] >= 0)
      {
        EXPECT_EQ(r.ids[f], reader->header.file_source_ID);
      }
      while (reader->read_point())
      {
        ASSERT_TRUE(own->read_point());
        const int expected = (r.ids[f] >= 0) ? r.ids[f] : (r.ids[f] == -2 ? own->header.file_source_ID : own->point.point_source_ID);
        ASSERT_EQ(expected, reader->point.point_source_ID) << "file " << f;
      }
      delete own;
      delete reader;
    }
    EXPECT_FALSE(o.has_more_input());
    EXPECT_EQ(nullptr, o.open());
  }
}

// Inputs this build cannot read yet fail with a clear message, and the
// cursor moves on.
TEST_F(IndexFixture, BrokenInputsOfOtherReadersFailClearly)
{
  ASSERT_TRUE(testsupport::write_file(file("a.bin"), "x"));
  ASSERT_TRUE(testsupport::write_file(file("a.Las"), "x"));
  {
    LASreadOpener o;
    ASSERT_TRUE(parse(o, {"-i", file("a.bin"), file("a.Las"), file("strip.las")}));
    for (const char* reader : {"lasreaderbin", "lasreadertxt"})
    {
      CaptureStderr();
      EXPECT_EQ(nullptr, o.open());
      const std::string message = GetCapturedStderr();
      EXPECT_NE(std::string::npos, message.find(std::string("ERROR: cannot open ") + reader + " with file name '")) << message;
    }
    LASreader* reader = o.open();
    ASSERT_NE(nullptr, reader);
    delete reader;
  }
  {
    // -merged with one plain name opens that file on its own; one name from a
    // list line with an ID makes a merged input, which takes the whole list
    LASreadOpener one;
    ASSERT_TRUE(parse(one, {"-i", file("strip.las"), "-merged"}));
    LASreader* reader = one.open();
    ASSERT_NE(nullptr, reader);
    delete reader;
    ASSERT_TRUE(testsupport::write_file(file("one_id.txt"), "3," + file("strip.las") + "\n"));
    LASreadOpener listed;
    ASSERT_TRUE(parse(listed, {"-lof", file("one_id.txt"), "-merged"}));
    reader = listed.open();
    ASSERT_NE(nullptr, dynamic_cast<LASreaderMerged*>(reader));
    EXPECT_FALSE(listed.has_more_input());
    const I64 count = reader->npoints;
    ASSERT_TRUE(listed.reopen(reader));
    EXPECT_EQ(count, (I64)read_all(reader).size());
    delete reader;
  }
  {
    LASreadOpener o;
    ASSERT_TRUE(parse(o, {"-i", file("missing.las")}));
    EXPECT_EQ(0u, o.get_file_name_count());
    CaptureStderr();
    LASreader* reader = o.open(file("missing.las").c_str());
    EXPECT_EQ(nullptr, reader);
    EXPECT_NE(std::string::npos, GetCapturedStderr().find("ERROR: cannot open lasreaderlas with file name '"));
  }
}
