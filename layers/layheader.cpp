/*
 * Writes and reads back the header of a LAY file: 56 bytes of its own (signature, encoding,
 * version, compression, layer count, offset to the layers, four reserved words) followed by a copy
 * of the point file's LAS header. write emits both in one fixed little-endian order;
 * read_and_check reads the same order in three sequential stages (own fields, identity fields of
 * the copy, then the rest of the copy down to the point counts), so each stage expects the stream
 * where the previous one left it. The file-local helpers turn stream failures into FALSE plus a
 * message naming the field. lay_file_name_for derives the LAY path from a point file name, and
 * note_lay_input registers that path as a run input.
 */
#include "layers/layheader.hpp"
#include "platform/runinputs.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{

// Little-endian field reads that report the field by name when the data ends.
template <typename T> BOOL get_field(ByteStreamIn* stream, T* value, const char* name)
{
  // The byte stream signals the end of data by throwing, so any exception here is turned into
  // FALSE. T's size alone picks the read width, which means signed and floating types (I64
  // reserved words, F64 scales) go through the same 8-byte path as U64.
  try
  {
    if (sizeof(T) == 1) *(U8*)value = (U8)stream->get_byte();
    else if (sizeof(T) == 2) stream->get_16bits_le((U8*)value);
    else if (sizeof(T) == 4) stream->get_32bits_le((U8*)value);
    else stream->get_64bits_le((U8*)value);
  }
  catch (...)
  {
    // A null name suppresses the message; the point format bytes read without a name rely on this.
    if (name) fprintf(stderr, "ERROR: reading %s\n", name);
    return FALSE;
  }
  return TRUE;
}

BOOL get_chars(ByteStreamIn* stream, void* bytes, U32 n, const char* name)
{
  try { stream->get_bytes((U8*)bytes, n); }
  catch (...)
  {
    fprintf(stderr, "ERROR: reading %s\n", name);
    return FALSE;
  }
  return TRUE;
}

template <typename T> BOOL put_field(ByteStreamOut* stream, const T value, const char* name)
{
  BOOL ok;
  // The output stream reports failure through its return value rather than an exception, so no try
  // block is needed. Each field's bytes are written little-endian.
  if (sizeof(T) == 1) ok = stream->put_byte((U8)value);
  else if (sizeof(T) == 2) ok = stream->put_16bits_le((const U8*)&value);
  else if (sizeof(T) == 4) ok = stream->put_32bits_le((const U8*)&value);
  else ok = stream->put_64bits_le((const U8*)&value);
  if (!ok) fprintf(stderr, "ERROR: writing %s\n", name);
  return ok;
}

BOOL put_chars(ByteStreamOut* stream, const void* bytes, U32 n, const char* name)
{
  if (stream->put_bytes((const U8*)bytes, n)) return TRUE;
  fprintf(stderr, "ERROR: writing %s\n", name);
  return FALSE;
}

} // namespace

LAYheader::LAYheader()
{
  memcpy(file_signature, "LAYF", 4);
  memcpy(file_encoding, "BIN\n", 4);
  version_major = 0;
  version_minor = 0;
  version_release = 0;
  compression = 0;
  num_layers = 0;
  offset_to_layers = LAY_OFFSET_TO_LAYERS;
  reserved[0] = reserved[1] = reserved[2] = reserved[3] = 0;
}

