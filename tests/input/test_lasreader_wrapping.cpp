// The readers that wrap other readers: merged, buffered, stored and pipe-on,
// opened through the read opener as the tools open them. Fixtures and answers
// come from tests/fixtures/make_merge_fixture.py (numpy over the files as
// written) and the Python LAS reader.
#include <gtest/gtest.h>

#include "input/lasreader_buffered.hpp"
#include "input/lasreader_merged.hpp"
#include "input/lasreader_pipeon.hpp"
#include "input/lasreader_stored.hpp"
#include "input/lasreadopener.hpp"

#include "core/lasreader_las.hpp"
#include "core/laswriter_las.hpp"
#include "filter/lastransform.hpp"

#include "test_support.hpp"
#include "tests/support/testrun.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace
{
using testsupport::parse;

struct Coords
{
  F64 x, y, z;
};

std::vector<Coords> read_coords(LASreader* reader)
{
  std::vector<Coords> out;
  while (reader->read_point())
    out.push_back({reader->header.get_x(reader->point.X), reader->header.get_y(reader->point.Y), reader->header.get_z(reader->point.Z)});
  return out;
}

// every field of every point, as the bytes of the point's record layout
std::vector<std::vector<U8>> read_records(LASreader* reader)
{
  std::vector<std::vector<U8>> out;
  while (reader->read_point())
  {
    const LASpoint& p = reader->point;
    std::vector<U8> r((const U8*)&p.X, (const U8*)&p.X + 20);
    r.push_back(p.extended_classification);
    r.push_back(p.extended_returns_byte);
    r.push_back((U8)(p.extended_flags_byte & 0xFC));
    r.insert(r.end(), (const U8*)&p.extended_scan_angle, (const U8*)&p.extended_scan_angle + 2);
    r.insert(r.end(), (const U8*)&p.gps_time, (const U8*)&p.gps_time + 8);
    r.insert(r.end(), (const U8*)p.rgb, (const U8*)p.rgb + 8);
    out.push_back(r);
  }
  return out;
}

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

class MergeFixture : public testing::Test
{
protected:
  static testsupport::ScratchDir* dir;
  static void SetUpTestSuite()
  {
    dir = new testsupport::ScratchDir();
    ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("make_merge_fixture.py"), "header", dir->path()}));
  }
  static void TearDownTestSuite()
  {
    delete dir;
    dir = nullptr;
  }
  static std::string file(const char* name) { return dir->file(name); }
};
testsupport::ScratchDir* MergeFixture::dir = nullptr;

TEST_F(MergeFixture, HeaderAndPointsOfAnEmptyFileAndTwoScalesAgreeWithNumpy)
{
  std::ifstream in(file("expected.txt"));
  std::string line, key;
  I64 npoints = 0;
  F64 mn[3], mx[3];
  U32 by_return[5];
  std::vector<Coords> expected;
  while (std::getline(in, line))
  {
    std::istringstream s(line);
    s >> key;
    if (key == "npoints") s >> npoints;
    else if (key == "min") s >> mn[0] >> mn[1] >> mn[2];
    else if (key == "max") s >> mx[0] >> mx[1] >> mx[2];
    else if (key == "by_return") for (U32& v : by_return) s >> v;
    else if (key == "point")
    {
      Coords c;
      s >> c.x >> c.y >> c.z;
      expected.push_back(c);
    }
  }
  ASSERT_EQ(npoints, 350);

  LASreadOpener opener;
  ASSERT_TRUE(parse(opener, {"-i", file("e.las"), file("p.las"), file("q.las"), "-merged"}));
  CaptureStderr();
  LASreader* reader = opener.open();
  const std::string err = GetCapturedStderr();
  ASSERT_NE(reader, nullptr) << err;
  EXPECT_EQ(err, "");
  EXPECT_FALSE(opener.has_more_input());
  LASreaderMerged* merged = dynamic_cast<LASreaderMerged*>(reader);
  ASSERT_NE(merged, nullptr);
  EXPECT_TRUE(merged->get_rescale());
  EXPECT_TRUE(merged->get_reoffset());

  const LASheader& h = reader->header;
  EXPECT_EQ(reader->npoints, 350);
  EXPECT_EQ(h.number_of_point_records, 350u);
  EXPECT_EQ(h.extended_number_of_point_records, 350u);
  for (int r = 0; r < 5; r++)
  {
    EXPECT_EQ(h.number_of_points_by_return[r], by_return[r]) << r;
    EXPECT_EQ(h.extended_number_of_points_by_return[r], by_return[r]) << r;
  }
  // the first file gives the records, the first file with points the quantizer
  EXPECT_EQ(h.number_of_variable_length_records, 1u);
  EXPECT_NE(h.vlr_geo_keys, nullptr);
  EXPECT_EQ(h.x_scale_factor, 0.01);
  EXPECT_EQ(h.x_offset, 0.0);
  EXPECT_EQ(h.min_x, mn[0]);
  EXPECT_EQ(h.min_y, mn[1]);
  EXPECT_EQ(h.min_z, mn[2]);
  EXPECT_EQ(h.max_x, mx[0]);
  EXPECT_EQ(h.max_y, mx[1]);
  EXPECT_EQ(h.max_z, mx[2]);

  const std::vector<Coords> got = read_coords(reader);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++)
  {
    EXPECT_NEAR(got[i].x, expected[i].x, 1e-6) << i;
    EXPECT_NEAR(got[i].y, expected[i].y, 1e-6) << i;
    EXPECT_NEAR(got[i].z, expected[i].z, 1e-6) << i;
  }
  // a second pass gives the same points
  ASSERT_TRUE(opener.reopen(reader));
  EXPECT_EQ(read_coords(reader).size(), expected.size());
  delete reader;
}

