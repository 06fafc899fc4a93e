// sylvagrid: forestry canopy metrics of airborne LiDAR points per raster cell.
#include "tools/sylvagrid/canopygui.hpp"
#include "tools/sylvagrid/canopyoptions.hpp"
#include "tools/sylvagrid/canopyrun.hpp"
#include "tools/sylvagrid/toolfunctions.hpp"

#include "frontend/guifrontend.hpp"
#include "frontend/guipanels.hpp"
#include "frontend/multicore.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "raster/srwriteopener.hpp"

#include <cstdio>
#include <cstring>

// Hands the run to child processes, one per input file: with several unmerged
// inputs the raster name is cleared so that every child derives its own names
// from its input.
static I32 run_multi_core_canopy(int argc, char* argv[], GeoProjectionConverter* geoprojectionconverter,
                                 LASreadOpener* lasreadopener, SRwriteOpener* srwriteopener, I32 cores, BOOL cpu64)
{
  if (lasreadopener->get_file_name_count() > 1 && !lasreadopener->is_merged()) srwriteopener->set_file_name(nullptr);
  const std::string raster_options = srwriteopener->unparse(TRUE);
  return run_multi_core(argc, argv, geoprojectionconverter, lasreadopener, nullptr, cores, raster_options.c_str(), cpu64);
}

// Opens the window front end, with the inputs of the command line when there
// are any; the program ends inside it.
static I32 start_canopy_gui(int argc, char* argv[], LASreadOpener* lasreadopener)
{
  set_gui_output_file_name("merged.tif");
  gui_install_panels();
  return run_gui(argc, argv, lasreadopener, 123, build_canopy_panel,
                 "sylvagrid - computes many different plot or raster metrics for forest analysis ...", 10, TRUE);
}

int main(int argc, char* argv[])
{
  LASreadOpener lasreadopener;
  GeoProjectionConverter geoprojectionconverter;
  SRwriteOpener srwriteopener;

  if (argc == 1) return start_canopy_gui(argc, argv, nullptr);
  plain_dashes(argc, argv);

  if (!geoprojectionconverter.parse(argc, argv)) return 1;
  if (!lasreadopener.parse(argc, argv, FALSE)) return 1;
  if (!srwriteopener.parse(argc, argv)) return 1;

  CanopyOptions options;
  I32 result = parse_canopy_options(argc, argv, options);
  if (result != CANOPY_CONTINUE) return result;

  CanopyInputFacts inputs;
  inputs.file_count = lasreadopener.get_file_name_count();
  inputs.merged = lasreadopener.is_merged();
  inputs.buffered = lasreadopener.is_buffered();
  inputs.requantized = lasreadopener.scale_factor || lasreadopener.offset || lasreadopener.auto_reoffset;
  inputs.piped = lasreadopener.is_stdin();
  result = check_canopy_options(options, inputs);
  if (result == CANOPY_GUI) return start_canopy_gui(argc, argv, &lasreadopener);
  if (result == CANOPY_HAND_OVER)
    return run_multi_core_canopy(argc, argv, &geoprojectionconverter, &lasreadopener, &srwriteopener, options.cores, options.cpu64);
  if (result != CANOPY_CONTINUE) return result;

  run_canopy(options, lasreadopener, geoprojectionconverter, srwriteopener);
}
