// Writer of one CSV line per cell (index, x, y, value). Several writers share
// one file: the opener chains them, the first writes the index and the
// coordinates, every writer its own column.
#ifndef QUORVANE_SRWRITER_CSV_HPP
#define QUORVANE_SRWRITER_CSV_HPP

#include "raster/srwriter.hpp"

class SRwriter_csv : public SRwriter
{
public:
  BOOL open(FILE* file, BOOL header_line, const char* column);
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void write_nodata() override;
  // The first writer of a file plays out the cells of every chained writer,
  // so it must be closed before them.
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_csv() override;
  void set_next(SRwriter_csv* next) { this->next = next; }
  SRwriter_csv* get_next() const { return next; }
  FILE* get_file() const { return file; }

private:
  void line_start();
  FILE* file = nullptr;
  BOOL header_line = FALSE;
  char* column = nullptr;
  SRwriter_csv* next = nullptr;
};

#endif
