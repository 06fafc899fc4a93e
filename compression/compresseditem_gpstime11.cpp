/*
 * Codes the 64-bit GPS time of a point as a difference to earlier times, in two format versions
 * whose readers repeat the writers' decisions symbol for symbol. Version 1 keeps one time and its
 * reference difference. While that difference is zero, a three-symbol model says unchanged, a
 * 32-bit difference or a raw 64-bit time. Otherwise a multiplier symbol scales the reference into
 * a prediction for the integer compressor, whose context follows the multiplier's range. Version 2
 * keeps four such sequences in a ring, can switch between them or start a new one, and adds
 * negative multipliers. init starts each chunk from its raw first time.
 */
#include "compression/compresseditem_gpstime11.hpp"

using namespace codec;

// version 1
#define GPS11_V1_MULTI 512       // multipliers 0..509, 510 full time, 511 unchanged
#define GPS11_V1_MULTI_MAX 509
// version 2
#define GPS11_V2_MULTI 516       // 0..510 multipliers, 511 unchanged, 512 new sequence, 513..515 switch
#define GPS11_V2_MULTI_UNCHANGED 511
#define GPS11_V2_MULTI_CODE_FULL 512
// Symbols 0..510 are multipliers (501..509 stand for -1..-9 and 510 for -10 and below), 511 means
// unchanged, 512 a new sequence and 513..515 a switch by 1..3 sequences.
#define GPS11_V2_MULTI_TOTAL 516

// Rounds d / D to the nearest integer, halves away from zero: 250/100 = 2.5 gives 3, -250/100
// gives -3, and 40/100 gives 0.
I64 gpstime_multiplier(I32 d, I32 D)
{
  const F64 q = (F64)d / (F64)D;
  return (q >= 0.0) ? (I64)(q + 0.5) : (I64)(q - 0.5);
}

// ---------------------------------------------------------------- version 1

CompressedItemWriter_GPSTIME11_v1::CompressedItemWriter_GPSTIME11_v1(ArithmeticEncoder* enc) : enc(enc)
{
  m_gpstime_multi = enc->create_symbol_model(GPS11_V1_MULTI);
  m_gpstime_0diff = enc->create_symbol_model(3);
  // Six contexts: 0 for a difference after a zero reference, 1 for multiplier 1, 2 for 0, 3 for
  // 2..9, 4 for 10..49, 5 for 50..509.
  ic_gpstime = new IntegerCompressor(enc, 32, 6);
  last_gpstime = 0;
  last_gpstime_diff = 0;
  multi_extreme_counter = 0;
}

CompressedItemWriter_GPSTIME11_v1::~CompressedItemWriter_GPSTIME11_v1()
{
  enc->destroy_symbol_model(m_gpstime_multi);
  enc->destroy_symbol_model(m_gpstime_0diff);
  delete ic_gpstime;
}

BOOL CompressedItemWriter_GPSTIME11_v1::init(const U8* item, U32& /*context*/)
{
  last_gpstime_diff = 0;
  multi_extreme_counter = 0;
  enc->init_symbol_model(m_gpstime_multi);
  enc->init_symbol_model(m_gpstime_0diff);
  ic_gpstime->init_compressor();
  last_gpstime = get_i64(item);
  return TRUE;
}

