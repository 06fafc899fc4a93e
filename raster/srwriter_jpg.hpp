// JPEG raster writer (grey or RGB) with its .jgw world file and KML overlay,
// written at the header. The compressed bytes go to the C stream through a
// destination manager of its own.
#ifndef QUORVANE_SRWRITER_JPG_HPP
#define QUORVANE_SRWRITER_JPG_HPP

#include "raster/srwriter.hpp"

struct SRjpegState;

class SRwriter_jpg : public SRwriter
{
public:
  SRwriter_jpg() { nodata = 0; }
  BOOL open(FILE* file);
  // quality 10 to 90; other values are refused with a message
  void set_compression_quality(I32 quality);
  I32 get_compression_quality() const { return quality; }
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void write_nodata() override;
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_jpg() override;

private:
  void put_pixel(I32 value);
  void release();
  FILE* file = nullptr;
  SRjpegState* state = nullptr;
  U8* row = nullptr;
  I32 row_pos = 0;
  I32 quality = 85;
};

#endif
