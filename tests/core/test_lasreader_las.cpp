// The LAS reader against files made by the Python LAS module (written from
// the public LAS layout): every version and point format, damaged headers
// and records, the records the suite owns, reopening, seeking and the
// rescale and reoffset variants.
#include "core/lasreader_las.hpp"
#include "core/laswriter_las.hpp"
#include "core/tarnex.hpp"
#include "lasio_test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace lasio_test;

namespace
{
class LASreaderLASTest : public ::testing::Test
{
protected:
  static std::string dir;
  static void SetUpTestSuite()
  {
    dir = make_temp_dir("lasreader");
    ASSERT_EQ(sh(python() + " " + fixtures() + "/make_bad_las.py " + dir), 0);
  }
  static void TearDownTestSuite() { sh("rm -rf '" + dir + "'"); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};
std::string LASreaderLASTest::dir;

// Copies a file through the reader and the writer in this process.
bool copy_las(const std::string& in, const std::string& out, U32 compressor = 0)
{
  LASreaderLAS reader;
  if (!reader.open(in.c_str())) return false;
  LASwriterLAS writer;
  if (!writer.open(out.c_str(), &reader.header, compressor, 2, 50000)) return false;
  I64 n = 0;
  while (reader.read_point())
  {
    if (!writer.write_point(&reader.point)) return false;
    n++;
  }
  return writer.close() > 0 && n == reader.npoints;
}
} // namespace

TEST_F(LASreaderLASTest, EveryVersionAndFormatCopiesExactly)
{
  // every version and point format with extra bytes, a VLR, user data and (1.4) EVLRs
  const std::string script = R"(
import sys; sys.path.insert(0, sys.argv[1]); import lasfile
d = sys.argv[2]
for minor in range(5):
    for fmt in range(11):
        if (fmt > 5 and minor < 4) or (fmt > 3 and minor < 3):
            continue
        las = lasfile.make(fmt, (1, minor), count=40, extra_bytes=5 if fmt % 2 else 0, seed=fmt + 11 * minor)
        las.vlrs.append({"user_id": "LASF_Projection", "record_id": 34737, "data": b"WGS 84|\0"})
        las.user_data_after_header = b"\1\2\3"
        if minor >= 4:
            las.evlrs.append({"user_id": "Test", "record_id": 7, "data": b"evlr payload"})
        lasfile.write("%s/f%d_%d.las" % (d, fmt, minor), las)
)";
  write_file(path("make_all.py"), script);
  ASSERT_EQ(sh(python() + " " + path("make_all.py") + " " + fixtures() + " " + dir), 0);
  for (int minor = 0; minor <= 4; minor++)
  {
    for (int fmt = 0; fmt <= 10; fmt++)
    {
      if ((fmt > 5 && minor < 4) || (fmt > 3 && minor < 3)) continue;
      std::string in = path("f" + std::to_string(fmt) + "_" + std::to_string(minor) + ".las");
      std::string out = in + ".copy.las";
      ASSERT_TRUE(copy_las(in, out)) << in;
      EXPECT_EQ(read_file(in), read_file(out)) << in;
    }
  }
}

TEST_F(LASreaderLASTest, CompressedRoundTripOfEveryFormat)
{
  // chunked for the legacy formats, layered for the LAS 1.4 ones; 120000
  // points make three chunks of 50000
  for (int fmt = 0; fmt <= 10; fmt++)
  {
    const std::string in = path("c" + std::to_string(fmt) + ".las");
    ASSERT_EQ(lasfile("make " + in + " --format " + std::to_string(fmt) + " --version 1.4 --count " + (fmt == 1 || fmt == 6 ? "120000" : "3000") +
                      " --extra " + std::to_string(fmt % 3)),
              0);
    ASSERT_TRUE(copy_las(in, in + ".tnx", 3)) << fmt;
    LASreaderLAS probe;
    ASSERT_TRUE(probe.open((in + ".tnx").c_str()));
    EXPECT_EQ(probe.get_format(), 2);
    ASSERT_NE(probe.header.tarnex, nullptr);
    EXPECT_EQ(probe.header.tarnex->compressor, fmt <= 5 ? 2 : 3);
    probe.close();
    ASSERT_TRUE(copy_las(in + ".tnx", in + ".back.las")) << fmt;
    EXPECT_EQ(read_file(in), read_file(in + ".back.las")) << fmt;
  }
  // through pipes: written where the output cannot seek, read where the input cannot seek
  ASSERT_EQ(access(lascopy().c_str(), X_OK), 0) << lascopy();
  const std::string in = path("c6.las");
  ASSERT_EQ(sh("'" + lascopy() + "' '" + in + "' - -otnx -stdout | cat > '" + path("piped.tnx") + "'"), 0);
  ASSERT_EQ(sh("cat '" + path("piped.tnx") + "' | '" + lascopy() + "' -stdin '" + path("piped.las") + "'"), 0);
  EXPECT_EQ(read_file(in), read_file(path("piped.las")));
  // and seeking in the piped file finds the chunk table at its end
  ASSERT_EQ(sh("'" + lascopy() + "' '" + path("piped.tnx") + "' '" + path("tail.las") + "' -seek 110000 2>/dev/null; true"), 0);
  EXPECT_EQ(read_file(path("tail.las")).size(), 375u + 10000u * 30);
}

