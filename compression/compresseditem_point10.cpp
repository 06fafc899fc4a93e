/*
 * Compresses and decompresses the 20-byte POINT10 record point by point against the previous
 * record, in two formats that each pair a writer with a reader making the same sequence of coder
 * calls. Version 1 codes the X and Y differences against the median of the last three differences,
 * then Z, then a six-bit mask of changed attribute bytes followed by only the flagged fields.
 * Version 2 codes the mask and attributes first, then derives a return context from the bit byte
 * that picks running medians, intensity and height predictions for X, Y and Z. init must take the
 * first point before write or read, and each later call updates last_item and the predictions, so
 * the two sides stay in step only if they see the same points in the same order.
 */
#include "compression/compresseditem_point10.hpp"
#include "compression/returntables.hpp"

using namespace codec;

// offsets in the POINT10 record
enum { P10_X = 0, P10_Y = 4, P10_Z = 8, P10_INTENSITY = 12, P10_BITS = 14, P10_CLASS = 15,
       P10_SCAN = 16, P10_USER = 17, P10_PSID = 18 };

// Returns the middle of three values by comparisons alone, with no sorting; for {5, -3, 2} the
// first test fails, 5 < 2 fails and -3 < 2 holds, so it returns 2. With ties it returns one of the
// equal values.
static inline I32 median3(const I32* v)
{
  if (v[0] < v[1])
  {
    if (v[1] < v[2]) return v[1];
    else if (v[0] < v[2]) return v[2];
    else return v[0];
  }
  else
  {
    if (v[0] < v[2]) return v[0];
    else if (v[1] < v[2]) return v[2];
    else return v[1];
  }
}

// Context models are indexed by the previous byte value, so most of the 256 slots may never be
// reached; a model is created and initialised only when its slot is first used. Both sides reach
// the same slot at the same point, which keeps encoder and decoder models equal.
template <class Coder>
static inline ArithmeticSymbolModel* lazy_model(Coder* coder, ArithmeticSymbolModel*& m, U32 symbols)
{
  if (m == nullptr)
  {
    m = coder->create_symbol_model(symbols);
    coder->init_symbol_model(m);
  }
  return m;
}

// Resets only models that already exist; null slots stay null until lazy_model fills them, so a
// new start does not create all 256 models.
template <class Coder>
static void init_models(Coder* coder, ArithmeticSymbolModel** models, int n)
{
  for (int i = 0; i < n; i++) if (models[i]) coder->init_symbol_model(models[i]);
}

// Skips null slots, because only contexts reached while coding ever got a model.
template <class Coder>
static void destroy_models(Coder* coder, ArithmeticSymbolModel** models, int n)
{
  for (int i = 0; i < n; i++) if (models[i]) coder->destroy_symbol_model(models[i]);
}

// ---------------------------------------------------------------- version 1

CompressedItemWriter_POINT10_v1::CompressedItemWriter_POINT10_v1(ArithmeticEncoder* enc) : enc(enc)
{
  // The third argument of each compressor is one more than the largest context passed to compress
  // below: dy and z get a context capped at 19, scan angle rank 0 or 1, and the others are called
  // without one.
  ic_dx = new IntegerCompressor(enc, 32);
  ic_dy = new IntegerCompressor(enc, 32, 20);
  ic_z = new IntegerCompressor(enc, 32, 20);
  ic_intensity = new IntegerCompressor(enc, 16);
  ic_scan_angle_rank = new IntegerCompressor(enc, 8, 2);
  ic_point_source_ID = new IntegerCompressor(enc, 16);
  // Six change flags give 64 possible masks.
  m_changed_values = enc->create_symbol_model(64);
  // Null marks a context not yet reached; lazy_model and the init and destroy helpers rely on it.
  for (int i = 0; i < 256; i++) m_bit_byte[i] = m_classification[i] = m_user_data[i] = nullptr;
  memset(last_item, 0, sizeof(last_item));
  last_incr = 0;
}

