// drapehue: colours or classifies airborne LiDAR points from georeferenced images.
#include "tools/drapehue/drapeoptions.hpp"
#include "tools/drapehue/draperun.hpp"
#include "toolsupport/toolfunctions.hpp"

#include "toolsupport/multicore.hpp"
#include "base/bytestreamout.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreader_pipeon.hpp"
#include "input/lasreadopener.hpp"
#include "layers/layheader.hpp"
#include "output/laswriteopener.hpp"
#include "platform/platform.hpp"
#include "platform/fileidentity.hpp"
#include "platform/runinputs.hpp"
#include "platform/runnervariables.hpp"
#include "raster/srimageformats.hpp"
#include "toolsupport/toolskeleton.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

// The output of every input as the run names them: an '-o' name to the first
// input that is processed (the inputs before it are skipped and write
// nothing), a name derived from its own to every other, or with '-olay' the
// layer file of each input. An output that would replace a file the run reads,
// or two outputs that are one file (by any spelling of its folder), are
// refused before anything is written; a layer file updated in place is its
// own input's. The files of an input whose image the run skips (skipped) are
// left out.
static BOOL drape_output_names_differ(const LASreadOpener& lasreadopener, const LASwriteOpener& laswriteopener, const DrapeOptions& options,
                                      U32 first, const std::function<BOOL(size_t)>& skipped)
{
  if (lasreadopener.is_merged() || lasreadopener.get_file_name_count() < 2) return TRUE;
  if (!options.olay && (laswriteopener.use_nil || laswriteopener.use_stdout)) return TRUE;
  std::vector<std::string> inputs;
  std::vector<PlannedOutput> files;
  for (U32 i = 0; i < lasreadopener.get_file_name_count(); i++)
  {
    inputs.push_back(lasreadopener.get_file_name(i));
    if (options.olay)
    {
      const std::string& directory = options.ilay ? options.ilay_dir : options.olay_dir;
      files.push_back(PlannedOutput{i, lay_file_name_for(inputs.back().c_str(), directory.empty() ? nullptr : directory.c_str()), options.ilay});
    }
    else if (i < first) continue;
    else if (i == first && laswriteopener.get_file_name()) files.push_back(PlannedOutput{i, laswriteopener.get_file_name()});
    else
    {
      files.push_back(PlannedOutput{i, laswriteopener.derived_file_name(inputs.back().c_str())});
      if (files.back().name.empty()) return FALSE;  // the cut leaves no name
    }
  }
  return check_output_files(inputs, files, skipped);
}

// TRUE when the name derived for some input is not that input: FALSE when
// every input's output name (no '-o' name, an empty appendix or a cut that
// gives the input's name back) names the input itself, which one process
// refuses at the first input it colours, whichever that is.
static BOOL some_derived_name_differs(const LASreadOpener& lasreadopener, const LASwriteOpener& laswriteopener)
{
  for (U32 i = 0; i < lasreadopener.get_file_name_count(); i++)
  {
    const char* input = lasreadopener.get_file_name(i);
    const std::string name = laswriteopener.derived_file_name(input);
    if (name.empty() || (name != input && !platform::same_file(name.c_str(), input))) return TRUE;
  }
  return FALSE;
}

// The command line (every argument followed by one blank, the last one
// dropped) when an argument begins with "-olay": the layers' description.
static std::string olay_command_line(int argc, char* argv[])
{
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
  return command_line;
}

// The variable through which a run that hands its inputs to child processes
// gives them its own command line, so that their layer files describe the
// command the user ran, as one process does, and not the child's arguments.
static const char* const LAYER_COMMAND_VARIABLE = platform::RUNNER_LAYER_COMMAND_VARIABLE;

static std::string layer_description(int argc, char* argv[])
{
  std::string command_line = olay_command_line(argc, argv);
  // only a child of the runner takes the variable: one left in the caller's
  // environment changes nothing
  const char* handed = platform::runner_variable(LAYER_COMMAND_VARIABLE);
  if (!command_line.empty() && handed && handed[0]) command_line = handed;
  return command_line;
}

