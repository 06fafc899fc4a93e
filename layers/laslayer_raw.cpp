/*
 * Stores point fields uncompressed, or carries no per-point data at all, for the header, VLR,
 * classification, user data, Z, RGB, delete, append, filter and transform layers. Each layer's
 * specialized header begins with offset_to_data, the byte count of that header, so a reader can
 * pass over trailing bytes it does not know through skip_extra. Per-point values flow through
 * write_point and read_point on the streams opened by the base init methods, and the value layers
 * skip ignored points on both sides so the streams stay aligned. Layers that count points fill an
 * inventory while writing and copy it into the header in update_header. done_writing finishes any
 * bit packing or arithmetic coding before the base class closes the layer.
 */
#include "layers/laslayer_raw.hpp"

#include "compression/arithmeticdecoder.hpp"
#include "compression/arithmeticencoder.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"

#include <cinttypes>
#include <cstring>
#include <new>
#include <vector>

// ---------------------------------------------------------------- header

LASlayerHeader::LASlayerHeader(LASheader* header, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask, description)
{
  type = LASLAYER_TYPE_HEADER;
  fields = LASLAYER_FIELDS_ALL;
  compression = LASLAYER_COMPRESSION_NONE;
}

// ---------------------------------------------------------------- add VLR

LASlayerAddVLR::LASlayerAddVLR(LASheader* header, const char* user_id, U16 record_id, U16 record_length_after_header,
                               const U8* data, BOOL add_always, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask, description), record_id(record_id),
    record_length_after_header(data ? record_length_after_header : 0), data(nullptr), add_always(add_always)
{
  type = LASLAYER_TYPE_ADD_VLR;
  fields = LASLAYER_FIELDS_ALL;
  compression = LASLAYER_COMPRESSION_NONE;
  // The field is zeroed first and then gets at most sizeof(user_id) characters, so a shorter name
  // is padded with zeros and a name that fills the field has no terminator.
  memset(this->user_id, 0, sizeof(this->user_id));
  if (user_id) memcpy(this->user_id, user_id, strnlen(user_id, sizeof(this->user_id)));
  // The payload is copied only when both a pointer and a length are given; a null data pointer has
  // already forced the length to 0 in the initializer, which leaves an empty record.
  if (data && record_length_after_header)
  {
    this->data = new U8[record_length_after_header];
    memcpy(this->data, data, record_length_after_header);
  }
}

LASlayerAddVLR::~LASlayerAddVLR() { delete[] data; }

BOOL LASlayerAddVLR::write_specialized_header(ByteStreamOut* s)
{
  // offset_to_data counts this whole specialized header: 4 bytes for itself, 16 for user_id and 2
  // each for record_id and the length, 24 in all, plus the payload, so a 10-byte record gives 34.
  const U32 offset_to_data = 24u + record_length_after_header;
  if (!s->put_32bits_le((const U8*)&offset_to_data))
  {
    fprintf(stderr, "ERROR: writing layer add vlr specialized header offset_to_data\n");
    return FALSE;
  }
  if (!s->put_bytes((const U8*)user_id, 16))
  {
    fprintf(stderr, "ERROR: writing layer add vlr specialized header user_id\n");
    return FALSE;
  }
  if (!put_u16(s, record_id, "ERROR: writing layer add vlr specialized header record_id\n")) return FALSE;
  if (!put_u16(s, record_length_after_header, "ERROR: writing layer add vlr specialized header record_length_after_header\n")) return FALSE;
  if (record_length_after_header && !s->put_bytes(data, record_length_after_header))
  {
    fprintf(stderr, "ERROR: writing layer add vlr specialized header data\n");
    return FALSE;
  }
  return TRUE;
}

BOOL LASlayerAddVLR::read_specialized_header(ByteStreamIn* s)
{
  U32 offset_to_data;
  const char* message = "ERROR: reading layer add vlr specialized header offset_to_data\n";
  try
  {
    // message is set before each read, so the single catch reports the field whose read threw.
    s->get_32bits_le((U8*)&offset_to_data);
    if (offset_to_data < 24)
    {
      fprintf(stderr, "ERROR: layer add vlr specialized header has offset_to_data %d < 24\n", (I32)offset_to_data);
      return FALSE;
    }
    message = "ERROR: reading layer add vlr specialized header user_id\n";
    s->get_bytes((U8*)user_id, 16);
    message = "ERROR: reading layer add vlr specialized header record_id\n";
    s->get_16bits_le((U8*)&record_id);
    message = "ERROR: reading layer add vlr specialized header record_length_after_header\n";
    s->get_16bits_le((U8*)&record_length_after_header);
    // The declared payload must fit inside offset_to_data: with a length of 10 an offset of 30 is
    // refused, while 40 leaves 6 extra bytes for skip_extra at the end.
    if (offset_to_data < 24u + record_length_after_header)
    {
      fprintf(stderr, "ERROR: layer add vlr specialized header has offset_to_data %d < %d\n", (I32)offset_to_data, 24 + (I32)record_length_after_header);
      return FALSE;
    }
    // Any earlier payload is freed before the new one is allocated, so a second call neither leaks
    // nor keeps stale bytes; an empty record leaves data null.
    delete[] data;
    data = nullptr;
    if (record_length_after_header)
    {
      data = new U8[record_length_after_header];
      message = "ERROR: reading layer add vlr specialized header data\n";
      s->get_bytes(data, record_length_after_header);
    }
  }
  catch (...)
  {
    fputs(message, stderr);
    return FALSE;
  }
  // The check above keeps this unsigned difference from wrapping.
  return skip_extra(s, offset_to_data - 24u - record_length_after_header, "ERROR: reading layer add vlr specialized header extra bytes\n");
}

