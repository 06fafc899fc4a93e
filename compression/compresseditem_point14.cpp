/*
 * Codes the 30-byte POINT14 item in nine layers, each with its own arithmetic coder and byte
 * stream, so a reader can decode only the layers it was asked for and skip the rest. The first
 * layer holds channel, return numbers and X/Y; Z, classification, flags, intensity, scan angle,
 * user data, point source ID and GPS time each follow in a layer of their own. Each of the four
 * scanner channels has its own Point14Context of models and predictions, and a channel switch is
 * signalled inside the changed-values symbol. The writer needs init, then write per point, then
 * chunk_sizes before chunk_bytes; the reader needs chunk_sizes before init, then read per point.
 */
#include "compression/compresseditem_point14.hpp"
#include "compression/decompressselective.hpp"
#include "compression/compresseditem_gpstime11.hpp"
#include "compression/returntables.hpp"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

using namespace codec;

// Thrown as a plain int when layer sizes are invalid or a buffer cannot grow.
static const int CORRUPT_CHUNK = 4711;

// layer indices
enum { L_CHANNEL_RETURNS_XY = 0, L_Z, L_CLASSIFICATION, L_FLAGS, L_INTENSITY, L_SCAN_ANGLE, L_USER_DATA,
       L_POINT_SOURCE, L_GPS_TIME };

// GPS time symbols of the layered codec (there is no "unchanged" symbol: the
// layer codes a time only when it changed)
#define P14_GPS_MULTI 500
// Multiplier symbols: 0 for a multiplier of zero, 1 for the previous difference again, 2..499 for
// that multiple, 500 for 500 or more, 501..509 for -1..-9 and 510 for -10 or less.
#define P14_GPS_MULTI_MINUS -10
#define P14_GPS_MULTI_CODE_FULL 511   // 511 new sequence, 512..514 switch
#define P14_GPS_MULTI_TOTAL 515
#define P14_GPS_0DIFF_TOTAL 5         // 0 difference, 1 new sequence, 2..4 switch

// ---------------------------------------------------------------- layer bytes

void read_layer_bytes(ByteStreamIn* in, U8*& buf, size_t& alloc, size_t offset, U32 size)
{
  // Reads in pieces of at most 1 MiB and grows the buffer only as far as the next piece reaches,
  // doubling where possible but never past the layer's end, so memory follows the bytes read
  // rather than the declared size. For alloc 0 and a 3 MiB layer the buffer grows to 1, 2 and then
  // 3 MiB.
  const size_t piece_max = (size_t)1 << 20;
  const size_t end = offset + (size_t)size;
  size_t pos = offset;
  while (pos < end)
  {
    const size_t piece = std::min(end - pos, piece_max);
    if (pos + piece > alloc)
    {
      // grow with the bytes that actually arrive, at most to the layer's end
      size_t grown = std::max(pos + piece, std::min(2 * alloc, end));
      // On failure realloc leaves the old block in place, so buf and alloc stay consistent for the
      // destructor to free.
      U8* b = (U8*)realloc(buf, grown);
      if (b == nullptr) throw CORRUPT_CHUNK;
      buf = b;
      alloc = grown;
    }
    in->get_bytes(buf + pos, (U32)piece);
    pos += piece;
  }
}

// Seeks past the layer where the stream allows it; otherwise, or if the skip fails, reads and
// discards it in 4096-byte pieces.
void skip_layer_bytes(ByteStreamIn* in, U32 size)
{
  if (size == 0) return;
  if (in->is_seekable() && in->skip_bytes(size)) return;
  U8 scratch[4096];
  while (size)
  {
    const U32 piece = std::min(size, (U32)sizeof(scratch));
    in->get_bytes(scratch, piece);
    size -= piece;
  }
}

// ---------------------------------------------------------------- contexts

struct Point14Context
{
  // TRUE until the context is initialised in the current chunk; init sets it again for all four
  // contexts.
  BOOL unused = TRUE;
  // Models are created once and reused by later chunks, which only reset them.
  BOOL have_models = FALSE;
  // The last point coded in this channel, which the next point is compared with and predicted
  // from.
  Point14Fields last_item;

  // Indexed by (cpr << 1) | GPS time change, so 0..7.
  U16 last_intensity[8];
  // Indexed by (m << 1) | GPS time change.
  RunningMedian5 last_X_diff_median5[12];
  RunningMedian5 last_Y_diff_median5[12];
  // Last Z per return level l.
  I32 last_Z[8];

  // layer 1
  ArithmeticSymbolModel* m_changed_values[8] = {};
  ArithmeticSymbolModel* m_scanner_channel = nullptr;
  // Indexed by the previous number of returns or return number (four bits each) and created
  // lazily.
  ArithmeticSymbolModel* m_number_of_returns[16] = {};
  ArithmeticSymbolModel* m_return_number[16] = {};
  ArithmeticSymbolModel* m_return_number_gps_same = nullptr;
  IntegerCompressor* ic_dX = nullptr;
  IntegerCompressor* ic_dY = nullptr;
  // layer 2
  IntegerCompressor* ic_Z = nullptr;
  // layers 3, 4, 7
  ArithmeticSymbolModel* m_classification[64] = {};
  // Classification models are indexed by ccc, flags models by the previous six-bit flags value.
  ArithmeticSymbolModel* m_flags[64] = {};
  // Indexed by the previous user data divided by 4, so 0..63.
  ArithmeticSymbolModel* m_user_data[64] = {};
  // layers 5, 6, 8
  IntegerCompressor* ic_intensity = nullptr;
  IntegerCompressor* ic_scan_angle = nullptr;
  IntegerCompressor* ic_point_source_ID = nullptr;
  // layer 9
  ArithmeticSymbolModel* m_gpstime_multi = nullptr;
  ArithmeticSymbolModel* m_gpstime_0diff = nullptr;
  IntegerCompressor* ic_gpstime = nullptr;
  // last is the GPS time sequence in use and next the slot a new sequence takes; both cycle
  // through 0..3.
  U32 last = 0, next = 0;
  I64 last_gpstime[4] = {0, 0, 0, 0};
  // Last difference per sequence; 0 means none yet and selects m_gpstime_0diff instead of
  // m_gpstime_multi.
  I32 last_gpstime_diff[4] = {0, 0, 0, 0};
  // Counts extreme multiplier codes per sequence; once it passes 3 the latest difference replaces
  // the sequence's difference.
  I32 multi_extreme_counter[4] = {0, 0, 0, 0};
};

