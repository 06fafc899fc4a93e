// PLANS-PC DTM grids (".dtm") as points: one point per cell whose value is
// not the no-data value -9999, at the cell's centre, with the value as z.
// The cells are stored column by column from west to east, each column from
// south to north. The file's coordinate system codes become GeoTIFF keys.
#ifndef QUORVANE_LASREADER_DTM_HPP
#define QUORVANE_LASREADER_DTM_HPP

#include "formats/lasreader_raster.hpp"

#include <vector>

class LASreaderDTM : public LASreaderRaster
{
public:
  LASreaderDTM() {}
  ~LASreaderDTM() override {}

  virtual BOOL open(const char* file_name);
  BOOL reopen(const char* file_name) override;
  I32 get_format() const override { return 10; }
  BOOL read_point_default() override;

  // The GeoTIFF keys of the header codes of a DTM file, in ascending key
  // order; messages name unsupported zones.
  static std::vector<LASvlr_key_entry> geo_keys(I16 horizontal_units, I16 vertical_units, I16 coordinate_system,
                                                I16 coordinate_zone, I16 horizontal_datum, I16 vertical_datum);

private:
  F64 xllcenter = 0.0;
  F64 yllcenter = 0.0;
  F32 xdim = 0.0f;
  F32 ydim = 0.0f;
  I16 data_type = -1;

  void reset();
  // Reads the next cell as F32 into *value; FALSE at the end of the file.
  BOOL read_cell(F32* value);
};

typedef LASreaderForeignRescale<LASreaderDTM> LASreaderDTMrescale;
typedef LASreaderForeignReoffset<LASreaderDTM> LASreaderDTMreoffset;
typedef LASreaderForeignRescaleReoffset<LASreaderDTM> LASreaderDTMrescalereoffset;

#endif
