// The point reader and writer frame: the raw POINT14 conversion against
// numpy's float32 arithmetic, and the chunked layouts with their chunk table,
// seeking, and the recovery from damaged tables and chunks.
#include "core/chunkedpointreader.hpp"
#include "core/chunkedpointwriter.hpp"
#include "core/lasreaditemraw.hpp"
#include "core/laswriteitemraw.hpp"
#include "core/tarnex.hpp"
#include "lasio_test_util.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace lasio_test;

// ---------------------------------------------------------------- POINT14

TEST(RawPOINT14, ConversionsAgreeWithFloat32Arithmetic)
{
  // numpy computes, in float32, the whole degrees of every extended scan
  // angle and the extended angle of every whole degree, and the legacy
  // return fields of every return byte
  const std::string script = R"(
import numpy as np
a = np.arange(-32768, 32768, dtype=np.int16)
d = a.astype(np.float32) * np.float32(0.006)
r = np.where(d >= 0, np.trunc(d.astype(np.float64) + 0.5), np.trunc(d.astype(np.float64) - 0.5))
print(" ".join(str(int(v)) for v in np.clip(r, -128, 127)))
s = np.arange(-128, 128, dtype=np.int8).astype(np.float32) * np.float32(166.66667)
print(" ".join(str(int(v)) for v in np.where(s >= 0, np.trunc(s.astype(np.float64) + 0.5), np.trunc(s.astype(np.float64) - 0.5))))
out = []
for b in range(256):
    r, n = b & 15, b >> 4
    if n <= 7:
        out.append((r & 7, n))
    else:
        out.append((r if r <= 6 else (6 if r < n else 7), 7))
print(" ".join("%d,%d" % x for x in out))
)";
  // The Python script prints three lines: the rounded and clipped degrees of all 65536 int16
  // angles, the extended angle of each of the 256 int8 degrees, and one "return,count" pair per
  // returns byte.
  std::string expected = capture(python() + " -c '" + script + "'");
  std::stringstream lines(expected);
  std::string angles, degrees, returns;
  std::getline(lines, angles);
  std::getline(lines, degrees);
  std::getline(lines, returns);
  // The third line only arrives when the script ran to its end, so an empty one stops the test
  // before the parsing loops read nothing.
  ASSERT_FALSE(returns.empty());

  // A point set up from one 30-byte POINT14 item carries the extended fields that the raw
  // conversion fills.
  LASpoint point;
  LASitem item(LASitem::POINT14, 30);
  ASSERT_TRUE(point.init(nullptr, 1, &item));
  U8 record[30] = {0};

  std::stringstream a(angles);
  // Each angle is copied in native byte order into bytes 18 and 19; for example, 1000 gives 1000 *
  // 0.006 = 6.0, so 6, and 32767 gives 196.6, which rounds to 197 and is clipped to 127.
  for (int v = -32768; v < 32768; v++)
  {
    int want;
    a >> want;
    I16 angle = (I16)v;
    memcpy(record + 18, &angle, 2);
    LASreadItemRaw_POINT14::convert(record, &point);
    ASSERT_EQ(point.scan_angle_rank, want) << v;
    // The raw extended angle is kept unchanged next to the derived legacy degrees.
    ASSERT_EQ(point.extended_scan_angle, angle);
  }

  LASpoint legacy;
  // A point of format 1 with 28-byte records has only the legacy scan angle rank, which the write
  // conversion scales into the 16-bit angle.
  ASSERT_TRUE(legacy.init(nullptr, (U8)1, (U16)28));
  std::stringstream d(degrees);
  for (int v = -128; v < 128; v++)
  {
    int want;
    d >> want;
    legacy.scan_angle_rank = (I8)v;
    LASwriteItemRaw_POINT14::convert(&legacy, record);
    I16 angle;
    memcpy(&angle, record + 18, 2);
    // In float32, 3 * 166.66667 is about 500.00001, which rounds to 500, and -128 gives about
    // -21333.3, which rounds to -21333.
    ASSERT_EQ(angle, want) << v;
  }

  std::stringstream r(returns);
  for (int b = 0; b < 256; b++)
  {
    std::string pair;
    r >> pair;
    // The low nibble of byte 14 is the return number and the high nibble is the count; for 0x98
    // (r=8, n=9) the legacy pair is 6,7, and for 0x9A (r=10, n=9) it is 7,7.
    record[14] = (U8)b;
    LASreadItemRaw_POINT14::convert(record, &point);
    EXPECT_EQ(std::to_string(point.get_return_number()) + "," + std::to_string(point.get_number_of_returns()), pair) << b;
    // The whole byte is still kept in extended_returns_byte, so the clamped legacy fields lose
    // nothing.
    EXPECT_EQ(point.extended_returns_byte, b);
  }
}

