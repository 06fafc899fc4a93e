/*
 * Handlers for the options every tool has, and the checks after parsing that decide whether
 * '-cores' and '-cpu64' hold. Each handler sets a field of the parser's common options. Help and
 * version end the parse with OPTION_FAILED but set exit_code to 0, so the loop returns 0 rather
 * than 1. Only '-cores' with its number and '-cpu64' are blanked; the rest stay in argv for the
 * children.
 */
#include "toolsupport/tooloptions.hpp"
#include "toolsupport/multicore.hpp"

#include <cstdlib>

OptionResult tool_option_help(ToolOptionParser& p, OptionArgs&)
{
  p.texts->print_version();
  p.texts->print_usage();
  p.exit_code = 0;
  return OPTION_FAILED;
}

OptionResult tool_option_version(ToolOptionParser& p, OptionArgs&)
{
  p.texts->print_version();
  p.exit_code = 0;
  return OPTION_FAILED;
}

OptionResult tool_option_verbose(ToolOptionParser& p, OptionArgs&)
{
  p.common->verbose = TRUE;
  return OPTION_DONE;
}

OptionResult tool_option_very_verbose(ToolOptionParser& p, OptionArgs&)
{
  p.common->verbose = p.common->very_verbose = TRUE;
  return OPTION_DONE;
}

OptionResult tool_option_gui(ToolOptionParser& p, OptionArgs&)
{
  p.common->gui = TRUE;
  return OPTION_DONE;
}

// '-cores' and its number are blanked: the runner passes each child its own.
OptionResult tool_option_cores(ToolOptionParser& p, OptionArgs& a)
{
  if (p.missing(1))
  {
    fprintf(stderr, "ERROR: '%s' needs 1 argument: number\n", a.kw());
    if (p.texts->usage_after_cores_error) p.texts->print_usage();
    return OPTION_FAILED;
  }
  // atoi gives 0 for a non-number, and tool_cores_hand_over treats any value up to 1 as one
  // process.
  p.common->cores = atoi(p.argv[p.i + 1]);
  optscan::blank(p.argv[p.i]);
  optscan::blank(p.argv[p.i + 1]);
  p.took(1);
  return OPTION_DONE;
}

OptionResult tool_option_cpu64(ToolOptionParser& p, OptionArgs&)
{
  p.common->cpu64 = TRUE;
  optscan::blank(p.argv[p.i]);
  return OPTION_DONE;
}

void tool_print_layer_warning()
{
  // the parent of a multi-core run has printed it once for the run
  if (is_multi_core_child()) return;
  fprintf(stderr, "WARNING: do not expect LAY files to work across different versions\n");
  fprintf(stderr, "         of Quorvane because the development of DARezidud is still\n");
  fprintf(stderr, "         not completed. this is just an awesome prototype as proof\n");
  fprintf(stderr, "         of concept. we continue to gather community input ... (-;\n");
}

BOOL tool_layer_inputs_valid(const ToolInputFacts& inputs)
{
  const char* refusal = nullptr;
  if (inputs.buffered) refusal = "ERROR: on-the-fly buffering and '-ilay' cannot currently be combined.\n";
  else if (inputs.piped) refusal = "ERROR: cannot use '-ilay' for piped input\n";
  // layers hold raw integers of the file's own scale and offset
  else if (inputs.requantized) refusal = "ERROR: '-ilay' cannot be combined with '-rescale', '-reoffset' or '-auto_reoffset'\n";
  // The checks stop at the first refusal, so a buffered piped input gets only the buffering
  // message.
  if (refusal == nullptr) return TRUE;
  fputs(refusal, stderr);
  return FALSE;
}

BOOL tool_cores_hand_over(const ToolOptions& o, const ToolInputFacts& inputs)
{
  // '-cores 4' with one input, or with three merged inputs, warns and the run stays in one
  // process.
  if (o.cores <= 1) return FALSE;
  if (inputs.file_count < 2)
    fprintf(stderr, "WARNING: only %u input file(s). ignoring '-cores %d' ...\n", inputs.file_count, o.cores);
  else if (inputs.merged)
    fprintf(stderr, "WARNING: input files merged on-the-fly. ignoring '-cores %d' ...\n", o.cores);
  else
    return TRUE;
  return FALSE;
}

void tool_keep_one_process(ToolOptions& o, const ToolInputFacts& inputs)
{
  // Only several unmerged inputs would go to children, so with fewer than two inputs or merged
  // inputs nothing is reset and no warning is printed.
  if (inputs.one_process == nullptr || inputs.file_count < 2 || inputs.merged) return;
  if (o.cores > 1)
  {
    fprintf(stderr, "WARNING: %s. ignoring '-cores %d' ...\n", inputs.one_process, o.cores);
    o.cores = 1;
  }
  if (o.cpu64)
  {
    fprintf(stderr, "WARNING: %s. ignoring '-cpu64' ...\n", inputs.one_process);
    o.cpu64 = FALSE;
  }
}
