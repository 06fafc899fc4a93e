// The ERDAS IMAGINE image reader, through GDAL's public raster
// API with the HFA driver: single-band and three-band (red, green, blue)
// images, one row of blocks of every band cached, pixels delivered row by
// row from the top.
#ifndef QUORVANE_SRREADER_IMG_HPP
#define QUORVANE_SRREADER_IMG_HPP

#include "raster/srreader.hpp"

#include <cstdlib>
#include <memory>
#include <vector>

class SRreader_img : public SRreader
{
public:
  SRreader_img();
  ~SRreader_img() override;

  BOOL open(const char* file_name);
  BOOL read_value() override;
  BOOL read_row(void* samples, I32 bands, I32 cell_samples, BOOL wide) override;
  void close(BOOL close_file = TRUE) override;

  // the image's pixel type in the ERDAS IMAGINE numbering: 3 unsigned 8-bit,
  // 4 signed 8-bit, 5 unsigned 16-bit, 6 signed 16-bit, 7 unsigned 32-bit,
  // 8 signed 32-bit, 9 32-bit float, 10 64-bit float
  I32 data_type = 0;

private:
  BOOL open_dataset(const char* file_name);
  BOOL read_map_info(const char* file_name);
  BOOL read_pixel_type(const char* file_name);
  BOOL allocate_caches(const char* file_name);
  BOOL load_block_row();
  I32 value_at(const U8* block) const;
  void release();

  void* hfa = nullptr;          // GDALDatasetH
  I32 block_width = 0;
  I32 block_height = 0;
  I32 blocks_per_row = 0;
  I32 block = 0;
  I32 block_row = 0;
  I64 position = 0;
  I32 rows_done = 0;
  I32 sample_bytes = 0;
  // A cached block, from calloc: a fresh large allocation is zero without
  // its pages being touched, so the memory is touched only as blocks are read.
  struct FreeBlock
  {
    void operator()(U8* samples) const { free(samples); }
  };
  using Block = std::unique_ptr<U8[], FreeBlock>;
  // per band (1 or 3), blocks_per_row blocks of one block row
  std::vector<std::vector<Block>> caches;
};

#endif
