// The messages of the image libraries, each line written to standard error in
// one piece (platform/messagelines.hpp), with the text the libraries' own
// handlers print: "libpng error: ...", "libpng warning: ...", and libtiff's
// "<module>: <text>." and "<module>: Warning, <text>.".
#ifndef QUORVANE_RASTER_LIBRARYMESSAGES_HPP
#define QUORVANE_RASTER_LIBRARYMESSAGES_HPP

#include <png.h>

// The error and warning functions to create a libpng read or write structure
// with. The error function returns through the structure's jump buffer.
void png_error_in_one_line(png_structp png, png_const_charp message);
void png_warning_in_one_line(png_structp png, png_const_charp message);

#endif
