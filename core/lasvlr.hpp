// Variable length records of a LAS file in memory, the suite's own decoded
// records (tiling, original counts), the raster record, and the constants of
// the LAS file layout.
//
// Allocation rules shared by every owner of these records:
// - VLR and EVLR arrays of a header are C allocations (calloc/realloc/free);
// - payloads are allocated with LASheader::alloc_payload (new U8[length + 1],
//   zeroed, so that text payloads always end with a zero byte that is not
//   counted in the length) and freed with LASheader::free_payload (delete[]).
#ifndef QUORVANE_LASVLR_HPP
#define QUORVANE_LASVLR_HPP

#include "base/mydefs.hpp"
#include <cstring>

class ByteStreamIn;
class ByteStreamOut;
class LASheader;

// ---- sizes of the LAS file layout ----
#define LAS_HEADER_SIZE_10        227   // LAS 1.0 to 1.2
#define LAS_HEADER_SIZE_13        235
#define LAS_HEADER_SIZE_14        375
#define LAS_VLR_HEADER_SIZE       54
#define LAS_EVLR_HEADER_SIZE      60
// Offsets in the public header block that the writer patches.
#define LAS_HEADER_OFFSET_NUMBER_OF_POINT_RECORDS            107
#define LAS_HEADER_OFFSET_NUMBER_OF_POINTS_BY_RETURN         111
#define LAS_HEADER_OFFSET_MAX_X                              179
#define LAS_HEADER_OFFSET_START_OF_WAVEFORM                  227
#define LAS_HEADER_OFFSET_START_OF_FIRST_EVLR                235
#define LAS_HEADER_OFFSET_NUMBER_OF_EVLRS                    243
#define LAS_HEADER_OFFSET_EXTENDED_NUMBER_OF_POINT_RECORDS   247
#define LAS_HEADER_OFFSET_EXTENDED_NUMBER_OF_POINTS_BY_RETURN 255

// The standard header size of a LAS minor version (0..2: 227, 3: 235, 4 and up: 375).
inline U16 las_standard_header_size(U8 version_minor)
{
  return (version_minor >= 4) ? LAS_HEADER_SIZE_14 : ((version_minor == 3) ? LAS_HEADER_SIZE_13 : LAS_HEADER_SIZE_10);
}

// The point count of a header: the legacy count when not 0, else the
// extended one. A damaged extended count past the largest signed 64-bit
// number (no file holds that many points) is taken as that number, so that
// no count is ever negative.
inline I64 las_point_count(U32 legacy, U64 extended)
{
  if (legacy) return (I64)legacy;
  return (extended > (U64)I64_MAX) ? I64_MAX : (I64)extended;
}

// ---- records the suite creates or decodes ----
#define LAS_SYSTEM_RESERVED              0xAABB
#define TARNEX_VLR_USER_ID               "tarnex encoded"
#define TARNEX_VLR_RECORD_ID             22204
#define TARNEX_VLR_DESCRIPTION           "tarnex Quorvane (201003)"
#define QUORVANE_USER_ID                 "Quorvane"
#define QUORVANE_TILE_USER_ID            "quorvane tile"
#define LASTILING_RECORD_ID              10
#define LASTILING_PAYLOAD_SIZE           28
#define LASORIGINAL_RECORD_ID            20
#define LASORIGINAL_PAYLOAD_SIZE         176
#define LASORIGINAL_DESCRIPTION          "counters and bbox of original"
#define LASINDEX_EVLR_RECORD_ID          30
#define RASTER_TNX_USER_ID               "Raster TNX"
#define RASTER_TNX_RECORD_ID             7113
#define RASTER_TNX_PAYLOAD_SIZE          80
#define LASF_SPEC_USER_ID                "LASF_Spec"
#define LASF_PROJECTION_USER_ID          "LASF_Projection"
#define LAS_CLASSIFICATION_RECORD_ID     0
#define LAS_EXTRA_BYTES_RECORD_ID        4
#define LAS_WAVE_PACKET_FIRST_RECORD_ID  100
#define LAS_WAVE_PACKET_LAST_RECORD_ID   354
#define LAS_WAVEFORM_DATA_RECORD_ID      65535   // the record of internal waveform data packets
#define GEO_KEY_DIRECTORY_RECORD_ID      34735
#define GEO_DOUBLE_PARAMS_RECORD_ID      34736
#define GEO_ASCII_PARAMS_RECORD_ID       34737
#define OGC_MATH_TRANSFORM_WKT_RECORD_ID 2111
#define OGC_COORDINATE_SYSTEM_WKT_RECORD_ID 2112