// Creates the context's models (at its first use) with the coders of their
// layers, then initialises every model and compressor that exists and resets
// the predictions to the point p. Layers not in use get no models.
template <class Coder>
static void init_context(Point14Context& c, Coder** coder, const BOOL* use_layer, const Point14Fields& p)
{
  // Picks at compile time whether the compressors are started for compressing or for
  // decompressing.
  const BOOL encoding = std::is_same<Coder, ArithmeticEncoder>::value;
  if (!c.have_models)
  {
    // Layer 0 models always exist; classification, flags, user data and the per-return models are
    // created lazily at first use, so below they are reset only if present.
    Coder* k = coder[L_CHANNEL_RETURNS_XY];
    for (int i = 0; i < 8; i++) c.m_changed_values[i] = k->create_symbol_model(128);
    c.m_scanner_channel = k->create_symbol_model(3);
    c.m_return_number_gps_same = k->create_symbol_model(13);
    c.ic_dX = new IntegerCompressor(k, 32, 2);
    c.ic_dY = new IntegerCompressor(k, 32, 22);
    if (use_layer[L_Z]) c.ic_Z = new IntegerCompressor(coder[L_Z], 32, 20);
    if (use_layer[L_INTENSITY]) c.ic_intensity = new IntegerCompressor(coder[L_INTENSITY], 16, 4);
    if (use_layer[L_SCAN_ANGLE]) c.ic_scan_angle = new IntegerCompressor(coder[L_SCAN_ANGLE], 16, 2);
    if (use_layer[L_POINT_SOURCE]) c.ic_point_source_ID = new IntegerCompressor(coder[L_POINT_SOURCE], 16);
    if (use_layer[L_GPS_TIME])
    {
      c.m_gpstime_multi = coder[L_GPS_TIME]->create_symbol_model(P14_GPS_MULTI_TOTAL);
      c.m_gpstime_0diff = coder[L_GPS_TIME]->create_symbol_model(P14_GPS_0DIFF_TOTAL);
      // The GPS compressor uses contexts 0 to 8 below, 8 for the high half of a new sequence.
      c.ic_gpstime = new IntegerCompressor(coder[L_GPS_TIME], 32, 9);
    }
    c.have_models = TRUE;
  }

  Coder* k = coder[L_CHANNEL_RETURNS_XY];
  for (int i = 0; i < 8; i++) k->init_symbol_model(c.m_changed_values[i]);
  k->init_symbol_model(c.m_scanner_channel);
  for (int i = 0; i < 16; i++)
  {
    if (c.m_number_of_returns[i]) k->init_symbol_model(c.m_number_of_returns[i]);
    if (c.m_return_number[i]) k->init_symbol_model(c.m_return_number[i]);
  }
  k->init_symbol_model(c.m_return_number_gps_same);
  for (int i = 0; i < 64; i++)
  {
    if (c.m_classification[i]) coder[L_CLASSIFICATION]->init_symbol_model(c.m_classification[i]);
    if (c.m_flags[i]) coder[L_FLAGS]->init_symbol_model(c.m_flags[i]);
    if (c.m_user_data[i]) coder[L_USER_DATA]->init_symbol_model(c.m_user_data[i]);
  }
  if (c.m_gpstime_multi)
  {
    coder[L_GPS_TIME]->init_symbol_model(c.m_gpstime_multi);
    coder[L_GPS_TIME]->init_symbol_model(c.m_gpstime_0diff);
  }
  // Compressors of layers not in use are null and skipped.
  IntegerCompressor* ics[] = {c.ic_dX, c.ic_dY, c.ic_Z, c.ic_intensity, c.ic_scan_angle, c.ic_point_source_ID, c.ic_gpstime};
  for (IntegerCompressor* ic : ics)
  {
    if (ic == nullptr) continue;
    if (encoding) ic->init_compressor(); else ic->init_decompressor();
  }

  for (int i = 0; i < 12; i++)
  {
    c.last_X_diff_median5[i].init();
    c.last_Y_diff_median5[i].init();
  }
  // Z and intensity predictions start from the point p for every slot, e.g. a Z of 1200 in p makes
  // 1200 the prediction of every level.
  for (int i = 0; i < 8; i++)
  {
    c.last_Z[i] = p.Z;
    c.last_intensity[i] = p.intensity;
  }
  c.last = c.next = 0;
  // Sequence 0 starts at p's GPS time and the other three at 0.
  c.last_gpstime[0] = p.gps_time;
  c.last_gpstime[1] = c.last_gpstime[2] = c.last_gpstime[3] = 0;
  for (int i = 0; i < 4; i++) c.last_gpstime_diff[i] = c.multi_extreme_counter[i] = 0;
  c.last_item = p;
  // The seed point counts as having an unchanged GPS time, which the first lpr uses.
  c.last_item.gps_time_change = FALSE;
  c.unused = FALSE;
}

