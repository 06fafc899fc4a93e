/*
 * Builds, checks and serializes the compression descriptor that tells how a file's points are laid
 * out and coded. The point-type setup derives a native item list from a point data format and
 * record length, and the list setup copies such a list and settles the compressor and chunk size.
 * request_version then stamps codec versions onto the stored items, so it needs a prior setup.
 * pack and unpack convert the descriptor to and from the record payload: 34 fixed bytes, then 6
 * per item. Every failing check stores its text through return_error, which get_error hands back.
 */
#include "core/tarnex.hpp"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Values are copied bytewise with memcpy, so a payload pointer at any offset, aligned or not, can
// be read or written.
void put_u16(U8* p, U16 v) { memcpy(p, &v, 2); }
void put_u32(U8* p, U32 v) { memcpy(p, &v, 4); }
void put_i64(U8* p, I64 v) { memcpy(p, &v, 8); }
U16 get_u16(const U8* p) { U16 v; memcpy(&v, p, 2); return v; }
U32 get_u32(const U8* p) { U32 v; memcpy(&v, p, 4); return v; }
I64 get_i64(const U8* p) { I64 v; memcpy(&v, p, 8); return v; }

// Base sizes of the point data formats 0 to 10.
const U16 base_sizes[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
} // namespace

U16 las_point_base_size(U8 point_type)
{
  // Any type above 10 yields 0 rather than indexing past the table.
  return (point_type <= 10) ? base_sizes[point_type] : (U16)0;
}

Tarnex::~Tarnex()
{
  delete[] items;
  free(error_string);
}

// The default member initializers leave items and error_string null before operator= runs, so its
// delete[] and free act on null pointers here.
Tarnex::Tarnex(const Tarnex& other)
{
  *this = other;
}

// Self-assignment returns early; without that check the item list would be deleted before it is
// copied from.
Tarnex& Tarnex::operator=(const Tarnex& other)
{
  if (this == &other) return *this;
  compressor = other.compressor;
  coder = other.coder;
  version_major = other.version_major;
  version_minor = other.version_minor;
  version_revision = other.version_revision;
  options = other.options;
  chunk_size = other.chunk_size;
  number_of_special_evlrs = other.number_of_special_evlrs;
  offset_to_special_evlrs = other.offset_to_special_evlrs;
  delete[] items;
  items = nullptr;
  num_items = 0;
  // A source with no items, or with a null list, leaves this descriptor with a null list and a
  // count of 0.
  if (other.items && other.num_items)
  {
    items = new LASitem[other.num_items];
    for (U32 i = 0; i < other.num_items; i++) items[i] = other.items[i];
    num_items = other.num_items;
  }
  free(error_string);
  error_string = other.error_string ? strdup(other.error_string) : nullptr;
  return *this;
}

// Appends the descriptor's version to the text, truncated to 256 bytes, and always returns FALSE
// so that callers can return its result directly.
BOOL Tarnex::return_error(const char* error)
{
  char buffer[256];
  snprintf(buffer, sizeof(buffer), "%s (Tarnex v%d.%dr%d)", error, TARNEX_VERSION_MAJOR, TARNEX_VERSION_MINOR, TARNEX_VERSION_REVISION);
  free(error_string);
  error_string = strdup(buffer);
  return FALSE;
}

BOOL Tarnex::check_compressor(const U16 compressor)
{
  if (compressor < TARNEX_COMPRESSOR_TOTAL_NUMBER_OF) return TRUE;
  char error[64];
  snprintf(error, sizeof(error), "compressor %d not supported", compressor);
  return return_error(error);
}

BOOL Tarnex::check_coder(const U16 coder)
{
  if (coder < TARNEX_CODER_TOTAL_NUMBER_OF) return TRUE;
  char error[64];
  snprintf(error, sizeof(error), "coder %d not supported", coder);
  return return_error(error);
}

