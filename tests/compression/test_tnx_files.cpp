// Compressed LAS files as whole files: frozen files that must decode to their
// LAS twins and re-encode to the same bytes (a guard for the bit-exact
// format), damaged files copied through lascopy, reading on after damage,
// headers announcing more points than the data hold, and selective decoding
// of LAS 1.4 files, also through sylvagrid.
#include "core/lasreader_las.hpp"
#include "core/laswriter_las.hpp"
#include "tests/core/lasio_test_util.hpp"
#include "tests/fuzz/read_steered.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lasio_test;

namespace
{
const U32 FROZEN_CHUNK_SIZE = 50;

std::string frozen(const std::string& name) { return std::string(QUORVANE_SOURCE_DIR) + "/tests/compression/frozen/" + name; }

// Copies a LAS or compressed LAS file through our reader and writer; with
// chunk_size 0 (variable chunks) a chunk ends before every point listed.
bool copy_file(const std::string& in, const std::string& out, U32 compressor, I32 chunk_size = (I32)FROZEN_CHUNK_SIZE,
               const std::vector<I64>& chunk_before = {})
{
  LASreaderLAS reader;
  if (!reader.open(in.c_str())) return false;
  LASwriterLAS writer;
  if (!writer.open(out.c_str(), &reader.header, compressor, 2, chunk_size)) return false;
  I64 n = 0;
  while (reader.read_point())
  {
    for (I64 c : chunk_before)
      if (c == n && !writer.chunk()) return false;
    if (!writer.write_point(&reader.point)) return false;
    n++;
  }
  return writer.close() > 0 && n == reader.npoints;
}

template <typename T> T field(const std::string& data, size_t at)
{
  T v{};
  if (at + sizeof(T) <= data.size()) memcpy(&v, data.data() + at, sizeof(T));
  return v;
}

// The point records of a LAS file, read by the public layout alone.
std::vector<std::string> records(const std::string& las)
{
  const U32 offset = field<U32>(las, 96);
  const U16 length = field<U16>(las, 105);
  std::vector<std::string> out;
  for (size_t at = offset; length && at + length <= las.size(); at += length) out.push_back(las.substr(at, length));
  return out;
}

std::string run_lascopy(const std::string& args, int* status)
{
  const std::string err = make_temp_dir("tnx_err") + "/stderr.txt";
  *status = sh("'" + lascopy() + "' " + args + " 2>'" + err + "' >/dev/null");
  std::string text = read_file(err);
  sh("rm -rf \"$(dirname '" + err + "')\"");
  return text;
}

struct Frozen
{
  const char* stem;
  U32 compressor;
};
const Frozen frozen_files[] = {{"f1", 2}, {"f3", 2}, {"f6", 3}, {"f7", 3}, {"f8", 3}};

class TnxFiles : public ::testing::Test
{
protected:
  static std::string dir;
  static void SetUpTestSuite() { dir = make_temp_dir("tnx_files"); }
  static void TearDownTestSuite() { sh("rm -rf '" + dir + "'"); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};
std::string TnxFiles::dir;
} // namespace

TEST_F(TnxFiles, FrozenFilesDecodeToTheirLasAndEncodeToTheSameBytes)
{
  // formats 1 (two extra bytes) and 3 chunked; 6, 7 (three extra bytes) and 8
  // layered with two or three scanner channels; 150 points in chunks of 50;
  // f3, f7 and f8 keep only every n-th pulse of a survey, so that sweeps,
  // GPS time jumps and (f7) a new flight line fall into a few points
  const std::string actual = std::string(QUORVANE_BINARY_DIR) + "/frozen_actual";
  for (const Frozen& f : frozen_files)
  {
    SCOPED_TRACE(f.stem);
    const std::string las = frozen(std::string(f.stem) + ".las");
    const std::string tnx = frozen(std::string(f.stem) + ".tnx");
    const std::string frozen_bytes = read_file(tnx);
    ASSERT_TRUE(copy_file(las, path(f.stem) + ".tnx", f.compressor));
    const std::string encoded = read_file(path(f.stem) + ".tnx");
    if (encoded != frozen_bytes)
    {
      // keep what the encoder makes now, for comparing with the frozen file
      sh("mkdir -p '" + actual + "' && cp '" + path(f.stem) + ".tnx' '" + actual + "/'");
      ADD_FAILURE() << "the encoder no longer makes " << tnx << " (" << encoded.size() << " bytes, now in " << actual << ")";
    }
    ASSERT_FALSE(frozen_bytes.empty());
    EXPECT_EQ(field<U8>(frozen_bytes, 104) & 0x80, 0x80);   // compressed
    ASSERT_TRUE(copy_file(tnx, path(f.stem) + ".las", 0));
    EXPECT_TRUE(read_file(path(f.stem) + ".las") == read_file(las)) << "decoding " << tnx << " no longer gives " << las;
  }
}

TEST_F(TnxFiles, FrozenChunkedFilesAgreeWithTheIndependentCoder)
{
  // every chunk of the chunked frozen files, coded again from the LAS points
  // by the Python transcription of the coder (tests/fixtures/tnx_oracle.py):
  // the raw first point, then exactly the coded bytes, and the last chunk
  // ends where the chunk table begins
  const std::string script = R"(
import struct, sys
sys.path.insert(0, sys.argv[1])
import tnx_oracle as o
frozen = sys.argv[2]
cases = (("f1", ["POINT10:2", "GPSTIME11:2", "BYTE:2:2"], [20, 8, 2]),
         ("f3", ["POINT10:2", "GPSTIME11:2", "RGB12:2"], [20, 8, 6]))
for stem, layout, sizes in cases:
    las = open("%s/%s.las" % (frozen, stem), "rb").read()
    tnx = open("%s/%s.tnx" % (frozen, stem), "rb").read()
    off, length = struct.unpack_from("<I", las, 96)[0], struct.unpack_from("<H", las, 105)[0]
    records = [las[off + i * length: off + (i + 1) * length] for i in range(150)]
    pos = struct.unpack_from("<I", tnx, 96)[0]
    table = struct.unpack_from("<q", tnx, pos)[0]
    pos += 8
    for c in range(3):
        points = []
        for r in records[50 * c: 50 * c + 50]:
            starts = [sum(sizes[:j]) for j in range(len(sizes))]
            points.append([r[a: a + n] for a, n in zip(starts, sizes)])
        coded = o.encode_chunk(o.layout_makers(layout), points)
        assert tnx[pos: pos + length] == records[50 * c], (stem, c, "raw point")
        pos += length
        assert tnx[pos: pos + len(coded)] == coded, (stem, c, "coded bytes")
        pos += len(coded)
    assert pos == table, (stem, pos, table)
print("agree")
)";
  write_file(path("oracle_check.py"), script);
  EXPECT_EQ(capture(python() + " '" + path("oracle_check.py") + "' '" + fixtures() + "' '" + frozen("") + "' 2>&1"), "agree\n");
}

