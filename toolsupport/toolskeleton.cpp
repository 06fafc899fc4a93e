#include "toolsupport/toolskeleton.hpp"
#include "toolsupport/toolfunctions.hpp"
#include "toolsupport/windowmodule.hpp"
#include "platform/messagelines.hpp"
#include "platform/runoutputs.hpp"

#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"
#include "input/lasreader_pipeon.hpp"
#include "toolsupport/multicore.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

ToolInputFacts tool_input_facts(const LASreadOpener& lasreadopener)
{
  ToolInputFacts inputs;
  inputs.file_count = lasreadopener.get_file_name_count();
  inputs.merged = lasreadopener.is_merged();
  inputs.buffered = lasreadopener.is_buffered();
  inputs.requantized = lasreadopener.scale_factor || lasreadopener.offset || lasreadopener.auto_reoffset;
  inputs.piped = lasreadopener.is_stdin();
  inputs.stored = lasreadopener.is_stored();
  // (a merged or buffered input with such a file is refused as a whole)
  if (lasreadopener.read_once_file_read_again() == nullptr) inputs.read_once_input = lasreadopener.first_read_once_input();
  inputs.inside = lasreadopener.is_inside();
  inputs.has_input = lasreadopener.has_more_input();
  const LASfilter* filter = lasreadopener.get_filter();
  const LAStransform* transform = lasreadopener.get_transform();
  if ((filter && filter->counts_across_inputs()) || (transform && transform->filter && transform->filter->counts_across_inputs()))
    inputs.one_process = "the filter counts the points on from one input file to the next";
  return inputs;
}

I32 ToolProgram::open_window(int argc, char* argv[], LASreadOpener* opener) const
{
  return run_window_module(program, argc, argv, opener);
}

I32 run_tool_program(ToolProgram& tool, int argc, char* argv[])
{
  // first of all, before any file is opened: it also opens every closed
  // standard descriptor on /dev/null, so that no file takes such a number
  // (and the messages with it)
  platform::start_error_lines_on_new_lines();
  if (argc == 1) return tool.open_window(argc, argv, nullptr);
  plain_dashes(argc, argv);
  // no output of the run replaces another of its outputs
  platform::start_run_outputs();
  tool.before_parse(argc, argv);

  // the arguments that may be target projection options, as typed
  std::vector<std::pair<int, std::string>> target_arguments;
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "-target_", 8) == 0) target_arguments.emplace_back(i, argv[i]);
  if (!tool.geoprojectionconverter.parse(argc, argv)) return 1;
  // the first of them that the projection parser took (and blanked)
  std::string target_option;
  for (const auto& argument : target_arguments)
  {
    if (argv[argument.first][0] != '\0') continue;
    target_option = argument.second;
    break;
  }
  if (!tool.lasreadopener.parse(argc, argv, tool.accept_ignore_options())) return 1;
  if (!tool.parse_output(argc, argv)) return 1;

  I32 result = tool.parse_options(argc, argv);
  if (result != TOOL_CONTINUE)
  {
    tool.lasreadopener.release_read_once_files();
    return result;
  }
  // a target projection is taken (old scripts name one) but neither program
  // reprojects: said once per run, by the parent of child processes only
  if (!target_option.empty() && !is_multi_core_child())
    fprintf(stderr, "WARNING: '%s' is ignored: nothing is reprojected, the outputs keep the projection of the input\n",
            target_option.c_str());
  // every file the run reads, before any output is named or opened: no
  // output replaces one of them
  tool.lasreadopener.note_read_files();
  tool.note_input_files();

  ToolInputFacts inputs = tool_input_facts(tool.lasreadopener);
  result = tool.check_options(inputs);
  if (result == TOOL_GUI) return tool.open_window(argc, argv, &tool.lasreadopener);
  // a FIFO or pipe among merged or buffered files: refused before anything is read
  if ((result == TOOL_HAND_OVER || result == TOOL_CONTINUE) && tool.lasreadopener.refuse_read_once_files()) return 1;
  // one process would write the points passed on and its output into one
  // stream (child processes refuse -pipe_on by themselves)
  if (result == TOOL_CONTINUE && pipe_on_refuses_standard_output(tool.lasreadopener.pipe_on, tool.writes_standard_output())) result = 1;
  // several LAS files one after another on a stream that cannot be patched
  if (result == TOOL_CONTINUE && tool.standard_output_streams_refused()) result = 1;
  // a run refused by the checks reads no input: writers of FIFO inputs go
  if (result != TOOL_HAND_OVER && result != TOOL_CONTINUE) tool.lasreadopener.release_read_once_files();
  if ((result == TOOL_HAND_OVER || result == TOOL_CONTINUE) && !tool.output_names_differ()) return 1;
  // standard output onto a file that the run writes by name as well
  if ((result == TOOL_HAND_OVER || result == TOOL_CONTINUE) && tool.standard_output_replaces_output(result == TOOL_HAND_OVER)) return 1;
  if (result == TOOL_HAND_OVER) return tool.hand_over(argc, argv);
  if (result != TOOL_CONTINUE) return result;
  return tool.run();
}