BOOL LAYheader::write(ByteStreamOut* s, const LASheader* h)
{
  // The copy carries the LAS 1.4 counts from minor version 4 on. The LAY header's 56 bytes plus
  // 220 bytes of legacy copy give 276; 8 more for the extended count and 15 × 8 for the extended
  // returns give 404.
  const BOOL extended = (h->version_minor >= 4);
  offset_to_layers = extended ? LAY_OFFSET_TO_LAYERS_EXTENDED : LAY_OFFSET_TO_LAYERS;
  char name[64];
  // The && chain stops at the first field that fails, so only that field's message is printed
  // before the summary error below.
  BOOL ok = put_chars(s, file_signature, 4, "file_signature") &&
            put_chars(s, file_encoding, 4, "file_encoding") &&
            put_field(s, version_major, "version_major") &&
            put_field(s, version_minor, "version_minor") &&
            put_field(s, version_release, "version_release") &&
            put_field(s, compression, "compression") &&
            put_field(s, num_layers, "num_layers") &&
            put_field(s, offset_to_layers, "offset_to_layers") &&
            put_field(s, reserved[0], "reverved0") &&
            put_field(s, reserved[1], "reverved1") &&
            put_field(s, reserved[2], "reverved2") &&
            put_field(s, reserved[3], "reverved3") &&
            put_field(s, h->file_source_ID, "header->file_source_ID") &&
            put_field(s, h->global_encoding, "header->global_encoding") &&
            put_field(s, h->project_ID_GUID_data_1, "header->project_ID_GUID_data_1") &&
            put_field(s, h->project_ID_GUID_data_2, "header->project_ID_GUID_data_2") &&
            put_field(s, h->project_ID_GUID_data_3, "header->project_ID_GUID_data_3") &&
            put_chars(s, h->project_ID_GUID_data_4, 8, "header->project_ID_GUID_data_4") &&
            put_field(s, h->version_major, "header->version_major") &&
            put_field(s, h->version_minor, "header->version_minor") &&
            put_chars(s, h->system_identifier, 32, "header->system_identifier") &&
            put_chars(s, h->generating_software, 32, "header->generating_software") &&
            put_field(s, h->file_creation_day, "header->file_creation_day") &&
            put_field(s, h->file_creation_year, "header->file_creation_year") &&
            put_field(s, h->header_size, "header->header_size") &&
            put_field(s, h->number_of_variable_length_records, "header->number_of_variable_length_records") &&
            put_field(s, h->point_data_format, "header->point_data_format") &&
            put_field(s, h->point_data_format, "header->point_data_format") &&
            put_field(s, h->point_data_record_length, "header->point_data_record_length") &&
            put_field(s, h->number_of_point_records, "header->number_of_point_records");
  // The by-return loop runs only while everything before it succeeded, keeping the message to a
  // single failing field.
  for (int i = 0; ok && i < 5; i++)
  {
    snprintf(name, sizeof(name), "header->number_of_points_by_return[%d]", i);
    ok = put_field(s, h->number_of_points_by_return[i], name);
  }
  ok = ok && put_field(s, h->x_scale_factor, "header->x_scale_factor") &&
       put_field(s, h->y_scale_factor, "header->y_scale_factor") &&
       put_field(s, h->z_scale_factor, "header->z_scale_factor") &&
       put_field(s, h->x_offset, "header->x_offset") &&
       put_field(s, h->y_offset, "header->y_offset") &&
       put_field(s, h->z_offset, "header->z_offset") &&
       put_field(s, h->max_x, "header->max_x") &&
       put_field(s, h->min_x, "header->min_x") &&
       put_field(s, h->max_y, "header->max_y") &&
       put_field(s, h->min_y, "header->min_y") &&
       put_field(s, h->max_z, "header->max_z") &&
       put_field(s, h->min_z, "header->min_z");
  // The extended block follows the legacy bounds only in a 1.4 copy; read_copy_point_count skips
  // it in the same way, keyed on the copy's own minor version.
  if (ok && extended)
  {
    ok = put_field(s, h->extended_number_of_point_records, "header->extended_number_of_point_records");
    for (int i = 0; ok && i < 15; i++)
    {
      snprintf(name, sizeof(name), "header->extended_number_of_points_by_return[%d]", i);
      ok = put_field(s, h->extended_number_of_points_by_return[i], name);
    }
  }
  if (!ok)
  {
    fprintf(stderr, "ERROR: writing LAY header\n");
    return FALSE;
  }
  return TRUE;
}

