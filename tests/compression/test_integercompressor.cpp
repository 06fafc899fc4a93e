// The integer compressor: corrector classes and their symbols, folding of
// narrow values, and round trips of extreme integers.
#include <gtest/gtest.h>

#include "compression/integercompressor.hpp"

#include <random>
#include <vector>

namespace {

struct Event
{
  char kind;   // 'b' bit, 's' symbol, 'r' raw
  U32 size;    // bit: 2; symbol: the model's alphabet; raw: bit count
  U32 value;
};

struct Recorder : ArithmeticTrace
{
  std::vector<Event> ev;
  void on_bit(const ArithmeticBitModel*, U32 bit) override { ev.push_back({'b', 2, bit}); }
  void on_symbol(const ArithmeticSymbolModel* m, U32 s) override { ev.push_back({'s', m->symbols, s}); }
  void on_raw(U32 bits, U32 value) override { ev.push_back({'r', bits, value}); }
};

std::string describe(const std::vector<Event>& ev)
{
  std::string s;
  for (const Event& e : ev)
  {
    char t[48];
    snprintf(t, sizeof(t), "%s%c%u:%u", s.empty() ? "" : " ", e.kind, e.size, e.value);
    s += t;
  }
  return s;
}

TEST(IntegerCompressor, CorrectorClassesAndTheirSymbols)
{
  struct Row { U32 bits; I32 pred; I32 real; U32 k; const char* events; };
  const Row rows[] = {
    {32, 1000, 1000, 0, "s33:0 b2:0"},
    {32, 1000, 1001, 0, "s33:0 b2:1"},
    {32, 1000, 999, 1, "s33:1 s2:0"},
    {32, 1000, 1002, 1, "s33:1 s2:1"},
    {32, 0, -3, 2, "s33:2 s4:0"},              // class 2: -3 -2 | 3 4
    {32, 0, 4, 2, "s33:2 s4:3"},
    // class 20 with 8 high bits: the top 8 bits of c - 1 under the class-20
    // model, then 12 raw bits
    {32, 0, 600000, 20, "s33:20 s256:146 r12:1983"},
    {32, 0, I32_MIN, 32, "s33:32"},            // class 32: nothing but the class
    {32, I32_MAX, I32_MIN, 0, "s33:0 b2:1"},   // the difference wraps to +1
    // 16 bits: 100 against 65000 folds to the corrector 636 (class 10)
    {16, 65000, 100, 10, "s17:10 s256:158 r2:3"},
    // 8 bits: a stored -1 passed as 255 against 0 folds to -1
    {8, 0, 255, 1, "s9:1 s2:0"},
  };
  for (const Row& r : rows)
  {
    Recorder rec;
    ByteStreamOutArrayLE out;
    ArithmeticEncoder enc;
    IntegerCompressor ic(&enc, r.bits, 1, 8);
    ic.init_compressor();
    enc.init(&out);
    enc.set_trace(&rec);
    ic.compress(r.pred, r.real);
    enc.set_trace(nullptr);
    enc.done();
    EXPECT_EQ(ic.get_k(), r.k) << r.bits << " " << r.pred << " " << r.real;
    EXPECT_EQ(describe(rec.ev), r.events) << r.bits << " " << r.pred << " " << r.real;

    ByteStreamInArrayLE in(out.get_data(), out.get_size());
    ArithmeticDecoder dec;
    IntegerCompressor id(&dec, r.bits, 1, 8);
    id.init_decompressor();
    dec.init(&in);
    const I32 expected = (r.bits == 32) ? r.real : (I32)((U32)r.real & ((1U << r.bits) - 1));
    EXPECT_EQ(id.decompress(r.pred), expected);
    EXPECT_EQ(id.get_k(), r.k);
  }
}

TEST(IntegerCompressor, ExtremeAndRandomValuesRoundTripInEveryWidth)
{
  std::mt19937 rng(7);
  const I32 extremes[] = {0, 1, -1, 2, -2, 127, -128, 255, 256, 32767, -32768, 65535, 65536,
                          I32_MAX, I32_MIN, I32_MAX - 1, I32_MIN + 1, 0x40000000, -0x40000000};
  for (U32 bits : {1u, 8u, 16u, 20u, 31u, 32u})
  {
    const U32 mask = (bits == 32) ? 0xFFFFFFFFU : ((1U << bits) - 1);
    std::vector<std::pair<I32, I32>> pairs;
    for (I32 a : extremes) for (I32 b : extremes) pairs.push_back({a, b});
    for (int i = 0; i < 20000; i++)
    {
      const I32 pred = (I32)rng();
      I32 real = (rng() & 1) ? (I32)((U32)pred + (rng() % 2001) - 1000) : (I32)rng();
      pairs.push_back({pred, real});
    }
    // narrower widths code values of their own range predicted from values of that range
    for (auto& p : pairs)
    {
      if (bits < 32) { p.first = (I32)((U32)p.first & mask); p.second = (I32)((U32)p.second & mask); }
    }
    const U32 contexts = 3;
    ByteStreamOutArrayLE out;
    ArithmeticEncoder enc;
    IntegerCompressor ic(&enc, bits, contexts, 8);
    ic.init_compressor();
    enc.init(&out);
    for (size_t i = 0; i < pairs.size(); i++) ic.compress(pairs[i].first, pairs[i].second, i % contexts);
    enc.done();

    ByteStreamInArrayLE in(out.get_data(), out.get_size());
    ArithmeticDecoder dec;
    IntegerCompressor id(&dec, bits, contexts, 8);
    id.init_decompressor();
    dec.init(&in);
    for (size_t i = 0; i < pairs.size(); i++)
    {
      ASSERT_EQ(id.decompress(pairs[i].first, i % contexts), pairs[i].second) << bits << " " << i;
    }
  }
}

}  // namespace