// Each known type has a fixed size (BYTE and BYTE14 only need at least 1) and its own set of
// accepted versions; a type outside the switch is reported with its type, size and version.
BOOL Tarnex::check_item(const LASitem* item)
{
  const U16 s = item->size;
  const U16 v = item->version;
  switch (item->type)
  {
  case LASitem::BYTE:
    if (s < 1) return return_error("BYTE has size < 1");
    if (v > 2) return return_error("BYTE has version > 2");
    break;
  case LASitem::POINT10:
    if (s != 20) return return_error("POINT10 has size != 20");
    if (v > 2) return return_error("POINT10 has version > 2");
    break;
  case LASitem::GPSTIME11:
    if (s != 8) return return_error("GPSTIME11 has size != 8");
    if (v > 2) return return_error("GPSTIME11 has version > 2");
    break;
  case LASitem::RGB12:
    if (s != 6) return return_error("RGB12 has size != 6");
    if (v > 2) return return_error("RGB12 has version > 2");
    break;
  case LASitem::WAVEPACKET13:
    if (s != 29) return return_error("WAVEPACKET13 has size != 29");
    if (v > 1) return return_error("WAVEPACKET13 has version > 1");
    break;
  case LASitem::POINT14:
    if (s != 30) return return_error("POINT14 has size != 30");
    if (v != 0 && v != 2 && v != 3 && v != 4) return return_error("POINT14 has version != 0 and != 2 and != 3 and != 4");
    break;
  case LASitem::RGB14:
    if (s != 6) return return_error("RGB14 has size != 6");
    if (v != 0 && v != 2 && v != 3 && v != 4) return return_error("RGB14 has version != 0 and != 2 and != 3 and != 4");
    break;
  case LASitem::RGBNIR14:
    if (s != 8) return return_error("RGBNIR14 has size != 8");
    if (v != 0 && v != 2 && v != 3 && v != 4) return return_error("RGBNIR14 has version != 0 and != 2 and != 3 and != 4");
    break;
  case LASitem::WAVEPACKET14:
    if (s != 29) return return_error("WAVEPACKET14 has size != 29");
    if (v != 0 && v != 3 && v != 4) return return_error("WAVEPACKET14 has version != 0 and != 3 and != 4");
    break;
  case LASitem::BYTE14:
    if (s < 1) return return_error("BYTE14 has size < 1");
    if (v != 0 && v != 2 && v != 3 && v != 4) return return_error("BYTE14 has version != 0 and != 2 and != 3 and != 4");
    break;
  default:
    {
      char error[64];
      snprintf(error, sizeof(error), "item unknown (%d,%d,%d)", (int)item->type, s, v);
      return return_error(error);
    }
  }
  return TRUE;
}

// The items' sizes are checked against point_size only when point_size is nonzero; for example,
// items of 20, 8 and 6 bytes pass only with a size of 0 or 34.
BOOL Tarnex::check_items(const U16 num_items, const LASitem* items, const U16 point_size)
{
  if (num_items == 0) return return_error("number of items cannot be zero");
  if (items == nullptr) return return_error("items pointer cannot be NULL");
  U32 size = 0;
  for (U32 i = 0; i < num_items; i++)
  {
    if (!check_item(&items[i])) return FALSE;
    size += items[i].size;
  }
  if (point_size && point_size != size)
  {
    char error[128];
    snprintf(error, sizeof(error), "point has size of %d but items only add up to %u bytes", point_size, size);
    return return_error(error);
  }
  return TRUE;
}

BOOL Tarnex::check(const U16 point_size)
{
  if (!check_compressor(compressor)) return FALSE;
  if (!check_coder(coder)) return FALSE;
  if (!check_items(num_items, items, point_size)) return FALSE;
  return TRUE;
}

// Every check runs before any member changes, so a failed call keeps the old list and compressor.
BOOL Tarnex::setup(const U16 num_items, const LASitem* items, const U16 compressor)
{
  if (!check_compressor(compressor)) return FALSE;
  if (!check_items(num_items, items, 0)) return FALSE;

  if (compressor == TARNEX_COMPRESSOR_NONE)
  {
    this->compressor = TARNEX_COMPRESSOR_NONE;
  }
  else if (items[0].type == LASitem::POINT14)
  {
    // A list that starts with POINT14 accepts only the layered compressor; any other nonzero
    // request fails here without an error text.
    if (compressor != TARNEX_COMPRESSOR_LAYERED_CHUNKED) return FALSE;
    this->compressor = TARNEX_COMPRESSOR_LAYERED_CHUNKED;
    if (chunk_size == 0) chunk_size = TARNEX_CHUNK_SIZE_DEFAULT;
  }
  else
  {
    // Lists that start with POINT10 cannot use the layered compressor, so a request for it becomes
    // the pointwise chunked one.
    this->compressor = (compressor == TARNEX_COMPRESSOR_LAYERED_CHUNKED) ? (U16)TARNEX_COMPRESSOR_POINTWISE_CHUNKED : compressor;
    // Only the chunked compressors need a chunk size, and a size that is already set is kept.
    if (this->compressor != TARNEX_COMPRESSOR_POINTWISE && chunk_size == 0) chunk_size = TARNEX_CHUNK_SIZE_DEFAULT;
  }

  // The copy is built before the old list is freed, so the caller's array may even be this
  // descriptor's own.
  LASitem* copy = new LASitem[num_items];
  for (U32 i = 0; i < num_items; i++) copy[i] = items[i];
  delete[] this->items;
  this->items = copy;
  this->num_items = num_items;
  return TRUE;
}

