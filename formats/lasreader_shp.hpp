// The points of ESRI shapefiles (".shp") whose shapes are points or
// multipoints, with or without z and m values: every point of every record
// becomes a LAS point. Records are read by their content length, so optional
// m values (absent in many files) and null shapes are passed over exactly.
// Packed files (".gz", ".zip", ".7z", ".rar" after ".shp") are read through
// their decompressor.
#ifndef QUORVANE_LASREADER_SHP_HPP
#define QUORVANE_LASREADER_SHP_HPP

#include "formats/lasreader_foreign.hpp"

#include <vector>

class LASreaderSHP : public LASreaderForeign
{
public:
  LASreaderSHP() : LASreaderForeign(VARIANT_AFTER_OPEN) {}
  ~LASreaderSHP() override {}

  virtual BOOL open(const char* file_name);
  BOOL reopen(const char* file_name) override;
  I32 get_format() const override { return 7; }
  BOOL seek(const I64 p_index) override { (void)p_index; return FALSE; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  BOOL read_point_default() override;

private:
  I32 shape_type = 0;
  std::vector<I32> points;   // quantized X, Y (and Z for types 11 and 18) of the current record
  I32 record_size = 0;       // points of the current record
  I32 record_index = 0;      // next point of the current record to deliver
  // the header of the first record, read by the open for the point estimate
  BOOL record_header_pending = FALSE;
  I32 pending_content_words = 0;
  I32 pending_shape_type = 0;

  BOOL has_z() const { return shape_type == 11 || shape_type == 18; }
  // Reads the next record with points into `points`; FALSE at the end of
  // the file or on a record that cannot be read.
  BOOL read_record();
  BOOL read_record_header(I32* content_words, I32* record_shape_type);
};

typedef LASreaderForeignRescale<LASreaderSHP> LASreaderSHPrescale;
typedef LASreaderForeignReoffset<LASreaderSHP> LASreaderSHPreoffset;
typedef LASreaderForeignRescaleReoffset<LASreaderSHP> LASreaderSHPrescalereoffset;

#endif
