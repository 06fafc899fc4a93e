/*
 * Builds the GeoTIFF key directory VLR: it copies the keys, sorts them by key id (stable, so equal
 * ids keep their order), and packs an 8-byte directory header followed by 8 bytes per key into one
 * payload. After the header accepts the VLR, the header's geo key fields are pointed into that
 * payload.
 */
#include "formats/lasgeokeys_foreign.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

BOOL add_geo_key_directory(LASheader* header, const LASvlr_key_entry* keys, U16 number_of_keys, const char* description)
{
  std::vector<LASvlr_key_entry> sorted(keys, keys + number_of_keys);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const LASvlr_key_entry& a, const LASvlr_key_entry& b) { return a.key_id < b.key_id; });
  // The length is 8 bytes of directory plus 8 bytes per key; three keys give 32.
  const U16 length = (U16)(8 + 8 * number_of_keys);
  U8* payload = LASheader::alloc_payload(length);
  if (payload == nullptr) return FALSE;
  LASvlr_geo_keys directory = {1, 1, 0, number_of_keys};
  memcpy(payload, &directory, 8);
  if (number_of_keys) memcpy(payload + 8, sorted.data(), 8 * (size_t)number_of_keys);
  if (!header->add_vlr(LASF_PROJECTION_USER_ID, GEO_KEY_DIRECTORY_RECORD_ID, length, payload, FALSE, description))
  {
    // When add_vlr fails, the payload is freed here.
    LASheader::free_payload(payload);
    return FALSE;
  }
  // The header's fields point into the same payload that was handed to add_vlr.
  header->vlr_geo_keys = (LASvlr_geo_keys*)payload;
  header->vlr_geo_keys_length = length;
  header->vlr_geo_key_entries = (LASvlr_key_entry*)(payload + 8);
  header->vlr_geo_key_entries_length = length - 8;
  return TRUE;
}
