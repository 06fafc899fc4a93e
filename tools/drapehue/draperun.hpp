// The run of drapehue: per input file the image look-up for every point, the
// point format upgrade where the new fields need it, and the output.
#ifndef QUORVANE_DRAPERUN_HPP
#define QUORVANE_DRAPERUN_HPP

#include "tools/drapehue/drapeoptions.hpp"

class LASreadOpener;
class LASwriteOpener;
class GeoProjectionConverter;

// The point data format that the new fields need, for an input format and
// whether NIR is wanted: -1 for a format that cannot be upgraded. The record
// length grows by *growth.
I32 drape_upgraded_format(I32 format, BOOL nir_wanted, I32* growth);

// The image of one input without '-image': the input's name (after the image
// directory when one is given) ending in "tif" or "png".
std::string drape_image_name(const DrapeOptions& o, const char* input_name);

// TRUE when the image of input `index` (its own image, without '-image')
// serves the run as far as the image's header tells: it opens and has the
// bands the mode needs. What fails here skips the input in the run; an image
// that fails only while its pixels are decoded serves here and is skipped by
// the run. Reads no pixel and prints nothing (the run prints the messages).
BOOL drape_image_serves(DrapeOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geoprojectionconverter,
                        LASwriteOpener& laswriteopener, U32 index);

// The single image of '-image' as the run checks it before it colours any
// input (readable, with the bands the mode needs), reading only its size
// and bands: FALSE after the messages of the run that the image ends.
BOOL drape_single_image_serves(DrapeOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geoprojectionconverter,
                               LASwriteOpener& laswriteopener);

// Loads the single image, then colours or classifies every input; the '-o'
// name goes to the first input that is coloured (an input skipped for its
// image leaves it to the next). Ends the process through exit_program (exit
// code 0, or 1 after an "ERROR: " message; 1 as well when every input was
// skipped, or MULTI_CORE_CHILD_SKIPPED_ALL in a child of the runner).
[[noreturn]] void run_drape(DrapeOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geoprojectionconverter,
                            LASwriteOpener& laswriteopener);

#endif
