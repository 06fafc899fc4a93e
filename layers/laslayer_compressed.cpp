/*
 * Arithmetic-coded layers that replace or add one group of point fields: classification, one flag,
 * intensity, user data, the extended attributes, Z or coordinate differences, RGB and NIR.
 * LASlayerCompressed owns one encoder when writing or one decoder when reading, and each class
 * sizes vectors of bit and symbol model slots in init_models; a model is created only when its
 * slot is first used. Values are coded against the layer's previous coded value, often split by
 * the return context of the reference point, so writer and reader must meet the same non-ignored
 * points in the same order. Each class also writes and reads a small specialised header that
 * starts with offset_to_data, and read methods turn decoder exceptions into FALSE.
 */
#include "layers/laslayer_compressed.hpp"
#include "layers/laslayer_raw.hpp"

#include "compression/arithmeticdecoder.hpp"
#include "compression/arithmeticencoder.hpp"
#include "compression/integercompressor.hpp"

#include <cstring>

namespace
{
// Clamps a predicted byte into 0..255, e.g. 250 + 10 gives 255, so colour predictions stay byte
// values.
inline U8 clamp_byte(I32 v) { return (U8)((v < 0) ? 0 : ((v > 255) ? 255 : v)); }
// Subtraction and addition go through U32, so overflow wraps modulo 2^32 instead of being signed
// overflow; wrap_add(wrap_sub(a, b), b) gives back a for any pair, which keeps coordinate
// differences reversible.
inline I32 wrap_sub(I32 a, I32 b) { return (I32)((U32)a - (U32)b); }
inline I32 wrap_add(I32 a, I32 b) { return (I32)((U32)a + (U32)b); }
} // namespace

// ---------------------------------------------------------------- shared

LASlayerCompressed::LASlayerCompressed(LASheader* header, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask, description), enc(nullptr), dec(nullptr), ic(nullptr), last(0)
{
  // The subclasses only set type and fields; the compression code of the common record is fixed
  // here.
  compression = LASLAYER_COMPRESSION_POINTWISE;
}

LASlayerCompressed::~LASlayerCompressed() { release(); }

// Models are destroyed through whichever coder is alive, so they must go before enc and dec are
// deleted. Each slot is reset to null, so a second call finds nothing more to free.
void LASlayerCompressed::release()
{
  for (ArithmeticBitModel*& m : bits)
  {
    if (m == nullptr) continue;
    if (enc) enc->destroy_bit_model(m);
    else if (dec) dec->destroy_bit_model(m);
    m = nullptr;
  }
  for (ArithmeticSymbolModel*& m : symbols)
  {
    if (m == nullptr) continue;
    if (enc) enc->destroy_symbol_model(m);
    else if (dec) dec->destroy_symbol_model(m);
    m = nullptr;
  }
  // ic was built on enc or dec, so it is deleted before them.
  delete ic;
  ic = nullptr;
  delete enc;
  enc = nullptr;
  delete dec;
  dec = nullptr;
}

// The encoder writes to out_stream, which the base init_writing prepares, so the base call must
// come first.
BOOL LASlayerCompressed::init_writing(ByteStreamOut* stream)
{
  if (!LASlayer::init_writing(stream)) return FALSE;
  // Clears the coder and models of an earlier run, so the new encoder starts with untrained models
  // and init_models sizes fresh slots.
  release();
  enc = new ArithmeticEncoder();
  if (!enc->init(out_stream)) return FALSE;
  // last restarts at 0 on both sides, so the first point uses the same model slot in writer and
  // reader.
  last = 0;
  return init_models();
}

BOOL LASlayerCompressed::init_reading(ByteStreamIn* stream)
{
  if (!LASlayer::init_reading(stream)) return FALSE;
  release();
  dec = new ArithmeticDecoder();
  // dec->init reads from the stream and can throw when the data ends; this turns that into FALSE.
  try
  {
    if (!dec->init(in_stream, TRUE)) return FALSE;
  }
  catch (...) { return FALSE; }
  // Same reset as in init_writing, keeping the reader's model choice in step with the writer's.
  last = 0;
  return init_models();
}

BOOL LASlayerCompressed::done_writing(ByteStreamOut* stream)
{
  // enc->done() finishes the arithmetic code on out_stream before release deletes the encoder, and
  // only then does the base done_writing run.
  if (enc) enc->done();
  release();
  return LASlayer::done_writing(stream);
}

BOOL LASlayerCompressed::done_reading(ByteStreamIn* stream)
{
  if (dec) dec->done();
  release();
  return LASlayer::done_reading(stream);
}

// Returns the model in slot index, creating and initialising it with the live coder on first use;
// index must be below the size init_models gave the vector. The decoder reaches each slot at the
// same point as the encoder did, so both create it at the same moment.
ArithmeticBitModel* LASlayerCompressed::bit_model(std::vector<ArithmeticBitModel*>& models, U32 index)
{
  ArithmeticBitModel*& m = models[index];
  if (m == nullptr)
  {
    if (enc) { m = enc->create_bit_model(); enc->init_bit_model(m); }
    else { m = dec->create_bit_model(); dec->init_bit_model(m); }
  }
  return m;
}

// The symbol count only matters on creation; a later call for the same slot returns the existing
// model whatever count it passes.
ArithmeticSymbolModel* LASlayerCompressed::symbol_model(std::vector<ArithmeticSymbolModel*>& models, U32 index, U32 symbols)
{
  ArithmeticSymbolModel*& m = models[index];
  if (m == nullptr)
  {
    if (enc) { m = enc->create_symbol_model(symbols); enc->init_symbol_model(m); }
    else { m = dec->create_symbol_model(symbols); dec->init_symbol_model(m); }
  }
  return m;
}

void LASlayerCompressed::encode_bit(std::vector<ArithmeticBitModel*>& models, U32 index, U32 bit)
{
  enc->encode_bit(bit_model(models, index), bit);
}

U32 LASlayerCompressed::decode_bit(std::vector<ArithmeticBitModel*>& models, U32 index)
{
  return dec->decode_bit(bit_model(models, index));
}

void LASlayerCompressed::encode_symbol(std::vector<ArithmeticSymbolModel*>& models, U32 index, U32 symbols, U32 symbol)
{
  enc->encode_symbol(symbol_model(models, index, symbols), symbol);
}

