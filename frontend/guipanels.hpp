// The front end's panels on the window toolkit: the file list and the header
// texts, the "filter ...", "transform ...", "projection ..." and
// "overlays ..." roll-outs of the left subwindow, and the view and "clip
// input" panels of the bottom one, with the map view they drive. The window
// frame calls the builders through its hooks (gui_install_panels); the
// controls are bound to the frame's state (loaded files, composition) and to
// the panels' own state below.
#ifndef QUORVANE_FRONTEND_GUIPANELS_HPP
#define QUORVANE_FRONTEND_GUIPANELS_HPP

#include "base/mydefs.hpp"
#include "frontend/guicompose.hpp"
#include "frontend/guimapview.hpp"
#include "frontend/guiprojection.hpp"

#include <string>
#include <vector>

namespace ui
{
class Control;
}

// The process-wide state of the panels and the map view.
struct GuiPanelState
{
  GuiProjection projection;
  GuiListItems my_epsg; // the user's EPSG list, read when the EPSG type is chosen
  GuiMapView view;
  // overlays: three shapefiles and one georeferenced PNG image
  std::string shp[3];
  std::string png;
  std::string png_loaded; // the name of the image now loaded (or tried)
  std::vector<unsigned char> png_pixels;
  int png_width = 0, png_height = 0, png_bytes_per_pixel = 0;
  unsigned int png_texture = 0;    // OpenGL texture name, 0 none
  F32 png_edges[4] = {0, 0, 0, 0}; // min x, min y, max x, max y minus the origin
  // the tool's drawing on top of the map (NULL: none)
  void (*tool_overlay)() = nullptr;
};

GuiPanelState& gui_panels();
// Plugs the panels, the loaded files and the map view into the window
// frame's hooks (call before the window is built).
void gui_install_panels();
// The view origin, for tool overlays.
F32 gui_get_origin_x();
F32 gui_get_origin_y();

// left subwindow, top to bottom (the "browse ..." roll-out goes between the
// file list and the option roll-outs)
void gui_build_file_list(ui::Control* parent);
void gui_build_option_rollouts(ui::Control* parent);
void gui_build_overlays_and_header(ui::Control* parent);
// bottom subwindow, left to right after the credits
void gui_build_view_and_clip(ui::Control* parent);
void gui_build_selected_file_text(ui::Control* parent);

// Loads the read opener's new file names and shows them; returns the number
// of files added.
I32 gui_load_input_files();
// The DEL key: with the clip box active the files touching it go and the box
// is switched off, else the selected file goes.
void gui_delete_key();
// Refreshes the file list's line, the header texts and the view controls
// after the selection or the view state changed.
void gui_selection_changed();
// Refreshes the clip box fields, their enabled states and the cursor.
void gui_clip_box_changed();
// Refreshes the header texts from the selected file.
void gui_show_header_info();

// Enables or disables a control (NULL: nothing).
void gui_enable(ui::Control* control, BOOL on);
// Ids of the controls every tool panel has; a tool's own controls take
// ids of their own above these.
enum GuiToolControlId
{
  GUI_ID_VIEW = 0,
  GUI_ID_RUN32 = 1,
  GUI_ID_RUN64 = 2
};

// The top of a tool panel: the "VIEW" button and the field of the number of
// points the viewer samples, then a separator.
void gui_add_view_controls(ui::Control* parent, GuiToolPanel& panel, void (*callback)(int id));
// The "RUN32" and "RUN64" buttons side by side of a tool panel.
void gui_add_run_buttons(ui::Control* parent, void (*callback)(int id));
// A tool panel's answer to its VIEW, RUN32 and RUN64 buttons: the command
// composed in the start window. FALSE (nothing done) for any other id.
BOOL gui_tool_command(const GuiToolPanel& panel, int id);

#endif
