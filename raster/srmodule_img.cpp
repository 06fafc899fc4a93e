// The ERDAS IMAGINE module (libquorvane_img.so): its writer and image reader
// with GDAL, opened for a program through raster/srmodules.
#include "raster/srmodules.hpp"
#include "raster/srreader_img.hpp"
#include "raster/srwriter_img.hpp"

#include <cstdio>

extern "C" SRwriter* quorvane_img_open_writer(const char* file_name, I32 /*compression_quality*/)
{
  SRwriter_img* writer = new SRwriter_img();
  if (writer->open(file_name)) return writer;
  fprintf(stderr, "ERROR: cannot open SRwriter_img\n");
  delete writer;
  return nullptr;
}

extern "C" SRreader* quorvane_img_open_reader(const char* file_name)
{
  SRreader_img* reader = new SRreader_img();
  if (reader->open(file_name)) return reader;
  delete reader;
  return nullptr;
}