BOOL CompressedItemWriter_GPSTIME11_v1::write(const U8* item, U32& /*context*/)
{
  const I64 this_gpstime = get_i64(item);

  // With a zero reference, symbol 0 means unchanged, 1 a difference that fits 32 bits and 2 a raw
  // 64-bit time. The raw case leaves the reference at 0, so the next point comes here again.
  if (last_gpstime_diff == 0)
  {
    if (this_gpstime == last_gpstime)
    {
      enc->encode_symbol(m_gpstime_0diff, 0);
    }
    else
    {
      const I64 diff64 = codec::diff64(this_gpstime, last_gpstime);
      if (fits_i32(diff64))
      {
        const I32 diff = (I32)diff64;
        enc->encode_symbol(m_gpstime_0diff, 1);
        ic_gpstime->compress(0, diff, 0);
        // A nonzero reference moves later points to the multiplier model.
        last_gpstime_diff = diff;
      }
      else
      {
        enc->encode_symbol(m_gpstime_0diff, 2);
        enc->write_int64((U64)this_gpstime);
      }
      last_gpstime = this_gpstime;
    }
  }
  else
  {
    if (this_gpstime == last_gpstime)
    {
      // Symbol 511 means the same time, and no state changes.
      enc->encode_symbol(m_gpstime_multi, GPS11_V1_MULTI - 1);
    }
    else
    {
      const I64 diff64 = codec::diff64(this_gpstime, last_gpstime);
      if (fits_i32(diff64))
      {
        const I32 diff = (I32)diff64;
        // the quotient plus 0.5, truncated toward zero, kept within 0..509
        const F64 v = (F64)diff / (F64)last_gpstime_diff + 0.5;
        I32 multi;
        // With reference 100, diff 250 gives v 3.0 and multi 3 (prediction 300, context 3). Diff
        // 49 gives v 0.99 and multi 0. Every quotient below 0.5, negative ones included, also
        // gives 0.
        if (v >= (F64)GPS11_V1_MULTI_MAX) multi = GPS11_V1_MULTI_MAX;
        else if (v < 1.0) multi = 0;
        else multi = (I32)v;
        enc->encode_symbol(m_gpstime_multi, (U32)multi);
        if (multi == 1)
        {
          // Only multiplier 1 adopts the new difference as the reference and clears the extreme
          // counter.
          ic_gpstime->compress(last_gpstime_diff, diff, 1);
          last_gpstime_diff = diff;
          multi_extreme_counter = 0;
        }
        else if (multi == 0)
        {
          // Multiplier 0 predicts a quarter of the reference, with integer division truncating
          // toward zero.
          ic_gpstime->compress(last_gpstime_diff / 4, diff, 2);
          multi_extreme_counter++;
          // The fourth extreme multiplier (0 or 509) since the counter was last cleared replaces
          // the reference. Multipliers 2..508 between them neither count nor clear.
          if (multi_extreme_counter > 3)
          {
            last_gpstime_diff = diff;
            multi_extreme_counter = 0;
          }
        }
        else if (multi < 10)
        {
          // mul32 wraps in 32 bits, so the reader's identical product gives the same prediction
          // even on overflow.
          ic_gpstime->compress(mul32(multi, last_gpstime_diff), diff, 3);
        }
        else if (multi < 50)
        {
          ic_gpstime->compress(mul32(multi, last_gpstime_diff), diff, 4);
        }
        else
        {
          ic_gpstime->compress(mul32(multi, last_gpstime_diff), diff, 5);
          if (multi == GPS11_V1_MULTI_MAX)
          {
            multi_extreme_counter++;
            if (multi_extreme_counter > 3)
            {
              last_gpstime_diff = diff;
              multi_extreme_counter = 0;
            }
          }
        }
      }
      else
      {
        // Symbol 510: the difference needs more than 32 bits, so the time goes raw and the
        // reference difference is kept.
        enc->encode_symbol(m_gpstime_multi, GPS11_V1_MULTI - 2);
        enc->write_int64((U64)this_gpstime);
      }
      last_gpstime = this_gpstime;
    }
  }
  return TRUE;
}

CompressedItemReader_GPSTIME11_v1::CompressedItemReader_GPSTIME11_v1(ArithmeticDecoder* dec) : dec(dec)
{
  m_gpstime_multi = dec->create_symbol_model(GPS11_V1_MULTI);
  m_gpstime_0diff = dec->create_symbol_model(3);
  ic_gpstime = new IntegerCompressor(dec, 32, 6);
  last_gpstime = 0;
  last_gpstime_diff = 0;
  multi_extreme_counter = 0;
}

CompressedItemReader_GPSTIME11_v1::~CompressedItemReader_GPSTIME11_v1()
{
  dec->destroy_symbol_model(m_gpstime_multi);
  dec->destroy_symbol_model(m_gpstime_0diff);
  delete ic_gpstime;
}

BOOL CompressedItemReader_GPSTIME11_v1::init(const U8* item, U32& /*context*/)
{
  last_gpstime_diff = 0;
  multi_extreme_counter = 0;
  dec->init_symbol_model(m_gpstime_multi);
  dec->init_symbol_model(m_gpstime_0diff);
  ic_gpstime->init_decompressor();
  last_gpstime = get_i64(item);
  return TRUE;
}

