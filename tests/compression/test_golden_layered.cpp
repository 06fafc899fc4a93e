// Golden vectors of the layered LAS 1.4 codecs and of the chunk frame, made by
// an independent implementation written from the format description alone
// (tests/fixtures/tnx_oracle_layered.py). Our writers must produce exactly
// the oracle's layer sizes and bytes; our readers must decode the oracle's
// bytes to the oracle's points, with every decompress-selective mask giving
// exactly the requested fields. Regenerate the files with
//   /usr/bin/python3 tests/fixtures/tnx_oracle_layered.py golden tests/compression/golden
#include "compression/compresseditem_layered14.hpp"
#include "compression/compresseditem_point14.hpp"
#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"
#include "core/chunkedpointreader.hpp"
#include "core/chunkedpointwriter.hpp"
#include "core/laspoint.hpp"
#include "core/lasreaditemraw.hpp"
#include "core/tarnex.hpp"
#include "platform/platform.hpp"
#include "golden_util.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// ------------------------------------------------------------ vector files

struct Decode
{
  U32 mask = 0;
  std::vector<std::vector<Bytes>> points; // the points after the first
};

struct LayeredCase
{
  std::string name;
  std::vector<std::string> layout;
  std::vector<std::vector<Bytes>> points;
  std::vector<U32> sizes;
  Bytes chunk;
  std::vector<Decode> decodes;
  bool readonly = false; // the bytes pin only the reader
  // chunk table cases
  U32 point_format = 0, record_length = 0, compressor = 0, chunk_size = 0;
  std::vector<U32> breaks;
  Bytes data;
};

void PrintTo(const LayeredCase& c, std::ostream* os) { *os << c.name; }

std::vector<LayeredCase> parse_cases(std::istream& in)
{
  std::vector<LayeredCase> cases;
  LayeredCase c;
  std::string line;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    std::vector<std::string> words;
    for (std::string w; ls >> w;) words.push_back(w);
    std::vector<Bytes> items;
    if (key == "point" || key == "decoded")
      for (const std::string& w : words) items.push_back(from_hex(w));
    if (key == "case") c = LayeredCase(), c.name = words.at(0);
    else if (key == "layout") c.layout = words;
    else if (key == "readonly") c.readonly = true;
    else if (key == "point") c.points.push_back(items);
    else if (key == "sizes")
      for (const std::string& w : words) c.sizes.push_back((U32)std::stoul(w));
    else if (key == "chunk") c.chunk = from_hex(words.empty() ? std::string() : words[0]);
    else if (key == "mask")
    {
      c.decodes.push_back(Decode());
      c.decodes.back().mask = (U32)std::stoul(words.at(0), nullptr, 16);
    }
    else if (key == "decoded") c.decodes.back().points.push_back(items);
    else if (key == "format")
    {
      c.point_format = (U32)std::stoul(words.at(0));
      c.record_length = (U32)std::stoul(words.at(1));
      c.compressor = (U32)std::stoul(words.at(2));
      c.chunk_size = (U32)std::stoul(words.at(3));
    }
    else if (key == "breaks")
      for (const std::string& w : words) c.breaks.push_back((U32)std::stoul(w));
    else if (key == "data") c.data = from_hex(words.empty() ? std::string() : words[0]);
    else if (key == "end") cases.push_back(c);
  }
  return cases;
}

std::vector<LayeredCase> load_cases(const char* file)
{
  std::ifstream in(golden_path(file));
  return parse_cases(in);
}

std::string case_name(const testing::TestParamInfo<LayeredCase>& info) { return info.param.name; }

// ------------------------------------------------- POINT14 records and points

template <class T> T get(const Bytes& b, size_t at)
{
  T v;
  memcpy(&v, b.data() + at, sizeof(T));
  return v;
}

template <class T> void put(Bytes& b, size_t at, T v) { memcpy(b.data() + at, &v, sizeof(T)); }