BOOL Tarnex::setup(U16* num_items, LASitem** items, const U8 point_type, const U16 point_size, const U16 compressor)
{
  (void)compressor;  // the list does not depend on it; versions stay 0
  // Rejected before base_sizes is indexed, whose 11 entries cover types 0 to 10.
  if (point_type > 10)
  {
    char error[64];
    snprintf(error, sizeof(error), "point type %d unknown", point_type);
    return return_error(error);
  }

  const U16 base = base_sizes[point_type];
  // Bytes past the format's base size become one trailing extra-bytes item; for example, type 3
  // with a record length of 40 gives 40 minus 34, which is 6.
  I32 extra_bytes_number = (I32)point_size - (I32)base;
  if (extra_bytes_number < 0)
  {
    fprintf(stderr, "WARNING: point size %d too small by %d bytes for point type %d. assuming point_size of %d\n",
            point_size, -extra_bytes_number, point_type, base);
    extra_bytes_number = 0;
  }

  BOOL have_point14 = (point_type >= 6);
  BOOL have_gps_time = (point_type == 1 || point_type >= 3);
  BOOL have_rgb = (point_type == 2 || point_type == 3 || point_type == 5 || point_type == 7 || point_type == 8 || point_type == 10);
  BOOL have_nir = (point_type == 8 || point_type == 10);
  BOOL have_wavepacket = (point_type == 4 || point_type == 5 || point_type == 9 || point_type == 10);

  // For example, type 8 with 38 bytes becomes POINT10, GPSTIME11 and RGB12, plus a BYTE item of 0
  // + 5 + 2 = 7 bytes.
  if ((options & TARNEX_OPTION_LEGACY_LAYOUT) && have_point14)
  {
    // legacy items only: the extended fields that POINT10 cannot hold (5 bytes),
    // and the near infrared (2 bytes), travel in the extra bytes
    have_point14 = FALSE;
    extra_bytes_number += 5;
    if (have_nir)
    {
      extra_bytes_number += 2;
      have_nir = FALSE;
    }
  }

  // Counts the items before allocating: POINT14 already holds the GPS time, so a separate
  // GPSTIME11 item is added only with POINT10.
  U16 n = 1;
  if (have_gps_time && !have_point14) n++;
  if (have_rgb) n++;
  if (have_wavepacket) n++;
  if (extra_bytes_number) n++;

  LASitem* list = new LASitem[n];
  U16 i = 0;
  if (have_point14)
  {
    list[i++] = LASitem(LASitem::POINT14, 30, 0);
  }
  else
  {
    list[i++] = LASitem(LASitem::POINT10, 20, 0);
    if (have_gps_time) list[i++] = LASitem(LASitem::GPSTIME11, 8, 0);
  }
  if (have_rgb)
  {
    if (!have_point14) list[i++] = LASitem(LASitem::RGB12, 6, 0);
    else if (have_nir) list[i++] = LASitem(LASitem::RGBNIR14, 8, 0);
    else list[i++] = LASitem(LASitem::RGB14, 6, 0);
  }
  if (have_wavepacket)
  {
    list[i++] = have_point14 ? LASitem(LASitem::WAVEPACKET14, 29, 0) : LASitem(LASitem::WAVEPACKET13, 29, 0);
  }
  if (extra_bytes_number)
  {
    list[i++] = have_point14 ? LASitem(LASitem::BYTE14, (U16)extra_bytes_number, 0) : LASitem(LASitem::BYTE, (U16)extra_bytes_number, 0);
  }
  *num_items = n;
  *items = list;
  return TRUE;
}