TEST(RawPOINT14, FieldsOfTheRecord)
{
  LASpoint point;
  LASitem item(LASitem::POINT14, 30);
  ASSERT_TRUE(point.init(nullptr, 1, &item));
  ASSERT_EQ(point.get_extended_point_type(), 1);
  U8 record[30];
  // A distinct value for each byte lets the round trip below catch any field that moves or is
  // dropped.
  for (int i = 0; i < 30; i++) record[i] = (U8)(17 * i + 3);
  record[15] = 0xB5;   // edge 1, scan direction 0, channel 3, flags 0101
  record[16] = 40;     // a class above 31
  LASreadItemRaw_POINT14::convert(record, &point);
  EXPECT_EQ(point.get_edge_of_flight_line(), 1);
  EXPECT_EQ(point.get_scan_direction_flag(), 0);
  EXPECT_EQ(point.get_extended_scanner_channel(), 3);
  // The flags nibble 0101 sets bit 0 (synthetic) and bit 2 (withheld), but not bit 1 (keypoint).
  EXPECT_EQ(point.get_extended_classification_flags(), 5);
  EXPECT_EQ(point.get_synthetic_flag(), 1);
  EXPECT_EQ(point.get_keypoint_flag(), 0);
  EXPECT_EQ(point.get_withheld_flag(), 1);
  // Class 40 does not fit the legacy field, so that field reads 0 and only extended_classification
  // holds 40.
  EXPECT_EQ(point.get_classification(), 0);
  EXPECT_EQ(point.extended_classification, 40);
  U8 back[30];
  LASwriteItemRaw_POINT14::convert(&point, back);
  // Writing the point back must give all 30 bytes of the record again.
  EXPECT_EQ(memcmp(record, back, 30), 0);

  // a legacy classification of 0 writes the extended one; any other the legacy one
  point.set_classification(0);
  point.extended_classification = 17;
  LASwriteItemRaw_POINT14::convert(&point, back);
  EXPECT_EQ(back[16], 17);
  point.set_classification(2);
  LASwriteItemRaw_POINT14::convert(&point, back);
  EXPECT_EQ(back[16], 2);
}

// ---------------------------------------------------------------- chunks

