// sylvagrid: forestry canopy metrics of airborne LiDAR points per raster cell.
#include "tools/sylvagrid/canopyoptions.hpp"
#include "tools/sylvagrid/canopyplotrun.hpp"
#include "tools/sylvagrid/canopyrun.hpp"
#include "tools/sylvagrid/metricselection.hpp"
#include "toolsupport/toolfunctions.hpp"

#include "base/lasoptionscan.hpp"
#include "toolsupport/multicore.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "layers/layheader.hpp"
#include "platform/fileidentity.hpp"
#include "platform/runinputs.hpp"
#include "raster/srwriteopener.hpp"
#include "raster/srwriter_tiling.hpp"
#include "toolsupport/toolskeleton.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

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

// '-tiling_ns' tiles the one raster of the input it serves: a raster run that
// asks for more rasters per input (several metrics, or a table that takes
// them all) is refused before anything is written. FALSE after the message.
static BOOL tiling_takes_one_raster(const SRwriteOpener& srwriteopener, const CanopyOptions& options)
{
  if (srwriteopener.get_tiling_base_name() == nullptr || !options.raster_mode) return TRUE;
  if (srwriteopener.shared_file())
  {
    fprintf(stderr, "ERROR: '-tiling_ns' tiles one raster, but '-o%s' writes the rasters of an input into one table\n", srwriteopener.get_format());
    return FALSE;
  }
  const size_t count = get_metric_outputs(options.selection).size();
  if (count > 1)
  {
    fprintf(stderr, "ERROR: '-tiling_ns' tiles one raster, but %u rasters are asked for (one per metric). ask for one metric\n", (U32)count);
    return FALSE;
  }
  return TRUE;
}

// TRUE when the input (every input of a merged run) can be read ahead of the
// run: a regular file, which the run opens again. Standard input, a FIFO or a
// device is read once.
static BOOL input_can_be_read_ahead(const LASreadOpener& lasreadopener, U32 index)
{
  if (lasreadopener.is_stdin()) return FALSE;
  const U32 count = lasreadopener.get_file_name_count();
  const U32 begin = lasreadopener.is_merged() ? 0 : index;
  const U32 end = lasreadopener.is_merged() ? count : index + 1;
  if (begin >= end || end > count) return FALSE;
  for (U32 i = begin; i < end; i++)
  {
    if (platform::file_identity(lasreadopener.get_file_name(i)).inode.empty()) return FALSE;
  }
  return TRUE;
}

// An opener that names the tiles of '-tiling_ns' as the tiled writer names
// them: base, column and row counted from the south-west, the metric's
// appendix; the directory and the cut of the raster options.
static void tile_naming(const SRwriteOpener& srwriteopener, SRwriteOpener* tiles)
{
  tiles->set_format(srwriteopener.get_format());
  tiles->set_directory(srwriteopener.get_directory());
  tiles->set_cut(srwriteopener.get_cut());
  tiles->set_kml(srwriteopener.get_kml());
  tiles->set_world_file(srwriteopener.get_world_file());
}

// Calls 'each' with the opener that names the tiles of every metric in turn
// (its appendix set anew, so that no earlier one is kept); FALSE as soon as
// a call is.
template <typename Each>
static BOOL for_each_metric_tiles(const SRwriteOpener& srwriteopener, const std::vector<MetricOutput>& metrics, Each each)
{
  SRwriteOpener tiles;
  tile_naming(srwriteopener, &tiles);
  for (const MetricOutput& m : metrics)
  {
    tiles.set_appendix(nullptr);
    tiles.set_appendix(m.appendix.c_str());
    if (!each(&tiles)) return FALSE;
  }
  return TRUE;
}

// The tiles of '-tiling_ns' for the input it serves: every tile of that
// input's raster, whose extent the header gives before the points are read
// (ntiles_x x ntiles_y tiles, 0 x 0 when there is none to plan: an input
// that cannot be read ahead, opened or gridded gives no tiles, and the run
// opens tiles one by one then, each refused at its open). FALSE after the
// message when the cut leaves a tile no name.
static BOOL tile_extent(LASreadOpener& lasreadopener, const SRwriteOpener& srwriteopener, const CanopyOptions& options, U32 input,
                        const std::vector<MetricOutput>& metrics, I32* ntiles_x, I32* ntiles_y)
{
  *ntiles_x = *ntiles_y = 0;
  const char* format = srwriteopener.get_format();
  if (format == nullptr || !input_can_be_read_ahead(lasreadopener, input)) return TRUE;
  CanopyGrid grid;
  if (canopy_input_grid(options, lasreadopener, input, &grid) != CANOPY_GRID_OK) return TRUE;
  const I32 size = SRwriter_tiling::tile_size_for(srwriteopener.get_tile_size());
  if (grid.nrows <= 0 || grid.ncols <= 0 || size > SRwriter_tiling::MAX_TILE_SIZE) return TRUE;  // the tiled writer refuses it
  // the first tile has the shortest names: a cut that leaves any tile no
  // name leaves it none
  std::vector<std::string> names;
  if (!for_each_metric_tiles(srwriteopener, metrics, [&](SRwriteOpener* tiles) {
        return SRwriter_tiling::tile_file_names(tiles, srwriteopener.get_tiling_base_name(), 0, 0, &names);
      }))
    return FALSE;
  *ntiles_x = (I32)(((I64)grid.ncols + size - 1) / size);
  *ntiles_y = (I32)(((I64)grid.nrows + size - 1) / size);
  return TRUE;
}

