// The GeoTIFF module (libquorvane_tiff.so): its writer and image reader with
// libtiff and libgeotiff, opened for a program through raster/srmodules.
#include "raster/srmodules.hpp"
#include "raster/srreader_tif.hpp"
#include "raster/srwriter_tif.hpp"

extern "C" SRwriter* quorvane_tif_open_writer(const char* file_name, I32 compression_quality)
{
  SRwriter_tif* writer = new SRwriter_tif();
  if (compression_quality != -1) writer->set_compression_quality(compression_quality);
  return sr_opened_or_deleted(writer, file_name);
}

extern "C" SRreader* quorvane_tif_open_reader(const char* file_name)
{
  return sr_opened_or_deleted(new SRreader_tif(), file_name);
}
