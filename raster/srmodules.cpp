/*
 * Maps a raster format to the module that holds it and looks up that module's exported opener by a
 * built name. Both openers cast the found pointer to their typedef and call it. They yield nullptr
 * after an ERROR when the format has no module or the lookup fails.
 */
#include "raster/srmodules.hpp"

#include "platform/platform.hpp"

#include <cstdio>
#include <cstring>
#include <string>

const char* sr_module_name(const char* format)
{
  if (strcmp(format, "tif") == 0) return "quorvane_tiff";
  if (strcmp(format, "img") == 0) return "quorvane_img";
  return nullptr;
}

// The module's function "quorvane_<format>_open_<kind>", or nullptr after an ERROR.
static void* module_open_function(const char* format, const char* kind)
{
  const char* module = sr_module_name(format);
  if (module == nullptr)
  {
    fprintf(stderr, "ERROR: no module holds the raster format '%s'\n", format);
    return nullptr;
  }
  // For example, "tif" and "writer" give quorvane_tif_open_writer, the name the GeoTIFF module
  // exports with C linkage.
  const std::string entry = std::string("quorvane_") + format + "_open_" + kind;
  std::string error;
  void* function = platform::module_function(module, entry.c_str(), &error);
  if (function == nullptr) fprintf(stderr, "ERROR: %s\n", error.c_str());
  return function;
}

SRwriter* sr_open_module_writer(const char* format, const char* file_name, I32 compression_quality)
{
  SRopenModuleWriter open = (SRopenModuleWriter)module_open_function(format, "writer");
  return open ? open(file_name, compression_quality) : nullptr;
}

SRreader* sr_open_module_reader(const char* format, const char* file_name)
{
  SRopenModuleReader open = (SRopenModuleReader)module_open_function(format, "reader");
  return open ? open(file_name) : nullptr;
}
