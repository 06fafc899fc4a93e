// The window toolkit's control model: every control is a plain object in a
// retained tree (window -> panels -> controls), bound to a live variable of the
// program and reporting changes to a callback with an integer id. Layout, hit
// testing, focus and text editing are plain code; drawing goes through the
// small Painter interface, which the OpenGL backend implements, so the whole
// model runs and is tested without a display.
#ifndef QUORVANE_FRONTEND_UI_UICONTROL_HPP
#define QUORVANE_FRONTEND_UI_UICONTROL_HPP

#include <memory>
#include <string>
#include <vector>

namespace ui
{
class Window;

// Callbacks carry only the reporting control's id (the program's state is
// process-wide, as in every GLUT program).
typedef void (*Callback)(int id);

// The one font: a fixed-width bitmap font of 8 x 13 pixels, so the layout is
// the same with and without a display.
const int FONT_WIDTH = 8;
const int FONT_HEIGHT = 13;
int text_width(const std::string& text);

// Keys beyond the characters of GLUT's keyboard callback (GLUT's special keys
// are mapped onto these by the backend).
enum Key
{
  KEY_BACKSPACE = 8,
  KEY_TAB = 9,
  KEY_ENTER = 13,
  KEY_ESCAPE = 27,
  KEY_DELETE = 127,
  KEY_LEFT = 0x1000,
  KEY_RIGHT,
  KEY_UP,
  KEY_DOWN,
  KEY_HOME,
  KEY_END,
  KEY_PAGE_UP,
  KEY_PAGE_DOWN
};

// Mouse buttons as GLUT numbers them (3 and 4 are the wheel, 5 and 6 its
// sideways tilt).
enum MouseButton
{
  MOUSE_LEFT = 0,
  MOUSE_MIDDLE = 1,
  MOUSE_RIGHT = 2,
  MOUSE_WHEEL_UP = 3,
  MOUSE_WHEEL_DOWN = 4,
  MOUSE_WHEEL_LEFT = 5,
  MOUSE_WHEEL_RIGHT = 6
};
inline bool is_wheel(int button) { return button >= MOUSE_WHEEL_UP && button <= MOUSE_WHEEL_RIGHT; }

struct Rect
{
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool contains(const Rect& r) const { return r.x >= x && r.y >= y && r.x + r.w <= x + w && r.y + r.h <= y + h; }
};

struct Colour
{
  unsigned char r, g, b;
};

// What the controls need for drawing, in window pixels with y growing down.
class Painter
{
public:
  virtual ~Painter() {}
  virtual void fill(const Rect& rect, Colour colour) = 0;
  virtual void frame(const Rect& rect, Colour colour) = 0;
  virtual void line(int x0, int y0, int x1, int y1, Colour colour) = 0;
  // Text with its top-left corner at (x, y), cut at max_width pixels when > 0.
  virtual void text(int x, int y, const std::string& text, Colour colour, int max_width = 0) = 0;
};

namespace colours
{
const Colour background = {212, 208, 200};
const Colour field = {255, 255, 255};
const Colour text = {0, 0, 0};
const Colour disabled_text = {128, 128, 128};
const Colour light = {255, 255, 255};
const Colour dark = {110, 110, 110};
const Colour highlight = {49, 106, 197};
const Colour highlight_text = {255, 255, 255};
const Colour focus = {0, 0, 160};
} // namespace colours

enum Alignment
{
  ALIGN_LEFT,
  ALIGN_CENTER,
  ALIGN_RIGHT
};

// The base of every control. Containers (panels, roll-outs, radio groups and
// the window's root) hold their children and lay them out in columns.
class Control
{
public:
  Control(Control* parent, const std::string& name, int id, Callback callback);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  int get_id() const { return id; }
  const std::string& get_name() const { return name; }
  virtual void set_name(const std::string& name);
  // Requested width in pixels; a control is never narrower than its content.
  void set_w(int width);
  int get_w() const { return rect.w; }
  void set_alignment(Alignment alignment);

  void enable();
  void disable();
  // Enabled itself and in every ancestor.
  bool is_enabled() const;
  // Shown: every ancestor roll-out is open.
  bool is_shown() const;

  Control* get_parent() const { return parent; }
  Window* get_window() const;
  const std::vector<std::unique_ptr<Control>>& get_children() const { return children; }
  const Rect& get_rect() const { return rect; }
  // Centre of the control's active part in window pixels (for tests and tools
  // that click controls by name). The window first scrolls the control into
  // view.
  void get_click_point(int* x, int* y);
  // The same point in the window's content coordinates (those of get_rect).
  virtual void get_active_point(int* x, int* y) const;
  // Scrolls the control's window so that the control can be seen.
  void reveal();