// The planned files of the tiles of tile_extent for the input they serve,
// each tile with its side files. A tile without points is not written, but
// which ones stay empty shows only once the points are read: every tile of
// the extent counts. Only the tiles that may meet a file are planned: one
// whose file exists, or has one of the absolute 'paths' (the files the run
// reads and its other planned files); any other tile is a name of its own. A
// tile is never its own input (no name of it is changed at its open).
static BOOL plan_tiles(const SRwriteOpener& srwriteopener, U32 input, const std::vector<MetricOutput>& metrics, I32 ntiles_x,
                       I32 ntiles_y, const std::vector<std::string>& paths, std::vector<PlannedOutput>* files)
{
  const char* base = srwriteopener.get_tiling_base_name();
  return for_each_metric_tiles(srwriteopener, metrics, [&](SRwriteOpener* tiles) {
    std::vector<I64> checked;
    if (!SRwriter_tiling::tiles_to_check(tiles, base, ntiles_x, ntiles_y, paths, &checked)) return FALSE;
    std::vector<std::string> names;
    for (I64 tile : checked)
    {
      if (!SRwriter_tiling::tile_file_names(tiles, base, (I32)(tile % ntiles_x), (I32)(tile / ntiles_x), &names)) return FALSE;
      for (const std::string& name : names) files->push_back(PlannedOutput{input, name, FALSE, FALSE});
    }
    return TRUE;
  });
}

static BOOL plan_raster_files(LASreadOpener& lasreadopener, const SRwriteOpener& srwriteopener, const CanopyOptions& options,
                              I64* first_found, BOOL with_stdin, std::vector<std::string>* inputs_out, std::vector<PlannedOutput>* files_out,
                              std::vector<PlannedOutput>* unread_tiles = nullptr);

// TRUE when the points passed on with -pipe_on go into a regular file (the
// only standard output that a file the run writes by name can be).
static BOOL pipe_on_into_file(const LASreadOpener& lasreadopener)
{
  return lasreadopener.pipe_on && !platform::descriptor_identity(STDOUT_FILENO).inode.empty();
}

// The first planned file (of files, then of more) of an input that the run
// does not skip that standard output is; "" for none. One name after the
// other, without a copy of the plan.
static std::string planned_at_standard_output(LASreadOpener& lasreadopener, const CanopyOptions& options,
                                              const std::vector<PlannedOutput>& files, const std::vector<PlannedOutput>& more)
{
  for (const std::vector<PlannedOutput>* plan : {&files, &more})
  {
    for (const PlannedOutput& file : *plan)
    {
      if (!platform::standard_output_file_named(file.name)) continue;
      if (lasreadopener.get_file_name_count() == 0 || !canopy_input_skipped(options, lasreadopener, (U32)file.input)) return file.name;
    }
  }
  return "";
}

// The files of every input as the run names them: an '-o' name to the first
// input that is processed (the skipped ones before it write nothing), a name
// derived from its own to every other (made by an opener with
// the same naming options in the same steps), each metric's raster with its
// appendix, and the side files beside each raster; with '-tiling_ns' the
// tiles of the first input processed in place of its rasters (also for a
// single or a merged input). A planned file that would
// replace a file the run reads, or two planned files that are one file (by
// any spelling of its folder, or side files shared by names that differ in
// the case of their extension), are refused before anything is written, in
// one process and in the parent of child processes alike. The files of an
// input that the run skips (outside the grid that the options fix) are left
// out, as the run writes none of them. When the points passed on go into a
// regular file, at_stdout gets the planned file that it is ("" for none) and
// plan_made is set: the plan itself is freed here, whatever its size.
static BOOL raster_names_differ(LASreadOpener& lasreadopener, const SRwriteOpener& srwriteopener, const CanopyOptions& options,
                                I64* first_found, std::string* at_stdout, BOOL* plan_made)
{
  if (!options.raster_mode || (srwriteopener.get_format() && strcmp(srwriteopener.get_format(), "nil") == 0)) return TRUE;
  const BOOL tiled = (srwriteopener.get_tiling_base_name() != nullptr);
  if (!tiled && (lasreadopener.is_merged() || lasreadopener.get_file_name_count() < 2)) return TRUE;
  std::vector<std::string> inputs;
  std::vector<PlannedOutput> files, unread_tiles;
  const BOOL into_file = pipe_on_into_file(lasreadopener);
  if (!plan_raster_files(lasreadopener, srwriteopener, options, first_found, FALSE, &inputs, &files, into_file ? &unread_tiles : nullptr))
    return FALSE;
  if (!check_output_files(inputs, files, [&](size_t input) { return canopy_input_skipped(options, lasreadopener, (U32)input); }))
    return FALSE;
  // (standard input is not among the inputs of this plan)
  if (into_file && lasreadopener.get_file_name_count() > 0)
  {
    *plan_made = TRUE;
    *at_stdout = planned_at_standard_output(lasreadopener, options, files, unread_tiles);
  }
  return TRUE;
}