BOOL CompressedItemReader_GPSTIME11_v1::read(U8* item, U32& /*context*/)
{
  // Mirrors the writer's branch choice. Symbol 0 changes nothing, so the item gets the previous
  // time.
  if (last_gpstime_diff == 0)
  {
    const U32 sym = dec->decode_symbol(m_gpstime_0diff);
    if (sym == 1)
    {
      const I32 diff = ic_gpstime->decompress(0, 0);
      last_gpstime_diff = diff;
      last_gpstime = add64(last_gpstime, diff);
    }
    else if (sym == 2)
    {
      last_gpstime = (I64)dec->read_int64();
    }
  }
  else
  {
    const U32 multi = dec->decode_symbol(m_gpstime_multi);
    // Symbols 0..509 carry a difference, 510 a raw time, and 511 leaves the time unchanged.
    if (multi < GPS11_V1_MULTI - 2)
    {
      I32 diff;
      if (multi == 1)
      {
        diff = ic_gpstime->decompress(last_gpstime_diff, 1);
        last_gpstime_diff = diff;
        multi_extreme_counter = 0;
      }
      else if (multi == 0)
      {
        // The counter rules must match the writer's exactly, or the two sides' references drift
        // apart.
        diff = ic_gpstime->decompress(last_gpstime_diff / 4, 2);
        multi_extreme_counter++;
        if (multi_extreme_counter > 3)
        {
          last_gpstime_diff = diff;
          multi_extreme_counter = 0;
        }
      }
      else if (multi < 10)
      {
        diff = ic_gpstime->decompress(mul32((I32)multi, last_gpstime_diff), 3);
      }
      else if (multi < 50)
      {
        diff = ic_gpstime->decompress(mul32((I32)multi, last_gpstime_diff), 4);
      }
      else
      {
        diff = ic_gpstime->decompress(mul32((I32)multi, last_gpstime_diff), 5);
        if (multi == GPS11_V1_MULTI_MAX)
        {
          multi_extreme_counter++;
          if (multi_extreme_counter > 3)
          {
            last_gpstime_diff = diff;
            multi_extreme_counter = 0;
          }
        }
      }
      // add64 wraps like the writer's diff64, restoring the exact 64-bit time.
      last_gpstime = add64(last_gpstime, diff);
    }
    else if (multi == GPS11_V1_MULTI - 2)
    {
      last_gpstime = (I64)dec->read_int64();
    }
  }
  put_i64(item, last_gpstime);
  return TRUE;
}

// ---------------------------------------------------------------- version 2

CompressedItemWriter_GPSTIME11_v2::CompressedItemWriter_GPSTIME11_v2(ArithmeticEncoder* enc) : enc(enc)
{
  m_gpstime_multi = enc->create_symbol_model(GPS11_V2_MULTI_TOTAL);
  m_gpstime_0diff = enc->create_symbol_model(6);
  // Nine contexts: 0 for a first difference, 1 for multiplier 1, 2 for 2..9, 3 for 10..499, 4 for
  // 500 and above, 5 for -1..-9, 6 for -10 and below, 7 for multiplier 0, and 8 for the high half
  // of a new sequence's time.
  ic_gpstime = new IntegerCompressor(enc, 32, 9);
  last = next = 0;
  for (int i = 0; i < 4; i++) last_gpstime[i] = last_gpstime_diff[i] = multi_extreme_counter[i] = 0;
}

CompressedItemWriter_GPSTIME11_v2::~CompressedItemWriter_GPSTIME11_v2()
{
  enc->destroy_symbol_model(m_gpstime_multi);
  enc->destroy_symbol_model(m_gpstime_0diff);
  delete ic_gpstime;
}