template <class Coder>
static void destroy_context(Point14Context& c, Coder** coder)
{
  // Nulls each pointer after freeing it, so a second call frees nothing twice.
  auto drop = [](Coder* k, ArithmeticSymbolModel*& m) {
    if (m) k->destroy_symbol_model(m);
    m = nullptr;
  };
  for (int i = 0; i < 8; i++) drop(coder[L_CHANNEL_RETURNS_XY], c.m_changed_values[i]);
  drop(coder[L_CHANNEL_RETURNS_XY], c.m_scanner_channel);
  for (int i = 0; i < 16; i++)
  {
    drop(coder[L_CHANNEL_RETURNS_XY], c.m_number_of_returns[i]);
    drop(coder[L_CHANNEL_RETURNS_XY], c.m_return_number[i]);
  }
  drop(coder[L_CHANNEL_RETURNS_XY], c.m_return_number_gps_same);
  for (int i = 0; i < 64; i++)
  {
    drop(coder[L_CLASSIFICATION], c.m_classification[i]);
    drop(coder[L_FLAGS], c.m_flags[i]);
    drop(coder[L_USER_DATA], c.m_user_data[i]);
  }
  drop(coder[L_GPS_TIME], c.m_gpstime_multi);
  drop(coder[L_GPS_TIME], c.m_gpstime_0diff);
  delete c.ic_dX;
  delete c.ic_dY;
  delete c.ic_Z;
  delete c.ic_intensity;
  delete c.ic_scan_angle;
  delete c.ic_point_source_ID;
  delete c.ic_gpstime;
  c.ic_dX = c.ic_dY = c.ic_Z = c.ic_intensity = c.ic_scan_angle = c.ic_point_source_ID = c.ic_gpstime = nullptr;
}

template <class Coder>
static inline ArithmeticSymbolModel* lazy_model(Coder* k, ArithmeticSymbolModel*& m, U32 symbols)
{
  if (m == nullptr)
  {
    m = k->create_symbol_model(symbols);
    k->init_symbol_model(m);
  }
  return m;
}

// The 30-byte POINT14 item (little-endian):
//   0 X, 4 Y, 8 Z (I32), 12 intensity (U16),
//   14 return number (bits 0-3), number of returns (4-7),
//   15 classification flags (bits 0-3), scanner channel (4-5), scan direction (6), edge of flight line (7),
//   16 classification, 17 user data, 18 scan angle (I16), 20 point source ID (U16), 22 GPS time (F64).
static inline Point14Fields load_point(const U8* item)
{
  Point14Fields p;
  p.X = get_i32(item);
  p.Y = get_i32(item + 4);
  p.Z = get_i32(item + 8);
  p.intensity = get_u16(item + 12);
  p.return_number = (U8)(item[14] & 0x0F);
  p.number_of_returns = (U8)(item[14] >> 4);
  const U8 flags = item[15];
  // Packs the four classification flags into bits 0-3 and the scan direction and edge bits into
  // bits 4-5, a six-bit value that fits the 64-symbol flags models; item[15] = 0xD5 gives flags
  // 0x35 and channel 1, and store_point rebuilds 0xD5 from them.
  p.flags = (U8)(((flags >> 2) & 0x30) | (flags & 0x0F));
  p.scanner_channel = (U8)((flags >> 4) & 0x03);
  p.classification = item[16];
  p.user_data = item[17];
  p.scan_angle = (I16)get_u16(item + 18);
  p.point_source_ID = get_u16(item + 20);
  // GPS time is carried as the 64-bit integer pattern of the double, so differences are integer
  // differences of that pattern.
  p.gps_time = get_i64(item + 22);
  p.gps_time_change = FALSE;
  return p;
}

// Writes every field the codec decodes as a 30-byte POINT14 item.
static inline void store_point(U8* item, const Point14Fields& p)
{
  put_i32(item, p.X);
  put_i32(item + 4, p.Y);
  put_i32(item + 8, p.Z);
  put_u16(item + 12, p.intensity);
  item[14] = (U8)((p.return_number & 0x0F) | (p.number_of_returns << 4));
  item[15] = (U8)((p.flags & 0x0F) | ((p.scanner_channel & 0x03) << 4) | ((p.flags & 0x30) << 2));
  item[16] = p.classification;
  item[17] = p.user_data;
  put_u16(item + 18, (U16)p.scan_angle);
  put_u16(item + 20, p.point_source_ID);
  put_i64(item + 22, p.gps_time);
}

// ---------------------------------------------------------------- writer

CompressedItemWriter_POINT14::CompressedItemWriter_POINT14(ArithmeticEncoder* enc, U32 version)
  : enc(enc), version(version), current_context(0)
{
  for (int i = 0; i < POINT14_LAYERS; i++)
  {
    outstream[i] = nullptr;
    enc_layer[i] = nullptr;
    layer_size[i] = 0;
    changed[i] = FALSE;
  }
  // One context per scanner channel value 0..3.
  for (int c = 0; c < 4; c++) contexts[c] = new Point14Context();
}

CompressedItemWriter_POINT14::~CompressedItemWriter_POINT14()
{
  for (int c = 0; c < 4; c++)
  {
    // Contexts hold models only once init has created the layer coders, which destroy_context
    // needs.
    if (enc_layer[0]) destroy_context(*contexts[c], enc_layer);
    delete contexts[c];
  }
  for (int i = 0; i < POINT14_LAYERS; i++)
  {
    delete enc_layer[i];
    delete outstream[i];
  }
}

void CompressedItemWriter_POINT14::create_and_init_context(U32 c, const Point14Fields& p)
{
  static const BOOL all_layers[POINT14_LAYERS] = {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE};
  init_context(*contexts[c], enc_layer, all_layers, p);
}

BOOL CompressedItemWriter_POINT14::init(const U8* item, U32& context)
{
  // Streams and coders are created at the first init and reused for later chunks.
  if (outstream[0] == nullptr)
  {
    for (int i = 0; i < POINT14_LAYERS; i++)
    {
      outstream[i] = new ByteStreamOutArrayLE();
      enc_layer[i] = new ArithmeticEncoder();
    }
  }
  for (int i = 0; i < POINT14_LAYERS; i++)
  {
    outstream[i]->seek(0);  // the layer starts empty; its size is where it ends
    enc_layer[i]->init(outstream[i]);
    changed[i] = FALSE;
  }
  // All channels start unused; only the first point's channel is set up now, the others when a
  // switch first reaches them.
  for (int c = 0; c < 4; c++) contexts[c]->unused = TRUE;

  const Point14Fields p = load_point(item);
  current_context = p.scanner_channel;
  // The context out-parameter reports the current channel to the caller.
  context = current_context;
  create_and_init_context(current_context, p);
  return TRUE;
}