namespace
{
// A format 1 layout (POINT10, GPSTIME11) in a compression descriptor.
struct Layout
{
  Tarnex tarnex;
  LASpoint point;
  explicit Layout(U16 compressor, U32 chunk_size)
  {
    const LASitem items[2] = {LASitem(LASitem::POINT10, 20), LASitem(LASitem::GPSTIME11, 8)};
    // The descriptor takes the compressor and chunk size; the point below is set up from its
    // items, so the reader and writer see the same layout.
    tarnex.setup(2, items, compressor);
    tarnex.set_chunk_size(chunk_size);
    tarnex.request_version(2);
    point.init(nullptr, tarnex.num_items, tarnex.items);
  }
};

void fill(LASpoint& p, U32 i)
{
  // Every field comes from the index alone, so a reader can rebuild the expected point; for
  // example, i=5 gives X=35, Y=25, Z=5, intensity 155, return 3 of 3 and GPS time 1001.25.
  p.X = (I32)(i * 7);
  p.Y = (I32)(i * i % 1000);
  p.Z = (I32)(i % 13);
  p.intensity = (U16)(i * 31);
  p.set_return_number((U8)(1 + i % 3));
  p.set_number_of_returns(3);
  p.gps_time = 1000.0 + i * 0.25;
}

// Writes n points; `chunks` lists where chunk() is called (before point i).
std::string write_chunked(U16 compressor, U32 chunk_size, U32 n, const std::vector<U32>& chunks = {})
{
  Layout layout(compressor, chunk_size);
  ChunkedPointWriter writer;
  EXPECT_TRUE(writer.setup(layout.tarnex.num_items, layout.tarnex.items, &layout.tarnex));
  ByteStreamOutArrayLE out;
  EXPECT_TRUE(writer.init(&out));
  for (U32 i = 0; i < n; i++)
  {
    // A value listed twice calls chunk() twice before the same point.
    for (U32 c : chunks)
      if (c == i) { EXPECT_TRUE(writer.chunk()); }
    fill(layout.point, i);
    EXPECT_TRUE(writer.write(layout.point.point));
  }
  // With variable chunks (size 0) the closing chunk() must succeed; for fixed sizes it is still
  // called first, but its result is not checked.
  EXPECT_TRUE(writer.chunk() || chunk_size != 0);   // a second chunk() on an empty chunk is harmless
  EXPECT_TRUE(writer.done());
  return std::string((const char*)out.get_data(), (size_t)out.get_size());
}

struct Reading
{
  Layout layout;
  // The field order matters: data is built before in takes a pointer to its bytes.
  std::string data;   // the stream borrows it
  ByteStreamInArrayLE in;
  ChunkedPointReader reader;
  Reading(U16 compressor, U32 chunk_size, const std::string& bytes)
    : layout(compressor, chunk_size), data(bytes), in((const U8*)data.data(), (I64)data.size())
  {
    EXPECT_TRUE(reader.setup(layout.tarnex.num_items, layout.tarnex.items, &layout.tarnex));
    EXPECT_TRUE(reader.init(&in));
  }
  bool read_is(U32 i)
  {
    if (!reader.read(layout.point.point)) return false;
    LASpoint want;
    want.init(nullptr, layout.tarnex.num_items, layout.tarnex.items);
    fill(want, i);
    // The test compares the first 20 bytes of the two LASpoint objects and their GPS times.
    return memcmp(&want, &layout.point, 20) == 0 && want.gps_time == layout.point.gps_time;
  }
};

// Reads until the reader fails; the number of points read.
U32 read_until_failure(Reading& r, U32 n)
{
  U32 i = 0;
  while (i < n && r.reader.read(r.layout.point.point)) i++;
  return i;
}

I64 table_position(const std::string& data)
{
  I64 p;
  memcpy(&p, data.data(), 8);
  // A first word of -1 means the table position was written as the last 8 bytes instead, as the
  // test of output that cannot seek shows.
  if (p == -1) memcpy(&p, data.data() + data.size() - 8, 8);
  return p;
}
} // namespace

TEST(ChunkedPoints, VariableChunksAndTheirTable)
{
  // Calling chunk() before point 10 twice and before point 35 gives chunks of 10, 25 and 5 points.
  const std::string data = write_chunked(2, 0, 40, {10, 10, 35});
  const I64 table = table_position(data);
  U32 version, count;
  // The table begins with a 4-byte version and then a 4-byte chunk count.
  memcpy(&version, data.data() + table, 4);
  memcpy(&count, data.data() + table + 4, 4);
  EXPECT_EQ(version, 0u);
  EXPECT_EQ(count, 3u);   // 10, 25, 5 points; no empty chunk from the double chunk() call

  Reading r(2, 0, data);
  for (U32 i = 0; i < 40; i++) ASSERT_TRUE(r.read_is(i)) << i;
  EXPECT_TRUE(r.reader.check_end());
  // seeking by binary search over the chunks' point counts
  const U32 targets[][2] = {{40, 12}, {13, 11}, {12, 36}, {37, 0}, {1, 34}, {35, 9}};
  for (const auto& t : targets)
  {
    ASSERT_TRUE(r.reader.seek(t[0], t[1])) << t[1];
    ASSERT_TRUE(r.read_is(t[1])) << t[1];
  }
  // a descriptor announcing 4294967295 points per chunk means variable chunks too
  EXPECT_TRUE(write_chunked(2, U32_MAX, 40, {10, 10, 35}) == data);
}

