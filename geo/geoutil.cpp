// Small text helpers of the geo library.
#include "geo/geoutil.hpp"
#include "geo/geoprojectionconverter.hpp"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

void geo_describe(CHAR* description, const CHAR* format, ...)
{
  if (description == 0) return;
  va_list args;
  va_start(args, format);
  vsnprintf(description, GEO_DESCRIPTION_SIZE, format, args);
  va_end(args);
}

void geo_copy_bounded(CHAR* field, size_t size, const CHAR* text)
{
  if (size == 0) return;
  if (text == 0) text = "";
  size_t len = strlen(text);
  if (len > size - 1) len = size - 1;
  memcpy(field, text, len);
  field[len] = '\0';
}

BOOL geo_csv_read_line(FILE* file, CHAR* buffer)
{
  return fgets(buffer, 2048, file) != 0;
}

BOOL geo_csv_line_has_code(const CHAR* line, I32 code)
{
  const CHAR* p = line;
  if (*p == '-' || *p == '+') p++;
  if (*p < '0' || *p > '9') return FALSE;
  CHAR* end = 0;
  const long value = strtol(line, &end, 10);
  return end && *end == ',' && value == code;
}

BOOL geo_csv_find_code(FILE* file, I32 code, CHAR* buffer)
{
  // only a piece that starts a line can be the line of a code; the rest of a
  // line longer than the buffer comes in further pieces that are skipped
  BOOL at_line_start = TRUE;
  while (geo_csv_read_line(file, buffer))
  {
    const size_t len = strlen(buffer);
    const BOOL starts_line = at_line_start;
    at_line_start = (len > 0 && buffer[len - 1] == '\n');
    if (starts_line && geo_csv_line_has_code(buffer, code)) return TRUE;
  }
  return FALSE;
}

const CHAR* geo_csv_name(const CHAR* line, CHAR* name, size_t size)
{
  const CHAR* p = strchr(line, ',');
  if (p == 0)
  {
    if (size) name[0] = '\0';
    return line + strlen(line);
  }
  p++;
  const CHAR* start;
  const CHAR* end;
  if (*p == '"')
  {
    start = p + 1;
    end = strchr(start, '"');
    if (end == 0) end = start + strlen(start);
    p = end;
    if (*p == '"') p++;
  }
  else
  {
    start = p;
    end = start;
    while (*end && *end != ',' && *end != '\n' && *end != '\r') end++;
    p = end;
  }
  if (size)
  {
    size_t len = (size_t)(end - start);
    if (len > size - 1) len = size - 1;
    memcpy(name, start, len);
    name[len] = '\0';
  }
  // move past the comma that ends the name column
  while (*p && *p != ',') p++;
  if (*p == ',') p++;
  return p;
}

const CHAR* geo_csv_skip_columns(const CHAR* p, I32 n)
{
  while (n > 0)
  {
    p = strchr(p, ',');
    if (p == 0) return 0;
    p++;
    n--;
  }
  return p;
}