TEST_F(LASreaderLASTest, MalformedInputsGiveTheirMessages)
{
  std::ifstream manifest(path("manifest.txt"));
  ASSERT_TRUE(manifest.good());
  std::string line;
  int cases = 0;
  while (std::getline(manifest, line))
  {
    std::stringstream row(line);
    std::string name, ok, points, expect;
    std::getline(row, name, '\t');
    std::getline(row, ok, '\t');
    std::getline(row, points, '\t');
    std::getline(row, expect);
    for (size_t p; (p = expect.find("\\n")) != std::string::npos;) expect.replace(p, 2, "\n");
    cases++;
    testing::internal::CaptureStderr();
    LASreaderLAS reader;
    BOOL opened = reader.open(path(name).c_str());
    I64 read = 0;
    if (opened)
      while (reader.read_point()) read++;
    reader.close();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, ok == "1" ? TRUE : FALSE) << name << "\n" << err;
    if (!expect.empty())
    {
      EXPECT_NE(err.find(expect), std::string::npos) << name << ": expected '" << expect << "' in\n" << err;
    }
    if (std::stoi(points) >= 0)
    {
      EXPECT_EQ(read, std::stoi(points)) << name << "\n" << err;
    }
  }
  EXPECT_GT(cases, 0);   // the fixture maker wrote its manifest
}

TEST_F(LASreaderLASTest, RecordsLandWhereTheyBelong)
{
  // what each fixture must leave in the header after a successful open
  const std::map<std::string, std::function<void(LASreaderLAS&)>> checks = {
    {"tiling_other_id.las", [](LASreaderLAS& r) {
       ASSERT_NE(r.header.vlr_lastiling, nullptr);
       EXPECT_EQ(r.header.vlr_lastiling->level, 2u);
       EXPECT_EQ(r.header.vlr_lastiling->level_index, 3u);
       EXPECT_EQ(r.header.vlr_lastiling->implicit_levels, 5u);
       EXPECT_EQ(r.header.vlr_lastiling->buffer, 1u);
       EXPECT_EQ(r.header.vlr_lastiling->max_x, 100.0f);
       EXPECT_EQ(r.header.number_of_variable_length_records, 0u);
       EXPECT_EQ(r.header.offset_to_point_data, 227u);
     }},
    {"own_2500.las", [](LASreaderLAS& r) {
       ASSERT_EQ(r.header.number_of_variable_length_records, 1u);
       EXPECT_EQ(r.header.vlrs[0].record_id, 2500);
       EXPECT_EQ(memcmp(r.header.vlrs[0].data, "kept", 4), 0);
     }},
    {"user_data_in_header.las", [](LASreaderLAS& r) {
       ASSERT_EQ(r.header.user_data_in_header_size, 2u);
       EXPECT_EQ(r.header.user_data_in_header[0], 7);
       EXPECT_EQ(r.header.user_data_in_header[1], 9);
       EXPECT_EQ(r.header.header_size, 229);
     }},
    {"three_vlrs_room_for_two.las", [](LASreaderLAS& r) {
       EXPECT_EQ(r.header.number_of_variable_length_records, 2u);
       EXPECT_EQ(r.header.user_data_after_header_size, 40u);
     }},
    {"geokeys_1000_in_16.las", [](LASreaderLAS& r) { EXPECT_EQ(r.header.vlr_geo_keys, nullptr); }},
    {"geokeys_twice.las", [](LASreaderLAS& r) {
       ASSERT_NE(r.header.vlr_geo_keys, nullptr);
       EXPECT_EQ((const void*)r.header.vlr_geo_keys, (const void*)r.header.vlrs[1].data);
       EXPECT_EQ(r.header.vlr_geo_key_entries[0].key_id, 1024);
     }},
    {"wkt_unterminated.las", [](LASreaderLAS& r) {
       ASSERT_NE(r.header.vlr_geo_ogc_wkt, nullptr);
       EXPECT_EQ(r.header.vlr_geo_ogc_wkt_length, 11);
       EXPECT_EQ(strlen(r.header.vlr_geo_ogc_wkt), 11u);
     }},
    {"wave_descr_10.las", [](LASreaderLAS& r) {
       EXPECT_TRUE(r.header.vlr_wave_packet_descr == nullptr || r.header.vlr_wave_packet_descr[2] == nullptr);
     }},
    {"attributes_too_big.las", [](LASreaderLAS& r) {
       EXPECT_EQ(r.header.number_attributes, 1);
       ASSERT_EQ(r.header.number_of_variable_length_records, 1u);
       EXPECT_EQ(r.header.vlrs[0].record_length_after_header, 384);   // the record itself stays as it is
     }},
    {"evlr_ok.las", [](LASreaderLAS& r) {
       ASSERT_EQ(r.header.number_of_extended_variable_length_records, 2u);
       ASSERT_NE(r.header.evlrs, nullptr);
       EXPECT_EQ(r.header.evlrs[0].record_id, 1);
       EXPECT_STREQ(r.header.vlr_geo_ogc_wkt, "GEOGCS[]");
     }},
    {"evlr_count_huge.las", [](LASreaderLAS& r) {
       EXPECT_EQ(r.header.number_of_extended_variable_length_records, 0u);
       EXPECT_EQ(r.header.evlrs, nullptr);
     }},
    {"v13_hs227.las", [](LASreaderLAS& r) {
       EXPECT_EQ(r.header.start_of_waveform_data_packet_record, 0u);
       EXPECT_EQ(r.header.user_data_in_header_size, 0u);
     }},
  };
  for (const auto& c : checks)
  {
    testing::internal::CaptureStderr();
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(path(c.first).c_str())) << c.first;
    testing::internal::GetCapturedStderr();
    SCOPED_TRACE(c.first);
    c.second(reader);
  }
}

