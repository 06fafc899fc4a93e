// The item codecs of the legacy point layouts: round trips of realistic,
// random and extreme records, the symbols that the worked cases code, and
// small coded vectors worked out from the coding rules.
#include <gtest/gtest.h>

#include "codec_harness.hpp"
#include "compression/compresseditem_point10.hpp"
#include "compression/compresseditem_gpstime11.hpp"
#include "compression/compresseditem_rgb12.hpp"
#include "compression/compresseditem_wavepacket13.hpp"
#include "compression/compresseditem_byte.hpp"
#include "compression/returntables.hpp"

#include <cmath>
#include <cstring>
#include <random>

namespace {

template <class W, class R>
LegacyCodec codec_of()
{
  return {[](ArithmeticEncoder* e) -> CompressedItemWriter* { return new W(e); },
          [](ArithmeticDecoder* d) -> CompressedItemReader* { return new R(d); }};
}

template <class W, class R>
LegacyCodec byte_codec_of(U32 n)
{
  return {[n](ArithmeticEncoder* e) -> CompressedItemWriter* { return new W(e, n); },
          [n](ArithmeticDecoder* d) -> CompressedItemReader* { return new R(d, n); }};
}

const LegacyCodec POINT10_v1 = codec_of<CompressedItemWriter_POINT10_v1, CompressedItemReader_POINT10_v1>();
const LegacyCodec POINT10_v2 = codec_of<CompressedItemWriter_POINT10_v2, CompressedItemReader_POINT10_v2>();
const LegacyCodec GPSTIME11_v1 = codec_of<CompressedItemWriter_GPSTIME11_v1, CompressedItemReader_GPSTIME11_v1>();
const LegacyCodec GPSTIME11_v2 = codec_of<CompressedItemWriter_GPSTIME11_v2, CompressedItemReader_GPSTIME11_v2>();
const LegacyCodec RGB12_v1 = codec_of<CompressedItemWriter_RGB12_v1, CompressedItemReader_RGB12_v1>();
const LegacyCodec RGB12_v2 = codec_of<CompressedItemWriter_RGB12_v2, CompressedItemReader_RGB12_v2>();
const LegacyCodec WAVEPACKET13_v1 = codec_of<CompressedItemWriter_WAVEPACKET13_v1, CompressedItemReader_WAVEPACKET13_v1>();

struct P10
{
  I32 X = 0, Y = 0, Z = 0;
  U16 intensity = 0;
  U8 bits = 0x09, cls = 2;
  I8 scan = 0;
  U8 user = 0;
  U16 psid = 1;
  Bytes bytes() const
  {
    Bytes b(20);
    memcpy(&b[0], &X, 4); memcpy(&b[4], &Y, 4); memcpy(&b[8], &Z, 4); memcpy(&b[12], &intensity, 2);
    b[14] = bits; b[15] = cls; memcpy(&b[16], &scan, 1); b[17] = user; memcpy(&b[18], &psid, 2);
    return b;
  }
};

Bytes f64_bytes(F64 v) { Bytes b(8); memcpy(b.data(), &v, 8); return b; }
Bytes i64_bytes(I64 v) { Bytes b(8); memcpy(b.data(), &v, 8); return b; }
Bytes rgb_bytes(U16 r, U16 g, U16 b)
{
  Bytes o(6);
  memcpy(&o[0], &r, 2); memcpy(&o[2], &g, 2); memcpy(&o[4], &b, 2);
  return o;
}
Bytes wave_bytes(U8 index, U64 offset, U32 size, U32 loc, U32 x, U32 y, U32 z)
{
  Bytes o(29);
  o[0] = index;
  memcpy(&o[1], &offset, 8); memcpy(&o[9], &size, 4); memcpy(&o[13], &loc, 4);
  memcpy(&o[17], &x, 4); memcpy(&o[21], &y, 4); memcpy(&o[25], &z, 4);
  return o;
}

void expect_round_trip(const LegacyCodec& codec, const std::vector<Bytes>& records, const char* what)
{
  // several chunk lengths, as the frame would cut the sequence (the short
  // ones on a prefix: every chunk start re-initialises all models)
  for (size_t chunk : {records.size(), (size_t)1, (size_t)2, (size_t)7, (size_t)1000})
  {
    const std::vector<Bytes> part(records.begin(), records.begin() + (chunk < 10 ? std::min<size_t>(records.size(), 150) : records.size()));
    const std::vector<Bytes> back = round_trip_chunks(codec, part, chunk);
    ASSERT_EQ(back.size(), part.size());
    for (size_t i = 0; i < part.size(); i++)
    {
      ASSERT_TRUE(back[i] == part[i]) << what << ": chunk length " << chunk << ", record " << i
                                      << ": got " << hex(back[i]) << " expected " << hex(part[i]);
    }
  }
}

// ---------------------------------------------------------------- data

std::vector<Bytes> point10_realistic(std::mt19937& rng, int n)
{
  std::vector<Bytes> v;
  P10 p;
  p.X = 50000000; p.Y = 600000000; p.Z = 12000;
  I32 terrain = 12000;
  for (int i = 0; i < n; i++)
  {
    const int returns = 1 + (int)(rng() % 3);
    p.X += 30 + (I32)(rng() % 7);
    p.Y += (I32)(rng() % 5) - 2;
    terrain += (I32)(rng() % 21) - 10;
    p.scan = (I8)(-20 + (i / 40) % 40);
    p.psid = (U16)(17 + i / 5000);
    for (int r = 1; r <= returns && (int)v.size() < n; r++)
    {
      p.bits = (U8)(r | (returns << 3) | ((i / 300) % 2 ? 0x40 : 0) | (i % 600 == 0 ? 0x80 : 0));
      p.Z = terrain + (r < returns ? 1500 + (I32)(rng() % 800) : (I32)(rng() % 30));
      p.intensity = (U16)(r == returns ? 300 + rng() % 200 : 40 + rng() % 90);
      p.cls = (r == returns) ? 2 : 1;
      p.user = (U8)(rng() % 50 == 0 ? rng() : 0);
      v.push_back(p.bytes());
    }
  }
  return v;
}

std::vector<Bytes> random_records(std::mt19937& rng, int n, size_t size)
{
  std::vector<Bytes> v;
  for (int i = 0; i < n; i++)
  {
    Bytes b(size);
    for (U8& c : b) c = (U8)rng();
    v.push_back(b);
  }
  return v;
}

std::vector<Bytes> point10_extremes()
{
  std::vector<Bytes> v;
  const I32 ext[] = {I32_MIN, I32_MAX, 0, -1, 1, I32_MIN + 1, I32_MAX - 1};
  P10 p;
  for (I32 a : ext) for (I32 b : ext)
  {
    p.X = a; p.Y = b; p.Z = (I32)((U32)a ^ (U32)b);
    p.intensity = (U16)(a & 0xFFFF);
    p.bits = (U8)b;
    p.cls = (U8)(a >> 24);
    p.scan = (I8)(a == I32_MIN ? -128 : 127);
    p.user = (U8)(b >> 8);
    p.psid = (U16)(b & 0xFFFF);
    v.push_back(p.bytes());
  }
  return v;
}

// ---------------------------------------------------------------- POINT10

TEST(Point10Codec, RoundTrips)
{
  std::mt19937 rng(42);
  const std::vector<Bytes> realistic = point10_realistic(rng, 5000);
  const std::vector<Bytes> random = random_records(rng, 3000, 20);
  const std::vector<Bytes> extremes = point10_extremes();
  for (const LegacyCodec* c : {&POINT10_v1, &POINT10_v2})
  {
    const char* name = (c == &POINT10_v1) ? "v1" : "v2";
    expect_round_trip(*c, realistic, name);
    expect_round_trip(*c, random, name);
    expect_round_trip(*c, extremes, name);
  }
  // realistic flight lines compress well below their raw size
  EXPECT_LT(encode_items(POINT10_v2, realistic).size(), realistic.size() * 20 / 3);
}

TEST(Point10Codec, VersionTwoCodedVectors)
{
  // coded bytes after the raw first point; X, Y, Z of the first point 0,
  // bit byte 0x09, classification 2, user data 0, scan angle 0, source ID 1
  P10 a, b;
  EXPECT_EQ(hex(encode_items(POINT10_v2, {a.bytes(), b.bytes()})), "00 00 00 01 00 00 00");
  a.intensity = b.intensity = 100;
  EXPECT_EQ(hex(encode_items(POINT10_v2, {a.bytes(), b.bytes()})), "41 D3 DE 9C 01 00 00 00");
  a.intensity = b.intensity = 0;
  b.X = 1; b.Y = -1; b.Z = 1234;
  EXPECT_EQ(hex(encode_items(POINT10_v2, {a.bytes(), b.bytes()})), "00 10 0B 40 94 00 00 00");
  // intensity 100 then 0: the writer compares with the per-return last
  // intensity (0 at a chunk start), so it codes exactly what (0, 0) codes
  P10 c, d;
  c.intensity = 100;
  const Bytes coded = encode_items(POINT10_v2, {c.bytes(), d.bytes()});
  EXPECT_EQ(hex(coded), "00 00 00 01 00 00 00");
  // and the reader must give the second point intensity 0, not 100
  const std::vector<Bytes> back = decode_items(POINT10_v2, c.bytes(), coded, 2);
  EXPECT_TRUE(back[1] == d.bytes()) << hex(back[1]);
}

TEST(Point10Codec, WorkedSymbols)
{
  // version 1: an equal second point codes three zero differences and mask 0
  {
    TraceRecorder t;
    P10 a;
    a.X = 5; a.Y = 6; a.Z = 7; a.intensity = 9;
    encode_items(POINT10_v1, {a.bytes(), a.bytes()}, &t);
    ASSERT_EQ(t.ev.size(), 7u);
    for (int i = 0; i < 6; i++) EXPECT_EQ(t.ev[i].value, 0u);
    EXPECT_EQ(t.symbols_of(64), std::vector<U32>{0});
  }
  // version 2: scan angle rank 127 to -128 codes the symbol 1
  {
    TraceRecorder t;
    P10 a, b;
    a.scan = 127; b.scan = -128;
    encode_items(POINT10_v2, {a.bytes(), b.bytes()}, &t);
    EXPECT_EQ(t.symbols_of(64), std::vector<U32>{4});
    EXPECT_EQ(t.symbols_of(256), std::vector<U32>{1});
  }
  // version 2: the first coded Z is predicted from 0, not from the first point
  {
    TraceRecorder t;
    P10 a;
    a.Z = 1000;
    encode_items(POINT10_v2, {a.bytes(), a.bytes()}, &t);
    // Z: class of the corrector 1000 is 10
    std::vector<U32> z_classes = t.symbols_of(33);
    ASSERT_EQ(z_classes.size(), 3u);
    EXPECT_EQ(z_classes[2], 10u);
  }
}

TEST(Point10Codec, RunningMedianTogglesOnlyWhenTheNewValueGoesToTheOtherSide)
{
  // adds below the median keep the high side active; only an add at or above
  // the median (in the high state) or at or below it (in the low state) toggles
  RunningMedian5 m;
  const I32 adds[] = {-5, -3, -1, 10, 20, 7, -100};
  const I32 expected[][6] = {
    {-5, 0, 0, 0, 0, 1}, {-5, -3, 0, 0, 0, 1}, {-5, -3, -1, 0, 0, 1}, {-5, -3, -1, 0, 10, 0},
    {-3, -1, 0, 10, 20, 0}, {-1, 0, 7, 10, 20, 0}, {-100, 0, 7, 10, 20, 1}};
  for (int i = 0; i < 7; i++)
  {
    m.add(adds[i]);
    const I32 got[6] = {m.a, m.b, m.c, m.d, m.e, m.high};
    for (int k = 0; k < 6; k++) EXPECT_EQ(got[k], expected[i][k]) << "after add " << i << ", value " << k;
    EXPECT_EQ(m.get(), expected[i][2]);
  }
}

TEST(Point10Codec, ReturnTables)
{
  // a bit byte of 0 (n = 0, r = 0) selects return map 15 and level 0
  EXPECT_EQ(number_return_map[0][0], 15);
  EXPECT_EQ(number_return_level[0][0], 0);
  // checksums of the transcribed tables
  U32 s8 = 0, s16 = 0;
  for (int n = 0; n < 8; n++) for (int r = 0; r < 8; r++) s8 = s8 * 31 + number_return_map[n][r];
  for (int n = 0; n < 16; n++) for (int r = 0; r < 16; r++) s16 = s16 * 31 + number_return_map_6ctx[n][r];
  EXPECT_EQ(s8, 243122605u);
  EXPECT_EQ(s16, 1265941529u);
  for (int n = 0; n < 16; n++)
  {
    for (int r = 0; r < 16; r++)
    {
      EXPECT_EQ(number_return_level_8ctx[n][r], std::min(std::abs(n - r), 7));
      if (n < 8 && r < 8)
      {
        EXPECT_EQ(number_return_level[n][r], std::abs(n - r));
      }
    }
  }
}

// ---------------------------------------------------------------- GPSTIME11

std::vector<Bytes> gps_realistic(std::mt19937& rng, int n)
{
  // pulses every 5 microseconds, up to three returns per pulse sharing a time,
  // occasional gaps, and jumps between far-apart time bases (adjusted standard
  // time, week seconds, negative times)
  std::vector<Bytes> v;
  const F64 bases[] = {3.5e8, 123456.789, -2.5e7, 4.0e5, 3.5e8 + 2000.0};
  F64 t = bases[0];
  for (int i = 0; (int)v.size() < n; i++)
  {
    if (i % 700 == 699) t = bases[(i / 700) % 5] + (F64)i * 1e-5;
    else if (rng() % 97 == 0) t += 0.01 * (1 + rng() % 5);
    else t += 5e-6;
    const int returns = 1 + (int)(rng() % 3);
    for (int r = 0; r < returns; r++) v.push_back(f64_bytes(t));
  }
  v.resize(n);
  return v;
}

std::vector<Bytes> gps_interleaved(int n)
{
  // two, then five far-apart sequences visited in turn
  std::vector<Bytes> v;
  for (int i = 0; i < n; i++)
  {
    const int k = (i < n / 2) ? (i % 2) : (i % 5);
    v.push_back(f64_bytes(1.0e3 * std::pow(10.0, k) + i * 1e-4));
  }
  return v;
}

std::vector<Bytes> gps_extremes()
{
  std::vector<Bytes> v;
  const I64 p[] = {0, 1, -1, I64_MIN, I64_MAX, 0x7FF8000000000000LL /* NaN */, (I64)0x8000000000000000ULL,
                   0x100000000LL, 0xFFFFFFFFLL, 0x80000000LL, 0x7FFFFFFFLL, -0x80000000LL, -0x80000001LL};
  for (I64 a : p) for (I64 b : p) { v.push_back(i64_bytes(a)); v.push_back(i64_bytes(b)); }
  // differences that are multiples of the last one, to reach every multiplier
  I64 t = 1000000;
  for (I64 m : {1, 1, 2, 3, 9, 10, 49, 50, 499, 500, 508, 509, 600, 0, -1, -3, -9, -10, -20, -700, 1, 1})
  {
    for (int r = 0; r < 6; r++)
    {
      t += m * 1000;
      v.push_back(i64_bytes(t));
    }
  }
  return v;
}

TEST(GpsTime11Codec, RoundTrips)
{
  std::mt19937 rng(5);
  const std::vector<Bytes> realistic = gps_realistic(rng, 6000);
  const std::vector<Bytes> interleaved = gps_interleaved(2000);
  const std::vector<Bytes> extremes = gps_extremes();
  const std::vector<Bytes> random = random_records(rng, 500, 8);
  for (const LegacyCodec* c : {&GPSTIME11_v1, &GPSTIME11_v2})
  {
    const char* name = (c == &GPSTIME11_v1) ? "v1" : "v2";
    expect_round_trip(*c, realistic, name);
    expect_round_trip(*c, interleaved, name);
    expect_round_trip(*c, extremes, name);
    expect_round_trip(*c, random, name);
  }
  // version 2 codes interleaved sequences much smaller than version 1
  EXPECT_LT(encode_items(GPSTIME11_v2, interleaved).size() * 2, encode_items(GPSTIME11_v1, interleaved).size());
}

TEST(GpsTime11Codec, MultiplierRounding)
{
  // the F64 quotient rounded half away from zero; single precision would round
  // 2^24 + 1 over 2 (8388608.5) to 8388608 and break the tie the other way
  EXPECT_EQ(gpstime_multiplier(10, 4), 3);        // 2.5 -> 3
  EXPECT_EQ(gpstime_multiplier(-10, 4), -3);      // -2.5 -> -3
  EXPECT_EQ(gpstime_multiplier(9, 4), 2);         // 2.25 -> 2
  EXPECT_EQ(gpstime_multiplier(-9, 4), -2);
  EXPECT_EQ(gpstime_multiplier(16777217, 2), 8388609);
  EXPECT_EQ(gpstime_multiplier(I32_MIN, -1), 2147483648LL);  // no I32 overflow
}

TEST(GpsTime11Codec, WorkedSymbols)
{
  const I64 D = 1000;
  auto times = [](std::initializer_list<I64> list) {
    std::vector<Bytes> v;
    for (I64 t : list) v.push_back(i64_bytes(t));
    return v;
  };
  // unchanged times: one symbol per point
  {
    TraceRecorder t1, t2;
    encode_items(GPSTIME11_v1, times({5, 5, 5 + D, 5 + D}), &t1);
    EXPECT_EQ(t1.symbols_of(3), (std::vector<U32>{0, 1}));
    EXPECT_EQ(t1.symbols_of(512), std::vector<U32>{511});
    encode_items(GPSTIME11_v2, times({5, 5, 5 + D, 5 + D}), &t2);
    EXPECT_EQ(t2.symbols_of(6), (std::vector<U32>{0, 1}));
    EXPECT_EQ(t2.symbols_of(516), std::vector<U32>{511});
  }
  // version 1: ten times the last difference is multiplier 10 (its prediction
  // 10 D leaves the corrector 0); a negative quotient is multiplier 0
  {
    TraceRecorder t;
    encode_items(GPSTIME11_v1, times({0, D, D + 10 * D, D + 10 * D - 3 * D}), &t);
    EXPECT_EQ(t.symbols_of(512), (std::vector<U32>{10, 0}));
    EXPECT_EQ(t.symbols_of(33)[1], 0u);
  }
  // version 2: -3 D is the symbol 503 with the prediction -3 D; -20 D is the
  // symbol 510 with the prediction -10 D (corrector -10 D = -10000, class 14)
  {
    TraceRecorder t;
    encode_items(GPSTIME11_v2, times({0, D, D - 3 * D}), &t);
    EXPECT_EQ(t.symbols_of(516), std::vector<U32>{503});
    EXPECT_EQ(t.symbols_of(33), (std::vector<U32>{10, 0}));
  }
  {
    TraceRecorder t;
    encode_items(GPSTIME11_v2, times({0, D, D - 20 * D}), &t);
    EXPECT_EQ(t.symbols_of(516), std::vector<U32>{510});
    EXPECT_EQ(t.symbols_of(33), (std::vector<U32>{10, 14}));
  }
  // version 2: multiplier 1 keeps the last difference: after a step of 1.4 D
  // (multiplier 1) a step of D is still predicted from D (corrector 0); had
  // the step of 1.4 D replaced it, the corrector would be -0.4 D (class 9)
  {
    TraceRecorder t;
    encode_items(GPSTIME11_v2, times({0, D, D + 1400, D + 1400 + D}), &t);
    EXPECT_EQ(t.symbols_of(516), (std::vector<U32>{1, 1}));
    EXPECT_EQ(t.symbols_of(33), (std::vector<U32>{10, 9, 0}));
  }
  // version 2: two interleaved sequences far apart switch with 3..5 (after a
  // zero difference) or 513..515 instead of coding a full time
  {
    const I64 A = (I64)1 << 36, B = (I64)1 << 40;
    TraceRecorder t;
    encode_items(GPSTIME11_v2, times({A, A + D, B, A + 2 * D, B + D, A + 3 * D, B + 2 * D}), &t);
    // A+D: 0-diff 1; B: new sequence 512; A+2D: from B (difference 0) the
    // switch by 3 (symbol 5) to A, then multiplier 1; B+D: switch 513, then
    // 0-diff 1; A+3D: switch 515, multiplier 1; B+2D: switch 513, multiplier 1
    EXPECT_EQ(t.symbols_of(6), (std::vector<U32>{1, 5, 1}));
    EXPECT_EQ(t.symbols_of(516), (std::vector<U32>{512, 1, 513, 515, 1, 513, 1}));
  }
  // the fifth distinct sequence replaces the slots in round-robin order: after
  // sequences S0 (start), S1, S2, S3, S4 the slot of S0 holds S4; S1 is still
  // reached by a switch (513), S0 needs a new sequence (512)
  {
    const I64 S[5] = {(I64)1 << 40, (I64)2 << 40, (I64)3 << 40, (I64)4 << 40, (I64)5 << 40};
    TraceRecorder t;
    encode_items(GPSTIME11_v2, times({S[0], S[1], S[2], S[3], S[4], S[4] + 1, S[1] + 1, S[0] + 1}), &t);
    EXPECT_EQ(t.symbols_of(6), (std::vector<U32>{2, 2, 2, 2, 1, 1}));
    EXPECT_EQ(t.symbols_of(516), (std::vector<U32>{513, 512}));
  }
}

// ---------------------------------------------------------------- RGB12

std::vector<Bytes> rgb_realistic(std::mt19937& rng, int n)
{
  std::vector<Bytes> v;
  I32 r = 20000, g = 25000, b = 18000;
  for (int i = 0; i < n; i++)
  {
    if (i % 10 == 0) { r = (I32)(rng() % 65536); g = r + (I32)(rng() % 4000) - 2000; b = r - (I32)(rng() % 3000); }
    r += (I32)(rng() % 513) - 256; g += (I32)(rng() % 513) - 256; b += (I32)(rng() % 513) - 256;
    auto c = [](I32 x) { return (U16)(x < 0 ? 0 : (x > 65535 ? 65535 : x)); };
    if (i % 50 < 10) v.push_back(rgb_bytes(c(r), c(r), c(r)));          // grey
    else if (i % 50 < 20) v.push_back(rgb_bytes((U16)(c(r) & 0xFF00), (U16)(c(g) & 0xFF00), (U16)(c(b) & 0xFF00)));  // 8-bit scaled
    else v.push_back(rgb_bytes(c(r), c(g), c(b)));
  }
  return v;
}

TEST(Rgb12Codec, RoundTrips)
{
  std::mt19937 rng(77);
  const std::vector<Bytes> realistic = rgb_realistic(rng, 4000);
  const std::vector<Bytes> random = random_records(rng, 2000, 6);
  std::vector<Bytes> extremes;
  for (U16 a : {0, 255, 256, 65535, 65280, 1}) for (U16 b : {0, 65535, 128, 32768})
  {
    extremes.push_back(rgb_bytes(a, b, a));
    extremes.push_back(rgb_bytes(b, a, (U16)(a ^ b)));
  }
  for (const LegacyCodec* c : {&RGB12_v1, &RGB12_v2})
  {
    const char* name = (c == &RGB12_v1) ? "v1" : "v2";
    expect_round_trip(*c, realistic, name);
    expect_round_trip(*c, random, name);
    expect_round_trip(*c, extremes, name);
  }
}

TEST(Rgb12Codec, GreyColoursCodeOnlyRed)
{
  TraceRecorder t;
  encode_items(RGB12_v2, {rgb_bytes(100, 100, 100), rgb_bytes(0x1234, 0x1234, 0x1234)}, &t);
  // bits 0..5 all changed, bit 6 (not grey) clear; only the two red symbols
  EXPECT_EQ(t.symbols_of(128), std::vector<U32>{0x3F});
  EXPECT_EQ(t.symbols_of(256), (std::vector<U32>{(0x34 - 100) & 0xFF, 0x12}));
  TraceRecorder u;
  encode_items(RGB12_v2, {rgb_bytes(100, 100, 100), rgb_bytes(100, 101, 100)}, &u);
  EXPECT_EQ(u.symbols_of(128), std::vector<U32>{0x44});
  // green low 101 predicted from clamp(0 + 100): correction 1
  EXPECT_EQ(u.symbols_of(256), std::vector<U32>{1});
}

// ---------------------------------------------------------------- WAVEPACKET13

TEST(WavePacket13Codec, RoundTripsAndOffsetSymbols)
{
  std::mt19937 rng(3);
  std::vector<Bytes> realistic;
  U64 offset = 60000000000ULL;
  U32 size = 256;
  for (int i = 0; i < 3000; i++)
  {
    if (i % 100 == 99) size = 128 + rng() % 512;
    if (i % 500 == 499) offset += 5000000000ULL;       // a jump beyond 2^31
    else if (i % 7 != 3) offset += size;
    else offset += rng() % 10000;
    const F32 loc = 1000.0f + (F32)(rng() % 1000) * 0.25f;
    U32 locb; memcpy(&locb, &loc, 4);
    realistic.push_back(wave_bytes((U8)(1 + i / 1000), offset, size, locb, 0x3F000000u + rng() % 64, 0xBF000000u + rng() % 64, 0x3F800000u));
  }
  expect_round_trip(WAVEPACKET13_v1, realistic, "realistic");
  expect_round_trip(WAVEPACKET13_v1, random_records(rng, 1500, 29), "random");

  // offset = last offset + last size codes the single symbol 1; a jump that
  // does not fit in an I32 codes symbol 3 and the full offset
  TraceRecorder t;
  encode_items(WAVEPACKET13_v1, {wave_bytes(1, 1000, 300, 0, 0, 0, 0), wave_bytes(1, 1300, 300, 0, 0, 0, 0),
                                 wave_bytes(1, 1300, 300, 0, 0, 0, 0), wave_bytes(1, 1400, 300, 0, 0, 0, 0),
                                 wave_bytes(1, 1ULL << 40, 300, 0, 0, 0, 0)}, &t);
  EXPECT_EQ(t.symbols_of(4), (std::vector<U32>{1, 0, 2, 3}));

  // a packet size of 2^31: a difference of -2^31 fits in an I32 but is not
  // the packet size; the reader must not add the size instead
  const std::vector<Bytes> big = {wave_bytes(0, 0x100000000ULL, 0x80000000u, 0, 0, 0, 0),
                                  wave_bytes(0, 0x80000000ULL, 0x80000000u, 0, 0, 0, 0),
                                  wave_bytes(0, 0x100000000ULL, 0x80000000u, 0, 0, 0, 0)};
  TraceRecorder tb;
  encode_items(WAVEPACKET13_v1, big, &tb);
  EXPECT_EQ(tb.symbols_of(4), (std::vector<U32>{2, 3}));
  expect_round_trip(WAVEPACKET13_v1, big, "packet size 2^31");
}

// ---------------------------------------------------------------- BYTE

TEST(ByteCodec, RoundTrips)
{
  std::mt19937 rng(11);
  for (U32 n : {1u, 3u, 17u})
  {
    const LegacyCodec v1 = byte_codec_of<CompressedItemWriter_BYTE_v1, CompressedItemReader_BYTE_v1>(n);
    const LegacyCodec v2 = byte_codec_of<CompressedItemWriter_BYTE_v2, CompressedItemReader_BYTE_v2>(n);
    std::vector<Bytes> slow;
    Bytes b(n, 0x80);
    for (int i = 0; i < 2000; i++)
    {
      for (U32 k = 0; k < n; k++) if (rng() % (k + 2) == 0) b[k] = (U8)(b[k] + (rng() % 5) - 2);
      slow.push_back(b);
    }
    const std::vector<Bytes> random = random_records(rng, 1000, n);
    for (const LegacyCodec* c : {&v1, &v2})
    {
      expect_round_trip(*c, slow, "slowly varying");
      expect_round_trip(*c, random, "random");
    }
  }
}

TEST(LegacyCodecs, FrozenCodedBytes)
{
  // regression values: the coded bytes of fixed data sets must never change
  // (files written today must decode tomorrow)
  std::mt19937 rng(2024);
  const std::vector<Bytes> p10 = point10_realistic(rng, 2000);
  const std::vector<Bytes> gps = gps_realistic(rng, 2000);
  const std::vector<Bytes> rgb = rgb_realistic(rng, 2000);
  const std::vector<Bytes> bytes = random_records(rng, 300, 5);
  std::vector<Bytes> wave;
  for (int i = 0; i < 500; i++) wave.push_back(wave_bytes((U8)(i % 3), 1000ULL + 300ULL * i + (i % 7 == 0 ? (U64)i << 33 : 0), 300, (U32)i * 977, (U32)i, (U32)-i, 7));
  struct Row { const char* name; const LegacyCodec* codec; const std::vector<Bytes>* data; size_t size; U64 digest; };
  const LegacyCodec byte1 = byte_codec_of<CompressedItemWriter_BYTE_v1, CompressedItemReader_BYTE_v1>(5);
  const LegacyCodec byte2 = byte_codec_of<CompressedItemWriter_BYTE_v2, CompressedItemReader_BYTE_v2>(5);
  const Row rows[] = {
    {"POINT10 v1", &POINT10_v1, &p10, 9754, 0x2587393EC76B6706ULL},
    {"POINT10 v2", &POINT10_v2, &p10, 8103, 0x614AE16A630762E3ULL},
    {"GPSTIME11 v1", &GPSTIME11_v1, &gps, 759, 0x6C47AC0145557963ULL},
    {"GPSTIME11 v2", &GPSTIME11_v2, &gps, 764, 0x70CB65CB19935FBBULL},
    {"RGB12 v1", &RGB12_v1, &rgb, 7130, 0xDA858352D75A3010ULL},
    {"RGB12 v2", &RGB12_v2, &rgb, 6663, 0x3AF79C1E5AA5B295ULL},
    {"WAVEPACKET13 v1", &WAVEPACKET13_v1, &wave, 2043, 0x9FA035304899F01FULL},
    {"BYTE v1", &byte1, &bytes, 1548, 0xA59EBC6EDBDD9E27ULL},
    {"BYTE v2", &byte2, &bytes, 1515, 0x159AF8F03A4F605DULL},
  };
  for (const Row& r : rows)
  {
    const Bytes coded = encode_items(*r.codec, *r.data);
    EXPECT_EQ(coded.size(), r.size) << r.name;
    EXPECT_EQ(digest(coded), r.digest) << r.name;
  }
}

TEST(LegacyCodecs, CorruptDataNeverCrashes)
{
  // decoding damaged coded bytes may give wrong values, but ends only with
  // the integers -1 (end of data) or 4711 (impossible value)
  std::mt19937 rng(99);
  const std::vector<Bytes> p10 = point10_realistic(rng, 300);
  const std::vector<Bytes> gps = gps_realistic(rng, 300);
  const std::vector<Bytes> wave = random_records(rng, 300, 29);
  const LegacyCodec byte1 = byte_codec_of<CompressedItemWriter_BYTE_v1, CompressedItemReader_BYTE_v1>(9);
  const std::vector<Bytes> bytes = random_records(rng, 300, 9);
  struct Row { const LegacyCodec* codec; const std::vector<Bytes>* data; };
  const Row rows[] = {{&POINT10_v1, &p10}, {&POINT10_v2, &p10}, {&GPSTIME11_v1, &gps}, {&GPSTIME11_v2, &gps},
                      {&RGB12_v1, &p10}, {&RGB12_v2, &p10}, {&WAVEPACKET13_v1, &wave}, {&byte1, &bytes}};
  for (const Row& r : rows)
  {
    const Bytes good = encode_items(*r.codec, *r.data);
    for (int round = 0; round < 60; round++)
    {
      Bytes bad = good;
      if (round % 3 == 0) for (U8& b : bad) b = (U8)rng();                  // noise
      else if (round % 3 == 1) for (int k = 0; k < 3; k++) bad[rng() % bad.size()] ^= (U8)(1 + rng() % 255);
      else bad.resize(rng() % bad.size());                                   // cut short
      try
      {
        decode_items(*r.codec, (*r.data)[0], bad, r.data->size());
      }
      catch (int e)
      {
        EXPECT_TRUE(e == -1 || e == 4711) << e;
      }
    }
  }
}

TEST(LegacyCodecs, OnePointChunkCodesNothing)
{
  std::mt19937 rng(1);
  const LegacyCodec byte2 = byte_codec_of<CompressedItemWriter_BYTE_v2, CompressedItemReader_BYTE_v2>(4);
  for (const LegacyCodec* c : {&POINT10_v1, &POINT10_v2, &GPSTIME11_v1, &GPSTIME11_v2, &RGB12_v1, &RGB12_v2,
                               &WAVEPACKET13_v1, &byte2})
  {
    EXPECT_EQ(hex(encode_items(*c, random_records(rng, 1, 29))), "01 00 00 00");
  }
}

}  // namespace