void CompressedItemWriter_POINT14::write_gps_time(Point14Context& c, I64 gps_time)
{
  ArithmeticEncoder* e = enc_layer[L_GPS_TIME];
  for (;;)  // a switch to another sequence codes the time again from the start
  {
    // Each pass codes the time against the current sequence; a switch changes c.last and goes
    // round again, so one time can emit a switch symbol followed by its actual code.
    const I64 d64 = diff64(gps_time, c.last_gpstime[c.last]);
    // With no known difference, a difference that fits 32 bits is coded with prediction 0 and
    // becomes the sequence's difference.
    if (c.last_gpstime_diff[c.last] == 0)
    {
      if (fits_i32(d64))
      {
        const I32 diff = (I32)d64;
        e->encode_symbol(c.m_gpstime_0diff, 0);
        c.ic_gpstime->compress(0, diff, 0);
        c.last_gpstime_diff[c.last] = diff;
        c.multi_extreme_counter[c.last] = 0;
        c.last_gpstime[c.last] = gps_time;
        return;
      }
      // Otherwise the other sequences are tried in the order c.last + 1, + 2, + 3; the first
      // within 32 bits is selected with symbol i + 1, so i = 2 gives symbol 3.
      U32 i;
      for (i = 1; i < 4; i++)
      {
        if (fits_i32(diff64(gps_time, c.last_gpstime[(c.last + i) & 3]))) break;
      }
      if (i < 4)
      {
        e->encode_symbol(c.m_gpstime_0diff, i + 1);
        c.last = (c.last + i) & 3;
        continue;
      }
      e->encode_symbol(c.m_gpstime_0diff, 1);
    }
    else
    {
      if (fits_i32(d64))
      {
        const I32 diff = (I32)d64;
        const I32 D = c.last_gpstime_diff[c.last];
        const I64 multi = gpstime_multiplier(diff, D);
        // Multiplier 1 codes diff against D and resets the extreme counter; 2..499 code against
        // that multiple of D with context 2 below 10 and 3 from 10 on; 500 or more share symbol
        // 500.
        if (multi == 1)
        {
          e->encode_symbol(c.m_gpstime_multi, 1);
          c.ic_gpstime->compress(D, diff, 1);
          c.multi_extreme_counter[c.last] = 0;
        }
        else if (multi > 0)
        {
          if (multi < P14_GPS_MULTI)
          {
            e->encode_symbol(c.m_gpstime_multi, (U32)multi);
            c.ic_gpstime->compress(mul32((I32)multi, D), diff, (multi < 10 ? 2 : 3));
          }
          else
          {
            e->encode_symbol(c.m_gpstime_multi, P14_GPS_MULTI);
            c.ic_gpstime->compress(mul32(P14_GPS_MULTI, D), diff, 4);
            // Extreme codes keep D in place until the counter passes 3, so a lasting change of
            // rate is adopted after four extreme codes with no multiplier-1 code between them.
            if (++c.multi_extreme_counter[c.last] > 3)
            {
              c.last_gpstime_diff[c.last] = diff;
              c.multi_extreme_counter[c.last] = 0;
            }
          }
        }
        else if (multi < 0)
        {
          if (multi > P14_GPS_MULTI_MINUS)
          {
            // Multipliers -1..-9 map to symbols 501..509, so -3 gives 503; -10 and below share
            // symbol 510.
            e->encode_symbol(c.m_gpstime_multi, (U32)(P14_GPS_MULTI - multi));
            c.ic_gpstime->compress(mul32((I32)multi, D), diff, 5);
          }
          else
          {
            e->encode_symbol(c.m_gpstime_multi, P14_GPS_MULTI - P14_GPS_MULTI_MINUS);
            c.ic_gpstime->compress(mul32(P14_GPS_MULTI_MINUS, D), diff, 6);
            if (++c.multi_extreme_counter[c.last] > 3)
            {
              c.last_gpstime_diff[c.last] = diff;
              c.multi_extreme_counter[c.last] = 0;
            }
          }
        }
        else
        {
          // A multiplier of 0 codes diff with no prediction.
          e->encode_symbol(c.m_gpstime_multi, 0);
          c.ic_gpstime->compress(0, diff, 7);
          if (++c.multi_extreme_counter[c.last] > 3)
          {
            c.last_gpstime_diff[c.last] = diff;
            c.multi_extreme_counter[c.last] = 0;
          }
        }
        c.last_gpstime[c.last] = gps_time;
        return;
      }
      U32 i;
      for (i = 1; i < 4; i++)
      {
        if (fits_i32(diff64(gps_time, c.last_gpstime[(c.last + i) & 3]))) break;
      }
      // Switches use 512..514 in the multiplier model, mirroring symbols 2..4 of the 0diff model.
      if (i < 4)
      {
        e->encode_symbol(c.m_gpstime_multi, P14_GPS_MULTI_CODE_FULL + i);
        c.last = (c.last + i) & 3;
        continue;
      }
      // No sequence lies within 32 bits, so symbol 511 starts a new one.
      e->encode_symbol(c.m_gpstime_multi, P14_GPS_MULTI_CODE_FULL);
    }
    // a new sequence: the high half against the current one's, the low half raw
    c.ic_gpstime->compress((I32)(U32)((U64)c.last_gpstime[c.last] >> 32), (I32)(U32)((U64)gps_time >> 32), 8);
    e->write_int((U32)((U64)gps_time & 0xFFFFFFFFU));
    // The new sequence takes the next slot in turn, overwriting what it held, and starts with no
    // difference.
    c.next = (c.next + 1) & 3;
    c.last = c.next;
    c.last_gpstime_diff[c.last] = 0;
    c.multi_extreme_counter[c.last] = 0;
    c.last_gpstime[c.last] = gps_time;
    return;
  }
}

