// The GeoTIFF module (libquorvane_tiff.so): its writer and image reader with
// libtiff and libgeotiff, opened for a program through raster/srmodules.
#include "raster/srmodules.hpp"
#include "raster/srreader_tif.hpp"
#include "raster/srwriter_tif.hpp"

extern "C" SRwriter* quorvane_tif_open_writer(const char* file_name, I32 compression_quality)
{
  SRwriter_tif* writer = new SRwriter_tif();
  if (compression_quality != -1) writer->set_compression_quality(compression_quality);
  if (writer->open(file_name)) return writer;
  delete writer;
  return nullptr;
}

extern "C" SRreader* quorvane_tif_open_reader(const char* file_name)
{
  SRreader_tif* reader = new SRreader_tif();
  if (reader->open(file_name)) return reader;
  delete reader;
  return nullptr;
}
