#include "toolsupport/tooloptions.hpp"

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