TEST(ChunkedPoints, FixedChunksSeekAndRecoverFromDamage)
{
  const U32 n = 1000;
  const std::string good = write_chunked(2, 100, n);
  const I64 table = table_position(good);
  {
    Reading r(2, 100, good);
    for (U32 i = 0; i < n; i++) ASSERT_TRUE(r.read_is(i));
    EXPECT_TRUE(r.reader.check_end());
    // 1000 points in chunks of 100 give 10 table entries.
    EXPECT_EQ(r.reader.get_tabled_chunks(), 10u);
    // The targets include ones inside the current chunk (951 and 952) as well as jumps back and
    // forward across chunks.
    const U32 targets[][2] = {{1000, 950}, {951, 951}, {952, 960}, {961, 120}, {121, 0}, {1, 999}};
    for (const auto& t : targets)
    {
      ASSERT_TRUE(r.reader.seek(t[0], t[1])) << t[1];
      ASSERT_TRUE(r.read_is(t[1])) << t[1];
    }
    EXPECT_EQ(r.reader.get_warning(), nullptr);
  }

  struct Damage { const char* what; std::string data; const char* warning; U32 readable; const char* error; };
  std::string placeholder = good;
  const I64 zero = 0;
  // Zeroing the position word leaves the placeholder that an interrupted writer would have left.
  memcpy(&placeholder[0], &zero, 8);
  std::string huge_count = good;
  const U32 all = 0xFFFFFFFF;
  // The count word sits 4 bytes into the table.
  memcpy(&huge_count[table + 4], &all, 4);
  std::string flipped = good;
  I64 chunk_starts[11];
  {
    // the stream position tells where a chunk begins only when reading sequentially
    lasio_test::ScopedThreads sequential(1);
    Reading probe(2, 100, good);
    for (U32 i = 0; i <= 200; i++)
    {
      // The stream positions at points 0, 100 and 200 are the starts of the first three chunks.
      if (i % 100 == 0) chunk_starts[i / 100] = probe.in.tell();
      probe.read_is(i);
    }
  }
  // The test XORs 40 bytes, starting 60 bytes into chunk 1 (points 100 to 199).
  for (int k = 0; k < 40; k++) flipped[chunk_starts[1] + 60 + k] ^= 0x5A;
  // Each case lists the damage, the expected warning, the expected number of readable points (0
  // means not checked) and the expected error.
  const Damage damages[] = {
    {"placeholder left", placeholder, "compressor was interrupted before writing chunk table of TNX file", n, nullptr},
    {"table cut off", good.substr(0, table), "chunk table is missing. improper use of TNX compressor?", n, nullptr},
    {"count beyond the data", huge_count, "corrupt chunk table", n, nullptr},
    {"truncated in the last chunk", good.substr(0, table - 300), nullptr, 0, "end-of-file during chunk with index 9"},
    {"bytes flipped in the second chunk", flipped, nullptr, 0, "chunk with index 1 of 10 is corrupt"},
  };
  for (const Damage& d : damages)
  {
    SCOPED_TRACE(d.what);
    Reading r(2, 100, d.data);
    U32 i = read_until_failure(r, n);
    if (d.readable) { EXPECT_EQ(i, d.readable); }
    if (d.warning)
    {
      ASSERT_NE(r.reader.get_warning(), nullptr);
      EXPECT_STREQ(r.reader.get_warning(), d.warning);
    }
    if (d.error)
    {
      ASSERT_NE(r.reader.get_error(), nullptr);
      EXPECT_STREQ(r.reader.get_error(), d.error);
    }
    // When every point was readable, a seek back to 321 must still work from the chunks found
    // while reading.
    if (d.readable == n)
    {
      EXPECT_EQ(r.reader.get_error(), nullptr);
      // without a usable table the chunks found while reading serve seeks back
      ASSERT_TRUE(r.reader.seek(n, 321));
      EXPECT_TRUE(r.read_is(321));
    }
  }
  {
    // truncated: the table would start beyond the end
    Reading r(2, 100, good.substr(0, table - 300));
    U32 i = 0;
    while (i < n && r.read_is(i)) i++;
    // Removing 300 bytes cuts the tenth chunk, so its first points may still decode.
    EXPECT_GE(i, 900u);   // the points of the nine complete chunks and some of the tenth
    EXPECT_LT(i, 1000u);
    ASSERT_NE(r.reader.get_warning(), nullptr);
    EXPECT_STREQ(r.reader.get_warning(), "chunk table and 300 bytes are missing. TNX file truncated during copy or transfer?");
  }
  {
    // after a damaged chunk reading goes on at the next chunk
    Reading r(2, 100, flipped);
    U32 i = read_until_failure(r, n);
    EXPECT_GE(i, 100u);
    EXPECT_LE(i, 200u);
    // Once the damaged chunk fails, the next read starts at point 200, the start of chunk 2.
    EXPECT_TRUE(r.read_is(200));
  }
  {
    // seeking beyond the chunks known from a missing table reads across them
    Reading r(2, 100, good.substr(0, table));
    // With the table missing, 777 lies beyond every chunk seen so far, so the reader must read
    // across the chunks to reach it.
    ASSERT_TRUE(r.reader.seek(0, 777));
    EXPECT_TRUE(r.read_is(777));
    ASSERT_TRUE(r.reader.seek(778, 150));
    EXPECT_TRUE(r.read_is(150));
  }
}