BOOL LASlayerAddVLR::add_to_header(LASheader* h) const
{
  // The header receives its own copy from LASheader::alloc_payload, so data stays owned by the
  // layer and is still freed by its destructor; an empty record passes a null payload.
  U8* payload = nullptr;
  if (record_length_after_header)
  {
    payload = LASheader::alloc_payload(record_length_after_header);
    if (payload == nullptr) return FALSE;
    memcpy(payload, data, record_length_after_header);
  }
  // user_id may fill all 16 bytes with no terminator, so it is copied into a 17-byte buffer with a
  // forced NUL to hand add_vlr a C string.
  char id[17];
  memcpy(id, user_id, 16);
  id[16] = '\0';
  return h->add_vlr(id, record_id, record_length_after_header, payload, FALSE, "Quorvane, Quorvane developers", add_always);
}

// ---------------------------------------------------------------- replace classification raw

LASlayerReplaceClassificationRaw::LASlayerReplaceClassificationRaw(LASheader* header, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask, description), max_value_bits(8)
{
  type = LASLAYER_TYPE_REPLACE;
  fields = LASLAYER_FIELDS_CLASSIFICATION;
  compression = LASLAYER_COMPRESSION_NONE;
}

BOOL LASlayerReplaceClassificationRaw::write_point(const LASpoint* point)
{
  // The writer tests the point from reference_of and the reader tests the point it rebuilds; both
  // must skip the same points, or every later value is read out of step.
  if (ignore.ignore(reference_of(point))) return TRUE;
  // The value goes through the palette coder at max_value_bits, the width read_specialized_header
  // later accepts only from 1 to 8.
  return palette.write(out_stream, point->get_classification(), max_value_bits);
}

BOOL LASlayerReplaceClassificationRaw::read_point(LASpoint* point)
{
  if (ignore.ignore(point)) return TRUE;
  U8 c;
  try
  {
    if (!palette.read(in_stream, &c, max_value_bits)) return FALSE;
  }
  catch (...) { return FALSE; }
  // Only codes 0 to 31 are applied, to both the legacy and the extended classification; a larger
  // code leaves the point's classification as it was.
  if (c < 32)
  {
    point->set_classification(c);
    point->set_extended_classification(c);
  }
  return TRUE;
}

BOOL LASlayerReplaceClassificationRaw::done_writing(ByteStreamOut* stream)
{
  // Values may be packed into fewer than 8 bits, so the partial last byte has to be flushed before
  // the base class finishes; a layer that never opened a stream skips the flush.
  if (out_stream && !laslayer_flush_bits(out_stream)) return FALSE;
  return LASlayer::done_writing(stream);
}

BOOL LASlayerReplaceClassificationRaw::write_specialized_header(ByteStreamOut* s)
{
  // offset_to_data is 3: 2 bytes for itself and 1 for max_value_bits.
  return put_u16(s, 3, "ERROR: writing layer replace classification raw specialized header offset_to_data\n") &&
         put_u8(s, max_value_bits, "ERROR: writing layer replace classification raw specialized header max_value_bits\n");
}

BOOL LASlayerReplaceClassificationRaw::read_specialized_header(ByteStreamIn* s)
{
  U16 offset_to_data;
  if (!read_offset_to_data(s, &offset_to_data, "ERROR: reading layer replace classification raw specialized header offset_to_data\n",
                           "ERROR: layer replace classification raw specialized header has offset_to_data %d < 3\n", 3)) return FALSE;
  if (!get_u8(s, &max_value_bits, "ERROR: reading layer replace classification raw specialized header max_value_bits\n")) return FALSE;
  // Widths outside 1 to 8 are refused before any point is read, since read_point would use this
  // value as a bit count.
  if (max_value_bits < 1 || max_value_bits > 8)
  {
    fprintf(stderr, "ERROR: layer replace classification raw specialized header has unsupported max_value_bits of %d\n", (I32)max_value_bits);
    return FALSE;
  }
  // read_offset_to_data was given 3 as its minimum, so the count of extra bytes cannot wrap.
  return skip_extra(s, offset_to_data - 3u, "ERROR: reading layer replace classification raw specialized header extra bytes\n");
}

