/*
 * Codes the 6-byte RGB item, three 16-bit channels, against the previous point's colour, in two
 * versions. Version 1 sends a six-bit mask of which raw bytes changed, then compresses each
 * changed byte with an integer compressor under that byte's index. Version 2 splits each channel
 * into low and high bytes and codes a seven-bit mask whose bit 6 marks a non-grey colour. It codes
 * red's byte differences directly and codes green and blue only as corrections to a prediction
 * taken from red's change. In both versions init resets the models and seeds the last colour from
 * the given item, and each write or read then makes the coded colour the new last one.
 */
#include "compression/compresseditem_rgb12.hpp"

using namespace codec;

// ---------------------------------------------------------------- shared version-2 coding

void RGBv2Models::create(ArithmeticEncoder* enc)
{
  // 128 symbols because the mask has seven bits: six byte-change flags plus the not-grey flag. The
  // six difference models are indexed by mask bit, so each channel byte keeps its own statistics.
  m_byte_used = enc->create_symbol_model(128);
  for (int i = 0; i < 6; i++) m_rgb_diff[i] = enc->create_symbol_model(256);
}

void RGBv2Models::create(ArithmeticDecoder* dec)
{
  m_byte_used = dec->create_symbol_model(128);
  for (int i = 0; i < 6; i++) m_rgb_diff[i] = dec->create_symbol_model(256);
}

void RGBv2Models::init(ArithmeticEncoder* enc)
{
  enc->init_symbol_model(m_byte_used);
  for (int i = 0; i < 6; i++) enc->init_symbol_model(m_rgb_diff[i]);
}

void RGBv2Models::init(ArithmeticDecoder* dec)
{
  dec->init_symbol_model(m_byte_used);
  for (int i = 0; i < 6; i++) dec->init_symbol_model(m_rgb_diff[i]);
}

// Destroys only models that exist and nulls every pointer, so a repeated destroy does nothing.
void RGBv2Models::destroy(ArithmeticEncoder* enc)
{
  if (m_byte_used) enc->destroy_symbol_model(m_byte_used);
  for (int i = 0; i < 6; i++) if (m_rgb_diff[i]) enc->destroy_symbol_model(m_rgb_diff[i]);
  m_byte_used = nullptr;
  for (int i = 0; i < 6; i++) m_rgb_diff[i] = nullptr;
}

void RGBv2Models::destroy(ArithmeticDecoder* dec)
{
  if (m_byte_used) dec->destroy_symbol_model(m_byte_used);
  for (int i = 0; i < 6; i++) if (m_rgb_diff[i]) dec->destroy_symbol_model(m_rgb_diff[i]);
  m_byte_used = nullptr;
  for (int i = 0; i < 6; i++) m_rgb_diff[i] = nullptr;
}

static inline I32 lo(U16 v) { return v & 0xFF; }
static inline I32 hi(U16 v) { return v >> 8; }

// last and item each hold R, G, B; bits 0 to 5 of the mask flag a changed low or high byte of R, G
// and B in that order. The mask is returned.
U32 rgb12v2_encode(ArithmeticEncoder* enc, RGBv2Models& models, const U16* last, const U16* item)
{
  U32 sym = ((lo(last[0]) != lo(item[0])) << 0) |
            ((hi(last[0]) != hi(item[0])) << 1) |
            ((lo(last[1]) != lo(item[1])) << 2) |
            ((hi(last[1]) != hi(item[1])) << 3) |
            ((lo(last[2]) != lo(item[2])) << 4) |
            ((hi(last[2]) != hi(item[2])) << 5);
  // bit 6: the colour is not grey
  sym |= (((lo(item[0]) != lo(item[1])) || (lo(item[0]) != lo(item[2])) ||
           (hi(item[0]) != hi(item[1])) || (hi(item[0]) != hi(item[2]))) << 6);
  enc->encode_symbol(models.m_byte_used, sym);

  // Left at zero when red's byte is unchanged, so green and blue are then predicted with no shift;
  // the decoder derives the same zero.
  I32 diff_l = 0;
  I32 diff_h = 0;
  if (sym & (1 << 0))
  {
    diff_l = lo(item[0]) - lo(last[0]);
    enc->encode_symbol(models.m_rgb_diff[0], fold(diff_l));
  }
  if (sym & (1 << 1))
  {
    diff_h = hi(item[0]) - hi(last[0]);
    enc->encode_symbol(models.m_rgb_diff[1], fold(diff_h));
  }
  // A grey colour codes nothing beyond red, since the decoder copies red's bytes into green and
  // blue.
  if (sym & (1 << 6))
  {
    if (sym & (1 << 2))
    {
      // Green is predicted as its last byte moved by red's change and clamped. Example: red low
      // 100 to 110 gives diff_l 10; green's last low byte 90 predicts 100; an actual 103 sends
      // fold(3).
      const I32 corr = lo(item[1]) - clamp_u8(diff_l + lo(last[1]));
      enc->encode_symbol(models.m_rgb_diff[2], fold(corr));
    }
    if (sym & (1 << 4))
    {
      // Blue's shift is the mean of red's and green's changes, truncated: red +10 and green +13
      // give 11.
      const I32 diff_l2 = (diff_l + lo(item[1]) - lo(last[1])) / 2;
      const I32 corr = lo(item[2]) - clamp_u8(diff_l2 + lo(last[2]));
      enc->encode_symbol(models.m_rgb_diff[4], fold(corr));
    }
    if (sym & (1 << 3))
    {
      const I32 corr = hi(item[1]) - clamp_u8(diff_h + hi(last[1]));
      enc->encode_symbol(models.m_rgb_diff[3], fold(corr));
    }
    if (sym & (1 << 5))
    {
      const I32 diff_h2 = (diff_h + hi(item[1]) - hi(last[1])) / 2;
      const I32 corr = hi(item[2]) - clamp_u8(diff_h2 + hi(last[2]));
      enc->encode_symbol(models.m_rgb_diff[5], fold(corr));
    }
  }
  return sym;
}

