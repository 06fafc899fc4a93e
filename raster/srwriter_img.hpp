// ERDAS IMAGINE raster writer: 64 x 64 blocks through GDAL's IMAGINE driver,
// georeference and projection from the raster and its converter; a .prj file
// at close.
#ifndef QUORVANE_SRWRITER_IMG_HPP
#define QUORVANE_SRWRITER_IMG_HPP

#include "raster/srwriter.hpp"

class SRwriter_img : public SRwriter
{
public:
  SRwriter_img() { nodata = 0; }
  BOOL open(const char* file_name);
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void write_nodata() override;
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_img() override;
  I32 get_block_rows_written() const { return block_rows_written; }

private:
  void store(I32 band, I64 position, I64 value, F64 float_value, BOOL as_float);
  void advance();
  void release();
  char* img_file_name = nullptr;
  void* dataset = nullptr;  // GDALDatasetH
  I32 data_type = 0;        // GDALDataType
  I32 sample_bytes = 0;
  I32 block_columns = 0;
  U8* blocks = nullptr;     // one block row: block_columns x nbands planes of 64 x 64 samples
  I32 block_rows_written = 0;
  BOOL write_failed = FALSE;
};

#endif
