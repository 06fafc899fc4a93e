// GeoTIFF raster writer: samples through libtiff, GeoTIFF keys from the
// projection converter through libgeotiff, the nodata value in the private
// ASCII tag 42113 "GDALNoDataValue"; .tfw world file and KML overlay at close.
#ifndef QUORVANE_SRWRITER_TIF_HPP
#define QUORVANE_SRWRITER_TIF_HPP

#include "raster/srwriter.hpp"

#include <cstdarg>
#include <string>

class SRwriter_tif : public SRwriter
{
public:
  SRwriter_tif();
  BOOL open(const char* file_name);
  // 0 writes uncompressed samples, any other value LZW-compressed ones
  void set_compression_quality(I32 quality) { compression = quality; }
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void write_nodata() override;
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_tif() override;

private:
  void put_sample(I32 value, BOOL is_nodata);
  void release();
  char* tif_file_name = nullptr;
  void* tif = nullptr;   // TIFF*
  void* gtif = nullptr;  // GTIF*
  U8* row = nullptr;
  I32 row_pos = 0;
  I32 row_number = 0;
  I32 compression = 1;
  BOOL float_output = FALSE;
  BOOL write_failed = FALSE;
  int write_errno = 0;
  // The first error that libtiff reported for this file ("" for none): the
  // library's lines are not printed; a failure is reported once, in one
  // ERROR line that names the file and gives this cause.
  std::string library_error;
  static int take_library_error(void* tif, void* writer, const char* module, const char* format, va_list args);
  // the cause of a failure: the library's error, else the system's
  std::string failure_cause(int error_number) const;
};

#endif