TEST(ChunkedPoints, OutputThatCannotSeekEndsWithTheTablePosition)
{
  const std::string dir = make_temp_dir("chunked");
  const std::string name = dir + "/piped.bin";
  Layout layout(2, 100);
  ChunkedPointWriter writer;
  ASSERT_TRUE(writer.setup(layout.tarnex.num_items, layout.tarnex.items, &layout.tarnex));
  // Writing through a cat pipe gives the writer an output that cannot seek.
  FILE* pipe = popen(("cat > '" + name + "'").c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  ByteStreamOutFileLE out(pipe);
  ASSERT_FALSE(out.is_seekable());
  ASSERT_TRUE(writer.init(&out));
  for (U32 i = 0; i < 250; i++)
  {
    fill(layout.point, i);
    ASSERT_TRUE(writer.write(layout.point.point));
  }
  ASSERT_TRUE(writer.done());
  fflush(pipe);
  pclose(pipe);
  const std::string data = read_file(name);
  // The scratch directory is removed once the bytes are in memory.
  sh("rm -rf '" + dir + "'");
  I64 word, last;
  memcpy(&word, data.data(), 8);
  memcpy(&last, data.data() + data.size() - 8, 8);
  EXPECT_EQ(word, -1);
  U32 count;
  memcpy(&count, data.data() + last + 4, 4);
  // 250 points in chunks of 100 give three chunks: 100, 100 and 50 points.
  EXPECT_EQ(count, 3u);
  Reading r(2, 100, data);
  ASSERT_TRUE(r.reader.seek(0, 249));
  EXPECT_TRUE(r.read_is(249));
  ASSERT_TRUE(r.reader.seek(250, 3));
  EXPECT_TRUE(r.read_is(3));
  EXPECT_EQ(r.reader.get_warning(), nullptr);
}

TEST(ChunkedPoints, PointwiseAndRawLayouts)
{
  for (U16 compressor : {0, 1})
  {
    SCOPED_TRACE(compressor);
    const std::string data = write_chunked(compressor, 50000, 300);
    // Chunk size 50000 exceeds the 300 points, and with compressor 0 the output is exactly 300
    // records of 28 bytes each.
    if (compressor == 0) { EXPECT_EQ(data.size(), 300u * 28); }
    Reading r(compressor, 50000, data);
    for (U32 i = 0; i < 300; i++) ASSERT_TRUE(r.read_is(i));
    ASSERT_TRUE(r.reader.seek(300, 17));
    EXPECT_TRUE(r.read_is(17));
    ASSERT_TRUE(r.reader.seek(18, 250));
    EXPECT_TRUE(r.read_is(250));
  }
}
