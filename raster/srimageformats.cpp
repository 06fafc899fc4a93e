/*
 * Holds the table of readable image formats and the functions built on it. A file name is matched
 * against each row's name parts in table order, and the matching row's opener makes the reader.
 * The row's world-file rules then say which companion file to name in an error or to note as an
 * input. TIF and IMG readers come from modules loaded by name, while PNG readers are built here;
 * only PNG is marked as needing its world file.
 */
#include "raster/srimageformats.hpp"
#include "raster/srmodules.hpp"
#include "raster/srreader_png.hpp"
#include "raster/worldfile.hpp"
#include "platform/platform.hpp"
#include "platform/runinputs.hpp"

#include <cstdio>
#include <cstring>
#include <string>

// Constructs a reader and opens the file, returning the reader only if the open succeeds;
// otherwise it is deleted here and nullptr is returned, so the caller never owns a failed reader.
template <class READER>
static SRreader* open_reader(const char* file_name)
{
  READER* reader = new READER();
  if (reader->open(file_name)) return reader;
  delete reader;
  return nullptr;
}

// GeoTIFF and ERDAS IMAGINE images are read by their modules.
static SRreader* open_tif(const char* file_name) { return sr_open_module_reader("tif", file_name); }
static SRreader* open_img(const char* file_name) { return sr_open_module_reader("img", file_name); }

// Row order matters because the first row whose part occurs anywhere in the name wins: "a.img.tif"
// selects TIF, not IMG. The all-null row ends the scan.
const SRimageFormat sr_image_formats[] = {
    {"TIF", ".tif", ".TIF", open_tif, &TIF_WORLD_FILE, FALSE},
    {"PNG", ".png", ".PNG", open_reader<SRreader_png>, &PNG_WORLD_FILE, TRUE},
    {"IMG", ".img", ".IMG", open_img, nullptr, FALSE},
    {nullptr, nullptr, nullptr, nullptr, nullptr, FALSE},
};

const SRimageFormat* sr_image_format(const char* file_name)
{
  for (const SRimageFormat* f = sr_image_formats; f->kind; f++)
  {
    // strstr is case-sensitive and matches anywhere, so only the all-lower or all-upper spelling
    // counts: "map.Tif" selects no format and yields nullptr.
    if (strstr(file_name, f->lower) || strstr(file_name, f->upper)) return f;
  }
  return nullptr;
}

SRreader* sr_open_image(const char* file_name, BOOL* recognised)
{
  const SRimageFormat* format = sr_image_format(file_name);
  *recognised = (format != nullptr);
  if (format == nullptr) return nullptr;
  SRreader* reader = format->open(file_name);
  if (reader != nullptr) return reader;
  // an image that is there but has no world file under the name its format
  // reads (a '.wld' is not looked for): say which name that is
  std::string world_file;
  // The world file is named only when the format needs one, the image itself exists and no world
  // file is found beside it; every other failure gets the plain message.
  if (format->needs_world_file && platform::file_exists(file_name) &&
      WorldFile::file_name(file_name, *format->world_file).empty())
    world_file = WorldFile::looked_for(file_name, *format->world_file);
  if (!world_file.empty())
    fprintf(stderr, "ERROR: cannot open %s image '%s' without its world file '%s'\n", format->kind, file_name, world_file.c_str());
  else
    fprintf(stderr, "ERROR: cannot open %s image '%s'\n", format->kind, file_name);
  return nullptr;
}

void sr_note_image_input(const char* file_name)
{
  platform::note_input_file(file_name);
  const SRimageFormat* format = sr_image_format(file_name);
  if (format == nullptr || format->world_file == nullptr) return;
  const std::string world_file = WorldFile::file_name(file_name, *format->world_file);
  if (!world_file.empty()) platform::note_input_file(world_file.c_str());
}
