// BIL rasters (".bil") as points: one point per cell of band 1 whose value
// differs from the no-data value, at the cell's centre, with the value as z.
// The layout comes from the header file beside the raster (".hdr"), the
// georeference from it or from a world file (".blw"). The open reads the
// raster once to count the points and find the range of the values.
#ifndef QUORVANE_LASREADER_BIL_HPP
#define QUORVANE_LASREADER_BIL_HPP

#include "formats/lasreader_raster.hpp"

#include <string>
#include <vector>

class LASreaderBIL : public LASreaderRaster
{
public:
  LASreaderBIL() {}
  ~LASreaderBIL() override {}

  virtual BOOL open(const char* file_name);
  BOOL reopen(const char* file_name) override;
  // The files beside the raster that open reads (its header and world file,
  // each in the spelling it is opened by): inputs of the run as much as the
  // raster. Nothing for a name the reader refuses.
  static std::vector<std::string> side_files_read(const char* file_name);
  I32 get_format() const override { return 10; }
  BOOL read_point_default() override;

private:
  I32 nbands = 0;
  I32 nbits = 0;
  I32 skipbytes = 0;
  I64 bandrowbytes = 0;    // 0 until read: then the packed size of a band's row
  I64 totalrowbytes = 0;   // 0 until read: then all bands' rows
  F64 ulxcenter = F64_MAX;
  F64 ulycenter = F64_MAX;
  F32 xdim = 0.0f;
  F32 ydim = 0.0f;
  BOOL floating = FALSE;
  BOOL is_signed = FALSE;
  BOOL is_unsigned = FALSE;  // "unsignedint" given: 32-bit cells are U32
  BOOL big_endian = FALSE;
  enum Layout { LAYOUT_BIL, LAYOUT_BIP, LAYOUT_BSQ } layout = LAYOUT_BIL;

  // the rows of the raster as they are read
  I32 cell_bytes = 0;      // bytes of one value
  I64 cell_stride = 0;     // bytes from one value of band 1 to the next
  I64 row_stride = 0;      // bytes from one row of band 1 to the next
  std::vector<U8> row_buffer;
  I32 row_cells = 0;       // complete cells of the row in the buffer
  I32 buffered_row = -1;   // the row in the buffer

  void reset();
  BOOL read_hdr(const std::string& base);
  BOOL read_blw(const std::string& base);
  // Checks the cell encoding and the layout and derives the strides.
  BOOL setup_layout(const char* file_name);
  // Positions the raster file at its first cell.
  BOOL skip_to_data();
  // Reads the next row of band 1 into the buffer; FALSE when not one cell of it is there.
  BOOL read_row();
  F32 cell_value(I32 c) const;
  void populate_quantization() override;
};

typedef LASreaderForeignRescale<LASreaderBIL> LASreaderBILrescale;
typedef LASreaderForeignReoffset<LASreaderBIL> LASreaderBILreoffset;
typedef LASreaderForeignRescaleReoffset<LASreaderBIL> LASreaderBILrescalereoffset;

#endif
