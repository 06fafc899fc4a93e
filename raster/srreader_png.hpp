// The reader of georeferenced PNG images: grey, grey with alpha, RGB and RGB
// with alpha, 8 or 16 bits a sample, interlaced or not, placed by the world
// file beside the image (".pgw" or ".PGW"). 16-bit samples are delivered as
// the numbers they stand for (PNG stores them most significant byte first).
// Palette images open but deliver no band values (nbands is -1).
#ifndef QUORVANE_SRREADER_PNG_HPP
#define QUORVANE_SRREADER_PNG_HPP

#include "raster/srreader.hpp"

#include <cstdio>

class SRreader_png : public SRreader
{
public:
  SRreader_png() {}
  // Opens the image and reads its world file. FALSE after a message, also
  // when libpng cannot be set up or reports an error in the image.
  BOOL open(const char* file_name);
  // read_value and read_row return FALSE after a message when libpng cannot
  // decode a row (a damaged or truncated image); the image is released then.
  BOOL read_value() override;
  BOOL read_row(void* samples, I32 bands, I32 cell_samples, BOOL wide) override;
  // Releases the image and reports when not every cell was read.
  void close(BOOL close_file = TRUE) override;
  ~SRreader_png() override;

  I32 get_color_type() const { return color_type; }
  // TRUE for an image of palette indices (which delivers no band values)
  BOOL is_palette() const;
  I32 get_interlace_type() const { return interlace_type; }

private:
  SRreader_png(const SRreader_png&) = delete;
  SRreader_png& operator=(const SRreader_png&) = delete;
  BOOL read_world_file(const char* file_name);
  BOOL next_row();
  BOOL failed(const char* message);
  void release();

  FILE* file = nullptr;
  void* png = nullptr;    // png_structp
  void* info = nullptr;   // png_infop
  I32 color_type = -1;
  I32 interlace_type = -1;
  I32 col = 0;
  I32 row = 0;
  size_t row_bytes = 0;
  U8* row_buffer = nullptr;     // one row, or the whole image when interlaced
  U8** row_pointers = nullptr;  // the rows of the whole image when interlaced
  U8* current_row = nullptr;
};

#endif