CompressedItemWriter_POINT10_v1::~CompressedItemWriter_POINT10_v1()
{
  delete ic_dx;
  delete ic_dy;
  delete ic_z;
  delete ic_intensity;
  delete ic_scan_angle_rank;
  delete ic_point_source_ID;
  enc->destroy_symbol_model(m_changed_values);
  destroy_models(enc, m_bit_byte, 256);
  destroy_models(enc, m_classification, 256);
  destroy_models(enc, m_user_data, 256);
}

// Resets every prediction and model so coding restarts from the given point, which becomes the
// first reference; the context argument is not used by this version.
BOOL CompressedItemWriter_POINT10_v1::init(const U8* item, U32& /*context*/)
{
  for (int i = 0; i < 3; i++) last_x_diff[i] = last_y_diff[i] = 0;
  last_incr = 0;
  ic_dx->init_compressor();
  ic_dy->init_compressor();
  ic_z->init_compressor();
  ic_intensity->init_compressor();
  ic_scan_angle_rank->init_compressor();
  ic_point_source_ID->init_compressor();
  enc->init_symbol_model(m_changed_values);
  init_models(enc, m_bit_byte, 256);
  init_models(enc, m_classification, 256);
  init_models(enc, m_user_data, 256);
  // Only the 20 POINT10 bytes are kept, even if the item is longer.
  memcpy(last_item, item, 20);
  return TRUE;
}

BOOL CompressedItemWriter_POINT10_v1::write(const U8* item, U32& /*context*/)
{
  // X and Y are predicted from the median of the last three differences rather than from the last
  // one, so a single outlier does not spoil the next prediction.
  const I32 median_x = median3(last_x_diff);
  const I32 median_y = median3(last_y_diff);

  // The difference of current and previous X; the reader rebuilds X by adding it back to its
  // previous X with add32.
  const I32 x_diff = diff32(get_i32(item + P10_X), get_i32(last_item + P10_X));
  const I32 y_diff = diff32(get_i32(item + P10_Y), get_i32(last_item + P10_Y));

  ic_dx->compress(median_x, x_diff);
  // The k that ic_dx reports after coding X chooses the Y context, capped at 19 to stay below the
  // 20 contexts of ic_dy; k1 = 25 gives context 19.
  const U32 k1 = ic_dx->get_k();
  ic_dy->compress(median_y, y_diff, (k1 < 19 ? k1 : 19));
  // Z uses the mean of both k values as its context, e.g. k1 = 8 and a Y k of 11 give (8 + 11) / 2
  // = 9; Z is coded against the previous Z itself, not as a difference.
  const U32 k2 = (k1 + ic_dy->get_k()) / 2;
  ic_z->compress(get_i32(last_item + P10_Z), get_i32(item + P10_Z), (k2 < 19 ? k2 : 19));

  const U16 intensity = get_u16(item + P10_INTENSITY);
  const U16 last_intensity = get_u16(last_item + P10_INTENSITY);
  const U16 psid = get_u16(item + P10_PSID);
  const U16 last_psid = get_u16(last_item + P10_PSID);

  // Each bit flags a field that differs from the previous record: 32 intensity, 16 bit byte, 8
  // classification, 4 scan angle rank, 2 user data, 1 point source ID. A point that changes only
  // intensity and classification gives 40.
  const U32 changed_values = ((last_intensity != intensity) << 5) |
                             ((last_item[P10_BITS] != item[P10_BITS]) << 4) |
                             ((last_item[P10_CLASS] != item[P10_CLASS]) << 3) |
                             ((last_item[P10_SCAN] != item[P10_SCAN]) << 2) |
                             ((last_item[P10_USER] != item[P10_USER]) << 1) |
                             (last_psid != psid);

  enc->encode_symbol(m_changed_values, changed_values);

  if (changed_values & 32) ic_intensity->compress(last_intensity, intensity);
  if (changed_values & 16)
  {
    // The new bit byte is coded with the model chosen by the previous bit byte, so each previous
    // value learns its own distribution of successors; classification and user data below work the
    // same way.
    enc->encode_symbol(lazy_model(enc, m_bit_byte[last_item[P10_BITS]], 256), item[P10_BITS]);
  }
  if (changed_values & 8)
  {
    enc->encode_symbol(lazy_model(enc, m_classification[last_item[P10_CLASS]], 256), item[P10_CLASS]);
  }
  if (changed_values & 4)
  {
    // Scan angle rank uses context 1 when the averaged k2 is below 3, else context 0.
    ic_scan_angle_rank->compress(last_item[P10_SCAN], item[P10_SCAN], (k2 < 3 ? 1 : 0));
  }
  if (changed_values & 2)
  {
    enc->encode_symbol(lazy_model(enc, m_user_data[last_item[P10_USER]], 256), item[P10_USER]);
  }
  if (changed_values & 1) ic_point_source_ID->compress(last_psid, psid);

  // last_incr walks 0, 1, 2, 0, so the oldest of the three differences is overwritten; this
  // happens only after coding, because the reader learns the difference only after decoding it.
  last_x_diff[last_incr] = x_diff;
  last_y_diff[last_incr] = y_diff;
  last_incr = (last_incr + 1) % 3;

  // The current record becomes the reference for the next call, both for the predictions and for
  // the change mask.
  memcpy(last_item, item, 20);
  return TRUE;
}

