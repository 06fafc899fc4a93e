// Golden vectors: the coded bytes of an independent implementation of the
// coder and the legacy item codecs (tests/fixtures/tnx_oracle.py, written from
// the format description alone). Our encoder must produce exactly these bytes
// from the same inputs, and our decoder must read them back to the inputs.
// The vector files in tests/compression/golden/ are made by
//   /usr/bin/python3 tests/fixtures/tnx_oracle.py golden tests/compression/golden
// and a differential test runs the same oracle on random chunks at test time.
#include "compression/compresseditem_byte.hpp"
#include "compression/compresseditem_gpstime11.hpp"
#include "compression/compresseditem_point10.hpp"
#include "compression/compresseditem_rgb12.hpp"
#include "compression/compresseditem_wavepacket13.hpp"
#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"
#include "platform/platform.hpp"
#include "golden_util.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// ------------------------------------------------------------ vector files

struct VectorOp
{
  // How many times the operation runs in sequence with the same arguments; parse_vectors sets it
  // only from an "op repeat N ..." line.
  U64 repeat = 1;
  std::vector<std::string> args; // args[0] is the operation
};

// One case from a vector file: raw coder cases fill ops, codec cases fill layout and points, and
// coded holds the expected bytes for either kind.
struct VectorCase
{
  std::string name;
  std::vector<VectorOp> ops;          // raw coder cases
  std::vector<std::string> layout;    // codec cases
  // One entry per point, each holding that point's item buffers in layout order; points[0] is the
  // raw first point handed to init, and the rest are coded.
  std::vector<std::vector<Bytes>> points;
  Bytes coded;
};

// gtest prints a case by its name
void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

// Reads a line format whose first word is a key: a "case" line starts a fresh case, later lines
// add to it, and "end" appends a copy. Blank lines, '#' lines and unknown keys are skipped, and a
// case with no "end" line is dropped.
std::vector<VectorCase> parse_vectors(std::istream& in)
{
  std::vector<VectorCase> cases;
  VectorCase c;
  std::string line;
  while (std::getline(in, line))
  {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    std::vector<std::string> words;
    for (std::string w; ls >> w;) words.push_back(w);
    // The comma expression resets the case and then names it; words.at throws std::out_of_range if
    // a case line has no name.
    if (key == "case") c = VectorCase(), c.name = words.at(0);
    else if (key == "op")
    {
      VectorOp op;
      // "op repeat 3 bit 0 1" gives repeat 3 and args {"bit", "0", "1"}; the first two words are
      // erased so args[0] is always the operation.
      if (words.at(0) == "repeat")
      {
        op.repeat = std::stoull(words.at(1));
        words.erase(words.begin(), words.begin() + 2);
      }
      op.args = words;
      c.ops.push_back(op);
    }
    else if (key == "layout") c.layout = words;
    else if (key == "point")
    {
      std::vector<Bytes> items;
      for (const std::string& w : words) items.push_back(from_hex(w));
      c.points.push_back(items);
    }
    else if (key == "coded") c.coded = from_hex(words.empty() ? std::string() : words[0]);
    else if (key == "end") cases.push_back(c);
  }
  return cases;
}

std::vector<VectorCase> load_vectors(const char* file)
{
  // A file that cannot be opened gives a stream that reads nothing, so the result is zero cases
  // rather than an error, which GoldenVectorFiles.AreThere guards against.
  std::ifstream in(golden_path(file));
  return parse_vectors(in);
}

// Copies the get_size() bytes written so far.
Bytes bytes_of(const ByteStreamOutArray& out) { return Bytes(out.get_data(), out.get_data() + out.get_size()); }

// -------------------------------------------------------- raw coder cases

I64 num(const std::string& s) { return std::stoll(s); }
U64 unum(const std::string& s) { return std::stoull(s); }