BOOL CompressedItemWriter_GPSTIME11_v2::init(const U8* item, U32& /*context*/)
{
  // Sequence 0 starts from the raw first time. The other three hold time 0 and difference 0 until
  // a new sequence or a switch uses them.
  last = next = 0;
  for (int i = 0; i < 4; i++)
  {
    last_gpstime_diff[i] = 0;
    multi_extreme_counter[i] = 0;
  }
  enc->init_symbol_model(m_gpstime_multi);
  enc->init_symbol_model(m_gpstime_0diff);
  ic_gpstime->init_compressor();
  last_gpstime[0] = get_i64(item);
  last_gpstime[1] = last_gpstime[2] = last_gpstime[3] = 0;
  return TRUE;
}

BOOL CompressedItemWriter_GPSTIME11_v2::write(const U8* item, U32& /*context*/)
{
  const I64 this_gpstime = get_i64(item);

  for (;;)  // a switch to another sequence codes the time again from the start
  {
    if (last_gpstime_diff[last] == 0)
    {
      if (this_gpstime == last_gpstime[last])
      {
        enc->encode_symbol(m_gpstime_0diff, 0);
        return TRUE;
      }
      const I64 d64 = diff64(this_gpstime, last_gpstime[last]);
      if (fits_i32(d64))
      {
        const I32 diff = (I32)d64;
        enc->encode_symbol(m_gpstime_0diff, 1);
        ic_gpstime->compress(0, diff, 0);
        last_gpstime_diff[last] = diff;
        multi_extreme_counter[last] = 0;
        last_gpstime[last] = this_gpstime;
        return TRUE;
      }
      // Searches the other sequences in ring order last+1..last+3 for one whose time lies within a
      // 32-bit difference.
      U32 i;
      for (i = 1; i < 4; i++)
      {
        if (fits_i32(diff64(this_gpstime, last_gpstime[(last + i) & 3]))) break;
      }
      if (i < 4)
      {
        // Symbol i + 2 (3..5) announces the switch, and the loop codes the time again against that
        // sequence. The second pass always returns, because the difference there is zero or fits.
        enc->encode_symbol(m_gpstime_0diff, i + 2);
        last = (last + i) & 3;
        continue;
      }
      // a new sequence
      enc->encode_symbol(m_gpstime_0diff, 2);
      // A new sequence sends its high 32 bits predicted by the current sequence's high half
      // (context 8), then its low 32 bits raw. The prediction uses last before it moves, the same
      // order as the reader's.
      ic_gpstime->compress((I32)(U32)((U64)last_gpstime[last] >> 32), (I32)(U32)((U64)this_gpstime >> 32), 8);
      enc->write_int((U32)((U64)this_gpstime & 0xFFFFFFFFU));
      // next cycles through the four slots, so a new sequence overwrites the slot created longest
      // ago.
      next = (next + 1) & 3;
      last = next;
      last_gpstime_diff[last] = 0;
      multi_extreme_counter[last] = 0;
      last_gpstime[last] = this_gpstime;
      return TRUE;
    }
    else
    {
      if (this_gpstime == last_gpstime[last])
      {
        enc->encode_symbol(m_gpstime_multi, GPS11_V2_MULTI_UNCHANGED);
        return TRUE;
      }
      const I64 d64 = diff64(this_gpstime, last_gpstime[last]);
      if (fits_i32(d64))
      {
        const I32 diff = (I32)d64;
        // The reference is nonzero in this branch, so the division is defined. With reference 100,
        // diff 250 gives multi 3 (symbol 3, prediction 300, context 2). Diff -250 gives -3 (symbol
        // 503, prediction -300, context 5). Diff 40 gives 0 (symbol 0, prediction 0, context 7).
        const I64 multi = gpstime_multiplier(diff, last_gpstime_diff[last]);
        // Unlike version 1, multiplier 1 keeps the reference and only clears the extreme counter.
        if (multi == 1)
        {
          enc->encode_symbol(m_gpstime_multi, 1);
          ic_gpstime->compress(last_gpstime_diff[last], diff, 1);
          multi_extreme_counter[last] = 0;
        }
        else if (multi > 0)
        {
          if (multi < 500)
          {
            enc->encode_symbol(m_gpstime_multi, (U32)multi);
            ic_gpstime->compress(mul32((I32)multi, last_gpstime_diff[last]), diff, (multi < 10 ? 2 : 3));
          }
          else
          {
            // Multipliers of 500 and above are clamped to 500, and the residual carries the rest.
            enc->encode_symbol(m_gpstime_multi, 500);
            ic_gpstime->compress(mul32(500, last_gpstime_diff[last]), diff, 4);
            multi_extreme_counter[last]++;
            if (multi_extreme_counter[last] > 3)
            {
              last_gpstime_diff[last] = diff;
              multi_extreme_counter[last] = 0;
            }
          }
        }
        else if (multi < 0)
        {
          if (multi > -10)
          {
            // -1..-9 map to symbols 501..509 through 500 - multi.
            enc->encode_symbol(m_gpstime_multi, (U32)(500 - multi));
            ic_gpstime->compress(mul32((I32)multi, last_gpstime_diff[last]), diff, 5);
          }
          else
          {
            enc->encode_symbol(m_gpstime_multi, 510);
            ic_gpstime->compress(mul32(-10, last_gpstime_diff[last]), diff, 6);
            multi_extreme_counter[last]++;
            if (multi_extreme_counter[last] > 3)
            {
              last_gpstime_diff[last] = diff;
              multi_extreme_counter[last] = 0;
            }
          }
        }
        else
        {
          enc->encode_symbol(m_gpstime_multi, 0);
          ic_gpstime->compress(0, diff, 7);
          // Symbols 0, 500 and 510 count as extreme. The fourth since the counter was cleared
          // makes the current difference the reference.
          multi_extreme_counter[last]++;
          if (multi_extreme_counter[last] > 3)
          {
            last_gpstime_diff[last] = diff;
            multi_extreme_counter[last] = 0;
          }
        }
        last_gpstime[last] = this_gpstime;
        return TRUE;
      }
      U32 i;
      for (i = 1; i < 4; i++)
      {
        if (fits_i32(diff64(this_gpstime, last_gpstime[(last + i) & 3]))) break;
      }
      if (i < 4)
      {
        // Symbols 513..515 say how many steps around the ring the target sequence lies.
        enc->encode_symbol(m_gpstime_multi, GPS11_V2_MULTI_CODE_FULL + i);
        last = (last + i) & 3;
        continue;
      }
      // a new sequence
      enc->encode_symbol(m_gpstime_multi, GPS11_V2_MULTI_CODE_FULL);
      ic_gpstime->compress((I32)(U32)((U64)last_gpstime[last] >> 32), (I32)(U32)((U64)this_gpstime >> 32), 8);
      enc->write_int((U32)((U64)this_gpstime & 0xFFFFFFFFU));
      next = (next + 1) & 3;
      last = next;
      last_gpstime_diff[last] = 0;
      multi_extreme_counter[last] = 0;
      last_gpstime[last] = this_gpstime;
      return TRUE;
    }
  }
}