U32 LASlayerCompressed::decode_symbol(std::vector<ArithmeticSymbolModel*>& models, U32 index, U32 symbols)
{
  return dec->decode_symbol(symbol_model(models, index, symbols));
}

// Replaces any earlier integer compressor with one bound to the live coder, so it must be called
// after init_writing or init_reading has created enc or dec.
IntegerCompressor* LASlayerCompressed::make_integer_compressor(U32 bits, U32 contexts, U32 bits_high)
{
  delete ic;
  if (enc)
  {
    ic = new IntegerCompressor(enc, bits, contexts, bits_high);
    ic->init_compressor();
  }
  else
  {
    ic = new IntegerCompressor(dec, bits, contexts, bits_high);
    ic->init_decompressor();
  }
  return ic;
}

// ---------------------------------------------------------------- classification

LASlayerReplaceClassificationCompressed::LASlayerReplaceClassificationCompressed(LASheader* header, U32 modification_mask, const char* description)
  : LASlayerCompressed(header, modification_mask, description), num_classifications(0), allow_unchanged(FALSE), S(0)
{
  type = LASLAYER_TYPE_REPLACE;
  fields = LASLAYER_FIELDS_CLASSIFICATION;
}

// Accepts a list that is non-null when non-empty, has byte values and at most 255 entries, and
// together with the unchanged choice gives at least two choices; e.g. one class with allow TRUE
// passes, one class without it fails.
BOOL LASlayerReplaceClassificationCompressed::set_classifications(U32 number, const U32* list, BOOL allow)
{
  if (number > 0 && list == nullptr)
  {
    fprintf(stderr, "ERROR: allocating %u classifications\n", number);
    return FALSE;
  }
  for (U32 i = 0; i < number; i++)
  {
    if (list[i] > 255)
    {
      fprintf(stderr, "ERROR: classification[%u] of %u outside valid range\n", i, list[i]);
      return FALSE;
    }
  }
  if (number + (allow ? 1 : 0) < 2)
  {
    fprintf(stderr, "ERROR: a classification layer needs at least two choices, not %u\n", number + (allow ? 1 : 0));
    return FALSE;
  }
  if (number > 255)
  {
    fprintf(stderr, "ERROR: allocating %u classifications\n", number);
    return FALSE;
  }
  num_classifications = number;
  classifications.assign(number, 0);
  for (U32 i = 0; i < number; i++) classifications[i] = (U8)list[i];
  allow_unchanged = allow;
  return TRUE;
}

// An empty list stands for the classes 0 to 31. S is the alphabet size: one symbol per listed
// class plus one for "unchanged" when it is allowed.
BOOL LASlayerReplaceClassificationCompressed::init_models()
{
  // the default list: the classes 0 to 31 (a record written before this
  // point stores none, one written afterwards stores the 32 entries)
  if (num_classifications == 0)
  {
    num_classifications = 32;
    classifications.resize(32);
    for (U32 i = 0; i < 32; i++) classifications[i] = (U8)i;
  }
  S = num_classifications + (allow_unchanged ? 1 : 0);
  // With n capped at 255 S stays at most 256; S below 2 leaves nothing to choose between.
  if (S < 2 || S > 2048) return FALSE;
  // Two choices use bit models, more use symbol models; either way there is one model per previous
  // symbol and return context, 4 * S slots indexed last + S * c, e.g. S = 3, c = 2, last = 1 gives
  // slot 7.
  if (S == 2) bits.assign(4 * S, nullptr);
  else symbols.assign(4 * S, nullptr);
  return TRUE;
}

BOOL LASlayerReplaceClassificationCompressed::write_point(const LASpoint* point)
{
  const LASpoint* reference = reference_of(point);
  if (ignore.ignore(reference)) return TRUE;
  const U32 c = laslayer_return_context(reference);
  // Extended point types take the extended classification, which can hold classes above 31.
  const U32 cls = point->get_extended_point_type() ? point->extended_classification : point->get_classification();
  // symbol starts at S, meaning "not in the list". With list {2, 6} and allow, class 6 becomes 1
  // and class 9 becomes 2 (unchanged); without allow, class 9 fails the write.
  U32 symbol = S;
  for (U32 i = 0; i < num_classifications; i++)
  {
    if (classifications[i] == cls) { symbol = i; break; }
  }
  if (symbol == S)
  {
    if (!allow_unchanged) return FALSE;
    symbol = num_classifications;
  }
  if (S == 2)
  {
    // With S == 2 the only symbols are 0 and 1, so the bit is the symbol itself.
    const U32 bit = (symbol == 0) ? 0 : 1;
    encode_bit(bits, last + S * c, bit);
    last = bit;
  }
  else
  {
    encode_symbol(symbols, last + S * c, S, symbol);
    last = symbol;
  }
  return TRUE;
}

// Ignore rules and return context come from the point as read, standing for the reference point
// the writer used; they must agree for the decoder to pick the writer's model slots.
BOOL LASlayerReplaceClassificationCompressed::read_point(LASpoint* point)
{
  if (ignore.ignore(point)) return TRUE;
  const U32 c = laslayer_return_context(point);
  U32 p;
  try { p = (S == 2) ? decode_bit(bits, last + S * c) : decode_symbol(symbols, last + S * c, S); }
  catch (...) { return FALSE; }
  // The unchanged symbol (num_classifications) leaves the point's class as it is, and listed
  // classes of 32 or more are not applied either; otherwise both the legacy and the extended
  // classification are set.
  if (p < num_classifications && classifications[p] < 32)
  {
    point->set_classification(classifications[p]);
    point->set_extended_classification(classifications[p]);
  }
  last = p;
  return TRUE;
}

BOOL LASlayerReplaceClassificationCompressed::write_specialized_header(ByteStreamOut* s)
{
  // offset_to_data counts its own two bytes, the count byte, the list and the allow byte, i.e. n +
  // 4, e.g. 7 for three classes.
  if (!put_u16(s, (U16)(num_classifications + 4), "ERROR: writing offset_to_data\n")) return FALSE;
  if (!put_u8(s, (U8)num_classifications, "ERROR: writing num_classifications\n")) return FALSE;
  for (U32 i = 0; i < num_classifications; i++)
  {
    if (!s->put_byte(classifications[i]))
    {
      fprintf(stderr, "ERROR: writing classification[%u]\n", i);
      return FALSE;
    }
  }
  return put_u8(s, allow_unchanged ? 1 : 0, "ERROR: writing allow_unchanged\n");
}