// Builds a temporary list, has the list setup copy it, and then frees it, so the descriptor owns
// the only copy.
BOOL Tarnex::setup(const U8 point_type, const U16 point_size, const U16 compressor)
{
  U16 n = 0;
  LASitem* list = nullptr;
  if (!setup(&n, &list, point_type, point_size, compressor)) return FALSE;
  U16 use = compressor;
  // Forces the layered compressor for POINT14 lists, which the list setup would otherwise refuse.
  if (use != TARNEX_COMPRESSOR_NONE && list[0].type == LASitem::POINT14) use = TARNEX_COMPRESSOR_LAYERED_CHUNKED;
  BOOL ok = setup(n, list, use);
  delete[] list;
  if (!ok) return FALSE;
  // With compression the items take version 2, except WAVEPACKET13, which takes 1, and the
  // POINT14-family items, which take 3.
  if (this->compressor != TARNEX_COMPRESSOR_NONE && !request_version(2)) return FALSE;
  return TRUE;
}

BOOL Tarnex::set_chunk_size(const U32 chunk_size)
{
  if (num_items == 0) return return_error("call setup() before setting chunk size");
  // The pointwise compressor has no chunks; this refusal sets no error text.
  if (compressor == TARNEX_COMPRESSOR_POINTWISE) return FALSE;
  this->chunk_size = chunk_size;
  return TRUE;
}

BOOL Tarnex::request_version(const U16 requested_version)
{
  if (num_items == 0) return return_error("call setup() before requesting version");
  // An uncompressed descriptor accepts only version 0, and a compressed one accepts only 1 or 2.
  if (compressor == TARNEX_COMPRESSOR_NONE)
  {
    if (requested_version > 0) return return_error("without compression version is always 0");
  }
  else
  {
    if (requested_version < 1) return return_error("with compression version is at least 1");
    if (requested_version > 2) return return_error("version larger than 2 not supported");
  }
  // The requested version applies only to the BYTE, POINT10, GPSTIME11 and RGB12 items; the others
  // get a fixed version whatever is asked.
  for (U32 i = 0; i < num_items; i++)
  {
    switch (items[i].type)
    {
    case LASitem::BYTE:
    case LASitem::POINT10:
    case LASitem::GPSTIME11:
    case LASitem::RGB12:
      items[i].version = requested_version;
      break;
    case LASitem::WAVEPACKET13:
      items[i].version = 1;
      break;
    case LASitem::POINT14:
    case LASitem::RGB14:
    case LASitem::RGBNIR14:
    case LASitem::WAVEPACKET14:
    case LASitem::BYTE14:
      items[i].version = 3;
      break;
    default:
      return return_error("item type not supported");
    }
  }
  return TRUE;
}

BOOL Tarnex::get_standard_point_type(U8* point_type, U16* record_length)
{
  return get_standard_point_type(num_items, items, point_type, record_length);
}

// The point type is first set to 127 and the record length to the sum of the sizes, so both
// outputs are filled even when a count check below fails.
BOOL Tarnex::get_standard_point_type(const U16 num_items, const LASitem* items, U8* point_type, U16* record_length)
{
  if (items == nullptr) return return_error("LASitem array is zero");

  *point_type = 127;
  U32 sum = 0;
  for (U32 i = 0; i < num_items; i++) sum += items[i].size;
  *record_length = (U16)sum;

  if (num_items < 1) return return_error("less than one LASitem entries");
  if (num_items > 5) return return_error("more than five LASitem entries");

  // the list without a trailing extra-bytes item
  U16 n = num_items;
  // One trailing extra-bytes item is ignored before matching; for example, POINT10, GPSTIME11,
  // RGB12 and BYTE give n = 3 and type 3.
  if (items[0].is_type(LASitem::POINT10))
  {
    if (n > 1 && items[n - 1].is_type(LASitem::BYTE)) n--;
    I32 type = -1;
    if (n == 1) type = 0;
    else if (n == 2)
    {
      if (items[1].is_type(LASitem::GPSTIME11)) type = 1;
      else if (items[1].is_type(LASitem::RGB12)) type = 2;
    }
    else if (n == 3)
    {
      if (items[1].is_type(LASitem::GPSTIME11) && items[2].is_type(LASitem::RGB12)) type = 3;
      else if (items[1].is_type(LASitem::GPSTIME11) && items[2].is_type(LASitem::WAVEPACKET13)) type = 4;
    }
    else if (n == 4)
    {
      if (items[1].is_type(LASitem::GPSTIME11) && items[2].is_type(LASitem::RGB12) && items[3].is_type(LASitem::WAVEPACKET13)) type = 5;
    }
    if (type >= 0)
    {
      *point_type = (U8)type;
      return TRUE;
    }
  }
  else if (items[0].is_type(LASitem::POINT14))
  {
    // For example, POINT14, RGBNIR14, WAVEPACKET14 and BYTE14 drop to n = 3 and match type 10.
    if (n > 1 && (items[n - 1].is_type(LASitem::BYTE) || items[n - 1].is_type(LASitem::BYTE14))) n--;
    // Both wave packet item types are accepted after POINT14.
    auto is_wave = [](const LASitem& it) { return it.is_type(LASitem::WAVEPACKET14) || it.is_type(LASitem::WAVEPACKET13); };
    I32 type = -1;
    if (n == 1) type = 6;
    else if (n == 2)
    {
      if (items[1].is_type(LASitem::RGB14)) type = 7;
      else if (items[1].is_type(LASitem::RGBNIR14)) type = 8;
      else if (is_wave(items[1])) type = 9;
    }
    else if (n == 3)
    {
      if (items[1].is_type(LASitem::RGBNIR14) && is_wave(items[2])) type = 10;
    }
    if (type >= 0)
    {
      *point_type = (U8)type;
      return TRUE;
    }
  }
  else
  {
    return return_error("first LASitem is neither POINT10 nor POINT14");
  }
  return return_error("LASitem array does not match LAS specification 1.4");
}