U32 rgb12v2_decode(ArithmeticDecoder* dec, RGBv2Models& models, const U16* last, U16* item)
{
  // Decodes in the encoder's order: red, then low bytes of green and blue, then their high bytes.
  const U32 sym = dec->decode_symbol(models.m_byte_used);
  I32 r_lo, r_hi, g_lo, g_hi, b_lo, b_hi;

  // Masking with 0xFF keeps the sum a byte whatever symbol was decoded.
  if (sym & (1 << 0)) r_lo = (I32)((dec->decode_symbol(models.m_rgb_diff[0]) + lo(last[0])) & 0xFF);
  else r_lo = lo(last[0]);
  if (sym & (1 << 1)) r_hi = (I32)((dec->decode_symbol(models.m_rgb_diff[1]) + hi(last[0])) & 0xFF);
  else r_hi = hi(last[0]);

  if (sym & (1 << 6))
  {
    // Red's low change drives green's prediction and is then replaced by the red-green mean for
    // blue, as in the encoder.
    I32 diff = r_lo - lo(last[0]);
    if (sym & (1 << 2))
    {
      const U32 corr = dec->decode_symbol(models.m_rgb_diff[2]);
      g_lo = (I32)((corr + (U32)clamp_u8(diff + lo(last[1]))) & 0xFF);
    }
    else g_lo = lo(last[1]);
    if (sym & (1 << 4))
    {
      const U32 corr = dec->decode_symbol(models.m_rgb_diff[4]);
      diff = (diff + g_lo - lo(last[1])) / 2;
      b_lo = (I32)((corr + (U32)clamp_u8(diff + lo(last[2]))) & 0xFF);
    }
    else b_lo = lo(last[2]);

    diff = r_hi - hi(last[0]);
    if (sym & (1 << 3))
    {
      const U32 corr = dec->decode_symbol(models.m_rgb_diff[3]);
      g_hi = (I32)((corr + (U32)clamp_u8(diff + hi(last[1]))) & 0xFF);
    }
    else g_hi = hi(last[1]);
    if (sym & (1 << 5))
    {
      const U32 corr = dec->decode_symbol(models.m_rgb_diff[5]);
      diff = (diff + g_hi - hi(last[1])) / 2;
      b_hi = (I32)((corr + (U32)clamp_u8(diff + hi(last[2]))) & 0xFF);
    }
    else b_hi = hi(last[2]);
  }
  else
  {
    // Grey: green and blue take red's bytes.
    g_lo = b_lo = r_lo;
    g_hi = b_hi = r_hi;
  }
  item[0] = (U16)((r_hi << 8) | r_lo);
  item[1] = (U16)((g_hi << 8) | g_lo);
  item[2] = (U16)((b_hi << 8) | b_lo);
  return sym;
}

// ---------------------------------------------------------------- version 1

CompressedItemWriter_RGB12_v1::CompressedItemWriter_RGB12_v1(ArithmeticEncoder* enc) : enc(enc)
{
  // 64 symbols: one change bit for each of the six raw bytes.
  m_byte_used = enc->create_symbol_model(64);
  ic_rgb = new IntegerCompressor(enc, 8, 6);
  memset(last_item, 0, sizeof(last_item));
}