BOOL LASlayerReplaceClassificationCompressed::read_specialized_header(ByteStreamIn* s)
{
  U16 offset_to_data;
  // 4 is the smallest offset_to_data, that of an empty list.
  if (!read_offset_to_data(s, &offset_to_data, "ERROR: reading offset_to_data\n", "ERROR: offset_to_data %d < 3+0+1\n", 4)) return FALSE;
  U8 n;
  if (!get_u8(s, &n, "ERROR: reading num_classifications\n")) return FALSE;
  // The general minimum is checked again now that n is known, so the list cannot run past
  // offset_to_data.
  if (offset_to_data < n + 4u)
  {
    fprintf(stderr, "ERROR: offset_to_data %d < 3+%u+1\n", (I32)offset_to_data, (U32)n);
    return FALSE;
  }
  num_classifications = n;
  classifications.assign(n, 0);
  for (U32 i = 0; i < n; i++)
  {
    char message[64];
    snprintf(message, sizeof(message), "ERROR: reading classification_byte[%u]\n", i);
    if (!get_u8(s, &classifications[i], message)) return FALSE;
  }
  U8 allow;
  if (!get_u8(s, &allow, "ERROR: reading allow_unchanged\n")) return FALSE;
  allow_unchanged = (allow == 1);
  // n of 0 passes here; init_models then supplies the default list of classes 0 to 31.
  if (n != 0 && n + (allow_unchanged ? 1u : 0u) < 2)
  {
    fprintf(stderr, "ERROR: a classification layer needs at least two choices, not %u\n", n + (allow_unchanged ? 1u : 0u));
    return FALSE;
  }
  // Bytes past the known fields are skipped, e.g. offset_to_data 9 with n 3 skips 2.
  return skip_extra(s, offset_to_data - 4u - n, "ERROR: reading extra bytes\n");
}

// ---------------------------------------------------------------- flags

LASlayerReplaceFlagCompressed::LASlayerReplaceFlagCompressed(LASheader* header, U32 modification_mask, const char* description, U32 fields)
  : LASlayerCompressed(header, modification_mask, description)
{
  type = LASLAYER_TYPE_REPLACE;
  this->fields = fields;
}

// Two previous flag values times four return contexts, used as slot last + 2 * c.
BOOL LASlayerReplaceFlagCompressed::init_models()
{
  bits.assign(8, nullptr);
  return TRUE;
}

// Any fields code other than withheld, synthetic or keypoint selects the overlap flag.
U32 LASlayerReplaceFlagCompressed::get_flag(const LASpoint* p) const
{
  switch (fields)
  {
  case LASLAYER_FIELDS_WITHHELD: return p->get_withheld_flag();
  case LASLAYER_FIELDS_SYNTHETIC: return p->get_synthetic_flag();
  case LASLAYER_FIELDS_KEYPOINT: return p->get_keypoint_flag();
  }
  return p->get_extended_overlap_flag();
}

// The legacy flag and its bit in extended_flags_byte (withheld bit 6, synthetic bit 4, keypoint
// bit 5) are set together so both point forms carry the decoded value; overlap is set only through
// set_extended_overlap_flag.
void LASlayerReplaceFlagCompressed::set_flag(LASpoint* p, U32 flag) const
{
  const U8 f = (U8)flag;
  switch (fields)
  {
  case LASLAYER_FIELDS_WITHHELD:
    p->set_withheld_flag(f);
    p->extended_flags_byte = (U8)((p->extended_flags_byte & ~0x40) | (f << 6));
    break;
  case LASLAYER_FIELDS_SYNTHETIC:
    p->set_synthetic_flag(f);
    p->extended_flags_byte = (U8)((p->extended_flags_byte & ~0x10) | (f << 4));
    break;
  case LASLAYER_FIELDS_KEYPOINT:
    p->set_keypoint_flag(f);
    p->extended_flags_byte = (U8)((p->extended_flags_byte & ~0x20) | (f << 5));
    break;
  default:
    p->set_extended_overlap_flag(f);
    break;
  }
}

// The flag is taken from the point, while ignore and context come from its reference, as in the
// classification layer.
BOOL LASlayerReplaceFlagCompressed::write_point(const LASpoint* point)
{
  const LASpoint* reference = reference_of(point);
  if (ignore.ignore(reference)) return TRUE;
  const U32 c = laslayer_return_context(reference);
  const U32 flag = get_flag(point);
  encode_bit(bits, last + 2 * c, flag);
  last = flag;
  return TRUE;
}

BOOL LASlayerReplaceFlagCompressed::read_point(LASpoint* point)
{
  if (ignore.ignore(point)) return TRUE;
  const U32 c = laslayer_return_context(point);
  U32 flag;
  try { flag = decode_bit(bits, last + 2 * c); }
  catch (...) { return FALSE; }
  set_flag(point, flag);
  last = flag;
  return TRUE;
}

// ---------------------------------------------------------------- intensity

BOOL LASlayerTwoByteCoding::set_zero_bytes(BOOL lower_byte_zero, BOOL upper_byte_zero)
{
  // Both bytes zero leaves nothing to code and is rejected; neither zero codes both bytes;
  // otherwise only the non-zero byte is coded, e.g. lower_byte_zero TRUE gives uses_lower_byte
  // FALSE, the upper byte only.
  if (lower_byte_zero && upper_byte_zero) return FALSE;
  if (!lower_byte_zero && !upper_byte_zero)
  {
    uses_both_bytes = TRUE;
    return TRUE;
  }
  uses_both_bytes = FALSE;
  uses_lower_byte = !lower_byte_zero;
  return TRUE;
}

LASlayerReplaceIntensityCompressed::LASlayerReplaceIntensityCompressed(LASheader* header, U32 modification_mask, const char* description)
  : LASlayerCompressed(header, modification_mask, description)
{
  type = LASLAYER_TYPE_REPLACE;
  fields = LASLAYER_FIELDS_INTENSITY;
}

// Slot 0 holds a four-symbol change mask, slots 1 and 2 the lower and upper byte differences;
// last_value restarts at 0 with each init.
BOOL LASlayerReplaceIntensityCompressed::init_models()
{
  symbols.assign(3, nullptr);
  last_value = 0;
  return TRUE;
}

