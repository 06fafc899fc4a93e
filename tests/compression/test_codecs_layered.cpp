// The layered codecs of the LAS 1.4 items: round trips of multi-channel
// points with every item, the byte layout of layered chunks, layer sizes of
// constant fields, selective decoding by mask, the scanner-channel contexts
// of versions 3 and 4, the legacy fields the reader derives, and refusals of
// impossible layer sizes.
#include <gtest/gtest.h>

#include "codec_harness.hpp"
#include "compression/compresseditem_point14.hpp"
#include "compression/compresseditem_layered14.hpp"
#include "core/laspoint.hpp"
#include "core/lasreaditemraw.hpp"

#include <cstring>
#include <memory>
#include <random>

namespace {

// A point of the layered formats: the LASpoint, its extra bytes, and the
// 30-byte POINT14 record the codecs take (made from the extended fields).
struct TP
{
  LASpoint p;
  Bytes extra;
  U8 rec[30];
};

U8* record_of(TP& t)
{
  const LASpoint& p = t.p;
  memcpy(t.rec, &p.X, 14);   // X, Y, Z, intensity
  t.rec[14] = p.extended_returns_byte;
  t.rec[15] = (U8)(p.get_extended_classification_flags() | (p.get_extended_scanner_channel() << 4) |
                   (p.get_scan_direction_flag() << 6) | (p.get_edge_of_flight_line() << 7));
  t.rec[16] = p.extended_classification;
  t.rec[17] = p.user_data;
  memcpy(t.rec + 18, &p.extended_scan_angle, 2);
  memcpy(t.rec + 20, &p.point_source_ID, 2);
  memcpy(t.rec + 22, &p.gps_time, 8);
  return t.rec;
}

// A decoded record into the point, as the frame converts it.
void settle(TP& t) { LASreadItemRaw_POINT14::convert(t.rec, &t.p); }
typedef std::vector<std::unique_ptr<TP>> Points;

struct Layout
{
  bool rgb = false;     // RGB14
  bool nir = false;     // RGBNIR14 (instead of RGB14)
  bool wave = false;    // WAVEPACKET14
  U32 extra = 0;        // BYTE14 of this many bytes
  U32 version = 3;
};

// the items of a layout, in layout order
struct Codecs
{
  ArithmeticEncoder enc;
  ArithmeticDecoder dec;
  std::vector<std::unique_ptr<CompressedItemWriter>> writers;
  std::vector<std::unique_ptr<CompressedItemReader>> readers;
  std::vector<std::function<U8*(TP&)>> item;

