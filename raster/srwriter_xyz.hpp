// Writer of one "x y value" line per cell that has a value.
#ifndef QUORVANE_SRWRITER_XYZ_HPP
#define QUORVANE_SRWRITER_XYZ_HPP

#include "raster/srwriter.hpp"

class SRwriter_xyz : public SRwriter
{
public:
  // separator: "space", "semicolon", "colon", "comma", "tab"; anything else (or NULL) ','
  explicit SRwriter_xyz(const char* separator = nullptr);
  BOOL open(FILE* file);
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void write_nodata() override { r_count++; }
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_xyz() override;
  I32 get_decimals() const { return decimals; }

private:
  FILE* file = nullptr;
  I32 decimals = 6;
  char separator = ',';
};

#endif
