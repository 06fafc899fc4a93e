// The public header block of a LAS file in memory, with everything that
// travels with it: VLRs and EVLRs with their payloads, user data in and after
// the header, the quantizer, the extra-bytes descriptors, the compression
// descriptor and the decoded tiling and original-counts records.
//
// The header is its own quantizer and attributer (a point laid out for the
// header's file takes the header as both). It owns every record, payload and
// decoded block; it cannot be copied: a header that adopts another header's
// records does so with take_over_from, which leaves the source without them.
#ifndef QUORVANE_LASHEADER_HPP
#define QUORVANE_LASHEADER_HPP

#include "base/mydefs.hpp"
#include "core/lasquantizer.hpp"
#include "core/lasattributer.hpp"
#include "core/lasvlr.hpp"

class Tarnex;

class LASheader : public LASquantizer, public LASattributer
{
public:
  CHAR file_signature[4];
  U16 file_source_ID;
  U16 global_encoding;
  U32 project_ID_GUID_data_1;
  U16 project_ID_GUID_data_2;
  U16 project_ID_GUID_data_3;
  U8 project_ID_GUID_data_4[8];
  U8 version_major;
  U8 version_minor;
  CHAR system_identifier[32];
  CHAR generating_software[32];
  U16 file_creation_day;
  U16 file_creation_year;
  U16 header_size;
  U32 offset_to_point_data;
  U32 number_of_variable_length_records;
  U8 point_data_format;
  U16 point_data_record_length;
  U32 number_of_point_records;
  U32 number_of_points_by_return[5];
  F64 max_x;
  F64 min_x;
  F64 max_y;
  F64 min_y;
  F64 max_z;
  F64 min_z;
  U64 start_of_waveform_data_packet_record;
  U64 start_of_first_extended_variable_length_record;
  U32 number_of_extended_variable_length_records;
  U64 extended_number_of_point_records;
  U64 extended_number_of_points_by_return[15];

  U32 user_data_in_header_size;
  U8* user_data_in_header;         // owned (new[])

  LASvlr* vlrs;                    // owned (calloc/realloc), number_of_variable_length_records entries
  LASevlr* evlrs;                  // owned (calloc/realloc), number_of_extended_variable_length_records entries

  // Pointers into VLR or EVLR payloads (never freed through them), each with
  // the length in bytes of what it points at, so that users can bound their
  // look-ups. Payloads end with a zero byte beyond their length.
  LASvlr_geo_keys* vlr_geo_keys;          I64 vlr_geo_keys_length;          // whole directory payload, 8-byte header included
  LASvlr_key_entry* vlr_geo_key_entries;  I64 vlr_geo_key_entries_length;   // bytes behind the directory header
  F64* vlr_geo_double_params;             I64 vlr_geo_double_params_length;
  CHAR* vlr_geo_ascii_params;             I64 vlr_geo_ascii_params_length;
  CHAR* vlr_geo_ogc_wkt_math;             I64 vlr_geo_ogc_wkt_math_length;
  CHAR* vlr_geo_ogc_wkt;                  I64 vlr_geo_ogc_wkt_length;
  LASvlr_classification* vlr_classification; I64 vlr_classification_length;

  // Owned table of 256 pointers (new[]) into wave packet descriptor payloads,
  // indexed by record id minus 99; NULL until the first descriptor.
  LASvlr_wave_packet_descr** vlr_wave_packet_descr;

  Tarnex* tarnex;                          // owned, NULL for uncompressed files
  LASvlr_lastiling* vlr_lastiling;         // owned or NULL
  LASvlr_lasoriginal* vlr_lasoriginal;     // owned or NULL

  U32 user_data_after_header_size;
  U8* user_data_after_header;      // owned (new[])

  LASheader();
  ~LASheader();
  LASheader(const LASheader&) = delete;
  LASheader& operator=(const LASheader&) = delete;

  // Resets every field to the defaults (LASF 1.2, header size and offset to
  // point data 227, record length 20, scales 0.01, offsets 0); pointers are
  // forgotten, not freed: free first with the clean family or use clean().
  void clean_las_header();
  void clean_user_data_in_header();
  void clean_vlrs();
  void clean_evlrs();
  void clean_tarnex();
  void clean_lastiling();
  void clean_lasoriginal();
  void clean_user_data_after_header();
  // Frees everything the header owns and resets it to the defaults.
  void clean();

  // Adds a VLR, or replaces the first one with the same user id and record id
  // unless `existing_vlr` is TRUE (then the record is always appended). The
  // payload (allocated with alloc_payload) becomes the header's; with a
  // length of 0 it is not taken. Keeps offset_to_point_data consistent.
  BOOL add_vlr(const char* user_id, const U16 record_id, const U16 record_length_after_header, U8* data,
               const BOOL keep_description = FALSE, const char* description = nullptr, const BOOL existing_vlr = FALSE);
  // Removes the first VLR with the user id and record id; the last record
  // moves into its slot. FALSE when there is none.
  BOOL remove_vlr(const char* user_id, const U16 record_id);
  // Index of the first VLR with the user id and record id, or -1.
  I32 find_vlr(const char* user_id, const U16 record_id) const;
  const LASvlr* get_vlr(const char* user_id, const U16 record_id) const;

  // Adds an EVLR (payload allocated with alloc_payload, handed over) or
  // replaces the first one with the same ids unless `existing_evlr` is TRUE.
  BOOL add_evlr(const char* user_id, const U16 record_id, const I64 record_length_after_header, U8* data,
                const BOOL keep_description = FALSE, const char* description = nullptr, const BOOL existing_evlr = FALSE);
  BOOL remove_evlr(const char* user_id, const U16 record_id);

  // Builds vlr_lasoriginal from the header's own counts and bounding box.
  void set_lasoriginal();
  // Replaces the decoded tiling record with a copy of the given one.
  void set_lastiling(const LASvlr_lastiling& tiling);

  // Makes this header a copy of `source`, every field, and moves the source's
  // VLRs, EVLRs, user data, payload pointers, compression descriptor and
  // decoded tiling and original-counts records into it. The attribute
  // descriptors are copied (both headers keep their own). Afterwards the
  // source holds none of the moved parts: its VLR and EVLR counts are 0, it
  // has no user data and its offset to point data equals its header size.
  // Whatever this header owned before is freed first.
  void take_over_from(LASheader* source);

  // Payload helpers: new U8[length + 1], zeroed (NULL when memory runs out),
  // and the matching delete[].
  static U8* alloc_payload(const I64 length);
  static void free_payload(U8* payload);

  // The standard header size of this header's version.
  U16 get_standard_header_size() const { return las_standard_header_size(version_minor); }
  // The point count: the legacy one when not 0, else the extended one (see
  // las_point_count).
  I64 get_number_of_point_records() const { return las_point_count(number_of_point_records, extended_number_of_point_records); }

private:
  // Clears every pointer of field group 18 (and wave packet entries) that
  // points into [begin, begin + length]; used before a payload is freed.
  void forget_pointers_into(const U8* begin, const I64 length);
  void free_vlr_payload(LASvlr* vlr);
  void free_evlr_payload(LASevlr* evlr);
};

#endif
