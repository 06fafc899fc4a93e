// The pipe-on reader: passes every point of the reader it wraps through and
// writes it at the same time, as an uncompressed LAS file, to standard
// output, during the first complete pass.
#ifndef QUORVANE_LASREADER_PIPEON_HPP
#define QUORVANE_LASREADER_PIPEON_HPP

#include "core/lasreader.hpp"

#include <cstdio>

class LASwriterLAS;

class LASreaderPipeOn : public LASreader
{
public:
  LASreaderPipeOn();
  ~LASreaderPipeOn() override;

  // Takes the inner reader (from now on, also when open fails) and its header
  // over and writes the header to the output (standard output unless given).
  BOOL open(LASreader* lasreader, FILE* output = stdout);

  LASreader* get_inner() const { return lasreader; }

  I32 get_format() const override;
  void set_filter(LASfilter* filter) override;
  void set_transform(LAStransform* transform) override;
  BOOL inside_tile(const F32 ll_x, const F32 ll_y, const F32 size) override;
  BOOL inside_circle(const F64 center_x, const F64 center_y, const F64 radius) override;
  BOOL inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) override;
  BOOL seek(const I64) override { return FALSE; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;

private:
  BOOL close_writer();

  LASreader* lasreader;    // owned
  LASwriterLAS* laswriter; // owned until the first pass ends
};

#endif