// Models and integer compressors made on first use, as the vector file
// names them, for one encoder or one decoder.
template <class Coder>
struct RawModels
{
  Coder* coder;
  std::map<U64, ArithmeticBitModel*> bit;
  std::map<U64, ArithmeticSymbolModel*> sym;
  std::map<U64, std::unique_ptr<IntegerCompressor>> ic;
  explicit RawModels(Coder* c) : coder(c) {}
  ~RawModels()
  {
    // The compressors are released first, while the bit and symbol models they sit beside are
    // still alive and coder is still valid.
    ic.clear();
    for (auto& m : bit) coder->destroy_bit_model(m.second);
    for (auto& m : sym) coder->destroy_symbol_model(m.second);
  }
  ArithmeticBitModel* bit_model(U64 id)
  {
    auto it = bit.find(id);
    if (it != bit.end()) return it->second;
    // Only the first use of an id creates a model; later uses return the same one.
    return bit[id] = coder->create_bit_model();
  }
  // The symbol count matters only on the first use of an id; a later op with another count gets
  // the existing model.
  ArithmeticSymbolModel* symbol_model(U64 id, U32 symbols)
  {
    auto it = sym.find(id);
    if (it != sym.end()) return it->second;
    ArithmeticSymbolModel* m = coder->create_symbol_model(symbols);
    coder->init_symbol_model(m);
    return sym[id] = m;
  }
  IntegerCompressor* compressor(U64 id, U32 bits, U32 contexts, bool compressing)
  {
    auto it = ic.find(id);
    if (it != ic.end()) return it->second.get();
    // The last constructor argument is fixed at 8 for every compressor, and bits and contexts are
    // likewise taken only from the first op naming this id.
    IntegerCompressor* c = new IntegerCompressor(coder, bits, contexts, 8);
    if (compressing) c->init_compressor();
    else c->init_decompressor();
    ic[id].reset(c);
    return c;
  }
};

// Runs every operation through one encoder into a little-endian array stream. The inner scope
// destroys all models and compressors before enc.done() is called.
Bytes encode_ops(const std::vector<VectorOp>& ops)
{
  ByteStreamOutArrayLE out;
  ArithmeticEncoder enc;
  enc.init(&out);
  {
    RawModels<ArithmeticEncoder> m(&enc);
    for (const VectorOp& op : ops)
    {
      const std::vector<std::string>& a = op.args;
      // Each repetition feeds identical values, so adaptive models see the same input over and
      // over.
      for (U64 r = 0; r < op.repeat; r++)
      {
        // Arguments: bit takes an id and a bit value; sym takes an id, a symbol count and a
        // symbol; bits takes a width and a value; ic takes an id, bits, contexts, prediction, real
        // value and context.
        if (a[0] == "bit") enc.encode_bit(m.bit_model(unum(a[1])), (U32)unum(a[2]));
        else if (a[0] == "sym") enc.encode_symbol(m.symbol_model(unum(a[1]), (U32)unum(a[2])), (U32)unum(a[3]));
        else if (a[0] == "bits") enc.write_bits((U32)unum(a[1]), (U32)unum(a[2]));
        else if (a[0] == "short") enc.write_short((U16)unum(a[1]));
        else if (a[0] == "int") enc.write_int((U32)unum(a[1]));
        else if (a[0] == "int64") enc.write_int64(unum(a[1]));
        else if (a[0] == "ic")
          m.compressor(unum(a[1]), (U32)unum(a[2]), (U32)unum(a[3]), true)
              ->compress((I32)num(a[4]), (I32)num(a[5]), (U32)unum(a[6]));
        else if (a[0] == "pattern8")
        {
          // With n=3, mul=5 and add=250 this writes 250, 255 and then (10+250)&0xFF = 4.
          U64 n = unum(a[1]), mul = unum(a[2]), add = unum(a[3]);
          for (U64 i = 0; i < n; i++) enc.write_bits(8, (U32)((mul * i + add) & 0xFF));
        }
        else if (a[0] == "bytes8")
          for (U8 b : from_hex(a[1])) enc.write_bits(8, b);
        else ADD_FAILURE() << "unknown operation " << a[0];
      }
    }
  }
  // done() flushes the coder's pending state into out, so the bytes are taken only afterwards.
  enc.done();
  return bytes_of(out);
}

