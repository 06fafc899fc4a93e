// Windows of the toolkit and the process-wide master that owns them: top-level
// windows and subwindows along the sides of the program's main (graphics)
// window, event routing (hit testing, mouse capture, focus, drop-downs;
// keys of a control window go to its focused control only), layout after
// every change, scrolling of windows whose controls do not fit, and
// deferred closing. A Backend creates the real windows; without
// one (tests) the same model runs with no display.
#ifndef QUORVANE_FRONTEND_UI_UIWINDOW_HPP
#define QUORVANE_FRONTEND_UI_UIWINDOW_HPP

#include "frontend/ui/uicontrol.hpp"

#include <memory>
#include <string>
#include <vector>

namespace ui
{
class Listbox;
class Master;

enum SubwindowSide
{
  SUBWINDOW_TOP,
  SUBWINDOW_BOTTOM,
  SUBWINDOW_LEFT,
  SUBWINDOW_RIGHT
};

enum Cursor
{
  CURSOR_INHERIT,
  CURSOR_WAIT,
  CURSOR_CROSSHAIR
};

// The windowing system behind the toolkit. Handles are the system's window
// numbers (GLUT's), always > 0.
class Backend
{
public:
  virtual ~Backend() {}
  virtual int create_window(const std::string& title, int x, int y, int w, int h) = 0;
  virtual int create_subwindow(int parent, int x, int y, int w, int h) = 0;
  virtual void destroy_window(int handle) = 0;
  virtual void place_window(int handle, int x, int y, int w, int h) = 0;
  virtual void redisplay(int handle) = 0;
  virtual void set_current(int handle) = 0;
  virtual void set_cursor(int handle, Cursor cursor) = 0;
  // Turns the idle callback (spinning controls) on or off.
  virtual void set_idle(bool on) = 0;
};

// A window holding controls: a top-level window or a subwindow of the main
// window.
class Window : public Container
{
public:
  Window(Master* master, const std::string& title, int handle, bool subwindow, SubwindowSide side);

  const std::string& get_title() const { return name; }
  int get_handle() const { return handle; }
  bool is_subwindow() const { return subwindow; }
  SubwindowSide get_side() const { return side; }
  // The graphics window the control window belongs to (the main window).
  void set_main_gfx_window(int handle) { gfx_window = handle; }
  // Called when the window manager closes the window (not when the program
  // closes it through Master::close).
  void set_close_callback(void (*callback)()) { close_callback = callback; }
  void (*get_close_callback() const)() { return close_callback; }

  Control* get_focus() const { return focus; }
  void set_focus(Control* control);
  void open_popup(Listbox* listbox);
  void close_popup(Listbox* listbox);
  Listbox* get_popup() const { return popup; }
  // Re-layout and redraw after any change.
  void invalidate();
  void control_disabled(Control* control);
  bool needs_layout() const { return dirty; }
  // Lays the controls out; returns the size the content needs.
  void layout(int* width, int* height);
  // Lays the windows out when this one changed (outside event handling).
  void update_layout();
  // Sets the size the window got (subwindows and reshapes).
  void set_size(int width, int height);
  void get_size(int* width, int* height) const;
  // Where the window lies in the main window (subwindows; set by the layout).
  const Rect& get_placement() const { return placement; }
  void set_placement(const Rect& rect) { placement = rect; }

  // Scrolling. The controls are laid out in content coordinates (those of
  // get_rect); a window smaller than its content shows a part of it, with a
  // scroll bar along the right edge when the content is taller and along the
  // bottom edge when it is wider. The wheel scrolls the window (except over
  // controls that scroll themselves), the bars scroll by dragging their
  // thumbs and by pages when clicked beside them.
  static constexpr int SCROLL_BAR = 14;
  int get_scroll_x() const { return scroll_x; }
  int get_scroll_y() const { return scroll_y; }
  bool has_vertical_bar() const;
  bool has_horizontal_bar() const;
  // The part of the content shown, in content coordinates (bars excluded).
  Rect visible_area() const;
  void scroll_to(int x, int y);
  void scroll_by(int dx, int dy);
  // Scrolls the least that shows 'r' (its top-left part when it is larger).
  void scroll_to_show(const Rect& r);

  // Events in window pixels (y down). They return true when the event was
  // used by a control.
  void mouse(int button, int state, int x, int y);
  void motion(int x, int y);
  bool keyboard(int key);
  void paint(Painter& painter) const;
  // Idle step of spinning controls; true while any wants more.
  bool idle_controls();