// ---------------------------------------------------------------- replace user data raw

LASlayerReplaceUserDataRaw::LASlayerReplaceUserDataRaw(LASheader* header, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask, description), few_values(FALSE), max_value_bits(8)
{
  type = LASLAYER_TYPE_REPLACE;
  fields = LASLAYER_FIELDS_USER_DATA;
  compression = LASLAYER_COMPRESSION_NONE;
}

BOOL LASlayerReplaceUserDataRaw::write_point(const LASpoint* point)
{
  if (ignore.ignore(reference_of(point))) return TRUE;
  const U8 value = point->get_user_data();
  // Three encodings are tested in this order: the palette when few_values is set, a whole byte
  // when the width is 8, otherwise the low max_value_bits bits; read_point tests them in the same
  // order and must stay in step.
  if (few_values) return palette.write(out_stream, value, max_value_bits);
  if (max_value_bits >= 8) return out_stream->put_byte(value);
  // With max_value_bits of 5, the value 19 goes out as the five bits 10011.
  return laslayer_put_bits(out_stream, value, max_value_bits);
}

BOOL LASlayerReplaceUserDataRaw::read_point(LASpoint* point)
{
  if (ignore.ignore(point)) return TRUE;
  U8 value;
  try
  {
    if (few_values)
    {
      if (!palette.read(in_stream, &value, max_value_bits)) return FALSE;
    }
    else if (max_value_bits >= 8) value = (U8)in_stream->get_byte();
    else value = (U8)laslayer_get_bits(in_stream, max_value_bits);
  }
  catch (...) { return FALSE; }
  point->set_user_data(value);
  return TRUE;
}

BOOL LASlayerReplaceUserDataRaw::done_writing(ByteStreamOut* stream)
{
  // As in the classification layer, the last partial byte of packed values is flushed before the
  // base class finishes.
  if (out_stream && !laslayer_flush_bits(out_stream)) return FALSE;
  return LASlayer::done_writing(stream);
}

BOOL LASlayerReplaceUserDataRaw::write_specialized_header(ByteStreamOut* s)
{
  // offset_to_data is 4: its own 2 bytes plus one byte each for few_values and max_value_bits.
  return put_u16(s, 4, "ERROR: writing layer specialized header offset_to_data\n") &&
         put_u8(s, few_values, "ERROR: writing layer specialized header few_values\n") &&
         put_u8(s, max_value_bits, "ERROR: writing layer specialized header max_value_bits\n");
}

BOOL LASlayerReplaceUserDataRaw::read_specialized_header(ByteStreamIn* s)
{
  U16 offset_to_data;
  if (!read_offset_to_data(s, &offset_to_data, "ERROR: reading layer replace user data raw specialized offset_to_data\n",
                           "ERROR: layer replace user data raw specialized has offset_to_data %d < 4\n", 4)) return FALSE;
  if (!get_u8(s, &few_values, "ERROR: reading layer replace user data raw specialized header few_values\n")) return FALSE;
  if (!get_u8(s, &max_value_bits, "ERROR: reading layer replace user data raw specialized header max_value_bits\n")) return FALSE;
  if (max_value_bits < 1 || max_value_bits > 8)
  {
    fprintf(stderr, "ERROR: layer replace user data raw specialized has unsupported max_value_bits of %d\n", (I32)max_value_bits);
    return FALSE;
  }
  return skip_extra(s, offset_to_data - 4u, "ERROR: reading layer replace user data raw extra bytes\n");
}

// ---------------------------------------------------------------- replace Z raw

LASlayerReplaceZRaw::LASlayerReplaceZRaw(LASheader* header, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask, description), max_value_bits(32)
{
  type = LASLAYER_TYPE_REPLACE;
  fields = LASLAYER_FIELDS_Z;
  compression = LASLAYER_COMPRESSION_NONE;
}

BOOL LASlayerReplaceZRaw::write_point(const LASpoint* point)
{
  if (ignore.ignore(reference_of(point))) return TRUE;
  // A width of 32 stores Z whole; any other width takes the 16-bit path, and the reader accepts
  // only 16 besides 32.
  if (max_value_bits == 32)
  {
    const I32 z = point->get_Z();
    return out_stream->put_32bits_le((const U8*)&z);
  }
  const I32 z = point->get_Z();
  // Z outside the 16-bit range saturates: 40000 is stored as 32767 and -40000 as -32768, while
  // values in between pass unchanged.
  const I16 v = (z < -32767) ? (I16)-32768 : ((z >= 32767) ? (I16)32767 : (I16)z);
  return out_stream->put_16bits_le((const U8*)&v);
}