// Decodes the operations from coded and checks every value (the first few
// mismatches are reported).
void decode_ops(const std::vector<VectorOp>& ops, const Bytes& coded, const std::string& name)
{
  ByteStreamInArrayLE in(coded.data(), (I64)coded.size());
  ArithmeticDecoder dec;
  // ASSERT_TRUE in a void function returns from it on failure.
  ASSERT_TRUE(dec.init(&in));
  RawModels<ArithmeticDecoder> m(&dec);
  // failures counts every mismatch, but only the first five are reported.
  int failures = 0;
  size_t index = 0;
  auto check = [&](U64 got, U64 want) {
    if (got != want && failures++ < 5)
      ADD_FAILURE() << name << ": operation " << index << " decoded " << got << ", coded was " << want;
  };
  try
  {
    for (const VectorOp& op : ops)
    {
      const std::vector<std::string>& a = op.args;
      // index advances once per repetition, so it is a position in the expanded sequence; a
      // pattern8 or bytes8 op counts as one index however many bytes it reads.
      for (U64 r = 0; r < op.repeat; r++, index++)
      {
        if (a[0] == "bit") check(dec.decode_bit(m.bit_model(unum(a[1]))), unum(a[2]));
        else if (a[0] == "sym") check(dec.decode_symbol(m.symbol_model(unum(a[1]), (U32)unum(a[2]))), unum(a[3]));
        else if (a[0] == "bits") check(dec.read_bits((U32)unum(a[1])), unum(a[2]));
        else if (a[0] == "short") check(dec.read_short(), unum(a[1]));
        else if (a[0] == "int") check(dec.read_int(), unum(a[1]));
        else if (a[0] == "int64") check(dec.read_int64(), unum(a[1]));
        else if (a[0] == "ic")
          check((U32)m.compressor(unum(a[1]), (U32)unum(a[2]), (U32)unum(a[3]), false)
                    ->decompress((I32)num(a[4]), (U32)unum(a[6])),
                (U32)(I32)num(a[5]));
        else if (a[0] == "pattern8")
        {
          U64 n = unum(a[1]), mul = unum(a[2]), add = unum(a[3]);
          for (U64 i = 0; i < n; i++) check(dec.read_bits(8), (mul * i + add) & 0xFF);
        }
        else if (a[0] == "bytes8")
          for (U8 b : from_hex(a[1])) check(dec.read_bits(8), b);
      }
    }
  }
  catch (int e)
  {
    // The decoder signals errors by throwing an int, 4711 for impossible raw values as the
    // CoderFacts tests show.
    ADD_FAILURE() << name << ": decoding threw " << e << " at operation " << index;
  }
}

// ------------------------------------------------------------ codec cases

std::unique_ptr<CompressedItemWriter> make_writer(const std::string& item, ArithmeticEncoder* enc)
{
  // Item names are NAME:version, and BYTE items add a byte count, so "BYTE:2:3" gives a version 2
  // BYTE writer for 3 bytes; an unknown name gives nullptr.
  if (item == "POINT10:1") return std::unique_ptr<CompressedItemWriter>(new CompressedItemWriter_POINT10_v1(enc));
  if (item == "POINT10:2") return std::unique_ptr<CompressedItemWriter>(new CompressedItemWriter_POINT10_v2(enc));
  if (item == "GPSTIME11:1") return std::unique_ptr<CompressedItemWriter>(new CompressedItemWriter_GPSTIME11_v1(enc));
  if (item == "GPSTIME11:2") return std::unique_ptr<CompressedItemWriter>(new CompressedItemWriter_GPSTIME11_v2(enc));
  if (item == "RGB12:1") return std::unique_ptr<CompressedItemWriter>(new CompressedItemWriter_RGB12_v1(enc));
  if (item == "RGB12:2") return std::unique_ptr<CompressedItemWriter>(new CompressedItemWriter_RGB12_v2(enc));
  if (item == "WAVEPACKET13:1")
    return std::unique_ptr<CompressedItemWriter>(new CompressedItemWriter_WAVEPACKET13_v1(enc));
  if (item.compare(0, 7, "BYTE:1:") == 0)
    return std::unique_ptr<CompressedItemWriter>(new CompressedItemWriter_BYTE_v1(enc, (U32)std::stoul(item.substr(7))));
  if (item.compare(0, 7, "BYTE:2:") == 0)
    return std::unique_ptr<CompressedItemWriter>(new CompressedItemWriter_BYTE_v2(enc, (U32)std::stoul(item.substr(7))));
  return nullptr;
}

