/*
 * Helpers that the raster readers share. reset_grid comes before a new open, and begin_header lays
 * out format 0 and the box of the cell centres. count_value is called for each value of the
 * counting pass, then finish_counting fills in the header. The point pass moves the cursor and
 * reports a short file with warn_end_of_file.
 */
#include "formats/lasreader_raster.hpp"

#include "core/lasvlr.hpp"

void LASreaderRaster::reset_grid()
{
  if (file) close_file();
  for (int i = 0; i < 3; i++) overflow_I32[i] = 0;
  ncols = 0;
  nrows = 0;
  col = 0;
  row = 0;
  nodata = -9999.0f;
}

void LASreaderRaster::begin_header(F64 min_x, F64 max_x, F64 min_y, F64 max_y)
{
  header.point_data_format = 0;
  header.point_data_record_length = 20;
  point.init(&header, header.point_data_format, header.point_data_record_length, &header);
  header.min_x = min_x;
  header.max_x = max_x;
  header.min_y = min_y;
  header.max_y = max_y;
  header.min_z = F64_MAX;
  header.max_z = F64_MIN;
  npoints = 0;
}

void LASreaderRaster::count_value(F64 value)
{
  npoints++;
  if (value < header.min_z) header.min_z = value;
  if (value > header.max_z) header.max_z = value;
}

void LASreaderRaster::finish_counting(const char* kind)
{
  header.number_of_point_records = (U32)npoints;
  if (npoints == 0)
  {
    fprintf(stderr, "WARNING: %s raster contains only no data values\n", kind);
    header.min_z = 0.0;
    header.max_z = 0.0;
  }
  else
  {
    populate_quantization();
    populate_bounding_box();
  }
}

BOOL LASreaderRaster::add_raster_vlr(F64 stepx, F64 stepy, F64 llx, F64 lly)
{
  // The VLR takes its grid size from ncols and nrows, so these must be set before the call.
  return LASvlrRasterTNX::add_to_header(&header, ncols, nrows, stepx, stepy, llx, lly);
}

void LASreaderRaster::warn_end_of_file(I64 count) const
{
  fprintf(stderr, "WARNING: end-of-file after %d of %d rows and %d of %d cols. read %" PRId64 " points\n", row, nrows, col,
          ncols, count);
}
