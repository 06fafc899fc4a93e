// The run of sylvagrid in raster mode: per input file a grid, two passes over
// the points and one raster per selected metric.
#ifndef QUORVANE_CANOPYRUN_HPP
#define QUORVANE_CANOPYRUN_HPP

#include "tools/sylvagrid/canopyoptions.hpp"

class LASreadOpener;
class GeoProjectionConverter;
class SRwriteOpener;

// Runs over all inputs and ends the process through exit_program (exit code 0,
// or 1 after an "ERROR: " message).
[[noreturn]] void run_canopy(CanopyOptions& options, LASreadOpener& lasreadopener,
                             GeoProjectionConverter& geoprojectionconverter, SRwriteOpener& srwriteopener);

#endif