// Must accept exactly the names make_writer accepts, because check_codec_case checks the layout
// against make_writer only before readers are made.
std::unique_ptr<CompressedItemReader> make_reader(const std::string& item, ArithmeticDecoder* dec)
{
  if (item == "POINT10:1") return std::unique_ptr<CompressedItemReader>(new CompressedItemReader_POINT10_v1(dec));
  if (item == "POINT10:2") return std::unique_ptr<CompressedItemReader>(new CompressedItemReader_POINT10_v2(dec));
  if (item == "GPSTIME11:1") return std::unique_ptr<CompressedItemReader>(new CompressedItemReader_GPSTIME11_v1(dec));
  if (item == "GPSTIME11:2") return std::unique_ptr<CompressedItemReader>(new CompressedItemReader_GPSTIME11_v2(dec));
  if (item == "RGB12:1") return std::unique_ptr<CompressedItemReader>(new CompressedItemReader_RGB12_v1(dec));
  if (item == "RGB12:2") return std::unique_ptr<CompressedItemReader>(new CompressedItemReader_RGB12_v2(dec));
  if (item == "WAVEPACKET13:1")
    return std::unique_ptr<CompressedItemReader>(new CompressedItemReader_WAVEPACKET13_v1(dec));
  if (item.compare(0, 7, "BYTE:1:") == 0)
    return std::unique_ptr<CompressedItemReader>(new CompressedItemReader_BYTE_v1(dec, (U32)std::stoul(item.substr(7))));
  if (item.compare(0, 7, "BYTE:2:") == 0)
    return std::unique_ptr<CompressedItemReader>(new CompressedItemReader_BYTE_v2(dec, (U32)std::stoul(item.substr(7))));
  return nullptr;
}

// Codes points[1..] after the raw points[0] as one chunk does: every item's
// writer started with the first point, then all items of every further point
// through the one encoder, in layout order.
Bytes encode_chunk(const VectorCase& c)
{
  ByteStreamOutArrayLE out;
  ArithmeticEncoder enc;
  std::vector<std::unique_ptr<CompressedItemWriter>> writers;
  for (const std::string& item : c.layout) writers.push_back(make_writer(item, &enc));
  U32 context = 0;
  // Writers are initialised with the raw first point before enc.init. Every point must have one
  // buffer per layout item, each large enough for its codec.
  for (size_t j = 0; j < writers.size(); j++) writers[j]->init(c.points[0][j].data(), context);
  enc.init(&out);
  for (size_t i = 1; i < c.points.size(); i++)
  {
    // The context is reset to 0 before every point, and decode_chunk does the same so both sides
    // agree.
    context = 0;
    for (size_t j = 0; j < writers.size(); j++) writers[j]->write(c.points[i][j].data(), context);
  }
  enc.done();
  return bytes_of(out);
}