BOOL CompressedItemWriter_POINT14::write(const U8* item, U32& context)
{
  const Point14Fields p = load_point(item);

  Point14Context* ctx = contexts[current_context];
  Point14Fields* last = &ctx->last_item;

  // lpr (0..7) picks one of the eight changed-values models from the previous point of the current
  // channel: +1 if it was a first return, +2 if it was the last, +4 if its GPS time changed. The
  // reader can compute it before decoding anything, which is why it uses the current context even
  // when this point switches channel.
  const U32 lpr = (last->return_number == 1 ? 1 : 0) + (last->return_number >= last->number_of_returns ? 2 : 0) +
                  (last->gps_time_change ? 4 : 0);

  const U32 ch = p.scanner_channel;
  // A point in another, already used channel is compared with that channel's last point; for an
  // unused channel the current channel's last point is used, which also seeds the new context.
  if (ch != current_context && !contexts[ch]->unused) last = &contexts[ch]->last_item;

  const BOOL point_source_change = (last->point_source_ID != p.point_source_ID);
  const BOOL gps_time_change = (last->gps_time != p.gps_time);
  const BOOL scan_angle_change = (last->scan_angle != p.scan_angle);

  const U32 n = p.number_of_returns, r = p.return_number;
  const U32 last_n = last->number_of_returns, last_r = last->return_number;

  // rcode codes the return number step modulo 16: 0 same, 1 next, 2 previous, 3 anything else;
  // last 15 and new 0 give 1.
  U32 rcode;
  if (r == last_r) rcode = 0;
  else if (r == ((last_r + 1) & 15)) rcode = 1;
  else if (r == ((last_r + 15) & 15)) rcode = 2;
  else rcode = 3;

  // Mask bits: 64 channel switch, 32 point source, 16 GPS time, 8 scan angle, 4 number of returns,
  // and the low two bits rcode, which 128 symbols cover.
  const U32 changed_values = ((ch != current_context) << 6) | (point_source_change << 5) | (gps_time_change << 4) |
                             (scan_angle_change << 3) | ((n != last_n) << 2) | rcode;

  ArithmeticEncoder* e = enc_layer[L_CHANNEL_RETURNS_XY];
  e->encode_symbol(ctx->m_changed_values[lpr], changed_values);

  if (changed_values & (1 << 6))
  {
    // The new channel is coded as its distance after the current one minus 1, so 0..2; current 3
    // and new 1 give (1 - 3 - 1) & 3 = 1, which the reader turns back into (3 + 1 + 1) & 3 = 1.
    e->encode_symbol(ctx->m_scanner_channel, (ch - current_context - 1) & 3);
    if (contexts[ch]->unused)
    {
      create_and_init_context(ch, ctx->last_item);
      last = &contexts[ch]->last_item;
    }
    current_context = ch;
    // Version 3 reports the channel only when it switches, version 4 after every point.
    if (version == 3) context = current_context;
  }
  if (version == 4) context = current_context;
  // From here on all models are the new channel's, while the mask and channel symbols above used
  // the old one; the reader follows the same split.
  ctx = contexts[current_context];

  if (changed_values & (1 << 2))
  {
    e->encode_symbol(lazy_model(e, ctx->m_number_of_returns[last_n], 16), n);
  }
  if (rcode == 3)
  {
    // A full return number is coded only with a GPS time change; otherwise the step is coded
    // relative to last_r + 2, since steps 0, +1 and -1 are covered by rcode, e.g. last 2 and new 5
    // give (5 - 2 - 2) & 15 = 1.
    if (gps_time_change) e->encode_symbol(lazy_model(e, ctx->m_return_number[last_r], 16), r);
    else e->encode_symbol(ctx->m_return_number_gps_same, (r - last_r - 2) & 15);
  }

  const U32 m = number_return_map_6ctx[n][r];
  const U32 l = number_return_level_8ctx[n][r];
  // 2 for a first return plus 1 for a last return, so a single return gives 3.
  const U32 cpr = (r == 1 ? 2 : 0) + (r >= n ? 1 : 0);

  // X and Y
  const U32 idx = (m << 1) | (gps_time_change ? 1 : 0);
  // Each return context has separate medians for points with and without a GPS time change.
  I32 median = ctx->last_X_diff_median5[idx].get();
  const I32 diff_X = diff32(p.X, last->X);
  ctx->ic_dX->compress(median, diff_X, n == 1);
  ctx->last_X_diff_median5[idx].add(diff_X);

  U32 k_bits = ctx->ic_dX->get_k();
  median = ctx->last_Y_diff_median5[idx].get();
  const I32 diff_Y = diff32(p.Y, last->Y);
  ctx->ic_dY->compress(median, diff_Y, (n == 1) + (k_bits < 20 ? (k_bits & ~1U) : 20));
  ctx->last_Y_diff_median5[idx].add(diff_Y);

  // Z
  k_bits = (ctx->ic_dX->get_k() + ctx->ic_dY->get_k()) / 2;
  // The prediction is the last Z of level l in this channel, with the same context rule as POINT10
  // version 2.
  ctx->ic_Z->compress(ctx->last_Z[l], p.Z, (n == 1) + (k_bits < 18 ? (k_bits & ~1U) : 18));
  ctx->last_Z[l] = p.Z;

  // classification
  if (last->classification != p.classification) changed[L_CLASSIFICATION] = TRUE;
  {
    // Classification is coded for every point even when equal; the changed flag only decides
    // whether the layer is kept at chunk end, and when it is dropped the reader keeps the previous
    // value. ccc joins the previous class's low five bits with the single-return flag, giving
    // 0..63.
    const U32 ccc = ((last->classification & 0x1F) << 1) + (cpr == 3 ? 1 : 0);
    ArithmeticEncoder* ec = enc_layer[L_CLASSIFICATION];
    ec->encode_symbol(lazy_model(ec, ctx->m_classification[ccc], 256), p.classification);
  }

  // flags
  if (last->flags != p.flags) changed[L_FLAGS] = TRUE;
  {
    ArithmeticEncoder* ef = enc_layer[L_FLAGS];
    // Flags are predicted by the previous six-bit flags value.
    ef->encode_symbol(lazy_model(ef, ctx->m_flags[last->flags], 64), p.flags);
  }

  // intensity
  if (last->intensity != p.intensity) changed[L_INTENSITY] = TRUE;
  {
    // The intensity context is cpr, and its prediction slot is further split by GPS time change.
    const U32 i = (cpr << 1) | (gps_time_change ? 1 : 0);
    ctx->ic_intensity->compress(ctx->last_intensity[i], p.intensity, cpr);
    ctx->last_intensity[i] = p.intensity;
  }

  // scan angle
  if (scan_angle_change)
  {
    changed[L_SCAN_ANGLE] = TRUE;
    // Scan angle, point source ID and GPS time are coded only when their mask bit is set, so the
    // reader uses the mask to know whether to decode them.
    ctx->ic_scan_angle->compress(last->scan_angle, p.scan_angle, gps_time_change ? 1 : 0);
  }

  // user data
  if (last->user_data != p.user_data) changed[L_USER_DATA] = TRUE;
  {
    ArithmeticEncoder* eu = enc_layer[L_USER_DATA];
    // Dividing by 4 lets neighbouring user data values share one model.
    eu->encode_symbol(lazy_model(eu, ctx->m_user_data[last->user_data / 4], 256), p.user_data);
  }

  // point source ID
  if (point_source_change)
  {
    changed[L_POINT_SOURCE] = TRUE;
    ctx->ic_point_source_ID->compress(last->point_source_ID, p.point_source_ID);
  }

  // GPS time
  if (gps_time_change)
  {
    changed[L_GPS_TIME] = TRUE;
    write_gps_time(*ctx, p.gps_time);
  }

  *last = p;
  // last belongs to the current channel's context here in every case, so the point just coded
  // becomes that channel's reference; its GPS time change flag feeds the next lpr.
  last->gps_time_change = gps_time_change;
  return TRUE;
}

