// Band-interleaved raster writer with its .hdr text header, .blw world file
// and .prj projection file.
#ifndef QUORVANE_SRWRITER_BIL_HPP
#define QUORVANE_SRWRITER_BIL_HPP

#include "raster/srwriter.hpp"

class SRwriter_bil : public SRwriter
{
public:
  BOOL open(FILE* file);
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void write_nodata() override;
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_bil() override;

private:
  BOOL write_hdr();
  FILE* file = nullptr;
};

#endif
