/*
 * Builds, edits and tears down a LAS header together with its quantizer and attributer parts, its
 * variable-length records (VLRs) and its extended records (EVLRs). The header owns each record's
 * payload and a few typed objects, while the geo, classification and wave-packet pointers only
 * point into payloads, so freeing a payload first drops any of those that lie inside it. Every
 * operation keeps offset_to_point_data in step: adding a VLR adds its header size and payload
 * length, removing or cleaning subtracts them, user data is counted the same way, and EVLRs never
 * count. take_over_from moves the records, payloads and typed objects out of another header.
 */
#include "core/lasheader.hpp"
#include "core/tarnex.hpp"
#include <cstdlib>
#include <cstring>
#include <new>

// The description of records that the suite adds without a description of their own.
static const char* const default_vlr_description = "Quorvane (Quorvane developers)";

LASheader::LASheader()
{
  attributes = nullptr;
  attribute_starts = nullptr;
  attribute_sizes = nullptr;
  // clean_las_header only sets defaults and frees nothing: LAS 1.2, point format 0 with 20-byte
  // records, scales 0.01, and an offset equal to the header size, since nothing follows the header
  // yet.
  clean_las_header();
}

LASheader::~LASheader()
{
  // Order matters here: each step that subtracts from offset_to_point_data or frees memory runs
  // while its pointers are still set, and clean_attributes frees the arrays before
  // clean_las_header merely forgets them.
  clean_user_data_in_header();
  clean_vlrs();
  clean_evlrs();
  clean_tarnex();
  clean_lastiling();
  clean_lasoriginal();
  clean_user_data_after_header();
  clean_attributes();
  clean_las_header();
}

// Runs the same sequence as the destructor, leaving a default header that can be filled again.
void LASheader::clean()
{
  clean_user_data_in_header();
  clean_vlrs();
  clean_evlrs();
  clean_tarnex();
  clean_lastiling();
  clean_lasoriginal();
  clean_user_data_after_header();
  clean_attributes();
  clean_las_header();
}

void LASheader::clean_las_header()
{
  // quantizer
  x_scale_factor = y_scale_factor = z_scale_factor = 0.01;
  x_offset = y_offset = z_offset = 0.0;
  // attributer: forgotten, owning again
  attributes_linked = TRUE;
  // These pointers are dropped without being freed, which is why clean and the destructor call
  // clean_attributes first.
  number_attributes = 0;
  attributes = nullptr;
  attribute_starts = nullptr;
  attribute_sizes = nullptr;

  memcpy(file_signature, "LASF", 4);
  file_source_ID = 0;
  global_encoding = 0;
  project_ID_GUID_data_1 = 0;
  project_ID_GUID_data_2 = 0;
  project_ID_GUID_data_3 = 0;
  memset(project_ID_GUID_data_4, 0, sizeof(project_ID_GUID_data_4));
  version_major = 1;
  version_minor = 2;
  memset(system_identifier, 0, sizeof(system_identifier));
  memset(generating_software, 0, sizeof(generating_software));
  file_creation_day = 0;
  file_creation_year = 0;
  header_size = LAS_HEADER_SIZE_10;
  offset_to_point_data = LAS_HEADER_SIZE_10;
  number_of_variable_length_records = 0;
  point_data_format = 0;
  point_data_record_length = 20;
  number_of_point_records = 0;
  memset(number_of_points_by_return, 0, sizeof(number_of_points_by_return));
  max_x = min_x = max_y = min_y = max_z = min_z = 0.0;
  start_of_waveform_data_packet_record = 0;
  start_of_first_extended_variable_length_record = 0;
  number_of_extended_variable_length_records = 0;
  extended_number_of_point_records = 0;
  memset(extended_number_of_points_by_return, 0, sizeof(extended_number_of_points_by_return));

  user_data_in_header_size = 0;
  user_data_in_header = nullptr;
  vlrs = nullptr;
  evlrs = nullptr;
  // These point into VLR payloads and are never freed on their own.
  vlr_geo_keys = nullptr;             vlr_geo_keys_length = 0;
  vlr_geo_key_entries = nullptr;      vlr_geo_key_entries_length = 0;
  vlr_geo_double_params = nullptr;    vlr_geo_double_params_length = 0;
  vlr_geo_ascii_params = nullptr;     vlr_geo_ascii_params_length = 0;
  vlr_geo_ogc_wkt_math = nullptr;     vlr_geo_ogc_wkt_math_length = 0;
  vlr_geo_ogc_wkt = nullptr;          vlr_geo_ogc_wkt_length = 0;
  vlr_classification = nullptr;       vlr_classification_length = 0;
  vlr_wave_packet_descr = nullptr;
  tarnex = nullptr;
  vlr_lastiling = nullptr;
  vlr_lasoriginal = nullptr;
  user_data_after_header_size = 0;
  user_data_after_header = nullptr;
}

