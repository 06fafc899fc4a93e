// The run of sylvagrid in plot mode: per plot one pass over the points inside
// it and one row of the plot table.
#ifndef QUORVANE_CANOPYPLOTRUN_HPP
#define QUORVANE_CANOPYPLOTRUN_HPP

#include "tools/sylvagrid/canopyoptions.hpp"

class LASreadOpener;
class GeoProjectionConverter;
class SRwriteOpener;

// Runs over all plots and ends the process through exit_program. kept_appendix
// is the '-odix' appendix that the run took from the raster opener (or NULL).
[[noreturn]] void run_canopy_plots(CanopyOptions& options, LASreadOpener& lasreadopener,
                                   GeoProjectionConverter& geoprojectionconverter, SRwriteOpener& srwriteopener,
                                   const char* kept_appendix, F64 run_start);

// The name of the plot table for the run's output name: a final ".asc"
// becomes ".csv". Empty when the output name carries the extension of another
// format (the table is CSV text and never goes into a raster's name).
std::string canopy_table_name(const char* output_name);

#endif
