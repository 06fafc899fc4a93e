/*
 * Reads an ESRI ASCII grid as points, one point per cell that is not nodata. Opening parses the
 * header keywords until the first line that reads as data, then makes a counting pass over every
 * value, adds the raster VLR and reopens the file. Reopening skips the same number of lines, so
 * the first data line is in the buffer when reading starts. Reading then goes through the values
 * cell by cell, row 0 at the top, and places each cell at its center.
 */
#include "formats/lasreader_asc.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// The keywords of the header, each in the spellings recognised.
enum AscKeyword
{
  ASC_NCOLS,
  ASC_NROWS,
  ASC_XLLCORNER,
  ASC_YLLCORNER,
  ASC_XLLCENTER,
  ASC_YLLCENTER,
  ASC_CELLSIZE,
  ASC_NODATA,
  ASC_NONE
};

const char* const asc_keywords[ASC_NONE][4] = {
  {"ncols", "NCOLS", nullptr, nullptr},
  {"nrows", "NROWS", nullptr, nullptr},
  {"xllcorner", "XLLCORNER", nullptr, nullptr},
  {"yllcorner", "YLLCORNER", nullptr, nullptr},
  {"xllcenter", "XLLCENTER", nullptr, nullptr},
  {"yllcenter", "YLLCENTER", nullptr, nullptr},
  {"cellsize", "CELLSIZE", nullptr, nullptr},
  {"nodata_value", "NODATA_VALUE", "nodata_VALUE", "NODATA_value"},
};

// Keywords are matched anywhere in the line, in table order, so the first keyword found decides
// which value is read.
AscKeyword find_keyword(const char* line)
{
  for (int k = 0; k < ASC_NONE; k++)
    for (int s = 0; s < 4 && asc_keywords[k][s]; s++)
      if (strstr(line, asc_keywords[k][s])) return (AscKeyword)k;
  return ASC_NONE;
}

// Every byte up to and including the space counts as blank, so tabs, carriage returns and newlines
// separate values too.
inline BOOL is_blank(char c) { return (unsigned char)c <= 0x20; }

// Converts the whole token [begin, end) into a finite double.
BOOL convert_token(const char* begin, const char* end, F64* value)
{
  // Tokens of 64 characters or more are rejected, and so are tokens with trailing characters or
  // values that are not finite, such as "inf".
  char buffer[64];
  const size_t length = (size_t)(end - begin);
  if (length == 0 || length >= sizeof(buffer)) return FALSE;
  memcpy(buffer, begin, length);
  buffer[length] = '\0';
  char* stop = nullptr;
  errno = 0;
  const F64 v = strtod(buffer, &stop);
  if (stop != buffer + length || !std::isfinite(v)) return FALSE;
  *value = v;
  return TRUE;
}
} // namespace

LASreaderASC::~LASreaderASC()
{
  reset();
  free(line);
}

void LASreaderASC::reset()
{
  reset_grid();
  header_lines = 0;
  line_number = 0;
  line_pos = 0;
  xllcenter = F64_MAX;
  yllcenter = F64_MAX;
  cellsize = 0.0f;
  if (line) line[0] = '\0';
}

BOOL LASreaderASC::next_line()
{
  if (file == nullptr) return FALSE;
  // getline reuses and grows the one line buffer owned by the reader.
  const ssize_t length = getline(&line, &line_capacity, file);
  if (length < 0)
  {
    if (line) line[0] = '\0';
    return FALSE;
  }
  line_number++;
  // With comma_not_point set, every comma in the line becomes a point before any value is parsed.
  if (comma_not_point)
    for (char* c = line; *c; c++)
      if (*c == ',') *c = '.';
  line_pos = 0;
  while (line[line_pos] && is_blank(line[line_pos])) line_pos++;
  return TRUE;
}

BOOL LASreaderASC::line_used_up() const { return line == nullptr || line[line_pos] == '\0'; }

BOOL LASreaderASC::next_value(F64* value)
{
  const char* begin = line + line_pos;
  size_t end = line_pos;
  while (line[end] && !is_blank(line[end])) end++;
  if (!convert_token(begin, line + end, value))
  {
    fprintf(stderr, "ERROR: '%.*s' in line %" PRId64 " of ASC grid is not a number\n", (int)(end - line_pos), begin, line_number);
    return FALSE;
  }
  line_pos = end;
  while (line[line_pos] && is_blank(line[line_pos])) line_pos++;
  return TRUE;
}

BOOL LASreaderASC::reads_as_data() const
{
  // A line counts as data only if its first min(ncols, 5) tokens are all numbers; for ncols 3,
  // that means three numbers.
  const I32 needed = (ncols < 5) ? ncols : 5;
  const char* c = line + line_pos;
  for (I32 i = 0; i < needed; i++)
  {
    while (*c && is_blank(*c)) c++;
    const char* begin = c;
    while (*c && !is_blank(*c)) c++;
    F64 value;
    if (!convert_token(begin, c, &value)) return FALSE;
  }
  return TRUE;
}