void LASheader::clean_user_data_in_header()
{
  if (user_data_in_header || user_data_in_header_size)
  {
    // User data in the header counts in both header_size and offset_to_point_data, so removing 16
    // bytes lowers each by 16; testing the size as well undoes a size that was set without a
    // buffer.
    header_size = (U16)(header_size - user_data_in_header_size);
    offset_to_point_data -= user_data_in_header_size;
    delete[] user_data_in_header;
    user_data_in_header = nullptr;
    user_data_in_header_size = 0;
  }
}

void LASheader::clean_vlrs()
{
  if (vlrs)
  {
    for (U32 i = 0; i < number_of_variable_length_records; i++)
    {
      // Undoes what add_vlr added for this record: one VLR header plus its payload.
      offset_to_point_data -= LAS_VLR_HEADER_SIZE + vlrs[i].record_length_after_header;
      free_vlr_payload(&vlrs[i]);
    }
    free(vlrs);
    vlrs = nullptr;
  }
  vlr_geo_keys = nullptr;             vlr_geo_keys_length = 0;
  vlr_geo_key_entries = nullptr;      vlr_geo_key_entries_length = 0;
  vlr_geo_double_params = nullptr;    vlr_geo_double_params_length = 0;
  vlr_geo_ascii_params = nullptr;     vlr_geo_ascii_params_length = 0;
  vlr_geo_ogc_wkt_math = nullptr;     vlr_geo_ogc_wkt_math_length = 0;
  vlr_geo_ogc_wkt = nullptr;          vlr_geo_ogc_wkt_length = 0;
  vlr_classification = nullptr;       vlr_classification_length = 0;
  // Only the array itself is deleted here.
  delete[] vlr_wave_packet_descr;
  vlr_wave_packet_descr = nullptr;
  number_of_variable_length_records = 0;
}

void LASheader::clean_evlrs()
{
  if (evlrs)
  {
    // EVLRs follow the points, so unlike VLRs they never touch offset_to_point_data.
    for (U32 i = 0; i < number_of_extended_variable_length_records; i++)
    {
      free_evlr_payload(&evlrs[i]);
    }
    free(evlrs);
    evlrs = nullptr;
  }
  start_of_first_extended_variable_length_record = 0;
  number_of_extended_variable_length_records = 0;
}

void LASheader::clean_tarnex()
{
  delete tarnex;
  tarnex = nullptr;
}

void LASheader::clean_lastiling()
{
  delete vlr_lastiling;
  vlr_lastiling = nullptr;
}

void LASheader::clean_lasoriginal()
{
  delete vlr_lasoriginal;
  vlr_lasoriginal = nullptr;
}

void LASheader::clean_user_data_after_header()
{
  if (user_data_after_header || user_data_after_header_size)
  {
    offset_to_point_data -= user_data_after_header_size;
    delete[] user_data_after_header;
    user_data_after_header = nullptr;
    user_data_after_header_size = 0;
  }
}

U8* LASheader::alloc_payload(const I64 length)
{
  // A negative length, or one whose +1 would wrap size_t, gives nullptr, as does a refused
  // allocation through nothrow.
  if (length < 0 || (U64)length >= (U64)SIZE_MAX) return nullptr;
  // The block is one byte longer than the length and fully zeroed, so a text payload always ends
  // in a terminator; a length of 0 gives a one-byte block.
  return new (std::nothrow) U8[(size_t)length + 1]();
}