TEST_F(MergeFixture, WarningsCountsBeyond32BitsAndTheRequantisedExtent)
{
  struct Row
  {
    std::vector<std::string> files;
    std::vector<std::string> more;
    BOOL opens;
    std::string stderr_text;
  };
  const std::vector<Row> rows = {
    {{"big1.las", "big2.las"}, {}, TRUE,
     "WARNING: on-the-fly merged LAS 1.2 files contain too many points (6000000000) for single LAS 1.2 file.\n"},
    {{"attr1.las", "attr2.las", "attr2.las"}, {}, TRUE, "WARNING: files have different attribute 0\n"},
    // files after a first one without attributes are opened peek-only: their attributes are not compared
    {{"p.las", "attr1.las", "attr2.las"}, {}, TRUE, "WARNING: files have different point sizes: 28 vs 29\n"},
    {{"p.las", "far.las"}, {}, TRUE,
     "WARNING: i changed x_offset from 0 to 1.5e+07 to accommodate enlarged bounding box\n"},
    {{"p.las", "far.las"}, {"-rescale", "0.001", "0.001", "0.001"}, TRUE,
     "WARNING: i changed x_scale_factor from 0.001 to 0.01 to accommodate enlarged bounding box\n"
     "WARNING: i changed x_offset from 0 to 1.5e+07 to accommodate enlarged bounding box\n"},
    // a scale factor of zero is refused by the LAS reader itself
    {{"zero.las", "zero.las"}, {}, FALSE,
     "ERROR: x scale factor is 0\nERROR: could not open lasreaderlas for file '" + file("zero.las") + "'\n"
     "ERROR: cannot open lasreadermerged with 2 file names\n"},
  };
  for (const Row& row : rows)
  {
    std::vector<std::string> args = {"-i"};
    for (const std::string& f : row.files) args.push_back(file(f.c_str()));
    args.push_back("-merged");
    args.insert(args.end(), row.more.begin(), row.more.end());
    LASreadOpener opener;
    ASSERT_TRUE(parse(opener, args));
    CaptureStderr();
    LASreader* reader = with_deadline([&] { return opener.open(); }, 20);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(reader != nullptr, row.opens) << row.files[0];
    EXPECT_EQ(err, row.stderr_text) << row.files[0] << " " << row.files[1];
    if (reader && row.files[0] == "big1.las")
    {
      EXPECT_EQ(reader->npoints, 6000000000LL);
      EXPECT_EQ(reader->header.number_of_point_records, (U32)(6000000000ULL & 0xFFFFFFFFu));
    }
    if (reader && row.files[1] == "far.las")
    {
      // every point comes out inside the merged header's extent
      const std::vector<Coords> got = read_coords(reader);
      EXPECT_EQ(got.size(), 220u);
      for (const Coords& c : got)
      {
        EXPECT_GE(c.x, reader->header.min_x - 0.01);
        EXPECT_LE(c.x, reader->header.max_x + 0.01);
      }
    }
    delete reader;
  }
}

TEST_F(MergeFixture, MixedFormatsAreRefusedAndTheOthersRead)
{
  LASreaderMerged merged;
  CaptureStderr();
  EXPECT_TRUE(merged.add_file_name(file("p.las").c_str()));
  EXPECT_FALSE(merged.add_file_name(file("expected.txt").c_str()));
  EXPECT_FALSE(merged.add_file_name(dir->path().c_str()));
  EXPECT_TRUE(merged.add_file_name(file("q.las").c_str()));
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(err, "ERROR: cannot mix LAS with TXT. skipping '" + file("expected.txt") + "' ...\n"
                 "ERROR: file '" + dir->path() + "' cannot be opened\n");
  ASSERT_TRUE(merged.open());
  EXPECT_EQ(merged.npoints, 350);
}

TEST_F(MergeFixture, AreaQueriesSkipFilesByTheirBoxesAndFlightLinesNumberEveryFile)
{
  // q.las lies at x 1000 - 1100: a rectangle ending where it starts still opens it
  LASreaderLAS q;
  ASSERT_TRUE(q.open(file("q.las").c_str()));
  const F64 q_min_x = q.header.min_x;
  q.close();
  for (int kind = 0; kind < 2; kind++)
  {
    LASreadOpener opener;
    std::vector<std::string> args = {"-i", file("p.las"), file("q.las"), "-merged", "-faf", "5"};
    std::ostringstream s;
    s.precision(17);
    if (kind == 0) s << "-inside " << -2000.0 << " " << -2000.0 << " " << q_min_x << " " << 3000.0;
    else s << "-inside_circle " << q_min_x - 1000.0 << " " << 0.0 << " " << 1000.0;
    std::istringstream words(s.str());
    std::string w;
    while (words >> w) args.push_back(w);
    ASSERT_TRUE(parse(opener, args));
    LASreader* reader = opener.open();
    ASSERT_NE(reader, nullptr);
    std::map<U16, int> per_source;
    while (reader->read_point()) per_source[reader->point.point_source_ID]++;
    EXPECT_GT(per_source[5], 0) << kind;
    // q.las's points (at the box's edge, none inside) would carry ID 6
    EXPECT_EQ(per_source.count(6), 0u) << kind;
    EXPECT_EQ(per_source.size(), 1u);
    delete reader;
  }
}

// ---------------------------------------------------------------- stored and pipe-on

class StoredFixture : public testing::Test
{
protected:
  testsupport::ScratchDir dir;
  std::string make(int format, const char* version, int count)
  {
    const std::string name = dir.file("f" + std::to_string(format) + ".las");
    EXPECT_EQ(0, testsupport::run_python({testsupport::fixture_script("lasfile.py"), "make", name, "--format", std::to_string(format), "--version",
                                          version, "--count", std::to_string(count), "--extra", "3", "--seed", "9"}));
    return name;
  }
};

TEST_F(StoredFixture, TwoPassesGiveTheSamePointsForLegacyAndLas14FormatsWithATransformAppliedOnce)
{
  for (int format : {3, 7})
  {
    const std::string name = make(format, format > 5 ? "1.4" : "1.2", 1200);
    LASreaderLAS plain;
    ASSERT_TRUE(plain.open(name.c_str()));
    std::vector<std::vector<U8>> reference = read_records(&plain);
    plain.close();

    LASreadOpener opener;
    ASSERT_TRUE(parse(opener, {"-i", name, "-stored", "-translate_z", "10"}));
    LASreader* reader = opener.open();
    ASSERT_NE(reader, nullptr) << format;
    ASSERT_NE(dynamic_cast<LASreaderStored*>(reader), nullptr);
    const std::vector<std::vector<U8>> first = read_records(reader);
    ASSERT_EQ(first.size(), reference.size());
    for (size_t i = 0; i < first.size(); i++)
    {
      I32 z_ref, z_first;
      memcpy(&z_ref, reference[i].data() + 8, 4);
      memcpy(&z_first, first[i].data() + 8, 4);
      EXPECT_EQ(z_first, z_ref + 1000) << format << " " << i;
    }
    for (int pass = 0; pass < 2; pass++)
    {
      ASSERT_TRUE(opener.reopen(reader)) << format;
      EXPECT_EQ(reader->npoints, 1200);
      EXPECT_TRUE(read_records(reader) == first) << format << " pass " << pass;
    }
    delete reader;
  }
}