// The legacy scan angle rank of an extended scan angle: the single-precision
// product with 0.006, rounded half away from zero, clamped to -128..127.
I8 legacy_rank(I16 scan)
{
  const F32 product = (F32)scan * 0.006f;
  const F64 r = round_half_away((F64)product);
  return (I8)(r < -128 ? -128 : (r > 127 ? 127 : r));
}

// Sets a point from a 30-byte LAS 1.4 record as a raw read does: the extended
// fields, and the legacy fields derived from them.
void set_point14(LASpoint& p, const Bytes& rec)
{
  ASSERT_EQ(rec.size(), 30u);
  p.X = get<I32>(rec, 0);
  p.Y = get<I32>(rec, 4);
  p.Z = get<I32>(rec, 8);
  p.intensity = get<U16>(rec, 12);
  const U8 r = rec[14] & 15, n = rec[14] >> 4, f = rec[15], cls = rec[16];
  U8 lr = r & 7, ln = n;
  if (n > 7)
  {
    ln = 7;
    lr = r <= 6 ? r : (r < n ? 6 : 7);
  }
  p.return_byte = (U8)(lr | (ln << 3) | (f & 0xC0));
  p.classification_byte = (U8)((cls < 32 ? cls : 0) | ((f & 7) << 5));
  p.user_data = rec[17];
  p.extended_scan_angle = get<I16>(rec, 18);
  p.scan_angle_rank = legacy_rank(p.extended_scan_angle);
  p.point_source_ID = get<U16>(rec, 20);
  p.gps_time = get<F64>(rec, 22);
  p.extended_flags_byte = (U8)(1 | (((f >> 4) & 3) << 2) | ((f & 15) << 4));
  p.extended_classification = cls;
  p.extended_returns_byte = rec[14];
}

// The record of a point's extended fields.
Bytes record14(const LASpoint& p)
{
  Bytes rec(30);
  put<I32>(rec, 0, p.X);
  put<I32>(rec, 4, p.Y);
  put<I32>(rec, 8, p.Z);
  put<U16>(rec, 12, p.intensity);
  rec[14] = p.extended_returns_byte;
  rec[15] = (U8)(p.get_extended_classification_flags() | (p.get_extended_scanner_channel() << 4) |
                 (p.get_scan_direction_flag() << 6) | (p.get_edge_of_flight_line() << 7));
  rec[16] = p.extended_classification;
  rec[17] = p.user_data;
  put<I16>(rec, 18, p.extended_scan_angle);
  put<U16>(rec, 20, p.point_source_ID);
  put<F64>(rec, 22, p.gps_time);
  return rec;
}

// The record followed by the 20 legacy bytes (X, Y, Z, intensity, return
// byte, classification byte, scan angle rank, user data, point source ID).
Bytes decoded14(const LASpoint& p)
{
  Bytes b = record14(p);
  b.insert(b.end(), (const U8*)&p.X, (const U8*)&p.X + 20);
  return b;
}

// Which bits of a decoded item a decompress-selective mask asks for: per
// byte the bits that must equal the full decode. Parts no bit names are
// always decoded.
struct Part
{
  U32 bit; // 0: always
  U32 offset, length;
  U8 bits;
};

const Part POINT14_PARTS[] = {
    // the record
    {0, 0, 8, 0xFF},      // X, Y
    {0x1, 8, 4, 0xFF},    // Z
    {0x8, 12, 2, 0xFF},   // intensity
    {0, 14, 1, 0xFF},     // return number, number of returns
    {0x4, 15, 1, 0xCF},   // classification flags, scan direction, edge
    {0, 15, 1, 0x30},     // scanner channel
    {0x2, 16, 1, 0xFF},   // classification
    {0x20, 17, 1, 0xFF},  // user data
    {0x10, 18, 2, 0xFF},  // scan angle
    {0x40, 20, 2, 0xFF},  // point source ID
    {0x80, 22, 8, 0xFF},  // GPS time
    // the legacy bytes
    {0, 30, 8, 0xFF},     // X, Y
    {0x1, 38, 4, 0xFF},   // Z
    {0x8, 42, 2, 0xFF},   // intensity
    {0, 44, 1, 0x3F},     // legacy return number and number of returns
    {0x4, 44, 1, 0xC0},   // scan direction, edge
    {0x2, 45, 1, 0x1F},   // legacy classification
    {0x4, 45, 1, 0xE0},   // synthetic, keypoint, withheld
    {0x10, 46, 1, 0xFF},  // scan angle rank
    {0x20, 47, 1, 0xFF},  // user data
    {0x40, 48, 2, 0xFF},  // point source ID
};

