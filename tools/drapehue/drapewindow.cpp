// The window of drapehue (module libdrapehue_window.so): the window front end
// with the colouring tool's panel.
#include "tools/drapehue/drapegui.hpp"
#include "toolsupport/windowmodule.hpp"

#include "frontend/guifrontend.hpp"
#include "frontend/guipanels.hpp"

extern "C" I32 quorvane_window_main(int argc, char* argv[], LASreadOpener* lasreadopener)
{
  gui_install_panels();
  return gui_main(argc, argv, lasreadopener, GUI_README_DRAPEHUE, build_color_panel,
                  "drapehue - colors LiDAR points from using the RGB values of an orthophoto", TRUE, TRUE);
}