// Compares a 16-byte user id field with a text: equal when the text matches
// the field up to its first zero byte (or over all 16 bytes when full).
inline BOOL las_user_id_equals(const CHAR user_id[16], const char* text)
{
  return strncmp(user_id, text, 16) == 0;
}

// Copies a text into a fixed-size field, zero padded; the field need not end
// with a zero byte when the text fills it.
inline void las_copy_text_field(CHAR* field, size_t field_size, const char* text)
{
  memset(field, 0, field_size);
  if (text) memcpy(field, text, strnlen(text, field_size));
}

class LASvlr
{
public:
  U16 reserved = 0;
  CHAR user_id[16] = {0};
  U16 record_id = 0;
  U16 record_length_after_header = 0;
  CHAR description[32] = {0};
  U8* data = nullptr;   // owned by the header; NULL when the length is 0
};

class LASevlr
{
public:
  U16 reserved = 0;
  CHAR user_id[16] = {0};
  U16 record_id = 0;
  I64 record_length_after_header = 0;
  CHAR description[32] = {0};
  U8* data = nullptr;   // owned by the header
};

// One key of a GeoKeyDirectoryTag as stored in the payload: four U16, the
// same layout as the projection converter's GeoKeyEntry (a pointer to one may
// be cast to the other).
struct LASvlr_key_entry
{
  U16 key_id;
  U16 tiff_tag_location;
  U16 count;
  U16 value_offset;
};
static_assert(sizeof(LASvlr_key_entry) == 8, "a key entry is four U16");

// The 8-byte header of a GeoKeyDirectoryTag payload; the keys follow it.
struct LASvlr_geo_keys
{
  U16 key_directory_version;
  U16 key_revision;
  U16 minor_revision;
  U16 number_of_keys;
};
static_assert(sizeof(LASvlr_geo_keys) == 8, "GeoKeyDirectoryTag header is 8 bytes");

// One entry of the classification look-up record (16 bytes).
struct LASvlr_classification
{
  U8 class_number;
  CHAR description[15];
};
static_assert(sizeof(LASvlr_classification) == 16, "classification entry is 16 bytes");

// A wave packet descriptor payload (26 bytes), read through accessors because
// the payload is not aligned.
class LASvlr_wave_packet_descr
{
public:
  U8 data[26];
  U8 get_bits_per_sample() const { return data[0]; }
  U8 get_compression_type() const { return data[1]; }
  U32 get_number_of_samples() const { U32 v; memcpy(&v, data + 2, 4); return v; }
  U32 get_temporal_spacing() const { U32 v; memcpy(&v, data + 6, 4); return v; }
  F64 get_digitizer_gain() const { F64 v; memcpy(&v, data + 10, 8); return v; }
  F64 get_digitizer_offset() const { F64 v; memcpy(&v, data + 18, 8); return v; }
};
static_assert(sizeof(LASvlr_wave_packet_descr) == 26, "wave packet descriptor is 26 bytes");

// The decoded tiling record ("Quorvane", 10).
class LASvlr_lastiling
{
public:
  U32 level = 0;
  U32 level_index = 0;
  U32 implicit_levels : 30;
  U32 buffer : 1;
  U32 reversible : 1;
  F32 min_x = 0.0f;
  F32 max_x = 0.0f;
  F32 min_y = 0.0f;
  F32 max_y = 0.0f;