// Decodes the coded bytes with our readers and compares every item. Each item
// buffer is filled with junk before the read, so a reader must produce the
// whole item.
void decode_chunk(const VectorCase& c, const Bytes& coded)
{
  // Builds the readers in the same order as encode_chunk and initialises them from points[0]
  // before dec.init, matching the writer side.
  ByteStreamInArrayLE in(coded.data(), (I64)coded.size());
  ArithmeticDecoder dec;
  std::vector<std::unique_ptr<CompressedItemReader>> readers;
  for (const std::string& item : c.layout) readers.push_back(make_reader(item, &dec));
  U32 context = 0;
  for (size_t j = 0; j < readers.size(); j++) readers[j]->init(c.points[0][j].data(), context);
  ASSERT_TRUE(dec.init(&in));
  try
  {
    for (size_t i = 1; i < c.points.size(); i++)
    {
      context = 0;
      for (size_t j = 0; j < readers.size(); j++)
      {
        // The 0xA5 fill makes any byte left unwritten by the reader show up as a mismatch.
        Bytes item(c.points[i][j].size(), 0xA5);
        readers[j]->read(item.data(), context);
        // The comparison is on hex strings so that a failure prints readable bytes; ASSERT_EQ
        // stops at the first bad item, since the adaptive decoder state after it can no longer be
        // compared.
        ASSERT_EQ(to_hex(item, 0, item.size()), to_hex(c.points[i][j], 0, item.size())) << c.name << ": point " << i << ", item " << c.layout[j];
      }
    }
  }
  catch (int e)
  {
    FAIL() << c.name << ": decoding threw " << e;
  }
}

// points[0] must exist because it is the init point. Every layout item is checked for a writer
// first, so make_writer's nullptr is never dereferenced, and decoding reads the oracle's coded
// bytes rather than ours.
void check_codec_case(const VectorCase& c)
{
  ASSERT_FALSE(c.points.empty()) << c.name;
  for (const std::string& item : c.layout)
  {
    ArithmeticEncoder enc;
    ASSERT_TRUE(make_writer(item, &enc) != nullptr) << "unknown item " << item;
  }
  const Bytes got = encode_chunk(c);
  EXPECT_TRUE(got == c.coded) << c.name << ": " << first_difference(got, c.coded);
  decode_chunk(c, c.coded);
}

// gtest appends this to the test name, so case names must be unique within a file and usable as
// gtest name parts.
std::string case_name(const testing::TestParamInfo<VectorCase>& info) { return info.param.name; }

// ------------------------------------------------------------------ tests

class GoldenCoder : public testing::TestWithParam<VectorCase>
{
};

// Checks both directions for one raw coder case: our encoder must reproduce the oracle's bytes,
// and our decoder must read the oracle's bytes back to the listed values.
TEST_P(GoldenCoder, EncoderBytesAndDecodedValues)
{
  const VectorCase& c = GetParam();
  const Bytes got = encode_ops(c.ops);
  EXPECT_TRUE(got == c.coded) << c.name << ": " << first_difference(got, c.coded);
  decode_ops(c.ops, c.coded, c.name);
}

// The vector file is read when gtest builds the parameter list, so a missing file yields no tests
// rather than a failure.
INSTANTIATE_TEST_SUITE_P(Vectors, GoldenCoder, testing::ValuesIn(load_vectors("coder_vectors.txt")), case_name);

class GoldenCodec : public testing::TestWithParam<VectorCase>
{
};

