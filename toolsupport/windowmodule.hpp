// The window front end of a program lives in a module of its own
// (lib<program>_window.so with GLUT, OpenGL and X11), loaded only when the
// window is opened, so that batch runs start without those libraries.
#ifndef QUORVANE_WINDOWMODULE_HPP
#define QUORVANE_WINDOWMODULE_HPP

#include "base/mydefs.hpp"

class LASreadOpener;

// What a window module exports as "quorvane_window_main": opens the window
// with the inputs of the read opener (or none) and returns the program's exit
// code when the window ends.
extern "C"
{
  typedef I32 (*WindowMain)(int argc, char* argv[], LASreadOpener* lasreadopener);
}

// Loads the module "<program>_window" and runs its window. When the module
// cannot be loaded: "ERROR: cannot load module ..." and 1.
I32 run_window_module(const char* program, int argc, char* argv[], LASreadOpener* lasreadopener);

#endif
