// PLANS-PC binary DTM writer: a 200-byte header, then the values column by
// column from west to east, each column from south to north.
#ifndef QUORVANE_SRWRITER_DTM_HPP
#define QUORVANE_SRWRITER_DTM_HPP

#include "raster/srwriter.hpp"

class SRwriter_dtm : public SRwriter
{
public:
  BOOL open(FILE* file);
  BOOL write_header() override;
  void write_raster(I32 value) override;
  // stores the cell transposed: the buffer's rows are the raster's columns
  void set(I32 row, I32 col, I32 value) override;
  void buffer_cell(I32 row, I32 col, I32* buffer_row, I32* buffer_col) const override;
  void write_nodata() override;
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_dtm() override;
  // value type of the header: 0 two-byte integers, 1 four-byte integers,
  // 2 four-byte floats; the values written follow it
  I16 get_value_type() const { return value_type; }

private:
  FILE* file = nullptr;
  F64 min_value = 2e+307;
  F64 max_value = -2e+307;
  I16 value_type = 0;
};

#endif
