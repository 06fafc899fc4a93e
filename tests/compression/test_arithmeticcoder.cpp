// The range coder and its models: byte-level facts of the coded stream,
// vectors worked out by hand from the coding rules, carries through the ring
// buffer, decoder tables, and the refusal of impossible values.
#include <gtest/gtest.h>

#include "compression/arithmeticencoder.hpp"
#include "compression/arithmeticdecoder.hpp"

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

typedef std::vector<U8> Bytes;

// Runs body on a fresh encoder over a memory stream and returns the bytes.
Bytes encode(const std::function<void(ArithmeticEncoder&)>& body)
{
  ByteStreamOutArrayLE out;
  ArithmeticEncoder enc;
  EXPECT_TRUE(enc.init(&out));
  body(enc);
  enc.done();
  return Bytes(out.get_data(), out.get_data() + out.get_size());
}

std::string hex(const Bytes& b)
{
  std::string s;
  char t[4];
  for (size_t i = 0; i < b.size(); i++)
  {
    snprintf(t, sizeof(t), i ? " %02X" : "%02X", b[i]);
    s += t;
  }
  return s;
}

TEST(ArithmeticCoder, HandDerivedVectors)
{
  struct Case { const char* what; std::function<void(ArithmeticEncoder&)> body; const char* bytes; };
  const Case cases[] = {
    {"nothing coded", [](ArithmeticEncoder&) {}, "01 00 00 00"},
    {"bit 0", [](ArithmeticEncoder& e) { ArithmeticBitModel m; e.encode_bit(&m, 0); }, "01 00 00 00"},
    {"bit 1", [](ArithmeticEncoder& e) { ArithmeticBitModel m; e.encode_bit(&m, 1); }, "80 00 00 00"},
    {"bits 10110001", [](ArithmeticEncoder& e) {
       ArithmeticBitModel m;
       for (U32 b : {1, 0, 1, 1, 0, 0, 0, 1}) e.encode_bit(&m, b);
     }, "B0 33 00 00 00"},
    {"symbol 0 of 256", [](ArithmeticEncoder& e) {
       ArithmeticSymbolModel* m = e.create_symbol_model(256); e.init_symbol_model(m);
       e.encode_symbol(m, 0); e.destroy_symbol_model(m);
     }, "00 01 00 00 00"},
    {"symbol 255 of 256", [](ArithmeticEncoder& e) {
       ArithmeticSymbolModel* m = e.create_symbol_model(256); e.init_symbol_model(m);
       e.encode_symbol(m, 255); e.destroy_symbol_model(m);
     }, "FF 7F 00 00"},
    {"short 0x1234", [](ArithmeticEncoder& e) { e.write_short(0x1234); }, "12 33 EE 00 00 00"},
    {"32 bits 0xDEADBEEF", [](ArithmeticEncoder& e) { e.write_bits(32, 0xDEADBEEF); }, "BE EF 1F BD 22 00 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(encode(c.body)), c.bytes) << c.what;
}

}  // namespace

namespace {

// A plain model of write_short coding on an unbounded byte vector: the carry
// walks back through all bytes produced so far. It shares no code with the
// encoder's ring buffer.
Bytes reference_shorts(const std::vector<U16>& values)
{
  Bytes out;
  U32 base = 0, length = 0xFFFFFFFFU;
  for (U16 v : values)
  {
    const U32 before = base;
    length >>= 16;
    base += v * length;
    if (base < before)
    {
      size_t p = out.size() - 1;
      while (out[p] == 0xFF) out[p--] = 0;
      out[p]++;
    }
    while (length < (1U << 24))
    {
      out.push_back((U8)(base >> 24));
      base <<= 8;
      length <<= 8;
    }
  }
  // done(): length is 0xFFFF0000 here, above 2^25
  const U32 before = base;
  base += 1U << 24;
  if (base < before)
  {
    size_t p = out.size() - 1;
    while (out[p] == 0xFF) out[p--] = 0;
    out[p]++;
  }
  out.push_back((U8)(base >> 24));
  out.push_back(0);
  out.push_back(0);
  out.push_back(0);
  return out;
}

// Every write_short emits two bytes; repeating a value v emits FF FF, and a
// value above the repeated one makes the base wrap: a carry through the run.
std::vector<U16> carry_run_ending_at(size_t bytes_before_run, size_t run_words)
{
  std::vector<U16> v;
  for (size_t i = 0; i < bytes_before_run / 2; i++) v.push_back((U16)(0x3000 + (i * 7919) % 0x4000 + (i & 1)));
  v.push_back(0x5A5A);
  for (size_t i = 0; i < run_words; i++) v.push_back(0x5A5A);
  v.push_back(0x5A5B);
  v.push_back(0x1111);
  return v;
}

TEST(ArithmeticCoder, CarryThroughRunsOfFFAcrossRingAndBlockBoundaries)
{
  // runs of FF bytes that straddle the end of the 8192-byte ring (bytes 8192
  // and 16384) and the block boundary at 4096 in the ring's second pass (12288)
  for (size_t run_end : {8192u + 300u, 12288u + 300u, 16384u + 300u, 4096u + 200u})
  {
    const size_t run_words = 250;
    const std::vector<U16> values = carry_run_ending_at(run_end - 2 * run_words, run_words);
    const Bytes expected = reference_shorts(values);
    const Bytes got = encode([&](ArithmeticEncoder& e) { for (U16 v : values) e.write_short(v); });
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "run ending at " << run_end;
    // the carry cleared the run, also on both sides of the boundary
    const size_t boundary = run_end & ~(size_t)4095;
    for (size_t i = boundary - 4; i < boundary + 4; i++) EXPECT_EQ(got[i], 0) << run_end << " " << i;
    ByteStreamInArrayLE in(got.data(), (I64)got.size());
    ArithmeticDecoder dec;
    dec.init(&in);
    for (U16 v : values) ASSERT_EQ(dec.read_short(), v);
  }
}

TEST(ArithmeticCoder, TailIsOneByteAndThreeZerosOrTwoBytesAndTwoZeros)
{
  // length 2^32 - 1 > 2^25: base + 2^24 gives one byte, then three zeros
  EXPECT_EQ(hex(encode([](ArithmeticEncoder&) {})), "01 00 00 00");
  // write_bits(7, 0) leaves length (2^32 - 1) >> 7 = 2^25 - 1, not above 2^25:
  // base 0 + 2^23 gives the two bytes 00 80, then two zeros
  EXPECT_EQ(hex(encode([](ArithmeticEncoder& e) { e.write_bits(7, 0); })), "00 80 00 00");
}

TEST(ArithmeticCoder, DecoderTablesForDecodingModelsAndTheCodeValueBoundAboveSixteenSymbols)
{
  // table size and shift: the coarse table geometry that bounds the code
  // values of a sound stream (models of more than 16 symbols)
  struct Row { U32 symbols; U32 table_size; U32 table_shift; };
  const Row rows[] = {{2, 0, 0}, {16, 0, 0}, {17, 8, 12}, {32, 8, 12}, {33, 16, 11}, {256, 64, 9}, {2048, 512, 6}};
  ArithmeticDecoder dec;
  ArithmeticEncoder enc;
  for (const Row& r : rows)
  {
    ArithmeticSymbolModel* m = dec.create_symbol_model(r.symbols);
    ASSERT_EQ(m->init(), 0);
    EXPECT_EQ(m->table_size, r.table_size) << r.symbols;
    EXPECT_EQ(m->table_shift, r.table_shift) << r.symbols;
    EXPECT_NE(m->decoder_table, nullptr);
    dec.destroy_symbol_model(m);
    ArithmeticSymbolModel* e = enc.create_symbol_model(r.symbols);
    ASSERT_EQ(e->init(), 0);
    EXPECT_EQ(e->decoder_table, nullptr);
    enc.destroy_symbol_model(e);
  }
  for (U32 bad : {0u, 1u, 2049u})
  {
    ArithmeticSymbolModel m(bad, FALSE);
    EXPECT_EQ(m.init(), -1) << bad;
  }
}

TEST(ArithmeticCoder, DecoderTableGivesTheSymbolAndIntervalOfEveryCodeValue)
{
  // Models adapted to skewed symbols (so that some table cells hold several
  // symbol boundaries), then one symbol decoded at every value of
  // value / (length >> 15) from 0 to 2^15 at the start of a stream. The
  // symbol must be the last one whose distribution value is at most that
  // quotient, and the interval left behind must be the one the coding rules
  // give: the short read after it returns value / (length >> 16) of it.
  std::mt19937 rng(99);
  for (U32 symbols : {2u, 3u, 16u, 17u, 33u, 64u, 256u, 516u, 2048u})
  {
    ArithmeticDecoder adapt;
    ArithmeticSymbolModel* m = adapt.create_symbol_model(symbols);
    ASSERT_EQ(m->init(), 0);
    for (int i = 0; i < 40000; i++)
    {
      const U32 s = (rng() % 8) ? (rng() % (1 + symbols / 16)) : (rng() % symbols);
      m->symbol_count[s]++;
      if (--m->symbols_until_update == 0) m->update();
    }
    m->symbols_until_update = U32_MAX;   // the distribution stays as it is now
    BOOL multi = FALSE;
    U8 bytes[64];
    for (U32 dv = 0; dv <= 32768; dv++)
    {
      // value = dv * 131071 plus some remainder, at most 2^32 - 1
      const U64 v64 = (U64)dv * 131071 + (dv * 7919ULL) % 131071;
      const U32 value = (U32)(v64 > 0xFFFFFFFFULL ? 0xFFFFFFFFULL : v64);
      const U32 q = value / 131071;
      bytes[0] = (U8)(value >> 24); bytes[1] = (U8)(value >> 16); bytes[2] = (U8)(value >> 8); bytes[3] = (U8)value;
      for (int i = 4; i < 64; i++) bytes[i] = (U8)(i * 37 + dv);
      ByteStreamInArrayLE in(bytes, sizeof(bytes));
      ArithmeticDecoder dec;
      ASSERT_TRUE(dec.init(&in));
      // the plain search of the coding rules, and the interval after it
      U32 expected = 0;
      while (expected < m->last_symbol && m->distribution[expected + 1] <= q) expected++;
      const U32 L = 0xFFFFFFFFU >> 15;
      U32 v = value - m->distribution[expected] * L;
      U32 len = ((expected == m->last_symbol) ? 0xFFFFFFFFU : m->distribution[expected + 1] * L) - m->distribution[expected] * L;
      int next = 4;
      while (len < (1U << 24)) { v = (v << 8) | bytes[next++]; len <<= 8; }
      len >>= 16;
      const U32 expected_short = v / len;

      ASSERT_EQ(dec.decode_symbol(m), expected) << symbols << " symbols, quotient " << q;
      if (m->decoder_table[q >> m->search_shift] & 0x8000U) multi = TRUE;
      if (expected_short < 65536)
      {
        ASSERT_EQ(dec.read_short(), expected_short) << symbols << " symbols, quotient " << q;
      }
    }
    // the models above 16 symbols have cells with several boundaries
    if (symbols > 16)
    {
      EXPECT_TRUE(multi) << symbols;
    }
    adapt.destroy_symbol_model(m);
  }
}

TEST(ArithmeticCoder, ModelsKeepEverySymbolPossibleAfterHalving)
{
  ArithmeticEncoder probe;
  ArithmeticSymbolModel* sm = probe.create_symbol_model(40);
  probe.init_symbol_model(sm);
  ArithmeticBitModel bm;
  const int n = 200000;
  const Bytes b = encode([&](ArithmeticEncoder& e) {
    for (int i = 0; i < n; i++) { e.encode_symbol(sm, 7); e.encode_bit(&bm, 0); }
    e.encode_symbol(sm, 39);
    e.encode_symbol(sm, 0);
    e.encode_bit(&bm, 1);
  });
  // counts were halved (rounding up): never above the limit, never zero
  EXPECT_LE(sm->total_count, 32768u + (40 + 6) * 8);
  for (U32 k = 0; k < 40; k++) EXPECT_GE(sm->symbol_count[k], 1u);
  for (U32 k = 1; k < 40; k++) EXPECT_GT(sm->distribution[k], sm->distribution[k - 1]);
  // the bit model never reaches certainty
  EXPECT_LT(bm.bit_0_prob, 8192u);
  probe.destroy_symbol_model(sm);

  ByteStreamInArrayLE in(b.data(), (I64)b.size());
  ArithmeticDecoder dec;
  dec.init(&in);
  ArithmeticSymbolModel* dm = dec.create_symbol_model(40);
  dec.init_symbol_model(dm);
  ArithmeticBitModel dbm;
  for (int i = 0; i < n; i++)
  {
    ASSERT_EQ(dec.decode_symbol(dm), 7u);
    ASSERT_EQ(dec.decode_bit(&dbm), 0u);
  }
  EXPECT_EQ(dec.decode_symbol(dm), 39u);
  EXPECT_EQ(dec.decode_symbol(dm), 0u);
  EXPECT_EQ(dec.decode_bit(&dbm), 1u);
  dec.destroy_symbol_model(dm);
}

TEST(ArithmeticCoder, RawValuesAbove19BitsAreALowShortThenTheRest)
{
  struct Event { U32 bits, value; };
  struct Recorder : ArithmeticTrace
  {
    std::vector<Event> ev;
    void on_bit(const ArithmeticBitModel*, U32) override {}
    void on_symbol(const ArithmeticSymbolModel*, U32) override {}
    void on_raw(U32 bits, U32 value) override { ev.push_back({bits, value}); }
  };
  Recorder r;
  ByteStreamOutArrayLE out;
  ArithmeticEncoder enc;
  enc.set_trace(&r);
  enc.init(&out);
  enc.write_bits(19, 0x7FFFF);
  enc.write_bits(20, 0xABCDE);
  enc.write_bits(32, 0xDEADBEEF);
  enc.write_int(0x12345678);
  enc.write_int64(0x0102030405060708ULL);
  enc.done();
  const std::vector<std::pair<U32, U32>> expected = {
    {19, 0x7FFFF}, {16, 0xBCDE}, {4, 0xA}, {16, 0xBEEF}, {16, 0xDEAD}, {16, 0x5678}, {16, 0x1234},
    {16, 0x0708}, {16, 0x0506}, {16, 0x0304}, {16, 0x0102}};
  ASSERT_EQ(r.ev.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++)
  {
    EXPECT_EQ(r.ev[i].bits, expected[i].first) << i;
    EXPECT_EQ(r.ev[i].value, expected[i].second) << i;
  }
  ByteStreamInArrayLE in(out.get_data(), out.get_size());
  ArithmeticDecoder dec;
  dec.init(&in);
  EXPECT_EQ(dec.read_bits(19), 0x7FFFFu);
  EXPECT_EQ(dec.read_bits(20), 0xABCDEu);
  EXPECT_EQ(dec.read_bits(32), 0xDEADBEEFu);
  EXPECT_EQ(dec.read_int(), 0x12345678u);
  EXPECT_EQ(dec.read_int64(), 0x0102030405060708ULL);
}

TEST(ArithmeticCoder, RandomMixturesRoundTrip)
{
  // every kind of coded thing, interleaved, on models of many sizes
  std::mt19937 rng(12345);
  const U32 sizes[] = {2, 3, 5, 16, 17, 64, 128, 255, 256, 515, 516, 1024, 2048};
  for (int round = 0; round < 4; round++)
  {
    struct Op { int kind; U32 model; U32 bits; U64 value; };
    std::vector<Op> ops;
    for (int i = 0; i < 30000; i++)
    {
      Op op;
      op.kind = (int)(rng() % 6);
      op.model = rng() % 13;
      op.bits = 1 + rng() % 32;
      op.value = ((U64)rng() << 32) | rng();
      if (op.kind == 0) op.value &= 1;
      if (op.kind == 1)
      {
        // skewed symbols so that models adapt and update
        const U32 s = sizes[op.model];
        op.value = (rng() % 4) ? (op.value % (1 + s / 8)) : (op.value % s);
      }
      if (op.kind == 2) op.value &= (op.bits == 32) ? 0xFFFFFFFFULL : ((1ULL << op.bits) - 1);
      if (op.kind == 3) op.value &= 0xFFFF;
      if (op.kind == 4) op.value &= 0xFFFFFFFFULL;
      ops.push_back(op);
    }
    ArithmeticEncoder enc;
    std::vector<ArithmeticSymbolModel*> em;
    for (U32 s : sizes) { em.push_back(enc.create_symbol_model(s)); enc.init_symbol_model(em.back()); }
    ArithmeticBitModel ebm;
    const Bytes b = encode([&](ArithmeticEncoder& e) {
      for (const Op& op : ops)
      {
        switch (op.kind)
        {
        case 0: e.encode_bit(&ebm, (U32)op.value); break;
        case 1: e.encode_symbol(em[op.model], (U32)op.value); break;
        case 2: e.write_bits(op.bits, (U32)op.value); break;
        case 3: e.write_short((U16)op.value); break;
        case 4: e.write_int((U32)op.value); break;
        default: e.write_int64(op.value); break;
        }
      }
    });
    for (ArithmeticSymbolModel* m : em) enc.destroy_symbol_model(m);

    ByteStreamInArrayLE in(b.data(), (I64)b.size());
    ArithmeticDecoder dec;
    ASSERT_TRUE(dec.init(&in));
    std::vector<ArithmeticSymbolModel*> dm;
    for (U32 s : sizes) { dm.push_back(dec.create_symbol_model(s)); dec.init_symbol_model(dm.back()); }
    ArithmeticBitModel dbm;
    for (size_t i = 0; i < ops.size(); i++)
    {
      const Op& op = ops[i];
      U64 got = 0;
      switch (op.kind)
      {
      case 0: got = dec.decode_bit(&dbm); break;
      case 1: got = dec.decode_symbol(dm[op.model]); break;
      case 2: got = dec.read_bits(op.bits); break;
      case 3: got = dec.read_short(); break;
      case 4: got = dec.read_int(); break;
      default: got = dec.read_int64(); break;
      }
      ASSERT_EQ(got, op.value) << "op " << i << " kind " << op.kind;
    }
    // the decoder's reads stayed inside the coded stream
    EXPECT_LE(in.tell(), (I64)b.size());
    for (ArithmeticSymbolModel* m : dm) dec.destroy_symbol_model(m);
  }
}

TEST(ArithmeticCoder, ImpossibleValuesThrow4711AndTheEndOfDataThrowsMinusOne)
{
  U8 junk[256];
  memset(junk, 0xFF, sizeof(junk));
  auto thrown = [&](const std::function<void(ArithmeticDecoder&)>& f) {
    ByteStreamInArrayLE in(junk, sizeof(junk));
    ArithmeticDecoder dec;
    dec.init(&in);
    try { for (int i = 0; i < 4; i++) f(dec); } catch (int e) { return e; }
    return 0;
  };
  EXPECT_EQ(thrown([](ArithmeticDecoder& d) { d.read_short(); }), 4711);
  EXPECT_EQ(thrown([](ArithmeticDecoder& d) { d.read_bits(5); }), 4711);
  EXPECT_EQ(thrown([](ArithmeticDecoder& d) { d.read_int64(); }), 4711);
  // a code value beyond the interval would index past a decoder table
  EXPECT_EQ(thrown([](ArithmeticDecoder& d) {
    ArithmeticSymbolModel* m = d.create_symbol_model(256);
    d.init_symbol_model(m);
    try { for (int i = 0; i < 50; i++) d.decode_symbol(m); } catch (...) { d.destroy_symbol_model(m); throw; }
    d.destroy_symbol_model(m);
  }), 4711);
  // models without a table decode some symbol; reading on runs out of bytes
  EXPECT_EQ(thrown([](ArithmeticDecoder& d) {
    ArithmeticSymbolModel* m = d.create_symbol_model(16);
    d.init_symbol_model(m);
    try { for (int i = 0; i < 1000000; i++) ASSERT_LT(d.decode_symbol(m), 16u); }
    catch (...) { d.destroy_symbol_model(m); throw; }
    d.destroy_symbol_model(m);
  }), -1);

  ByteStreamInArrayLE three(junk, 3);
  ArithmeticDecoder dec;
  EXPECT_FALSE(dec.init(nullptr));
  try { dec.init(&three); FAIL(); } catch (int e) { EXPECT_EQ(e, -1); }
}

}  // namespace
