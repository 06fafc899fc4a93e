// 32-bit float grid writer with its .hdr text header and .prj file.
#ifndef QUORVANE_SRWRITER_FLT_HPP
#define QUORVANE_SRWRITER_FLT_HPP

#include "raster/srwriter.hpp"

class SRwriter_flt : public SRwriter
{
public:
  BOOL open(FILE* file);
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void write_nodata() override;
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_flt() override;

private:
  FILE* file = nullptr;
};

#endif