// The files that a raster run writes (as raster_names_differ found them, or
// planned here for standard input, a single or a merged input), or the plot
// table of a plot run, when the points passed on with -pipe_on go into a
// regular file: they cannot go into one of those files. TRUE after the
// message when they would.
static BOOL pipe_on_replaces_output(LASreadOpener& lasreadopener, const SRwriteOpener& srwriteopener, const CanopyOptions& options,
                                    I64* first_found, const std::string& at_stdout, BOOL plan_made)
{
  if (!pipe_on_into_file(lasreadopener)) return FALSE;
  if (!options.raster_mode)
  {
    if (options.table_stdout) return FALSE;
    // the table is named after the first input (merged with the others)
    const char* first = lasreadopener.get_file_name_count() ? lasreadopener.get_file_name(0) : "";
    const std::string table = canopy_plot_table_file(srwriteopener, first);
    return !table.empty() && platform::standard_output_replaces_output({table});
  }
  if (srwriteopener.get_format() && strcmp(srwriteopener.get_format(), "nil") == 0) return FALSE;
  // the plan of raster_names_differ is not made twice (its tiles read the input)
  if (plan_made) return platform::refuse_standard_output_onto_output(at_stdout);
  std::vector<std::string> inputs;
  std::vector<PlannedOutput> files, unread_tiles;
  // a plan that fails is refused with its message at the open
  if (!plan_raster_files(lasreadopener, srwriteopener, options, first_found, TRUE, &inputs, &files, &unread_tiles)) return FALSE;
  return platform::refuse_standard_output_onto_output(planned_at_standard_output(lasreadopener, options, files, unread_tiles));
}

