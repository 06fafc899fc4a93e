// The writer of Terrasolid BIN point files: a 56-byte header, then one 16-byte
// (or, for the "ts16" version, 20-byte) record per point, each followed by a
// GPS time and a colour when the point format has them. Little-endian.
#ifndef QUORVANE_LASWRITER_BIN_HPP
#define QUORVANE_LASWRITER_BIN_HPP

#include "core/laswriter.hpp"
#include "output/outputstream.hpp"

#include <cstdio>

class ByteStreamOut;

class LASwriterBIN : public LASwriter
{
public:
  LASwriterBIN();
  ~LASwriterBIN() override;

  // version: a text containing "ts16" selects the 20-byte record.
  BOOL open(const char* file_name, const LASheader* header, const char* version, U32 io_buffer_size = 262144);
  BOOL open(FILE* file, const LASheader* header, const char* version);

  BOOL write_point(const LASpoint* point) override;
  BOOL chunk() override { return FALSE; }
  BOOL update_header(const LASheader*, BOOL = FALSE, BOOL = FALSE) override { return TRUE; }
  // Patches the point count when it changed; the bytes written, 0 when
  // finishing the output failed.
  I64 close(BOOL update_npoints = TRUE) override;

  I32 get_version() const { return version; }
  I32 get_units() const { return units; }

private:
  BOOL open_stream(ByteStreamOut* stream, const LASheader* header, const char* version);
  BOOL coordinate(F64 value, F64 origin, I32* result);

  BinaryPointOutput output;
  I32 version;
  I32 units;
  F64 origin_x;
  F64 origin_y;
  F64 origin_z;
  BOOL has_time;
  BOOL has_color;
  BOOL failed;
  BOOL warned_time;
};

#endif