// The memory keeps the points the filter delivered (a replay announces that
// many) where every pass delivers the same from them: a filter without state,
// or one with state when the passes query the first pass's area only. Plot
// replays with a filter that keeps state, and layers on top, keep the points
// as read. Every replay delivers the points of the first pass.
TEST_F(StoredFixture, TheMemoryKeepsTheDeliveredPointsWhereEveryPassDeliversTheSame)
{
  const std::string name = make(3, "1.2", 1200);
  struct Row
  {
    const char* rule;
    LASstoredReplays replays;
    BOOL delivered;
  } rows[] = {
    {"-drop_return 1", LAS_STORED_REPLAYS_OTHER_AREAS, TRUE},
    {"-drop_return 1", LAS_STORED_REPLAYS_LAYERED, FALSE},
    {"-keep_every_nth 4", LAS_STORED_REPLAYS_FIRST_AREA, TRUE},
    {"-keep_every_nth 4", LAS_STORED_REPLAYS_FIRST_AREA_KNOWN_BOX, TRUE},
    {"-keep_random_fraction 0.5 4711", LAS_STORED_REPLAYS_FIRST_AREA, TRUE},
    {"-keep_every_nth 4", LAS_STORED_REPLAYS_OTHER_AREAS, FALSE},
    {"-keep_random_fraction 0.5 4711", LAS_STORED_REPLAYS_OTHER_AREAS, FALSE},
  };
  for (const Row& r : rows)
  {
    SCOPED_TRACE(std::string(r.rule) + " " + std::to_string(r.replays));
    LASreadOpener opener;
    std::vector<std::string> args = {"-i", name, "-stored"};
    char rule[64];
    snprintf(rule, sizeof(rule), "%s", r.rule);
    for (char* word = strtok(rule, " "); word; word = strtok(nullptr, " ")) args.push_back(word);
    ASSERT_TRUE(parse(opener, args));
    opener.set_stored_replays(r.replays);
    std::unique_ptr<LASreader> reader(opener.open());
    ASSERT_NE(reader, nullptr);
    const std::vector<std::vector<U8>> first = read_records(reader.get());
    ASSERT_GT(first.size(), 0u);
    ASSERT_LT(first.size(), 1200u);
    for (int pass = 0; pass < 2; pass++)
    {
      ASSERT_TRUE(opener.reopen(reader.get()));
      EXPECT_EQ(reader->npoints, r.delivered ? (I64)first.size() : 1200);
      EXPECT_TRUE(read_records(reader.get()) == first) << "pass " << pass;
    }
  }
}

TEST_F(StoredFixture, ClosedBeforeTheFirstPointReplaysNoPoints)
{
  const std::string name = make(1, "1.2", 10);
  LASreaderLAS* inner = new LASreaderLAS();
  ASSERT_TRUE(inner->open(name.c_str()));
  LASreaderStored stored;
  ASSERT_TRUE(stored.open(inner));
  stored.close();
  ASSERT_TRUE(stored.reopen());
  EXPECT_EQ(stored.npoints, 0);
  EXPECT_FALSE(stored.read_point());
}

TEST_F(StoredFixture, PipeOnWritesTheDeliveredPointsOnceAsAFileThePythonReaderParses)
{
  const std::string name = make(3, "1.2", 500);
  for (int filtered = 0; filtered < 2; filtered++)
  {
    const std::string piped = dir.file("piped" + std::to_string(filtered) + ".las");
    FILE* out = fopen(piped.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    LASreadOpener opener;
    std::vector<std::string> args = {"-i", name};
    if (filtered) args.insert(args.end(), {"-keep_return", "1"});
    ASSERT_TRUE(parse(opener, args));
    LASreader* inner = opener.open();
    ASSERT_NE(inner, nullptr);
    LASreaderPipeOn* pipe = new LASreaderPipeOn();
    ASSERT_TRUE(pipe->open(inner, out));
    I64 delivered = 0;
    while (pipe->read_point()) delivered++;
    // a second pass delivers the points again and writes nothing more
    ASSERT_TRUE(opener.reopen(pipe));
    I64 again = 0;
    while (pipe->read_point()) again++;
    EXPECT_EQ(again, delivered);
    delete pipe;
    ASSERT_EQ(fclose(out), 0);
    if (!filtered)
    {
      EXPECT_EQ(delivered, 500);
      EXPECT_EQ(0, testsupport::run_python({testsupport::fixture_script("lasfile.py"), "compare", name, piped}));
    }
    else
    {
      // the seekable output's counts are patched to the points written
      LASreaderLAS back;
      ASSERT_TRUE(back.open(piped.c_str()));
      EXPECT_EQ(back.npoints, delivered);
      EXPECT_LT(delivered, 500);
      EXPECT_EQ(read_records(&back).size(), (size_t)delivered);
    }
  }
}

// Points passed on to a pipe whose number is not known in advance (a filter):
// the header announces none and our LAS reader takes every point until the
// pipe ends, with no warning on either side. A LAS 1.4 input is the same.
// Text read without populating knows its count after the pass that settles
// its quantization at open, and announces it.
TEST_F(StoredFixture, PipeOnToAPipeAnnouncesAnUnknownCountThatIsReadToTheEnd)
{
  const std::string legacy = make(3, "1.2", 500);
  const std::string modern = make(7, "1.4", 300);
  const std::string text = dir.file("points.txt");
  {
    std::ofstream t(text);
    for (int i = 0; i < 40; i++) t << 1000 + i << " " << 2000 + 2 * i << " " << 50 + 0.25 * i << "\n";
  }
  const std::vector<std::vector<std::string>> cases = {
    {"-i", legacy, "-keep_return", "1"}, {"-i", modern, "-drop_z_below", "0"}, {"-i", modern, "-inside", "0", "0", "5e8", "5e8"}, {"-i", text}};
  for (const std::vector<std::string>& args : cases)
  {
    SCOPED_TRACE(args[1] + " " + (args.size() > 2 ? args[2] : ""));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* w = fdopen(fds[1], "wb");
    FILE* r = fdopen(fds[0], "rb");
    ASSERT_TRUE(w && r);
    LASreadOpener opener;
    ASSERT_TRUE(parse(opener, args));
    CaptureStderr();
    LASreader* inner = opener.open();
    ASSERT_NE(inner, nullptr);
    LASreaderPipeOn* piping = new LASreaderPipeOn();
    ASSERT_TRUE(piping->open(inner, w));
    const std::vector<std::vector<U8>> delivered = read_records(piping);
    delete piping;
    ASSERT_EQ(fclose(w), 0);
    LASreaderLAS back;
    ASSERT_TRUE(back.open(r));
    const U32 announced = (args[1] == text) ? 40 : 0;
    EXPECT_EQ(back.npoints, announced);
    EXPECT_EQ(back.header.number_of_point_records, announced);
    EXPECT_EQ(back.header.extended_number_of_point_records, 0u);
    EXPECT_TRUE(read_records(&back) == delivered);
    EXPECT_EQ(back.npoints, (I64)delivered.size());
    back.close();
    fclose(r);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_GT(delivered.size(), 10u);
  }
}

namespace
{
// 4,000 points over x and y from -1000 to 1000: LAS 1.2, and LAS 1.4 with an
// EVLR after the points.
const char* const MAKE_HELD_INPUTS = R"PY(
import os, sys
sys.path.insert(0, sys.argv[1])
import lasfile
d = sys.argv[2]
lasfile.write(os.path.join(d, "h12.las"), lasfile.make(1, (1, 2), 4000, seed=3))
las = lasfile.make(6, (1, 4), 4000, seed=4)
las.evlrs.append({"user_id": "Test", "record_id": 7, "description": b"held", "data": bytes(range(256)) * 20})
lasfile.write(os.path.join(d, "h14.las"), las)
)PY";

enum class PassedOnto { REGULAR_FILE, APPENDING_FILE, PIPE };

// The bytes that a pipe-on reader writes for the points of the input that
// `args` open, read to the end through `window` (empty: no area query),
// given after the open as sylvagrid gives its window, onto a regular file, a
// file opened for appending (which cannot be patched) or a pipe. With
// extent_first a pass for the extent goes first, as sylvagrid makes one over
// an input whose box is an estimate.
std::string pass_on(const std::vector<std::string>& args, const std::vector<F64>& window, PassedOnto onto, const std::string& temp_folder,
                    bool extent_first, const std::string& scratch)
{
  FILE* out = nullptr;
  FILE* in = nullptr;
  std::future<std::string> drained;
  if (onto == PassedOnto::PIPE)
  {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    out = fdopen(fds[1], "wb");
    in = fdopen(fds[0], "rb");
    drained = std::async(std::launch::async, [in]() { return testfiles::read_stream(in); });
  }
  else
  {
    std::remove(scratch.c_str());
    out = fopen(scratch.c_str(), onto == PassedOnto::REGULAR_FILE ? "wb" : "ab");
  }
  if (out == nullptr) return "no output";
  LASreadOpener opener;
  EXPECT_TRUE(parse(opener, args));
  LASreaderPipeOn* piping = new LASreaderPipeOn();
  piping->set_temp_folder(temp_folder);
  EXPECT_TRUE(piping->open(opener.open(), out));
  if (!window.empty()) piping->inside_rectangle(window[0], window[1], window[2], window[3]);
  if (extent_first)
  {
    LASreaderPipeOn::hold_back_extent_pass(piping);
    while (piping->read_point()) {}
    EXPECT_TRUE(opener.reopen(piping));
  }
  while (piping->read_point()) {}
  delete piping;
  fclose(out);
  if (onto != PassedOnto::PIPE) return testfiles::read_file(scratch);
  const std::string bytes = with_deadline([&drained]() { return drained.get(); }, 120);
  fclose(in);
  return bytes;
}
} // namespace