namespace
{
// drapehue's parts of the main flow.
class Drapehue : public ToolProgram
{
public:
  Drapehue() : ToolProgram("drapehue") {}
  void before_parse(int argc, char* argv[]) override { options.command_line = layer_description(argc, argv); }
  BOOL accept_ignore_options() const override { return TRUE; }
  BOOL parse_output(int argc, char* argv[]) override { return laswriteopener.parse(argc, argv); }
  I32 parse_options(int argc, char* argv[]) override { return parse_drape_options(argc, argv, options); }
  // the one image, or the image of every input, each with its world file,
  // and with '-ilay' the layer file of every input
  void note_input_files() const override
  {
    if (options.ilay)
    {
      for (U32 i = 0; i < lasreadopener.get_file_name_count(); i++)
        note_lay_input(lasreadopener.get_file_name(i), options.ilay_dir.empty() ? nullptr : options.ilay_dir.c_str());
    }
    if (options.image_given)
    {
      sr_note_image_input(options.image_file_name.c_str());
      return;
    }
    for (U32 i = 0; i < lasreadopener.get_file_name_count(); i++)
      sr_note_image_input(drape_image_name(options, lasreadopener.get_file_name(i)).c_str());
  }
  I32 check_options(ToolInputFacts& inputs) override
  {
    const char* input_name = lasreadopener.get_file_name();
    const char* output_name = laswriteopener.get_file_name();
    inputs.same_name = input_name && output_name && strcmp(input_name, output_name) == 0;
    return check_drape_options(options, inputs);
  }
  // the points of '-stdout' (none with '-olay', which writes layer files,
  // nor with an output name, which takes the points in its place)
  BOOL writes_standard_output() const override
  {
    return !options.olay && laswriteopener.use_stdout && !laswriteopener.use_nil && !laswriteopener.get_file_name();
  }
  // the points passed on (with the layers of '-ilay'), or the coloured
  // points of '-stdout'
  BOOL standard_output_streams_refused() override
  {
    return pipe_on_refuses_several_streams(lasreadopener, options.ilay) || several_outputs_refuse_standard_output();
  }
  // the points passed on (child processes refuse them), or those of
  // '-stdout' after the input of an '-o' name, onto a file that the run
  // writes by name
  BOOL standard_output_replaces_output(BOOL children) override
  {
    const BOOL named_and_stdout = laswriteopener.use_stdout && !laswriteopener.use_nil && !options.olay && laswriteopener.get_file_name() &&
                                  lasreadopener.get_file_name_count() > 1 && !lasreadopener.is_merged();
    if (!(lasreadopener.pipe_on && !children) && !named_and_stdout) return FALSE;
    if (platform::descriptor_identity(STDOUT_FILENO).none()) return FALSE;
    return platform::standard_output_replaces_output(named_outputs());
  }
  BOOL output_names_differ() override
  {
    return drape_output_names_differ(lasreadopener, laswriteopener, options, first_processed_input(),
                                     [this](size_t input) { return !image_serves((U32)input); });
  }
  I32 hand_over(int argc, char* argv[]) override
  {
    // a run that one process refuses before it colours any input, whatever
    // the input, is refused once here, with its messages, before any child
    // starts: a single image that cannot serve, or every output replacing
    // its input
    if (options.image_given && !drape_single_image_serves(options, lasreadopener, geoprojectionconverter, laswriteopener)) return 1;
    if (!options.olay && !laswriteopener.active() && !lasreadopener.is_merged() && !some_derived_name_differs(lasreadopener, laswriteopener))
    {
      const U32 first = first_processed_input();
      laswriteopener.make_file_name(lasreadopener.get_file_name(first));
      laswriteopener.set_file_name(nullptr);
      return 1;
    }
    // every child derives its output name from its own input when there are several
    if (options.olay && setenv(LAYER_COMMAND_VARIABLE, options.command_line.c_str(), 1) != 0)
    {
      fprintf(stderr, "ERROR: cannot hand the command line to child processes\n");
      return 1;
    }
    // the '-o' name starts with the first input whose image serves by its
    // header; a child whose image then fails in the decoding hands it on.
    // When no image serves, no input can take the name: no child waits for it
    const U32 first = first_processed_input();
    return run_multi_core(argc, argv, &geoprojectionconverter, &lasreadopener, &laswriteopener, options.cores, {}, options.cpu64,
                          nullptr, first, name_taker_found);
  }
  I32 run() override { run_drape(options, lasreadopener, geoprojectionconverter, laswriteopener); }

private:
  // The input that the plan gives the '-o' name: the first one whose image
  // serves by its header (image_serves). Found once, and only when there is
  // such a name for several inputs.
  U32 first_processed_input()
  {
    if (first_found < 0)
    {
      first_found = 0;
      const BOOL named = laswriteopener.get_file_name() && !options.olay && !options.image_given && !lasreadopener.is_merged();
      const U32 count = lasreadopener.get_file_name_count();
      if (named && count > 1)
      {
        // when no image serves, every input is skipped and nothing is named
        name_taker_found = FALSE;
        for (U32 i = 0; i < count; i++)
        {
          if (!image_serves(i)) continue;
          first_found = i;
          name_taker_found = TRUE;
          break;
        }
      }
    }
    return (U32)first_found;
  }