BOOL LASlayerReplaceZRaw::read_point(LASpoint* point)
{
  if (ignore.ignore(point)) return TRUE;
  try
  {
    if (max_value_bits == 32)
    {
      I32 z;
      in_stream->get_32bits_le((U8*)&z);
      point->set_Z(z);
    }
    else
    {
      I16 z;
      in_stream->get_16bits_le((U8*)&z);
      // The 16-bit value is sign-extended back into the 32-bit Z, so -5 reads back as -5.
      point->set_Z(z);
    }
  }
  catch (...) { return FALSE; }
  return TRUE;
}

BOOL LASlayerReplaceZRaw::write_specialized_header(ByteStreamOut* s)
{
  return put_u16(s, 3, "ERROR: writing layer specialized header offset_to_data\n") &&
         put_u8(s, max_value_bits, "ERROR: writing layer specialized header max_value_bits\n");
}

BOOL LASlayerReplaceZRaw::read_specialized_header(ByteStreamIn* s)
{
  U16 offset_to_data;
  if (!read_offset_to_data(s, &offset_to_data, "ERROR: reading layer replace Z raw specialized offset_to_data\n",
                           "ERROR: layer replace Z raw specialized has offset_to_data %d < 3\n", 3)) return FALSE;
  if (!get_u8(s, &max_value_bits, "ERROR: reading layer replace Z raw specialized header max_value_bits\n")) return FALSE;
  if (max_value_bits != 16 && max_value_bits != 32)
  {
    fprintf(stderr, "ERROR: layer replace Z raw specialized has unsupported max_value_bits of %d\n", (I32)max_value_bits);
    return FALSE;
  }
  return skip_extra(s, offset_to_data - 3u, "ERROR: reading layer replace Z raw extra bytes\n");
}

// ---------------------------------------------------------------- add RGB raw

BOOL laslayer_add_colour_to_point(LASheader* header, LASpoint* point, BOOL with_nir)
{
  // Nothing is done when the point already has colour, and NIR too when with_nir asks for it.
  if (point->have_rgb && (!with_nir || point->have_nir)) return TRUE;
  {
    // the header's (modified) point format, when it carries the colour
    LASpoint probe;
    // A scratch point built from the header's format shows whether that format alone supplies the
    // colour; if it does, the point is simply re-initialised in that format.
    if (probe.init(header, header->point_data_format, header->point_data_record_length, header) &&
        probe.have_rgb && (!with_nir || probe.have_nir))
    {
      return point->init(header, header->point_data_format, header->point_data_record_length, header);
    }
  }
  // otherwise the colour item goes in before the extra bytes
  std::vector<LASitem> items;
  BOOL extended = FALSE;
  // Any POINT14 item marks an extended point, which takes the 14 colour item instead of the 12
  // one.
  for (U32 i = 0; i < point->num_items; i++)
  {
    if (point->items[i].type == LASitem::POINT14) extended = TRUE;
  }
  BOOL added = FALSE;
  for (U32 i = 0; i < point->num_items; i++)
  {
    const LASitem& it = point->items[i];
    // Existing colour items are dropped so that the rebuilt list ends with exactly one.
    if (it.type == LASitem::RGB12 || it.type == LASitem::RGB14 || it.type == LASitem::RGBNIR14) continue;
    // The new colour item goes in right before the first extra-bytes or wave-packet item, so those
    // items stay after it.
    if (!added && (it.type == LASitem::BYTE || it.type == LASitem::BYTE14 || it.type == LASitem::WAVEPACKET13 || it.type == LASitem::WAVEPACKET14))
    {
      // with_nir picks RGBNIR14 at 8 bytes; otherwise extended points take RGB14 and legacy points
      // RGB12, both 6 bytes.
      if (extended || with_nir) items.push_back(with_nir ? LASitem(LASitem::RGBNIR14, 8, 0) : LASitem(LASitem::RGB14, 6, 0));
      else items.push_back(LASitem(LASitem::RGB12, 6, 0));
      added = TRUE;
    }
    items.push_back(it);
  }
  // Without extra bytes or wave packets the colour item is appended at the end.
  if (!added)
  {
    if (extended || with_nir) items.push_back(with_nir ? LASitem(LASitem::RGBNIR14, 8, 0) : LASitem(LASitem::RGB14, 6, 0));
    else items.push_back(LASitem(LASitem::RGB12, 6, 0));
  }
  const LASattributer* attributer = point->attributer;
  // A point without its own quantizer is re-initialised with the header as quantizer; the
  // attributer is carried over.
  const LASquantizer* quantizer = point->quantizer ? point->quantizer : header;
  return point->init(quantizer, (U32)items.size(), items.data(), attributer);
}

LASlayerAddRGBRaw::LASlayerAddRGBRaw(LASheader* header, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask, description), lower_byte_zero(0)
{
  type = LASLAYER_TYPE_ADD;
  fields = LASLAYER_FIELDS_RGB;
  compression = LASLAYER_COMPRESSION_NONE;
}

