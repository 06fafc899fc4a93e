// The run of sylvagrid: in raster mode per input file a grid, two passes over
// the points and one raster per selected metric; in plot mode one table row per
// plot.
#ifndef QUORVANE_CANOPYRUN_HPP
#define QUORVANE_CANOPYRUN_HPP

#include "tools/sylvagrid/canopyoptions.hpp"

class LASheader;

class LASreadOpener;
class GeoProjectionConverter;
class SRwriteOpener;

// Runs over all inputs and ends the process through exit_program (exit code 0,
// or 1 after an "ERROR: " message).
[[noreturn]] void run_canopy(CanopyOptions& options, LASreadOpener& lasreadopener,
                             GeoProjectionConverter& geoprojectionconverter, SRwriteOpener& srwriteopener);

// The warning about an input whose lowest z lies above a cutoff (its z are
// probably not heights above the ground).
void warn_about_heights(const LASheader& header, const CanopyOptions& options, const char* file_name);
void warn_about_heights(F64 min_z, F64 max_z, const CanopyOptions& options, const char* file_name);

// The z range of the points a pass delivered, for the height check where the
// header's box tells nothing (0 to 0 before the first point).
struct DeliveredZRange
{
  F64 min_z = 0.0, max_z = 0.0;
  I64 count = 0;
  void add(F64 z)
  {
    if (count == 0 || z < min_z) min_z = z;
    if (count == 0 || z > max_z) max_z = z;
    count++;
  }
};

#endif
