// The georeferenced image that drapehue colours points from: the whole image
// in one pixel buffer (row by row, the bands of a pixel side by side:
// nrows x ncols x nbands samples), and the look-up of the nearest pixel of a
// point.
#ifndef QUORVANE_DRAPEIMAGE_HPP
#define QUORVANE_DRAPEIMAGE_HPP

#include "base/mydefs.hpp"

#include <cstddef>
#include <memory>

class SRreader;

class DrapeImage
{
public:
  I32 bits = 8;               // sample width, 8 or 16
  BOOL axis_aligned = TRUE;   // the image has no rotation terms
  I32 nbands = 0;
  I32 ncols = 0;
  I32 nrows = 0;
  F64 ll_x = 0.0, ll_y = 0.0; // lower left corner (outer edge of the image)
  F64 ur_x = 0.0, ur_y = 0.0; // upper right corner
  F64 step_x = 0.0, step_y = 0.0;
  F64 a = 0.0, b = 0.0, c = 0.0, d = 0.0; // rotated images: step x, the two rotation terms, step y
  // Another process printed the messages of opening the image already (the
  // parent of a multi-core run tried it): they are held back, and printed
  // only when the image cannot be opened here.
  BOOL open_messages_printed = FALSE;

  DrapeImage() {}
  ~DrapeImage() { free_image(); }
  DrapeImage(const DrapeImage&) = delete;
  DrapeImage& operator=(const DrapeImage&) = delete;

  // Replaces the current image by the one in the file (.tif, .png or .img by
  // a substring of the name). FALSE after a message (or, for a name of none
  // of these kinds, without one); the image is then empty.
  BOOL load_image(const char* file_name);
  // Opens the image as load_image does and takes its sample width, band
  // count and size, without reading a pixel: whatever fails here fails
  // load_image too. The image holds no pixels afterwards (loaded() is FALSE).
  BOOL probe_image(const char* file_name);
  void free_image();
  BOOL loaded() const { return pixels8 != nullptr || pixels16 != nullptr; }
  // The bytes of the pixel buffer (0 when no image is loaded).
  size_t buffer_bytes() const { return pixel_bytes; }

  // The pixel under a point; FALSE when the point is not on the image.
  BOOL world_to_pixel(F64 x, F64 y, I32* col, I32* row) const
  {
    if (!axis_aligned) return rotated_world_to_pixel(x, y, col, row);
    // the edges belong to the image: the right and top edges fall into the
    // last column and the first row
    if (x < ll_x || y < ll_y || x > ur_x || y > ur_y) return FALSE;
    F64 fc = (x - ll_x) / step_x;
    F64 fr = (ur_y - y) / step_y;
    I64 ic = (fc < (F64)ncols) ? (I64)fc : (I64)ncols - 1;
    I64 ir = (fr < (F64)nrows) ? (I64)fr : (I64)nrows - 1;
    if (ic < 0) ic = 0;
    if (ir < 0) ir = 0;
    *col = (I32)ic;
    *row = (I32)ir;
    return TRUE;
  }

  // Samples of the pixel under a point; 8-bit samples multiplied by 256 when
  // scale_up is TRUE. FALSE when the point is not on the image.
  BOOL lookup_rgb(F64 x, F64 y, U16 rgb[3], BOOL scale_up) const;
  BOOL lookup_gray(F64 x, F64 y, I32 band, U16 rgb[3], BOOL scale_up) const;
  BOOL lookup_rgbnir(F64 x, F64 y, U16 rgbnir[4], BOOL scale_up) const;
  BOOL lookup_band(F64 x, F64 y, I32 band, U16* value, BOOL scale_up) const;

private:
  U16 sample(size_t index, BOOL scale_up) const
  {
    if (bits == 16) return pixels16[index];
    return scale_up ? (U16)(pixels8[index] << 8) : (U16)pixels8[index];
  }
  BOOL pixel_index(F64 x, F64 y, size_t* index) const
  {
    if (!loaded()) return FALSE;
    I32 col, row;
    if (!world_to_pixel(x, y, &col, &row)) return FALSE;
    *index = ((size_t)row * (size_t)ncols + (size_t)col) * (size_t)nbands;
    return TRUE;
  }
  BOOL rotated_world_to_pixel(F64 x, F64 y, I32* col, I32* row) const;
  std::unique_ptr<SRreader> open_usable(const char* file_name);
  std::unique_ptr<SRreader> open_usable_here(const char* file_name);

  U8* pixels8 = nullptr;
  U16* pixels16 = nullptr;
  size_t pixel_bytes = 0;   // the size the buffer was asked for
};

#endif