// On a stream that cannot be patched (a pipe, a file opened for appending),
// a pass that an area query given after the open thins is held until its
// end and then written with its counts patched. Held past a bound in memory
// (from one byte to more than the pass) it goes through a temporary file, and
// the stream holds the bytes that the same pass writes onto a regular file,
// for LAS 1.2 and for LAS 1.4 whose EVLR start is patched too. A pass within
// the bound needs no temporary file; past it, a folder where none can be
// made fails the pass with one ERROR that names the folder and the cause,
// and nothing is passed on. The twin: an unthinned pass streams as before
// and needs no temporary file whatever the bound.
TEST_F(StoredFixture, AThinnedPassHeldPastItsMemoryBoundPassesOnTheBytesOfARegularFile)
{
  std::string out;
  ASSERT_EQ(testfiles::run_python_script(MAKE_HELD_INPUTS, {std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures", dir.path()}, &out), 0) << out;
  const std::string scratch = dir.file("s.out"), missing = dir.file("missing");
  const std::vector<F64> cut = {-500, -1000, 1000, 1000}, none;
  const I64 default_bound = LASreaderPipeOn::set_bytes_held_in_memory(1);
  for (const char* input : {"h12.las", "h14.las"})
  {
    SCOPED_TRACE(input);
    const std::string name = dir.file(input);
    CaptureStderr();
    const std::string reference = pass_on({"-i", name}, cut, PassedOnto::REGULAR_FILE, "", false, scratch);
    const std::string whole = pass_on({"-i", name}, none, PassedOnto::REGULAR_FILE, "", false, scratch);
    {
      LASreaderLAS back;
      ASSERT_TRUE(testfiles::write_file(scratch, reference) && back.open(scratch.c_str()));
      EXPECT_GT(back.npoints, 2000);
      EXPECT_LT(back.npoints, 3500);
    }
    for (const I64 bound : {(I64)1, (I64)100, (I64)4096, (I64)1 << 20})
    {
      SCOPED_TRACE(bound);
      LASreaderPipeOn::set_bytes_held_in_memory(bound);
      EXPECT_TRUE(pass_on({"-i", name}, cut, PassedOnto::APPENDING_FILE, "", false, scratch) == reference);
      EXPECT_TRUE(pass_on({"-i", name}, cut, PassedOnto::PIPE, "", false, scratch) == reference);
      EXPECT_TRUE(pass_on({"-i", name}, none, PassedOnto::PIPE, missing, false, scratch) == whole);
    }
    LASreaderPipeOn::set_bytes_held_in_memory((I64)1 << 20);
    EXPECT_TRUE(pass_on({"-i", name}, cut, PassedOnto::PIPE, missing, false, scratch) == reference);
    GetCapturedStderr();
    LASreaderPipeOn::set_bytes_held_in_memory(4096);
    CaptureStderr();
    EXPECT_EQ(pass_on({"-i", name}, cut, PassedOnto::PIPE, missing, false, scratch), "");
    EXPECT_EQ(GetCapturedStderr(), "ERROR: cannot make a temporary file in '" + missing + "' for the points passed on to stdout: No such file or directory\n");
    EXPECT_TRUE(LASreaderPipeOn::passing_on_failed());
  }
  LASreaderPipeOn::set_bytes_held_in_memory(default_bound);
}

namespace
{
// 3,000 points over 300 x 200 m whose first one lies in the middle (the box a
// reader estimates from it holds no other): as text of two decimals, as
// binary PLY (doubles) and as text split in two for a merged input.
const char* const MAKE_LEARNED_INPUTS = R"PY(
import os, sys
import numpy as np
d = sys.argv[1]
rng = np.random.default_rng(5)
n = 3000
xyz = np.column_stack([np.round(500000 + rng.random(n) * 300, 2), np.round(5400000 + rng.random(n) * 200, 2), np.round(rng.random(n) * 40, 2)])
xyz[0] = (500150, 5400100, 20)
lines = ["%.2f %.2f %.2f\n" % tuple(p) for p in xyz]
open(os.path.join(d, "p.txt"), "w").write("".join(lines))
open(os.path.join(d, "p1.txt"), "w").write("".join(lines[:1000]))
open(os.path.join(d, "p2.txt"), "w").write("".join(lines[1000:]))
with open(os.path.join(d, "p.ply"), "wb") as f:
    f.write(b"ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty double x\nproperty double y\nproperty double z\nend_header\n" % n)
    f.write(xyz.astype("<f8").tobytes())
)PY";
} // namespace

// An input that learns its box while it is read (PLY without a populate
// pass, text given -rescale and -reoffset, merged files of them) passes on a
// header whose box is the extent of the points after it and whose count is
// theirs (the Python LAS reader checks both from the records): onto a pipe or
// a file opened for appending the header waits for them, learned by a pass
// for the extent or by the pass that passes the points on, kept whole
// (through a temporary file past the memory bound); onto a regular file they
// are patched at the end. Every way gives the same bytes. The twin: with
// -populate the box is known at the open and the header goes out as soon as
// the pass starts, as before.
TEST_F(StoredFixture, AnInputThatLearnsItsBoxPassesOnTheBoxAndCountOfItsPoints)
{
  std::string made;
  ASSERT_EQ(testfiles::run_python_script(MAKE_LEARNED_INPUTS, {dir.path()}, &made), 0) << made;
  const std::string scratch = dir.file("s.out"), got = dir.file("got.las");
  const std::vector<std::string> q = {"-rescale", "0.01", "0.01", "0.01", "-reoffset", "500000", "5400000", "0"};
  std::vector<std::vector<std::string>> inputs = {{"-i", dir.file("p.ply")}, {"-i", dir.file("p.txt")}, {"-i", dir.file("p1.txt"), dir.file("p2.txt"), "-merged"}};
  inputs[1].insert(inputs[1].end(), q.begin(), q.end());
  inputs[2].insert(inputs[2].end(), q.begin(), q.end());
  const I64 default_bound = LASreaderPipeOn::set_bytes_held_in_memory(4096);
  for (const std::vector<std::string>& args : inputs)
  {
    SCOPED_TRACE(args[1] + " " + args.back());
    CaptureStderr();
    const std::string reference = pass_on(args, {}, PassedOnto::REGULAR_FILE, "", false, scratch);
    ASSERT_TRUE(testfiles::write_file(got, reference));
    std::string checked;
    EXPECT_EQ(testfiles::run_python_script(R"PY(
import sys
sys.path.insert(0, sys.argv[1])
import lasfile
las = lasfile.read(sys.argv[2])
h = las.header
p = las.points
x, y, z = (p[a] * h[c + "_scale_factor"] + h[c + "_offset"] for a, c in (("X", "x"), ("Y", "y"), ("Z", "z")))
assert len(x) == 3000 and h["number_of_point_records"] == 3000, (len(x), h["number_of_point_records"])
for axis, v in (("x", x), ("y", y), ("z", z)):
    assert abs(h["min_" + axis] - v.min()) < 1e-6 and abs(h["max_" + axis] - v.max()) < 1e-6, (axis, h["min_" + axis], v.min(), h["max_" + axis], v.max())
assert h["max_x"] - h["min_x"] > 290 and h["max_y"] - h["min_y"] > 190
)PY", {std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures", got}, &checked), 0) << checked;
    for (const PassedOnto onto : {PassedOnto::REGULAR_FILE, PassedOnto::APPENDING_FILE, PassedOnto::PIPE})
      for (const bool extent_first : {false, true})
      {
        SCOPED_TRACE(std::to_string((int)onto) + (extent_first ? " after a pass for the extent" : ""));
        EXPECT_TRUE(pass_on(args, {}, onto, "", extent_first, scratch) == reference);
      }
    EXPECT_EQ(GetCapturedStderr().find("ERROR"), std::string::npos);
  }
  LASreaderPipeOn::set_bytes_held_in_memory(default_bound);
}

