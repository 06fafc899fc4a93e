// Splits one raster into square tiles, each written as a raster file of its
// own in the opener's format, named "%s_%03d_%03d.%s" by tile column and tile
// row counted from the south-west. A tile is created on its first cell, so
// tiles without cells are never written.
#ifndef QUORVANE_SRWRITER_TILING_HPP
#define QUORVANE_SRWRITER_TILING_HPP

#include "raster/srwriter.hpp"

#include <string>

class SRwriteOpener;

class SRwriter_tiling : public SRwriter
{
public:
  SRwriter_tiling();
  BOOL open(SRwriteOpener* opener);
  void set_base_name(const char* name);
  void set_tile_size(I32 size) { tile_size = size; }
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void set(I32 row, I32 col, I32 value) override;
  void write_nodata() override;
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_tiling() override;
  I64 get_clipped() const { return clipped; }
  // The name of tile (a, b) of 'base' before the opener's naming (directory,
  // cut, appendix): base_CCC_RRR.format.
  static std::string tile_name(const char* base, I32 a, I32 b, const char* format);

private:
  SRwriter* tile(I32 a, I32 b);
  std::string tile_name(I32 a, I32 b) const;
  // FALSE, after the message, when a tile would replace a file the run
  // reads or has written, or two tiles would be one file
  BOOL tiles_may_be_written();
  void release();
  SRwriteOpener* opener = nullptr;
  char* base_name = nullptr;
  I32 tile_size = -1;
  I32 ntiles_x = 0;
  I32 ntiles_y = 0;
  SRwriter** tiles = nullptr;
  I64 clipped = -1;
};

#endif
