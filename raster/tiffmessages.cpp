/*
 * Sends libtiff's errors and warnings through platform::write_whole_message, prefixed by the
 * module name and, for warnings, "Warning, ".
 */
#include "raster/tiffmessages.hpp"

#include "platform/messagelines.hpp"

#include <tiffio.h>

#include <cstdarg>
#include <string>

static void tiff_error(const char* module, const char* format, va_list args)
{
  const std::string prefix = module ? std::string(module) + ": " : std::string();
  platform::write_whole_message(prefix.c_str(), format, args, ".\n");
}

static void tiff_warning(const char* module, const char* format, va_list args)
{
  const std::string prefix = (module ? std::string(module) + ": " : std::string()) + "Warning, ";
  platform::write_whole_message(prefix.c_str(), format, args, ".\n");
}

void tiff_messages_in_whole_lines()
{
  // The static's initialiser runs only on the first call, so the handlers are installed once.
  static const bool done = [] {
    TIFFSetErrorHandler(tiff_error);
    TIFFSetWarningHandler(tiff_warning);
    return true;
  }();
  (void)done;
}
