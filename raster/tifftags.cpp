#include "raster/tifftags.hpp"

#include <mutex>
#include <tiffio.h>

static TIFFExtendProc tiff_previous_extender = nullptr;

// libtiff wants variable-length ASCII tags declared without a count argument,
// so the tags are set and read with their text alone.
static void tiff_tag_extender(TIFF* tif)
{
  static const TIFFFieldInfo fields[] = {
      {42113, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, (char*)"GDALNoDataValue"},
      {42112, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, (char*)"GDALMetadata"},
  };
  TIFFMergeFieldInfo(tif, fields, 2);
  if (tiff_previous_extender) tiff_previous_extender(tif);
}

void tiff_register_tag_extender()
{
  static std::once_flag once;
  std::call_once(once, [] { tiff_previous_extender = TIFFSetTagExtender(tiff_tag_extender); });
}