TEST_F(LASreaderLASTest, ReopenPeekSeekAndEnd)
{
  ASSERT_EQ(lasfile("make " + path("seek.las") + " --format 3 --version 1.2 --count 100"), 0);
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(path("seek.las").c_str(), 262144, TRUE));
  EXPECT_EQ(reader.npoints, 100);
  EXPECT_FALSE(reader.read_point());   // peek-only: no points
  for (int pass = 0; pass < 2; pass++)
  {
    ASSERT_TRUE(reader.open(path("seek.las").c_str()));
    EXPECT_EQ(reader.get_format(), 1);
    std::vector<I32> xs;
    while (reader.read_point()) xs.push_back(reader.point.X);
    ASSERT_EQ(xs.size(), 100u);
    EXPECT_FALSE(reader.read_point());
    EXPECT_FALSE(reader.seek(100));
    EXPECT_FALSE(reader.seek(-1));
    ASSERT_TRUE(reader.seek(0));
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.X, xs[0]);
    ASSERT_TRUE(reader.seek(57));
    ASSERT_TRUE(reader.read_point());
    EXPECT_EQ(reader.point.X, xs[57]);
    EXPECT_EQ(reader.p_count, 58);
    reader.close();
  }
}

// A header box that no point can have (beyond the reach of the points'
// integers, never filled in, swapped, not a number) is no statement about the
// points: it stays as read at open, counts as unknown (so an area query never
// takes it for a miss), and becomes the points' extent once every point has
// been read in order. Offsets chosen from such a box would move the points
// beyond the integers: the file's own are kept. An empty file keeps its box
// unless that is inverted or not finite: then it has none, and reading the
// file gives it the zero box, or keeps its x and y bounds when those are
// sound (z becomes 0 and 0).
TEST_F(LASreaderLASTest, BoxNoPointCanHaveIsUnknownUntilThePointsAreRead)
{
  // the x range moved a billion units away from the points, beyond scale 0.01
  std::string data = read_file(path("box_beyond_scale.las"));
  const double far_x[2] = {2e9, 1e9};   // max_x, min_x
  memcpy(&data[179], far_x, 16);
  write_file(path("box_far.las"), data);
  const struct
  {
    const char* name;
    bool known;
    bool footprint;   // the x and y bounds are kept when the box is unknown
  } empties[] = {{"empty_zero_box.las", true, false}, {"empty_far_box.las", true, false}, {"empty_inverted_box.las", false, false},
                 {"empty_nan_box.las", false, false}, {"empty_z_inverted_box.las", false, true}};
  for (const auto& e : empties)
  {
    SCOPED_TRACE(e.name);
    testing::internal::CaptureStderr();
    LASreaderLAS empty;
    ASSERT_TRUE(empty.open(path(e.name).c_str()));
    EXPECT_EQ(empty.has_exact_bounding_box(), e.known);
    const LASheader& h = empty.header;
    const std::vector<F64> as_read = {h.min_x, h.min_y, h.min_z, h.max_x, h.max_y, h.max_z};
    EXPECT_FALSE(empty.read_point());
    EXPECT_TRUE(empty.has_exact_bounding_box());
    const std::vector<F64> after = {h.min_x, h.min_y, h.min_z, h.max_x, h.max_y, h.max_z};
    // as read (bit for bit: a bound may be a NaN), or the zero box, or the
    // x and y bounds as read with z 0 and 0
    std::vector<F64> expected = e.known ? as_read : std::vector<F64>(6, 0.0);
    if (e.footprint) expected = {as_read[0], as_read[1], 0.0, as_read[3], as_read[4], 0.0};
    if (e.footprint)
    {
      EXPECT_LT(as_read[0], as_read[3]);
    }
    EXPECT_EQ(memcmp(after.data(), expected.data(), sizeof(F64) * 6), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  for (const char* name : {"box_beyond_scale.las", "box_far.las", "box_zero_far_offset.las", "box_zero_points_at_origin.las", "box_swapped.las",
                           "box_nan_min_z.las"})
  {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    LASreaderLAS plain;
    ASSERT_TRUE(plain.open(path(name).c_str()));
    EXPECT_FALSE(plain.has_exact_bounding_box());
    const F64 read_max_x = plain.header.max_x, read_max_y = plain.header.max_y;
    const F64 read_x_offset = plain.header.x_offset, read_y_offset = plain.header.y_offset;
    F64 lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    std::vector<I32> xs;
    while (plain.read_point())
    {
      const F64 c[3] = {plain.header.get_x(plain.point.X), plain.header.get_y(plain.point.Y), plain.header.get_z(plain.point.Z)};
      for (int i = 0; i < 3; i++)
      {
        lo[i] = std::min(lo[i], c[i]);
        hi[i] = std::max(hi[i], c[i]);
      }
      xs.push_back(plain.point.X);
    }
    ASSERT_EQ(xs.size(), 5u);
    EXPECT_TRUE(plain.has_exact_bounding_box());
    const LASheader& h = plain.header;
    EXPECT_EQ((std::vector<F64>{h.min_x, h.min_y, h.min_z, h.max_x, h.max_y, h.max_z}),
              (std::vector<F64>{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}));

    // opened again: the box as read; a seek leaves points out of the extent
    ASSERT_TRUE(plain.open(path(name).c_str()));
    EXPECT_EQ(plain.header.max_x, read_max_x);
    ASSERT_TRUE(plain.seek(2));
    while (plain.read_point()) {}
    EXPECT_FALSE(plain.has_exact_bounding_box());
    EXPECT_EQ(plain.header.max_y, read_max_y);

    // an area query around the points reads them
    ASSERT_TRUE(plain.open(path(name).c_str()));
    plain.inside_rectangle(lo[0], lo[1], hi[0] + 1, hi[1] + 1);
    I64 inside = 0;
    while (plain.read_point()) inside++;
    EXPECT_EQ(inside, 5);
    plain.inside_none();
    EXPECT_EQ(plain.header.min_x, lo[0]);

    // automatic offsets keep the file's, and every point its coordinate
    LASreaderLASreoffset automatic;
    ASSERT_TRUE(automatic.open(path(name).c_str()));
    EXPECT_EQ(automatic.header.x_offset, read_x_offset);
    EXPECT_EQ(automatic.header.y_offset, read_y_offset);
    std::vector<I32> moved;
    while (automatic.read_point()) moved.push_back(automatic.point.X);
    EXPECT_EQ(moved, xs);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
  }
}

// A header that announces no points, read from a pipe, whose box is six
// zeros: over points (LAS 1.2, and LAS 1.4 whose extended count is zero
// too) the box counts as unknown from the open on, and reading the points in
// order gives their extent, with one warning that names their number. The
// twins: a file without points keeps its zero box as known (alone, with
// another LAS file after it, or with the stream ending inside the first
// point), a zero box over counted points counts as unknown as before, and a
// sound box over uncounted points stays as it is.
TEST_F(LASreaderLASTest, ZeroBoxOverUncountedPointsOfAPipeIsTheirExtent)
{
  const std::string script = R"(
import sys; sys.path.insert(0, sys.argv[1]); import lasfile
d = sys.argv[2]
def raw(minor, count, seed):
    las = lasfile.make(6 if minor == 4 else 1, (1, minor), count, seed=seed)
    data = bytearray(lasfile.write(d + "/tmp.las", las))
    open("%s/sound%d_%d.las" % (d, minor, count), "wb").write(data)
    return data
def zero_box(data):
    data[179:227] = bytes(48)
    return data
def no_count(data):
    data[107:131] = bytes(24)   # number_of_point_records and by return
    if data[25] >= 4:
        data[247:375] = bytes(128)   # the extended ones
    return data
open(d + "/zb_uncounted.las", "wb").write(no_count(zero_box(raw(2, 7, 3))))
open(d + "/zb_uncounted14.las", "wb").write(no_count(zero_box(raw(4, 9, 4))))
open(d + "/zb_counted.las", "wb").write(zero_box(raw(2, 7, 3)))
open(d + "/sound_uncounted.las", "wb").write(no_count(raw(2, 7, 3)))
open(d + "/zb_empty.las", "wb").write(raw(2, 0, 5))
open(d + "/zb_empty_next.las", "wb").write(raw(2, 0, 5) + raw(2, 7, 3))
open(d + "/zb_cut.las", "wb").write(no_count(zero_box(raw(2, 1, 6)))[:-25])
)";
  write_file(path("make_zero_box.py"), script);
  ASSERT_EQ(sh(python() + " " + path("make_zero_box.py") + " " + fixtures() + " " + dir), 0);
  const std::string zeros = "WARNING: bounding box [ 0 0 0 / 0 0 0 ] of ";
  const struct
  {
    const char* name;
    const char* sound;   // the same points with their counts and box
    bool known;          // at the open
    const char* warning;
  } rows[] = {
    {"zb_uncounted.las", "sound2_7.las", false, "7 points is all zeros: the extent of the points is used\n"},
    {"zb_uncounted14.las", "sound4_9.las", false, "9 points is all zeros: the extent of the points is used\n"},
    {"zb_counted.las", "sound2_7.las", false, "7 points is all zeros: the extent of the points is used\n"},
    {"sound_uncounted.las", "sound2_7.las", true, nullptr},
    {"zb_empty.las", "sound2_0.las", true, nullptr},
    {"zb_empty_next.las", "sound2_0.las", true, nullptr},
    {"zb_cut.las", "sound2_0.las", true, nullptr},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);
    LASreaderLAS sound;
    ASSERT_TRUE(sound.open(path(row.sound).c_str()));
    std::vector<I32> expected;
    while (sound.read_point()) expected.push_back(sound.point.X);
    const LASheader& s = sound.header;

    testing::internal::CaptureStderr();
    FILE* pipe = popen(("cat '" + path(row.name) + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(pipe));
    EXPECT_EQ(reader.has_exact_bounding_box(), row.known);
    std::vector<I32> xs;
    while (reader.read_point()) xs.push_back(reader.point.X);
    EXPECT_TRUE(reader.has_exact_bounding_box());
    const LASheader& h = reader.header;
    EXPECT_EQ((std::vector<F64>{h.min_x, h.min_y, h.min_z, h.max_x, h.max_y, h.max_z}),
              (std::vector<F64>{s.min_x, s.min_y, s.min_z, s.max_x, s.max_y, s.max_z}));
    // the bytes looked at before the first point are read as points
    EXPECT_EQ(xs, expected);
    reader.close();
    pclose(pipe);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.warning ? zeros + row.warning : "");
  }
}