// A shapefile of multipoints announces an estimate of its points (the file
// size over the size of one point); read to its end through a wrapper, the
// wrapper's count is the number of points the file held, as it is for the
// shapefile's own reader.
TEST_F(StoredFixture, WrappersKnowTheExactCountOfAnEstimatedInputOnceReadThrough)
{
  ASSERT_EQ(testsupport::run_python({testsupport::fixture_script("make_foreign_points.py"), "shp", dir.path()}), 0);
  const std::string shp = dir.file("multipoint.shp"), other = dir.file("point.shp");
  const std::vector<std::vector<std::string>> cases = {{"-i", shp, "-stored"}, {"-i", shp, other, "-merged"}, {"-i", shp, "-pipe_on"}};
  for (const std::vector<std::string>& args : cases)
  {
    SCOPED_TRACE(args.back());
    LASreadOpener opener;
    ASSERT_TRUE(parse(opener, args));
    CaptureStderr();
    FILE* piped = nullptr;
    LASreader* reader = nullptr;
    if (args.back() == "-pipe_on")
    {
      LASreadOpener plain;
      ASSERT_TRUE(parse(plain, {"-i", shp}));
      piped = tmpfile();
      LASreaderPipeOn* piping = new LASreaderPipeOn();
      ASSERT_TRUE(piping->open(plain.open(), piped));
      reader = piping;
    }
    else
    {
      reader = opener.open();
    }
    ASSERT_NE(reader, nullptr);
    const I64 announced = reader->npoints;
    I64 n = 0;
    while (reader->read_point()) n++;
    GetCapturedStderr();
    EXPECT_GT(announced, n);
    EXPECT_EQ(reader->npoints, n);
    reader->close();
    delete reader;
    if (piped) fclose(piped);
  }
}

// ---------------------------------------------------------------- buffered