// The files of raster_names_differ: the inputs' names and the planned files
// (with_stdin: also of standard input, as one input named ""). unread_tiles,
// when given, gets the tile files that standard output is for an input whose
// extent is known only once it is read (standard input, a FIFO): any tile,
// whatever the digits of its numbers (none when the tiles' folder cannot be
// listed).
static BOOL plan_raster_files(LASreadOpener& lasreadopener, const SRwriteOpener& srwriteopener, const CanopyOptions& options,
                              I64* first_found, BOOL with_stdin, std::vector<std::string>* inputs_out, std::vector<PlannedOutput>* files_out,
                              std::vector<PlannedOutput>* unread_tiles)
{
  std::vector<std::string>& inputs = *inputs_out;
  std::vector<PlannedOutput>& files = *files_out;
  const BOOL tiled = (srwriteopener.get_tiling_base_name() != nullptr);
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
  // the '-o' name goes to the first input that is processed; the inputs
  // before it are skipped and write nothing
  const U32 first = (srwriteopener.get_file_name() || tiled) ? first_processed_input(options, lasreadopener, first_found) : 0;
  // the tiles of the input that the tiling serves, and where they go among
  // the files
  I64 tiles_at = -1;
  I32 ntiles_x = 0, ntiles_y = 0;
  // standard input is one input, which the run names as it names a file
  // whose name is "" (its '-o' name, its tiles, or "output" with the options)
  const BOOL from_stdin = with_stdin && lasreadopener.get_file_name_count() == 0 && lasreadopener.is_stdin();
  // the tiles of an input whose extent shows only once it is read
  BOOL unread_extent = FALSE;
  for (U32 i = 0; i < (from_stdin ? 1 : lasreadopener.get_file_name_count()); i++)
  {
    inputs.push_back(from_stdin ? "" : lasreadopener.get_file_name(i));
    if (i < first || (lasreadopener.is_merged() && i > first)) continue;  // a merged input is one raster
    if (i == first && tiled)
    {
      // the tiling serves this input; every later one derives its names
      if (!tile_extent(lasreadopener, srwriteopener, options, i, metrics, &ntiles_x, &ntiles_y)) return FALSE;
      tiles_at = (I64)files.size();
      unread_extent = (ntiles_x == 0 && !input_can_be_read_ahead(lasreadopener, i));
      continue;
    }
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
  if (tiles_at >= 0 && ntiles_x > 0 && ntiles_y > 0)
  {
    // the tiles that may meet a file the run reads or another planned file
    std::vector<std::string> paths = platform::noted_input_paths();
    for (const PlannedOutput& file : files)
    {
      const std::string path = platform::file_identity(file.name.c_str()).path;
      if (!path.empty()) paths.push_back(path.substr(1));
    }
    std::vector<PlannedOutput> tiles;
    if (!plan_tiles(srwriteopener, first, metrics, ntiles_x, ntiles_y, paths, &tiles)) return FALSE;
    files.insert(files.begin() + tiles_at, tiles.begin(), tiles.end());
  }
  if (unread_extent && unread_tiles)
  {
    // a raster of up to I32_MAX columns and rows: tile numbers of up to ten
    // digits, matched by the tile names' pattern instead of planned
    const I32 size = SRwriter_tiling::tile_size_for(srwriteopener.get_tile_size());
    const I32 most = (I32)(((I64)I32_MAX + size - 1) / size);
    if (!for_each_metric_tiles(srwriteopener, metrics, [&](SRwriteOpener* tiles) {
          std::vector<std::string> names;
          if (!SRwriter_tiling::existing_tile_files(tiles, srwriteopener.get_tiling_base_name(), most, most, platform::standard_output_file_named,
                                                    &names))
            return FALSE;
          for (const std::string& name : names) unread_tiles->push_back(PlannedOutput{first, name, FALSE, FALSE});
          return TRUE;
        }))
      return FALSE;
  }
  return TRUE;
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
    const I32 result = check_canopy_options(options, inputs);
    if ((result == TOOL_CONTINUE || result == TOOL_HAND_OVER) && !tiling_takes_one_raster(srwriteopener, options)) return 1;
    if ((result == TOOL_CONTINUE || result == TOOL_HAND_OVER) && options.raster_mode && !layer_files_read_again()) return 1;
    return result;
  }
  // the plot table of '-stdout'
  BOOL writes_standard_output() const override { return !options.raster_mode && options.table_stdout; }
  // the points passed on, with the layers of '-ilay'
  BOOL standard_output_streams_refused() override { return pipe_on_refuses_several_streams(lasreadopener, options.ilay); }
  BOOL output_names_differ() override { return raster_names_differ(lasreadopener, srwriteopener, options, &first_found, &at_stdout, &plan_made); }
  // (child processes refuse -pipe_on, sylvagrid's only stream beside files)
  BOOL standard_output_replaces_output(BOOL children) override { return !children && pipe_on_replaces_output(lasreadopener, srwriteopener, options, &first_found, at_stdout, plan_made); }
  I32 hand_over(int argc, char* argv[]) override
  {
    // a grid that one process refuses at its first input, before anything
    // is written, is refused once here, before any child starts
    if (canopy_grid_refused(options, lasreadopener)) return 1;
    return run_multi_core_canopy(argc, argv, &geoprojectionconverter, &lasreadopener, &srwriteopener, options, &first_found);
  }
  I32 run() override { run_canopy(options, lasreadopener, geoprojectionconverter, srwriteopener); }

private:
  // A raster run reads each input twice, and its layer file with it, also
  // when -stored keeps the points: a layer file that is not a regular file
  // (a FIFO) is refused before anything is read. FALSE after the message.
  BOOL layer_files_read_again() const
  {
    if (!options.ilay) return TRUE;
    const char* directory = options.ilay_dir.empty() ? nullptr : options.ilay_dir.c_str();
    for (U32 i = 0; i < lasreadopener.get_file_name_count(); i++)
    {
      const std::string lay = lay_file_name_for(lasreadopener.get_file_name(i), directory);
      if (lay.empty() || !LASreadOpener::is_read_once_file(lay.c_str())) continue;
      print_canopy_layer_file_read_once_error(lay.c_str());
      LASreadOpener::release_read_once_file(lay.c_str());
      return FALSE;
    }
    return TRUE;
  }

  SRwriteOpener srwriteopener;
  CanopyOptions options;
  I64 first_found = -1; // the first input processed, -1 until it is found
  std::string at_stdout;  // the file of raster_names_differ's plan that standard output is
  BOOL plan_made = FALSE; // ... once it looked
};
} // namespace

int main(int argc, char* argv[])
{
  Sylvagrid sylvagrid;
  return run_tool_program(sylvagrid, argc, argv);
}