void LASlayerReplaceIntensityCompressed::encode_value(U16 a)
{
  if (uses_both_bytes)
  {
    const U16 l = last_value;
    // Mask bit 0 marks a changed lower byte, bit 1 a changed upper byte, and each changed byte is
    // sent as its difference modulo 256; e.g. last 0x1234 and value 0x1250 give mask 1 and lower
    // difference 0x1C.
    const U32 s = (((a >> 8) != (l >> 8)) ? 2u : 0u) + (((a & 0xFF) != (l & 0xFF)) ? 1u : 0u);
    encode_symbol(symbols, 0, 4, s);
    if (s & 1) encode_symbol(symbols, 1, 256, (U8)((a & 0xFF) - (l & 0xFF)));
    if (s & 2) encode_symbol(symbols, 2, 256, (U8)((a >> 8) - (l >> 8)));
    last_value = a;
  }
  else
  {
    // In single-byte mode last_value holds only the chosen byte and only slot 1 is used.
    const U8 v = uses_lower_byte ? (U8)(a & 0xFF) : (U8)(a >> 8);
    encode_symbol(symbols, 1, 256, (U8)(v - (U8)last_value));
    last_value = v;
  }
}

U16 LASlayerReplaceIntensityCompressed::decode_value()
{
  if (uses_both_bytes)
  {
    const U16 l = last_value;
    const U32 s = decode_symbol(symbols, 0, 4);
    U8 low = (U8)(l & 0xFF), high = (U8)(l >> 8);
    if (s & 1) low = (U8)(low + decode_symbol(symbols, 1, 256));
    if (s & 2) high = (U8)(high + decode_symbol(symbols, 2, 256));
    last_value = (U16)(high * 256 + low);
    return last_value;
  }
  // The decoder adds the difference back modulo 256 through the U8 cast.
  const U8 v = (U8)((U8)last_value + decode_symbol(symbols, 1, 256));
  last_value = v;
  // The byte returns to its position and the other byte reads as zero, e.g. upper byte 0x56 gives
  // 0x5600.
  return uses_lower_byte ? (U16)v : (U16)(v << 8);
}

BOOL LASlayerReplaceIntensityCompressed::write_point(const LASpoint* point)
{
  if (ignore.ignore(reference_of(point))) return TRUE;
  encode_value(point->get_intensity());
  return TRUE;
}

BOOL LASlayerReplaceIntensityCompressed::read_point(LASpoint* point)
{
  if (ignore.ignore(point)) return TRUE;
  try { point->set_intensity(decode_value()); }
  catch (...) { return FALSE; }
  return TRUE;
}

// offset_to_data 4 covers its own two bytes and the two flag bytes.
BOOL LASlayerReplaceIntensityCompressed::write_specialized_header(ByteStreamOut* s)
{
  return put_u16(s, 4, "ERROR: writing layer specialized header offset_to_data\n") &&
         put_u8(s, uses_both_bytes ? 1 : 0, "ERROR: writing layer specialized header uses_both_bytes\n") &&
         put_u8(s, uses_lower_byte ? 1 : 0, "ERROR: writing layer specialized header uses_lower_byte\n");
}

BOOL LASlayerReplaceIntensityCompressed::read_specialized_header(ByteStreamIn* s)
{
  U16 offset_to_data;
  U8 both, lower;
  if (!read_offset_to_data(s, &offset_to_data, "ERROR: reading layer replace intensity compressed specialized offset_to_data\n",
                           "ERROR: layer replace intensity compressed specialized has offset_to_data %d < 4\n", 4)) return FALSE;
  if (!get_u8(s, &both, "ERROR: reading layer replace intensity compressed specialized header uses_both_bytes\n")) return FALSE;
  if (!get_u8(s, &lower, "ERROR: reading layer replace intensity compressed specialized header uses_lower_byte\n")) return FALSE;
  // Any non-zero byte counts as TRUE.
  uses_both_bytes = (both != 0);
  uses_lower_byte = (lower != 0);
  return skip_extra(s, offset_to_data - 4u, "ERROR: reading layer replace intensity compressed extra bytes\n");
}

// ---------------------------------------------------------------- user data

LASlayerReplaceUserDataCompressed::LASlayerReplaceUserDataCompressed(LASheader* header, U32 modification_mask, const char* description)
  : LASlayerCompressed(header, modification_mask, description), min_value(0), max_value(255)
{
  type = LASLAYER_TYPE_REPLACE;
  fields = LASLAYER_FIELDS_USER_DATA;
}

BOOL LASlayerReplaceUserDataCompressed::set_range(U8 min, U8 max)
{
  // The range needs at least two values, the same rule read_specialized_header applies.
  if (max <= min)
  {
    fprintf(stderr, "ERROR: user data range %u to %u has fewer than two values\n", (U32)min, (U32)max);
    return FALSE;
  }
  min_value = min;
  max_value = max;
  return TRUE;
}

// One symbol model per previous value, so the slot index is last itself, always below the range
// size S.
BOOL LASlayerReplaceUserDataCompressed::init_models()
{
  if (max_value <= min_value) return FALSE;
  symbols.assign((U32)(max_value - min_value) + 1, nullptr);
  return TRUE;
}

BOOL LASlayerReplaceUserDataCompressed::write_point(const LASpoint* point)
{
  if (ignore.ignore(reference_of(point))) return TRUE;
  const U32 S = (U32)(max_value - min_value) + 1;
  const I32 a = (I32)point->get_user_data() - (I32)min_value;
  // Values outside min..max cannot be coded and fail the write; e.g. min 10, max 12 gives S 3,
  // user data 11 becomes symbol 1 and 13 fails.
  if (a < 0 || a >= (I32)S) return FALSE;
  encode_symbol(symbols, last, S, (U32)a);
  last = (U32)a;
  return TRUE;
}

BOOL LASlayerReplaceUserDataCompressed::read_point(LASpoint* point)
{
  if (ignore.ignore(point)) return TRUE;
  const U32 S = (U32)(max_value - min_value) + 1;
  U32 a;
  try { a = decode_symbol(symbols, last, S); }
  catch (...) { return FALSE; }
  // The reader adds min_value back to the decoded offset.
  point->set_user_data((U8)(min_value + a));
  last = a;
  return TRUE;
}

