// The reader of Terrasolid BIN point files: a 56-byte little-endian header
// and fixed-size records (20 bytes for version 20020715, 16 bytes otherwise),
// each optionally followed by a GPS time and a colour. The records hold
// integers in the file's own quantization (1 / units, origin in units); the
// header's bounding box is sampled at open and widened while reading.
#ifndef QUORVANE_LASREADER_BIN_HPP
#define QUORVANE_LASREADER_BIN_HPP

#include "formats/lasreader_foreign.hpp"

class LASreaderBIN : public LASreaderForeign
{
public:
  LASreaderBIN();
  ~LASreaderBIN() override;

  BOOL open(const char* file_name);
  // Reads from a stream, which the reader owns from here on.
  BOOL open(ByteStreamIn* stream);
  // There is no reopen of its own: the file is opened again.
  BOOL reopen(const char* file_name) override { return open(file_name); }

  I32 get_format() const override { return 3; }
  BOOL seek(const I64 p_index) override;
  ByteStreamIn* get_stream() const override { return stream; }
  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;

private:
  ByteStreamIn* stream;
  I32 version;
  BOOL has_time;
  BOOL has_color;
  BOOL jumped;   // a seek skipped points since the pass began
  U32 record_size() const { return (version == 20020715) ? 20 : 16; }
};

typedef LASreaderForeignRescale<LASreaderBIN> LASreaderBINrescale;
typedef LASreaderForeignReoffset<LASreaderBIN> LASreaderBINreoffset;
typedef LASreaderForeignRescaleReoffset<LASreaderBIN> LASreaderBINrescalereoffset;

#endif
