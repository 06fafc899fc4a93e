// The six-line world file beside an image (step x, two rotation terms, the
// negated step y, and the centre of the upper left pixel), and the corners
// of the image that it describes.
#ifndef QUORVANE_WORLDFILE_HPP
#define QUORVANE_WORLDFILE_HPP

#include "base/mydefs.hpp"

class SRreader;

class WorldFile
{
public:
  F64 step_x = -32767.0;      // A
  F64 rotation_d = 0.0;       // D, the first rotation term
  F64 rotation_b = 0.0;       // B, the second rotation term
  F64 step_y = -32767.0;      // E negated: positive for a north-up image
  F64 center_x = -32767.0;    // C
  F64 center_y = -32767.0;    // F

  // Reads the world file of an image: the image name up to the dot of its
  // extension (searched from the third-last character down to the second,
  // else a leading dot) followed by "." and the lower-case extension, else
  // the upper-case one. kind names the image type in the message about a
  // name without extension. FALSE after a message.
  BOOL read(const char* image_name, const char* lower, const char* upper, const char* kind);

  // Sets the corners, steps, rotation terms and the axis-aligned flag of a
  // reader whose nrows and ncols are known: without rotation terms the
  // corners are the outer pixel edges; otherwise ll is the corner below the
  // first column and ur the corner right of the first row.
  void georeference(SRreader& reader) const;
};

#endif