class BufferFixture : public testing::Test
{
protected:
  static testsupport::ScratchDir* dir;
  static std::map<std::string, U32> expected;
  static void SetUpTestSuite()
  {
    dir = new testsupport::ScratchDir();
    const std::string src = dir->file("src.las");
    ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("lasfile.py"), "make", src, "--format", "1", "--version", "1.2",
                                          "--count", "27000", "--seed", "3"}));
    ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("make_merge_fixture.py"), "tiles", src, "3", "3", dir->path(), "400"}));
    std::ifstream in(dir->file("buffer.txt"));
    U32 count;
    std::string name;
    while (in >> count >> name) expected[name] = count;
  }
  static void TearDownTestSuite()
  {
    delete dir;
    dir = nullptr;
    expected.clear();
  }
};
testsupport::ScratchDir* BufferFixture::dir = nullptr;
std::map<std::string, U32> BufferFixture::expected;

TEST_F(BufferFixture, EveryTileGetsTheNeighbourPointsNumpyCountsAndDropsThemAgain)
{
  LASreadOpener opener;
  ASSERT_TRUE(parse(opener, {"-lof", dir->file("tiles.lof"), "-buffered", "400"}));
  ASSERT_EQ(opener.get_file_name_count(), 9u);
  U32 tiles = 0, most = 0;
  while (opener.has_more_input())
  {
    CaptureStderr();
    LASreader* reader = opener.open();
    const std::string err = GetCapturedStderr();
    ASSERT_NE(reader, nullptr) << err;
    LASreaderBuffered* buffered = dynamic_cast<LASreaderBuffered*>(reader);
    ASSERT_NE(buffered, nullptr);
    const std::string name = opener.get_file_name();
    const U32 want = expected[name];
    EXPECT_EQ(err, "LASreaderBuffered: adding " + std::to_string(want) + " buffer points.\n") << name;
    EXPECT_EQ(buffered->get_number_of_buffer_points(), want);
    most = std::max(most, want);

    LASreaderLAS own;
    ASSERT_TRUE(own.open(name.c_str()));
    const std::vector<std::vector<U8>> own_points = read_records(&own);
    const F64 own_box[4] = {own.header.min_x, own.header.min_y, own.header.max_x, own.header.max_y};
    own.close();
    ASSERT_NE(reader->header.vlr_lasoriginal, nullptr);
    EXPECT_EQ(reader->npoints, (I64)(own_points.size() + want));

    // the file's points first, in order, then the buffer
    const std::vector<std::vector<U8>> all = read_records(reader);
    ASSERT_EQ(all.size(), own_points.size() + want);
    EXPECT_TRUE(std::equal(own_points.begin(), own_points.end(), all.begin()));

    ASSERT_TRUE(opener.reopen(reader, FALSE));
    EXPECT_EQ(reader->header.vlr_lasoriginal, nullptr);
    EXPECT_EQ(reader->npoints, (I64)own_points.size());
    EXPECT_EQ(reader->header.number_of_point_records, (U32)own_points.size());
    EXPECT_EQ(reader->header.min_x, own_box[0]);
    EXPECT_EQ(reader->header.max_y, own_box[3]);
    EXPECT_TRUE(read_records(reader) == own_points);
    delete reader;
    tiles++;
  }
  EXPECT_EQ(tiles, 9u);
  // the centre tile's buffer spans more than one block
  EXPECT_GT(most, LASreaderBuffered::BLOCK_POINTS);
}

// A tile among its neighbours is the same file however the two names spell
// it (absolute and relative, "./", a link): its own points never come back
// as buffer points.
TEST_F(BufferFixture, TheTileIsRecognisedAmongItsNeighboursByItsFile)
{
  const std::string tile = dir->file("tile_1_1.las");
  const std::string dotted = dir->path() + "/./tile_1_1.las";
  const std::string link = dir->file("centre_link.las");
  ASSERT_EQ(0, symlink(tile.c_str(), link.c_str()));
  // the neighbour list of all tiles, once as made and once spelled another way
  std::ifstream in(dir->file("tiles.lof"));
  std::string line, respelled;
  while (std::getline(in, line))
  {
    const size_t slash = line.rfind('/');
    respelled += line.substr(0, slash) + "/." + line.substr(slash) + "\n";
  }
  ASSERT_TRUE(testsupport::write_file(dir->file("respelled.lof"), respelled));
  const std::string want = "LASreaderBuffered: adding " + std::to_string(expected[tile]) + " buffer points.\n";
  struct Row
  {
    std::string input, neighbors;
  } rows[] = {
    {tile, "tiles.lof"}, {tile, "respelled.lof"}, {dotted, "tiles.lof"}, {link, "tiles.lof"},
  };
  for (const Row& r : rows)
  {
    LASreadOpener opener;
    ASSERT_TRUE(parse(opener, {"-i", r.input, "-neighbors_lof", dir->file(r.neighbors), "-buffered", "400"}));
    CaptureStderr();
    LASreader* reader = opener.open();
    EXPECT_EQ(GetCapturedStderr(), want) << r.input << " " << r.neighbors;
    ASSERT_NE(reader, nullptr);
    LASreaderLAS own;
    ASSERT_TRUE(own.open(tile.c_str()));
    EXPECT_EQ(reader->npoints, own.npoints + (I64)expected[tile]) << r.input << " " << r.neighbors;
    own.close();
    delete reader;
  }
}