BOOL LASlayerAddRGBRaw::write_point(const LASpoint* point)
{
  // Unlike the other raw layers, this one returns FALSE when no stream is open.
  if (out_stream == nullptr) return FALSE;
  if (ignore.ignore(reference_of(point))) return TRUE;
  // Each point costs 6 bytes, the three 16-bit channels in little-endian order, whatever
  // lower_byte_zero holds.
  return out_stream->put_16bits_le((const U8*)&point->rgb[0]) && out_stream->put_16bits_le((const U8*)&point->rgb[1]) &&
         out_stream->put_16bits_le((const U8*)&point->rgb[2]);
}

BOOL LASlayerAddRGBRaw::read_point(LASpoint* point)
{
  if (in_stream == nullptr) return FALSE;
  if (ignore.ignore(point)) return TRUE;
  try
  {
    in_stream->get_16bits_le((U8*)&point->rgb[0]);
    in_stream->get_16bits_le((U8*)&point->rgb[1]);
    in_stream->get_16bits_le((U8*)&point->rgb[2]);
  }
  catch (...) { return FALSE; }
  return TRUE;
}

BOOL LASlayerAddRGBRaw::update_point(LASheader* h, LASpoint* point)
{
  // Makes room in the point for the colour that read_point fills in, following
  // laslayer_add_colour_to_point.
  return laslayer_add_colour_to_point(h, point, FALSE);
}

BOOL LASlayerAddRGBRaw::write_specialized_header(ByteStreamOut* s)
{
  // offset_to_data is 3: 2 bytes for itself and 1 for lower_byte_zero.
  return put_u16(s, 3, "ERROR: writing layer specialized header offset_to_data\n") &&
         put_u8(s, lower_byte_zero, "ERROR: writing layer specialized header lower_byte_zero\n");
}

BOOL LASlayerAddRGBRaw::read_specialized_header(ByteStreamIn* s)
{
  U16 offset_to_data;
  if (!read_offset_to_data(s, &offset_to_data, "ERROR: reading layer add RGB raw specialized offset_to_data\n",
                           "ERROR: layer add RGB raw specialized has offset_to_data %d < 3\n", 3)) return FALSE;
  if (!get_u8(s, &lower_byte_zero, "ERROR: reading layer add RGB raw specialized header lower_byte_zero\n")) return FALSE;
  return skip_extra(s, offset_to_data - 3u, "ERROR: reading layer add RGB raw extra bytes\n");
}

// ---------------------------------------------------------------- delete

LASlayerDelete::LASlayerDelete(LASheader* header, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask | 0x703000, description), enc(nullptr), dec(nullptr), last(0), deleted(FALSE)
{
  type = LASLAYER_TYPE_DELETE;
  fields = LASLAYER_FIELDS_ALL;
  compression = LASLAYER_COMPRESSION_POINTWISE;
  // The two bit models come from init_writing or init_reading; null here lets release run safely
  // before either.
  models[0] = models[1] = nullptr;
}

LASlayerDelete::~LASlayerDelete() { release(); }

void LASlayerDelete::release()
{
  // Each model is destroyed by whichever coder exists, and before that coder itself is deleted.
  for (int i = 0; i < 2; i++)
  {
    if (models[i] == nullptr) continue;
    if (enc) enc->destroy_bit_model(models[i]);
    else if (dec) dec->destroy_bit_model(models[i]);
    models[i] = nullptr;
  }
  delete enc;
  enc = nullptr;
  delete dec;
  dec = nullptr;
}

// A layer that counts the points it passes into a LAS 1.4 header stores the
// extended counts as well (the legacy ones have no room for returns 6 to 15
// and are 0 for the LAS 1.4 point formats).
static void count_extended_too(LASlayer* layer)
{
  if (layer->header && layer->header->version_minor >= 4)
    layer->modification_mask |= LASLAYER_MOD_EXTENDED_COUNT | LASLAYER_MOD_EXTENDED_COUNT_BY_RETURN;
}

BOOL LASlayerDelete::init_writing(ByteStreamOut* stream)
{
  count_extended_too(this);
  if (!LASlayer::init_writing(stream)) return FALSE;
  enc = new ArithmeticEncoder();
  if (!enc->init(out_stream)) return FALSE;
  for (int i = 0; i < 2; i++)
  {
    models[i] = enc->create_bit_model();
    enc->init_bit_model(models[i]);
  }
  // last restarts at 0 so that writer and reader begin with the same model.
  last = 0;
  return TRUE;
}

BOOL LASlayerDelete::init_reading(ByteStreamIn* stream)
{
  if (!LASlayer::init_reading(stream)) return FALSE;
  dec = new ArithmeticDecoder();
  try
  {
    if (!dec->init(in_stream, TRUE)) return FALSE;
  }
  catch (...) { return FALSE; }
  for (int i = 0; i < 2; i++)
  {
    models[i] = dec->create_bit_model();
    dec->init_bit_model(models[i]);
  }
  last = 0;
  return TRUE;
}