void LASheader::free_payload(U8* payload)
{
  // Payloads are released with delete[], so data handed to add_vlr or add_evlr must come from
  // new[], as alloc_payload provides.
  delete[] payload;
}

void LASheader::forget_pointers_into(const U8* begin, const I64 length)
{
  if (begin == nullptr) return;
  // The end itself counts as inside; a length of 0 or less matches only begin.
  const U8* end = begin + (length > 0 ? length : 0);
  auto inside = [begin, end](const void* p) { return p && (const U8*)p >= begin && (const U8*)p <= end; };
  if (inside(vlr_geo_keys)) { vlr_geo_keys = nullptr; vlr_geo_keys_length = 0; }
  if (inside(vlr_geo_key_entries)) { vlr_geo_key_entries = nullptr; vlr_geo_key_entries_length = 0; }
  if (inside(vlr_geo_double_params)) { vlr_geo_double_params = nullptr; vlr_geo_double_params_length = 0; }
  if (inside(vlr_geo_ascii_params)) { vlr_geo_ascii_params = nullptr; vlr_geo_ascii_params_length = 0; }
  if (inside(vlr_geo_ogc_wkt_math)) { vlr_geo_ogc_wkt_math = nullptr; vlr_geo_ogc_wkt_math_length = 0; }
  if (inside(vlr_geo_ogc_wkt)) { vlr_geo_ogc_wkt = nullptr; vlr_geo_ogc_wkt_length = 0; }
  if (inside(vlr_classification)) { vlr_classification = nullptr; vlr_classification_length = 0; }
  if (vlr_wave_packet_descr)
  {
    for (int i = 0; i < 256; i++)
    {
      if (inside(vlr_wave_packet_descr[i])) vlr_wave_packet_descr[i] = nullptr;
    }
  }
}

void LASheader::free_vlr_payload(LASvlr* vlr)
{
  if (vlr->data)
  {
    // Pointers into the payload are dropped before it is freed, so no typed field outlives its
    // bytes.
    forget_pointers_into(vlr->data, vlr->record_length_after_header);
    // a payload that is the attributer's own descriptor array stays with it
    if ((void*)vlr->data != (void*)attributes) free_payload(vlr->data);
    vlr->data = nullptr;
  }
}

void LASheader::free_evlr_payload(LASevlr* evlr)
{
  if (evlr->data)
  {
    forget_pointers_into(evlr->data, evlr->record_length_after_header);
    if ((void*)evlr->data != (void*)attributes) free_payload(evlr->data);
    evlr->data = nullptr;
  }
}

I32 LASheader::find_vlr(const char* user_id, const U16 record_id) const
{
  if (vlrs == nullptr || user_id == nullptr) return -1;
  for (U32 i = 0; i < number_of_variable_length_records; i++)
  {
    // Returns the first record that matches both record_id and user id; later duplicates are never
    // reached.
    if (vlrs[i].record_id == record_id && las_user_id_equals(vlrs[i].user_id, user_id)) return (I32)i;
  }
  return -1;
}

const LASvlr* LASheader::get_vlr(const char* user_id, const U16 record_id) const
{
  const I32 i = find_vlr(user_id, record_id);
  return (i < 0) ? nullptr : &vlrs[i];
}