  Codecs(const Layout& l, U32 mask)
  {
    const bool v3 = (l.version == 3);
    writers.emplace_back(v3 ? (CompressedItemWriter*)new CompressedItemWriter_POINT14_v3(&enc)
                            : (CompressedItemWriter*)new CompressedItemWriter_POINT14_v4(&enc));
    readers.emplace_back(v3 ? (CompressedItemReader*)new CompressedItemReader_POINT14_v3(&dec, mask)
                            : (CompressedItemReader*)new CompressedItemReader_POINT14_v4(&dec, mask));
    item.push_back([](TP& t) { return record_of(t); });
    if (l.nir)
    {
      writers.emplace_back(v3 ? (CompressedItemWriter*)new CompressedItemWriter_RGBNIR14_v3(&enc)
                              : (CompressedItemWriter*)new CompressedItemWriter_RGBNIR14_v4(&enc));
      readers.emplace_back(v3 ? (CompressedItemReader*)new CompressedItemReader_RGBNIR14_v3(&dec, mask)
                              : (CompressedItemReader*)new CompressedItemReader_RGBNIR14_v4(&dec, mask));
      item.push_back([](TP& t) { return (U8*)t.p.rgb; });
    }
    else if (l.rgb)
    {
      writers.emplace_back(v3 ? (CompressedItemWriter*)new CompressedItemWriter_RGB14_v3(&enc)
                              : (CompressedItemWriter*)new CompressedItemWriter_RGB14_v4(&enc));
      readers.emplace_back(v3 ? (CompressedItemReader*)new CompressedItemReader_RGB14_v3(&dec, mask)
                              : (CompressedItemReader*)new CompressedItemReader_RGB14_v4(&dec, mask));
      item.push_back([](TP& t) { return (U8*)t.p.rgb; });
    }
    if (l.wave)
    {
      writers.emplace_back(v3 ? (CompressedItemWriter*)new CompressedItemWriter_WAVEPACKET14_v3(&enc)
                              : (CompressedItemWriter*)new CompressedItemWriter_WAVEPACKET14_v4(&enc));
      readers.emplace_back(v3 ? (CompressedItemReader*)new CompressedItemReader_WAVEPACKET14_v3(&dec, mask)
                              : (CompressedItemReader*)new CompressedItemReader_WAVEPACKET14_v4(&dec, mask));
      item.push_back([](TP& t) { return (U8*)t.p.wave_packet; });
    }
    if (l.extra)
    {
      writers.emplace_back(v3 ? (CompressedItemWriter*)new CompressedItemWriter_BYTE14_v3(&enc, l.extra)
                              : (CompressedItemWriter*)new CompressedItemWriter_BYTE14_v4(&enc, l.extra));
      readers.emplace_back(v3 ? (CompressedItemReader*)new CompressedItemReader_BYTE14_v3(&dec, l.extra, mask)
                              : (CompressedItemReader*)new CompressedItemReader_BYTE14_v4(&dec, l.extra, mask));
      item.push_back([](TP& t) { return t.extra.data(); });
    }
  }
};

// One chunk as the point frame writes it, without the raw first point: the
// point count, the sizes of every item's layers, then their bytes.
Bytes encode_chunk(Codecs& c, const Points& pts, size_t start, size_t end)
{
  ByteStreamOutArrayLE out;
  U32 context = 0;
  for (size_t i = 0; i < c.writers.size(); i++) c.writers[i]->init(c.item[i](*pts[start]), context);
  c.enc.init(&out);
  for (size_t k = start + 1; k < end; k++)
  {
    context = 0;
    for (size_t i = 0; i < c.writers.size(); i++) c.writers[i]->write(c.item[i](*pts[k]), context);
  }
  const U32 count = (U32)(end - start);
  out.put_32bits_le((const U8*)&count);
  for (auto& w : c.writers) EXPECT_TRUE(w->chunk_sizes());
  for (auto& w : c.writers) EXPECT_TRUE(w->chunk_bytes());
  return Bytes(out.get_data(), out.get_data() + out.get_size());
}

void copy_point(TP& to, const TP& from)
{
  to.p.copy_values_from(from.p);
  to.extra = from.extra;
}

// Decodes a chunk into points, starting from a copy of the raw first point;
// the decoded point is one buffer reused for every point, as in the frame.
Points decode_chunk(Codecs& c, const Bytes& chunk, const TP& first, size_t count, bool check_end = true)
{
  ByteStreamInArrayLE in(chunk.data(), (I64)chunk.size());
  c.dec.init(&in, FALSE);
  U32 n;
  in.get_32bits_le((U8*)&n);
  EXPECT_EQ(n, count);
  for (auto& r : c.readers) r->chunk_sizes();
  TP cur;
  copy_point(cur, first);
  U32 context = 0;
  for (size_t i = 0; i < c.readers.size(); i++) c.readers[i]->init(c.item[i](cur), context);
  settle(cur);
  Points out;
  out.emplace_back(new TP());
  copy_point(*out.back(), cur);
  for (size_t k = 1; k < count; k++)
  {
    context = 0;
    for (size_t i = 0; i < c.readers.size(); i++) c.readers[i]->read(c.item[i](cur), context);
    settle(cur);
    out.emplace_back(new TP());
    copy_point(*out.back(), cur);
  }
  if (check_end)
  {
    EXPECT_EQ(in.tell(), (I64)chunk.size());
  }
  return out;
}

// Everything the layered items carry, field by field.
std::string fields(const TP& t, const Layout& l)
{
  const LASpoint& p = t.p;
  I64 gps;
  memcpy(&gps, &p.gps_time, 8);
  char s[512];
  snprintf(s, sizeof(s), "X%d Y%d Z%d I%u r%u n%u ch%u cf%u sdf%u e%u c%u u%u sa%d ps%u g%016llx",
           p.X, p.Y, p.Z, p.intensity, p.get_extended_return_number(), p.get_extended_number_of_returns(),
           p.get_extended_scanner_channel(), p.get_extended_classification_flags(), p.get_scan_direction_flag(),
           p.get_edge_of_flight_line(), p.extended_classification, p.user_data, p.extended_scan_angle,
           p.point_source_ID, (unsigned long long)gps);
  std::string r = s;
  if (l.rgb || l.nir) r += " rgb" + std::to_string(p.rgb[0]) + "," + std::to_string(p.rgb[1]) + "," + std::to_string(p.rgb[2]);
  if (l.nir) r += " nir" + std::to_string(p.rgb[3]);
  if (l.wave) r += " wp" + hex(Bytes(p.wave_packet, p.wave_packet + 29));
  if (l.extra) r += " eb" + hex(t.extra);
  return r;
}

// ---------------------------------------------------------------- data

void set_gps(LASpoint& p, F64 t) { p.gps_time = t; }

// Multi-channel flight data: four scanner channels in bursts, each with its
// own flight line position and interleaved GPS times; up to 15 returns.
Points realistic_points(std::mt19937& rng, int n, const Layout& l)
{
  Points v;
  struct Channel { I32 X, Y, Z; F64 t; I16 scan; U16 rgb[4]; U64 wp_offset; };
  Channel ch[4];
  for (int c = 0; c < 4; c++)
  {
    ch[c] = {100000 * c, 2000000 + 5000 * c, 30000, 3.0e8 + 1000.0 * c, (I16)(-3000 * c), {100, 200, 300, 400}, 1000000ULL * (c + 1)};
  }
  int c = 0;
  while ((int)v.size() < n)
  {
    if (rng() % 20 == 0) c = (int)(rng() % 4);
    Channel& k = ch[c];
    const int returns = (rng() % 10 == 0) ? 1 + (int)(rng() % 15) : 1 + (int)(rng() % 3);
    k.X += 40 + (I32)(rng() % 9);
    k.Y += (I32)(rng() % 7) - 3;
    k.Z += (I32)(rng() % 41) - 20;
    k.t += 2.5e-6 * (1 + rng() % 3);
    if (rng() % 50 == 0) k.scan = (I16)(k.scan + (I16)(rng() % 200) - 100);
    for (int r = 1; r <= returns && (int)v.size() < n; r++)
    {
      std::unique_ptr<TP> t(new TP());
      LASpoint& p = t->p;
      p.X = k.X + r * 3;
      p.Y = k.Y - r;
      p.Z = k.Z + (r < returns ? 2000 + (I32)(rng() % 1000) : 0);
      p.intensity = (U16)(r == returns ? 500 + rng() % 300 : 50 + rng() % 200);
      p.set_extended_return_number((U8)r);
      p.set_extended_number_of_returns((U8)returns);
      p.set_extended_scanner_channel((U8)c);
      p.set_extended_point_type(1);
      p.set_scan_direction_flag((U8)((k.X / 4000) & 1));
      p.set_edge_of_flight_line((U8)(rng() % 300 == 0));
      p.set_extended_classification_flags((U8)(rng() % 40 == 0 ? rng() & 15 : 0));
      p.extended_classification = (U8)(r == returns ? 2 : (rng() % 30 == 0 ? 64 + rng() % 150 : 5));
      p.user_data = (U8)(rng() % 100 == 0 ? rng() : 7);
      p.extended_scan_angle = k.scan;
      p.point_source_ID = (U16)(1000 + c);
      set_gps(p, k.t);
      if (rng() % 8 == 0) for (int q = 0; q < 4; q++) k.rgb[q] = (U16)(k.rgb[q] + (rng() % 2001) - 1000);
      for (int q = 0; q < 4; q++) p.rgb[q] = k.rgb[q];
      if (l.wave)
      {
        const U32 size = 128;
        k.wp_offset += size;
        p.wave_packet[0] = (U8)(1 + c);
        memcpy(p.wave_packet + 1, &k.wp_offset, 8);
        memcpy(p.wave_packet + 9, &size, 4);
        const F32 loc = 500.0f + (F32)r * 10.0f;
        memcpy(p.wave_packet + 13, &loc, 4);
      }
      t->extra.resize(l.extra);
      for (U32 e = 0; e < l.extra; e++) t->extra[e] = (U8)((e < 2) ? (k.X >> (8 * e)) : (rng() % (e + 1) == 0 ? rng() : e));
      v.push_back(std::move(t));
    }
  }
  return v;
}

// Every field random, including channels, returns 0..15 and extreme integers.
Points random_points(std::mt19937& rng, int n, const Layout& l)
{
  Points v;
  for (int i = 0; i < n; i++)
  {
    std::unique_ptr<TP> t(new TP());
    LASpoint& p = t->p;
    const U32 pick = rng() % 4;
    p.X = (pick == 0) ? I32_MIN : (pick == 1 ? I32_MAX : (I32)rng());
    p.Y = (I32)rng();
    p.Z = (pick == 2) ? I32_MIN : (I32)rng();
    p.intensity = (U16)rng();
    p.extended_returns_byte = (U8)rng();
    p.set_scan_direction_flag((U8)(rng() & 1));
    p.set_edge_of_flight_line((U8)(rng() & 1));
    p.set_extended_point_type(1);
    p.set_extended_scanner_channel((U8)(rng() & 3));
    p.set_extended_classification_flags((U8)(rng() & 15));
    p.extended_classification = (U8)rng();
    p.user_data = (U8)rng();
    p.extended_scan_angle = (I16)rng();
    p.point_source_ID = (U16)rng();
    const U64 g = ((U64)rng() << 32) | rng();
    memcpy(&p.gps_time, &g, 8);
    for (int q = 0; q < 4; q++) p.rgb[q] = (U16)rng();
    if (l.wave) for (int q = 0; q < 29; q++) p.wave_packet[q] = (U8)rng();
    t->extra.resize(l.extra);
    for (U8& e : t->extra) e = (U8)rng();
    v.push_back(std::move(t));
  }
  return v;
}

void expect_round_trip(const Layout& l, const Points& pts, size_t chunk_length, const char* what)
{
  Codecs c(l, 0xFFFFFFFF);
  for (size_t start = 0; start < pts.size(); start += chunk_length)
  {
    const size_t end = std::min(pts.size(), start + chunk_length);
    const Bytes chunk = encode_chunk(c, pts, start, end);
    const Points back = decode_chunk(c, chunk, *pts[start], end - start);
    for (size_t k = 0; k < back.size(); k++)
    {
      ASSERT_EQ(fields(*back[k], l), fields(*pts[start + k], l))
        << what << " version " << l.version << ", chunk length " << chunk_length << ", point " << start + k;
    }
  }
}

std::vector<Layout> all_layouts()
{
  std::vector<Layout> v;
  for (U32 version : {3u, 4u})
  {
    Layout f6; f6.version = version; v.push_back(f6);                                           // format 6
    Layout f7 = f6; f7.rgb = true; v.push_back(f7);                                             // 7
    Layout f8 = f6; f8.nir = true; f8.extra = 3; v.push_back(f8);                               // 8 + extra bytes
    Layout f9 = f6; f9.wave = true; v.push_back(f9);                                            // 9
    Layout f10 = f6; f10.nir = true; f10.wave = true; f10.extra = 20; v.push_back(f10);         // 10 + 20 extra bytes
  }
  return v;
}

// ---------------------------------------------------------------- tests

TEST(LayeredCodecs, RoundTripsOfEveryLayout)
{
  for (const Layout& l : all_layouts())
  {
    std::mt19937 rng(1000 + l.version * 10 + l.extra + (l.wave ? 1 : 0) + (l.nir ? 2 : 0) + (l.rgb ? 4 : 0));
    const Points realistic = realistic_points(rng, 3000, l);
    const Points random = random_points(rng, 400, l);
    expect_round_trip(l, realistic, realistic.size(), "realistic");
    expect_round_trip(l, realistic, 777, "realistic");
    expect_round_trip(l, random, random.size(), "random");
    expect_round_trip(l, random, 3, "random");
  }
}

TEST(LayeredCodecs, FrozenCodedBytes)
{
  // regression values: chunks of fixed multi-channel data in every layout
  // (versions 3 and 4 of format 6 agree: they differ only in what later items see)
  const U64 expected[][2] = {
    {10797, 0x0C4CABFBD6135596ULL}, {12276, 0x230E4AA92A78985CULL}, {15580, 0x04F44F91AF6126ABULL},
    {14894, 0x738D10F390E94E16ULL}, {31446, 0x4925BAA5444BEA7DULL},
    {10797, 0x0C4CABFBD6135596ULL}, {12380, 0x66B1452540712D2CULL}, {16670, 0x3C8C407D63AFF779ULL},
    {15823, 0x10397CAD83A7A803ULL}, {40545, 0x9422884058711AA5ULL},
  };
  const std::vector<Layout> layouts = all_layouts();
  for (size_t i = 0; i < layouts.size(); i++)
  {
    std::mt19937 rng(31337);
    const Points pts = realistic_points(rng, 1500, layouts[i]);
    Codecs c(layouts[i], 0xFFFFFFFF);
    Bytes all;
    for (size_t start = 0; start < pts.size(); start += 1000)
    {
      const Bytes chunk = encode_chunk(c, pts, start, std::min(pts.size(), start + 1000));
      all.insert(all.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(all.size(), expected[i][0]) << "layout " << i;
    EXPECT_EQ(digest(all), expected[i][1]) << "layout " << i;
  }
}

TEST(LayeredCodecs, OnePointChunkLayout)
{
  // the count 1, nine POINT14 sizes of which Z and layer 1 hold an empty coded
  // stream each, zero sizes for the other items, then those two streams
  Layout l;
  l.nir = true; l.wave = true; l.extra = 2;
  std::mt19937 rng(9);
  const Points pts = realistic_points(rng, 1, l);
  Codecs c(l, 0xFFFFFFFF);
  const Bytes chunk = encode_chunk(c, pts, 0, 1);
  EXPECT_EQ(hex(chunk),
            "01 00 00 00 "
            "04 00 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 "   // RGB, NIR
            "00 00 00 00 "               // wave packet
            "00 00 00 00 00 00 00 00 "   // two extra bytes
            "01 00 00 00 01 00 00 00");
  const Points back = decode_chunk(c, chunk, *pts[0], 1);
  EXPECT_EQ(fields(*back[0], l), fields(*pts[0], l));
}

// the U32 layer sizes that follow the point count of a chunk
std::vector<U32> layer_sizes(const Bytes& chunk, size_t count)
{
  std::vector<U32> v(count);
  memcpy(v.data(), chunk.data() + 4, 4 * count);
  return v;
}

TEST(LayeredCodecs, LayersOfConstantFieldsAreEmpty)
{
  Layout l;
  l.rgb = true; l.wave = true; l.extra = 20;
  std::mt19937 rng(4);
  Points pts = realistic_points(rng, 200, l);
  // only X, Y and Z vary; colour grey and constant; wave packet constant;
  // extra byte 5 varies, the others are constant
  for (auto& t : pts)
  {
    LASpoint& p = t->p;
    LASpoint& f = pts[0]->p;
    p.intensity = f.intensity;
    p.extended_returns_byte = f.extended_returns_byte;
    p.extended_flags_byte = f.extended_flags_byte;
    p.return_byte = f.return_byte;
    p.extended_classification = f.extended_classification;
    p.user_data = f.user_data;
    p.extended_scan_angle = f.extended_scan_angle;
    p.point_source_ID = f.point_source_ID;
    p.gps_time = f.gps_time;
    p.rgb[0] = p.rgb[1] = p.rgb[2] = 0x4242;
    memcpy(p.wave_packet, f.wave_packet, 29);
    for (U32 e = 0; e < 20; e++) t->extra[e] = (U8)(e == 5 ? p.X : e);
  }
  Codecs c(l, 0xFFFFFFFF);
  const Bytes chunk = encode_chunk(c, pts, 0, pts.size());
  const std::vector<U32> s = layer_sizes(chunk, 9 + 1 + 1 + 20);
  EXPECT_GT(s[0], 4u);
  EXPECT_GT(s[1], 4u);
  for (int i = 2; i < 9; i++) EXPECT_EQ(s[i], 0u) << "layer " << i + 1;
  EXPECT_EQ(s[9], 0u) << "grey colour";
  EXPECT_EQ(s[10], 0u) << "wave packet";
  for (int e = 0; e < 20; e++) EXPECT_EQ(s[11 + e] != 0, e == 5) << "extra byte " << e;
  expect_round_trip(l, pts, pts.size(), "constant fields");

  // a constant colour that is not grey codes the grey bit in every point
  for (auto& t : pts) { t->p.rgb[0] = 10; t->p.rgb[1] = 20; t->p.rgb[2] = 30; }
  Codecs c2(l, 0xFFFFFFFF);
  EXPECT_GT(layer_sizes(encode_chunk(c2, pts, 0, pts.size()), 10)[9], 4u);
}

TEST(LayeredCodecs, SelectiveDecodingGivesRequestedFieldsAndKeepsTheOthers)
{
  // one channel, so that "the context's last item" is the chunk's first point
  Layout l;
  l.nir = true; l.wave = true; l.extra = 18;
  std::mt19937 rng(21);
  Points pts = realistic_points(rng, 500, l);
  for (auto& t : pts)
  {
    t->p.set_extended_scanner_channel(1);
    t->p.point_source_ID = (U16)(t->p.X & 0xFF);           // changes often
    t->p.extended_scan_angle = (I16)(t->p.X % 3000);
    t->p.wave_packet[0] = (U8)(t->p.X & 3);
    for (U32 e = 0; e < 18; e++) t->extra[e] = (U8)(t->p.Y + e);
  }
  Codecs full_codecs(l, 0xFFFFFFFF);
  const Bytes chunk = encode_chunk(full_codecs, pts, 0, pts.size());

  struct Field { U32 bit; std::function<std::string(const TP&)> get; };
  auto num = [](long long v) { return std::to_string(v); };
  const std::vector<Field> table = {
    {0x1, [&](const TP& t) { return num(t.p.Z); }},
    {0x2, [&](const TP& t) { return num(t.p.extended_classification); }},
    {0x4, [&](const TP& t) { return num(t.p.get_extended_classification_flags() * 4 + t.p.get_scan_direction_flag() * 2 + t.p.get_edge_of_flight_line()); }},
    {0x8, [&](const TP& t) { return num(t.p.intensity); }},
    {0x10, [&](const TP& t) { return num(t.p.extended_scan_angle); }},
    {0x20, [&](const TP& t) { return num(t.p.user_data); }},
    {0x40, [&](const TP& t) { return num(t.p.point_source_ID); }},
    {0x80, [&](const TP& t) { I64 g; memcpy(&g, &t.p.gps_time, 8); return num(g); }},
    {0x100, [&](const TP& t) { return num(t.p.rgb[0]) + "," + num(t.p.rgb[1]) + "," + num(t.p.rgb[2]); }},
    {0x200, [&](const TP& t) { return num(t.p.rgb[3]); }},
    {0x400, [&](const TP& t) { return hex(Bytes(t.p.wave_packet, t.p.wave_packet + 29)); }},
    {0x10000 << 0, [&](const TP& t) { return num(t.extra[0]); }},
    {0x10000u << 15, [&](const TP& t) { return num(t.extra[15]); }},
  };
  // always decoded: X, Y, returns, channel, and the extra bytes from the 17th on
  auto always = [](const TP& t) {
    return std::to_string(t.p.X) + " " + std::to_string(t.p.Y) + " " + std::to_string(t.p.extended_returns_byte) + " " +
           std::to_string(t.p.get_extended_scanner_channel()) + " " + std::to_string(t.extra[16]) + " " + std::to_string(t.extra[17]);
  };

  for (const Field& f : table)
  {
    for (U32 mask : {f.bit, ~f.bit})
    {
      Codecs c(l, mask);
      const Points back = decode_chunk(c, chunk, *pts[0], pts.size());
      for (size_t k = 0; k < pts.size(); k++)
      {
        ASSERT_EQ(always(*back[k]), always(*pts[k])) << std::hex << mask << " point " << k;
        const std::string expected = f.get(mask == f.bit ? *pts[k] : *pts[0]);
        ASSERT_EQ(f.get(*back[k]), expected) << std::hex << mask << " point " << k;
      }
    }
  }
  // mask 0: nothing but layer 1; all other fields stay those of the first point
  Codecs none(l, 0);
  const Points back = decode_chunk(none, chunk, *pts[0], pts.size());
  for (size_t k = 0; k < pts.size(); k++)
  {
    for (const Field& f : table) ASSERT_EQ(f.get(*back[k]), f.get(*pts[0])) << std::hex << f.bit << " point " << k;
  }
}

TEST(LayeredCodecs, Version3HandsTheContextOnOnlyWhenTheChannelChanges)
{
  // all points on channel 2: version 3 leaves the frame's 0 in the context
  // variable after the first point, version 4 hands on 2 in every point
  for (U32 version : {3u, 4u})
  {
    Layout l;
    l.version = version;
    std::mt19937 rng(2);
    Points pts = realistic_points(rng, 5, l);
    for (auto& t : pts) t->p.set_extended_scanner_channel(2);
    Codecs c(l, 0xFFFFFFFF);
    ByteStreamOutArrayLE out;
    U32 context = 0;
    c.writers[0]->init(record_of(*pts[0]), context);
    EXPECT_EQ(context, 2u);
    c.enc.init(&out);
    for (size_t k = 1; k < pts.size(); k++)
    {
      context = 0;
      c.writers[0]->write(record_of(*pts[k]), context);
      EXPECT_EQ(context, version == 3 ? 0u : 2u);
    }
    // a change of channel hands the new channel on in both versions
    pts[4]->p.set_extended_scanner_channel(3);
    context = 0;
    c.writers[0]->write(record_of(*pts[4]), context);
    EXPECT_EQ(context, 3u);
  }
}

TEST(LayeredCodecs, Version3PredictsAReturningContextFromThePreviousOne)
{
  // the RGB14 codec driven with contexts 0 (start), 1, 0, 0, 1, 1 and the
  // colours A, B, A, A, B, B: the byte-used symbols show what each point was
  // predicted from (0x40: nothing changed; 0x55: the low bytes changed)
  const U16 A[3] = {10, 20, 30}, B[3] = {50, 60, 70};
  const U32 ctx[] = {0, 1, 0, 0, 1, 1};
  const U16* col[] = {A, B, A, A, B, B};
  for (U32 version : {3u, 4u})
  {
    ArithmeticEncoder enc;
    std::unique_ptr<CompressedItemWriter_RGB14> w(version == 3 ? (CompressedItemWriter_RGB14*)new CompressedItemWriter_RGB14_v3(&enc)
                                                               : (CompressedItemWriter_RGB14*)new CompressedItemWriter_RGB14_v4(&enc));
    ByteStreamOutArrayLE out;
    U32 context = ctx[0];
    w->init((const U8*)col[0], context);
    enc.init(&out);
    TraceRecorder t;
    w->get_layer_encoder(0)->set_trace(&t);
    for (int k = 1; k < 6; k++)
    {
      context = ctx[k];
      w->write((const U8*)col[k], context);
    }
    w->get_layer_encoder(0)->set_trace(nullptr);
    const std::vector<U32> expected = (version == 3) ? std::vector<U32>{0x55, 0x55, 0x40, 0x55, 0x55}
                                                     : std::vector<U32>{0x55, 0x40, 0x40, 0x40, 0x40};
    EXPECT_EQ(t.symbols_of(128), expected) << "version " << version;
  }
}

TEST(LayeredCodecs, NewContextStartsFromThePreviousChannelsLastPoint)
{
  // a point on a new channel is predicted from the last point of the previous
  // channel: equal coordinates code zero differences
  Layout l;
  std::mt19937 rng(8);
  Points pts = realistic_points(rng, 3, l);
  for (auto& t : pts) t->p.set_extended_scanner_channel(0);
  copy_point(*pts[2], *pts[1]);
  pts[2]->p.set_extended_scanner_channel(3);
  Codecs c(l, 0xFFFFFFFF);
  auto* w = (CompressedItemWriter_POINT14*)c.writers[0].get();
  ByteStreamOutArrayLE out;
  U32 context = 0;
  w->init(record_of(*pts[0]), context);
  c.enc.init(&out);
  context = 0;
  w->write(record_of(*pts[1]), context);
  TraceRecorder t;
  w->get_layer_encoder(0)->set_trace(&t);
  context = 0;
  w->write(record_of(*pts[2]), context);
  w->get_layer_encoder(0)->set_trace(nullptr);
  // changed values: channel bit only; channel symbol (3 - 0 - 1) & 3 = 2;
  // then X and Y: class 0 and bit 0 each
  ASSERT_EQ(t.ev.size(), 6u);
  EXPECT_EQ(t.ev[0].value, 1u << 6);
  EXPECT_EQ(t.ev[1].size, 3u);
  EXPECT_EQ(t.ev[1].value, 2u);
  for (int i = 2; i < 6; i++) EXPECT_EQ(t.ev[i].value, 0u);
}

TEST(LayeredCodecs, ReturnNumberSymbols)
{
  // return 15 to 0 is rcode 1, 0 to 15 rcode 2; with an unchanged GPS time a
  // jump from 2 to 5 is the symbol 1 of the 13-symbol model
  struct Row { U8 r0, r1; U32 rcode; bool gps_same_symbol; };
  const Row rows[] = {{15, 0, 1, false}, {0, 15, 2, false}, {2, 5, 3, true}, {4, 4, 0, false}};
  for (const Row& row : rows)
  {
    Layout l;
    std::mt19937 rng(3);
    Points pts = realistic_points(rng, 2, l);
    copy_point(*pts[1], *pts[0]);
    pts[0]->p.set_extended_number_of_returns(15);
    pts[1]->p.set_extended_number_of_returns(15);
    pts[0]->p.set_extended_return_number(row.r0);
    pts[1]->p.set_extended_return_number(row.r1);
    Codecs c(l, 0xFFFFFFFF);
    auto* w = (CompressedItemWriter_POINT14*)c.writers[0].get();
    ByteStreamOutArrayLE out;
    U32 context = 0;
    w->init(record_of(*pts[0]), context);
    c.enc.init(&out);
    TraceRecorder t;
    w->get_layer_encoder(0)->set_trace(&t);
    context = 0;
    w->write(record_of(*pts[1]), context);
    w->get_layer_encoder(0)->set_trace(nullptr);
    EXPECT_EQ(t.symbols_of(128).at(0) & 3, row.rcode);
    if (row.gps_same_symbol)
    {
      EXPECT_EQ(t.symbols_of(13), std::vector<U32>{1});
    }
    expect_round_trip(l, pts, 2, "returns");
  }
}

TEST(LayeredCodecs, GpsTimeSequenceSwitching)
{
  // two far-apart time sequences on one channel: after the first jump (a new
  // sequence, symbol 511), going back and forth uses the switch symbols 512..514
  // (or 2..4 after a zero difference) instead of whole times
  Layout l;
  std::mt19937 rng(6);
  Points pts = realistic_points(rng, 8, l);
  const I64 A = (I64)1 << 40, B = (I64)1 << 50, D = 4096;
  const I64 times[8] = {A, A + D, B, A + 2 * D, B + D, A + 3 * D, B + 2 * D, A + 4 * D};
  for (int k = 0; k < 8; k++)
  {
    copy_point(*pts[k], *pts[0]);
    memcpy(&pts[k]->p.gps_time, &times[k], 8);
  }
  Codecs c(l, 0xFFFFFFFF);
  auto* w = (CompressedItemWriter_POINT14*)c.writers[0].get();
  ByteStreamOutArrayLE out;
  U32 context = 0;
  w->init(record_of(*pts[0]), context);
  c.enc.init(&out);
  TraceRecorder t;
  w->get_layer_encoder(8)->set_trace(&t);
  for (int k = 1; k < 8; k++)
  {
    context = 0;
    w->write(record_of(*pts[k]), context);
  }
  w->get_layer_encoder(8)->set_trace(nullptr);
  // A+D: 0-diff 0; B: new sequence 511; A+2D: switch by 3 from B (difference 0):
  // 0-diff 4, then multiplier 1; B+D: switch 512, then 0-diff 0; A+3D: switch
  // 514, multiplier 1; B+2D: switch 512, multiplier 1; A+4D: 514, multiplier 1
  EXPECT_EQ(t.symbols_of(5), (std::vector<U32>{0, 4, 0}));
  EXPECT_EQ(t.symbols_of(515), (std::vector<U32>{511, 1, 512, 514, 1, 512, 1, 514, 1}));
  expect_round_trip(l, pts, 8, "gps sequences");
}

// Codes points[1..] with a fresh POINT14 writer and returns the trace of one layer.
TraceRecorder trace_layer(const Points& pts, U32 layer, U32 version = 3)
{
  Layout l;
  l.version = version;
  Codecs c(l, 0xFFFFFFFF);
  auto* w = (CompressedItemWriter_POINT14*)c.writers[0].get();
  ByteStreamOutArrayLE out;
  U32 context = 0;
  w->init(record_of(*pts[0]), context);
  c.enc.init(&out);
  TraceRecorder t;
  w->get_layer_encoder(layer)->set_trace(&t);
  for (size_t k = 1; k < pts.size(); k++)
  {
    context = 0;
    w->write(record_of(*pts[k]), context);
  }
  w->get_layer_encoder(layer)->set_trace(nullptr);
  return t;
}

TEST(LayeredCodecs, ContextsStartFromThePointsOwnValues)
{
  // unlike the POINT10 codec (which starts its intensities and heights at 0),
  // a context predicts the first coded Z and intensity from its first point:
  // an equal second point codes correctors 0 (class 0, bit 0)
  Layout l;
  std::mt19937 rng(14);
  Points pts = realistic_points(rng, 2, l);
  pts[0]->p.Z = 123456;
  pts[0]->p.intensity = 4321;
  copy_point(*pts[1], *pts[0]);
  EXPECT_EQ(describe_events(trace_layer(pts, 1)), "s33:0 b2:0");
  EXPECT_EQ(describe_events(trace_layer(pts, 4)), "s17:0 b2:0");
}

TEST(LayeredCodecs, GpsMultiplierOneKeepsTheLastDifference)
{
  // as in the legacy version 2: after a step of 1.4 D (multiplier 1) a step of
  // D is still predicted from D (corrector 0, class 0)
  Layout l;
  std::mt19937 rng(15);
  Points pts = realistic_points(rng, 4, l);
  const I64 D = 1000, times[4] = {(I64)1 << 40, ((I64)1 << 40) + D, ((I64)1 << 40) + D + 1400, ((I64)1 << 40) + 2 * D + 1400};
  for (int k = 0; k < 4; k++)
  {
    copy_point(*pts[k], *pts[0]);
    memcpy(&pts[k]->p.gps_time, &times[k], 8);
  }
  const TraceRecorder t = trace_layer(pts, 8);
  EXPECT_EQ(t.symbols_of(5), std::vector<U32>{0});
  EXPECT_EQ(t.symbols_of(515), (std::vector<U32>{1, 1}));
  EXPECT_EQ(t.symbols_of(33), (std::vector<U32>{10, 9, 0}));
}

TEST(LayeredCodecs, LegacyFieldsOfDecodedPoints)
{
  struct Row { U8 n, r; I16 scan; U8 cls; U8 legacy_n, legacy_r; I8 rank; U8 legacy_cls; };
  const Row rows[] = {
    {9, 8, 15000, 40, 7, 6, 90, 0},     // n >= 8: r between 7 and n - 1 becomes 6
    {9, 9, -25000, 31, 7, 7, -128, 31}, // r >= n becomes 7; the rank clamps
    {12, 3, 83, 2, 7, 3, 0, 2},         // 83 x 0.006 = 0.498
    {12, 15, 84, 6, 7, 7, 1, 6},        // 84 x 0.006 = 0.504
    {5, 13, -84, 200, 5, 5, -1, 0},     // n <= 7: r & 7
    {0, 0, 21250, 1, 0, 0, 127, 1},     // 127.5 rounds away from zero and clamps
  };
  for (const Row& row : rows)
  {
    Layout l;
    std::mt19937 rng(12);
    Points pts = realistic_points(rng, 2, l);
    copy_point(*pts[1], *pts[0]);
    LASpoint& p = pts[1]->p;
    p.set_extended_number_of_returns(row.n);
    p.set_extended_return_number(row.r);
    p.extended_scan_angle = row.scan;
    p.extended_classification = row.cls;
    p.set_extended_classification_flags(0x5);   // synthetic and withheld
    p.set_scan_direction_flag(1);
    p.set_edge_of_flight_line(0);
    Codecs c(l, 0xFFFFFFFF);
    const Points back = decode_chunk(c, encode_chunk(c, pts, 0, 2), *pts[0], 2);
    const LASpoint& q = back[1]->p;
    EXPECT_EQ(q.get_number_of_returns(), row.legacy_n) << (int)row.n << " " << (int)row.r;
    EXPECT_EQ(q.get_return_number(), row.legacy_r) << (int)row.n << " " << (int)row.r;
    EXPECT_EQ(q.scan_angle_rank, row.rank) << row.scan;
    EXPECT_EQ(q.get_classification(), row.legacy_cls);
    EXPECT_EQ(q.get_synthetic_flag(), 1);
    EXPECT_EQ(q.get_keypoint_flag(), 0);
    EXPECT_EQ(q.get_withheld_flag(), 1);
    EXPECT_EQ(q.get_scan_direction_flag(), 1);
    EXPECT_EQ(q.get_edge_of_flight_line(), 0);
  }
}

TEST(LayeredCodecs, ImpossibleLayerSizesAreCorruptChunks)
{
  Layout l;
  l.rgb = true;
  std::mt19937 rng(13);
  const Points pts = realistic_points(rng, 50, l);
  Codecs c(l, 0xFFFFFFFF);
  const Bytes good = encode_chunk(c, pts, 0, pts.size());
  auto thrown = [&](const Bytes& chunk, U32 mask) {
    Codecs d(l, mask);
    try { decode_chunk(d, chunk, *pts[0], pts.size()); } catch (int e) { return e; }
    return 0;
  };
  EXPECT_EQ(thrown(good, 0xFFFFFFFF), 0);
  struct Row { size_t size_index; U32 value; int expected; };
  const Row rows[] = {
    {0, 0, 4711},            // layer 1 empty
    {1, 2, 4711},            // Z of 2 bytes
    {2, 0xFFFFFFF0u, -1},    // classification: 4 GB that are not there
    {9, 0xFFFFFFFFu, -1},    // RGB likewise
    {4, 3, 4711},
  };
  for (const Row& r : rows)
  {
    Bytes bad = good;
    memcpy(bad.data() + 4 + 4 * r.size_index, &r.value, 4);
    EXPECT_EQ(thrown(bad, 0xFFFFFFFF), r.expected) << r.size_index;
  }
  // a huge skipped layer: the reader runs out of data, nothing is allocated for it
  Bytes bad = good;
  const U32 huge = 0xFFFFFFF0u;
  memcpy(bad.data() + 4 + 4 * 8, &huge, 4);
  EXPECT_EQ(thrown(bad, 0), -1);
  // cut short
  EXPECT_EQ(thrown(Bytes(good.begin(), good.begin() + good.size() / 2), 0xFFFFFFFF), -1);
}

TEST(LayeredCodecs, CorruptLayersNeverCrash)
{
  // damaged layer bytes (sizes intact) or damaged sizes: wrong values at
  // worst, and only the integers -1 or 4711, whatever the mask
  Layout l;
  l.nir = true; l.wave = true; l.extra = 4;
  std::mt19937 rng(77);
  const Points pts = realistic_points(rng, 400, l);
  Codecs c(l, 0xFFFFFFFF);
  const Bytes good = encode_chunk(c, pts, 0, pts.size());
  const size_t header = 4 + 4 * (9 + 2 + 1 + 4);
  for (int round = 0; round < 150; round++)
  {
    Bytes bad = good;
    if (round % 3 == 0) for (size_t k = header; k < bad.size(); k++) bad[k] = (U8)rng();
    else if (round % 3 == 1) for (int k = 0; k < 4; k++) bad[header + rng() % (bad.size() - header)] ^= (U8)(1 + rng() % 255);
    else bad[4 + rng() % (header - 4)] ^= (U8)(1 + rng() % 255);
    const U32 mask = (round & 1) ? 0xFFFFFFFF : (U32)rng();
    Codecs d(l, mask);
    try
    {
      decode_chunk(d, bad, *pts[0], pts.size(), false);
    }
    catch (int e)
    {
      EXPECT_TRUE(e == -1 || e == 4711) << e;
    }
  }
}

}  // namespace