TEST_F(LASreaderLASTest, EndOfFileInsidePoints)
{
  ASSERT_EQ(lasfile("make " + path("short.las") + " --format 0 --version 1.2 --count 10"), 0);
  std::string data = read_file(path("short.las"));
  write_file(path("short_cut.las"), data.substr(0, data.size() - 30));
  testing::internal::CaptureStderr();
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(path("short_cut.las").c_str()));
  int n = 0;
  while (reader.read_point()) n++;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, 8);
  EXPECT_NE(err.find("ERROR: 'end-of-file' after 8 of 10 points for '" + path("short_cut.las") + "'"), std::string::npos) << err;
}

// A damaged LAS 1.4 point count of 2^63 or more is read as the largest I64
// (never as a negative count): the file's points are read and the short file
// reported as for any count the file does not hold, from a file and from a
// pipe, raw and compressed. lascopy's copy is the sound file.
TEST_F(LASreaderLASTest, ExtendedCountsPastTheLargestI64AreReadAsTheLargest)
{
  ASSERT_EQ(lasfile("make " + path("big_sound.las") + " --format 6 --version 1.4 --count 10"), 0);
  ASSERT_TRUE(copy_las(path("big_sound.las"), path("big_sound.tnx"), 3));
  const std::string sound = read_file(path("big_sound.las"));
  const struct
  {
    U64 count;
    I64 read_as;
  } cases[] = {
    {((U64)1 << 63) + 5, INT64_MAX}, {UINT64_MAX, INT64_MAX}, {((U64)1 << 62) + 10, ((I64)1 << 62) + 10}, {(U64)INT64_MAX, INT64_MAX}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.count);
    for (const char* kind : {"las", "tnx"})
    {
      std::string data = read_file(path(std::string("big_sound.") + kind));
      memcpy(&data[247], &c.count, 8);
      // (a name of its own: the reader reports a file's read error once)
      const std::string name = path("big_" + std::to_string(c.count) + "." + kind);
      write_file(name, data);
      testing::internal::CaptureStderr();
      LASreaderLAS reader;
      ASSERT_TRUE(reader.open(name.c_str()));
      EXPECT_EQ(reader.npoints, c.read_as);
      EXPECT_EQ(reader.header.get_number_of_point_records(), c.read_as);
      I64 n = 0;
      while (reader.read_point()) n++;
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(n, 10) << kind;
      const std::string what = (std::string(kind) == "las") ? "end-of-file" : "chunk with index 0 of 1 is corrupt";
      EXPECT_NE(err.find("ERROR: '" + what + "' after 10 of " + std::to_string(c.read_as) + " points for '" + name + "'"), std::string::npos)
        << err;
    }
    // lascopy from the file and from a pipe: exit code 1, the copy holds the ten points
    const std::string damaged = path("big_" + std::to_string(c.count) + ".las");
    for (const std::string& command : {"'" + lascopy() + "' -i '" + damaged + "' -o '" + path("big_copy.las") + "'",
                                       "cat '" + damaged + "' | '" + lascopy() + "' -stdin -o '" + path("big_copy.las") + "'"})
    {
      const int status = sh(command + " 2>'" + path("big_copy.err") + "'");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command;
      const std::string err = read_file(path("big_copy.err"));
      EXPECT_NE(err.find("ERROR: copied 10 of " + std::to_string(c.read_as) + " points"), std::string::npos) << command << "\n" << err;
      EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
      EXPECT_EQ(read_file(path("big_copy.las")), sound) << command;
    }
  }
}

