// sylvagrid: forestry canopy metrics of airborne LiDAR points per raster cell.
#include "tools/sylvagrid/canopyoptions.hpp"
#include "tools/sylvagrid/canopyrun.hpp"
#include "tools/sylvagrid/metricselection.hpp"
#include "toolsupport/toolfunctions.hpp"

#include "base/lasoptionscan.hpp"
#include "toolsupport/multicore.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "layers/layheader.hpp"
#include "platform/runinputs.hpp"
#include "raster/srwriteopener.hpp"
#include "toolsupport/toolskeleton.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The first input that one process processes (canopy_first_processed_input),
// found once: the plan of the outputs and the hand-over both need it, and
// finding it may read whole inputs.
static U32 first_processed_input(const CanopyOptions& options, LASreadOpener& lasreadopener, I64* found)
{
  if (*found < 0) *found = canopy_first_processed_input(options, lasreadopener);
  return (U32)*found;
}

// Hands the run to child processes, one per input file. What one process
// gives the first input it processes (an output name, the tiling) goes to
// that input's child only; every other child derives its own names from its
// input, as one process does for the later inputs. Every option is handed on
// as words, each as it is.
static I32 run_multi_core_canopy(int argc, char* argv[], GeoProjectionConverter* geoprojectionconverter,
                                 LASreadOpener* lasreadopener, SRwriteOpener* srwriteopener, const CanopyOptions& options,
                                 I64* first_found)
{
  // what unparse leaves out but changes the rasters written
  std::vector<std::string> extra;
  if (srwriteopener->get_separator()) extra.insert(extra.end(), {"-osep", srwriteopener->get_separator()});
  if (srwriteopener->get_force()) extra.push_back("-oforce");
  const BOOL split = lasreadopener->get_file_name_count() > 1 && !lasreadopener->is_merged();
  size_t first = 0;
  if (split && (srwriteopener->get_file_name() || srwriteopener->get_tiling_base_name()))
    first = first_processed_input(options, *lasreadopener, first_found);
  std::vector<std::string> first_options = srwriteopener->unparse_words(TRUE);
  first_options.insert(first_options.end(), extra.begin(), extra.end());
  if (split)
  {
    // the rasters of the first input take the format of the '-o' name's
    // extension, and one process keeps it for every later input
    const char* format = srwriteopener->get_format();
    std::string later_format = format ? format : "asc";
    if (srwriteopener->get_file_name() && later_format != "nil")
    {
      SRwriteOpener named;
      if (named.set_file_name(srwriteopener->get_file_name()) && named.get_format()) later_format = named.get_format();
    }
    srwriteopener->set_file_name(nullptr);
    srwriteopener->set_tiling(nullptr, 0);
    srwriteopener->set_format(later_format.c_str());
  }
  std::vector<std::string> raster_options = srwriteopener->unparse_words(TRUE);
  raster_options.insert(raster_options.end(), extra.begin(), extra.end());
  return run_multi_core(argc, argv, geoprojectionconverter, lasreadopener, nullptr, options.cores, raster_options, options.cpu64,
                        &first_options, first);
}