// requested[i]: the bits of byte i the mask asks for; known[i]: the bits the
// text fixes also when they are not requested (the extended fields keep the
// context's last values; the legacy fields of skipped layers are not fixed).
void item_parts(const std::string& item, size_t size, U32 mask, Bytes& requested, Bytes& known)
{
  requested.assign(size, 0);
  known.assign(size, 0);
  const std::string name = item.substr(0, item.find(':'));
  if (name == "POINT14")
  {
    for (const Part& p : POINT14_PARTS)
      for (U32 i = p.offset; i < p.offset + p.length; i++)
      {
        if (p.bit == 0 || (mask & p.bit)) requested[i] |= p.bits;
        if (i < 30) known[i] |= p.bits;
      }
    return;
  }
  for (size_t i = 0; i < size; i++)
  {
    U32 bit = 0;
    if (name == "RGB14") bit = 0x100;
    else if (name == "RGBNIR14") bit = i < 6 ? 0x100 : 0x200;
    else if (name == "WAVEPACKET14") bit = 0x400;
    else if (name == "BYTE14") bit = i < 16 ? (0x10000u << i) : 0;
    if (bit == 0 || (mask & bit)) requested[i] = 0xFF;
    known[i] = 0xFF;
  }
}

// ------------------------------------------------------------- item codecs

U32 version_of(const std::string& item) { return (U32)std::stoul(item.substr(item.find(':') + 1, 1)); }
U32 number_of(const std::string& item) { return (U32)std::stoul(item.substr(item.rfind(':') + 1)); }

std::unique_ptr<CompressedItemWriter> make_writer(const std::string& item, ArithmeticEncoder* enc)
{
  const std::string name = item.substr(0, item.find(':'));
  const bool v3 = version_of(item) == 3;
  CompressedItemWriter* w = nullptr;
  if (name == "POINT14") w = v3 ? (CompressedItemWriter*)new CompressedItemWriter_POINT14_v3(enc)
                                : new CompressedItemWriter_POINT14_v4(enc);
  else if (name == "RGB14") w = v3 ? (CompressedItemWriter*)new CompressedItemWriter_RGB14_v3(enc)
                                   : new CompressedItemWriter_RGB14_v4(enc);
  else if (name == "RGBNIR14") w = v3 ? (CompressedItemWriter*)new CompressedItemWriter_RGBNIR14_v3(enc)
                                      : new CompressedItemWriter_RGBNIR14_v4(enc);
  else if (name == "WAVEPACKET14") w = v3 ? (CompressedItemWriter*)new CompressedItemWriter_WAVEPACKET14_v3(enc)
                                          : new CompressedItemWriter_WAVEPACKET14_v4(enc);
  else if (name == "BYTE14") w = v3 ? (CompressedItemWriter*)new CompressedItemWriter_BYTE14_v3(enc, number_of(item))
                                    : new CompressedItemWriter_BYTE14_v4(enc, number_of(item));
  return std::unique_ptr<CompressedItemWriter>(w);
}