BOOL LASlayerReplaceUserDataCompressed::write_specialized_header(ByteStreamOut* s)
{
  return put_u16(s, 4, "ERROR: writing layer specialized header offset_to_data\n") &&
         put_u8(s, min_value, "ERROR: writing layer specialized header min_value\n") &&
         put_u8(s, max_value, "ERROR: writing layer specialized header max_value\n");
}

BOOL LASlayerReplaceUserDataCompressed::read_specialized_header(ByteStreamIn* s)
{
  U16 offset_to_data;
  if (!read_offset_to_data(s, &offset_to_data, "ERROR: reading layer replace user data compressed specialized offset_to_data\n",
                           "ERROR: layer replace user data compressed specialized has offset_to_data %d < 4\n", 4)) return FALSE;
  if (!get_u8(s, &min_value, "ERROR: reading layer replace user data compressed specialized header min_value\n")) return FALSE;
  if (!get_u8(s, &max_value, "ERROR: reading layer replace user data compressed specialized header max_value\n")) return FALSE;
  if (max_value <= min_value)
  {
    fprintf(stderr, "ERROR: user data range %u to %u has fewer than two values\n", (U32)min_value, (U32)max_value);
    return FALSE;
  }
  return skip_extra(s, offset_to_data - 4u, "ERROR: reading layer replace user data compressed extra bytes\n");
}

// ---------------------------------------------------------------- extended attributes

LASlayerReplaceExtendedCompressed::LASlayerReplaceExtendedCompressed(LASheader* header, U32 modification_mask, const char* description)
  : LASlayerCompressed(header, modification_mask, description)
{
  type = LASLAYER_TYPE_REPLACE;
  fields = LASLAYER_FIELDS_EXTENDED;
}

// Three symbol models plus an integer compressor with 8 contexts, of which only context 0 is used,
// for the scan angle coded against a prediction of 0.
BOOL LASlayerReplaceExtendedCompressed::init_models()
{
  symbols.assign(3, nullptr);
  make_integer_compressor(32, 8, 8);
  return TRUE;
}

BOOL LASlayerReplaceExtendedCompressed::write_point(const LASpoint* point)
{
  if (ignore.ignore(reference_of(point))) return TRUE;
  ic->compress(0, point->extended_scan_angle, 0);
  const U8 b = point->extended_returns_byte;
  // The returns byte goes out with its nibbles swapped and is swapped back on reading, e.g. 0x21
  // is coded as 0x12.
  encode_symbol(symbols, 0, 256, (U8)((b << 4) | (b >> 4)));
  encode_symbol(symbols, 1, 256, point->extended_classification);
  // Scanner channel and overlap share one of 8 symbols as 2 * channel + overlap, so the channel
  // fits in 0..3; e.g. channel 2 with overlap 1 is symbol 5.
  encode_symbol(symbols, 2, 8, 2u * point->get_extended_scanner_channel() + point->get_extended_overlap_flag());
  return TRUE;
}

BOOL LASlayerReplaceExtendedCompressed::read_point(LASpoint* point)
{
  if (ignore.ignore(point)) return TRUE;
  try
  {
    point->extended_scan_angle = (I16)ic->decompress(0, 0);
    const U8 b = (U8)decode_symbol(symbols, 0, 256);
    point->extended_returns_byte = (U8)((b << 4) | (b >> 4));
    point->extended_classification = (U8)decode_symbol(symbols, 1, 256);
    const U32 s = decode_symbol(symbols, 2, 8);
    point->set_extended_scanner_channel((U8)(s >> 1));
    point->set_extended_overlap_flag((U8)(s & 1));
  }
  catch (...) { return FALSE; }
  return TRUE;
}

BOOL LASlayerReplaceExtendedCompressed::update_point(LASheader* h, LASpoint* point)
{
  // The point is re-initialised for the header's point format and record length; a combination
  // init rejects fails with a message.
  if (!point->init(h, h->point_data_format, h->point_data_record_length, h))
  {
    fprintf(stderr, "ERROR: unknown point type %d with point size %d\n", (I32)h->point_data_format, (I32)h->point_data_record_length);
    return FALSE;
  }
  return TRUE;
}

BOOL LASlayerReplaceExtendedCompressed::write_specialized_header(ByteStreamOut* s)
{
  // Only offset_to_data 0 is written, with no fields after it; the reader skips offset_to_data
  // bytes.
  return put_u16(s, 0, "ERROR: writing layer specialized header offset_to_data\n");
}

BOOL LASlayerReplaceExtendedCompressed::read_specialized_header(ByteStreamIn* s)
{
  U16 offset_to_data;
  if (!read_offset_to_data(s, &offset_to_data, "ERROR: reading layer replace extended compressed specialized offset_to_data\n",
                           "ERROR: layer replace extended compressed specialized has offset_to_data %d < 0\n", 0)) return FALSE;
  return skip_extra(s, offset_to_data, "ERROR: reading layer replace extended compressed extra bytes\n");
}

// ---------------------------------------------------------------- Z and coordinate differences

LASlayerCoordinatesCompressed::LASlayerCoordinatesCompressed(LASheader* header, U32 modification_mask, const char* description,
                                                             U32 type, U32 fields, U32 mod_bits)
  : LASlayerCompressed(header, modification_mask | mod_bits, description), last_diff_z(0), have_bounds(FALSE)
{
  // mod_bits joined the given mask above, so the header groups this layer changes are recorded
  // with its modifications.
  this->type = type;
  this->fields = fields;
  memset(last_values, 0, sizeof(last_values));
  for (int i = 0; i < 3; i++) max_v[i] = min_v[i] = 0;
}

BOOL LASlayerCoordinatesCompressed::init_models()
{
  memset(last_values, 0, sizeof(last_values));
  last_diff_z = 0;
  // XY uses contexts c and c + 4 (8), XYZ adds c + 8 (12); other fields use at most 4, Z
  // replacement using c and Z difference only 0.
  const U32 contexts = (fields == LASLAYER_FIELDS_XY) ? 8 : ((fields == LASLAYER_FIELDS_XYZ) ? 12 : 4);
  make_integer_compressor(32, contexts, 8);
  return TRUE;
}

// The else is enough because min never exceeds max, so a value above max cannot also be below min.
void LASlayerCoordinatesCompressed::bound(U32 axis, I32 value)
{
  if (value > max_v[axis]) max_v[axis] = value;
  else if (value < min_v[axis]) min_v[axis] = value;
}