// The files of every input as the run names them: an '-o' name to the first
// input that is processed (the skipped ones before it write nothing), a name
// derived from its own to every other (made by an opener with
// the same naming options in the same steps), each metric's raster with its
// appendix, and the side files beside each raster. A planned file that would
// replace a file the run reads, or two planned files that are one file (by
// any spelling of its folder, or side files shared by names that differ in
// the case of their extension), are refused before anything is written, in
// one process and in the parent of child processes alike. Tiles are named
// only once the points are read: each is refused at its open when this run
// has written it already.
static BOOL raster_names_differ(LASreadOpener& lasreadopener, const SRwriteOpener& srwriteopener, const CanopyOptions& options,
                                I64* first_found)
{
  if (!options.raster_mode || lasreadopener.is_merged() || lasreadopener.get_file_name_count() < 2) return TRUE;
  if (srwriteopener.get_tiling_base_name() || (srwriteopener.get_format() && strcmp(srwriteopener.get_format(), "nil") == 0)) return TRUE;
  const std::vector<MetricOutput> metrics = get_metric_outputs(options.selection);
  // names derived from the inputs, and the rasters of the '-o' name (which
  // already carries the directory, the appendix and the cut)
  SRwriteOpener names, given;
  for (SRwriteOpener* opener : {&names, &given})
  {
    opener->set_format(srwriteopener.get_format());
    opener->set_directory(srwriteopener.get_directory());
    opener->set_force(srwriteopener.get_force());
    opener->set_kml(srwriteopener.get_kml());
    opener->set_world_file(srwriteopener.get_world_file());
  }
  names.set_cut(srwriteopener.get_cut());
  std::vector<std::string> inputs;
  std::vector<PlannedOutput> files;
  // the '-o' name goes to the first input that is processed; the inputs
  // before it are skipped and write nothing
  const U32 first = srwriteopener.get_file_name() ? first_processed_input(options, lasreadopener, first_found) : 0;
  for (U32 i = 0; i < lasreadopener.get_file_name_count(); i++)
  {
    inputs.push_back(lasreadopener.get_file_name(i));
    if (i < first) continue;
    std::string base;
    SRwriteOpener* opener = &names;
    const char* derived_from = nullptr;
    if (i == first && srwriteopener.get_file_name())
    {
      base = srwriteopener.get_file_name();
      opener = &given;
    }
    else
    {
      names.set_appendix(nullptr);  // the last raster's appendix
      names.make_base_name(inputs.back().c_str(), srwriteopener.get_appendix(), TRUE);
      base = names.get_file_name() ? names.get_file_name() : "";
      derived_from = inputs.back().c_str();
      if (!names.set_file_name(base.c_str())) return FALSE;  // the cut leaves no name
    }
    for (const MetricOutput& m : metrics)
    {
      if (!opener->name_raster(base.c_str(), m.appendix.c_str(), derived_from, FALSE)) return FALSE;
      if (opener->get_file_name() == nullptr) continue;
      const std::string raster = opener->get_file_name();
      files.push_back(PlannedOutput{i, raster});
      for (const std::string& side : opener->side_file_names(raster.c_str())) files.push_back(PlannedOutput{i, side});
      if (opener->shared_file()) break;  // every metric of the input is a column of one table
    }
  }
  return check_output_files(inputs, files);
}

// The name of a file without its extension, as an absolute path: a raster
// and its side files share it.
static std::string absolute_stem(const std::string& name)
{
  const size_t dot = name.find_last_of("./");
  const std::string stem = (dot != std::string::npos && name[dot] == '.') ? name.substr(0, dot) : name;
  return platform::absolute_file_path(stem.c_str());
}