// `existing` only changes wording: the zero-layer warning and the field names given for the
// reserved words. Every check is identical for both kinds.
BOOL LAYheader::read_own_fields(ByteStreamIn* s, BOOL existing)
{
  if (!get_chars(s, file_signature, 4, "file signature")) return FALSE;
  if (memcmp(file_signature, "LAYF", 4) != 0)
  {
    fprintf(stderr, "ERROR: wrong file signature '%.4s'\n", file_signature);
    return FALSE;
  }
  if (!get_chars(s, file_encoding, 4, "file encoding")) return FALSE;
  if (memcmp(file_encoding, "BIN\n", 4) != 0)
  {
    fprintf(stderr, "ERROR: unknown file encoding '%.4s'\n", file_encoding);
    return FALSE;
  }
  if (!get_field(s, &version_major, "LAY version major")) return FALSE;
  // Each version field and the compression must be exactly 0; any other value rejects the file
  // before later fields are read.
  if (version_major != 0) { fprintf(stderr, "ERROR: unknown LAY version major %d\n", (I32)version_major); return FALSE; }
  if (!get_field(s, &version_minor, "LAY version minor")) return FALSE;
  if (version_minor != 0) { fprintf(stderr, "ERROR: unknown LAY version minor %d\n", (I32)version_minor); return FALSE; }
  if (!get_field(s, &version_release, "LAY version release")) return FALSE;
  if (version_release != 0) { fprintf(stderr, "ERROR: unknown LAY version release %d\n", (I32)version_release); return FALSE; }
  if (!get_field(s, &compression, "compression")) return FALSE;
  if (compression != 0) { fprintf(stderr, "ERROR: unknown LAY compression %d\n", (I32)compression); return FALSE; }
  if (!get_field(s, &num_layers, "num_layers")) return FALSE;
  // A file with no layers is accepted with a warning, so a freshly written LAY file that has no
  // layers yet can still be opened.
  if (num_layers == 0)
  {
    if (existing) fprintf(stderr, "WARNING: existing LAY file has %u layers\n", num_layers);
    else fprintf(stderr, "WARNING: LAY file with %u layers\n", num_layers);
  }
  if (!get_field(s, &offset_to_layers, "offset_to_layers")) return FALSE;
  // Only a lower bound is enforced: 276 or more passes, so both 276 and 404 are accepted whatever
  // the copy's minor version.
  if (offset_to_layers < LAY_OFFSET_TO_LAYERS)
  {
    fprintf(stderr, "ERROR: LAY file offset to layers of %u smaller than minimum 276\n", offset_to_layers);
    return FALSE;
  }
  const char* reserved_word = existing ? "reverved" : "reserved";
  for (int i = 0; i < 4; i++)
  {
    char name[32];
    snprintf(name, sizeof(name), "%s%d", reserved_word, i);
    if (!get_field(s, &reserved[i], name)) return FALSE;
    // Nonzero reserved words only warn; the file is still accepted.
    if (reserved[i] != 0) fprintf(stderr, "WARNING: unknown LAY %s of %" PRId64 "\n", name, reserved[i]);
  }
  return TRUE;
}