std::unique_ptr<CompressedItemReader> make_reader(const std::string& item, ArithmeticDecoder* dec, U32 mask)
{
  const std::string name = item.substr(0, item.find(':'));
  const bool v3 = version_of(item) == 3;
  CompressedItemReader* r = nullptr;
  if (name == "POINT14") r = v3 ? (CompressedItemReader*)new CompressedItemReader_POINT14_v3(dec, mask)
                                : new CompressedItemReader_POINT14_v4(dec, mask);
  else if (name == "RGB14") r = v3 ? (CompressedItemReader*)new CompressedItemReader_RGB14_v3(dec, mask)
                                   : new CompressedItemReader_RGB14_v4(dec, mask);
  else if (name == "RGBNIR14") r = v3 ? (CompressedItemReader*)new CompressedItemReader_RGBNIR14_v3(dec, mask)
                                      : new CompressedItemReader_RGBNIR14_v4(dec, mask);
  else if (name == "WAVEPACKET14") r = v3 ? (CompressedItemReader*)new CompressedItemReader_WAVEPACKET14_v3(dec, mask)
                                          : new CompressedItemReader_WAVEPACKET14_v4(dec, mask);
  else if (name == "BYTE14")
    r = v3 ? (CompressedItemReader*)new CompressedItemReader_BYTE14_v3(dec, number_of(item), mask)
           : new CompressedItemReader_BYTE14_v4(dec, number_of(item), mask);
  return std::unique_ptr<CompressedItemReader>(r);
}

// The item buffers of one point, as the codecs see them: byte buffers of the
// items as stored. A decoded POINT14 record is also turned into a point as the
// frame does, so that its legacy fields are checked too.
struct PointBuffers
{
  LASpoint point;
  std::vector<Bytes> items;
  std::vector<bool> is_point14;
  explicit PointBuffers(const std::vector<std::string>& layout)
  {
    point.zero();
    point.set_extended_point_type(1);
    for (const std::string& item : layout)
    {
      is_point14.push_back(item.compare(0, 8, "POINT14:") == 0);
      items.push_back(Bytes());
    }
  }
  void set(const std::vector<Bytes>& p)
  {
    for (size_t j = 0; j < p.size(); j++) items[j] = p[j];
  }
  U8* ptr(size_t j) { return items[j].data(); }
  Bytes decoded(size_t j)
  {
    if (!is_point14[j]) return items[j];
    LASreadItemRaw_POINT14::convert(items[j].data(), &point);
    return decoded14(point);
  }
};

// Codes the points as one layered chunk: every writer started with the first
// point, the others through write, then the point count, every item's layer
// sizes and every item's layer bytes, as the frame writes them.
Bytes encode_layered(const LayeredCase& c)
{
  ByteStreamOutArrayLE out;
  ArithmeticEncoder enc;
  std::vector<std::unique_ptr<CompressedItemWriter>> writers;
  for (const std::string& item : c.layout) writers.push_back(make_writer(item, &enc));
  PointBuffers buf(c.layout);
  buf.set(c.points[0]);
  U32 context = 0;
  for (size_t j = 0; j < writers.size(); j++) writers[j]->init(buf.ptr(j), context);
  enc.init(&out);
  for (size_t i = 1; i < c.points.size(); i++)
  {
    buf.set(c.points[i]);
    context = 0;
    for (size_t j = 0; j < writers.size(); j++) writers[j]->write(buf.ptr(j), context);
  }
  const U32 count = (U32)c.points.size();
  out.put_32bits_le((const U8*)&count);
  for (auto& w : writers) EXPECT_TRUE(w->chunk_sizes());
  for (auto& w : writers) EXPECT_TRUE(w->chunk_bytes());
  return Bytes(out.get_data(), out.get_data() + out.get_size());
}

