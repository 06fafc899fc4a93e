// ESRI ASCII grid writer.
#ifndef QUORVANE_SRWRITER_ASC_HPP
#define QUORVANE_SRWRITER_ASC_HPP

#include "raster/srwriter.hpp"

class SRwriter_asc : public SRwriter
{
public:
  BOOL open(FILE* file);
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void write_nodata() override;
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_asc() override;

private:
  // Set by open. The destructor closes it only if it is still set when the writer is deleted.
  FILE* file = nullptr;
};

#endif