  void draw(Painter& painter) const override;

protected:
  int margin() const override { return 4; }

private:
  Master* master;
  int handle;
  bool subwindow;
  SubwindowSide side;
  int gfx_window = 0;
  void (*close_callback)() = nullptr;
  Control* focus = nullptr;
  Control* capture = nullptr;
  Listbox* popup = nullptr;
  bool dirty = true;
  int width = 0, height = 0;
  int content_w = 0, content_h = 0;
  int scroll_x = 0, scroll_y = 0;
  Rect placement;
  // 0 none, 1 the vertical, 2 the horizontal thumb being dragged
  int bar_drag = 0;
  int bar_drag_offset = 0;
  void view_size(int* w, int* h, bool* vertical, bool* horizontal) const;
  Rect vertical_thumb() const;
  Rect horizontal_thumb() const;
  bool bar_mouse(int button, int x, int y);
};

// The process-wide owner of all toolkit windows.
class Master
{
public:
  static Master& instance();

  // The windowing system; without one the toolkit runs without a display.
  void set_backend(Backend* backend) { this->backend = backend; }
  Backend* get_backend() const { return backend; }

  // The program's main (graphics) window, created by the backend.
  int create_main_window(const std::string& title, int x, int y, int w, int h);
  int get_main_window() const { return main_window; }
  Window* create_subwindow(int main_window, SubwindowSide side);
  Window* create_window(const std::string& title, int x, int y);
  // Closes a window; it is destroyed once the current event has been handled.
  void close(Window* window);
  // Destroys every toolkit window at once (end of tests).
  void close_all();
  bool is_open(const Window* window) const;

  Window* find_window(const std::string& title) const;
  Window* window_of(int handle) const;
  const std::vector<std::unique_ptr<Window>>& get_windows() const { return windows; }

  // The part of the main window that the subwindows leave free, in OpenGL
  // viewport coordinates (origin at the bottom left).
  void get_viewport_area(int* x, int* y, int* w, int* h) const;
  void get_main_size(int* w, int* h) const;

  // Callbacks of the main window (GLUT's signatures).
  void set_display_func(void (*f)()) { display_func = f; }
  void set_reshape_func(void (*f)(int, int)) { reshape_func = f; }
  void set_keyboard_func(void (*f)(unsigned char, int, int)) { keyboard_func = f; }
  void set_special_func(void (*f)(int, int, int)) { special_func = f; }
  void set_mouse_func(void (*f)(int, int, int, int)) { mouse_func = f; }
  void set_motion_func(void (*f)(int, int)) { motion_func = f; }
  // Called when the window manager closes the main window (the program
  // ends there; without a function it exits with code 0).
  void set_main_close_func(void (*f)()) { main_close_func = f; }
  // Redraws every window from the live variables after the program changed them.
  void sync_live();
  void set_cursor(Cursor cursor);
  void request_idle();

  // Events from the backend (or from tests), by window handle. Keys beyond
  // the characters use the Key codes.
  void mouse(int handle, int button, int state, int x, int y);
  void motion(int handle, int x, int y);
  void keyboard(int handle, int key, int x, int y);
  void reshape(int handle, int w, int h);
  void display(int handle, Painter* painter);
  void idle();
  void closed_by_window_manager(int handle);
  // Activates a control as a click does, then lays out and destroys closed
  // windows (for tests and programs that press controls themselves).
  void click(Control* control);
  // Lays out changed windows, resizes them and asks for redraws; destroys
  // closed windows.
  void update();

private:
  Master() {}
  void layout_main();
  void forward_key(int key, int x, int y);

  Backend* backend = nullptr;
  int next_handle = 1000;
  int main_window = 0;
  int main_w = 0, main_h = 0;
  std::vector<std::unique_ptr<Window>> windows;
  std::vector<Window*> closing;
  void (*display_func)() = nullptr;
  void (*reshape_func)(int, int) = nullptr;
  void (*keyboard_func)(unsigned char, int, int) = nullptr;
  void (*special_func)(int, int, int) = nullptr;
  void (*mouse_func)(int, int, int, int) = nullptr;
  void (*motion_func)(int, int) = nullptr;
  void (*main_close_func)() = nullptr;
  bool in_update = false;
  int event_depth = 0;
};

// Mouse button states of the mouse events (GLUT's numbers).
const int MOUSE_DOWN = 0;
const int MOUSE_UP = 1;
} // namespace ui

#endif