// Decodes the oracle's chunk with our readers and the given mask; checks the
// requested parts of every item (and the parts the text fixes otherwise)
// against the oracle's decode. Returns FALSE after the first bad point.
bool decode_layered(const LayeredCase& c, const Decode& d)
{
  SCOPED_TRACE(c.name + ", mask " + to_hex(Bytes{(U8)(d.mask >> 24), (U8)(d.mask >> 16), (U8)(d.mask >> 8), (U8)d.mask}));
  ByteStreamInArrayLE in(c.chunk.data(), (I64)c.chunk.size());
  ArithmeticDecoder dec;
  EXPECT_TRUE(dec.init(&in, FALSE));
  std::vector<std::unique_ptr<CompressedItemReader>> readers;
  for (const std::string& item : c.layout) readers.push_back(make_reader(item, &dec, d.mask));
  PointBuffers buf(c.layout);
  buf.set(c.points[0]);
  try
  {
    U32 count = 0;
    in.get_32bits_le((U8*)&count);
    EXPECT_EQ(count, c.points.size());
    for (auto& r : readers) EXPECT_TRUE(r->chunk_sizes());
    U32 context = 0;
    for (size_t j = 0; j < readers.size(); j++) EXPECT_TRUE(readers[j]->init(buf.ptr(j), context));
    EXPECT_EQ(d.points.size() + 1, c.points.size());
    for (size_t i = 0; i < d.points.size(); i++)
    {
      context = 0;
      for (size_t j = 0; j < readers.size(); j++)
      {
        readers[j]->read(buf.ptr(j), context);
        const Bytes got = buf.decoded(j), want = d.points[i][j];
        if (got.size() != want.size())
        {
          ADD_FAILURE() << "point " << i + 1 << " item " << c.layout[j] << ": size " << got.size();
          return false;
        }
        Bytes requested, known;
        item_parts(c.layout[j], got.size(), d.mask, requested, known);
        for (size_t b = 0; b < got.size(); b++)
        {
          if ((got[b] ^ want[b]) & requested[b])
          {
            ADD_FAILURE() << "point " << i + 1 << " item " << c.layout[j] << ": a requested field differs at byte "
                          << b << "\n  got  " << to_hex(got) << "\n  want " << to_hex(want);
            return false;
          }
          if ((got[b] ^ want[b]) & known[b] & ~requested[b])
          {
            ADD_FAILURE() << "point " << i + 1 << " item " << c.layout[j] << ": a field that was not requested "
                          << "differs from the context's last value at byte " << b << "\n  got  " << to_hex(got)
                          << "\n  want " << to_hex(want);
            return false;
          }
        }
      }
    }
    EXPECT_EQ(in.tell(), (I64)c.chunk.size()) << "the layers of the chunk were not all read or skipped";
  }
  catch (int e)
  {
    ADD_FAILURE() << "decoding threw " << e;
    return false;
  }
  return true;
}

void check_layered_case(const LayeredCase& c)
{
  ASSERT_FALSE(c.points.empty());
  for (const std::string& item : c.layout)
  {
    ArithmeticEncoder enc;
    ASSERT_TRUE(make_writer(item, &enc) != nullptr) << "unknown item " << item;
  }
  // the sizes the file lists are the ones inside the chunk bytes
  ASSERT_GE(c.chunk.size(), 4 + 4 * c.sizes.size());
  for (size_t i = 0; i < c.sizes.size(); i++) ASSERT_EQ(get<U32>(c.chunk, 4 + 4 * i), c.sizes[i]);

  if (!c.readonly)
  {
    const Bytes got = encode_layered(c);
    EXPECT_TRUE(got == c.chunk) << "writer bytes: " << first_difference(got, c.chunk);
  }
  for (const Decode& d : c.decodes)
    if (!decode_layered(c, d)) break;
}

// ------------------------------------------------------------------ tests

class GoldenLayered : public testing::TestWithParam<LayeredCase>
{
};

TEST_P(GoldenLayered, WriterBytesAndSelectiveReads) { check_layered_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Vectors, GoldenLayered, testing::ValuesIn(load_cases("layered_vectors.txt")), case_name);

TEST(GoldenLayeredFiles, AreThere)
{
  // an empty or missing file would silently instantiate no test
  EXPECT_FALSE(load_cases("layered_vectors.txt").empty());
  EXPECT_FALSE(load_cases("chunk_table_vectors.txt").empty());
}