BOOL LASheader::add_vlr(const char* user_id, const U16 record_id, const U16 record_length_after_header, U8* data,
                        const BOOL keep_description, const char* description, const BOOL existing_vlr)
{
  if (user_id == nullptr) return FALSE;
  I32 i = -1;
  BOOL replaced = FALSE;
  // existing_vlr skips the search and always appends, so a duplicate key can be added on purpose.
  if (vlrs && number_of_variable_length_records && !existing_vlr)
  {
    i = find_vlr(user_id, record_id);
    if (i >= 0)
    {
      replaced = TRUE;
      // On replacement the record's header stays counted; only the old payload length is removed,
      // and the new one is added below.
      offset_to_point_data -= vlrs[i].record_length_after_header;
      // Detaching first keeps free_vlr_payload from freeing the very block that is about to be
      // stored again.
      if (vlrs[i].data == data) vlrs[i].data = nullptr;  // the same block is handed in again
      free_vlr_payload(&vlrs[i]);
    }
  }
  if (!replaced)
  {
    const U32 n = (vlrs ? number_of_variable_length_records : 0);
    // keep the old array when the allocator refuses
    LASvlr* grown = (LASvlr*)realloc(vlrs, sizeof(LASvlr) * (n + 1));
    if (grown == nullptr) return FALSE;
    vlrs = grown;
    // The new entry is zeroed, so data and description start empty; adding a record with 60
    // payload bytes grows offset_to_point_data by LAS_VLR_HEADER_SIZE + 60.
    memset((void*)&vlrs[n], 0, sizeof(LASvlr));
    number_of_variable_length_records = n + 1;
    offset_to_point_data += LAS_VLR_HEADER_SIZE;
    i = (I32)n;
  }

  LASvlr& vlr = vlrs[i];
  vlr.reserved = 0;
  las_copy_text_field(vlr.user_id, 16, user_id);
  vlr.record_id = record_id;
  vlr.record_length_after_header = record_length_after_header;
  // keep_description only applies to a replaced record; a new record always gets the given or the
  // default description.
  if (!(replaced && keep_description))
  {
    memset(vlr.description, 0, sizeof(vlr.description));
    // At most 31 characters go into the zeroed 32-byte field, so the description stays terminated.
    strncpy(vlr.description, description ? description : default_vlr_description, 31);
  }
  if (record_length_after_header)
  {
    offset_to_point_data += record_length_after_header;
    // From here the header owns data and releases it with free_payload; with a length of 0 the
    // pointer is not kept.
    vlr.data = data;
  }
  else
  {
    vlr.data = nullptr;
  }
  return TRUE;
}

BOOL LASheader::remove_vlr(const char* user_id, const U16 record_id)
{
  const I32 i = find_vlr(user_id, record_id);
  if (i < 0) return FALSE;
  // The record's header and payload are taken out of the offset before the payload is freed.
  offset_to_point_data -= LAS_VLR_HEADER_SIZE + vlrs[i].record_length_after_header;
  free_vlr_payload(&vlrs[i]);
  number_of_variable_length_records--;
  if (number_of_variable_length_records == 0)
  {
    free(vlrs);
    vlrs = nullptr;
  }
  else
  {
    // The last record fills the gap, so order changes: removing B from A, B, C leaves A, C.
    vlrs[i] = vlrs[number_of_variable_length_records];
    LASvlr* shrunk = (LASvlr*)realloc(vlrs, sizeof(LASvlr) * number_of_variable_length_records);
    if (shrunk) vlrs = shrunk;  // a refused shrink keeps the larger block
  }
  return TRUE;
}

BOOL LASheader::add_evlr(const char* user_id, const U16 record_id, const I64 record_length_after_header, U8* data,
                         const BOOL keep_description, const char* description, const BOOL existing_evlr)
{
  // EVLR lengths are I64, beyond the U16 length of a VLR; negative lengths are refused.
  if (user_id == nullptr || record_length_after_header < 0) return FALSE;
  I32 i = -1;
  BOOL replaced = FALSE;
  if (evlrs && number_of_extended_variable_length_records && !existing_evlr)
  {
    for (U32 j = 0; j < number_of_extended_variable_length_records; j++)
    {
      // Uses the same match rule as find_vlr, applied to the EVLR array; existing_evlr skips it.
      if (evlrs[j].record_id == record_id && las_user_id_equals(evlrs[j].user_id, user_id)) { i = (I32)j; break; }
    }
    if (i >= 0)
    {
      replaced = TRUE;
      if (evlrs[i].data == data) evlrs[i].data = nullptr;
      free_evlr_payload(&evlrs[i]);
    }
  }
  if (!replaced)
  {
    const U32 n = (evlrs ? number_of_extended_variable_length_records : 0);
    LASevlr* grown = (LASevlr*)realloc(evlrs, sizeof(LASevlr) * (n + 1));
    if (grown == nullptr) return FALSE;
    evlrs = grown;
    memset((void*)&evlrs[n], 0, sizeof(LASevlr));
    number_of_extended_variable_length_records = n + 1;
    i = (I32)n;
  }
  LASevlr& evlr = evlrs[i];
  evlr.reserved = 0;
  las_copy_text_field(evlr.user_id, 16, user_id);
  evlr.record_id = record_id;
  evlr.record_length_after_header = record_length_after_header;
  if (!(replaced && keep_description))
  {
    memset(evlr.description, 0, sizeof(evlr.description));
    strncpy(evlr.description, description ? description : default_vlr_description, 31);
  }
  evlr.data = record_length_after_header ? data : nullptr;
  return TRUE;
}