// Why a tile of '-tiling_ns' may get the name of a raster that another input
// of the run writes, or of another input; NULL when none can. Tiles are named
// (base, column and row of the tile, the metric's appendix) only once the
// points are read, so one process refuses the second open of such a file, or
// the open that would replace an input; child processes, each with its own
// input, would not see it. Such a run stays in one process. Every raster name
// of every input, and every input, that holds "_<digits>_<digits>" is
// compared with the tile of those numbers (a raster by the name without its
// extension, which its side files share; an input by its whole name).
static const char* tiles_may_meet_rasters(const LASreadOpener& lasreadopener, const SRwriteOpener& srwriteopener, const CanopyOptions& options)
{
  const char* tiling = srwriteopener.get_tiling_base_name();
  if (tiling == nullptr || !options.raster_mode || lasreadopener.is_merged() || lasreadopener.get_file_name_count() < 2) return nullptr;
  const char* format = srwriteopener.get_format() ? srwriteopener.get_format() : "asc";
  if (strcmp(format, "nil") == 0) return nullptr;
  const std::vector<MetricOutput> metrics = get_metric_outputs(options.selection);
  // the rasters of every input (derived names, and those of an '-o' name)
  SRwriteOpener names, tiles;
  for (SRwriteOpener* opener : {&names, &tiles})
  {
    opener->set_format(srwriteopener.get_format());
    opener->set_directory(srwriteopener.get_directory());
    opener->set_force(TRUE);
    opener->set_quiet_naming(TRUE);  // a name the cut refuses is refused by the run
    opener->set_cut(srwriteopener.get_cut());
  }
  std::vector<std::string> rasters, inputs;
  for (U32 i = 0; i < lasreadopener.get_file_name_count(); i++)
  {
    const char* input = lasreadopener.get_file_name(i);
    inputs.push_back(input);
    names.set_appendix(nullptr);
    names.make_base_name(input, srwriteopener.get_appendix(), TRUE);
    const std::string base = names.get_file_name() ? names.get_file_name() : "";
    for (const MetricOutput& m : metrics)
    {
      names.name_raster(base.c_str(), m.appendix.c_str(), nullptr, FALSE);
      if (names.get_file_name()) rasters.push_back(names.get_file_name());
      if (srwriteopener.get_file_name() == nullptr) continue;
      names.name_raster(srwriteopener.get_file_name(), m.appendix.c_str(), nullptr, FALSE);
      if (names.get_file_name()) rasters.push_back(names.get_file_name());
    }
  }
  const std::vector<std::string>* kinds[] = {&rasters, &inputs};
  for (const std::vector<std::string>* names_of_kind : kinds)
  {
    const BOOL input = (names_of_kind == &inputs);
    for (const std::string& raster : *names_of_kind)
    {
      const std::string same = input ? platform::absolute_file_path(raster.c_str()) : absolute_stem(raster);
      for (size_t p = raster.find('_'); p != std::string::npos; p = raster.find('_', p + 1))
      {
        // "_<a>_<b>" with at least three digits each, as tiles are numbered
        size_t q = p + 1;
        while (q < raster.size() && isdigit((unsigned char)raster[q])) q++;
        if (q - p - 1 < 3 || q - p - 1 > 9 || q >= raster.size() || raster[q] != '_') continue;
        size_t r = q + 1;
        while (r < raster.size() && isdigit((unsigned char)raster[r])) r++;
        if (r - q - 1 < 3 || r - q - 1 > 9) continue;
        char suffix[64];
        snprintf(suffix, sizeof(suffix), "_%03d_%03d.", atoi(raster.substr(p + 1, q - p - 1).c_str()), atoi(raster.substr(q + 1, r - q - 1).c_str()));
        for (const MetricOutput& m : metrics)
        {
          tiles.set_appendix(nullptr);
          tiles.set_appendix(m.appendix.c_str());
          tiles.set_file_name((std::string(tiling) + suffix + format).c_str());
          if (tiles.get_file_name() == nullptr) continue;
          const char* tile = tiles.get_file_name();
          if ((input ? platform::absolute_file_path(tile) : absolute_stem(tile)) != same) continue;
          return input ? "a tile of '-tiling_ns' may take the name of another input"
                       : "a tile of '-tiling_ns' may take the name of another input's raster";
        }
      }
    }
  }
  return nullptr;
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
  // the plot list, and with '-ilay' the layer file of every input
  void note_input_files() const override
  {
    for (const std::string& name : options.plots.files) platform::note_input_file(name.c_str());
    if (options.ilay)
    {
      for (U32 i = 0; i < lasreadopener.get_file_name_count(); i++)
        note_lay_input(lasreadopener.get_file_name(i), options.ilay_dir.empty() ? nullptr : options.ilay_dir.c_str());
    }
  }
  I32 check_options(ToolInputFacts& inputs) override
  {
    if (inputs.one_process == nullptr) inputs.one_process = tiles_may_meet_rasters(lasreadopener, srwriteopener, options);
    return check_canopy_options(options, inputs);
  }
  BOOL output_names_differ() override { return raster_names_differ(lasreadopener, srwriteopener, options, &first_found); }
  I32 hand_over(int argc, char* argv[]) override
  {
    return run_multi_core_canopy(argc, argv, &geoprojectionconverter, &lasreadopener, &srwriteopener, options, &first_found);
  }
  I32 run() override { run_canopy(options, lasreadopener, geoprojectionconverter, srwriteopener); }

private:
  SRwriteOpener srwriteopener;
  CanopyOptions options;
  I64 first_found = -1; // the first input processed, -1 until it is found
};
} // namespace

int main(int argc, char* argv[])
{
  Sylvagrid sylvagrid;
  return run_tool_program(sylvagrid, argc, argv);
}
