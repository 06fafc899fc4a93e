// ESRI ASCII grids (".asc") as points: one point per cell that holds a value
// other than the no-data value, at the cell's centre, with the value as z.
// The open reads the whole grid once to count the points and find the range
// of the values, then the grid is read again as points are asked for.
#ifndef QUORVANE_LASREADER_ASC_HPP
#define QUORVANE_LASREADER_ASC_HPP

#include "formats/lasreader_raster.hpp"

class LASreaderASC : public LASreaderRaster
{
public:
  LASreaderASC() {}
  ~LASreaderASC() override;

  // With comma_not_point every comma of the file is read as a decimal point.
  virtual BOOL open(const char* file_name, BOOL comma_not_point = FALSE);
  BOOL reopen(const char* file_name) override;
  I32 get_format() const override { return 9; }
  BOOL read_point_default() override;

private:
  BOOL comma_not_point = FALSE;
  char* line = nullptr;      // the current line (getline's buffer)
  size_t line_capacity = 0;
  I64 line_number = 0;       // 1-based number of the current line in the file
  I32 header_lines = 0;      // lines up to and including the first data line
  size_t line_pos = 0;       // next character of the line to parse
  F64 xllcenter = F64_MAX;
  F64 yllcenter = F64_MAX;
  F32 cellsize = 0.0f;

  void reset();
  // Reads the next line (commas replaced when asked); FALSE at the end.
  BOOL next_line();
  BOOL line_used_up() const;
  // Parses the value at line_pos; FALSE (after an ERROR naming the line) for
  // a token that is not a number.
  BOOL next_value(F64* value);
  BOOL is_nodata(F64 value) const { return !(value != value) && (F32)value == nodata; }
  // The first data line converts at least min(ncols, 5) numbers.
  BOOL reads_as_data() const;
  BOOL read_header(const char* file_name);
};

typedef LASreaderForeignRescale<LASreaderASC> LASreaderASCrescale;
typedef LASreaderForeignReoffset<LASreaderASC> LASreaderASCreoffset;
typedef LASreaderForeignRescaleReoffset<LASreaderASC> LASreaderASCrescalereoffset;

#endif
