// The georeferenced image that drapehue colours points from: the whole image
// in one pixel buffer, and the look-up of the nearest pixel of a point.
#ifndef QUORVANE_DRAPEIMAGE_HPP
#define QUORVANE_DRAPEIMAGE_HPP

#include "base/mydefs.hpp"

#include <cstddef>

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

  DrapeImage() {}
  ~DrapeImage() { free_image(); }
  DrapeImage(const DrapeImage&) = delete;
  DrapeImage& operator=(const DrapeImage&) = delete;

  // Replaces the current image by the one in the file (.tif, .png or .img by
  // a substring of the name). FALSE after a message (or, for a name of none
  // of these kinds, without one); the image is then empty.
  BOOL load_image(const char* file_name);
  void free_image();
  BOOL loaded() const { return pixels8 != nullptr || pixels16 != nullptr; }

  // The pixel under a point; FALSE when the point is not on the image.
  BOOL world_to_pixel(F64 x, F64 y, I32* col, I32* row) const;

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
  BOOL pixel_index(F64 x, F64 y, size_t* index) const;

  U8* pixels8 = nullptr;
  U16* pixels16 = nullptr;
};

#endif