// Random layered chunks coded by the oracle at test time: every LAS 1.4
// point format, both versions, random channel switches, returns, extremes;
// short chunks, and a few long ones (many model updates, every lazy model).
TEST(GoldenLayeredDifferential, RandomChunksAgreeWithOracle)
{
  struct Run
  {
    int seed, count, pulses;
  } runs[] = {{31, 20, 30}, {47, 20, 30}, {59, 5, 300}};
  for (const Run& run : runs)
  {
    std::string name;
    FILE* f = platform::create_unique_file("/tmp/quorvane_oracle14_", ".txt", &name);
    ASSERT_TRUE(f != nullptr);
    const std::string script = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/tnx_oracle_layered.py";
    pid_t pid = platform::spawn({QUORVANE_PYTHON, script, "random", std::to_string(run.seed), std::to_string(run.count),
                                 std::to_string(run.pulses)},
                                -1, fileno(f));
    ASSERT_GT(pid, 0);
    int status = platform::wait_child(pid);
    fclose(f);
    ASSERT_EQ(status, 0) << "oracle failed";
    std::ifstream in(name);
    std::vector<LayeredCase> cases = parse_cases(in);
    unlink(name.c_str());
    ASSERT_EQ(cases.size(), (size_t)run.count);
    for (const LayeredCase& c : cases)
    {
      SCOPED_TRACE(c.name);
      check_layered_case(c);
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
  }
}

// ------------------------------------------------- chunks and chunk table

// Fills the items of a frame point from a vector-file point.
void fill_point(LASpoint& p, const std::vector<Bytes>& items)
{
  ASSERT_EQ(items.size(), (size_t)p.num_items);
  for (size_t j = 0; j < items.size(); j++)
  {
    if (p.items[j].type == LASitem::POINT14) set_point14(p, items[j]);
    else
    {
      ASSERT_EQ(items[j].size(), (size_t)p.items[j].size);
      memcpy(p.point[j], items[j].data(), items[j].size());
    }
  }
}

Bytes item_of(const LASpoint& p, size_t j)
{
  if (p.items[j].type == LASitem::POINT14) return record14(p);
  return Bytes(p.point[j], p.point[j] + p.items[j].size);
}

// An item as the vector files name it, with the given version.
std::string item_token(const LASitem& item, U32 version)
{
  std::string s = std::string(item.get_name()) + ":" + std::to_string(version);
  if (item.type == LASitem::BYTE || item.type == LASitem::BYTE14) s += ":" + std::to_string(item.size);
  return s;
}

class GoldenChunkTable : public testing::TestWithParam<LayeredCase>
{
};

TEST_P(GoldenChunkTable, FrameBytesAndReadBack)
{
  const LayeredCase& c = GetParam();
  Tarnex tarnex;
  ASSERT_TRUE(tarnex.setup((U8)c.point_format, (U16)c.record_length, (U16)c.compressor));
  ASSERT_TRUE(tarnex.set_chunk_size(c.chunk_size));
  // the format's item list, with the versions the case asks for (the writing
  // path chooses 3 for the LAS 1.4 items; the version-4 writers are used
  // when asked for)
  ASSERT_EQ((size_t)tarnex.num_items, c.layout.size()) << "the item list of format " << c.point_format;
  for (U16 j = 0; j < tarnex.num_items; j++)
  {
    const U32 version = version_of(c.layout[j]);
    ASSERT_EQ(item_token(tarnex.items[j], version), c.layout[j]) << "the item list of format " << c.point_format;
    tarnex.items[j].version = (U16)version;
  }
  LASquantizer quantizer;

  // writing
  ByteStreamOutArrayLE out;
  {
    LASpoint point;
    ASSERT_TRUE(point.init(&quantizer, (U8)c.point_format, (U16)c.record_length));
    ChunkedPointWriter writer;
    ASSERT_TRUE(writer.setup(tarnex.num_items, tarnex.items, &tarnex));
    ASSERT_TRUE(writer.init(&out));
    size_t next_break = 0, in_chunk = 0;
    for (const std::vector<Bytes>& p : c.points)
    {
      fill_point(point, p);
      ASSERT_TRUE(writer.write(point.point));
      if (next_break < c.breaks.size() && ++in_chunk == c.breaks[next_break])
      {
        ASSERT_TRUE(writer.chunk());
        next_break++;
        in_chunk = 0;
      }
    }
    ASSERT_TRUE(writer.done());
  }
  const Bytes got(out.get_data(), out.get_data() + out.get_size());
  EXPECT_TRUE(got == c.data) << "frame bytes: " << first_difference(got, c.data);

  // reading the oracle's bytes, all of it, then with the mask 0 (what every
  // mask decodes: X, Y, returns, channel), then with the LAS 1.4 items of
  // version 3 stored as version 2 (read with the version-3 codecs), and
  // seeking into the last chunk
  for (U32 mask : {0xFFFFFFFFu, 0u, 2u})
  {
    SCOPED_TRACE("mask " + std::to_string(mask));
    Tarnex stored(tarnex);
    if (mask == 2)
    {
      mask = 0xFFFFFFFFu;
      bool any = false;
      for (U16 j = 0; j < stored.num_items; j++)
        if (stored.items[j].type >= LASitem::POINT14 && stored.items[j].type != LASitem::WAVEPACKET14 &&
            stored.items[j].version == 3)
          stored.items[j].version = 2, any = true;
      if (!any) continue;
      SCOPED_TRACE("items stored as version 2");
    }
    ByteStreamInArrayLE in(c.data.data(), (I64)c.data.size());
    LASpoint point;
    ASSERT_TRUE(point.init(&quantizer, (U8)c.point_format, (U16)c.record_length));
    ChunkedPointReader reader(mask);
    ASSERT_TRUE(reader.setup(stored.num_items, stored.items, &stored));
    ASSERT_TRUE(reader.init(&in));
    for (size_t i = 0; i < c.points.size(); i++)
    {
      ASSERT_TRUE(reader.read(point.point)) << "point " << i << ": " << (reader.get_error() ? reader.get_error() : "");
      for (size_t j = 0; j < c.points[i].size(); j++)
      {
        Bytes got_item = item_of(point, j), want = c.points[i][j];
        if (mask == 0 && point.items[j].type == LASitem::POINT14)
        {
          // X, Y, returns and scanner channel
          ASSERT_EQ(to_hex(Bytes(got_item.begin(), got_item.begin() + 8)), to_hex(Bytes(want.begin(), want.begin() + 8)))
              << "point " << i;
          ASSERT_EQ(got_item[14], want[14]) << "point " << i;
          ASSERT_EQ(got_item[15] & 0x30, want[15] & 0x30) << "point " << i;
        }
        else if (mask != 0 || point.items[j].type < LASitem::POINT14)
        {
          ASSERT_EQ(to_hex(got_item), to_hex(want)) << "point " << i << " item " << c.layout[j];
        }
      }
    }
    EXPECT_TRUE(reader.check_end());
  }
  if (c.points.size() >= 2)
  {
    ByteStreamInArrayLE in(c.data.data(), (I64)c.data.size());
    LASpoint point;
    ASSERT_TRUE(point.init(&quantizer, (U8)c.point_format, (U16)c.record_length));
    ChunkedPointReader reader;
    ASSERT_TRUE(reader.setup(tarnex.num_items, tarnex.items, &tarnex));
    ASSERT_TRUE(reader.init(&in));
    const U64 target = c.points.size() - 1;
    ASSERT_TRUE(reader.seek(0, target));
    ASSERT_TRUE(reader.read(point.point));
    for (size_t j = 0; j < c.points[target].size(); j++)
      EXPECT_EQ(to_hex(item_of(point, j)), to_hex(c.points[target][j])) << "after seeking to the last point";
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, GoldenChunkTable, testing::ValuesIn(load_cases("chunk_table_vectors.txt")),
                         case_name);
} // namespace