BOOL LASlayerCoordinatesCompressed::write_point(const LASpoint* point)
{
  const LASpoint* reference = reference_of(point);
  const BOOL ignored = ignore.ignore(reference);
  // An ignored point keeps its reference's coordinates, so the bounds follow the reference for it
  // and the changed point otherwise.
  const LASpoint* bounded = ignored ? reference : point;
  const BOOL x = (fields & 1) != 0, z = (fields & 4) != 0;
  // The first point seeds all three axes whatever the fields; later points widen only the axes
  // this layer changes.
  if (!have_bounds)
  {
    max_v[0] = min_v[0] = bounded->X;
    max_v[1] = min_v[1] = bounded->Y;
    max_v[2] = min_v[2] = bounded->Z;
    have_bounds = TRUE;
  }
  else
  {
    if (x) { bound(0, bounded->X); bound(1, bounded->Y); }
    if (z) bound(2, bounded->Z);
  }
  if (ignored) return TRUE;
  const U32 c = laslayer_return_context(reference);
  // Replacement codes Z against the last Z of the same return context, e.g. previous first-return
  // Z 500 and new 503.
  if (type == LASLAYER_TYPE_REPLACE)
  {
    ic->compress(last_values[2][c], point->Z, c);
    last_values[2][c] = point->Z;
    return TRUE;
  }
  // Z difference uses one context and predicts the difference from the previous one, e.g. Z 1000
  // over reference 990 gives 10.
  if (fields == LASLAYER_FIELDS_Z)
  {
    const I32 d = wrap_sub(point->Z, reference->Z);
    ic->compress(last_diff_z, d, 0);
    last_diff_z = d;
    return TRUE;
  }
  // Each axis difference is predicted from the previous difference of that axis and return
  // context, in its own range of contexts.
  const I32 dx = wrap_sub(point->X, reference->X);
  ic->compress(last_values[0][c], dx, c);
  last_values[0][c] = dx;
  const I32 dy = wrap_sub(point->Y, reference->Y);
  ic->compress(last_values[1][c], dy, c + 4);
  last_values[1][c] = dy;
  if (z)
  {
    const I32 dz = wrap_sub(point->Z, reference->Z);
    ic->compress(last_values[2][c], dz, c + 8);
    last_values[2][c] = dz;
  }
  return TRUE;
}

// Differences are added to the point's current coordinates, so on entry the point must hold the
// reference's values.
BOOL LASlayerCoordinatesCompressed::read_point(LASpoint* point)
{
  if (ignore.ignore(point)) return TRUE;
  const U32 c = laslayer_return_context(point);
  try
  {
    if (type == LASLAYER_TYPE_REPLACE)
    {
      point->Z = ic->decompress(last_values[2][c], c);
      last_values[2][c] = point->Z;
      return TRUE;
    }
    if (fields == LASLAYER_FIELDS_Z)
    {
      last_diff_z = ic->decompress(last_diff_z, 0);
      point->Z = wrap_add(point->Z, last_diff_z);
      return TRUE;
    }
    last_values[0][c] = ic->decompress(last_values[0][c], c);
    point->X = wrap_add(point->X, last_values[0][c]);
    last_values[1][c] = ic->decompress(last_values[1][c], c + 4);
    point->Y = wrap_add(point->Y, last_values[1][c]);
    if (fields & 4)
    {
      last_values[2][c] = ic->decompress(last_values[2][c], c + 8);
      point->Z = wrap_add(point->Z, last_values[2][c]);
    }
  }
  catch (...) { return FALSE; }
  return TRUE;
}

// The integer bounds become coordinates through the header's get_x, get_y and get_z, only for the
// changed axes; with no point written the header is left alone.
BOOL LASlayerCoordinatesCompressed::update_header()
{
  if (!have_bounds) return TRUE;
  if (fields & 1)
  {
    header->max_x = header->get_x(max_v[0]);
    header->min_x = header->get_x(min_v[0]);
    header->max_y = header->get_y(max_v[1]);
    header->min_y = header->get_y(min_v[1]);
  }
  if (fields & 4)
  {
    header->max_z = header->get_z(max_v[2]);
    header->min_z = header->get_z(min_v[2]);
  }
  return TRUE;
}

// ---------------------------------------------------------------- RGB

LASlayerAddRGBCompressed::LASlayerAddRGBCompressed(LASheader* header, U32 modification_mask, const char* description)
  : LASlayerCompressed(header, modification_mask, description), zero_if_ignored(FALSE)
{
  type = LASLAYER_TYPE_ADD;
  fields = LASLAYER_FIELDS_RGB;
  last_rgb[0] = last_rgb[1] = last_rgb[2] = 0;
}

BOOL LASlayerAddRGBCompressed::set_zero_bytes(BOOL lower_byte_zero, BOOL upper_byte_zero, BOOL zero)
{
  if (!LASlayerTwoByteCoding::set_zero_bytes(lower_byte_zero, upper_byte_zero)) return FALSE;
  zero_if_ignored = zero;
  return TRUE;
}

// Slot 0 holds the change mask, 1 and 2 the R low and high differences, 3 and 4 the G residuals, 5
// and 6 the B residuals; last_rgb restarts at 0 with each init.
BOOL LASlayerAddRGBCompressed::init_models()
{
  symbols.assign(7, nullptr);
  last_rgb[0] = last_rgb[1] = last_rgb[2] = 0;
  return TRUE;
}