TEST_F(TnxFiles, EachDamageGivesItsMessageAndTheOtherChunksPoints)
{
  // file level, through lascopy: 150 points in three chunks
  ASSERT_EQ(access(lascopy().c_str(), X_OK), 0) << lascopy();
  for (const char* stem : {"f1", "f7"})
  {
    SCOPED_TRACE(stem);
    const std::string las = read_file(frozen(std::string(stem) + ".las"));
    const std::string good = read_file(frozen(std::string(stem) + ".tnx"));
    const std::vector<std::string> want = records(las);
    ASSERT_EQ(want.size(), 150u);
    const U32 offset = field<U32>(good, 96);
    const I64 table = field<I64>(good, offset);
    ASSERT_GT(table, (I64)offset + 8);
    ASSERT_LT(table, (I64)good.size());

    std::string placeholder = good;
    const I64 own_position = offset;
    memcpy(&placeholder[offset], &own_position, 8);
    std::string flipped = good;
    // the middle of the point data lies in the second of three similar chunks
    const size_t middle = (offset + 8 + (size_t)table) / 2;
    for (size_t k = 0; k < 8; k++) flipped[middle + k] ^= 0xA5;
    // the output of a writer that cannot seek: the table position at the end
    const std::string piped = path(std::string(stem) + "_piped.tnx");
    ASSERT_EQ(sh("'" + lascopy() + "' '" + frozen(std::string(stem) + ".las") + "' - -otnx -stdout | cat > '" + piped + "'"), 0);
    const std::string trailing = read_file(piped);
    EXPECT_EQ(field<I64>(trailing, offset), -1);

    struct Damage
    {
      const char* what;
      std::string data;
      const char* message;   // on standard error
      bool complete;         // every point arrives intact
      U32 head_chunks;       // else: the points of the first chunks ...
      bool last_kept;        // ... and of the last chunk arrive intact
    };
    const Damage damages[] = {
      {"placeholder left", placeholder, "WARNING: 'compressor was interrupted before writing chunk table of TNX file'", true, 0, false},
      {"table cut off", good.substr(0, (size_t)table), "WARNING: 'chunk table is missing. improper use of TNX compressor?'", true, 0, false},
      {"table truncated", good.substr(0, (size_t)table + 9), "WARNING: 'corrupt chunk table'", true, 0, false},
      {"trailing-position form", trailing, nullptr, true, 0, false},
      {"last chunk cut short", good.substr(0, (size_t)table - 30),
       "WARNING: 'chunk table and 30 bytes are missing. TNX file truncated during copy or transfer?'", false, 2, false},
      // the damage may show only where the chunk ends, after some of its
      // points were decoded wrongly: then they arrive too
      {"bytes flipped in chunk 2", flipped, "ERROR: 'chunk with index 1 of 3 is corrupt' after ", false, 1, true},
    };
    for (const Damage& d : damages)
    {
      SCOPED_TRACE(d.what);
      write_file(path("damaged.tnx"), d.data);
      int status;
      const std::string err = run_lascopy("'" + path("damaged.tnx") + "' '" + path("damaged.las") + "'", &status);
      if (d.message)
      {
        EXPECT_NE(err.find(d.message), std::string::npos) << err;
      }
      else
      {
        EXPECT_EQ(err, "");
      }
      const std::vector<std::string> got = records(read_file(path("damaged.las")));
      if (d.complete)
      {
        EXPECT_EQ(status, 0) << err;
        EXPECT_TRUE(got == want);
        continue;
      }
      const size_t first = FROZEN_CHUNK_SIZE * d.head_chunks;
      ASSERT_GE(got.size(), first + (d.last_kept ? FROZEN_CHUNK_SIZE : 0));
      ASSERT_LE(got.size(), want.size());
      if (got.size() < want.size()) { EXPECT_NE(status, 0); }   // lascopy counts the missing points
      for (size_t i = 0; i < first; i++) ASSERT_EQ(got[i], want[i]) << i;
      if (d.last_kept)
      {
        for (size_t i = 1; i <= FROZEN_CHUNK_SIZE; i++) ASSERT_EQ(got[got.size() - i], want[want.size() - i]) << i;
      }
    }
  }
}