CompressedItemReader_GPSTIME11_v2::CompressedItemReader_GPSTIME11_v2(ArithmeticDecoder* dec) : dec(dec)
{
  m_gpstime_multi = dec->create_symbol_model(GPS11_V2_MULTI_TOTAL);
  m_gpstime_0diff = dec->create_symbol_model(6);
  ic_gpstime = new IntegerCompressor(dec, 32, 9);
  last = next = 0;
  for (int i = 0; i < 4; i++) last_gpstime[i] = last_gpstime_diff[i] = multi_extreme_counter[i] = 0;
}

CompressedItemReader_GPSTIME11_v2::~CompressedItemReader_GPSTIME11_v2()
{
  dec->destroy_symbol_model(m_gpstime_multi);
  dec->destroy_symbol_model(m_gpstime_0diff);
  delete ic_gpstime;
}

BOOL CompressedItemReader_GPSTIME11_v2::init(const U8* item, U32& /*context*/)
{
  last = next = 0;
  for (int i = 0; i < 4; i++)
  {
    last_gpstime_diff[i] = 0;
    multi_extreme_counter[i] = 0;
  }
  dec->init_symbol_model(m_gpstime_multi);
  dec->init_symbol_model(m_gpstime_0diff);
  ic_gpstime->init_decompressor();
  last_gpstime[0] = get_i64(item);
  last_gpstime[1] = last_gpstime[2] = last_gpstime[3] = 0;
  return TRUE;
}

