// The raster formats whose code lives in modules loaded on first use: GeoTIFF
// (libtiff, libgeotiff) and ERDAS IMAGINE (GDAL). A program that writes or
// reads neither never loads their libraries.
#ifndef QUORVANE_SRMODULES_HPP
#define QUORVANE_SRMODULES_HPP

#include "base/mydefs.hpp"

class SRreader;
class SRwriter;

// The module of a format: "quorvane_tiff" for "tif", "quorvane_img" for "img".
const char* sr_module_name(const char* format);

// A new writer of the format ("tif" or "img") with its file opened and, when
// it is not -1, the compression quality set (GeoTIFF: 0 uncompressed, other
// values LZW), or nullptr after the writer's own messages or
// "ERROR: cannot load module ...".
SRwriter* sr_open_module_writer(const char* format, const char* file_name, I32 compression_quality = -1);
// A new reader of the image with the image opened, or nullptr likewise.
SRreader* sr_open_module_reader(const char* format, const char* file_name);

// For the modules' open functions: object (a new reader or writer) with the
// file opened, or nullptr with the object deleted when the open fails.
template <class T>
T* sr_opened_or_deleted(T* object, const char* file_name)
{
  if (object->open(file_name)) return object;
  delete object;
  return nullptr;
}

// The functions each module exports (C linkage, looked up by name).
extern "C"
{
  typedef SRwriter* (*SRopenModuleWriter)(const char* file_name, I32 compression_quality);
  typedef SRreader* (*SRopenModuleReader)(const char* file_name);
}

#endif
