// The GeoTIFF image reader: opens the image through libgeotiff's
// XTIFF functions, takes the georeference from the tie point and pixel scale
// tags (or a world file beside the image) and delivers the pixels row by row
// from the top, whatever the layout: strips or tiles, one plane or separate
// planes, YCbCr images through libtiff's RGBA interface.
#ifndef QUORVANE_SRREADER_TIF_HPP
#define QUORVANE_SRREADER_TIF_HPP

#include "raster/srreader.hpp"

#include <cstddef>

class SRreader_tif : public SRreader
{
public:
  SRreader_tif();
  ~SRreader_tif() override;

  BOOL open(const char* file_name);
  BOOL read_value() override;
  BOOL read_row(void* samples, I32 bands, I32 cell_samples, BOOL wide) override;
  void close(BOOL close_file = TRUE) override;

  // TRUE once a libtiff read of a strip or tile failed (the pixels of that
  // block are not trustworthy; read_value returns FALSE from then on).
  BOOL read_failed() const { return failed; }

  F32 nodata_float = -32767.0f;

private:
  BOOL open_file(const char* file_name);
  BOOL read_size_tags();
  void read_nodata_tag();
  BOOL read_layout_tags();
  BOOL supported_bits() const;
  BOOL block_tables_complete(const char* file_name) const;
  BOOL counts_follow_from_layout(U64 blocks) const;
  BOOL computed_blocks_inside_file(const char* file_name) const;
  BOOL uncompressed_strips_inside_file(U64 blocks, const char* file_name) const;
  BOOL prepare_rows(const char* file_name);
  BOOL read_block();
  BOOL block_absent(U32 block) const;
  BOOL read_strip_rows(I32 n);
  BOOL read_tile_row(I32 n);
  I32 sample(size_t index) const;
  BOOL georeference_from_tags(BOOL* corrupt);
  BOOL georeference_from_world_file(const char* file_name);
  void release();

  void* tiff = nullptr;           // TIFF*
  void* gtif = nullptr;           // GTIF*
  I64 position = 0;               // current pixel in the row buffer
  I32 row = 0;                    // image rows entered so far
  BOOL ycbcr = FALSE;
  BOOL separate_planes = FALSE;
  BOOL tiled = FALSE;
  I32 tile_width = -1;
  I32 tile_length = -1;
  I32 rows_per_strip = -1;
  I32 block_rows = 0;             // rows per strip or tile length, within [1, nrows]
  I32 samples = 0;                // samples of a pixel in the row buffer (4 for YCbCr)
  I32 sample_bytes = 0;
  I32 sample_format = 1;          // 1 unsigned, 2 signed, 3 floating point
  size_t row_pixels_bytes = 0;    // bytes of one image row in the row buffer
  U8* row_buffer = nullptr;
  size_t row_buffer_size = 0;
  BOOL failed = FALSE;
};

#endif