CompressedItemReader_POINT10_v1::CompressedItemReader_POINT10_v1(ArithmeticDecoder* dec) : dec(dec)
{
  ic_dx = new IntegerCompressor(dec, 32);
  ic_dy = new IntegerCompressor(dec, 32, 20);
  ic_z = new IntegerCompressor(dec, 32, 20);
  ic_intensity = new IntegerCompressor(dec, 16);
  ic_scan_angle_rank = new IntegerCompressor(dec, 8, 2);
  ic_point_source_ID = new IntegerCompressor(dec, 16);
  m_changed_values = dec->create_symbol_model(64);
  for (int i = 0; i < 256; i++) m_bit_byte[i] = m_classification[i] = m_user_data[i] = nullptr;
  memset(last_item, 0, sizeof(last_item));
  last_incr = 0;
}

CompressedItemReader_POINT10_v1::~CompressedItemReader_POINT10_v1()
{
  delete ic_dx;
  delete ic_dy;
  delete ic_z;
  delete ic_intensity;
  delete ic_scan_angle_rank;
  delete ic_point_source_ID;
  dec->destroy_symbol_model(m_changed_values);
  destroy_models(dec, m_bit_byte, 256);
  destroy_models(dec, m_classification, 256);
  destroy_models(dec, m_user_data, 256);
}

// Must get the same first point as the writer's init so both sides start from identical state.
BOOL CompressedItemReader_POINT10_v1::init(const U8* item, U32& /*context*/)
{
  for (int i = 0; i < 3; i++) last_x_diff[i] = last_y_diff[i] = 0;
  last_incr = 0;
  ic_dx->init_decompressor();
  ic_dy->init_decompressor();
  ic_z->init_decompressor();
  ic_intensity->init_decompressor();
  ic_scan_angle_rank->init_decompressor();
  ic_point_source_ID->init_decompressor();
  dec->init_symbol_model(m_changed_values);
  init_models(dec, m_bit_byte, 256);
  init_models(dec, m_classification, 256);
  init_models(dec, m_user_data, 256);
  memcpy(last_item, item, 20);
  return TRUE;
}

