// libtiff's messages, each line written to standard error in one piece
// (platform/messagelines.hpp), with the text of the library's own handlers:
// "<module>: <text>." and "<module>: Warning, <text>.".
#ifndef QUORVANE_RASTER_TIFFMESSAGES_HPP
#define QUORVANE_RASTER_TIFFMESSAGES_HPP

// Puts the handlers in place of libtiff's (once; later calls do nothing).
void tiff_messages_in_whole_lines();

#endif