BOOL LASlayerAddRGBCompressed::write_point(const LASpoint* point)
{
  if (ignore.ignore(reference_of(point))) return TRUE;
  const U16* rgb = point->rgb;
  if (uses_both_bytes)
  {
    const U16 R = rgb[0], G = rgb[1], B = rgb[2];
    const U16 lR = last_rgb[0], lG = last_rgb[1], lB = last_rgb[2];
    U32 s = 0;
    if ((R & 0xFF) != (lR & 0xFF)) s |= 1;
    if ((R >> 8) != (lR >> 8)) s |= 2;
    if ((G & 0xFF) != (lG & 0xFF)) s |= 4;
    if ((G >> 8) != (lG >> 8)) s |= 8;
    if ((B & 0xFF) != (lB & 0xFF)) s |= 16;
    if ((B >> 8) != (lB >> 8)) s |= 32;
    // Bits 0 to 5 mark changed low and high bytes of R, G and B; bit 6 marks a colour that is not
    // grey, and without it only R is sent and the decoder sets G and B to R.
    if (R != G || R != B) s |= 64;
    encode_symbol(symbols, 0, 128, s);
    I32 dl = 0, dh = 0;
    if (s & 1)
    {
      dl = (I32)(R & 0xFF) - (I32)(lR & 0xFF);
      encode_symbol(symbols, 1, 256, (U8)dl);
    }
    if (s & 2)
    {
      dh = (I32)(R >> 8) - (I32)(lR >> 8);
      encode_symbol(symbols, 2, 256, (U8)dh);
    }
    // G is predicted from its last byte plus R's change, B from its last byte plus the mean of R's
    // and G's changes, both clamped, and residuals are sent modulo 256; the order 3, 5, 4, 6 must
    // match the decoder, which needs G's low byte before B's.
    if (s & 64)
    {
      if (s & 4)
      {
        const I32 p = clamp_byte((I32)(lG & 0xFF) + dl);
        encode_symbol(symbols, 3, 256, (U8)((I32)(G & 0xFF) - p));
      }
      if (s & 16)
      {
        const I32 e = (dl + ((I32)(G & 0xFF) - (I32)(lG & 0xFF))) / 2;
        const I32 p = clamp_byte((I32)(lB & 0xFF) + e);
        encode_symbol(symbols, 5, 256, (U8)((I32)(B & 0xFF) - p));
      }
      if (s & 8)
      {
        const I32 p = clamp_byte((I32)(lG >> 8) + dh);
        encode_symbol(symbols, 4, 256, (U8)((I32)(G >> 8) - p));
      }
      if (s & 32)
      {
        const I32 e = (dh + ((I32)(G >> 8) - (I32)(lG >> 8))) / 2;
        const I32 p = clamp_byte((I32)(lB >> 8) + e);
        encode_symbol(symbols, 6, 256, (U8)((I32)(B >> 8) - p));
      }
    }
    last_rgb[0] = R; last_rgb[1] = G; last_rgb[2] = B;
    return TRUE;
  }
  // Single-byte mode codes the chosen byte per channel with a 16-symbol mask: bits 0 to 2 changed
  // channels, bit 3 not grey. Example: last (100,100,100), now (110,115,120): mask 15, R
  // difference 10, G residual 115 - 110 = 5, B prediction 100 + (10 + 15) / 2 = 112, residual 8.
  const I32 r = uses_lower_byte ? (rgb[0] & 0xFF) : (rgb[0] >> 8);
  const I32 g = uses_lower_byte ? (rgb[1] & 0xFF) : (rgb[1] >> 8);
  const I32 b = uses_lower_byte ? (rgb[2] & 0xFF) : (rgb[2] >> 8);
  const I32 lR = last_rgb[0], lG = last_rgb[1], lB = last_rgb[2];
  const U32 s = (r != lR ? 1u : 0u) + (g != lG ? 2u : 0u) + (b != lB ? 4u : 0u) + ((r != g || r != b) ? 8u : 0u);
  encode_symbol(symbols, 0, 16, s);
  I32 d = 0;
  if (s & 1)
  {
    d = r - lR;
    encode_symbol(symbols, 1, 256, (U8)d);
  }
  if (s & 8)
  {
    if (s & 2) encode_symbol(symbols, 3, 256, (U8)(g - clamp_byte(lG + d)));
    if (s & 4) encode_symbol(symbols, 5, 256, (U8)(b - clamp_byte(lB + (d + g - lG) / 2)));
  }
  last_rgb[0] = (U16)r; last_rgb[1] = (U16)g; last_rgb[2] = (U16)b;
  return TRUE;
}

BOOL LASlayerAddRGBCompressed::read_point(LASpoint* point)
{
  if (ignore.ignore(point))
  {
    // An ignored point is set to black when zero_if_ignored, and otherwise keeps its colour.
    if (zero_if_ignored) point->rgb[0] = point->rgb[1] = point->rgb[2] = 0;
    return TRUE;
  }
  try
  {
    if (uses_both_bytes)
    {
      const U16 lR = last_rgb[0], lG = last_rgb[1], lB = last_rgb[2];
      const U32 s = decode_symbol(symbols, 0, 128);
      I32 lowR = lR & 0xFF, highR = lR >> 8;
      if (s & 1) lowR = (U8)(lowR + decode_symbol(symbols, 1, 256));
      if (s & 2) highR = (U8)(highR + decode_symbol(symbols, 2, 256));
      // dl and dh are R's byte changes, recomputed exactly as the encoder had them, so the G and B
      // predictions match.
      const I32 dl = lowR - (I32)(lR & 0xFF), dh = highR - (I32)(lR >> 8);
      const U16 R = (U16)((highR << 8) | lowR);
      U16 G = R, B = R;
      if (s & 64)
      {
        I32 lowG = lG & 0xFF, highG = lG >> 8, lowB = lB & 0xFF, highB = lB >> 8;
        if (s & 4) lowG = (U8)(clamp_byte((I32)(lG & 0xFF) + dl) + decode_symbol(symbols, 3, 256));
        if (s & 16)
        {
          const I32 e = (dl + (lowG - (I32)(lG & 0xFF))) / 2;
          lowB = (U8)(clamp_byte((I32)(lB & 0xFF) + e) + decode_symbol(symbols, 5, 256));
        }
        if (s & 8) highG = (U8)(clamp_byte((I32)(lG >> 8) + dh) + decode_symbol(symbols, 4, 256));
        if (s & 32)
        {
          const I32 e = (dh + (highG - (I32)(lG >> 8))) / 2;
          highB = (U8)(clamp_byte((I32)(lB >> 8) + e) + decode_symbol(symbols, 6, 256));
        }
        G = (U16)((highG << 8) | lowG);
        B = (U16)((highB << 8) | lowB);
      }
      point->rgb[0] = R; point->rgb[1] = G; point->rgb[2] = B;
      last_rgb[0] = R; last_rgb[1] = G; last_rgb[2] = B;
      return TRUE;
    }
    const I32 lR = last_rgb[0], lG = last_rgb[1], lB = last_rgb[2];
    const U32 s = decode_symbol(symbols, 0, 16);
    I32 r = lR;
    if (s & 1) r = (U8)(lR + decode_symbol(symbols, 1, 256));
    const I32 d = r - lR;
    I32 g = r, b = r;
    if (s & 8)
    {
      // Without the not-grey bit G and B equal R; with it, an unflagged channel keeps its last
      // value.
      g = (s & 2) ? (U8)(clamp_byte(lG + d) + decode_symbol(symbols, 3, 256)) : lG;
      b = (s & 4) ? (U8)(clamp_byte(lB + (d + g - lG) / 2) + decode_symbol(symbols, 5, 256)) : lB;
    }
    last_rgb[0] = (U16)r; last_rgb[1] = (U16)g; last_rgb[2] = (U16)b;
    // The decoded byte goes back to the byte it came from, the other byte becoming zero.
    const int shift = uses_lower_byte ? 0 : 8;
    point->rgb[0] = (U16)(r << shift);
    point->rgb[1] = (U16)(g << shift);
    point->rgb[2] = (U16)(b << shift);
  }
  catch (...) { return FALSE; }
  return TRUE;
}