BOOL CompressedItemReader_POINT10_v1::read(U8* item, U32& /*context*/)
{
  // Decoding fills a copy of the previous record, so every field whose mask bit is clear keeps its
  // previous value with no further work.
  U8 p[20];
  memcpy(p, last_item, 20);

  const I32 median_x = median3(last_x_diff);
  const I32 median_y = median3(last_y_diff);

  // The decoding order mirrors the writer: X, Y and Z, then the mask, then the flagged fields in
  // the same bit order; any other order desynchronises the arithmetic decoder.
  const I32 x_diff = ic_dx->decompress(median_x);
  put_i32(p + P10_X, add32(get_i32(last_item + P10_X), x_diff));
  const U32 k1 = ic_dx->get_k();
  const I32 y_diff = ic_dy->decompress(median_y, (k1 < 19 ? k1 : 19));
  put_i32(p + P10_Y, add32(get_i32(last_item + P10_Y), y_diff));
  const U32 k2 = (k1 + ic_dy->get_k()) / 2;
  // ic_z returns the Z value itself, predicted from the previous Z, so no addition is needed.
  put_i32(p + P10_Z, ic_z->decompress(get_i32(last_item + P10_Z), (k2 < 19 ? k2 : 19)));

  const U32 changed_values = dec->decode_symbol(m_changed_values);

  // A zero mask means the record repeats every attribute of the previous one and only the
  // coordinates differ.
  if (changed_values)
  {
    if (changed_values & 32)
    {
      put_u16(p + P10_INTENSITY, (U16)ic_intensity->decompress(get_u16(last_item + P10_INTENSITY)));
    }
    if (changed_values & 16)
    {
      p[P10_BITS] = (U8)dec->decode_symbol(lazy_model(dec, m_bit_byte[last_item[P10_BITS]], 256));
    }
    if (changed_values & 8)
    {
      p[P10_CLASS] = (U8)dec->decode_symbol(lazy_model(dec, m_classification[last_item[P10_CLASS]], 256));
    }
    if (changed_values & 4)
    {
      p[P10_SCAN] = (U8)ic_scan_angle_rank->decompress(last_item[P10_SCAN], (k2 < 3 ? 1 : 0));
    }
    if (changed_values & 2)
    {
      p[P10_USER] = (U8)dec->decode_symbol(lazy_model(dec, m_user_data[last_item[P10_USER]], 256));
    }
    if (changed_values & 1)
    {
      put_u16(p + P10_PSID, (U16)ic_point_source_ID->decompress(get_u16(last_item + P10_PSID)));
    }
  }

  last_x_diff[last_incr] = x_diff;
  last_y_diff[last_incr] = y_diff;
  last_incr = (last_incr + 1) % 3;

  // The state and the caller's buffer receive the same 20 bytes; bytes of item beyond 20 are left
  // as they were.
  memcpy(last_item, p, 20);
  memcpy(item, p, 20);
  return TRUE;
}

// ---------------------------------------------------------------- version 2

CompressedItemWriter_POINT10_v2::CompressedItemWriter_POINT10_v2(ArithmeticEncoder* enc) : enc(enc)
{
  m_changed_values = enc->create_symbol_model(64);
  // Context counts match the calls below: intensity gets m capped at 3, dx gets 0 or 1, dy up to 1
  // + 20 = 21, z up to 1 + 18 = 19.
  ic_intensity = new IntegerCompressor(enc, 16, 4);
  // Two scan angle rank models, picked by bit 6 of the current bit byte.
  m_scan_angle_rank[0] = enc->create_symbol_model(256);
  m_scan_angle_rank[1] = enc->create_symbol_model(256);
  ic_point_source_ID = new IntegerCompressor(enc, 16);
  for (int i = 0; i < 256; i++) m_bit_byte[i] = m_classification[i] = m_user_data[i] = nullptr;
  ic_dx = new IntegerCompressor(enc, 32, 2);
  ic_dy = new IntegerCompressor(enc, 32, 22);
  ic_z = new IntegerCompressor(enc, 32, 20);
  memset(last_item, 0, sizeof(last_item));
}

CompressedItemWriter_POINT10_v2::~CompressedItemWriter_POINT10_v2()
{
  enc->destroy_symbol_model(m_changed_values);
  delete ic_intensity;
  enc->destroy_symbol_model(m_scan_angle_rank[0]);
  enc->destroy_symbol_model(m_scan_angle_rank[1]);
  delete ic_point_source_ID;
  destroy_models(enc, m_bit_byte, 256);
  destroy_models(enc, m_classification, 256);
  destroy_models(enc, m_user_data, 256);
  delete ic_dx;
  delete ic_dy;
  delete ic_z;
}