// The header lines up to the first data line, which stays in the line buffer.
BOOL LASreaderASC::read_header(const char* file_name)
{
  F64 xllcorner = F64_MAX;
  F64 yllcorner = F64_MAX;
  while (TRUE)
  {
    if (!next_line())
    {
      fprintf(stderr, "ERROR: was not able to find header\n");
      return FALSE;
    }
    // Every line read is counted, the first data line included; reopen relies on this count.
    header_lines++;
    const AscKeyword keyword = find_keyword(line);
    BOOL ok = TRUE;
    switch (keyword)
    {
    case ASC_NCOLS: ok = (sscanf(line, "%*s %d", &ncols) == 1); break;
    case ASC_NROWS: ok = (sscanf(line, "%*s %d", &nrows) == 1); break;
    case ASC_XLLCORNER: ok = (sscanf(line, "%*s %lf", &xllcorner) == 1); break;
    case ASC_YLLCORNER: ok = (sscanf(line, "%*s %lf", &yllcorner) == 1); break;
    case ASC_XLLCENTER: ok = (sscanf(line, "%*s %lf", &xllcenter) == 1); break;
    case ASC_YLLCENTER: ok = (sscanf(line, "%*s %lf", &yllcenter) == 1); break;
    case ASC_CELLSIZE: ok = (sscanf(line, "%*s %f", &cellsize) == 1); break;
    case ASC_NODATA: ok = (sscanf(line, "%*s %f", &nodata) == 1); break;
    // Until the size, a positive cell size and one complete pair of origin values are all known,
    // lines that match no keyword are skipped.
    case ASC_NONE:
      if (ncols != 0 && nrows != 0 && cellsize > 0.0f &&
          ((xllcorner < F64_MAX && yllcorner < F64_MAX) || (xllcenter < F64_MAX && yllcenter < F64_MAX)))
      {
        if (ncols < 0 || nrows < 0)
        {
          fprintf(stderr, "ERROR: ASC grid '%s' has %d columns and %d rows\n", file_name, ncols, nrows);
          return FALSE;
        }
        if (reads_as_data())
        {
          if (xllcorner < F64_MAX && yllcorner < F64_MAX)
          {
            // A corner origin is moved to the center of the lower-left cell; for xllcorner 100 and
            // cellsize 1, xllcenter becomes 100.5.
            xllcenter = xllcorner + (F64)cellsize * 0.5;
            yllcenter = yllcorner + (F64)cellsize * 0.5;
          }
          return TRUE;
        }
      }
      break;
    }
    if (!ok)
    {
      fprintf(stderr, "ERROR: cannot read the value in line %" PRId64 " of ASC header: '%s'\n", line_number, line);
      return FALSE;
    }
  }
}

BOOL LASreaderASC::open(const char* file_name, BOOL comma_not_point)
{
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  reset();
  this->comma_not_point = comma_not_point;
  if (!open_file(file_name, "r", LAS_FOREIGN_BUFFER_TEXT, TRUE)) return FALSE;
  begin_open("LASreaderASC", file_name);
  if (!read_header(file_name))
  {
    close_file();
    return FALSE;
  }
  // The bounds run from the center of the first cell to the center of the last; for ncols 4,
  // cellsize 2 and xllcenter 100.5, the maximum x is 106.5.
  begin_header(xllcenter, (F64)(ncols - 1) * (F64)cellsize + xllcenter, yllcenter,
               (F64)(nrows - 1) * (F64)cellsize + yllcenter);

  // the counting pass, from the first value of the first data line
  BOOL ok = TRUE;
  for (row = 0; ok && row < nrows; row++)
  {
    for (col = 0; col < ncols; col++)
    {
      if (line_used_up())
      {
        // Blank lines between data lines are skipped; reaching the end of the file before all
        // cells are read ends the counting pass.
        while (next_line() && line_used_up()) {}
        if (line_used_up())
        {
          warn_end_of_file(npoints);
          ok = FALSE;
          break;
        }
      }
      F64 value;
      if (!next_value(&value))
      {
        close_file();
        return FALSE;
      }
      if (!is_nodata(value)) count_value(value);
    }
  }
  close_file();
  finish_counting("ASC");
  // The raster origin given here is the outer corner, half a cell back from the lower-left cell's
  // center.
  if (!add_raster_vlr(cellsize, cellsize, xllcenter - (F64)cellsize * 0.5, yllcenter - (F64)cellsize * 0.5)) return FALSE;
  finish_open();
  return reopen(file_name);
}

BOOL LASreaderASC::reopen(const char* file_name)
{
  if (!open_file(file_name, "r", LAS_FOREIGN_BUFFER_TEXT, TRUE, TRUE)) return FALSE;
  line_number = 0;
  // Reading header_lines lines leaves the last line read, the first data line, in the buffer, with
  // line_pos at its first value.
  for (I32 i = 0; i < header_lines; i++)
  {
    if (!next_line()) break;
  }
  p_count = 0;
  row = 0;
  col = 0;
  return TRUE;
}

BOOL LASreaderASC::read_point_default()
{
  if (p_count >= npoints) return FALSE;
  while (TRUE)
  {
    if (line_used_up())
    {
      while (next_line() && line_used_up()) {}
      if (line_used_up())
      {
        warn_end_of_file(p_count);
        npoints = p_count;
        return FALSE;
      }
    }
    // The row advances only when the next value is about to be read, so a full row does not
    // require reading past its end.
    if (col == ncols)
    {
      col = 0;
      row++;
    }
    F64 value;
    if (!next_value(&value))
    {
      count_read_error();
      npoints = p_count;
      return FALSE;
    }
    if (is_nodata(value))
    {
      col++;
      // Nodata cells are passed over without producing a point; once all counted points have been
      // delivered, the trailing values are not read.
      if (p_count >= npoints) return FALSE;
      continue;
    }
    // Row 0 is the top row of the grid; with nrows 3, row 0 gets y = 2 * cellsize + yllcenter.
    set_point((F64)col * (F64)cellsize + xllcenter, (F64)(nrows - row - 1) * (F64)cellsize + yllcenter, value);
    col++;
    p_count++;
    return TRUE;
  }
}
