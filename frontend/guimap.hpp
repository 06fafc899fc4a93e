// The map view on OpenGL: the GLUT display, reshape, mouse and motion
// callbacks of the main window, the file boxes with the selected file's fill
// and coverage rings, the clip rectangle, the PNG and shapefile overlays, and
// picking a file or a world point under the mouse from the framebuffer.
#ifndef QUORVANE_FRONTEND_GUIMAP_HPP
#define QUORVANE_FRONTEND_GUIMAP_HPP

#include "base/mydefs.hpp"
#include "frontend/guimapview.hpp"

#include <string>
#include <utility>
#include <vector>

// Rings of a polygon file in world coordinates: the shapefile overlays and
// the tools' plot polygons. The front end reads no polygon file itself; a
// tool that can sets the reader (NULL: overlays are not drawn).
typedef std::vector<std::vector<std::pair<F64, F64>>> GuiPolygonRings;
typedef BOOL (*GuiPolygonFileReader)(const char* file_name, GuiPolygonRings* rings);
void gui_set_polygon_file_reader(GuiPolygonFileReader reader);
GuiPolygonFileReader gui_get_polygon_file_reader();

// GLUT callbacks of the main window.
void gui_display();
void gui_reshape(int w, int h);
void gui_mouse(int button, int state, int x, int y);
void gui_motion(int x, int y);
// Draws the map into the back buffer of the main window (the display
// callback then shows it).
void gui_draw_map();
// Registers them with the toolkit's master.
void gui_register_map_callbacks();

// The map's picking from the framebuffer (the main window must be current).
class GlMapProbe : public MapProbe
{
public:
  BOOL pick_file(int x, int y, I32* index) override;
  void unproject(int x, int y, F64* world_x, F64* world_y) override;
};

// Loads the "png:" overlay; FALSE (with the message) when it cannot.
BOOL load_png_overlay(const char* name);
// Draws closed rings in world coordinates minus the origin, in blue.
void gui_draw_rings(const GuiPolygonRings& rings, BOOL closed);
// Redraws the map.
void gui_redraw_map();

#endif
