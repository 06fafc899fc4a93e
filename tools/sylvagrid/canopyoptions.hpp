// The command-line settings of sylvagrid and the tool's own option loop.
#ifndef QUORVANE_CANOPYOPTIONS_HPP
#define QUORVANE_CANOPYOPTIONS_HPP

#include "base/mydefs.hpp"
#include "tools/sylvagrid/canopyplots.hpp"
#include "tools/sylvagrid/metricselection.hpp"
#include "toolsupport/tooloptions.hpp"

#include <string>

// Settings of one run, filled by the option loop and completed by the checks
// after it (verbosity, window, cores and cpu64 are the common ones).
class CanopyOptions : public ToolOptions
{
public:
  BOOL raster_mode = TRUE;
  BOOL files_are_plots = FALSE;
  BOOL plot_names = FALSE;
  F64 loc_radius = 0.0;
  BOOL centroids = FALSE;
  BOOL table_stdout = FALSE;
  BOOL use_bb = FALSE, use_tile_bb = FALSE, use_orig_bb = FALSE;
  I32 ncols = 0, nrows = 0;
  BOOL ncols_given = FALSE, nrows_given = FALSE;
  F64 ll_x = 0.0, ll_y = 0.0;
  BOOL ll_given = FALSE;
  F64 step = 20.0;
  BOOL step_given = FALSE;
  F64 grid_ll_x = 0.0, grid_ll_y = 0.0;
  F32 height_cutoff = 1.37f;
  F32 cover_cutoff = 0.0f;
  BOOL cover_cutoff_given = FALSE;
  I32 height_attribute = -1;
  U32 mem = 0;
  BOOL remove_empty_raster = FALSE;
  BOOL ilay = FALSE;
  I32 ilay_count = I32_MAX;
  std::string ilay_dir;

  MetricSelection selection;
  // the plot list of -loc, -lor or -lop (read while the options are parsed)
  CanopyPlots plots;
};

// The inputs as the checks see them (the facts every tool has).
typedef ToolInputFacts CanopyInputFacts;

// Result of the option functions besides an exit code (the results every
// tool has).
enum { CANOPY_CONTINUE = TOOL_CONTINUE, CANOPY_HAND_OVER = TOOL_HAND_OVER, CANOPY_GUI = TOOL_GUI };

// The tool's own loop over argv[1..argc-1] after the parser chain: blanked
// arguments are skipped, "-cores" with its number and "-cpu64" are blanked.
// Returns CANOPY_CONTINUE, or the exit code after printing its messages
// ("-h", "-version": 0; errors: 1).
I32 parse_canopy_options(int argc, char* argv[], CanopyOptions& options);

// Every keyword of the tool's option table (the common ones first), in the
// order of its rows: the options that sylvagrid_README.txt documents.
std::vector<std::string> canopy_option_keywords();

// The checks and completions after the loop, in their fixed order (layers,
// window, multi-core, plot-mode warnings, cover cutoff, intervals, the metric
// check, sorting, standard input of a raster run). Returns CANOPY_CONTINUE,
// CANOPY_GUI, CANOPY_HAND_OVER (cores and cpu64 of the options then say how)
// or the exit code.
I32 check_canopy_options(CanopyOptions& options, const CanopyInputFacts& inputs);

// The refusal of a run that would read standard input a second time.
void print_canopy_stdin_passes_error();
// The same refusal for a named input that is not a regular file (standard
// input's when file_name is NULL).
void print_canopy_read_once_error(const char* file_name);
// The refusal of a layer file that is not a regular file in a run that reads it again.
void print_canopy_layer_file_read_once_error(const char* lay_file_name);

// The version banner and the usage text on standard error.
void print_canopy_version();
void print_canopy_usage();

#endif
