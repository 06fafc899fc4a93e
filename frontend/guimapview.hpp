// The map view's state and behaviour without drawing: the two view states
// (overview and single file) with their transforms, the clip box controls,
// the mouse and motion handling (picking a file, picking and dragging the
// clip rectangle) and the file list's clicks. The window position to world
// and to file mapping comes from a MapProbe, which the OpenGL view
// implements by reading its framebuffer and tests implement directly.
#ifndef QUORVANE_FRONTEND_GUIMAPVIEW_HPP
#define QUORVANE_FRONTEND_GUIMAPVIEW_HPP

#include "base/mydefs.hpp"
#include "frontend/guicompose.hpp"

class GuiFiles;
class LASreadOpener;

struct GuiViewState
{
  F32 rotation[16];
  F32 pan[2];
  F32 zoom;
  GuiViewState() { reset(); }
  void reset();
};

class MapProbe
{
public:
  virtual ~MapProbe() {}
  // The loaded file under a window position; FALSE (index -1) when none.
  virtual BOOL pick_file(int x, int y, I32* index) = 0;
  // The world point under a window position.
  virtual void unproject(int x, int y, F64* world_x, F64* world_y) = 0;
};

class GuiMapView
{
public:
  GuiViewState overview;
  GuiViewState single;
  BOOL single_file_view = FALSE;
  F32 aspect = 1.0f;

  // enabled states and labels of the clip box controls
  struct ClipControls
  {
    BOOL toggle = FALSE;
    BOOL toggle_says_enable = FALSE; // "enable" when the box is off, else "disable"
    BOOL lower_left = FALSE;
    BOOL upper_right = FALSE;
    BOOL square_tile = FALSE;
    BOOL tile_size = FALSE;
  } controls;
  // the cursor the map should show
  BOOL crosshair = FALSE;

  GuiViewState& current() { return single_file_view ? single : overview; }

  // Model-view matrix of the current state (OpenGL column order) for the
  // loaded files: the selected file's box in the single-file state, the
  // union box in the overview. The frustum is ProjectionMatrix().
  void model_view(const GuiFiles& files, F64 matrix[16]) const;
  void projection(F64 matrix[16]) const;

  // Clip box controls (the live values already changed).
  void pick_button(GuiClipBox& clip);        // "pick" (21)
  void toggle_button(GuiClipBox& clip);      // "disable" / "enable" (20)
  void lower_left_changed(GuiClipBox& clip); // lower left fields (22)
  void square_tile_button(GuiClipBox& clip); // "use square tile" (23)
  void tile_size_changed(GuiClipBox& clip);  // "tile size:" (24)
  // DEL with the clip box active: removes the files that overlap or touch
  // the rectangle (last first), then switches the box off.
  void remove_files_in_clip_box(GuiClipBox& clip, GuiFiles& files, LASreadOpener* opener);

  // GLUT mouse and motion callbacks; TRUE when the map must be redrawn.
  BOOL mouse(int button, int state, int x, int y, GuiClipBox& clip, GuiFiles& files, MapProbe& probe);
  BOOL motion(int x, int y, GuiClipBox& clip, MapProbe& probe);
  // A click on a file (in the map or on its list line): the selected file
  // toggles the view state, another one is selected (and the overview
  // becomes current again).
  void click_file(GuiFiles& files, I32 index);
};

#endif
