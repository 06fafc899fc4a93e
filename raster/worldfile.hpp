// The six-line world file beside an image (step x, two rotation terms, the
// negated step y, and the centre of the upper left pixel), and the corners
// of the image that it describes. One reader for every image kind; what
// differs between the kinds is a WorldFileRules row.
#ifndef QUORVANE_WORLDFILE_HPP
#define QUORVANE_WORLDFILE_HPP

#include "base/mydefs.hpp"

#include <string>

class SRreader;

// How one kind of image names and reads its world file.
struct WorldFileRules
{
  const char* lower;  // the world file's extension in lower case ("pgw"), tried first
  const char* upper;  // and in upper case ("PGW")
  const char* kind;   // the image type named in the message about a name without extension
  // a name shorter than three characters that starts with a dot takes that
  // dot as the dot of its extension
  BOOL leading_dot_of_short_name;
  // a line without a number makes the file corrupt; otherwise that term
  // keeps its unset value
  BOOL number_required;
};

// PNG images: ".pgw", every line must hold a number.
extern const WorldFileRules PNG_WORLD_FILE;
// GeoTIFF images: ".tfw", a line without a number leaves its term unset.
extern const WorldFileRules TIF_WORLD_FILE;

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
  // then the first as the rules say) followed by "." and the lower-case
  // extension, else the upper-case one. FALSE after a message, also for a
  // term that is not finite ("nan", "inf") or terms that map every pixel
  // onto a line or a point (a step of 0), which read as a corrupt file.
  BOOL read(const char* image_name, const WorldFileRules& rules);

  // Whether the terms map the pixels onto an area (an invertible map).
  BOOL places_pixels() const;

  // The world file that read() opens for the image: the lower-case name when
  // that file exists, else the upper-case one when it exists; "" when neither
  // exists or the image name has no extension.
  static std::string file_name(const char* image_name, const WorldFileRules& rules);

  // The name read() tries first (the lower-case extension); "" when the
  // image name has no extension.
  static std::string looked_for(const char* image_name, const WorldFileRules& rules);

  // Sets the corners, steps, rotation terms and the axis-aligned flag of a
  // reader whose nrows and ncols are known: without rotation terms the
  // corners are the outer pixel edges; otherwise ll is the corner below the
  // first column and ur the corner right of the first row.
  void georeference(SRreader& reader) const;
};

#endif