BOOL LASheader::remove_evlr(const char* user_id, const U16 record_id)
{
  if (evlrs == nullptr || user_id == nullptr) return FALSE;
  for (U32 i = 0; i < number_of_extended_variable_length_records; i++)
  {
    if (evlrs[i].record_id == record_id && las_user_id_equals(evlrs[i].user_id, user_id))
    {
      free_evlr_payload(&evlrs[i]);
      number_of_extended_variable_length_records--;
      if (number_of_extended_variable_length_records == 0)
      {
        free(evlrs);
        evlrs = nullptr;
      }
      else
      {
        // Same swap with the last entry as in remove_vlr, so EVLR order changes too.
        evlrs[i] = evlrs[number_of_extended_variable_length_records];
        LASevlr* shrunk = (LASevlr*)realloc(evlrs, sizeof(LASevlr) * number_of_extended_variable_length_records);
        if (shrunk) evlrs = shrunk;
      }
      return TRUE;
    }
  }
  return FALSE;
}

void LASheader::set_lasoriginal()
{
  delete vlr_lasoriginal;
  vlr_lasoriginal = new LASvlr_lasoriginal();
  // Headers below 1.4 supply the legacy counts of five returns; 1.4 and later supply the extended
  // counts of fifteen.
  if (version_minor < 4)
  {
    vlr_lasoriginal->number_of_point_records = number_of_point_records;
    for (int i = 0; i < 5; i++) vlr_lasoriginal->number_of_points_by_return[i] = number_of_points_by_return[i];
  }
  else
  {
    vlr_lasoriginal->number_of_point_records = las_point_count(0, extended_number_of_point_records);
    for (int i = 0; i < 15; i++) vlr_lasoriginal->number_of_points_by_return[i] = (I64)extended_number_of_points_by_return[i];
  }
  vlr_lasoriginal->max_x = max_x;
  vlr_lasoriginal->min_x = min_x;
  vlr_lasoriginal->max_y = max_y;
  vlr_lasoriginal->min_y = min_y;
  vlr_lasoriginal->max_z = max_z;
  vlr_lasoriginal->min_z = min_z;
}

void LASheader::set_lastiling(const LASvlr_lastiling& tiling)
{
  // If its own object were handed in, it would be deleted before the copy is made.
  if (vlr_lastiling == &tiling) return;
  delete vlr_lastiling;
  vlr_lastiling = new LASvlr_lastiling(tiling);
}