// Offsets from a damaged file that lie at or past the largest file position
// (the chunk table's position, the index record's offset, the EVLRs' start
// on a pipe) end as the damage alone makes them end, with the right numbers:
// the points are copied, the messages name what is missing. Each family runs
// with its sound file too, whose copy the damaged ones must give.
TEST_F(LASreaderLASTest, OffsetsAtTheLargestPositionsEndAsTheirDamageAlone)
{
  ASSERT_EQ(lasfile("make " + path("far.las") + " --format 1 --count 10"), 0);
  ASSERT_EQ(sh("'" + lascopy() + "' -i '" + path("far.las") + "' -o '" + path("far.tnx") + "' 2>/dev/null"), 0);
  ASSERT_EQ(sh(python() + " -c \"import sys; sys.path.insert(0, sys.argv[1]); import lasfile; las = lasfile.make(6, (1, 4), count=10, seed=4); "
               "las.evlrs.append({'user_id': 'Test', 'record_id': 7, 'data': b'evlr payload'}); lasfile.write(sys.argv[2], las)\" " +
               fixtures() + " '" + path("far14.las") + "'"),
            0);
  const std::string tnx = read_file(path("far.tnx"));
  const std::string las14 = read_file(path("far14.las"));
  U32 point_data;
  memcpy(&point_data, tnx.data() + 96, 4);
  const size_t tarnex = tnx.find("tarnex encoded") - 2 + LAS_VLR_HEADER_SIZE;   // its payload
  const size_t special_count = tarnex + 16, special_offset = tarnex + 24;
  const size_t evlr_start = 235;
  const U64 largest = (U64)INT64_MAX, past = (U64)1 << 63, all_ones = UINT64_MAX;
  const std::string missing = "WARNING: 'chunk table and ";
  const std::string missing_end = " bytes are missing. TNX file truncated during copy or transfer?'";
  const std::string pipe_evlrs = "WARNING: LAS 1.4 file has 1 EVLRs but stream is not seekable ...";
  const std::string more = "WARNING: more bytes follow";

  enum How { FILE_NAME, PIPE, AFTER_PREFIX };
  struct Patch
  {
    size_t at;
    U64 value;
  };
  const struct
  {
    const char* what;
    const std::string& sound;
    std::vector<Patch> patches;
    How how;
    std::string message;   // in the messages ("" for none expected)
    std::string absent;    // not in the messages
  } rows[] = {
    {"sound tnx", tnx, {}, FILE_NAME, "", "WARNING"},
    {"chunk table at the largest position", tnx, {{point_data, largest}}, FILE_NAME,
     missing + std::to_string(INT64_MAX - (I64)tnx.size()) + missing_end, ""},
    {"chunk table at a position of all ones", tnx, {{point_data, all_ones}}, FILE_NAME, "", ""},
    {"sound tnx after a prefix", tnx, {}, AFTER_PREFIX, "", "WARNING"},
    {"chunk table near the largest position after a prefix", tnx, {{point_data, largest - 199}}, AFTER_PREFIX,
     missing + std::to_string(INT64_MAX - 199 - (I64)tnx.size()) + missing_end, ""},
    {"index record at the largest position", tnx, {{special_count, 1}, {special_offset, largest}}, FILE_NAME,
     "ERROR: trying to read 1 internal EVLRs. ignoring ...", ""},
    {"index record at an offset of all ones", tnx, {{special_count, 1}, {special_offset, all_ones}}, FILE_NAME, "", "ERROR"},
    {"sound LAS 1.4 on a pipe", las14, {}, PIPE, pipe_evlrs, more},
    // read past up to the stream's end, as every start not before the points
    {"EVLRs starting at 2^63 on a pipe", las14, {{evlr_start, past}}, PIPE, pipe_evlrs, more},
    {"EVLRs starting at the largest position on a pipe", las14, {{evlr_start, largest}}, PIPE, pipe_evlrs, more},
    // as one before the points: the EVLRs stay in the pipe
    {"EVLRs starting at all ones on a pipe", las14, {{evlr_start, all_ones}}, PIPE, more, ""},
  };
  std::map<const std::string*, std::string> sound_copies;
  int n = 0;
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.what);
    std::string data = r.sound;
    for (const Patch& p : r.patches) memcpy(&data[p.at], &p.value, 8);
    const std::string in = path("far_in" + std::to_string(n)), out = path("far_out" + std::to_string(n)) + ".las", err = path("far.err");
    n++;
    std::string command;
    if (r.how == FILE_NAME)
    {
      write_file(in + ".tnx", data);
      command = "'" + lascopy() + "' -i '" + in + ".tnx' -o '" + out + "'";
    }
    else if (r.how == PIPE)
    {
      write_file(in, data);
      command = "cat '" + in + "' | '" + lascopy() + "' -stdin -o '" + out + "'";
    }
    else
    {
      write_file(in, std::string(1000, 'p') + data);
      command = "(dd bs=1000 count=1 of=/dev/null 2>/dev/null; '" + lascopy() + "' -stdin -o '" + out + "') < '" + in + "'";
    }
    const int status = sh(command + " 2>'" + err + "'");
    const std::string messages = read_file(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << messages;
    EXPECT_EQ(messages.find("runtime error"), std::string::npos) << messages;
    if (!r.message.empty())
    {
      EXPECT_NE(messages.find(r.message), std::string::npos) << messages;
    }
    if (!r.absent.empty())
    {
      EXPECT_EQ(messages.find(r.absent), std::string::npos) << messages;
    }
    const std::string copy = read_file(out);
    EXPECT_GT(copy.size(), 0u);
    if (r.patches.empty()) sound_copies[&r.sound] = copy;
    else EXPECT_TRUE(copy == sound_copies[&r.sound]);
  }
}

