// QFIT files (".qi"): airborne laser altimetry records of 40, 48 or 56 bytes
// in either byte order, delivered as points of format 1 in geographic
// coordinates (WGS 84, ellipsoidal heights), with scan azimuth, pitch, roll
// and (48-byte records) the pulse width kept in extra-bytes attributes.
#ifndef QUORVANE_LASREADER_QFIT_HPP
#define QUORVANE_LASREADER_QFIT_HPP

#include "formats/lasreader_foreign.hpp"

class LASreaderQFIT : public LASreaderForeign
{
public:
  LASreaderQFIT() : LASreaderForeign(VARIANT_AFTER_OPEN_CONVERT) {}
  ~LASreaderQFIT() override;

  BOOL open(const char* file_name);
  virtual BOOL open(ByteStreamIn* stream);
  BOOL reopen(const char* file_name) override;
  I32 get_format() const override { return 4; }
  BOOL seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return stream; }
  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;

  I32 get_record_size() const { return record_size; }
  BOOL is_big_endian() const { return swap; }

private:
  ByteStreamIn* stream = nullptr;
  I32 record_size = 0;
  BOOL swap = FALSE;        // the file is big-endian
  I64 offset = 0;           // position of the first record
  U8 buffer[56];
  I32 scan_azimuth_start = -1;
  I32 pitch_start = -1;
  I32 roll_start = -1;
  I32 pulse_width_start = -1;
  BOOL end_reached = FALSE; // a pass reached the end: the bounding box is complete

  I32 word(I32 index) const;
  BOOL read_word(I32* value);
  BOOL add_attributes();
};

typedef LASreaderForeignRescale<LASreaderQFIT> LASreaderQFITrescale;
typedef LASreaderForeignReoffset<LASreaderQFIT> LASreaderQFITreoffset;
typedef LASreaderForeignRescaleReoffset<LASreaderQFIT> LASreaderQFITrescalereoffset;

#endif