namespace
{
// The points of a compressed file with the chunk table cut off, the table's
// position word set to `word` and, when `at` is not negative, a table of
// version 0 and `count` (nothing more) written at `at`: a sparse file.
bool write_far_table(const std::string& sound, const std::string& name, I64 word, I64 at, U32 count)
{
  std::string data = read_file(sound);
  const U32 offset = field<U32>(data, 96);
  data.resize((size_t)field<I64>(data, offset));
  memcpy(&data[offset], &word, 8);
  if (!write_file(name, data)) return false;
  if (at < 0) return true;
  FILE* file = fopen(name.c_str(), "r+b");
  if (file == nullptr) return false;
  const U32 table[2] = {0, count};
  const bool ok = fseeko(file, at, SEEK_SET) == 0 && fwrite(table, sizeof(table), 1, file) == 1;
  return fclose(file) == 0 && ok;
}
} // namespace

TEST_F(TnxFiles, ChunkTablesAnnouncingMoreChunksThanTheirIndicesHold)
{
  // 300 points in chunks of 100 whose chunk table lies 130 GB past the points
  // (far enough for a count of 4294967295 chunks of one point each) and
  // announces counts that do not fit 32-bit sizes once one is added or they
  // are multiplied by an entry's size; position words past any file. Each is
  // an implausible table: fixed chunks are read on after its WARNING, variable
  // chunks end with its ERROR. Twin: the sound files.
  ASSERT_EQ(access(lascopy().c_str(), X_OK), 0) << lascopy();
  ASSERT_EQ(sh(python() + " " + fixtures() + "/make_variable_tnx.py '" + path("far_variable.tnx") + "' '" + path("far.las") +
               "' --chunks 100,100,100"),
            0);
  ASSERT_TRUE(copy_file(path("far.las"), path("far_fixed.tnx"), 2, 100));
  const std::vector<std::string> want = records(read_file(path("far.las")));
  ASSERT_EQ(want.size(), 300u);
  for (const char* kind : {"fixed", "variable"})
  {
    const std::string sound = path(std::string("far_") + kind + ".tnx");
    const std::string data = read_file(sound);
    const I64 points_end = field<I64>(data, field<U32>(data, 96));
    const I64 at = points_end + 130000000000LL;
    const std::string missing = std::to_string(I64_MAX - (at + 8));
    struct Table
    {
      const char* what;
      I64 word;    // the position word; 0: the sound file
      U32 count;   // the count of the table at `at`
      std::string message;
    };
    const Table tables[] = {
      {"sound", 0, 0, ""},
      {"count 2^32-1", at, U32_MAX, "corrupt chunk table"},
      {"count 2^32-2", at, U32_MAX - 1, "corrupt chunk table"},
      {"count 2^31", at, 1u << 31, "corrupt chunk table"},
      {"word 2^63-1", I64_MAX, U32_MAX, "chunk table and " + missing + " bytes are missing. TNX file truncated during copy or transfer?"},
      // the position then comes from the last 8 bytes: the table's version and count
      {"word 2^64-1", -1, U32_MAX, "corrupt chunk table"},
    };
    for (const Table& t : tables)
    {
      SCOPED_TRACE(std::string(kind) + ", " + t.what);
      const std::string name = path("far_damaged.tnx");
      if (t.word == 0) ASSERT_EQ(sh("cp '" + sound + "' '" + name + "'"), 0);
      else ASSERT_TRUE(write_far_table(sound, name, t.word, at, t.count));
      sh("rm -f '" + path("far_copy.las") + "'");
      int status;
      const std::string err = run_lascopy("'" + name + "' '" + path("far_copy.las") + "'", &status);
      const std::vector<std::string> got = records(read_file(path("far_copy.las")));
      if (t.message.empty())
      {
        EXPECT_EQ(err, "");
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(got == want);
      }
      else if (std::string(kind) == "fixed")
      {
        EXPECT_EQ(err, "WARNING: '" + t.message + "'\n");
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(got == want);
      }
      else
      {
        EXPECT_EQ(err.rfind("ERROR: '" + t.message + "' after 0 of 300 points", 0), 0u) << err;
        EXPECT_NE(status, 0);
        EXPECT_TRUE(got.empty());
      }
    }
  }
  sh("rm -f '" + path("far_damaged.tnx") + "'");
}