namespace
{

// FALSE with "ERROR: mismatch in header NAME (LAY %d LAS %d)" when a field of
// the LAS header copy differs from the point file's.
BOOL same_in_copy(const char* name, I32 lay, I32 las)
{
  if (lay == las) return TRUE;
  fprintf(stderr, "ERROR: mismatch in header %s (LAY %d LAS %d)\n", name, lay, las);
  return FALSE;
}

// The fields of the LAS header copy that name the point file, from
// file_source_ID to generating_software, compared with the point file's
// header. `copy_minor` receives the copy's minor version.
BOOL check_copy_identity(ByteStreamIn* s, const LASheader* las, BOOL existing, U8* copy_minor)
{
  U16 u16;
  U32 u32;
  U8 u8;
  U8 guid4[8];
  CHAR text[32];
  // Short-circuit order matters: the comparison runs only after a successful read, so u16 is never
  // compared uninitialised.
  if (!get_field(s, &u16, "header_file_source_ID") || !same_in_copy("file_source_ID", u16, las->file_source_ID)) return FALSE;
  if (!get_field(s, &u16, "header_global_encoding")) return FALSE;
  // For the layered reader a global_encoding difference is only a warning. Appending to an
  // existing LAY file requires an exact match.
  if (u16 != las->global_encoding)
  {
    if (existing)
    {
      fprintf(stderr, "ERROR: mismatch in header global_encoding (LAY %d LAS %d)\n", (I32)u16, (I32)las->global_encoding);
      return FALSE;
    }
    fprintf(stderr, "WARNING: mismatch in header global_encoding (LAY %d LAS %d)\n", (I32)u16, (I32)las->global_encoding);
  }
  if (!get_field(s, &u32, "header_project_ID_GUID_data_1")) return FALSE;
  if (u32 != las->project_ID_GUID_data_1)
  {
    fprintf(stderr, "ERROR: mismatch in header project_ID_GUID_data_1 (LAY %u LAS %u)\n", u32, las->project_ID_GUID_data_1);
    return FALSE;
  }
  if (!get_field(s, &u16, "header_project_ID_GUID_data_2")) return FALSE;
  if (!same_in_copy("project_ID_GUID_data_2", u16, las->project_ID_GUID_data_2)) return FALSE;
  if (!get_field(s, &u16, "header_project_ID_GUID_data_3")) return FALSE;
  if (!same_in_copy("project_ID_GUID_data_3", u16, las->project_ID_GUID_data_3)) return FALSE;
  if (!get_chars(s, guid4, 8, "header_project_ID_GUID_data_4")) return FALSE;
  if (memcmp(guid4, las->project_ID_GUID_data_4, 8) != 0)
  {
    fprintf(stderr, "ERROR: mismatch in header project_ID_GUID_data_4 (LAY '%.8s' LAS '%.8s')\n", (const char*)guid4, (const char*)las->project_ID_GUID_data_4);
    return FALSE;
  }
  // Major and minor versions must match exactly, and the minor read here also decides whether the
  // 1.4 counts follow in the copy.
  if (!get_field(s, &u8, "header_version_major") || !same_in_copy("version_major", u8, las->version_major)) return FALSE;
  if (!get_field(s, copy_minor, "header_version_minor") || !same_in_copy("version_minor", *copy_minor, las->version_minor)) return FALSE;
  if (!get_chars(s, text, 32, "header_system_identifier")) return FALSE;
  // The two text fields are compared over all 32 bytes but never reject the file; a difference
  // only warns.
  if (memcmp(text, las->system_identifier, 32) != 0)
    fprintf(stderr, "WARNING: mismatch in header system_identifier (LAY '%.32s' LAS '%.32s')\n", text, las->system_identifier);
  if (!get_chars(s, text, 32, "header_generating_software")) return FALSE;
  if (memcmp(text, las->generating_software, 32) != 0)
    fprintf(stderr, "WARNING: mismatch in header generating_software (LAY '%.32s' LAS '%.32s')\n", text, las->generating_software);
  return TRUE;
}

// The rest of the LAS header copy, from file_creation_day on (with the LAS
// 1.4 counts when the copy's minor version is 4 or more), read past; only
// the number of points is kept: the legacy count, else the extended one.
BOOL read_copy_point_count(ByteStreamIn* s, U8 copy_minor, I64* points)
{
  U16 u16;
  U32 u32;
  U8 u8;
  U64 u64;
  F64 f64;
  // These fields are read only to advance the stream to the counts; their values are discarded.
  if (!get_field(s, &u16, "header_file_creation_day")) return FALSE;
  if (!get_field(s, &u16, "header_file_creation_year")) return FALSE;
  if (!get_field(s, &u16, "header_header_size")) return FALSE;
  if (!get_field(s, &u32, "number_of_variable_length_records")) return FALSE;
  if (!get_field(s, &u8, nullptr)) return FALSE;    // the point format byte, twice
  if (!get_field(s, &u8, nullptr)) return FALSE;
  if (!get_field(s, &u16, "header_point_data_record_length")) return FALSE;
  U32 copy_count;
  if (!get_field(s, &copy_count, "header_number_of_point_records")) return FALSE;
  char name[64];
  for (int i = 0; i < 5; i++)
  {
    snprintf(name, sizeof(name), "header_number_of_points_by_return[%d]", i);
    if (!get_field(s, &u32, name)) return FALSE;
  }
  static const char* const f64_names[12] = {
    "header_x_scale_factor", "header_y_scale_factor", "header_z_scale_factor",
    "header_x_offset", "header_y_offset", "header_z_offset",
    "header_max_x", "header_min_x", "header_max_y", "header_min_y", "header_max_z", "header_min_z"};
  for (int i = 0; i < 12; i++)
  {
    if (!get_field(s, &f64, f64_names[i])) return FALSE;
  }
  // Stays 0 for a copy below minor version 4. For example, a 1.2 copy with 1000 legacy points
  // passes (1000, 0) to las_point_count.
  U64 copy_extended_count = 0;
  if (copy_minor >= 4)
  {
    if (!get_field(s, &copy_extended_count, "header_extended_number_of_point_records")) return FALSE;
    for (int i = 0; i < 15; i++)
    {
      snprintf(name, sizeof(name), "header_extended_number_of_points_by_return[%d]", i);
      if (!get_field(s, &u64, name)) return FALSE;
    }
  }
  *points = las_point_count(copy_count, copy_extended_count);
  return TRUE;
}

} // namespace