  // With '-stdout' every input that is coloured (but the one of an '-o'
  // name) writes its LAS file onto standard output, one after another. When
  // a filter, an area or layers may drop points and the stream cannot be
  // patched, each header announces no point count and its reader reads to the
  // end of the stream: TRUE after the message for two or more such files.
  BOOL several_outputs_refuse_standard_output()
  {
    if (options.olay || !laswriteopener.use_stdout || laswriteopener.use_nil || lasreadopener.is_merged() || lasreadopener.is_stdin()) return FALSE;
    if (laswriteopener.get_format() > 2) return FALSE;  // only a LAS header is written without its count
    if (!lasreadopener.get_filter() && !lasreadopener.is_inside() && !options.ilay) return FALSE;
    if (ByteStreamOutFileLE::can_patch_from_here(stdout) || platform::file_is_null_device(stdout)) return FALSE;
    // standard output onto an input is refused with its own message at the open
    if (!platform::input_at_standard_output().empty()) return FALSE;
    U32 outputs = 0;
    for (U32 i = 0; i < lasreadopener.get_file_name_count() && outputs < 3; i++)
      if (image_serves(i)) outputs++;
    if (laswriteopener.get_file_name() && outputs > 0) outputs--;
    if (outputs < 2) return FALSE;
    fprintf(stderr, "ERROR: the points of several inputs that may be dropped cannot be written to standard output that cannot be patched "
                    "(each header would announce no point count). use '-odir' or '-odix', one input per run, or redirect standard output to a regular file\n");
    return TRUE;
  }

  // The files that the run writes by name: the layer file of every input with
  // '-olay'; else the '-o' name for the first input processed and, without
  // '-stdout' or '-nil', the name derived from every other input coloured.
  std::vector<std::string> named_outputs()
  {
    std::vector<std::string> names;
    const U32 count = lasreadopener.get_file_name_count();
    if (options.olay)
    {
      const std::string& directory = options.ilay ? options.ilay_dir : options.olay_dir;
      for (U32 i = 0; i < count; i++) names.push_back(lay_file_name_for(lasreadopener.get_file_name(i), directory.empty() ? nullptr : directory.c_str()));
      return names;
    }
    if (laswriteopener.use_nil) return names;
    const char* given = laswriteopener.get_file_name();
    if (count == 0)
    {
      // standard input's points go to the '-o' name, or to the name derived
      // from no input name ("output" with the options), as its writer names it
      if (given) names.push_back(given);
      else if (!laswriteopener.use_stdout) names.push_back(laswriteopener.derived_file_name(nullptr));
      return names;
    }
    const U32 last = lasreadopener.is_merged() ? 1 : count;
    const U32 first = given ? first_processed_input() : 0;
    for (U32 i = first; i < last; i++)
    {
      if (i == first && given) names.push_back(given);
      else if (!laswriteopener.use_stdout && image_serves(i)) names.push_back(laswriteopener.derived_file_name(lasreadopener.get_file_name(i)));
    }
    return names;
  }

  // Whether the image of input i serves the run by its header, probed once
  // (drape_image_serves); always with '-image'.
  BOOL image_serves(U32 i)
  {
    if (options.image_given) return TRUE;
    if (probed.size() < lasreadopener.get_file_name_count()) probed.resize(lasreadopener.get_file_name_count(), -1);
    if (i >= probed.size()) return TRUE;
    if (probed[i] < 0) probed[i] = drape_image_serves(options, lasreadopener, geoprojectionconverter, laswriteopener, i) ? 1 : 0;
    return probed[i] == 1;
  }

  LASwriteOpener laswriteopener;
  DrapeOptions options;
  I64 first_found = -1;         // the first input processed, -1 until it is found
  BOOL name_taker_found = TRUE; // FALSE when no input's image serves the '-o' name
  std::vector<signed char> probed; // per input: -1 not probed, 0 its image fails, 1 it serves
};
} // namespace

int main(int argc, char* argv[])
{
  Drapehue drapehue;
  return run_tool_program(drapehue, argc, argv);
}