CompressedItemWriter_RGB12_v1::~CompressedItemWriter_RGB12_v1()
{
  enc->destroy_symbol_model(m_byte_used);
  delete ic_rgb;
}

BOOL CompressedItemWriter_RGB12_v1::init(const U8* item, U32& /*context*/)
{
  enc->init_symbol_model(m_byte_used);
  ic_rgb->init_compressor();
  memcpy(last_item, item, 6);
  return TRUE;
}

BOOL CompressedItemWriter_RGB12_v1::write(const U8* item, U32& /*context*/)
{
  U32 sym = 0;
  for (int i = 0; i < 6; i++) sym |= (U32)(last_item[i] != item[i]) << i;
  enc->encode_symbol(m_byte_used, sym);
  for (int i = 0; i < 6; i++)
  {
    // Passes the byte index i, as read does, so each byte position is coded under its own index.
    if (sym & (1U << i)) ic_rgb->compress(last_item[i], item[i], i);
  }
  memcpy(last_item, item, 6);
  return TRUE;
}

CompressedItemReader_RGB12_v1::CompressedItemReader_RGB12_v1(ArithmeticDecoder* dec) : dec(dec)
{
  m_byte_used = dec->create_symbol_model(64);
  ic_rgb = new IntegerCompressor(dec, 8, 6);
  memset(last_item, 0, sizeof(last_item));
}

CompressedItemReader_RGB12_v1::~CompressedItemReader_RGB12_v1()
{
  dec->destroy_symbol_model(m_byte_used);
  delete ic_rgb;
}

BOOL CompressedItemReader_RGB12_v1::init(const U8* item, U32& /*context*/)
{
  dec->init_symbol_model(m_byte_used);
  ic_rgb->init_decompressor();
  memcpy(last_item, item, 6);
  return TRUE;
}

BOOL CompressedItemReader_RGB12_v1::read(U8* item, U32& /*context*/)
{
  const U32 sym = dec->decode_symbol(m_byte_used);
  for (int i = 0; i < 6; i++)
  {
    // Unchanged bytes keep their previous value; last_item is updated in place and then copied
    // out.
    if (sym & (1U << i)) last_item[i] = (U8)ic_rgb->decompress(last_item[i], i);
  }
  memcpy(item, last_item, 6);
  return TRUE;
}

// ---------------------------------------------------------------- version 2

static inline void load_rgb(U16* rgb, const U8* item)
{
  // Copies raw bytes, so item needs no alignment; the channels are read in host byte order.
  memcpy(rgb, item, 6);
}

CompressedItemWriter_RGB12_v2::CompressedItemWriter_RGB12_v2(ArithmeticEncoder* enc) : enc(enc)
{
  models.create(enc);
  // Zero until init seeds the colour from the chunk's first item.
  last_item[0] = last_item[1] = last_item[2] = 0;
}

CompressedItemWriter_RGB12_v2::~CompressedItemWriter_RGB12_v2()
{
  models.destroy(enc);
}

BOOL CompressedItemWriter_RGB12_v2::init(const U8* item, U32& /*context*/)
{
  models.init(enc);
  load_rgb(last_item, item);
  return TRUE;
}

BOOL CompressedItemWriter_RGB12_v2::write(const U8* item, U32& /*context*/)
{
  U16 rgb[3];
  load_rgb(rgb, item);
  // The returned mask is not needed here.
  rgb12v2_encode(enc, models, last_item, rgb);
  memcpy(last_item, rgb, 6);
  return TRUE;
}

CompressedItemReader_RGB12_v2::CompressedItemReader_RGB12_v2(ArithmeticDecoder* dec) : dec(dec)
{
  models.create(dec);
  last_item[0] = last_item[1] = last_item[2] = 0;
}

CompressedItemReader_RGB12_v2::~CompressedItemReader_RGB12_v2()
{
  models.destroy(dec);
}

BOOL CompressedItemReader_RGB12_v2::init(const U8* item, U32& /*context*/)
{
  models.init(dec);
  load_rgb(last_item, item);
  return TRUE;
}

BOOL CompressedItemReader_RGB12_v2::read(U8* item, U32& /*context*/)
{
  U16 rgb[3];
  rgb12v2_decode(dec, models, last_item, rgb);
  // last_item is updated before the colour is handed out, so the next read predicts from this
  // colour.
  memcpy(last_item, rgb, 6);
  memcpy(item, rgb, 6);
  return TRUE;
}