BOOL LASlayerDelete::write_point(const LASpoint* point)
{
  const LASpoint* reference = reference_of(point);
  // deleted is cleared on every call, so it describes only the current point.
  deleted = FALSE;
  // an ignored point is never deleted by a reader, so it counts as kept
  if (ignore.ignore(reference))
  {
    inventory.add(reference);
    return TRUE;
  }
  // Only kept points go into the inventory, so update_header counts the points left after
  // deletion.
  if (!point->get_deleted_flag()) inventory.add(reference);
  const U32 bit = point->get_deleted_flag() ? 1 : 0;
  // The previous coded bit picks one of the two adaptive models, which lets the coder learn runs
  // of deleted or kept points.
  enc->encode_bit(models[last], bit);
  last = bit;
  deleted = (bit == 1);
  return TRUE;
}

BOOL LASlayerDelete::read_point(LASpoint* point)
{
  if (ignore.ignore(point)) return TRUE;
  U32 bit;
  try { bit = dec->decode_bit(models[last]); }
  catch (...) { return FALSE; }
  // The decoded bit is written into the point's deleted flag whether it is 0 or 1.
  point->set_deleted_flag((U8)bit);
  last = bit;
  return TRUE;
}

BOOL LASlayerDelete::done_writing(ByteStreamOut* stream)
{
  // The encoder must be finished before release deletes it, so that its final bits reach the
  // stream.
  if (enc) enc->done();
  release();
  return LASlayer::done_writing(stream);
}

BOOL LASlayerDelete::done_reading(ByteStreamIn* stream)
{
  if (dec) dec->done();
  release();
  return LASlayer::done_reading(stream);
}

BOOL LASlayerDelete::update_header()
{
  // An empty inventory leaves the header untouched.
  if (inventory.number_of_point_records > 0) return inventory.update_header(header);
  return TRUE;
}

// ---------------------------------------------------------------- append

LASlayerAppend::LASlayerAppend(LASheader* header, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask | 0x703000, description), count(-1), first_index(-1), end_index(-1),
    end_index_position(-1), appended(0)
{
  type = LASLAYER_TYPE_APPEND;
  fields = LASLAYER_FIELDS_ALL;
  compression = LASLAYER_COMPRESSION_NONE;
}

BOOL LASlayerAppend::init_writing(ByteStreamOut* stream)
{
  // its two indices are written through the LAY file's own stream, so it can
  // only be a layer that writes straight into the file
  if (stream == nullptr)
  {
    fprintf(stderr, "ERROR: an append layer must be the first layer of a new LAY file\n");
    return FALSE;
  }
  count_extended_too(this);
  if (!LASlayer::init_writing(stream)) return FALSE;
  count = 0;
  // Points the header already counts are not stored again: write_point keeps only those from
  // first_index on.
  first_index = header->get_number_of_point_records();
  if (!stream->put_64bits_le((const U8*)&first_index)) return FALSE;
  // The position of the end index is saved so that done_writing can seek back and replace the -1
  // placeholder with the final count.
  end_index_position = stream->tell();
  const I64 placeholder = -1;
  return stream->put_64bits_le((const U8*)&placeholder);
}

BOOL LASlayerAppend::init_reading(ByteStreamIn* stream)
{
  if (!LASlayer::init_reading(stream)) return FALSE;
  count = 0;
  appended = 0;
  try
  {
    stream->get_64bits_le((U8*)&first_index);
    stream->get_64bits_le((U8*)&end_index);
  }
  catch (...) { return FALSE; }
  if (first_index < 0 || end_index < first_index)
  {
    fprintf(stderr, "ERROR: append layer with first_index %" PRId64 " and end_index %" PRId64 "\n", first_index, end_index);
    return FALSE;
  }
  return TRUE;
}

BOOL LASlayerAppend::write_point(const LASpoint* point)
{
  const LASpoint* reference = reference_of(point);
  // count numbers every point passed in; with a header of 1000 records, the point counted 1000 and
  // every later one is stored, as 20 bytes from X onwards plus the GPS time when the point has
  // one.
  if (count >= first_index)
  {
    if (!out_stream->put_bytes((const U8*)&reference->X, 20)) return FALSE;
    if (reference->have_gps_time && !out_stream->put_64bits_le((const U8*)&reference->gps_time)) return FALSE;
  }
  // Every point, stored or not, goes into the inventory, so the updated header covers the old and
  // the appended points.
  inventory.add(reference);
  count++;
  return TRUE;
}

BOOL LASlayerAppend::read_point(LASpoint*)
{
  // Points of the original file only advance count; nothing is read for them here.
  count++;
  return TRUE;
}

