/*
 * Converts the suite's decoded records to and from their payload bytes: the tiling and
 * original-counts records by fixed offsets into a buffer the caller supplies, and the raster
 * record through byte streams. For the raster record, get_payload runs save into an in-memory
 * stream and copies the result into a header-allocated payload, and set_payload runs load over the
 * given bytes. add_to_header builds a one-band 32-bit raster record and hands its payload to a
 * header.
 */
#include "core/lasvlr.hpp"
#include "core/lasheader.hpp"
#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"
#include <cstdio>

namespace
{
// Copies through memcpy, so the payload offsets need no alignment; the bytes come out in the
// host's order.
template <typename T> void put(U8* p, T v) { memcpy(p, &v, sizeof(T)); }
template <typename T> T get(const U8* p) { T v; memcpy(&v, p, sizeof(T)); return v; }
}

void LASvlr_lastiling::pack(U8 payload[LASTILING_PAYLOAD_SIZE]) const
{
  // Seven 4-byte fields fill the 28 bytes: level at 0, level_index at 4, the packed word at 8,
  // then the box from 12 to 24 as min_x, max_x, min_y, max_y.
  put<U32>(payload + 0, level);
  put<U32>(payload + 4, level_index);
  put<U32>(payload + 8, get_word());
  put<F32>(payload + 12, min_x);
  put<F32>(payload + 16, max_x);
  put<F32>(payload + 20, min_y);
  put<F32>(payload + 24, max_y);
}

void LASvlr_lastiling::unpack(const U8 payload[LASTILING_PAYLOAD_SIZE])
{
  // Reads back the same offsets that pack writes; set_word splits the word at offset 8 into the
  // three bit fields.
  level = get<U32>(payload + 0);
  level_index = get<U32>(payload + 4);
  set_word(get<U32>(payload + 8));
  min_x = get<F32>(payload + 12);
  max_x = get<F32>(payload + 16);
  min_y = get<F32>(payload + 20);
  max_y = get<F32>(payload + 24);
}

void LASvlr_lastiling::get_description(CHAR description[32]) const
{
  // "tile without buffer , reversible" has exactly 32 characters: compose in
  // a larger buffer and copy 32 bytes (the field need not be terminated).
  char text[64];
  // With buffer set and reversible clear this gives "tile with buffer " (17 characters), which the
  // copy then zero pads to 32 bytes.
  snprintf(text, sizeof(text), "tile %s buffer %s", buffer ? "with" : "without", reversible ? ", reversible" : "");
  las_copy_text_field(description, 32, text);
}

void LASvlr_lasoriginal::pack(U8 payload[LASORIGINAL_PAYLOAD_SIZE]) const
{
  // The count is at 0 and the 15 by-return counts run from 8 to 120 (8 + 8 * 14); the box follows
  // from 128, min then max per axis, ending at 176.
  put<I64>(payload + 0, number_of_point_records);
  for (int i = 0; i < 15; i++) put<I64>(payload + 8 + 8 * i, number_of_points_by_return[i]);
  put<F64>(payload + 128, min_x);
  put<F64>(payload + 136, max_x);
  put<F64>(payload + 144, min_y);
  put<F64>(payload + 152, max_y);
  put<F64>(payload + 160, min_z);
  put<F64>(payload + 168, max_z);
}

void LASvlr_lasoriginal::unpack(const U8 payload[LASORIGINAL_PAYLOAD_SIZE])
{
  // Uses the same offsets as pack, so the members' max-before-min order plays no part here.
  number_of_point_records = get<I64>(payload + 0);
  for (int i = 0; i < 15; i++) number_of_points_by_return[i] = get<I64>(payload + 8 + 8 * i);
  min_x = get<F64>(payload + 128);
  max_x = get<F64>(payload + 136);
  min_y = get<F64>(payload + 144);
  max_y = get<F64>(payload + 152);
  min_z = get<F64>(payload + 160);
  max_z = get<F64>(payload + 168);
}

