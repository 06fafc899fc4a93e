// The compression descriptor: how the points of a file are laid out and coded
// (compressor, coder, codec version, chunk size and the list of items), its
// checks, and the builder of the native item list of each point data format.
#ifndef QUORVANE_TARNEX_HPP
#define QUORVANE_TARNEX_HPP

#include "base/mydefs.hpp"
#include "core/laspoint.hpp"

#define TARNEX_COMPRESSOR_NONE               0
#define TARNEX_COMPRESSOR_POINTWISE          1
#define TARNEX_COMPRESSOR_POINTWISE_CHUNKED  2
#define TARNEX_COMPRESSOR_LAYERED_CHUNKED    3
#define TARNEX_COMPRESSOR_TOTAL_NUMBER_OF    4
#define TARNEX_COMPRESSOR_CHUNKED            TARNEX_COMPRESSOR_POINTWISE_CHUNKED
#define TARNEX_COMPRESSOR_DEFAULT            TARNEX_COMPRESSOR_POINTWISE_CHUNKED

#define TARNEX_CODER_ARITHMETIC              0
#define TARNEX_CODER_TOTAL_NUMBER_OF         1

#define TARNEX_CHUNK_SIZE_DEFAULT            50000

#define TARNEX_VERSION_MAJOR                 3
#define TARNEX_VERSION_MINOR                 4
#define TARNEX_VERSION_REVISION              3

// Option bit 0: build the legacy-only item layout for point formats 6 to 10.
#define TARNEX_OPTION_LEGACY_LAYOUT          0x00000001u

// Payload of the compression record: 34 bytes plus 6 per item.
#define TARNEX_PAYLOAD_BASE_SIZE             34

// The record length of the native item list of point data formats 0 to 10
// (20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67); 0 for any other format.
U16 las_point_base_size(U8 point_type);

class Tarnex
{
public:
  U16 compressor = TARNEX_COMPRESSOR_DEFAULT;
  U16 coder = TARNEX_CODER_ARITHMETIC;
  U8 version_major = TARNEX_VERSION_MAJOR;
  U8 version_minor = TARNEX_VERSION_MINOR;
  U16 version_revision = TARNEX_VERSION_REVISION;
  U32 options = 0;
  U32 chunk_size = TARNEX_CHUNK_SIZE_DEFAULT;
  I64 number_of_special_evlrs = -1;
  I64 offset_to_special_evlrs = -1;
  U16 num_items = 0;
  LASitem* items = nullptr;   // owned (new[])

  Tarnex() {}
  ~Tarnex();
  // Deep copies (item list and error text included).
  Tarnex(const Tarnex& other);
  Tarnex& operator=(const Tarnex& other);

  // The last error text, "<text> (Tarnex v3.4r3)", or NULL.
  const char* get_error() const { return error_string; }

  BOOL check_compressor(const U16 compressor);
  BOOL check_coder(const U16 coder);
  BOOL check_item(const LASitem* item);
  BOOL check_items(const U16 num_items, const LASitem* items, const U16 point_size = 0);
  // check_compressor, check_coder and check_items on the descriptor's own fields.
  BOOL check(const U16 point_size);

  // Takes a copy of the item list and settles compressor and chunk size.
  BOOL setup(const U16 num_items, const LASitem* items, const U16 compressor = TARNEX_COMPRESSOR_NONE);
  // Builds the native item list of a point type and record length for the
  // caller (who owns the new[] array); the descriptor's own list is untouched
  // and every version is 0. Option bit 0 selects the legacy-only layout of
  // point types 6 to 10.
  BOOL setup(U16* num_items, LASitem** items, const U8 point_type, const U16 point_size, const U16 compressor = TARNEX_COMPRESSOR_NONE);
  // Builds the native item list of a point type and record length into the
  // descriptor itself. With a compressor other than 0 the versions are those
  // of request_version(2), and a list that starts with POINT14 uses the
  // layered compressor 3 (the only one such lists accept).
  BOOL setup(const U8 point_type, const U16 point_size, const U16 compressor = TARNEX_COMPRESSOR_NONE);

  BOOL set_chunk_size(const U32 chunk_size);
  BOOL request_version(const U16 requested_version);

  // Whether the descriptor's list (or a given list) is exactly one of the
  // standard point data formats; *point_type is 127 when it is not, and
  // *record_length the sum of the item sizes.
  BOOL get_standard_point_type(U8* point_type, U16* record_length);
  BOOL get_standard_point_type(const U16 num_items, const LASitem* items, U8* point_type, U16* record_length);

  // The compression record payload (34 + 6 * num_items bytes, little-endian).
  U32 get_payload_size() const { return TARNEX_PAYLOAD_BASE_SIZE + 6u * num_items; }
  // Writes the payload into `payload`, which holds get_payload_size() bytes.
  void pack(U8* payload) const;
  // Decodes a payload of `size` bytes. FALSE, with an error text, when the
  // size is not 34 + 6 * num_items of the payload; the descriptor is then unchanged.
  BOOL unpack(const U8* payload, const U32 size);

private:
  BOOL return_error(const char* error);
  char* error_string = nullptr;
};

#endif