TEST_F(LASreaderLASTest, RescaleAndReoffsetRoundHalfAwayFromZero)
{
  const std::string script = R"(
import sys; sys.path.insert(0, sys.argv[1]); import lasfile, numpy as np
las = lasfile.make(0, (1, 2), count=4)
las.points["X"] = [-5, 5, 123456, -1]
las.points["Y"] = [100, 0, -100, 7]
las.points["Z"] = [1, 2, 3, 4]
h = las.header
h["min_x"], h["max_x"] = 512901.2, 512901.25     # sum 1025802.45
h["min_y"], h["max_y"] = -512901.25, -512901.2
h["min_z"], h["max_z"] = 0.0, 1.0
lasfile.write(sys.argv[2], las)
)";
  write_file(path("make_rescale.py"), script);
  ASSERT_EQ(sh(python() + " " + path("make_rescale.py") + " " + fixtures() + " " + path("rescale.las")), 0);

  testing::internal::CaptureStderr();
  LASreaderLASrescale rescale(0.02, 0.001, 0.0);
  ASSERT_TRUE(rescale.open(path("rescale.las").c_str()));
  EXPECT_EQ(rescale.header.x_scale_factor, 0.02);
  EXPECT_EQ(rescale.header.z_scale_factor, 0.01);   // 0 leaves the axis alone
  std::vector<I32> xs, ys, zs;
  while (rescale.read_point())
  {
    xs.push_back(rescale.point.X);
    ys.push_back(rescale.point.Y);
    zs.push_back(rescale.point.Z);
  }
  EXPECT_EQ(xs, (std::vector<I32>{-3, 3, 61728, -1}));   // -2.5 -> -3, 2.5 -> 3, -0.5 -> -1
  EXPECT_EQ(ys, (std::vector<I32>{1000, 0, -1000, 70}));
  EXPECT_EQ(zs, (std::vector<I32>{1, 2, 3, 4}));

  LASreaderLASreoffset reoffset(1000.0, 0.0, 0.0);
  ASSERT_TRUE(reoffset.open(path("rescale.las").c_str()));
  ASSERT_TRUE(reoffset.read_point());
  EXPECT_EQ(reoffset.point.X, -5 - 100000);
  EXPECT_EQ(reoffset.point.Y, 100);

  LASreaderLASreoffset automatic;
  ASSERT_TRUE(automatic.open(path("rescale.las").c_str()));
  EXPECT_EQ(automatic.header.x_offset, 500000.0);
  EXPECT_EQ(automatic.header.y_offset, -500000.0);
  EXPECT_EQ(automatic.header.z_offset, 0.0);
  ASSERT_TRUE(automatic.read_point());
  EXPECT_EQ(automatic.point.X, -5 - 50000000);

  LASreaderLASrescalereoffset both(0.02, 0.0, 0.0, 1000.0, 0.0, 0.0);
  ASSERT_TRUE(both.open(path("rescale.las").c_str()));
  ASSERT_TRUE(both.read_point());
  EXPECT_EQ(both.point.X, I32_QUANTIZE((-5 * 0.01 - 1000.0) / 0.02));
  EXPECT_EQ(both.point.Y, 100);
  testing::internal::GetCapturedStderr();
}