BOOL LAYheader::read_and_check(ByteStreamIn* s, const LASheader* las, CheckKind kind, BOOL* extended)
{
  const BOOL existing = (kind == CHECK_EXISTING);
  if (!read_own_fields(s, existing)) return FALSE;
  U8 copy_minor = 0;
  if (!check_copy_identity(s, las, existing, &copy_minor)) return FALSE;
  I64 lay_points = 0;
  if (!read_copy_point_count(s, copy_minor, &lay_points)) return FALSE;
  // the layers hold a value for every point the file had when they were
  // written: a file with another number of points cannot take them
  const I64 las_points = las->get_number_of_point_records();
  // The LAS side comes from get_number_of_point_records, so a count held only in the extended
  // field on either side still compares correctly through las_point_count.
  if (lay_points != las_points)
  {
    fprintf(stderr, "ERROR: mismatch in header number_of_point_records (LAY %" PRId64 " LAS %" PRId64 ")\n", lay_points, las_points);
    return FALSE;
  }
  // *extended is set only on success; on any failure the caller's value is left untouched.
  if (extended) *extended = (copy_minor >= 4);
  return TRUE;
}

std::string lay_file_name_for(const char* file_name, const char* directory)
{
  if (file_name == nullptr) return std::string();
  std::string name;
  const char* base = strrchr(file_name, '/');
  // Only the part after the last '/' is used as the base, and the length test below is made on
  // that base. For example, "/data/a.laz" has the base "a.laz".
  base = (base && base != file_name) ? base + 1 : file_name;
  if (strlen(base) < 3) return std::string();
  // A null or empty directory keeps the whole given path. With "out" as the directory,
  // "/data/a.laz" becomes "out/a.lay"; with "out/" as the directory, no second '/' is added.
  if (directory && directory[0])
  {
    name = std::string(directory);
    if (name.back() != '/') name += '/';
    name += base;
  }
  else
  {
    name = file_name;
  }
  // The last three characters are replaced regardless of which extension they were. "/data/a.laz"
  // without a directory becomes "/data/a.lay".
  name.replace(name.size() - 3, 3, "lay");
  return name;
}

void note_lay_input(const char* file_name, const char* directory)
{
  // A name that is too short yields an empty string, which is passed on as it is; the "if present"
  // call registers the LAY file only when that path exists.
  platform::note_input_file_if_present(lay_file_name_for(file_name, directory).c_str());
}