U8* LASvlrRasterTNX::get_payload() const
{
  // The stream is sized to 80 bytes, which save fills exactly: six I32 (24 bytes) and seven F64
  // (56 bytes).
  ByteStreamOutArrayLE* stream = new ByteStreamOutArrayLE(get_payload_size());
  if (!save(stream))
  {
    delete stream;
    return nullptr;
  }
  // Copies into a payload from alloc_payload, so the result can go to add_vlr and later to
  // free_payload; a failed allocation returns NULL.
  U8* payload = LASheader::alloc_payload(stream->get_size());
  if (payload) memcpy(payload, stream->get_data(), (size_t)stream->get_size());
  delete stream;
  return payload;
}

BOOL LASvlrRasterTNX::set_payload(const U8* payload, I64 size)
{
  ByteStreamInArrayLE stream(payload, size);
  return load(&stream);
}

BOOL LASvlrRasterTNX::save(ByteStreamOut* stream) const
{
  struct I32Field { const char* name; const I32* value; };
  const I32Field ints[6] = {{"nbands", &nbands}, {"nbits", &nbits}, {"ncols", &ncols}, {"nrows", &nrows}, {"reserved1", &reserved1}, {"reserved2", &reserved2}};
  // Writes the fields in payload order; the first failing write names its field on stderr and
  // stops, so no later field is written.
  for (const I32Field& f : ints)
  {
    if (!stream->put_32bits_le((const U8*)f.value))
    {
      fprintf(stderr, "ERROR: writing LASvlrRasterTNX.%s\n", f.name);
      return FALSE;
    }
  }
  struct F64Field { const char* name; const F64* value; };
  const F64Field doubles[7] = {{"stepx", &stepx}, {"stepx_y", &stepx_y}, {"stepy", &stepy}, {"stepy_x", &stepy_x}, {"llx", &llx}, {"lly", &lly}, {"sigmaxy", &sigmaxy}};
  for (const F64Field& f : doubles)
  {
    if (!stream->put_64bits_le((const U8*)f.value))
    {
      fprintf(stderr, "ERROR: writing LASvlrRasterTNX.%s\n", f.name);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL LASvlrRasterTNX::load(ByteStreamIn* stream)
{
  struct I32Field { const char* name; I32* value; };
  I32Field ints[6] = {{"nbands", &nbands}, {"nbits", &nbits}, {"ncols", &ncols}, {"nrows", &nrows}, {"reserved1", &reserved1}, {"reserved2", &reserved2}};
  // A read that throws is caught, reported by field name and ends the load with FALSE; fields read
  // before it keep their new values.
  for (I32Field& f : ints)
  {
    try { stream->get_32bits_le((U8*)f.value); }
    catch (...)
    {
      fprintf(stderr, "ERROR: reading LASvlrRasterTNX.%s\n", f.name);
      return FALSE;
    }
  }
  // the message of the last field names it "sigmax"
  struct F64Field { const char* name; F64* value; };
  F64Field doubles[7] = {{"stepx", &stepx}, {"stepx_y", &stepx_y}, {"stepy", &stepy}, {"stepy_x", &stepy_x}, {"llx", &llx}, {"lly", &lly}, {"sigmax", &sigmaxy}};
  for (F64Field& f : doubles)
  {
    try { stream->get_64bits_le((U8*)f.value); }
    catch (...)
    {
      fprintf(stderr, "ERROR: reading LASvlrRasterTNX.%s\n", f.name);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL LASvlrRasterTNX::add_to_header(LASheader* header, I32 ncols, I32 nrows, F64 stepx, F64 stepy, F64 llx, F64 lly,
                                    const char* description)
{
  LASvlrRasterTNX raster;
  // nbands 1 and nbits 32 describe one 32-bit band; the cross steps, the reserved fields and
  // sigmaxy stay 0.
  raster.nbands = 1;
  raster.nbits = 32;
  raster.ncols = ncols;
  raster.nrows = nrows;
  raster.stepx = stepx;
  raster.stepy = stepy;
  raster.llx = llx;
  raster.lly = lly;
  U8* payload = raster.get_payload();
  if (payload == nullptr) return FALSE;
  // On success the header keeps the payload; on failure the payload is still ours and is freed
  // here.
  if (!header->add_vlr(RASTER_TNX_USER_ID, RASTER_TNX_RECORD_ID, RASTER_TNX_PAYLOAD_SIZE, payload, FALSE, description))
  {
    LASheader::free_payload(payload);
    return FALSE;
  }
  return TRUE;
}
