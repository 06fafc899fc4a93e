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

// The index of the first input that one process colours: an input whose own
// image (without '-image') cannot be read or lacks the bands the run needs is
// skipped, and the output name given with '-o' goes to the next. Opens the
// images in turn, reading only their size and bands, until one serves,
// printing nothing (the process that colours the input prints the messages).
// 0 with '-image', for merged inputs and when no image serves.
U32 drape_first_processed_input(DrapeOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geoprojectionconverter,
                                LASwriteOpener& laswriteopener);

// The single image of '-image' as the run checks it before it colours any
// input (readable, with the bands the mode needs), reading only its size
// and bands: FALSE after the messages of the run that the image ends.
BOOL drape_single_image_serves(DrapeOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geoprojectionconverter,
                               LASwriteOpener& laswriteopener);

// Loads the single image, then colours or classifies every input; the '-o'
// name goes to input named_input (drape_first_processed_input), or to none
// when that input is skipped. Ends the process through exit_program (exit
// code 0, or 1 after an "ERROR: " message; 1 as well when every input was
// skipped, or MULTI_CORE_CHILD_SKIPPED_ALL in a child of the runner).
[[noreturn]] void run_drape(DrapeOptions& options, LASreadOpener& lasreadopener, GeoProjectionConverter& geoprojectionconverter,
                            LASwriteOpener& laswriteopener, U32 named_input);

#endif
