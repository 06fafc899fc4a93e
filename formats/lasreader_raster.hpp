// What the readers of rasters as points (ASCII grid, BIL, PLANS-PC DTM)
// share: the grid's size and cursor, the no-data value, the counting pass's
// result turned into the header's counts, quantization and bounding box,
// the raster description VLR, and the end-of-file warning.
#ifndef QUORVANE_LASREADER_RASTER_HPP
#define QUORVANE_LASREADER_RASTER_HPP

#include "formats/lasreader_foreign.hpp"

class LASreaderRaster : public LASreaderForeign
{
public:
  LASreaderRaster() : LASreaderForeign(VARIANT_BEFORE_OPEN) {}

  I32 get_ncols() const { return ncols; }
  I32 get_nrows() const { return nrows; }
  BOOL seek(const I64 p_index) override { (void)p_index; return FALSE; }
  ByteStreamIn* get_stream() const override { return nullptr; }

protected:
  I32 ncols = 0;
  I32 nrows = 0;
  I32 col = 0;
  I32 row = 0;
  F32 nodata = -9999.0f;

  // Closes the input and returns the grid, the cursor, the no-data value and
  // the overflow counts to their initial values.
  void reset_grid();
  // The header before the counting pass: point data format 0 with the point
  // laid out for it, the bounding box of the cell centres, the z range open.
  void begin_header(F64 min_x, F64 max_x, F64 min_y, F64 max_y);
  // Widens the z range of the counting pass by a value (min and max each on
  // their own: the first value sets both).
  void count_value(F64 value);
  // The end of the counting pass: the point count into the header, then the
  // default quantization and the requantized bounding box, or, for a raster
  // of no-data values only, the warning "<kind> raster contains only no data
  // values" with a z range of 0 and the cleaned header's quantization.
  void finish_counting(const char* kind);
  // The default quantization of the counted raster (BIL has its own).
  virtual void populate_quantization() { populate_scale_and_offset(); }
  // Adds (or replaces) the raster description VLR.
  BOOL add_raster_vlr(F64 stepx, F64 stepy, F64 llx, F64 lly);
  // "WARNING: end-of-file after ..." with the cursor and the points so far.
  void warn_end_of_file(I64 count) const;
  // Sets the point's coordinates from a cell centre and value.
  void set_point(F64 x, F64 y, F64 z)
  {
    point.X = quantize_x(x);
    point.Y = quantize_y(y);
    point.Z = quantize_z(z);
  }
};

#endif
