/*
 * Writes each libpng error or warning to standard error as one whole line; after an error it jumps
 * back through the structure's jump buffer.
 */
#include "raster/librarymessages.hpp"

#include "platform/messagelines.hpp"

#include <string>

void png_error_in_one_line(png_structp png, png_const_charp message)
{
  platform::write_whole_message(std::string("libpng error: ") + (message ? message : "undefined") + "\n");
  png_longjmp(png, 1);
}

void png_warning_in_one_line(png_structp, png_const_charp message)
{
  platform::write_whole_message(std::string("libpng warning: ") + (message ? message : "") + "\n");
}