  LASvlr_lastiling() : implicit_levels(0), buffer(0), reversible(0) {}

  // The U32 of the file: implicit_levels in bits 0-29, buffer bit 30, reversible bit 31.
  U32 get_word() const { return (implicit_levels & 0x3FFFFFFFu) | ((U32)buffer << 30) | ((U32)reversible << 31); }
  void set_word(U32 w) { implicit_levels = w & 0x3FFFFFFFu; buffer = (w >> 30) & 1u; reversible = (w >> 31) & 1u; }

  // The 28-byte payload, little-endian.
  void pack(U8 payload[LASTILING_PAYLOAD_SIZE]) const;
  void unpack(const U8 payload[LASTILING_PAYLOAD_SIZE]);
  // "tile with buffer " / "tile without buffer " plus ", reversible" when the
  // bit is set, zero padded to 32 bytes (not terminated when it fills them).
  void get_description(CHAR description[32]) const;
};

// The decoded original-counts record ("Quorvane", 20). The bounding box is
// max before min here as in the header; the payload stores min before max.
class LASvlr_lasoriginal
{
public:
  I64 number_of_point_records = 0;
  I64 number_of_points_by_return[15] = {0};
  F64 max_x = 0.0;
  F64 min_x = 0.0;
  F64 max_y = 0.0;
  F64 min_y = 0.0;
  F64 max_z = 0.0;
  F64 min_z = 0.0;
  I64 position = 0;   // file position of the payload, set by the LAS writer

  // The 176-byte payload, little-endian.
  void pack(U8 payload[LASORIGINAL_PAYLOAD_SIZE]) const;
  void unpack(const U8 payload[LASORIGINAL_PAYLOAD_SIZE]);
};

// A VLR payload that serialises itself.
class LASvlrPayload
{
public:
  virtual U16 get_record_id() const = 0;
  virtual const CHAR* get_user_id() const = 0;
  virtual I64 get_payload_size() const = 0;
  // A new payload (allocated with LASheader::alloc_payload, so it can be
  // handed to LASheader::add_vlr) or NULL on failure.
  virtual U8* get_payload() const = 0;
  virtual BOOL set_payload(const U8* payload, I64 size) = 0;
  virtual ~LASvlrPayload() {}
  virtual BOOL save(ByteStreamOut* stream) const = 0;
  virtual BOOL load(ByteStreamIn* stream) = 0;
};

// The description of a raster carried as points ("Raster TNX", 7113), 80 bytes.
class LASvlrRasterTNX : public LASvlrPayload
{
public:
  CHAR user_id[16];
  I32 nbands = 0;
  I32 nbits = 0;
  I32 ncols = 0;
  I32 nrows = 0;
  I32 reserved1 = 0;
  I32 reserved2 = 0;
  F64 stepx = 0.0;
  F64 stepx_y = 0.0;
  F64 stepy = 0.0;
  F64 stepy_x = 0.0;
  F64 llx = 0.0;
  F64 lly = 0.0;
  F64 sigmaxy = 0.0;

  LASvlrRasterTNX() { las_copy_text_field(user_id, 16, RASTER_TNX_USER_ID); }
  U16 get_record_id() const override { return RASTER_TNX_RECORD_ID; }
  const CHAR* get_user_id() const override { return user_id; }
  I64 get_payload_size() const override { return RASTER_TNX_PAYLOAD_SIZE; }
  U8* get_payload() const override;
  BOOL set_payload(const U8* payload, I64 size) override;
  BOOL save(ByteStreamOut* stream) const override;
  BOOL load(ByteStreamIn* stream) override;

  // Describes a grid of one 32-bit band and adds it to the header as its
  // raster record (replacing an earlier one); FALSE when that fails.
  static BOOL add_to_header(LASheader* header, I32 ncols, I32 nrows, F64 stepx, F64 stepy, F64 llx, F64 lly,
                            const char* description = nullptr);
};

#endif
