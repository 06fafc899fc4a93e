// The ERDAS IMAGINE module (libquorvane_img.so): its writer and image reader
// with GDAL, opened for a program through raster/srmodules.
#include "raster/srmodules.hpp"
#include "raster/srreader_img.hpp"
#include "raster/srwriter_img.hpp"

#include <cstdio>

extern "C" SRwriter* quorvane_img_open_writer(const char* file_name, I32 /*compression_quality*/)
{
  SRwriter* writer = sr_opened_or_deleted(new SRwriter_img(), file_name);
  if (writer == nullptr) fprintf(stderr, "ERROR: cannot open SRwriter_img\n");
  return writer;
}

extern "C" SRreader* quorvane_img_open_reader(const char* file_name)
{
  return sr_opened_or_deleted(new SRreader_img(), file_name);
}