// A tile whose header counts are damaged: the buffer points add to them
// without wrapping. A legacy count (or count by return) of 2^32-1 grows into
// the 64-bit count, the 32 bits then announcing none; a LAS 1.4 count of
// 2^64-1 stays the largest. The sound tile is the twin.
TEST_F(BufferFixture, DamagedCountsGrowByTheBufferPointsWithoutWrapping)
{
  const std::string tile = dir->file("tile_1_1.las");
  const U32 want = expected[tile];
  // the other tiles as neighbours, and a LAS 1.4 copy of the tile
  std::ifstream in(dir->file("tiles.lof"));
  std::string line, others;
  while (std::getline(in, line))
    if (line.find("tile_1_1.las") == std::string::npos) others += line + "\n";
  ASSERT_TRUE(testsupport::write_file(dir->file("others.lof"), others));
  std::string out;
  ASSERT_EQ(testfiles::run_python_script("import sys\n"
                                         "sys.path.insert(0, sys.argv[1])\n"
                                         "import lasfile\n"
                                         "a = lasfile.read(sys.argv[2])\n"
                                         "h = lasfile.new_header(1, (1, 4))\n"
                                         "for k in a.header:\n"
                                         "    if k in h and k not in ('version_minor', 'header_size', 'offset_to_point_data'):\n"
                                         "        h[k] = a.header[k]\n"
                                         "h['extended_number_of_point_records'] = len(a.points)\n"
                                         "las = lasfile.LasFile()\n"
                                         "las.header = h\n"
                                         "las.points = a.points\n"
                                         "lasfile.write(sys.argv[3], las)\n",
                                         {std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures", tile, dir->file("t14.las")}, &out),
            0)
    << out;
  const std::string sound12 = testfiles::read_file(tile), sound14 = testfiles::read_file(dir->file("t14.las"));
  const auto open_buffered = [&](const std::string& name) {
    LASreadOpener opener;
    EXPECT_TRUE(parse(opener, {"-i", name, "-neighbors_lof", dir->file("others.lof"), "-buffered", "400"}));
    CaptureStderr();
    LASreader* reader = opener.open();
    EXPECT_EQ(GetCapturedStderr(), "LASreaderBuffered: adding " + std::to_string(want) + " buffer points.\n") << name;
    return reader;
  };
  // the twin: the counts of the sound tile grow by the buffer's
  ASSERT_TRUE(testsupport::write_file(dir->file("d.las"), sound12));
  LASreader* reader = open_buffered(dir->file("d.las"));
  ASSERT_NE(reader, nullptr);
  U32 sound_by_return[5];
  memcpy(sound_by_return, reader->header.number_of_points_by_return, sizeof(sound_by_return));
  U32 own_count, own_first;
  memcpy(&own_count, sound12.data() + 107, 4);
  memcpy(&own_first, sound12.data() + 111, 4);
  EXPECT_EQ(reader->npoints, (I64)own_count + want);
  EXPECT_EQ(reader->header.number_of_point_records, own_count + want);
  delete reader;
  const U64 first_added = sound_by_return[0] - own_first;
  EXPECT_GT(first_added, 0u);

  const U32 u32_max = U32_MAX;
  const U64 u64_max = UINT64_MAX;
  std::string damaged = sound12;
  memcpy(&damaged[107], &u32_max, 4);   // the legacy count
  memcpy(&damaged[111], &u32_max, 4);   // the legacy count of first returns
  ASSERT_TRUE(testsupport::write_file(dir->file("d.las"), damaged));
  reader = open_buffered(dir->file("d.las"));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->npoints, (I64)U32_MAX + want);
  EXPECT_EQ(reader->header.number_of_point_records, 0u);
  EXPECT_EQ(reader->header.extended_number_of_point_records, (U64)U32_MAX + want);
  EXPECT_EQ(reader->header.number_of_points_by_return[0], 0u);
  EXPECT_EQ(reader->header.extended_number_of_points_by_return[0], (U64)U32_MAX + first_added);
  for (int r = 1; r < 5; r++) EXPECT_EQ(reader->header.number_of_points_by_return[r], sound_by_return[r]) << r;
  delete reader;

  damaged = sound14;
  const U32 zero = 0;
  memcpy(&damaged[107], &zero, 4);      // the legacy count announces none
  memcpy(&damaged[247], &u64_max, 8);   // the extended count
  ASSERT_TRUE(testsupport::write_file(dir->file("d14.las"), damaged));
  reader = open_buffered(dir->file("d14.las"));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->npoints, INT64_MAX);
  EXPECT_EQ(reader->header.extended_number_of_point_records, UINT64_MAX);
  delete reader;
}

// An area query on a buffered tile keeps what it keeps on the tile alone,
// then the buffer points inside it: the points of the buffered tile without
// the query that the query's own test keeps, in their order.
TEST_F(BufferFixture, AnAreaQueryKeepsTheTilesAndTheBuffersPointsInsideIt)
{
  const std::string tile = dir->file("tile_1_1.las");
  LASreaderLAS own;
  ASSERT_TRUE(own.open(tile.c_str()));
  const F64 x0 = own.header.min_x, y0 = own.header.min_y, x1 = own.header.max_x, y1 = own.header.max_y;
  own.close();
  const F64 cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  auto text = [](F64 v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
  };
  struct Row
  {
    std::vector<std::string> area;
    std::function<BOOL(F64, F64)> inside;
  };
  const F32 tx = (F32)(x0 - 150), ty = (F32)(cy), ts = (F32)300;
  const Row rows[] = {
    {{"-inside", text(x0 - 200), text(y0 + 100), text(cx), text(y1 + 300)},
     [&](F64 x, F64 y) { return (BOOL)(x0 - 200 <= x && x < cx && y0 + 100 <= y && y < y1 + 300); }},
    {{"-inside_circle", text(x1), text(cy), "300"},
     [&](F64 x, F64 y) { return (BOOL)((x1 - x) * (x1 - x) + (cy - y) * (cy - y) < 300.0 * 300.0); }},
    {{"-inside_tile", text(tx), text(ty), "300"},
     [&](F64 x, F64 y) { return (BOOL)(tx <= x && x < (F64)(F32)(tx + ts) && ty <= y && y < (F64)(F32)(ty + ts)); }},
  };
  auto open = [&](const std::vector<std::string>& more, BOOL buffered) {
    LASreadOpener opener;
    std::vector<std::string> args = {"-i", tile};
    if (buffered) args.insert(args.end(), {"-neighbors_lof", dir->file("tiles.lof"), "-buffered", "400"});
    args.insert(args.end(), more.begin(), more.end());
    EXPECT_TRUE(parse(opener, args));
    CaptureStderr();
    LASreader* reader = opener.open();
    GetCapturedStderr();
    return reader;
  };
  LASreader* whole = open({}, TRUE);
  ASSERT_NE(whole, nullptr);
  const std::vector<std::vector<U8>> all = read_records(whole);
  const LASquantizer q = whole->header;
  delete whole;
  for (const Row& row : rows)
  {
    std::vector<std::vector<U8>> want;
    for (const std::vector<U8>& r : all)
    {
      I32 X, Y;
      memcpy(&X, r.data(), 4);
      memcpy(&Y, r.data() + 4, 4);
      if (row.inside(q.get_x(X), q.get_y(Y))) want.push_back(r);
    }
    LASreader* alone = open(row.area, FALSE);
    ASSERT_NE(alone, nullptr);
    const std::vector<std::vector<U8>> tile_points = read_records(alone);
    delete alone;
    LASreader* reader = open(row.area, TRUE);
    ASSERT_NE(reader, nullptr);
    const std::vector<std::vector<U8>> kept = read_records(reader);
    EXPECT_TRUE(kept == want) << row.area[0] << ": " << kept.size() << " points, expected " << want.size();
    ASSERT_GT(kept.size(), tile_points.size()) << row.area[0];
    EXPECT_TRUE(std::equal(tile_points.begin(), tile_points.end(), kept.begin())) << row.area[0];
    delete reader;
  }
}