TEST_P(GoldenCodec, WriterBytesAndReaderItems) { check_codec_case(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Vectors, GoldenCodec, testing::ValuesIn(load_vectors("codec_vectors.txt")), case_name);

// The minimum counts, 20 coder cases and 30 codec cases, catch a truncated file as well as a
// missing one.
TEST(GoldenVectorFiles, AreThere)
{
  // an empty or missing file would silently instantiate no test
  EXPECT_GE(load_vectors("coder_vectors.txt").size(), 20u);
  EXPECT_GE(load_vectors("codec_vectors.txt").size(), 30u);
}

// Random chunks coded by the oracle at test time: every layout of the legacy
// items, steps, jumps between far GPS time bases, extreme integers.
TEST(GoldenDifferential, RandomChunksAgreeWithOracle)
{
  // Each seed asks the oracle for 24 random codec cases in the vector-file format and checks each
  // case like a golden one.
  for (int seed : {101, 202})
  {
    std::string name;
    FILE* f = platform::create_unique_file("/tmp/quorvane_oracle_", ".txt", &name);
    ASSERT_TRUE(f != nullptr);
    const std::string script = std::string(QUORVANE_SOURCE_DIR) + "/tests/fixtures/tnx_oracle.py";
    // The temporary file's descriptor is handed to the spawned oracle, which writes its cases into
    // it.
    pid_t pid = platform::spawn({QUORVANE_PYTHON, script, "random", std::to_string(seed), "24"}, -1, fileno(f));
    ASSERT_GT(pid, 0);
    int status = platform::wait_child(pid);
    // The file is closed only after the child exits, then read again by name through an ifstream.
    fclose(f);
    ASSERT_EQ(status, 0) << "oracle failed";
    std::ifstream in(name);
    std::vector<VectorCase> cases = parse_vectors(in);
    unlink(name.c_str());
    // A count other than 24 means the oracle's output was cut short or misparsed.
    ASSERT_EQ(cases.size(), 24u);
    for (const VectorCase& c : cases)
    {
      SCOPED_TRACE(c.name);
      check_codec_case(c);
      // Returns from the whole test at the first failing case, skipping the remaining cases and
      // seeds, so that one fault does not flood the output.
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
  }
}

// ----------------------------------------------------- byte-level facts

TEST(CoderFacts, ModelStartValuesAndDecoderTables)
{
  // A fresh bit model has the start values the oracle assumes: 4096 for bit_0_prob, counts of 1
  // and 2, and an update cycle of 4.
  ArithmeticBitModel bit;
  EXPECT_EQ(bit.bit_0_prob, 4096u);
  EXPECT_EQ(bit.bit_0_count, 1u);
  EXPECT_EQ(bit.bit_count, 2u);
  EXPECT_EQ(bit.update_cycle, 4u);
  EXPECT_EQ(bit.bits_until_update, 4u);

  struct Row
  {
    U32 symbols, table_size, table_shift;
  } rows[] = {{2, 0, 0}, {16, 0, 0}, {17, 8, 12}, {32, 8, 12}, {33, 16, 11}, {256, 64, 9}, {2048, 512, 6}};
  ArithmeticEncoder enc;
  ArithmeticDecoder dec;
  for (const Row& r : rows)
  {
    ArithmeticSymbolModel* d = dec.create_symbol_model(r.symbols);
    ArithmeticSymbolModel* e = enc.create_symbol_model(r.symbols);
    dec.init_symbol_model(d);
    enc.init_symbol_model(e);
    EXPECT_EQ(d->table_size, r.table_size) << r.symbols;
    EXPECT_EQ(d->table_shift, r.table_shift) << r.symbols;
    EXPECT_TRUE(d->decoder_table != nullptr) << "every decoding model has a decoder table";
    // Only the decoding side builds a decoder table; the encoder's model keeps a table_size of 0.
    EXPECT_TRUE(e->decoder_table == nullptr) << "an encoder's model has no decoder table";
    EXPECT_EQ(e->table_size, 0u);
    EXPECT_EQ(d->total_count, r.symbols);
    // For 256 symbols the first update cycle is (256+6)>>1 = 131.
    EXPECT_EQ(d->update_cycle, (r.symbols + 6) >> 1);
    EXPECT_EQ(d->symbols_until_update, (r.symbols + 6) >> 1);
    // For 256 symbols the scale is 0x800000, so distribution[1] = 0x800000>>16 = 128. Since
    // scale*k stays below 0x80000000 for every k under the symbol count, the U32 product cannot
    // overflow.
    const U32 scale = 0x80000000u / r.symbols;
    for (U32 k = 0; k < r.symbols; k++) ASSERT_EQ(d->distribution[k], (scale * k) >> 16) << r.symbols << " " << k;
    dec.destroy_symbol_model(d);
    enc.destroy_symbol_model(e);
  }
  // Counts of 0, 1 and 2049 are rejected, with init returning -1, while 2 and 2048 are accepted in
  // the rows above.
  for (U32 bad : {0u, 1u, 2049u})
  {
    ArithmeticSymbolModel m(bad, FALSE);
    EXPECT_EQ(m.init(), -1) << bad;
  }
}

TEST(CoderFacts, DecoderStartAndRawReadsOfJunk)
{
  EXPECT_FALSE(ArithmeticEncoder().init(nullptr));
  EXPECT_FALSE(ArithmeticDecoder().init(nullptr));

  // four bytes, the first most significant: value 0x12345678 over the full
  // length reads back 0x1234 as a short
  const Bytes start = {0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0};
  {
    ByteStreamInArrayLE in(start.data(), (I64)start.size());
    ArithmeticDecoder dec;
    ASSERT_TRUE(dec.init(&in));
    // Initialising the decoder consumes the first four bytes.
    EXPECT_EQ(in.tell(), 4);
    EXPECT_EQ(dec.read_short(), 0x1234);
  }
  {
    ByteStreamInArrayLE in(start.data(), (I64)start.size());
    ArithmeticDecoder dec;
    ASSERT_TRUE(dec.init(&in, FALSE));
    // Passing FALSE as the second argument leaves the stream untouched.
    EXPECT_EQ(in.tell(), 0) << "without really_init nothing is read";
  }
  // a value that no raw write can have produced throws 4711
  const Bytes junk(64, 0xFF);
  // The std::function member lets the different reads share one loop.
  struct Read
  {
    const char* what;
    std::function<void(ArithmeticDecoder&)> read;
  } reads[] = {{"read_short", [](ArithmeticDecoder& d) { d.read_short(); }},
               {"read_bits(8)", [](ArithmeticDecoder& d) { d.read_bits(8); }},
               {"read_bits(19)", [](ArithmeticDecoder& d) { d.read_bits(19); }},
               {"read_int", [](ArithmeticDecoder& d) { d.read_int(); }}};
  for (const Read& r : reads)
  {
    ByteStreamInArrayLE in(junk.data(), (I64)junk.size());
    ArithmeticDecoder dec;
    ASSERT_TRUE(dec.init(&in));
    // thrown stays 0 if the read returns normally, and the check against 4711 then fails.
    int thrown = 0;
    try
    {
      r.read(dec);
    }
    catch (int e)
    {
      thrown = e;
    }
    EXPECT_EQ(thrown, 4711) << r.what;
  }
}

TEST(CoderFacts, SymbolsFromJunkStayInsideTheModel)
{
  // 0xFF bytes put the code value above the interval; decoding must give
  // symbols of the alphabet or throw 4711 (or -1 at the end), never read
  // outside the decoder table
  const Bytes junk(4096, 0xFF);
  // The counts give the smallest nonzero table, 256 symbols, and the largest count allowed.
  for (U32 symbols : {17u, 256u, 2048u})
  {
    ByteStreamInArrayLE in(junk.data(), (I64)junk.size());
    ArithmeticDecoder dec;
    ASSERT_TRUE(dec.init(&in));
    ArithmeticSymbolModel* m = dec.create_symbol_model(symbols);
    dec.init_symbol_model(m);
    try
    {
      // 2000 decodes may run past the 4096 junk bytes, which is why -1 is also accepted below.
      for (int i = 0; i < 2000; i++) ASSERT_LT(dec.decode_symbol(m), symbols);
    }
    catch (int e)
    {
      EXPECT_TRUE(e == 4711 || e == -1) << e;
    }
    dec.destroy_symbol_model(m);
  }
}
} // namespace
