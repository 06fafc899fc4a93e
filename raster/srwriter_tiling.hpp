// Splits one raster into square tiles, each written as a raster file of its
// own in the opener's format, named "%s_%03d_%03d.%s" by tile column and tile
// row counted from the south-west. A tile begins with its first cell and is
// written when the raster closes, one file at a time, so tiles without cells
// are never written and the files open at a time do not grow with the tiles.
#ifndef QUORVANE_SRWRITER_TILING_HPP
#define QUORVANE_SRWRITER_TILING_HPP

#include "raster/srwriter.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

class SRwriteOpener;

class SRwriter_tiling : public SRwriter
{
public:
  // the largest tile size: every tile spills its cells through a simple
  // buffer, which holds at most 65536 rows and columns
  static const I32 MAX_TILE_SIZE = 65536;
  // the tile size a tiling writes with: the one asked for, 1024 when none
  static I32 tile_size_for(I32 asked) { return asked > 0 ? asked : 1024; }
  SRwriter_tiling();
  BOOL open(SRwriteOpener* opener);
  void set_base_name(const char* name);
  void set_tile_size(I32 size) { tile_size = size; }
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void set(I32 row, I32 col, I32 value) override;
  void add_clipped(I64 cells) override { if (started) clipped += cells; }
  void write_nodata() override;
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_tiling() override;
  I64 get_clipped() const { return clipped; }
  // The name of tile (a, b) of 'base' before the opener's naming (directory,
  // cut, appendix): base_CCC_RRR.format.
  static std::string tile_name(const char* base, I32 a, I32 b, const char* format);
  // The files of tile (a, b) of 'base' as 'opener' names them (its format,
  // directory, appendix and cut): the tile, then its side files. FALSE,
  // after the message, when the cut leaves the tile no name.
  static BOOL tile_file_names(SRwriteOpener* opener, const char* base, I32 a, I32 b, std::vector<std::string>* names);
  // The tiles of a raster of ntiles_x x ntiles_y tiles of 'base' whose files
  // may be files of the run or of one another, as a + ntiles_x * b in the
  // order of writing (row by row from the south): those of which a file (the
  // tile or a side file) exists in the tiles' folder, or has one of the
  // absolute 'paths' (of files the run reads or writes and that may not
  // exist yet), and the tile whose name a symbolic link named like a tile
  // leads to. Every other tile is a name of its own that replaces nothing:
  // the cost follows the files there are, not the tiles the extent could
  // hold. A folder that exists but cannot be listed gives every tile of the
  // extent. A cut that reaches into the tile numbers makes names that repeat:
  // then every tile up to the first repeated name. FALSE, after the message,
  // when the cut leaves a tile no name.
  static BOOL tiles_to_check(SRwriteOpener* opener, const char* base, I32 ntiles_x, I32 ntiles_y,
                             const std::vector<std::string>& paths, std::vector<I64>* tiles);
  // The files in the tiles' folder that are files of some tile of 'base'
  // whose column is below max_x and row below max_y, the numbers written with
  // as many digits as they take, and for which 'pick' holds: for a raster
  // whose extent shows only once its points are read, whose tiles cannot be
  // planned one by one. Each name found there is matched against the names
  // the tiles take for every count of digits (also where a cut reaches into
  // the numbers), so the cost follows the files in the folder, not the tiles
  // an extent could hold. A folder that cannot be listed gives none. FALSE,
  // after the message, when the cut leaves a tile no name.
  static BOOL existing_tile_files(SRwriteOpener* opener, const char* base, I32 max_x, I32 max_y,
                                  const std::function<bool(const std::string&)>& pick, std::vector<std::string>* names);

private:
  SRbufferSimple* tile(I32 a, I32 b);
  SRwriter* open_tile(I32 a, I32 b, SRbufferSimple* buffer);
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
  // the cells of the tiles begun so far by a + ntiles_x * b (memory follows
  // the tiles written, not those the raster could hold), and the last one
  // looked up
  std::map<I64, SRbufferSimple*> tiles;
  BOOL started = FALSE;  // between write_header and close
  I64 last_index = -1;
  SRbufferSimple* last_tile = nullptr;
  I64 clipped = -1;
};

#endif
