// PNG raster writer (grey with alpha, or RGB with alpha) with its .pgw world
// file and KML overlay, written at the header.
#ifndef QUORVANE_SRWRITER_PNG_HPP
#define QUORVANE_SRWRITER_PNG_HPP

#include "raster/srwriter.hpp"

class SRwriter_png : public SRwriter
{
public:
  SRwriter_png() { nodata = 0; }
  BOOL open(FILE* file);
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void write_nodata() override;
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_png() override;

private:
  void put_pixel(I32 value, BOOL transparent);
  void release();
  FILE* file = nullptr;
  void* png = nullptr;   // png_structp
  void* info = nullptr;  // png_infop
  U8* row = nullptr;
  I32 row_pos = 0;
};

#endif