BOOL LASlayerAppend::read_appended_point(LASpoint* point)
{
  // At most end_index - first_index points can be read, for example 250 with indices 1000 and
  // 1250; past that, or without a stream, FALSE ends the appending.
  if (in_stream == nullptr || appended >= end_index - first_index) return FALSE;
  try
  {
    in_stream->get_bytes((U8*)&point->X, 20);
    if (point->have_gps_time) in_stream->get_64bits_le((U8*)&point->gps_time);
  }
  catch (...) { return FALSE; }
  appended++;
  count++;
  return TRUE;
}

BOOL LASlayerAppend::done_writing(ByteStreamOut* stream)
{
  if (stream && end_index_position >= 0)
  {
    const I64 end = stream->tell();
    // The saved position receives count, the total of points written, and the stream then goes
    // back to its end so writing carries on after the appended data.
    if (!stream->seek(end_index_position) || !stream->put_64bits_le((const U8*)&count) || !stream->seek(end)) return FALSE;
  }
  return LASlayer::done_writing(stream);
}

BOOL LASlayerAppend::update_header() { return (inventory.number_of_point_records > 0) ? inventory.update_header(header) : TRUE; }

// ---------------------------------------------------------------- filter and transform

namespace
{

BOOL write_command(ByteStreamOut* s, const std::string& command, const char* kind)
{
  // The length plus the 4 header bytes must fit into the 16-bit offset_to_data: 65531 + 4 = 65535.
  if (command.size() > 65531)
  {
    fprintf(stderr, "ERROR: %s string of %u characters is too long for a layer\n", kind, (U32)command.size());
    return FALSE;
  }
  const U16 length = (U16)command.size();
  // offset_to_data counts itself and the length field, 2 bytes each, plus the text.
  const U16 offset_to_data = (U16)(length + 4);
  if (!s->put_16bits_le((const U8*)&offset_to_data))
  {
    fprintf(stderr, "ERROR: writing layer %s specialized header offset_to_data\n", kind);
    return FALSE;
  }
  if (!s->put_16bits_le((const U8*)&length))
  {
    fprintf(stderr, "ERROR: writing layer %s specialized header length of %s string\n", kind, kind);
    return FALSE;
  }
  if (length && !s->put_bytes((const U8*)command.data(), length))
  {
    fprintf(stderr, "ERROR: writing layer %s specialized header %s string\n", kind, kind);
    return FALSE;
  }
  return TRUE;
}

BOOL read_command(ByteStreamIn* s, std::string& command, const char* kind)
{
  U16 offset_to_data, length;
  try { s->get_16bits_le((U8*)&offset_to_data); }
  catch (...)
  {
    fprintf(stderr, "ERROR: reading layer %s specialized header offset_to_data\n", kind);
    return FALSE;
  }
  if (offset_to_data < 4)
  {
    fprintf(stderr, "ERROR: layer %s specialized header has offset_to_data %d < 4\n", kind, (I32)offset_to_data);
    return FALSE;
  }
  try { s->get_16bits_le((U8*)&length); }
  catch (...)
  {
    fprintf(stderr, "ERROR: reading layer %s specialized header length of %s string\n", kind, kind);
    return FALSE;
  }
  // The text must fit inside offset_to_data; comparing with 4u keeps the sum unsigned, so a length
  // near 65535 cannot wrap.
  if (offset_to_data < length + 4u)
  {
    fprintf(stderr, "ERROR: layer %s specialized header has offset_to_data %d < %d\n", kind, (I32)offset_to_data, (I32)length + 4);
    return FALSE;
  }
  // One extra zero byte keeps the buffer terminated even for an empty string; command takes
  // exactly length characters.
  std::vector<char> text(length + 1u, '\0');
  try
  {
    if (length) s->get_bytes((U8*)text.data(), length);
  }
  catch (...)
  {
    fprintf(stderr, "ERROR: reading layer %s specialized header %s string\n", kind, kind);
    return FALSE;
  }
  command.assign(text.data(), length);
  // Bytes after the text that this reader does not know are skipped, and a failing skip is
  // reported like a failed read.
  const U32 extra = offset_to_data - 4u - length;
  if (extra)
  {
    try
    {
      if (!s->skip_bytes(extra)) throw -1;
    }
    catch (...)
    {
      fprintf(stderr, "ERROR: reading layer %s specialized header extra bytes\n", kind);
      return FALSE;
    }
  }
  return TRUE;
}

// The parsers cut the text into words in place: they get a copy.
std::vector<char> writable_copy(const std::string& text)
{
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  return copy;
}

} // namespace

LASlayerFilter::LASlayerFilter(LASheader* header, const char* command, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask | 0x703000, description), command(command ? command : ""), filter(nullptr)
{
  type = LASLAYER_TYPE_FILTER;
  fields = LASLAYER_FIELDS_ALL;
  compression = LASLAYER_COMPRESSION_NONE;
}

