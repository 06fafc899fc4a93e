// The image formats that can be read as georeferenced rasters, in one table:
// the kind named in messages, the name parts that select it, and the opener
// of its reader. A name selects the first format one of whose name parts it
// contains anywhere.
#ifndef QUORVANE_SRIMAGEFORMATS_HPP
#define QUORVANE_SRIMAGEFORMATS_HPP

#include "base/mydefs.hpp"

class SRreader;
struct WorldFileRules;

struct SRimageFormat
{
  const char* kind;       // "TIF", "PNG", "IMG"
  const char* lower;      // ".tif": selects the format when the name contains it
  const char* upper;      // ".TIF"
  // A new reader of the format with the image opened, or nullptr after the
  // reader's own messages.
  SRreader* (*open)(const char* file_name);
  // the world file that may place the image, or nullptr
  const WorldFileRules* world_file;
  // the image is placed only by its world file: without one it cannot be read
  BOOL needs_world_file;
};

// The readable image formats, ended by a row whose kind is nullptr.
extern const SRimageFormat sr_image_formats[];

// The format that a file name selects, or nullptr.
const SRimageFormat* sr_image_format(const char* file_name);

// Opens an image by its name: the opened reader, or nullptr. *recognised
// tells whether the name selected a format at all; for a selected format that
// fails to open, "ERROR: cannot open <kind> image '<name>'" follows the
// reader's own messages; for an image that exists but lacks the world file
// its format needs, that line names the world file looked for.
SRreader* sr_open_image(const char* file_name, BOOL* recognised);

// Notes the image, and the world file beside it that its reader may read, as
// files this run reads: no output may replace them.
void sr_note_image_input(const char* file_name);

#endif