TEST_F(TnxFiles, ReadingStopsWhereTheDataEndAndSeekingStartsAChunkAfresh)
{
  // a file that ends inside its last chunk: further reads must not decode on
  // from the broken chunk, and a seek back starts that chunk again
  for (const char* stem : {"f1", "f6"})
  {
    SCOPED_TRACE(stem);
    const std::string good = read_file(frozen(std::string(stem) + ".tnx"));
    const U32 offset = field<U32>(good, 96);
    const I64 table = field<I64>(good, offset);
    write_file(path("cut.tnx"), good.substr(0, (size_t)table - 30));
    LASreaderLAS whole, cut;
    ASSERT_TRUE(whole.open(frozen(std::string(stem) + ".tnx").c_str()));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(cut.open(path("cut.tnx").c_str()));
    I64 n = 0;
    while (cut.read_point()) n++;
    EXPECT_GE(n, 100);
    EXPECT_LT(n, 150);
    for (int k = 0; k < 3; k++) EXPECT_FALSE(cut.read_point());
    const I64 targets[] = {n - 1, 60, 3};
    for (I64 t : targets)
    {
      ASSERT_TRUE(cut.seek(t)) << t;
      ASSERT_TRUE(whole.seek(t)) << t;
      ASSERT_TRUE(cut.read_point()) << t;
      ASSERT_TRUE(whole.read_point()) << t;
      EXPECT_EQ(memcmp(&cut.point, &whole.point, 20), 0) << t;   // X, Y, Z, intensity, returns, class ...
      EXPECT_EQ(cut.point.gps_time, whole.point.gps_time) << t;
    }
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(TnxFiles, VariableChunksAnnouncedEitherWayReadAndSeekExactly)
{
  // files coded by the independent Python coder whose compression record
  // announces variable chunks as 4294967295 or as 0, with chunks of very
  // different sizes: every point in order, then a seek to the first, a
  // middle and the last point of every chunk, in an order that jumps back
  const std::vector<U32> chunks = {1, 3, 4000, 2, 700, 1};
  std::string list;
  for (U32 c : chunks) list += (list.empty() ? "" : ",") + std::to_string(c);
  for (const char* announced : {"4294967295", "0"})
  {
    SCOPED_TRACE(announced);
    const std::string stem = path(std::string("variable_") + announced);
    ASSERT_EQ(sh(python() + " " + fixtures() + "/make_variable_tnx.py '" + stem + ".tnx' '" + stem + ".las' --chunks " + list +
                 " --chunk-size-field " + announced),
              0);
    LASreaderLAS plain, coded;
    ASSERT_TRUE(plain.open((stem + ".las").c_str()));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(coded.open((stem + ".tnx").c_str()));
    auto same = [&](I64 index) {
      EXPECT_EQ(memcmp(&coded.point, &plain.point, 20), 0) << index;
      EXPECT_EQ(coded.point.gps_time, plain.point.gps_time) << index;
    };
    I64 n = 0;
    while (coded.read_point())
    {
      ASSERT_TRUE(plain.read_point());
      same(n++);
    }
    EXPECT_EQ(n, plain.npoints);
    std::vector<I64> targets;
    I64 first = 0;
    for (U32 c : chunks)
    {
      for (I64 t : {first + (I64)c - 1, first + (I64)c / 2, first}) targets.push_back(t);
      first += c;
    }
    for (auto t = targets.rbegin(); t != targets.rend(); ++t)
    {
      ASSERT_TRUE(coded.seek(*t)) << *t;
      ASSERT_TRUE(plain.seek(*t)) << *t;
      ASSERT_TRUE(coded.read_point()) << *t;
      ASSERT_TRUE(plain.read_point()) << *t;
      same(*t);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

namespace
{
// The fields of a point that a reader fills, as text (for comparisons).
std::string point_text(const LASpoint& p)
{
  char text[512];
  snprintf(text, sizeof(text), "%d %d %d %u %u/%u %u/%u %d %d %u %u %u %u %u %u %.17g %u %u %u %u", p.X, p.Y, p.Z, p.intensity,
           p.get_return_number(), p.get_number_of_returns(), p.get_extended_return_number(), p.get_extended_number_of_returns(),
           p.scan_angle_rank, p.extended_scan_angle, p.get_classification(), p.extended_classification, p.get_extended_scanner_channel(),
           p.user_data, p.point_source_ID, p.get_extended_classification_flags(), p.gps_time, p.rgb[0], p.rgb[1], p.rgb[2], p.rgb[3]);
  std::string out = text;
  for (I32 i = 0; i < p.extra_bytes_number; i++) out += " " + std::to_string(p.extra_bytes[i]);
  return out;
}

// Every point of a file as text, then the points after a series of seeks.
std::vector<std::string> read_and_seek(const std::string& name, U32 mask, int threads)
{
  ScopedThreads scoped(threads);
  std::vector<std::string> out;
  LASreaderLAS reader;
  if (!reader.open(name.c_str(), 262144, FALSE, mask)) return out;
  while (reader.read_point()) out.push_back(point_text(reader.point));
  U64 state = 12345;
  for (int k = 0; k < 40; k++)
  {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const I64 target = (I64)((state >> 33) % (U64)reader.npoints);
    out.push_back(reader.seek(target) ? "seek " + std::to_string(target) : "no seek");
    for (int j = 0; j < 3 && reader.read_point(); j++) out.push_back(point_text(reader.point));
  }
  return out;
}
} // namespace

TEST_F(TnxFiles, WorkerThreadsCodeTheSameBytesAndPointsAsOneThread)
{
  // fixed chunks of a legacy layout, layered LAS 1.4 chunks of a fixed and of
  // very different sizes: coded on worker threads into the bytes of
  // sequential coding; read with decompress-selective masks, every point and
  // every point after a seek as with sequential decoding
  ASSERT_EQ(sh(python() + " " + fixtures() + "/make_flight_las.py '" + path("t1.las") + "' --format 1 --points 6000 --extra 2"), 0);
  ASSERT_EQ(sh(python() + " " + fixtures() + "/make_flight_las.py '" + path("t6.las") + "' --format 7 --points 5000 --channels 2 --every 3"), 0);
  struct Coding { const char* file; const char* las; U32 compressor; I32 chunk_size; std::vector<I64> chunk_before; };
  const Coding codings[] = {{"fixed.tnx", "t1.las", 2, 700, {}},
                            {"variable.tnx", "t6.las", 3, 0, {1, 2, 3000, 3003, 4000, 4999}},
                            {"layered.tnx", "t6.las", 3, 500, {}}};
  for (const Coding& c : codings)
  {
    SCOPED_TRACE(c.file);
    {
      ScopedThreads one(1);
      ASSERT_TRUE(copy_file(path(c.las), path(c.file), c.compressor, c.chunk_size, c.chunk_before));
    }
    const std::string sequential = read_file(path(c.file));
    for (int threads : {2, 5})
    {
      ScopedThreads many(threads);
      ASSERT_TRUE(copy_file(path(c.las), path("threaded.tnx"), c.compressor, c.chunk_size, c.chunk_before));
      EXPECT_TRUE(read_file(path("threaded.tnx")) == sequential) << threads << " threads";
    }
  }
  struct Case { const char* file; U32 mask; };
  const Case cases[] = {{"fixed.tnx", U32_MAX}, {"variable.tnx", U32_MAX}, {"layered.tnx", U32_MAX}, {"layered.tnx", 0x1}, {"layered.tnx", 0x109}, {"variable.tnx", 0x2}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.mask));
    const std::vector<std::string> one = read_and_seek(path(c.file), c.mask, 1);
    ASSERT_GT(one.size(), 5000u);
    for (int threads : {2, 5})
    {
      const std::vector<std::string> many = read_and_seek(path(c.file), c.mask, threads);
      ASSERT_EQ(many.size(), one.size()) << threads;
      for (size_t i = 0; i < one.size(); i++) ASSERT_EQ(many[i], one[i]) << threads << " threads, entry " << i;
    }
  }
}

TEST_F(TnxFiles, HeadersAnnouncingMorePointsThanTheDataHold)
{
  testing::internal::CaptureStderr();
  {
    // raw points: a seek far beyond any stream fails instead of overflowing the offset
    std::string las = read_file(frozen("f6.las"));
    const U64 huge = (U64)1 << 62;
    memcpy(&las[247], &huge, 8);
    write_file(path("huge.las"), las);
    LASreaderLAS r;
    ASSERT_TRUE(r.open(path("huge.las").c_str()));
    EXPECT_FALSE(r.seek((I64)((U64)1 << 61)));
    ASSERT_TRUE(r.seek(7));
    ASSERT_TRUE(r.read_point());
    EXPECT_EQ(r.point.X, field<I32>(records(las)[7], 0));
  }
  {
    // variable chunks: points beyond the chunk table's total are corrupt,
    // and seeking there fails while seeking inside the table still works
    ASSERT_TRUE(copy_file(frozen("f6.las"), path("var.tnx"), 3, 0, {0, 40, 41, 100}));
    std::string tnx = read_file(path("var.tnx"));
    const U64 more = 160;
    memcpy(&tnx[247], &more, 8);
    write_file(path("var_more.tnx"), tnx);
    LASreaderLAS r, whole;
    ASSERT_TRUE(r.open(path("var_more.tnx").c_str()));
    ASSERT_TRUE(whole.open(path("var.tnx").c_str()));
    I64 n = 0;
    while (r.read_point()) n++;
    EXPECT_EQ(n, 150);
    EXPECT_FALSE(r.seek(155));
    for (I64 t : {I64(149), I64(40), I64(41), I64(0)})
    {
      ASSERT_TRUE(r.seek(t)) << t;
      ASSERT_TRUE(whole.seek(t)) << t;
      ASSERT_TRUE(r.read_point());
      ASSERT_TRUE(whole.read_point());
      EXPECT_EQ(memcmp(&r.point, &whole.point, 20), 0) << t;
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ERROR: 'chunk with index 4 of 4 is corrupt' after 150 of 160 points"), std::string::npos) << err;
}

TEST_F(TnxFiles, SelectiveReadingDecodesTheRequestedFields)
{
  // LAS 1.4 points in two scanner channels: z alone, z and intensity, the
  // classification alone; X, Y, returns and channel always come
  struct Mask { U32 bits; bool z, intensity, classification; };
  const Mask masks[] = {{0x1, true, false, false}, {0x9, true, true, false}, {0x2, false, false, true}};
  for (const Mask& m : masks)
  {
    SCOPED_TRACE(m.bits);
    LASreaderLAS all, some;
    ASSERT_TRUE(all.open(frozen("f8.tnx").c_str()));
    ASSERT_TRUE(some.open(frozen("f8.tnx").c_str(), 262144, FALSE, m.bits));
    I64 n = 0;
    while (all.read_point())
    {
      ASSERT_TRUE(some.read_point()) << n;
      const LASpoint& a = all.point;
      const LASpoint& s = some.point;
      ASSERT_EQ(a.X, s.X) << n;
      ASSERT_EQ(a.Y, s.Y) << n;
      ASSERT_EQ(a.get_extended_return_number(), s.get_extended_return_number()) << n;
      ASSERT_EQ(a.get_extended_number_of_returns(), s.get_extended_number_of_returns()) << n;
      ASSERT_EQ(a.get_extended_scanner_channel(), s.get_extended_scanner_channel()) << n;
      if (m.z) { ASSERT_EQ(a.Z, s.Z) << n; }
      if (m.intensity) { ASSERT_EQ(a.intensity, s.intensity) << n; }
      if (m.classification) { ASSERT_EQ(a.extended_classification, s.extended_classification) << n; }
      n++;
    }
    EXPECT_EQ(n, 150);
    EXPECT_FALSE(some.read_point());
  }
}

TEST_F(TnxFiles, SylvagridMakesTheSameRastersFromTheCompressedFile)
{
  // sylvagrid asks the reader for z, for intensity only with intensity
  // metrics and for what its filter needs: each selection must give the
  // rasters of the uncompressed file
  const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tools/sylvagrid/sylvagrid";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "sylvagrid is not built";
  ASSERT_EQ(sh(python() + " " + fixtures() + "/make_flight_las.py '" + path("s.las") + "' --format 6 --points 20000 --channels 2 --every 50"), 0);
  ASSERT_TRUE(copy_file(path("s.las"), path("s.tnx"), 3, 5000));
  const char* runs[] = {
    "-max -avg -std -p 25 50 95 -cov",
    "-max -int_avg -int_max -int_p 50",
    "-keep_class 5 -avg -p 50 -dns",
    "-keep_first -max -int_min",
  };
  for (const char* args : runs)
  {
    SCOPED_TRACE(args);
    for (const char* ext : {"las", "tnx"})
    {
      const std::string out = path(std::string("out_") + ext);
      ASSERT_EQ(sh("rm -rf '" + out + "' && mkdir -p '" + out + "'"), 0);
      ASSERT_EQ(sh("'" + program + "' -i '" + path(std::string("s.") + ext) + "' -step 10 " + args + " -oasc -odir '" + out + "' 2>/dev/null"), 0);
    }
    const std::string listing = capture("cd '" + path("out_las") + "' && ls");
    EXPECT_FALSE(listing.empty());
    EXPECT_EQ(listing, capture("cd '" + path("out_tnx") + "' && ls"));
    EXPECT_EQ(sh("diff -r '" + path("out_las") + "' '" + path("out_tnx") + "' >/dev/null"), 0);
  }
}

TEST_F(TnxFiles, InputsThatOnceBrokeTheFuzzTargetAreReadSafely)
{
  // each replayed in a child process, which must end normally within 20 s
  // (a hang once came from resuming at a chunk whose start lay beyond the data)
  const std::string dir_name = std::string(QUORVANE_SOURCE_DIR) + "/tests/fuzz/regressions";
  DIR* d = opendir(dir_name.c_str());
  ASSERT_NE(d, nullptr) << dir_name;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names)
  {
    SCOPED_TRACE(name);
    const std::string data = read_file(dir_name + "/" + name);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      read_steered((const uint8_t*)data.data(), data.size());
      _exit(0);
    }
    int status = 0;
    bool ended = false;
    for (int tenth = 0; tenth < 200 && !ended; tenth++)
    {
      if (waitpid(child, &status, WNOHANG) == child) ended = true;
      else usleep(100000);
    }
    if (!ended)
    {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "still reading after 20 s";
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reading failed (status " << status << ")";
  }
}