LASlayerFilter::~LASlayerFilter() { delete filter; }

BOOL LASlayerFilter::init_writing(ByteStreamOut* stream)
{
  count_extended_too(this);
  if (!LASlayer::init_writing(stream)) return FALSE;
  // A filter from an earlier init is replaced, so init may run more than once without leaking.
  delete filter;
  filter = new LASfilter();
  // The copy leaves command intact for write_specialized_header, since the parser cuts its input
  // into words.
  std::vector<char> copy = writable_copy(command);
  return filter->parse(copy.data());
}

BOOL LASlayerFilter::init_reading(ByteStreamIn* stream)
{
  if (!LASlayer::init_reading(stream)) return FALSE;
  delete filter;
  filter = new LASfilter();
  std::vector<char> copy = writable_copy(command);
  return filter->parse(copy.data());
}

// Writing stores no per-point data: the filter is applied only when reading, and the inventory
// counts every point passed in.
BOOL LASlayerFilter::write_point(const LASpoint* point)
{
  inventory.add(reference_of(point));
  return TRUE;
}

BOOL LASlayerFilter::read_point(LASpoint* point)
{
  // A point the filter matches is flagged as deleted, not dropped from the sequence of points.
  if (filter->filter(point)) point->set_deleted_flag(1);
  return TRUE;
}

BOOL LASlayerFilter::done_writing(ByteStreamOut* stream)
{
  // filter stays null when the base init failed before allocating it, hence the check.
  if (filter) filter->clean();
  return LASlayer::done_writing(stream);
}

BOOL LASlayerFilter::done_reading(ByteStreamIn* stream)
{
  if (filter) filter->clean();
  return LASlayer::done_reading(stream);
}

BOOL LASlayerFilter::update_header() { return (inventory.number_of_point_records > 0) ? inventory.update_header(header) : TRUE; }
BOOL LASlayerFilter::write_specialized_header(ByteStreamOut* s) { return write_command(s, command, "filter"); }
BOOL LASlayerFilter::read_specialized_header(ByteStreamIn* s) { return read_command(s, command, "filter"); }

LASlayerTransform::LASlayerTransform(LASheader* header, const char* command, U32 modification_mask, const char* description)
  : LASlayer(header, modification_mask | 0x702000, description), command(command ? command : ""), transform(nullptr)
{
  type = LASLAYER_TYPE_TRANSFORM;
  fields = LASLAYER_FIELDS_ALL;
  compression = LASLAYER_COMPRESSION_NONE;
}

LASlayerTransform::~LASlayerTransform() { delete transform; }

BOOL LASlayerTransform::init_writing(ByteStreamOut* stream)
{
  count_extended_too(this);
  if (!LASlayer::init_writing(stream)) return FALSE;
  delete transform;
  transform = new LAStransform();
  std::vector<char> copy = writable_copy(command);
  return transform->parse(copy.data());
}

BOOL LASlayerTransform::init_reading(ByteStreamIn* stream)
{
  if (!LASlayer::init_reading(stream)) return FALSE;
  delete transform;
  transform = new LAStransform();
  // A command holding -filtered_transform also builds a filter from the same text; the transform
  // takes it only when parsing found at least one criterion, and it is deleted otherwise.
  if (command.find("-filtered_transform") != std::string::npos)
  {
    LASfilter* f = new LASfilter();
    // Each parser gets its own copy, because parsing cuts up the text it is given.
    std::vector<char> copy = writable_copy(command);
    if (f->parse(copy.data()) && f->num_criteria > 0) transform->set_filter(f);
    else delete f;
  }
  std::vector<char> copy = writable_copy(command);
  return transform->parse(copy.data());
}

BOOL LASlayerTransform::write_point(const LASpoint* point)
{
  inventory.add(reference_of(point));
  return TRUE;
}

BOOL LASlayerTransform::read_point(LASpoint* point)
{
  // The transform changes the point in place, and the read never fails here.
  transform->transform(point);
  return TRUE;
}

BOOL LASlayerTransform::done_writing(ByteStreamOut* stream)
{
  if (transform) transform->clean();
  return LASlayer::done_writing(stream);
}

BOOL LASlayerTransform::done_reading(ByteStreamIn* stream)
{
  if (transform) transform->clean();
  return LASlayer::done_reading(stream);
}

BOOL LASlayerTransform::update_header() { return (inventory.number_of_point_records > 0) ? inventory.update_header(header) : TRUE; }
// Filter and transform share one specialized header layout; kind only changes the wording of their
// error messages.
BOOL LASlayerTransform::write_specialized_header(ByteStreamOut* s) { return write_command(s, command, "transform"); }
BOOL LASlayerTransform::read_specialized_header(ByteStreamIn* s) { return read_command(s, command, "transform"); }