  // Depth-first search by label in this subtree ("START", "dir:", ...).
  Control* find(const std::string& label, int skip = 0);

  // What a click does (used by the event routing and by tests).
  virtual void activate() {}

  // ---- used by the layout and event machinery ----
  virtual bool is_container() const { return false; }
  virtual bool is_column_break() const { return false; }
  // Whether the children take part in layout and hit testing.
  virtual bool children_shown() const { return true; }
  virtual void measure(int* width, int* height) const;
  // Places the control at (x, y) with the width of its column.
  virtual void place(int x, int y, int column_width);
  virtual void draw(Painter& painter) const;
  virtual bool can_focus() const { return false; }
  // Events in window pixels. mouse_down returns true when the control wants
  // the following motion and release events.
  virtual bool mouse_down(int button, int x, int y);
  virtual void mouse_drag(int x, int y);
  virtual void mouse_up(int x, int y, bool inside);
  // A key while the control has the focus; false when it does not use it.
  virtual bool key(int key);
  // Whether the mouse wheel over the control scrolls the control itself
  // (lists) rather than its window.
  virtual bool wants_wheel() const { return false; }
  virtual void focus_lost() {}
  // Called on idle while spinning controls exist; true while it wants more.
  virtual bool idle() { return false; }
  // Deepest shown and enabled control under (x, y), or nullptr.
  Control* hit(int x, int y);
  // Gives the control and its subtree an empty place (inside a closed roll-out).
  void collapse(int x, int y);
  // Takes ownership of a new last child (use ui::add).
  Control* adopt(std::unique_ptr<Control> child);

protected:
  void notify();
  void changed();
  Colour text_colour() const;

  Control* parent;
  std::string name;
  int id;
  Callback callback;
  bool enabled = true;
  int requested_width = 0;
  Alignment alignment = ALIGN_LEFT;
  Rect rect;
  std::vector<std::unique_ptr<Control>> children;
};

// Creates a control of type T as the last child of parent and returns it; the
// parent owns it.
template <class T, class... Args>
T* add(Control* parent, Args&&... args)
{
  std::unique_ptr<T> control(new T(parent, std::forward<Args>(args)...));
  T* raw = control.get();
  parent->adopt(std::move(control));
  return raw;
}

// Lays out children top to bottom, starting a new column at every Column.
class Container : public Control
{
public:
  using Control::Control;
  bool is_container() const override { return true; }
  void measure(int* width, int* height) const override;
  void place(int x, int y, int column_width) override;
  void draw(Painter& painter) const override;

protected:
  // Space around the children: left/right, top, bottom.
  virtual int margin() const { return 0; }
  virtual int top_space() const { return margin(); }
  void measure_children(int* width, int* height) const;
  void place_children(int x, int y);
};

// A panel: a container, drawn with a border (and its name on the border) or
// without.
enum PanelType
{
  PANEL_NONE,
  PANEL_EMBOSSED
};

class Panel : public Container
{
public:
  Panel(Control* parent, const std::string& name = "", PanelType type = PANEL_EMBOSSED);
  void draw(Painter& painter) const override;

protected:
  int margin() const override { return type == PANEL_NONE ? 0 : 6; }
  int top_space() const override { return type == PANEL_NONE ? 0 : (name.empty() ? 6 : FONT_HEIGHT + 4); }
  PanelType type;
};

// A roll-out: a panel with a title bar that opens and closes it. Closed
// roll-outs show only the title bar.
class Rollout : public Panel
{
public:
  Rollout(Control* parent, const std::string& name, bool open = true);
  void open();
  void close();
  bool is_open() const { return opened; }
  bool children_shown() const override { return opened; }
  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
  bool mouse_down(int button, int x, int y) override;
  void activate() override;
  void get_active_point(int* x, int* y) const override;
  static constexpr int TITLE_HEIGHT = 18;

protected:
  int top_space() const override { return TITLE_HEIGHT + 4; }
  bool opened;
};

// Starts a new column in its parent; with a divider line when wanted.
class Column : public Control
{
public:
  Column(Control* parent, bool divider = false);
  bool is_column_break() const override { return true; }
  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;

private:
  bool divider;
};

class Separator : public Control
{
public:
  explicit Separator(Control* parent);
  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
};

class StaticText : public Control
{
public:
  StaticText(Control* parent, const std::string& text);
  void set_text(const std::string& text) { set_name(text); }
  const std::string& get_text() const { return name; }
  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
};
} // namespace ui

#endif
