// The writer of QFIT files of airborne laser altimetry: two header records,
// then one record of 40, 48 or 56 bytes per point holding little-endian I32
// words (time in milliseconds, latitude and longitude in micro-degrees,
// elevation in millimetres, intensity, scan azimuth, pitch, roll, pulse width).
#ifndef QUORVANE_LASWRITER_QFIT_HPP
#define QUORVANE_LASWRITER_QFIT_HPP

#include "core/laswriter.hpp"
#include "output/outputstream.hpp"

#include <cstdio>

class ByteStreamOut;

class LASwriterQFIT : public LASwriter
{
public:
  LASwriterQFIT();
  ~LASwriterQFIT() override;

  // record_length 40, 48 or 56; 0 chooses 48 when the header has a "pulse
  // width" attribute and 40 otherwise.
  BOOL open(const char* file_name, const LASheader* header, I32 record_length = 0, U32 io_buffer_size = 65536);
  BOOL open(FILE* file, const LASheader* header, I32 record_length = 0);

  BOOL write_point(const LASpoint* point) override;
  BOOL chunk() override { return FALSE; }
  BOOL update_header(const LASheader*, BOOL = FALSE, BOOL = FALSE) override { return TRUE; }
  // The bytes written; 0 when finishing the output failed.
  I64 close(BOOL update_npoints = TRUE) override;

  I32 get_record_length() const { return record_length; }

private:
  BOOL open_stream(ByteStreamOut* stream, const LASheader* header, I32 record_length);
  I32 attribute_i32(const LASpoint* point, I32 start) const;

  BinaryPointOutput output;
  I32 record_length;
  I32 buffer[14];           // the words of one record, up to 56 bytes
  BOOL rescale;
  I32 scan_azimuth_start;
  I32 pitch_start;
  I32 roll_start;
  I32 pulse_width_start;
  BOOL failed;
  BOOL warned_time;
};

#endif