TEST_F(LASreaderLASTest, OverflowWarningsUseTheNewQuantizer)
{
  // x up to 2,000,000 at scale 0.001 is 2e9, inside I32; at 0.0001 it is 2e10
  const std::string script = R"(
import sys; sys.path.insert(0, sys.argv[1]); import lasfile
las = lasfile.make(0, (1, 2), count=2)
h = las.header
h["x_scale_factor"] = h["y_scale_factor"] = h["z_scale_factor"] = 0.001
las.points["X"] = [0, 2000000000]
h["min_x"], h["max_x"] = 0.0, 2000000.0
h["min_y"], h["max_y"] = -1.0, 1.0
h["min_z"], h["max_z"] = -1.0, 1.0
lasfile.write(sys.argv[2], las)
)";
  write_file(path("make_overflow.py"), script);
  ASSERT_EQ(sh(python() + " " + path("make_overflow.py") + " " + fixtures() + " " + path("overflow.las")), 0);
  testing::internal::CaptureStderr();
  LASreaderLASrescale rescale(0.0001, 0.0, 0.0);
  ASSERT_TRUE(rescale.open(path("overflow.las").c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: rescaling from 0.001 to 0.0001 causes LAS integer overflow for max_x"), std::string::npos) << err;
  EXPECT_EQ(err.find("min_x"), std::string::npos) << err;

  testing::internal::CaptureStderr();
  LASreaderLASreoffset reoffset(-2000000.0, 0.0, 0.0);
  ASSERT_TRUE(reoffset.open(path("overflow.las").c_str()));
  err = testing::internal::GetCapturedStderr();
  // min_x becomes 2e9 (inside), max_x 4e9 (outside)
  EXPECT_NE(err.find("WARNING: reoffsetting from 0 to -2e+06 causes LAS integer overflow for max_x"), std::string::npos) << err;
  EXPECT_EQ(err.find("for min_x"), std::string::npos) << err;

  testing::internal::CaptureStderr();
  LASreaderLASrescalereoffset both(0.0001, 0.0, 0.0, 0.0, 0.0, 0.0);
  ASSERT_TRUE(both.open(path("overflow.las").c_str()));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: rescaling from 0.001 to 0.0001 and reoffsetting from 0 to 0 causes LAS integer overflow for max_x"),
            std::string::npos) << err;
  EXPECT_EQ(err.find("rescaling from 0.001 to 0.0001 causes"), std::string::npos) << err;
}

// Over a box that counts as unknown the open cannot name the bounds that
// overflow: the points read are counted, and the count is named when the
// pass ends, at the last point or at a close before it.
TEST_F(LASreaderLASTest, OverflowsOverAnUnknownBoxAreCountedUntilThePassEnds)
{
  // x_offset 3e7 at scale 0.01: without it every x lies 3e9 units further out
  const std::string name = path("box_zero_far_offset.las");
  const std::string counted = "WARNING: reoffsetting from 3e+07 to 0 causes LAS integer overflow for x of ";
  testing::internal::CaptureStderr();
  LASreaderLASreoffset reoffset(0.0, 0.0, 0.0);
  ASSERT_TRUE(reoffset.open(name.c_str()));
  ASSERT_TRUE(reoffset.read_point());
  ASSERT_TRUE(reoffset.read_point());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("overflow"), std::string::npos) << err;
  testing::internal::CaptureStderr();
  reoffset.close();
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, counted + "2 points\n");

  ASSERT_TRUE(reoffset.open(name.c_str()));
  testing::internal::CaptureStderr();
  int n = 0;
  while (reoffset.read_point()) n++;
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, 5);
  EXPECT_EQ(err, counted + "5 points\n");
  testing::internal::CaptureStderr();
  reoffset.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LASreaderLASTest, DamagedInternalEvlrListIsIgnored)
{
  // a compressed file whose descriptor announces internal EVLRs at its end,
  // where a record header claims a length close to the largest I64
  ASSERT_EQ(lasfile("make " + path("inner.las") + " --format 1 --version 1.2 --count 20"), 0);
  ASSERT_TRUE(copy_las(path("inner.las"), path("inner.tnx"), 2));
  std::string data = read_file(path("inner.tnx"));
  const size_t record = data.find("tarnex encoded");
  ASSERT_NE(record, std::string::npos);
  const size_t payload = record - 2 + 54;
  const I64 count = 2, offset = (I64)data.size();
  data.replace(payload + 16, 8, (const char*)&count, 8);
  data.replace(payload + 24, 8, (const char*)&offset, 8);
  std::string evlr(60, '\0');
  evlr.replace(2, 1, "x");
  const I64 length = I64_MAX - 30;
  evlr.replace(20, 8, (const char*)&length, 8);
  write_file(path("inner_damaged.tnx"), data + evlr);

  testing::internal::CaptureStderr();
  LASreaderLAS reader;
  ASSERT_TRUE(reader.open(path("inner_damaged.tnx").c_str()));
  I64 n = 0;
  while (reader.read_point()) n++;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, 20);
  EXPECT_EQ(reader.get_index(), nullptr);
  EXPECT_NE(err.find("ERROR: trying to read 2 internal EVLRs. ignoring ...\n"), std::string::npos) << err;
}

