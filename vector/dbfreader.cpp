/*
 * Reads the attribute table that sits beside a shapefile. open finds the .dbf or .DBF file next to
 * the given name. It reads the 32-byte header and one 32-byte descriptor per field, and rejects a
 * descriptor list that does not end in 0x0D. seek_record loads a 1-based record into one buffer
 * per field, seeking only when the record is not the next in order. get_string and get_integer
 * then read those buffers by field index. close resets all state, and open calls it first.
 */
#include "vector/dbfreader.hpp"
#include "platform/platform.hpp"

#include <cstdlib>
#include <cstring>

BOOL DBFreader::open(const char* shapefile_name)
{
  close();
  const size_t length = shapefile_name ? strlen(shapefile_name) : 0;
  // Shorter names, or names without a dot before a three-character extension, are rejected,
  // because the extension is swapped in place.
  if (length < 4 || shapefile_name[length - 4] != '.')
  {
    fprintf(stderr, "ERROR: invalid file name '%s' for DBF file\n", shapefile_name ? shapefile_name : "");
    return FALSE;
  }
  // the case of the shapefile's extension first, then the other one
  const BOOL upper = (shapefile_name[length - 3] == 'S');
  // The stem keeps the dot: "roads.shp" gives "roads." followed by "dbf".
  const std::string stem(shapefile_name, length - 3);
  file = fopen((stem + (upper ? "DBF" : "dbf")).c_str(), "rb");
  if (file == nullptr) file = fopen((stem + (upper ? "dbf" : "DBF")).c_str(), "rb");
  if (file == nullptr) return FALSE;

  U8 header[32];
  if (fread(header, 1, 32, file) != 32)
  {
    close();
    return FALSE;
  }
  // The header length is little-endian in bytes 8-9. It covers the header, the descriptors and the
  // terminator byte, so 97 gives (97 - 33) / 32 = 2 fields.
  header_length = (U16)(header[8] | (header[9] << 8));
  const I32 descriptors = ((I32)header_length - 33) / 32;
  for (I32 i = 0; i < descriptors; i++)
  {
    U8 descriptor[32];
    if (fread(descriptor, 1, 32, file) != 32)
    {
      close();
      return FALSE;
    }
    char name[11];
    // The name takes at most 10 characters, ending early at a NUL. Byte 16 holds the width and
    // byte 11 the type.
    snprintf(name, sizeof(name), "%.10s", (const char*)descriptor);
    if (!add_field(name, descriptor[16], descriptor[11]))
    {
      close();
      return FALSE;
    }
  }
  if (fgetc(file) != 0x0D)
  {
    close();
    return FALSE;
  }
  current_record = 0;
  return TRUE;
}

BOOL DBFreader::add_field(const char* name, U8 length, U8 type)
{
  char copy[11];
  snprintf(copy, sizeof(copy), "%.10s", name);
  field_names.push_back(copy);
  field_lengths.push_back(length);
  field_types.push_back(type);
  // The extra byte lets read_record NUL-terminate a value that fills its full width.
  values.emplace_back((size_t)length + 1, '\0');
  // This is the sum of the field widths only; seek_record adds the deletion-flag byte per record.
  record_length += length;
  field_count++;
  return TRUE;
}

BOOL DBFreader::is_string_field(I32 index) const
{
  return index >= 0 && index < field_count && field_types[index] == 'C';
}

BOOL DBFreader::is_integer_field(I32 index) const
{
  return index >= 0 && index < field_count && field_types[index] == 'N';
}

I32 DBFreader::find_string_field(const char* name) const
{
  for (I32 i = 0; i < field_count; i++)
    if (field_types[i] == 'C' && strncmp(field_names[i].c_str(), name, 10) == 0) return i;
  return -1;
}

I32 DBFreader::find_integer_field(const char* name) const
{
  for (I32 i = 0; i < field_count; i++)
    if (field_types[i] == 'N' && strncmp(field_names[i].c_str(), name, 10) == 0) return i;
  return -1;
}

// One record where the file stands: the deletion flag (not examined), then
// every field. A short read leaves no record loaded.
BOOL DBFreader::read_record()
{
  if (fgetc(file) == EOF) return FALSE;
  for (I32 i = 0; i < field_count; i++)
  {
    std::vector<char>& v = values[i];
    if (fread(v.data(), 1, field_lengths[i], file) != field_lengths[i]) return FALSE;
    v[field_lengths[i]] = '\0';
  }
  return TRUE;
}

BOOL DBFreader::seek_record(I32 record)
{
  if (file == nullptr || record < 1) return FALSE;
  // A successful read leaves the file at the next record, so sequential loads need no seek. After
  // open, record 1 follows the terminator directly.
  if (record == current_record) return TRUE;
  if (record != current_record + 1)
  {
    // For example, with a header of 97 and fields totalling 20 bytes, record 3 starts at 97 + 2 *
    // 21 = 139.
    const I64 position = (I64)header_length + (I64)(record - 1) * ((I64)record_length + 1);
    if (!platform::fseek64(file, position, SEEK_SET)) return FALSE;
  }
  if (!read_record())
  {
    // the buffers hold a broken record: the next load must seek again
    current_record = -2;
    return FALSE;
  }
  current_record = record;
  return TRUE;
}

BOOL DBFreader::get_string(I32 index, const char** string) const
{
  if (string == nullptr)
  {
    fprintf(stderr, "ERROR: string pointer is zero\n");
    return FALSE;
  }
  if (index < 0 || index >= field_count)
  {
    fprintf(stderr, "ERROR: index %d out of bounds\n", index);
    return FALSE;
  }
  if (field_types[index] != 'C')
  {
    fprintf(stderr, "ERROR: indexed string field %d has wrong type '%c'\n", index, field_types[index]);
    return FALSE;
  }
  const char* s = values[index].data();
  // Only leading spaces are skipped. The pointer refers to the record buffer and changes meaning
  // when the next record loads.
  if (skip_leading_blanks)
    while (*s == ' ') s++;
  *string = s;
  return TRUE;
}

// atoi skips leading whitespace and stops at the first non-digit, so a blank field yields 0.
BOOL DBFreader::get_integer(I32 index, I32* integer) const
{
  if (integer == nullptr)
  {
    fprintf(stderr, "ERROR: integer pointer is zero\n");
    return FALSE;
  }
  if (index < 0 || index >= field_count)
  {
    fprintf(stderr, "ERROR: index %d out of bounds\n", index);
    return FALSE;
  }
  if (field_types[index] != 'N')
  {
    fprintf(stderr, "ERROR: indexed integer field %d has wrong type '%c'\n", index, field_types[index]);
    return FALSE;
  }
  *integer = atoi(values[index].data());
  return TRUE;
}

void DBFreader::close()
{
  if (file) fclose(file);
  file = nullptr;
  field_names.clear();
  field_lengths.clear();
  field_types.clear();
  values.clear();
  field_count = 0;
  record_length = 0;
  header_length = 0;
  current_record = -1;
}
