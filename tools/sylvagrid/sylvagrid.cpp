// sylvagrid: forestry canopy metrics of airborne LiDAR points per raster cell.
#include "tools/sylvagrid/canopyoptions.hpp"
#include "tools/sylvagrid/canopyrun.hpp"
#include "toolsupport/toolfunctions.hpp"

#include "base/lasoptionscan.hpp"
#include "toolsupport/multicore.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "platform/runinputs.hpp"
#include "raster/srwriteopener.hpp"
#include "toolsupport/toolskeleton.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Hands the run to child processes, one per input file. What one process
// gives the first input it processes (an output name, the tiling) goes to
// that input's child only; every other child derives its own names from its
// input, as one process does for the later inputs.
static I32 run_multi_core_canopy(int argc, char* argv[], GeoProjectionConverter* geoprojectionconverter,
                                 LASreadOpener* lasreadopener, SRwriteOpener* srwriteopener, const CanopyOptions& options)
{
  // what unparse leaves out but changes the rasters written
  std::string extra;
  if (srwriteopener->get_separator()) extra += "-osep " + optscan::quoted(srwriteopener->get_separator()) + " ";
  if (srwriteopener->get_force()) extra += "-oforce ";
  const BOOL split = lasreadopener->get_file_name_count() > 1 && !lasreadopener->is_merged();
  size_t first = 0;
  if (split && (srwriteopener->get_file_name() || srwriteopener->get_tiling_base_name()))
    first = canopy_first_processed_input(options, *lasreadopener);
  const BOOL kept_appendix = srwriteopener->get_file_name() && srwriteopener->get_appendix();
  const std::string appendix = kept_appendix ? srwriteopener->get_appendix() : "";
  if (kept_appendix)
  {
    // one process keeps the appendix apart for the names it derives and
    // hands the given name back without it, so its directory and cut are
    // applied once more: the first child is given that very name
    const std::string given = srwriteopener->get_file_name();
    srwriteopener->set_appendix(nullptr);
    srwriteopener->set_file_name(given.c_str());
  }
  const std::string first_options = srwriteopener->unparse(TRUE) + extra;
  if (kept_appendix) srwriteopener->set_appendix(appendix.c_str());
  if (split)
  {
    srwriteopener->set_file_name(nullptr);
    srwriteopener->set_tiling(nullptr, 0);
  }
  const std::string raster_options = srwriteopener->unparse(TRUE) + extra;
  return run_multi_core(argc, argv, geoprojectionconverter, lasreadopener, nullptr, options.cores, raster_options.c_str(),
                        options.cpu64, first_options.c_str(), first);
}

// The raster name of every input as the run gives them (before each metric
// adds its appendix): an '-o' name to the first input, a name derived from
// its own to every other, made by an opener with the same naming options in
// the same steps. Two inputs with one name are refused before anything is
// written.
static BOOL raster_names_differ(const LASreadOpener& lasreadopener, const SRwriteOpener& srwriteopener, const CanopyOptions& options)
{
  if (!options.raster_mode || lasreadopener.is_merged() || lasreadopener.get_file_name_count() < 2) return TRUE;
  if (srwriteopener.get_tiling_base_name() || (srwriteopener.get_format() && strcmp(srwriteopener.get_format(), "nil") == 0)) return TRUE;
  SRwriteOpener names;
  names.set_format(srwriteopener.get_format());
  names.set_directory(srwriteopener.get_directory());
  names.set_cut(srwriteopener.get_cut());
  names.set_force(TRUE); // the warning about a name equal to its input comes from the run itself
  std::vector<std::string> inputs, outputs;
  for (U32 i = 0; i < lasreadopener.get_file_name_count(); i++)
  {
    inputs.push_back(lasreadopener.get_file_name(i));
    if (i == 0 && srwriteopener.get_file_name())
    {
      outputs.push_back(srwriteopener.get_file_name());
      continue;
    }
    names.make_file_name(inputs.back().c_str(), srwriteopener.get_appendix(), TRUE);
    const std::string base = names.get_file_name() ? names.get_file_name() : "";
    outputs.push_back(names.set_file_name(base.c_str()) && names.get_file_name() ? names.get_file_name() : base);
  }
  return check_output_names(inputs, outputs);
}

namespace
{
// sylvagrid's parts of the main flow.
class Sylvagrid : public ToolProgram
{
public:
  Sylvagrid() : ToolProgram("sylvagrid") {}
  BOOL accept_ignore_options() const override { return FALSE; }
  BOOL parse_output(int argc, char* argv[]) override { return srwriteopener.parse(argc, argv); }
  I32 parse_options(int argc, char* argv[]) override { return parse_canopy_options(argc, argv, options); }
  // the plot list
  void note_input_files() const override
  {
    for (const std::string& name : options.plots.files) platform::note_input_file(name.c_str());
  }
  I32 check_options(ToolInputFacts& inputs) override { return check_canopy_options(options, inputs); }
  BOOL output_names_differ() const override { return raster_names_differ(lasreadopener, srwriteopener, options); }
  I32 hand_over(int argc, char* argv[]) override
  {
    return run_multi_core_canopy(argc, argv, &geoprojectionconverter, &lasreadopener, &srwriteopener, options);
  }
  I32 run() override { run_canopy(options, lasreadopener, geoprojectionconverter, srwriteopener); }

private:
  SRwriteOpener srwriteopener;
  CanopyOptions options;
};
} // namespace

int main(int argc, char* argv[])
{
  Sylvagrid sylvagrid;
  return run_tool_program(sylvagrid, argc, argv);
}