// Fixed layout: compressor at 0, coder at 2, version bytes at 4 and 5, revision at 6, options at
// 8, chunk size at 12, the two special-EVLR fields at 16 and 24, and the item count at 32; each
// item is then type, size and version as three 16-bit values.
void Tarnex::pack(U8* payload) const
{
  put_u16(payload + 0, compressor);
  put_u16(payload + 2, coder);
  payload[4] = version_major;
  payload[5] = version_minor;
  put_u16(payload + 6, version_revision);
  put_u32(payload + 8, options);
  put_u32(payload + 12, chunk_size);
  put_i64(payload + 16, number_of_special_evlrs);
  put_i64(payload + 24, offset_to_special_evlrs);
  put_u16(payload + 32, num_items);
  for (U32 i = 0; i < num_items; i++)
  {
    // Item i starts at 34 + 6 * i; for example, the third item (i = 2) starts at byte 46.
    U8* p = payload + TARNEX_PAYLOAD_BASE_SIZE + 6 * i;
    put_u16(p + 0, (U16)items[i].type);
    put_u16(p + 2, items[i].size);
    put_u16(p + 4, items[i].version);
  }
}

// The size is fully checked before any field is written, so a failure leaves the descriptor as it
// was.
BOOL Tarnex::unpack(const U8* payload, const U32 size)
{
  if (payload == nullptr || size < TARNEX_PAYLOAD_BASE_SIZE)
  {
    char error[96];
    snprintf(error, sizeof(error), "compression record of %u bytes is too short", size);
    return return_error(error);
  }
  const U16 n = get_u16(payload + 32);
  // The count read at offset 32 must match the size exactly; for example, 3 items require 34 + 18
  // = 52 bytes.
  if (size != TARNEX_PAYLOAD_BASE_SIZE + 6u * n)
  {
    char error[128];
    snprintf(error, sizeof(error), "compression record of %u bytes cannot hold %d items", size, n);
    return return_error(error);
  }
  compressor = get_u16(payload + 0);
  coder = get_u16(payload + 2);
  version_major = payload[4];
  version_minor = payload[5];
  version_revision = get_u16(payload + 6);
  options = get_u32(payload + 8);
  chunk_size = get_u32(payload + 12);
  number_of_special_evlrs = get_i64(payload + 16);
  offset_to_special_evlrs = get_i64(payload + 24);
  delete[] items;
  items = nullptr;
  num_items = n;
  // A count of 0 is accepted with a payload of 34 bytes and leaves the item list null.
  if (n)
  {
    items = new LASitem[n];
    for (U32 i = 0; i < n; i++)
    {
      const U8* p = payload + TARNEX_PAYLOAD_BASE_SIZE + 6 * i;
      // Item types are cast without validation here; check or check_items rejects unknown ones
      // afterwards.
      items[i].type = (LASitem::Type)get_u16(p + 0);
      items[i].size = get_u16(p + 2);
      items[i].version = get_u16(p + 4);
    }
  }
  return TRUE;
}
