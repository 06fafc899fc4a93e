// drapehue: colours or classifies airborne LiDAR points from georeferenced images.
#include "tools/drapehue/drapeoptions.hpp"
#include "tools/drapehue/draperun.hpp"
#include "toolsupport/toolfunctions.hpp"

#include "toolsupport/windowmodule.hpp"
#include "toolsupport/multicore.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "output/laswriteopener.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Opens the window front end (the module drapehue_window), with the inputs of
// the command line when there are any; the program ends inside it.
static I32 start_color_gui(int argc, char* argv[], LASreadOpener* lasreadopener)
{
  return run_window_module("drapehue", argc, argv, lasreadopener);
}

// The output name of every input as the run gives them: an '-o' name to the
// first input, a name derived from its own to every other. Two inputs with
// one output name are refused before anything is written.
static BOOL output_names_differ(const LASreadOpener& lasreadopener, const LASwriteOpener& laswriteopener)
{
  if (lasreadopener.is_merged() || lasreadopener.get_file_name_count() < 2) return TRUE;
  if (laswriteopener.use_nil || laswriteopener.use_stdout) return TRUE;
  std::vector<std::string> inputs, outputs;
  for (U32 i = 0; i < lasreadopener.get_file_name_count(); i++)
  {
    inputs.push_back(lasreadopener.get_file_name(i));
    if (i == 0 && laswriteopener.get_file_name()) outputs.push_back(laswriteopener.get_file_name());
    else outputs.push_back(laswriteopener.derived_file_name(inputs.back().c_str()));
  }
  return check_output_names(inputs, outputs);
}

int main(int argc, char* argv[])
{
  LASreadOpener lasreadopener;
  GeoProjectionConverter geoprojectionconverter;
  LASwriteOpener laswriteopener;

  if (argc == 1) return start_color_gui(argc, argv, nullptr);
  plain_dashes(argc, argv);
  std::string command_line;
  for (int i = 1; i < argc; i++)
  {
    if (strncmp(argv[i], "-olay", 5) != 0) continue;
    for (int k = 0; k < argc; k++)
    {
      if (k) command_line += ' ';
      command_line += argv[k];
    }
    break;
  }

  if (!geoprojectionconverter.parse(argc, argv)) return 1;
  if (!lasreadopener.parse(argc, argv, TRUE)) return 1;
  if (!laswriteopener.parse(argc, argv)) return 1;

  DrapeOptions options;
  options.command_line = command_line;
  I32 result = parse_drape_options(argc, argv, options);
  if (result != DRAPE_CONTINUE) return result;

  DrapeInputFacts inputs;
  inputs.file_count = lasreadopener.get_file_name_count();
  inputs.merged = lasreadopener.is_merged();
  inputs.buffered = lasreadopener.is_buffered();
  inputs.requantized = lasreadopener.scale_factor || lasreadopener.offset || lasreadopener.auto_reoffset;
  inputs.piped = lasreadopener.is_stdin();
  inputs.inside = lasreadopener.is_inside();
  inputs.has_input = lasreadopener.has_more_input();
  const char* input_name = lasreadopener.get_file_name();
  const char* output_name = laswriteopener.get_file_name();
  inputs.same_name = input_name && output_name && strcmp(input_name, output_name) == 0;
  result = check_drape_options(options, inputs);
  if (result == DRAPE_GUI) return start_color_gui(argc, argv, &lasreadopener);
  if ((result == DRAPE_HAND_OVER || result == DRAPE_CONTINUE) && !options.olay &&
      !output_names_differ(lasreadopener, laswriteopener))
    return 1;
  if (result == DRAPE_HAND_OVER)
  {
    // every child derives its output name from its own input when there are several
    return run_multi_core(argc, argv, &geoprojectionconverter, &lasreadopener, &laswriteopener, options.cores, nullptr, options.cpu64);
  }
  if (result != DRAPE_CONTINUE) return result;

  run_drape(options, lasreadopener, geoprojectionconverter, laswriteopener);
}
