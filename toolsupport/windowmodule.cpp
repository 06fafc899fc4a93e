/*
 * Loads the window module named after the program and hands control to its exported entry point,
 * returning that exit code, or 1 when loading fails.
 */
#include "toolsupport/windowmodule.hpp"

#include "platform/platform.hpp"

#include <cstdio>
#include <string>

I32 run_window_module(const char* program, int argc, char* argv[], LASreadOpener* lasreadopener)
{
  const std::string module = std::string(program) + "_window";
  std::string error;
  WindowMain window_main = (WindowMain)platform::module_function(module.c_str(), "quorvane_window_main", &error);
  if (window_main == nullptr)
  {
    fprintf(stderr, "ERROR: %s\n", error.c_str());
    return 1;
  }
  return window_main(argc, argv, lasreadopener);
}