BOOL CompressedItemWriter_POINT10_v2::init(const U8* item, U32& /*context*/)
{
  // Each return context m has its own running medians and last intensity, and last_height has one
  // slot per level l.
  for (int i = 0; i < 16; i++)
  {
    last_x_diff_median5[i].init();
    last_y_diff_median5[i].init();
    last_intensity[i] = 0;
  }
  for (int i = 0; i < 8; i++) last_height[i] = 0;

  enc->init_symbol_model(m_changed_values);
  ic_intensity->init_compressor();
  enc->init_symbol_model(m_scan_angle_rank[0]);
  enc->init_symbol_model(m_scan_angle_rank[1]);
  ic_point_source_ID->init_compressor();
  init_models(enc, m_bit_byte, 256);
  init_models(enc, m_classification, 256);
  init_models(enc, m_user_data, 256);
  ic_dx->init_compressor();
  ic_dy->init_compressor();
  ic_z->init_compressor();

  memcpy(last_item, item, 20);
  return TRUE;
}

BOOL CompressedItemWriter_POINT10_v2::write(const U8* item, U32& /*context*/)
{
  // The bit byte holds the return number in bits 0-2 and the number of returns in bits 3-5; the
  // tables turn this pair into the context m for X, Y and intensity and the level l for the
  // height. They are indexed by the current point, so the reader must learn the bit byte before X,
  // Y and Z, which is why this version codes the mask first.
  const U32 r = item[P10_BITS] & 7;
  const U32 n = (item[P10_BITS] >> 3) & 7;
  const U32 m = number_return_map[n][r];
  const U32 l = number_return_level[n][r];

  const U16 intensity = get_u16(item + P10_INTENSITY);
  const U16 psid = get_u16(item + P10_PSID);
  const U16 last_psid = get_u16(last_item + P10_PSID);

  // The intensity flag compares with the last intensity seen in the same return context, not with
  // the previous record; the other flags compare with the previous record. The bit order differs
  // from version 1: 32 is the bit byte and 16 the intensity.
  const U32 changed_values = ((last_item[P10_BITS] != item[P10_BITS]) << 5) |
                             ((last_intensity[m] != intensity) << 4) |
                             ((last_item[P10_CLASS] != item[P10_CLASS]) << 3) |
                             ((last_item[P10_SCAN] != item[P10_SCAN]) << 2) |
                             ((last_item[P10_USER] != item[P10_USER]) << 1) |
                             (last_psid != psid);

  enc->encode_symbol(m_changed_values, changed_values);

  if (changed_values & 32)
  {
    enc->encode_symbol(lazy_model(enc, m_bit_byte[last_item[P10_BITS]], 256), item[P10_BITS]);
  }
  if (changed_values & 16)
  {
    // The intensity context is m capped at 3, so m = 5 uses context 3; the slot is updated only
    // when the intensity was flagged.
    ic_intensity->compress(last_intensity[m], intensity, (m < 3 ? m : 3));
    last_intensity[m] = intensity;
  }
  if (changed_values & 8)
  {
    enc->encode_symbol(lazy_model(enc, m_classification[last_item[P10_CLASS]], 256), item[P10_CLASS]);
  }
  if (changed_values & 4)
  {
    // Scan angle rank is coded as its difference modulo 256: last 250 and new 4 give (4 - 250) &
    // 0xFF = 10, which the reader adds back to 250 and masks to 4.
    enc->encode_symbol(m_scan_angle_rank[(item[P10_BITS] >> 6) & 1],
                       (U32)(item[P10_SCAN] - last_item[P10_SCAN]) & 0xFF);
  }
  if (changed_values & 2)
  {
    enc->encode_symbol(lazy_model(enc, m_user_data[last_item[P10_USER]], 256), item[P10_USER]);
  }
  if (changed_values & 1) ic_point_source_ID->compress(last_psid, psid);

  // X
  I32 median = last_x_diff_median5[m].get();
  const I32 x_diff = diff32(get_i32(item + P10_X), get_i32(last_item + P10_X));
  // Context 1 marks a point that is the only return of its pulse (n == 1), context 0 every other
  // point.
  ic_dx->compress(median, x_diff, n == 1);
  last_x_diff_median5[m].add(x_diff);

  // Y
  U32 k_bits = ic_dx->get_k();
  median = last_y_diff_median5[m].get();
  const I32 y_diff = diff32(get_i32(item + P10_Y), get_i32(last_item + P10_Y));
  // The Y context adds the single-return flag to the X k rounded down to even and capped at 20:
  // k_bits = 7 with n = 1 gives 1 + 6 = 7, and k_bits = 25 with n = 1 gives 21.
  ic_dy->compress(median, y_diff, (n == 1) + (k_bits < 20 ? (k_bits & ~1U) : 20));
  last_y_diff_median5[m].add(y_diff);

  // Z
  k_bits = (ic_dx->get_k() + ic_dy->get_k()) / 2;
  const I32 z = get_i32(item + P10_Z);
  // Z uses the mean of both k values, rounded down to even and capped at 18, plus the same flag,
  // and is predicted by the last height of level l rather than by the previous record's Z.
  ic_z->compress(last_height[l], z, (n == 1) + (k_bits < 18 ? (k_bits & ~1U) : 18));
  last_height[l] = z;

  memcpy(last_item, item, 20);
  return TRUE;
}

