// The run of sylvagrid in plot mode: per plot one pass over the points inside
// it and one row of the plot table.
#ifndef QUORVANE_CANOPYPLOTRUN_HPP
#define QUORVANE_CANOPYPLOTRUN_HPP

#include "tools/sylvagrid/canopyoptions.hpp"

#include <string>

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

// Names the raster opener's file after the plot run's first input (its name,
// "" for standard input) when the command line gave it no name: the base of
// the table's name. appendix: the '-odix' appendix the run took (or NULL).
void canopy_name_plot_table(SRwriteOpener& srwriteopener, const char* input_name, const char* appendix);

// The plot table that a run with these raster options writes over the first
// input (its name, "" for standard input), named before the run as the run
// names it: "" when it writes none by name or its name is refused at the open.
std::string canopy_plot_table_file(const SRwriteOpener& srwriteopener, const char* first_input);

#endif
