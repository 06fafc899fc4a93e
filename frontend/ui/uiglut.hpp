// The toolkit's backend on GLUT and OpenGL: real windows, GLUT callbacks
// routed into the toolkit's master, and controls drawn with OpenGL and GLUT's
// 8x13 bitmap font.
#ifndef QUORVANE_FRONTEND_UI_UIGLUT_HPP
#define QUORVANE_FRONTEND_UI_UIGLUT_HPP

#include "frontend/ui/uiwindow.hpp"

#include <string>

namespace ui
{
// The Unix socket of a display on this machine (":N", ":N.S", "unix:N"):
// "/tmp/.X11-unix/XN"; "" for a display on another host or a name that names
// no display.
std::string local_display_socket(const char* display_name);

class GlutBackend : public Backend
{
public:
  // Initialises GLUT (glutInit) and makes closing a window by the window
  // manager continue the program (the toolkit decides what closing means).
  // Returns false when no display can be opened, with the reason in *reason
  // when it is given. A fatal error of GLUT before the first window is open
  // prints "ERROR: cannot open the window: " and GLUT's reason, and ends the
  // process with exit code 1.
  static bool initialise(int* argc, char** argv, std::string* reason = nullptr);
  // The one instance, installed as the master's backend.
  static GlutBackend& install();

  int create_window(const std::string& title, int x, int y, int w, int h) override;
  int create_subwindow(int parent, int x, int y, int w, int h) override;
  void destroy_window(int handle) override;
  void place_window(int handle, int x, int y, int w, int h) override;
  void redisplay(int handle) override;
  void set_current(int handle) override;
  void set_cursor(int handle, Cursor cursor) override;
  void set_idle(bool on) override;

private:
  void register_callbacks();
};
} // namespace ui

#endif
