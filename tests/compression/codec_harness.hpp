// Test helpers: code a sequence of item records chunk-style through item codecs
// (the first record raw, the codecs started with it, the others coded), and
// decode them again; a trace recorder for the symbols an encoder codes.
#ifndef QUORVANE_TESTS_CODEC_HARNESS_HPP
#define QUORVANE_TESTS_CODEC_HARNESS_HPP

#include "compression/compresseditem.hpp"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef std::vector<U8> Bytes;

struct TraceEvent
{
  char kind;   // 'b' bit, 's' symbol, 'r' raw
  U32 size;    // bit: 2; symbol: the model's alphabet; raw: bit count
  U32 value;
};

struct TraceRecorder : ArithmeticTrace
{
  std::vector<TraceEvent> ev;
  void on_bit(const ArithmeticBitModel*, U32 bit) override { ev.push_back({'b', 2, bit}); }
  void on_symbol(const ArithmeticSymbolModel* m, U32 s) override { ev.push_back({'s', m->symbols, s}); }
  void on_raw(U32 bits, U32 value) override { ev.push_back({'r', bits, value}); }
  // the symbols coded with models of the given alphabet size
  std::vector<U32> symbols_of(U32 size) const
  {
    std::vector<U32> v;
    for (const TraceEvent& e : ev) if (e.kind == 's' && e.size == size) v.push_back(e.value);
    return v;
  }
};

inline std::string describe_events(const TraceRecorder& t)
{
  std::string s;
  for (const TraceEvent& e : t.ev)
  {
    char b[48];
    snprintf(b, sizeof(b), "%s%c%u:%u", s.empty() ? "" : " ", e.kind, e.size, e.value);
    s += b;
  }
  return s;
}

inline std::string hex(const Bytes& b)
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

// FNV-1a digest of coded bytes, for frozen regression values.
inline U64 digest(const Bytes& b)
{
  U64 h = 0xCBF29CE484222325ULL;
  for (U8 c : b) h = (h ^ c) * 0x100000001B3ULL;
  return h;
}

// One legacy (non-layered) codec: how to make its writer and reader.
struct LegacyCodec
{
  std::function<CompressedItemWriter*(ArithmeticEncoder*)> writer;
  std::function<CompressedItemReader*(ArithmeticDecoder*)> reader;
};

// Codes records[1..] of one item type after the raw records[0]; returns the
// coded bytes (what follows the raw first point in a chunk).
inline Bytes encode_items(const LegacyCodec& codec, const std::vector<Bytes>& records, TraceRecorder* trace = nullptr)
{
  ByteStreamOutArrayLE out;
  ArithmeticEncoder enc;
  std::unique_ptr<CompressedItemWriter> w(codec.writer(&enc));
  U32 context = 0;
  w->init(records[0].data(), context);
  enc.init(&out);
  enc.set_trace(trace);
  for (size_t i = 1; i < records.size(); i++)
  {
    context = 0;
    w->write(records[i].data(), context);
  }
  enc.set_trace(nullptr);
  enc.done();
  return Bytes(out.get_data(), out.get_data() + out.get_size());
}

// Decodes count - 1 records after the raw first one; returns all count records.
inline std::vector<Bytes> decode_items(const LegacyCodec& codec, const Bytes& first, const Bytes& coded, size_t count)
{
  ByteStreamInArrayLE in(coded.data(), (I64)coded.size());
  ArithmeticDecoder dec;
  std::unique_ptr<CompressedItemReader> r(codec.reader(&dec));
  U32 context = 0;
  std::vector<Bytes> out;
  out.push_back(first);
  r->init(first.data(), context);
  dec.init(&in);
  Bytes item = first;
  for (size_t i = 1; i < count; i++)
  {
    context = 0;
    r->read(item.data(), context);
    out.push_back(item);
  }
  return out;
}

// Codes the records in chunks of chunk_length with one writer for all chunks
// (as the point frame does) and decodes them with one reader; returns the
// decoded records.
inline std::vector<Bytes> round_trip_chunks(const LegacyCodec& codec, const std::vector<Bytes>& records, size_t chunk_length)
{
  ArithmeticEncoder enc;
  std::unique_ptr<CompressedItemWriter> w(codec.writer(&enc));
  std::vector<Bytes> chunks;
  for (size_t start = 0; start < records.size(); start += chunk_length)
  {
    const size_t end = std::min(records.size(), start + chunk_length);
    ByteStreamOutArrayLE out;
    U32 context = 0;
    w->init(records[start].data(), context);
    enc.init(&out);
    for (size_t i = start + 1; i < end; i++)
    {
      context = 0;
      w->write(records[i].data(), context);
    }
    enc.done();
    chunks.push_back(Bytes(out.get_data(), out.get_data() + out.get_size()));
  }
  ArithmeticDecoder dec;
  std::unique_ptr<CompressedItemReader> r(codec.reader(&dec));
  std::vector<Bytes> back;
  for (size_t c = 0, start = 0; start < records.size(); c++, start += chunk_length)
  {
    const size_t end = std::min(records.size(), start + chunk_length);
    ByteStreamInArrayLE in(chunks[c].data(), (I64)chunks[c].size());
    U32 context = 0;
    Bytes item = records[start];
    back.push_back(item);
    r->init(item.data(), context);
    dec.init(&in);
    for (size_t i = start + 1; i < end; i++)
    {
      context = 0;
      r->read(item.data(), context);
      back.push_back(item);
    }
  }
  return back;
}

#endif
