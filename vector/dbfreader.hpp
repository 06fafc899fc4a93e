// Reader of the attribute table (dBase .dbf) beside a shapefile: the field
// descriptors once, then one record at a time, sequentially or by seeking.
#ifndef QUORVANE_DBFREADER_HPP
#define QUORVANE_DBFREADER_HPP

#include "base/mydefs.hpp"

#include <cstdio>
#include <string>
#include <vector>

class DBFreader
{
public:
  DBFreader() = default;
  ~DBFreader() { close(); }
  DBFreader(const DBFreader&) = delete;
  DBFreader& operator=(const DBFreader&) = delete;

  // Opens the table of a shapefile: "X.shp" gives "X.dbf" (or "X.DBF" for
  // "X.SHP"; the other case is tried when the first is missing).
  BOOL open(const char* shapefile_name);
  BOOL add_field(const char* name, U8 length, U8 type);
  BOOL is_string_field(I32 index) const;
  BOOL is_integer_field(I32 index) const;
  I32 find_string_field(const char* name) const;
  I32 find_integer_field(const char* name) const;
  // Loads record number record (from 1) into the value buffers. FALSE when
  // the record lies beyond the end of the table or cannot be read whole.
  BOOL seek_record(I32 record);
  BOOL get_string(I32 index, const char** string) const;
  BOOL get_integer(I32 index, I32* integer) const;
  void close();

  I32 get_field_count() const { return field_count; }
  I32 get_record_length() const { return record_length; }
  I32 get_current_record() const { return current_record; }

  BOOL skip_leading_blanks = TRUE;

private:
  BOOL read_record();

  FILE* file = nullptr;
  std::vector<std::string> field_names;      // at most 10 characters each
  std::vector<U8> field_lengths;
  std::vector<U8> field_types;
  std::vector<std::vector<char>> values;     // length + 1 bytes each, always terminated
  U16 header_length = 0;
  I32 current_record = -1;
  I32 field_count = 0;
  I32 record_length = 0;
};

#endif