// Text tiles in local metres and the same points as LAS files with scale
// factors 0.001: the neighbour points come in the text tile's own
// quantization (1e-7 around the tile, which 2^32 units span only 429 m of),
// alone or from merged neighbours, and a buffer its first quantization could
// hold the tile but not the buffer of. A buffered text tile gives the points
// of the buffered LAS tile: none is wrapped into the tile's area, and a
// neighbour point that a requested scale factor cannot hold is left out with
// a warning.
class TextTileFixture : public testing::Test
{
protected:
  static testsupport::ScratchDir* dir;
  static void SetUpTestSuite()
  {
    dir = new testsupport::ScratchDir();
    ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("make_merge_fixture.py"), "text_tiles", dir->path(), "a:0:300", "b:300:600",
                                          "c:-300:0", "g1:-200:200", "g2:200:600"}));
  }
  static void TearDownTestSuite()
  {
    delete dir;
    dir = nullptr;
  }
  // the points of the first tile and its buffer; stderr in *err
  static std::vector<Coords> buffered(const std::vector<std::string>& tiles, const char* ext, const std::vector<std::string>& more, std::string* err,
                                      LASquantizer* quantizer = nullptr)
  {
    std::vector<std::string> args = {"-i"};
    for (const std::string& t : tiles) args.push_back(dir->file((t + ext).c_str()));
    args.insert(args.end(), more.begin(), more.end());
    LASreadOpener opener;
    EXPECT_TRUE(parse(opener, args));
    CaptureStderr();
    LASreader* reader = opener.open();
    std::vector<Coords> points;
    if (reader)
    {
      EXPECT_NE(dynamic_cast<LASreaderBuffered*>(reader), nullptr);
      if (quantizer) *quantizer = reader->header;
      points = read_coords(reader);
      reader->close();
      delete reader;
    }
    *err = GetCapturedStderr();
    EXPECT_NE(reader, nullptr) << *err;
    return points;
  }
};
testsupport::ScratchDir* TextTileFixture::dir = nullptr;

TEST_F(TextTileFixture, BufferedTextTilesGiveThePointsOfTheLasTiles)
{
  const struct
  {
    const char* what;
    std::vector<std::string> tiles;
    const char* buffer;
    std::vector<std::string> more;
  } rows[] = {
    {"two tiles", {"a", "b"}, "10", {}},
    {"a row of three, the neighbours merged", {"a", "b", "c"}, "10", {}},
    {"the tile's first quantization holds it but not its buffer", {"g1", "g2"}, "20", {}},
    {"a requested scale factor that cannot hold the buffer", {"g1", "g2"}, "20", {"-rescale", "1e-7", "1e-7", "0.01"}},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.what);
    std::vector<std::string> more = {"-buffered", row.buffer};
    more.insert(more.end(), row.more.begin(), row.more.end());
    std::string las_err, txt_err;
    const std::vector<Coords> las = buffered(row.tiles, ".las", {"-buffered", row.buffer}, &las_err);
    LASquantizer q;
    const std::vector<Coords> txt = buffered(row.tiles, ".txt", more, &txt_err, &q);
    EXPECT_EQ(txt_err.find("integer overflows"), std::string::npos) << txt_err;
    // the LAS tile's points that the text tile's quantization can hold
    std::vector<Coords> held;
    for (const Coords& c : las)
      if (std::fabs((c.x - q.x_offset) / q.x_scale_factor) < 2147483647.0) held.push_back(c);
    const size_t left_out = las.size() - held.size();
    if (row.more.empty())
    {
      EXPECT_EQ(left_out, 0u);
      EXPECT_EQ(txt_err.find("left out"), std::string::npos) << txt_err;
    }
    else
    {
      EXPECT_GT(left_out, 0u);
      EXPECT_NE(txt_err.find("WARNING: left out " + std::to_string(left_out) + " points of the area that scale factors 1e-07 1e-07 and offsets "),
                std::string::npos)
        << txt_err;
    }
    EXPECT_EQ(txt.size(), held.size()) << txt_err;
    if (txt.size() != held.size()) continue;
    // x and y with three decimals in every quantization, z to the centimetre of the text tile
    size_t differ = 0;
    for (size_t i = 0; i < txt.size(); i++)
      if (std::llround(txt[i].x * 1000) != std::llround(held[i].x * 1000) || std::llround(txt[i].y * 1000) != std::llround(held[i].y * 1000) ||
          std::fabs(txt[i].z - held[i].z) > 0.0051)
        differ++;
    EXPECT_EQ(differ, 0u);
  }
}

TEST(WrappedPointCopy, LegacyAndExtendedPointsConvertBothWays)
{
  LASquantizer q;
  LASpoint legacy, extended;
  ASSERT_TRUE(legacy.init(&q, 3, 34));
  ASSERT_TRUE(extended.init(&q, 6, 30));
  legacy.X = 7;
  legacy.scan_angle_rank = -15;
  legacy.set_return_number(2);
  legacy.set_number_of_returns(3);
  legacy.set_classification(9);
  legacy.set_withheld_flag(1);
  legacy.gps_time = 12.5;
  legacy.rgb[0] = 300;
  copy_wrapped_point(extended, legacy);
  EXPECT_EQ(extended.X, 7);
  EXPECT_EQ(extended.extended_scan_angle, -2500);
  EXPECT_EQ(extended.get_extended_return_number(), 2);
  EXPECT_EQ(extended.get_extended_number_of_returns(), 3);
  EXPECT_EQ(extended.extended_classification, 9);
  EXPECT_EQ(extended.get_extended_classification_flags(), 4);
  EXPECT_TRUE(extended.is_extended_point_type());
  EXPECT_EQ(extended.gps_time, 12.5);

  extended.extended_classification = 40;
  extended.extended_scan_angle = 1000;
  LASpoint other;
  ASSERT_TRUE(other.init(&q, 7, 36));
  copy_wrapped_point(other, extended);
  EXPECT_EQ(other.extended_classification, 40);
  EXPECT_EQ(other.extended_scan_angle, 1000);
  // the source had no colour: the destination keeps its own
  other.rgb[0] = 5;
  copy_wrapped_point(other, extended);
  EXPECT_EQ(other.rgb[0], 5);
  // into a legacy point only the legacy fields and what it holds
  LASpoint back;
  ASSERT_TRUE(back.init(&q, 1, 28));
  copy_wrapped_point(back, extended);
  EXPECT_FALSE(back.is_extended_point_type());
  EXPECT_EQ(back.get_classification(), 9);
}
} // namespace