BOOL CompressedItemWriter_POINT14::chunk_sizes()
{
  if (enc_layer[0] == nullptr) return FALSE;  // no chunk was started
  ByteStreamOut* out = enc->get_stream();
  BOOL ok = (out != nullptr);
  // All nine sizes are written, zero for a dropped layer, as the reader's chunk_sizes reads
  // exactly nine.
  for (int i = 0; i < POINT14_LAYERS; i++)
  {
    // layers 1 and 2 are always written
    if (i <= L_Z || changed[i])
    {
      // done flushes the coder, so the stream's position is the layer's final size.
      enc_layer[i]->done();
      layer_size[i] = (U32)outstream[i]->tell();
    }
    else
    {
      layer_size[i] = 0;
    }
    // After a failed write the remaining sizes are still computed for chunk_bytes but not written.
    if (ok) ok = out->put_32bits_le((const U8*)&layer_size[i]);
  }
  return ok;
}

BOOL CompressedItemWriter_POINT14::chunk_bytes()
{
  ByteStreamOut* out = enc->get_stream();
  // Must follow chunk_sizes, whose layer_size values decide which layers are written; the bytes
  // follow in layer order, which is the order the reader reads them in.
  if (out == nullptr || outstream[0] == nullptr) return FALSE;
  BOOL ok = TRUE;
  for (int i = 0; i < POINT14_LAYERS; i++)
  {
    if (layer_size[i] && ok) ok = out->put_bytes(outstream[i]->get_data(), layer_size[i]);
  }
  return ok;
}

// ---------------------------------------------------------------- reader

CompressedItemReader_POINT14::CompressedItemReader_POINT14(ArithmeticDecoder* dec, U32 decompress_selective, U32 version)
  : dec(dec), version(version), bytes(nullptr), num_bytes_allocated(0), current_context(0)
{
  for (int i = 0; i < POINT14_LAYERS; i++)
  {
    instream[i] = nullptr;
    dec_layer[i] = nullptr;
    layer_size[i] = 0;
    present[i] = FALSE;
  }
  requested[L_CHANNEL_RETURNS_XY] = TRUE;
  // the layers after the first, from z to GPS time, are bits 0 to 7 of the mask
  static_assert(DECOMPRESS_SELECTIVE_Z << (L_GPS_TIME - L_Z) == DECOMPRESS_SELECTIVE_GPS_TIME, "layer order");
  // Index i from 1 to 8 is requested when bit i - 1 counted from the Z flag is set in the mask,
  // and index 0 is always decoded; a mask with only the Z and GPS time flags requests indices 0, 1
  // and 8.
  for (int i = 1; i < POINT14_LAYERS; i++) requested[i] = (decompress_selective & (DECOMPRESS_SELECTIVE_Z << (i - 1))) ? 1 : 0;
  for (int c = 0; c < 4; c++) contexts[c] = new Point14Context();
}

CompressedItemReader_POINT14::~CompressedItemReader_POINT14()
{
  for (int c = 0; c < 4; c++)
  {
    if (dec_layer[0]) destroy_context(*contexts[c], dec_layer);
    delete contexts[c];
  }
  for (int i = 0; i < POINT14_LAYERS; i++)
  {
    delete dec_layer[i];
    delete instream[i];
  }
  // bytes is owned here and grown with realloc, so free releases it.
  free(bytes);
}

void CompressedItemReader_POINT14::create_and_init_context(U32 c, const Point14Fields& p)
{
  init_context(*contexts[c], dec_layer, requested, p);
}

BOOL CompressedItemReader_POINT14::chunk_sizes()
{
  ByteStreamIn* in = dec->get_stream();
  // Reads the nine sizes written by the writer's chunk_sizes; init relies on them, so this must
  // come first.
  for (int i = 0; i < POINT14_LAYERS; i++) in->get_32bits_le((U8*)&layer_size[i]);
  return TRUE;
}

