// The abstract raster reader: delivers the cells of a georeferenced image one
// by one, rows from the top and columns from the left, with up to ten band
// values per cell, and converts between world and raster coordinates.
//
// Use: open (in the derived reader), read_value until it returns FALSE (or
// nrows x ncols times), or read_row nrows times, close, delete.
#ifndef QUORVANE_SRREADER_HPP
#define QUORVANE_SRREADER_HPP

#include "base/mydefs.hpp"

#include <cstddef>
#include <cstring>

#define SRREADER_MAX_BANDS 10

class SRreader
{
public:
  I32 nrows = -1;
  I32 ncols = -1;
  I32 nbits = -1;
  I32 nbands = -1;
  I32 nodata = -9999;
  U8 is_unsigned = 0;
  U8 is_float = 0;
  // TRUE when both rotation terms are 0 (the corners are the image's edges)
  U8 is_axis_aligned = 1;
  F64 llx = -32767.0;
  F64 lly = -32767.0;
  F64 urx = -32767.0;
  F64 ury = -32767.0;
  F64 stepx = -32767.0;
  F64 stepy = -32767.0;
  // the rotation terms of a world file: the first (its second line) and the
  // second (its third line)
  F64 rotation1 = 0.0;
  F64 rotation2 = 0.0;
  I32 flag = 0;
  // the band values of the current cell
  I32 value[SRREADER_MAX_BANDS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  BOOL scale_set = FALSE;
  F64 scale[SRREADER_MAX_BANDS] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  F64 offset[SRREADER_MAX_BANDS] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  // the number of cells delivered, -1 while closed
  I64 r_count = -1;

  // The same scale for every band.
  virtual void set_scale(F64 scale);
  virtual BOOL has_flag() const { return flag != 0; }
  // Advances to the next cell and fills the band values; FALSE after the last.
  virtual BOOL read_value() = 0;
  // Delivers the next ncols cells at once (a whole row when called after
  // whole rows) as samples of 8 or 16 bits: for each cell the low 8 or 16
  // bits of the values of its first `bands` bands (at most SRREADER_MAX_BANDS),
  // one after the other, the cells `cell_samples` samples apart from the
  // start of `samples` on. The samples are 16 bits wide (U16) when `wide` is
  // TRUE, else 8 bits (U8). Counts the cells as read_value does; FALSE when
  // fewer than ncols cells were left or reading failed. The readers deliver
  // whole rows from their strips, tiles or blocks; this base version calls
  // read_value ncols times.
  virtual BOOL read_row(void* samples, I32 bands, I32 cell_samples, BOOL wide);
  virtual BOOL is_nodata() const { return value[0] == nodata; }
  virtual void close(BOOL close_file = TRUE) { (void)close_file; }
  // World x, y (and z, passed on) to column and row, counted so that the
  // centre of the upper-left cell is (0, 0).
  virtual void world_to_raster(const F64 xyz[3], F32 colrowz[3]) const;
  // Column and row to world x, y (the upper-left corner of the cell for whole
  // numbers) and z passed on.
  virtual void raster_to_world(const F32 colrowz[3], F64 xyz[3]) const;
  virtual ~SRreader() {}

protected:
  // Copies `cells` cells of `bands` samples each from src, whose cells are
  // src_step samples apart, to dst, whose cells are dst_step samples apart.
  template <class T>
  static void copy_cells(T* dst, I32 dst_step, const T* src, I32 src_step, I32 cells, I32 bands)
  {
    const size_t n = (size_t)(cells > 0 ? cells : 0);
    if (dst_step == src_step && bands == src_step)
    {
      memcpy(dst, src, n * (size_t)bands * sizeof(T));
    }
    else if (bands == 3)
    {
      for (size_t c = 0; c < n; c++)
      {
        const T* s = src + c * (size_t)src_step;
        T* d = dst + c * (size_t)dst_step;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
    else
    {
      for (size_t c = 0; c < n; c++)
      {
        for (I32 k = 0; k < bands; k++) dst[c * (size_t)dst_step + (size_t)k] = src[c * (size_t)src_step + (size_t)k];
      }
    }
  }

  // At close: warns (naming the reader class) when the cells delivered are
  // not nrows x ncols, unless the reader was closed already; then marks it closed.
  void end_count(const char* reader_name);
};

#endif