CompressedItemReader_POINT10_v2::CompressedItemReader_POINT10_v2(ArithmeticDecoder* dec) : dec(dec)
{
  m_changed_values = dec->create_symbol_model(64);
  ic_intensity = new IntegerCompressor(dec, 16, 4);
  m_scan_angle_rank[0] = dec->create_symbol_model(256);
  m_scan_angle_rank[1] = dec->create_symbol_model(256);
  ic_point_source_ID = new IntegerCompressor(dec, 16);
  for (int i = 0; i < 256; i++) m_bit_byte[i] = m_classification[i] = m_user_data[i] = nullptr;
  ic_dx = new IntegerCompressor(dec, 32, 2);
  ic_dy = new IntegerCompressor(dec, 32, 22);
  ic_z = new IntegerCompressor(dec, 32, 20);
  memset(last_item, 0, sizeof(last_item));
}

CompressedItemReader_POINT10_v2::~CompressedItemReader_POINT10_v2()
{
  dec->destroy_symbol_model(m_changed_values);
  delete ic_intensity;
  dec->destroy_symbol_model(m_scan_angle_rank[0]);
  dec->destroy_symbol_model(m_scan_angle_rank[1]);
  delete ic_point_source_ID;
  destroy_models(dec, m_bit_byte, 256);
  destroy_models(dec, m_classification, 256);
  destroy_models(dec, m_user_data, 256);
  delete ic_dx;
  delete ic_dy;
  delete ic_z;
}

BOOL CompressedItemReader_POINT10_v2::init(const U8* item, U32& /*context*/)
{
  for (int i = 0; i < 16; i++)
  {
    last_x_diff_median5[i].init();
    last_y_diff_median5[i].init();
    last_intensity[i] = 0;
  }
  for (int i = 0; i < 8; i++) last_height[i] = 0;

  dec->init_symbol_model(m_changed_values);
  ic_intensity->init_decompressor();
  dec->init_symbol_model(m_scan_angle_rank[0]);
  dec->init_symbol_model(m_scan_angle_rank[1]);
  ic_point_source_ID->init_decompressor();
  init_models(dec, m_bit_byte, 256);
  init_models(dec, m_classification, 256);
  init_models(dec, m_user_data, 256);
  ic_dx->init_decompressor();
  ic_dy->init_decompressor();
  ic_z->init_decompressor();

  memcpy(last_item, item, 20);
  // The writer compares every intensity with last_intensity[m], which starts
  // at 0. A point that keeps all bytes of the previous one and has intensity 0
  // codes the mask 0 even right after the chunk's first point; its intensity
  // is then 0, not the first point's. Keeping the last item's intensity equal
  // to last_intensity[m] makes the mask-0 path decode it right.
  put_u16(last_item + P10_INTENSITY, 0);
  return TRUE;
}