BOOL CompressedItemReader_GPSTIME11_v2::read(U8* item, U32& /*context*/)
{
  // Loops only after a switch symbol, reading the time again with the chosen sequence's state.
  // Every other symbol breaks out.
  for (;;)
  {
    if (last_gpstime_diff[last] == 0)
    {
      // Symbol 0 keeps the time, and 1 adds a difference that becomes the reference.
      const U32 sym = dec->decode_symbol(m_gpstime_0diff);
      if (sym == 1)
      {
        const I32 diff = ic_gpstime->decompress(0, 0);
        last_gpstime_diff[last] = diff;
        multi_extreme_counter[last] = 0;
        last_gpstime[last] = add64(last_gpstime[last], diff);
      }
      else if (sym == 2)
      {
        // Decodes the high half against the current sequence before last moves, matching the
        // writer's order. The low half follows raw.
        const U32 high = (U32)ic_gpstime->decompress((I32)(U32)((U64)last_gpstime[last] >> 32), 8);
        const U32 low = dec->read_int();
        next = (next + 1) & 3;
        last = next;
        last_gpstime[last] = (I64)(((U64)high << 32) | low);
        last_gpstime_diff[last] = 0;
        multi_extreme_counter[last] = 0;
      }
      else if (sym > 2)
      {
        // Symbols 3..5 move 1..3 steps around the ring.
        last = (last + sym - 2) & 3;
        continue;
      }
    }
    else
    {
      const U32 multi = dec->decode_symbol(m_gpstime_multi);
      if (multi == 1)
      {
        const I32 diff = ic_gpstime->decompress(last_gpstime_diff[last], 1);
        last_gpstime[last] = add64(last_gpstime[last], diff);
        multi_extreme_counter[last] = 0;
      }
      else if (multi < GPS11_V2_MULTI_UNCHANGED)
      {
        I32 diff;
        if (multi == 0)
        {
          // Multiplier 0 predicts 0 in context 7, like the writer.
          diff = ic_gpstime->decompress(0, 7);
          multi_extreme_counter[last]++;
          if (multi_extreme_counter[last] > 3)
          {
            last_gpstime_diff[last] = diff;
            multi_extreme_counter[last] = 0;
          }
        }
        else if (multi < 500)
        {
          diff = ic_gpstime->decompress(mul32((I32)multi, last_gpstime_diff[last]), (multi < 10 ? 2 : 3));
        }
        else if (multi == 500)
        {
          diff = ic_gpstime->decompress(mul32(500, last_gpstime_diff[last]), 4);
          multi_extreme_counter[last]++;
          if (multi_extreme_counter[last] > 3)
          {
            last_gpstime_diff[last] = diff;
            multi_extreme_counter[last] = 0;
          }
        }
        else if (multi < 510)
        {
          // Symbols 501..509 give back multipliers -1..-9.
          diff = ic_gpstime->decompress(mul32(500 - (I32)multi, last_gpstime_diff[last]), 5);
        }
        else  // 510
        {
          diff = ic_gpstime->decompress(mul32(-10, last_gpstime_diff[last]), 6);
          multi_extreme_counter[last]++;
          if (multi_extreme_counter[last] > 3)
          {
            last_gpstime_diff[last] = diff;
            multi_extreme_counter[last] = 0;
          }
        }
        last_gpstime[last] = add64(last_gpstime[last], diff);
      }
      else if (multi == GPS11_V2_MULTI_CODE_FULL)
      {
        const U32 high = (U32)ic_gpstime->decompress((I32)(U32)((U64)last_gpstime[last] >> 32), 8);
        const U32 low = dec->read_int();
        next = (next + 1) & 3;
        last = next;
        last_gpstime[last] = (I64)(((U64)high << 32) | low);
        last_gpstime_diff[last] = 0;
        multi_extreme_counter[last] = 0;
      }
      else if (multi > GPS11_V2_MULTI_CODE_FULL)
      {
        // Symbols 513..515 move 1..3 steps around the ring.
        last = (last + multi - GPS11_V2_MULTI_CODE_FULL) & 3;
        continue;
      }
    }
    break;
  }
  // Symbols 0 and 511 fall through to here and repeat the sequence's stored time.
  put_i64(item, last_gpstime[last]);
  return TRUE;
}
