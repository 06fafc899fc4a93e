// The window of sylvagrid (module libsylvagrid_window.so): the window front
// end with the canopy tool's panel.
#include "tools/sylvagrid/canopygui.hpp"
#include "toolsupport/windowmodule.hpp"

#include "frontend/guifrontend.hpp"
#include "frontend/guipanels.hpp"

extern "C" I32 quorvane_window_main(int argc, char* argv[], LASreadOpener* lasreadopener)
{
  set_gui_output_file_name("merged.tif");
  gui_install_panels();
  return run_gui(argc, argv, lasreadopener, GUI_README_SYLVAGRID, build_canopy_panel,
                 "sylvagrid - computes many different plot or raster metrics for forest analysis ...", 10, TRUE);
}