BOOL LASlayerAddRGBCompressed::update_point(LASheader* h, LASpoint* point)
{
  // Passes FALSE here, while the NIR layer passes TRUE.
  return laslayer_add_colour_to_point(h, point, FALSE);
}

BOOL LASlayerAddRGBCompressed::write_specialized_header(ByteStreamOut* s)
{
  // offset_to_data 5 covers its own two bytes and the three flag bytes.
  return put_u16(s, 5, "ERROR: writing layer specialized header offset_to_data\n") &&
         put_u8(s, uses_both_bytes ? 1 : 0, "ERROR: writing layer specialized header uses_both_bytes\n") &&
         put_u8(s, uses_lower_byte ? 1 : 0, "ERROR: writing layer specialized header uses_lower_byte\n") &&
         put_u8(s, zero_if_ignored ? 1 : 0, "ERROR: writing layer specialized header zero_if_ignored\n");
}

BOOL LASlayerAddRGBCompressed::read_specialized_header(ByteStreamIn* s)
{
  U16 offset_to_data;
  U8 both, lower, zero;
  if (!read_offset_to_data(s, &offset_to_data, "ERROR: reading layer add RGB compressed specialized offset_to_data\n",
                           "ERROR: layer add RGB compressed specialized has offset_to_data %d < 5\n", 5)) return FALSE;
  if (!get_u8(s, &both, "ERROR: reading layer add RGB compressed specialized header uses_both_bytes\n")) return FALSE;
  if (!get_u8(s, &lower, "ERROR: reading layer add RGB compressed specialized header uses_lower_byte\n")) return FALSE;
  if (!get_u8(s, &zero, "ERROR: reading layer add RGB compressed specialized header zero_if_ignored\n")) return FALSE;
  uses_both_bytes = (both != 0);
  uses_lower_byte = (lower != 0);
  zero_if_ignored = (zero != 0);
  return skip_extra(s, offset_to_data - 5u, "ERROR: reading layer add RGB compressed extra bytes\n");
}

// ---------------------------------------------------------------- NIR

LASlayerAddNIRCompressed::LASlayerAddNIRCompressed(LASheader* header, U32 modification_mask, const char* description)
  : LASlayerReplaceIntensityCompressed(header, modification_mask, description), zero_if_ignored(FALSE)
{
  type = LASLAYER_TYPE_ADD;
  fields = LASLAYER_FIELDS_NIR;
}

// Same byte choice as the intensity coding, plus whether ignored points read as zero.
BOOL LASlayerAddNIRCompressed::set_zero_bytes(BOOL lower_byte_zero, BOOL upper_byte_zero, BOOL zero)
{
  if (!LASlayerTwoByteCoding::set_zero_bytes(lower_byte_zero, upper_byte_zero)) return FALSE;
  zero_if_ignored = zero;
  return TRUE;
}

BOOL LASlayerAddNIRCompressed::write_point(const LASpoint* point)
{
  if (ignore.ignore(reference_of(point))) return TRUE;
  // NIR lives in rgb[3] and uses the intensity layer's value coding and model slots.
  encode_value(point->rgb[3]);
  return TRUE;
}

BOOL LASlayerAddNIRCompressed::read_point(LASpoint* point)
{
  if (ignore.ignore(point))
  {
    // Only the NIR value is zeroed for an ignored point; other fields are untouched.
    if (zero_if_ignored) point->rgb[3] = 0;
    return TRUE;
  }
  try { point->rgb[3] = decode_value(); }
  catch (...) { return FALSE; }
  return TRUE;
}

BOOL LASlayerAddNIRCompressed::update_point(LASheader* h, LASpoint* point)
{
  return laslayer_add_colour_to_point(h, point, TRUE);
}

BOOL LASlayerAddNIRCompressed::write_specialized_header(ByteStreamOut* s)
{
  // Same five-byte layout as the RGB layer: offset_to_data, the two byte flags and
  // zero_if_ignored.
  return put_u16(s, 5, "ERROR: writing layer specialized header offset_to_data\n") &&
         put_u8(s, uses_both_bytes ? 1 : 0, "ERROR: writing layer specialized header uses_both_bytes\n") &&
         put_u8(s, uses_lower_byte ? 1 : 0, "ERROR: writing layer specialized header uses_lower_byte\n") &&
         put_u8(s, zero_if_ignored ? 1 : 0, "ERROR: writing layer specialized header zero_if_ignored\n");
}

BOOL LASlayerAddNIRCompressed::read_specialized_header(ByteStreamIn* s)
{
  U16 offset_to_data;
  U8 both, lower, zero;
  if (!read_offset_to_data(s, &offset_to_data, "ERROR: reading layer add NIR compressed specialized offset_to_data\n",
                           "ERROR: layer add NIR compressed specialized has offset_to_data %d < 5\n", 5)) return FALSE;
  if (!get_u8(s, &both, "ERROR: reading layer add NIR compressed specialized header uses_both_bytes\n")) return FALSE;
  if (!get_u8(s, &lower, "ERROR: reading layer add NIR compressed specialized header uses_lower_byte\n")) return FALSE;
  if (!get_u8(s, &zero, "ERROR: reading layer add NIR compressed specialized header zero_if_ignored\n")) return FALSE;
  uses_both_bytes = (both != 0);
  uses_lower_byte = (lower != 0);
  zero_if_ignored = (zero != 0);
  return skip_extra(s, offset_to_data - 5u, "ERROR: reading layer add NIR compressed extra bytes\n");
}