TEST_F(LASreaderLASTest, StandardInputSkipsEvlrsAndForgetsThem)
{
  ASSERT_EQ(access(lascopy().c_str(), X_OK), 0) << lascopy();
  const std::string in = path("evlr_ok.las");
  const std::string out = path("evlr_from_stdin.las");
  testing::internal::CaptureStderr();
  int rc = sh("cat '" + in + "' | '" + lascopy() + "' -stdin '" + out + "' 2>&1 | grep -q 'WARNING: LAS 1.4 file has 2 EVLRs but stream is not seekable ...'");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 0);
  std::string info = capture(python() + " " + fixtures() + "/lasfile.py info '" + out + "'");
  EXPECT_NE(info.find("\"number_of_extended_variable_length_records\": 0"), std::string::npos) << info;
  EXPECT_NE(info.find("\"points\": 5"), std::string::npos) << info;
}

// A header that announces no points, read where the stream cannot seek: a
// file without points that another LAS file follows (a stream of one file
// per input, whose first input was never read) is read as the same bytes in
// a regular file are, without points; points whose writer could not know
// their number are read to the end of the stream, also when their first
// bytes spell the signature of a LAS file or the stream ends inside the
// first point. A LAS 1.3 or 1.4 file without points whose header announces
// the record of its waveform data packets where the points would start, or
// a few bytes on, and has it there, is read without points too (OLD: the
// record read as points); where the bytes there are no such record, or the
// start lies beyond the stream, they are points as before.
TEST_F(LASreaderLASTest, HeaderWithoutCountOnAPipeReadsAsFromAFile)
{
  const std::string script = R"(
import struct, sys; sys.path.insert(0, sys.argv[1]); import lasfile
d = sys.argv[2]
def raw(count, first_x=None, seed=1):
    las = lasfile.make(1, (1, 2), count, seed=seed)
    if first_x is not None:
        las.points["X"][0] = first_x
    return bytearray(lasfile.write(d + "/tmp.las", las))
def no_count(data):
    data[107:131] = bytes(24)   # number_of_point_records and by return
    return data
empty, next_file = raw(0), raw(5, seed=2)
open(d + "/zero_next.las", "wb").write(empty + next_file)
open(d + "/zero_alone.las", "wb").write(empty)
open(d + "/unknown.las", "wb").write(no_count(raw(7)))
# the first point's X spells "LASF"; the next bytes hold no LAS version
open(d + "/unknown_lasf.las", "wb").write(no_count(raw(7, first_x=0x4653414C)))
open(d + "/unknown_cut.las", "wb").write(no_count(raw(1))[:-25])
# LAS 1.3 or 1.4 without points, the record of its waveform data packets
# announced where its points would start (or a few bytes on)
def waveform(name, fmt=1, version=(1, 3), gap=0, start=None, record_id=65535, uid=b"LASF_Spec", reserved=0, then=b""):
    las = lasfile.make(fmt, version, 0)
    las.header["global_encoding"] = 2
    offset = len(lasfile.write(d + "/tmp.las", las))
    las.header["start_of_waveform_data_packet_record"] = offset + gap if start is None else start
    packets = bytes(range(100))
    record = lasfile.EVLR_HEADER.pack(reserved, uid, record_id, len(packets), b"waveform data packets")
    open(d + "/" + name, "wb").write(lasfile.write(d + "/tmp.las", las) + bytes(range(gap)) + record + packets + then)
waveform("wave.las")
waveform("wave_14.las", fmt=9, version=(1, 4))
waveform("wave_named.las", uid=b"LAS_Spec", reserved=0xAABB)
waveform("wave_gap.las", gap=40)
waveform("wave_next.las", then=next_file)
waveform("wave_other.las", record_id=7)
waveform("wave_beyond.las", start=10**6)
waveform("wave_huge.las", start=2**63)
waveform("wave_last.las", start=2**64 - 1)
)";
  write_file(path("make_no_count.py"), script);
  ASSERT_EQ(sh(python() + " " + path("make_no_count.py") + " " + fixtures() + " " + dir), 0);
  struct Row
  {
    const char* name;
    I64 piped, from_file;   // points read from a pipe, and from the file itself
    I32 first_x;            // of the first point read
  };
  const Row rows[] = {
      {"zero_next.las", 0, 0, 0},
      {"zero_alone.las", 0, 0, 0},
      // twins: points of an unknown count
      {"unknown.las", 7, 0, 0},
      {"unknown_lasf.las", 7, 0, 0x4653414C},
      {"unknown_cut.las", 0, 0, 0},
      // waveform data packets after a header without points, whatever the
      // user ID of their record
      {"wave.las", 0, 0, 0},
      {"wave_14.las", 0, 0, 0},
      {"wave_named.las", 0, 0, 0},
      {"wave_gap.las", 0, 0, 0},
      {"wave_next.las", 0, 0, 0},
      // twins: a start at other bytes, beyond the stream, past every
      // position: the 160 bytes after the header are points of format 1
      {"wave_other.las", 5, 0, 0},
      {"wave_beyond.las", 5, 0, 0},
      {"wave_huge.las", 5, 0, 0},
      {"wave_last.las", 5, 0, 0},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    for (int piped = 0; piped < 2; piped++)
    {
      FILE* pipe = piped ? popen(("cat '" + path(row.name) + "'").c_str(), "r") : nullptr;
      LASreaderLAS reader;
      ASSERT_TRUE(piped ? reader.open(pipe) : reader.open(path(row.name).c_str()));
      I64 n = 0;
      while (reader.read_point())
      {
        if (n == 0 && row.first_x)
        {
          EXPECT_EQ(reader.point.X, row.first_x);
        }
        n++;
      }
      EXPECT_EQ(n, piped ? row.piped : row.from_file) << (piped ? "piped" : "from the file");
      EXPECT_EQ(reader.npoints, n);
      reader.close();
      if (pipe) pclose(pipe);
    }
  }
}