BOOL CompressedItemReader_POINT14::init(const U8* item, U32& context)
{
  ByteStreamIn* in = dec->get_stream();

  if (instream[0] == nullptr)
  {
    for (int i = 0; i < POINT14_LAYERS; i++)
    {
      instream[i] = new ByteStreamInArrayLE();
      dec_layer[i] = new ArithmeticDecoder();
    }
  }

  // A coded layer holds at least the four bytes of an empty coded stream;
  // layer 1 and Z always exist. Anything else cannot come from a writer.
  for (int i = 0; i < POINT14_LAYERS; i++)
  {
    if ((layer_size[i] > 0 && layer_size[i] < 4) || (i <= L_Z && layer_size[i] == 0)) throw CORRUPT_CHUNK;
  }

  // Requested layers are packed back to back into bytes, with offset[i] recording where each
  // starts; the others are skipped in the stream, which holds the layers consecutively in writer
  // order.
  size_t offset[POINT14_LAYERS];
  size_t total = 0;
  for (int i = 0; i < POINT14_LAYERS; i++)
  {
    offset[i] = total;
    if (requested[i] && layer_size[i])
    {
      read_layer_bytes(in, bytes, num_bytes_allocated, total, layer_size[i]);
      total += layer_size[i];
      present[i] = TRUE;
    }
    else
    {
      skip_layer_bytes(in, layer_size[i]);
      present[i] = FALSE;
    }
  }
  // Decoders are pointed into bytes only after every layer is read, because realloc in
  // read_layer_bytes can move the buffer and pointers taken earlier would point to freed memory.
  for (int i = 0; i < POINT14_LAYERS; i++)
  {
    if (present[i])
    {
      instream[i]->init(bytes + offset[i], layer_size[i]);
      dec_layer[i]->init(instream[i]);
    }
  }

  // As in the writer, only the first point's channel is set up now.
  for (int c = 0; c < 4; c++) contexts[c]->unused = TRUE;

  const Point14Fields p = load_point(item);
  current_context = p.scanner_channel;
  context = current_context;
  create_and_init_context(current_context, p);
  return TRUE;
}

// Decodes exactly the symbols write_gps_time emits, in the same loop: a switch symbol selects
// another sequence and decoding starts again there.
I64 CompressedItemReader_POINT14::read_gps_time(Point14Context& c)
{
  ArithmeticDecoder* d = dec_layer[L_GPS_TIME];
  for (;;)
  {
    if (c.last_gpstime_diff[c.last] == 0)
    {
      const U32 sym = d->decode_symbol(c.m_gpstime_0diff);
      if (sym == 0)
      {
        const I32 diff = c.ic_gpstime->decompress(0, 0);
        c.last_gpstime_diff[c.last] = diff;
        c.multi_extreme_counter[c.last] = 0;
        c.last_gpstime[c.last] = add64(c.last_gpstime[c.last], diff);
        return c.last_gpstime[c.last];
      }
      // Symbols 2..4 move sym - 1 sequences on; symbol 1 falls through to a new sequence.
      if (sym > 1)
      {
        c.last = (c.last + sym - 1) & 3;
        continue;
      }
    }
    else
    {
      const U32 multi = d->decode_symbol(c.m_gpstime_multi);
      if (multi < P14_GPS_MULTI_CODE_FULL)
      {
        const I32 D = c.last_gpstime_diff[c.last];
        I32 diff;
        if (multi == 1)
        {
          diff = c.ic_gpstime->decompress(D, 1);
          c.multi_extreme_counter[c.last] = 0;
        }
        else if (multi == 0)
        {
          diff = c.ic_gpstime->decompress(0, 7);
          if (++c.multi_extreme_counter[c.last] > 3)
          {
            c.last_gpstime_diff[c.last] = diff;
            c.multi_extreme_counter[c.last] = 0;
          }
        }
        else if (multi < P14_GPS_MULTI)
        {
          diff = c.ic_gpstime->decompress(mul32((I32)multi, D), (multi < 10 ? 2 : 3));
        }
        else if (multi == P14_GPS_MULTI)
        {
          diff = c.ic_gpstime->decompress(mul32(P14_GPS_MULTI, D), 4);
          if (++c.multi_extreme_counter[c.last] > 3)
          {
            c.last_gpstime_diff[c.last] = diff;
            c.multi_extreme_counter[c.last] = 0;
          }
        }
        else if (multi < P14_GPS_MULTI - P14_GPS_MULTI_MINUS)
        {
          // Symbols 501..509 give multipliers -1..-9 as P14_GPS_MULTI - multi, so 503 gives -3.
          diff = c.ic_gpstime->decompress(mul32(P14_GPS_MULTI - (I32)multi, D), 5);
        }
        else
        {
          diff = c.ic_gpstime->decompress(mul32(P14_GPS_MULTI_MINUS, D), 6);
          if (++c.multi_extreme_counter[c.last] > 3)
          {
            c.last_gpstime_diff[c.last] = diff;
            c.multi_extreme_counter[c.last] = 0;
          }
        }
        c.last_gpstime[c.last] = add64(c.last_gpstime[c.last], diff);
        return c.last_gpstime[c.last];
      }
      if (multi > P14_GPS_MULTI_CODE_FULL)
      {
        c.last = (c.last + multi - P14_GPS_MULTI_CODE_FULL) & 3;
        continue;
      }
    }
    // a new sequence
    const U32 high = (U32)c.ic_gpstime->decompress((I32)(U32)((U64)c.last_gpstime[c.last] >> 32), 8);
    // The low 32 bits were written raw with write_int and are joined to the decoded high half.
    const U32 low = d->read_int();
    c.next = (c.next + 1) & 3;
    c.last = c.next;
    c.last_gpstime_diff[c.last] = 0;
    c.multi_extreme_counter[c.last] = 0;
    c.last_gpstime[c.last] = (I64)(((U64)high << 32) | low);
    return c.last_gpstime[c.last];
  }
}