void LASheader::take_over_from(LASheader* source)
{
  if (source == nullptr || source == this) return;
  // Cleaning first frees everything this header owned before the source's pointers replace it.
  clean();

  LASquantizer::operator=(*source);
  // The attributer is copied, not moved, so both headers end up with their own descriptor arrays.
  copy_attributes_from(*source);

  memcpy(file_signature, source->file_signature, 4);
  file_source_ID = source->file_source_ID;
  global_encoding = source->global_encoding;
  project_ID_GUID_data_1 = source->project_ID_GUID_data_1;
  project_ID_GUID_data_2 = source->project_ID_GUID_data_2;
  project_ID_GUID_data_3 = source->project_ID_GUID_data_3;
  memcpy(project_ID_GUID_data_4, source->project_ID_GUID_data_4, 8);
  version_major = source->version_major;
  version_minor = source->version_minor;
  memcpy(system_identifier, source->system_identifier, 32);
  memcpy(generating_software, source->generating_software, 32);
  file_creation_day = source->file_creation_day;
  file_creation_year = source->file_creation_year;
  header_size = source->header_size;
  offset_to_point_data = source->offset_to_point_data;
  // Counts and offsets are copied unchanged, since the records they describe move across
  // unchanged.
  number_of_variable_length_records = source->number_of_variable_length_records;
  point_data_format = source->point_data_format;
  point_data_record_length = source->point_data_record_length;
  number_of_point_records = source->number_of_point_records;
  memcpy(number_of_points_by_return, source->number_of_points_by_return, sizeof(number_of_points_by_return));
  max_x = source->max_x; min_x = source->min_x;
  max_y = source->max_y; min_y = source->min_y;
  max_z = source->max_z; min_z = source->min_z;
  start_of_waveform_data_packet_record = source->start_of_waveform_data_packet_record;
  start_of_first_extended_variable_length_record = source->start_of_first_extended_variable_length_record;
  number_of_extended_variable_length_records = source->number_of_extended_variable_length_records;
  extended_number_of_point_records = source->extended_number_of_point_records;
  memcpy(extended_number_of_points_by_return, source->extended_number_of_points_by_return, sizeof(extended_number_of_points_by_return));

  user_data_in_header_size = source->user_data_in_header_size;
  // From here the pointers move: this header becomes the owner and the source is emptied below, so
  // nothing is freed twice.
  user_data_in_header = source->user_data_in_header;
  vlrs = source->vlrs;
  evlrs = source->evlrs;
  vlr_geo_keys = source->vlr_geo_keys;                   vlr_geo_keys_length = source->vlr_geo_keys_length;
  vlr_geo_key_entries = source->vlr_geo_key_entries;     vlr_geo_key_entries_length = source->vlr_geo_key_entries_length;
  vlr_geo_double_params = source->vlr_geo_double_params; vlr_geo_double_params_length = source->vlr_geo_double_params_length;
  vlr_geo_ascii_params = source->vlr_geo_ascii_params;   vlr_geo_ascii_params_length = source->vlr_geo_ascii_params_length;
  vlr_geo_ogc_wkt_math = source->vlr_geo_ogc_wkt_math;   vlr_geo_ogc_wkt_math_length = source->vlr_geo_ogc_wkt_math_length;
  vlr_geo_ogc_wkt = source->vlr_geo_ogc_wkt;             vlr_geo_ogc_wkt_length = source->vlr_geo_ogc_wkt_length;
  vlr_classification = source->vlr_classification;       vlr_classification_length = source->vlr_classification_length;
  vlr_wave_packet_descr = source->vlr_wave_packet_descr;
  tarnex = source->tarnex;
  vlr_lastiling = source->vlr_lastiling;
  vlr_lasoriginal = source->vlr_lasoriginal;
  user_data_after_header_size = source->user_data_after_header_size;
  user_data_after_header = source->user_data_after_header;

  // the source keeps none of what moved
  source->header_size = (U16)(source->header_size - source->user_data_in_header_size);
  // The header_size just lowered used this size, so it is cleared only afterwards.
  source->user_data_in_header_size = 0;
  source->user_data_in_header = nullptr;
  source->vlrs = nullptr;
  source->number_of_variable_length_records = 0;
  source->evlrs = nullptr;
  source->number_of_extended_variable_length_records = 0;
  source->start_of_first_extended_variable_length_record = 0;
  source->vlr_geo_keys = nullptr;             source->vlr_geo_keys_length = 0;
  source->vlr_geo_key_entries = nullptr;      source->vlr_geo_key_entries_length = 0;
  source->vlr_geo_double_params = nullptr;    source->vlr_geo_double_params_length = 0;
  source->vlr_geo_ascii_params = nullptr;     source->vlr_geo_ascii_params_length = 0;
  source->vlr_geo_ogc_wkt_math = nullptr;     source->vlr_geo_ogc_wkt_math_length = 0;
  source->vlr_geo_ogc_wkt = nullptr;          source->vlr_geo_ogc_wkt_length = 0;
  source->vlr_classification = nullptr;       source->vlr_classification_length = 0;
  source->vlr_wave_packet_descr = nullptr;
  source->tarnex = nullptr;
  source->vlr_lastiling = nullptr;
  source->vlr_lasoriginal = nullptr;
  source->user_data_after_header_size = 0;
  source->user_data_after_header = nullptr;
  // With no user data or VLRs left, the source's points would start right after its header.
  source->offset_to_point_data = source->header_size;
}