BOOL CompressedItemReader_POINT10_v2::read(U8* item, U32& /*context*/)
{
  U8 p[20];
  memcpy(p, last_item, 20);

  U32 r, n, m, l;
  // Unlike version 1 the mask comes first, because the return context m taken from the bit byte is
  // needed to decode X, Y and Z.
  const U32 changed_values = dec->decode_symbol(m_changed_values);

  if (changed_values)
  {
    if (changed_values & 32)
    {
      p[P10_BITS] = (U8)dec->decode_symbol(lazy_model(dec, m_bit_byte[last_item[P10_BITS]], 256));
    }
    // m and l come from the bit byte just decoded or kept, matching the writer, which used the
    // current record's bit byte.
    r = p[P10_BITS] & 7;
    n = (p[P10_BITS] >> 3) & 7;
    m = number_return_map[n][r];
    l = number_return_level[n][r];

    if (changed_values & 16)
    {
      const U16 intensity = (U16)ic_intensity->decompress(last_intensity[m], (m < 3 ? m : 3));
      last_intensity[m] = intensity;
      put_u16(p + P10_INTENSITY, intensity);
    }
    else
    {
      // An unflagged intensity equals last_intensity[m], since that is what the writer compared
      // with, so it is copied from there and not from the previous record.
      put_u16(p + P10_INTENSITY, last_intensity[m]);
    }
    if (changed_values & 8)
    {
      p[P10_CLASS] = (U8)dec->decode_symbol(lazy_model(dec, m_classification[last_item[P10_CLASS]], 256));
    }
    if (changed_values & 4)
    {
      // The model is picked by bit 6 of the new bit byte, as in the writer.
      const U32 val = dec->decode_symbol(m_scan_angle_rank[(p[P10_BITS] >> 6) & 1]);
      p[P10_SCAN] = (U8)((val + last_item[P10_SCAN]) & 0xFF);
    }
    if (changed_values & 2)
    {
      p[P10_USER] = (U8)dec->decode_symbol(lazy_model(dec, m_user_data[last_item[P10_USER]], 256));
    }
    if (changed_values & 1)
    {
      put_u16(p + P10_PSID, (U16)ic_point_source_ID->decompress(get_u16(last_item + P10_PSID)));
    }
  }
  else
  {
    // With a zero mask the bit byte is unchanged, so the contexts come from the previous record.
    r = last_item[P10_BITS] & 7;
    n = (last_item[P10_BITS] >> 3) & 7;
    m = number_return_map[n][r];
    l = number_return_level[n][r];
  }

  // X
  I32 median = last_x_diff_median5[m].get();
  // The coordinates repeat the writer's steps exactly, so the k values and medians evolve
  // identically on both sides.
  const I32 x_diff = ic_dx->decompress(median, n == 1);
  put_i32(p + P10_X, add32(get_i32(last_item + P10_X), x_diff));
  last_x_diff_median5[m].add(x_diff);

  // Y
  U32 k_bits = ic_dx->get_k();
  median = last_y_diff_median5[m].get();
  const I32 y_diff = ic_dy->decompress(median, (n == 1) + (k_bits < 20 ? (k_bits & ~1U) : 20));
  put_i32(p + P10_Y, add32(get_i32(last_item + P10_Y), y_diff));
  last_y_diff_median5[m].add(y_diff);

  // Z
  k_bits = (ic_dx->get_k() + ic_dy->get_k()) / 2;
  const I32 z = ic_z->decompress(last_height[l], (n == 1) + (k_bits < 18 ? (k_bits & ~1U) : 18));
  put_i32(p + P10_Z, z);
  last_height[l] = z;

  memcpy(last_item, p, 20);
  memcpy(item, p, 20);
  return TRUE;
}