BOOL CompressedItemReader_POINT14::read(U8* item, U32& context)
{
  Point14Context* ctx = contexts[current_context];
  Point14Fields* last = &ctx->last_item;

  // Computed from the current channel before the mask is decoded, as in the writer.
  const U32 lpr = (last->return_number == 1 ? 1 : 0) + (last->return_number >= last->number_of_returns ? 2 : 0) +
                  (last->gps_time_change ? 4 : 0);

  ArithmeticDecoder* d = dec_layer[L_CHANNEL_RETURNS_XY];
  const U32 changed_values = d->decode_symbol(ctx->m_changed_values[lpr]);

  if (changed_values & (1 << 6))
  {
    const U32 diff = d->decode_symbol(ctx->m_scanner_channel);
    const U32 ch = (current_context + diff + 1) & 3;
    // A new channel's context starts from the previous channel's last point, as in the writer.
    if (contexts[ch]->unused) create_and_init_context(ch, ctx->last_item);
    current_context = ch;
    if (version == 3) context = current_context;
    // The channel is known only from the switch symbol; a freshly seeded context holds the old
    // channel's value, so it is set here to make the stored item carry the new one.
    contexts[ch]->last_item.scanner_channel = (U8)ch;
  }
  if (version == 4) context = current_context;
  ctx = contexts[current_context];
  // Decoding updates last in place, so every field not decoded keeps the channel's previous value.
  last = &ctx->last_item;

  const BOOL gps_time_change = (changed_values >> 4) & 1;

  if (changed_values & (1 << 2))
  {
    last->number_of_returns = (U8)d->decode_symbol(lazy_model(d, ctx->m_number_of_returns[last->number_of_returns], 16));
  }
  // Mirrors the writer's rcode: 1 next, 2 previous modulo 16, 3 coded in full or relative to last
  // + 2.
  switch (changed_values & 3)
  {
  case 1:
    last->return_number = (U8)((last->return_number + 1) & 15);
    break;
  case 2:
    last->return_number = (U8)((last->return_number + 15) & 15);
    break;
  case 3:
    if (gps_time_change)
    {
      last->return_number = (U8)d->decode_symbol(lazy_model(d, ctx->m_return_number[last->return_number], 16));
    }
    else
    {
      const U32 sym = d->decode_symbol(ctx->m_return_number_gps_same);
      last->return_number = (U8)((last->return_number + sym + 2) & 15);
    }
    break;
  default:
    break;
  }

  const U32 n = last->number_of_returns, r = last->return_number;
  const U32 m = number_return_map_6ctx[n][r];
  const U32 l = number_return_level_8ctx[n][r];
  const U32 cpr = (r == 1 ? 2 : 0) + (r >= n ? 1 : 0);

  // X and Y
  const U32 idx = (m << 1) | (gps_time_change ? 1 : 0);
  I32 median = ctx->last_X_diff_median5[idx].get();
  const I32 diff_X = ctx->ic_dX->decompress(median, n == 1);
  last->X = add32(last->X, diff_X);
  ctx->last_X_diff_median5[idx].add(diff_X);

  U32 k_bits = ctx->ic_dX->get_k();
  median = ctx->last_Y_diff_median5[idx].get();
  const I32 diff_Y = ctx->ic_dY->decompress(median, (n == 1) + (k_bits < 20 ? (k_bits & ~1U) : 20));
  last->Y = add32(last->Y, diff_Y);
  ctx->last_Y_diff_median5[idx].add(diff_Y);

  // Fields of layers that are absent or not requested stay at their last values, which start from
  // the context's seed point.
  if (present[L_Z])
  {
    k_bits = (ctx->ic_dX->get_k() + ctx->ic_dY->get_k()) / 2;
    last->Z = ctx->ic_Z->decompress(ctx->last_Z[l], (n == 1) + (k_bits < 18 ? (k_bits & ~1U) : 18));
    ctx->last_Z[l] = last->Z;
  }
  if (present[L_CLASSIFICATION])
  {
    const U32 ccc = ((last->classification & 0x1F) << 1) + (cpr == 3 ? 1 : 0);
    ArithmeticDecoder* dc = dec_layer[L_CLASSIFICATION];
    last->classification = (U8)dc->decode_symbol(lazy_model(dc, ctx->m_classification[ccc], 256));
  }
  if (present[L_FLAGS])
  {
    ArithmeticDecoder* df = dec_layer[L_FLAGS];
    last->flags = (U8)df->decode_symbol(lazy_model(df, ctx->m_flags[last->flags], 64));
  }
  if (present[L_INTENSITY])
  {
    const U32 i = (cpr << 1) | (gps_time_change ? 1 : 0);
    last->intensity = (U16)ctx->ic_intensity->decompress(ctx->last_intensity[i], cpr);
    ctx->last_intensity[i] = last->intensity;
  }
  // Scan angle, point source and GPS time need both their layer and their mask bit, as the writer
  // coded them only when they changed.
  if (present[L_SCAN_ANGLE] && (changed_values & (1 << 3)))
  {
    last->scan_angle = (I16)(U16)ctx->ic_scan_angle->decompress(last->scan_angle, gps_time_change ? 1 : 0);
  }
  if (present[L_USER_DATA])
  {
    ArithmeticDecoder* du = dec_layer[L_USER_DATA];
    last->user_data = (U8)du->decode_symbol(lazy_model(du, ctx->m_user_data[last->user_data / 4], 256));
  }
  if (present[L_POINT_SOURCE] && (changed_values & (1 << 5)))
  {
    last->point_source_ID = (U16)ctx->ic_point_source_ID->decompress(last->point_source_ID);
  }
  if (present[L_GPS_TIME] && gps_time_change)
  {
    last->gps_time = read_gps_time(*ctx);
  }

  // Recorded even when the GPS layer is absent, because the next lpr depends on it.
  last->gps_time_change = gps_time_change;
  // store_point writes all 30 bytes of the item from the decoded fields.
  store_point(item, *last);
  return TRUE;
}
