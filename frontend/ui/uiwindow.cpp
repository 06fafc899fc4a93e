// Windows, event routing and the master of the window toolkit.
#include "frontend/ui/uiwindow.hpp"
#include "frontend/ui/uiwidgets.hpp"

#include <algorithm>
#include <cstdlib>

namespace ui
{
// ---- Window ----

Window::Window(Master* master, const std::string& title, int handle, bool subwindow, SubwindowSide side)
  : Container(nullptr, title, -1, nullptr), master(master), handle(handle), subwindow(subwindow), side(side)
{
}

// Focus is reassigned before the old control's focus_lost runs, so code in focus_lost already sees
// the new focus. A newly focused control is scrolled into view.
void Window::set_focus(Control* control)
{
  // Setting the same control again does nothing: focus_lost is not called and the window does not
  // scroll.
  if (control == focus) return;
  Control* old = focus;
  focus = control;
  if (old) old->focus_lost();
  // a control reached with the keyboard comes into view
  if (focus) scroll_to_show(focus->get_rect());
  invalidate();
}

// A window shows at most one drop-down at a time. Another listbox's open drop-down is closed
// before this one is recorded, and the repaint draws it above every control.
void Window::open_popup(Listbox* listbox)
{
  if (popup && popup != listbox) popup->popup_close();
  popup = listbox;
  invalidate();
}

void Window::close_popup(Listbox* listbox)
{
  // The popup is cleared only when this listbox is the one recorded, so a late close from a
  // different listbox leaves the current drop-down open.
  if (popup == listbox) popup = nullptr;
  invalidate();
}

// Only marks the window. The layout is redone later, by Master::update or update_layout, not at
// this call.
void Window::invalidate() { dirty = true; }

// True when c is the ancestor itself or lies below it, found by walking up the parents. A null c
// gives false.
static bool inside(const Control* c, const Control* ancestor)
{
  for (; c; c = c->get_parent())
    if (c == ancestor) return true;
  return false;
}

// Called for a disabled control or container. It drops the focus, the mouse capture and the open
// drop-down if any of them lies inside it, so no further keys, drags or popup clicks reach it.
void Window::control_disabled(Control* control)
{
  if (inside(focus, control)) set_focus(nullptr);
  if (inside(capture, control)) capture = nullptr;
  if (popup && inside(popup, control)) popup->popup_close();
}

// content_w and content_h must be stored before view_size, which reads them. Children are placed
// at the wider of view and content, so narrow content still fills the view. The final scroll_to
// clamps the old offset to the new content size.
void Window::layout(int* w, int* h)
{
  measure(w, h);
  content_w = *w;
  content_h = *h;
  int view_w, view_h;
  bool vertical, horizontal;
  view_size(&view_w, &view_h, &vertical, &horizontal);
  place(0, 0, std::max(view_w, *w));
  rect.w = std::max(view_w, *w);
  rect.h = std::max(view_h, *h);
  dirty = false;
  scroll_to(scroll_x, scroll_y);
}

void Window::update_layout()
{
  // Master::update lays out every window that needs it, not only this one. A window with no master
  // is never laid out here.
  if (dirty && master) master->update();
}

// A width or height of 0 means the window takes its content's size. rect grows here but never
// shrinks; the next layout sets it again.
void Window::set_size(int w, int h)
{
  width = w;
  height = h;
  rect.w = std::max(rect.w, w);
  rect.h = std::max(rect.h, h);
  dirty = true;
}

// A width or height not above zero falls back to the laid-out rect size.
void Window::get_size(int* w, int* h) const
{
  *w = width > 0 ? width : rect.w;
  *h = height > 0 ? height : rect.h;
}

// ---- scrolling ----

void Window::view_size(int* w, int* h, bool* vertical, bool* horizontal) const
{
  // The full size is the fixed size, or the content size when none is set. The bars depend on each
  // other, so the vertical test is repeated once a horizontal bar appears. Example, with a bar
  // thickness above 10: full 200x300 and content 210x290. Vertical is false (290 <= 300),
  // horizontal is true (210 > 200), and the retest 290 > 300 - SCROLL_BAR turns vertical on.
  const int full_w = width > 0 ? width : content_w;
  const int full_h = height > 0 ? height : content_h;
  *vertical = content_h > full_h;
  *horizontal = content_w > full_w - (*vertical ? SCROLL_BAR : 0);
  if (*horizontal && !*vertical) *vertical = content_h > full_h - SCROLL_BAR;
  *w = std::max(1, full_w - (*vertical ? SCROLL_BAR : 0));
  *h = std::max(1, full_h - (*horizontal ? SCROLL_BAR : 0));
}

// Like has_horizontal_bar and visible_area, this recomputes view_size from the current sizes on
// every call.
bool Window::has_vertical_bar() const
{
  int w, h;
  bool vertical, horizontal;
  view_size(&w, &h, &vertical, &horizontal);
  return vertical;
}

bool Window::has_horizontal_bar() const
{
  int w, h;
  bool vertical, horizontal;
  view_size(&w, &h, &vertical, &horizontal);
  return horizontal;
}

// The part of the content shown, in content coordinates, starting at the scroll offset and
// excluding any bar.
Rect Window::visible_area() const
{
  int w, h;
  bool vertical, horizontal;
  view_size(&w, &h, &vertical, &horizontal);
  return Rect{scroll_x, scroll_y, w, h};
}

// Each offset is clamped to the range 0 to content minus view. When the content is smaller than
// the view, the negative upper bound is raised to 0. A redisplay is requested only when an offset
// actually changes.
void Window::scroll_to(int x, int y)
{
  const Rect view = visible_area();
  const int new_x = std::max(0, std::min(x, content_w - view.w));
  const int new_y = std::max(0, std::min(y, content_h - view.h));
  if (new_x == scroll_x && new_y == scroll_y) return;
  scroll_x = new_x;
  scroll_y = new_y;
  if (master && master->get_backend()) master->get_backend()->redisplay(handle);
}

void Window::scroll_by(int dx, int dy) { scroll_to(scroll_x + dx, scroll_y + dy); }

// Scrolls as little as needed. When r is larger than the view, its left or top edge wins, because
// those tests come last. Example: view height 100 at y 0 and r.y 150, r.h 30 gives y = 80.
void Window::scroll_to_show(const Rect& r)
{
  const Rect view = visible_area();
  int x = scroll_x, y = scroll_y;
  if (r.x + r.w > x + view.w) x = r.x + r.w - view.w;
  if (r.x < x) x = r.x;
  if (r.y + r.h > y + view.h) y = r.y + r.h - view.h;
  if (r.y < y) y = r.y;
  scroll_to(x, y);
}

// The thumb length is view²/content, at least 16. Its top maps scroll_y over 0..range onto
// 0..view.h-thumb. Example: view.h 200 and content_h 800 give thumb 50 and range 600; scroll_y 300
// puts the top at 150*300/600 = 75. The rect is in window pixels, beside the view.
Rect Window::vertical_thumb() const
{
  const Rect view = visible_area();
  const int range = std::max(1, content_h - view.h);
  const int thumb = std::max(16, view.h * view.h / std::max(1, content_h));
  return Rect{view.w, (view.h - thumb) * scroll_y / range, SCROLL_BAR, thumb};
}

Rect Window::horizontal_thumb() const
{
  const Rect view = visible_area();
  const int range = std::max(1, content_w - view.w);
  const int thumb = std::max(16, view.w * view.w / std::max(1, content_w));
  return Rect{(view.w - thumb) * scroll_x / range, view.h, thumb, SCROLL_BAR};
}

// A press on a scroll bar (window pixels): drags its thumb or pages.
bool Window::bar_mouse(int button, int x, int y)
{
  const Rect view = visible_area();
  const bool on_vertical = has_vertical_bar() && x >= view.w && y < view.h;
  const bool on_horizontal = has_horizontal_bar() && y >= view.h && x < view.w;
  const bool corner = x >= view.w && y >= view.h;
  // The wheel is never taken by a bar, so it scrolls even over one.
  if (is_wheel(button)) return false;
  // The corner square between the two bars swallows presses; all other presses pass on to the
  // controls.
  if (!on_vertical && !on_horizontal) return corner;
  // Buttons other than the left one are swallowed on a bar without acting.
  if (button != MOUSE_LEFT) return true;
  if (on_vertical)
  {
    const Rect thumb = vertical_thumb();
    if (y >= thumb.y && y < thumb.y + thumb.h)
    {
      // bar_drag 1 is the vertical bar and 2 the horizontal. The offset keeps the grabbed point of
      // the thumb under the pointer in motion.
      bar_drag = 1;
      bar_drag_offset = y - thumb.y;
    }
    else
      scroll_by(0, y < thumb.y ? -(view.h - 20) : view.h - 20);
  }
  else
  {
    const Rect thumb = horizontal_thumb();
    if (x >= thumb.x && x < thumb.x + thumb.w)
    {
      bar_drag = 2;
      bar_drag_offset = x - thumb.x;
    }
    else
      scroll_by(x < thumb.x ? -(view.w - 20) : view.w - 20, 0);
  }
  return true;
}

void Window::mouse(int button, int state, int wx, int wy)
{
  // window pixels to content coordinates
  const int x = wx + scroll_x, y = wy + scroll_y;
  // Presses are hit-tested in content coordinates, but the bars use window pixels.
  if (state == MOUSE_DOWN)
  {
    // An open drop-down takes every press, wheel included, wherever it lands. popup_click decides
    // whether the drop-down closes.
    if (popup)
    {
      popup->popup_click(button, x, y);
      return;
    }
    if (bar_mouse(button, wx, wy)) return;
    Control* c = hit(x, y);
    // The window's own background is no target, so a left click there clears the focus.
    if (c == this) c = nullptr;
    if (is_wheel(button))
    {
      // Controls such as List that ask for the wheel get it. Otherwise the window scrolls three
      // rows, and sideways when there is no vertical bar.
      if (c && c->wants_wheel())
      {
        c->mouse_down(button, x, y);
        return;
      }
      const int step = 3 * (FONT_HEIGHT + 5);
      const bool sideways = button == MOUSE_WHEEL_LEFT || button == MOUSE_WHEEL_RIGHT || !has_vertical_bar();
      const int delta = (button == MOUSE_WHEEL_UP || button == MOUSE_WHEEL_LEFT) ? -step : step;
      if (sideways) scroll_by(delta, 0);
      else scroll_by(0, delta);
      return;
    }
    // Only left clicks move the focus. A click on a control that cannot take the focus clears it.
    if (button == MOUSE_LEFT) set_focus(c && c->can_focus() ? c : nullptr);
    // A control that accepts the press captures the mouse and receives its drags and its release.
    if (c && c->mouse_down(button, x, y)) capture = c;
  }
  else if (bar_drag)
    bar_drag = 0;
  else if (capture)
  {
    // The capture is cleared before mouse_up, which is told whether the release fell inside the
    // control.
    Control* c = capture;
    capture = nullptr;
    c->mouse_up(x, y, c->get_rect().contains(x, y));
  }
}

void Window::motion(int wx, int wy)
{
  // The inverse of the thumb mapping. Example: view.h 200, thumb 50, so 150 pixels free and 600 of
  // range. The pointer at 100 with offset 25 gives (75)*600/150 = 300. scroll_to clamps drags past
  // either end.
  if (bar_drag)
  {
    const Rect view = visible_area();
    if (bar_drag == 1)
    {
      const int free = std::max(1, view.h - vertical_thumb().h);
      scroll_to(scroll_x, (wy - bar_drag_offset) * std::max(0, content_h - view.h) / free);
    }
    else
    {
      const int free = std::max(1, view.w - horizontal_thumb().w);
      scroll_to((wx - bar_drag_offset) * std::max(0, content_w - view.w) / free, scroll_y);
    }
    return;
  }
  // Drags reach the captured control in content coordinates, like its press.
  if (capture) capture->mouse_drag(wx + scroll_x, wy + scroll_y);
}

// Collects controls in pre-order, which is the Tab order. Disabled subtrees and children not shown
// are skipped, as are controls of zero width.
static void collect_focusable(Control* c, std::vector<Control*>* out)
{
  if (!c->is_enabled()) return;
  if (c->can_focus() && c->get_rect().w > 0) out->push_back(c);
  if (!c->children_shown()) return;
  for (const auto& child : c->get_children()) collect_focusable(child.get(), out);
}

bool Window::keyboard(int key)
{
  // The open drop-down sees keys first, then the focused control. Only keys both ignore can move
  // the focus.
  if (popup && popup->key(key)) return true;
  if (focus && focus->key(key)) return true;
  if (key == KEY_TAB)
  {
    std::vector<Control*> order;
    collect_focusable(this, &order);
    if (order.empty()) return true;
    auto it = std::find(order.begin(), order.end(), focus);
    // Tab moves to the next control, wrapping to the first after the last or when the focus is not
    // in the list.
    set_focus(it == order.end() || it + 1 == order.end() ? order.front() : *(it + 1));
    return true;
  }
  return false;
}

void Window::draw(Painter& painter) const
{
  painter.fill(rect, colours::background);
  Container::draw(painter);
  // The drop-down is drawn last so that it covers the controls under it.
  if (popup) popup->popup_draw(painter);
}

namespace
{
// Draws content coordinates shifted by the window's scroll offset.
class ScrolledPainter : public Painter
{
public:
  // Shifts only positions; sizes and the text's max_width stay as given.
  ScrolledPainter(Painter& painter, int dx, int dy) : painter(painter), dx(dx), dy(dy) {}
  void fill(const Rect& r, Colour c) override { painter.fill(Rect{r.x - dx, r.y - dy, r.w, r.h}, c); }
  void frame(const Rect& r, Colour c) override { painter.frame(Rect{r.x - dx, r.y - dy, r.w, r.h}, c); }
  void line(int x0, int y0, int x1, int y1, Colour c) override { painter.line(x0 - dx, y0 - dy, x1 - dx, y1 - dy, c); }
  void text(int x, int y, const std::string& t, Colour c, int max_width) override { painter.text(x - dx, y - dy, t, c, max_width); }

private:
  Painter& painter;
  int dx, dy;
};
} // namespace

void Window::paint(Painter& painter) const
{
  int full_w, full_h;
  get_size(&full_w, &full_h);
  // The background covers the whole window in window pixels. The content is then drawn through the
  // shifted painter, and the bars go on top with the plain painter so they stay at the edges.
  painter.fill(Rect{0, 0, std::max(full_w, rect.w), std::max(full_h, rect.h)}, colours::background);
  ScrolledPainter scrolled(painter, scroll_x, scroll_y);
  draw(scrolled);
  const Rect view = visible_area();
  const Colour track = {232, 230, 226};
  if (has_vertical_bar())
  {
    const Rect bar{view.w, 0, SCROLL_BAR, view.h};
    painter.fill(bar, track);
    painter.frame(bar, colours::dark);
    const Rect thumb = vertical_thumb();
    painter.fill(Rect{thumb.x + 2, thumb.y + 1, thumb.w - 4, thumb.h - 2}, colours::dark);
  }
  if (has_horizontal_bar())
  {
    const Rect bar{0, view.h, view.w, SCROLL_BAR};
    painter.fill(bar, track);
    painter.frame(bar, colours::dark);
    const Rect thumb = horizontal_thumb();
    painter.fill(Rect{thumb.x + 1, thumb.y + 2, thumb.w - 2, thumb.h - 4}, colours::dark);
  }
  // Fills the square where both bars meet.
  if (has_vertical_bar() && has_horizontal_bar()) painter.fill(Rect{view.w, view.h, SCROLL_BAR, SCROLL_BAR}, colours::background);
}

// Visits every control, disabled or hidden included, with an explicit stack. The result is true
// when any control asked for more idle calls.
bool Window::idle_controls()
{
  bool more = false;
  std::vector<Control*> stack(1, this);
  while (!stack.empty())
  {
    Control* c = stack.back();
    stack.pop_back();
    if (c->idle()) more = true;
    for (const auto& child : c->get_children()) stack.push_back(child.get());
  }
  return more;
}

// ---- Master ----

Master& Master::instance()
{
  // Never destroyed: the windowing system may still report closed windows
  // while the program ends.
  static Master* master = new Master();
  return *master;
}

int Master::create_main_window(const std::string& title, int x, int y, int w, int h)
{
  // Without a backend, handles come from a counter, so windows can exist without a display.
  main_window = backend ? backend->create_window(title, x, y, w, h) : next_handle++;
  main_w = w;
  main_h = h;
  return main_window;
}

Window* Master::create_subwindow(int parent, SubwindowSide side)
{
  // The 10x10 size is temporary; layout_main sets the real placement and size. The Window is owned
  // by windows.
  const int handle = backend ? backend->create_subwindow(parent, 0, 0, 10, 10) : next_handle++;
  windows.emplace_back(new Window(this, "", handle, true, side));
  Window* window = windows.back().get();
  window->set_main_gfx_window(parent);
  return window;
}

Window* Master::create_window(const std::string& title, int x, int y)
{
  const int handle = backend ? backend->create_window(title, x, y, 100, 50) : next_handle++;
  windows.emplace_back(new Window(this, title, handle, false, SUBWINDOW_TOP));
  Window* window = windows.back().get();
  window->set_main_gfx_window(main_window);
  if (backend && main_window) backend->set_current(main_window);
  return window;
}

// Closing is deferred. The window is queued once, and a window already queued counts as closed, so
// a second call does nothing. During an event or an update it is destroyed by the update that
// follows, so a callback of one of its controls never runs on a freed window.
void Master::close(Window* window)
{
  if (!window || !is_open(window)) return;
  if (std::find(closing.begin(), closing.end(), window) == closing.end()) closing.push_back(window);
  if (!in_update && event_depth == 0) update();
}

void Master::click(Control* control)
{
  // Runs the control as an event, so windows closed by its callback are destroyed only in the
  // update that follows.
  event_depth++;
  control->activate();
  event_depth--;
  update();
}

void Master::close_all()
{
  // The windows are destroyed at once, with no deferral. Their objects are freed when 'gone' goes
  // out of scope, after the backend has destroyed their handles. All program callbacks are
  // dropped.
  std::vector<std::unique_ptr<Window>> gone;
  gone.swap(windows);
  closing.clear();
  for (auto& w : gone)
    if (backend) backend->destroy_window(w->get_handle());
  if (backend && main_window) backend->destroy_window(main_window);
  main_window = 0;
  display_func = nullptr;
  reshape_func = nullptr;
  keyboard_func = nullptr;
  special_func = nullptr;
  mouse_func = nullptr;
  motion_func = nullptr;
  main_close_func = nullptr;
}

bool Master::is_open(const Window* window) const
{
  for (const auto& w : windows)
    if (w.get() == window) return std::find(closing.begin(), closing.end(), window) == closing.end();
  return false;
}

Window* Master::find_window(const std::string& title) const
{
  for (const auto& w : windows)
    if (w->get_title() == title && is_open(w.get())) return w.get();
  return nullptr;
}

Window* Master::window_of(int handle) const
{
  // Windows queued for closing are still found, so events reach them until the next update.
  for (const auto& w : windows)
    if (w->get_handle() == handle) return w.get();
  return nullptr;
}

void Master::get_main_size(int* w, int* h) const
{
  *w = main_w;
  *h = main_h;
}

// The main window's area left free by the subwindows. Each side counts its widest or tallest
// subwindow. y is the bottom strip's height, measured from the lower edge as a viewport's origin
// is.
void Master::get_viewport_area(int* x, int* y, int* w, int* h) const
{
  int left = 0, right = 0, top = 0, bottom = 0;
  for (const auto& window : windows)
  {
    if (!window->is_subwindow()) continue;
    int rw, rh;
    window->get_size(&rw, &rh);
    switch (window->get_side())
    {
    case SUBWINDOW_LEFT: left = std::max(left, rw); break;
    case SUBWINDOW_RIGHT: right = std::max(right, rw); break;
    case SUBWINDOW_TOP: top = std::max(top, rh); break;
    case SUBWINDOW_BOTTOM: bottom = std::max(bottom, rh); break;
    }
  }
  *x = left;
  *y = bottom;
  *w = std::max(1, main_w - left - right);
  *h = std::max(1, main_h - top - bottom);
}

// Top and bottom subwindows are laid out twice. The first pass at the main width gives their
// natural height, a bar's height is added when the content is wider, and the second pass uses the
// fixed size. Top windows stack downward in list order and bottom windows upward.
void Master::layout_main()
{
  // Bottom and top subwindows span the width; the side ones the rest.
  int top = 0, bottom = 0;
  for (auto& window : windows)
  {
    if (!window->is_subwindow() || (window->get_side() != SUBWINDOW_TOP && window->get_side() != SUBWINDOW_BOTTOM)) continue;
    int w, h;
    window->set_size(main_w, 0);
    window->layout(&w, &h);
    // wider than the main window: a scroll bar along the bottom edge
    if (w > main_w) h += Window::SCROLL_BAR;
    window->set_size(main_w, h);
    window->layout(&w, &h);
    window->get_size(&w, &h);
    const int y = window->get_side() == SUBWINDOW_TOP ? top : main_h - bottom - h;
    if (window->get_side() == SUBWINDOW_TOP) top += h;
    else bottom += h;
    window->set_placement(Rect{0, y, main_w, h});
    if (backend) backend->place_window(window->get_handle(), 0, y, main_w, h);
  }
  int left = 0, right = 0;
  for (auto& window : windows)
  {
    if (!window->is_subwindow() || (window->get_side() != SUBWINDOW_LEFT && window->get_side() != SUBWINDOW_RIGHT)) continue;
    int w, h;
    const int free_h = std::max(1, main_h - top - bottom);
    window->set_size(0, free_h);
    window->layout(&w, &h);
    // taller than the space beside the map: a scroll bar along the right
    // edge; a side bar takes at most two fifths of the main window's width
    // and scrolls sideways beyond that
    if (h > free_h) w += Window::SCROLL_BAR;
    // Example: a main window 1000 wide caps side windows at 400. Wider content scrolls sideways.
    w = std::max(1, std::min(w, main_w * 2 / 5));
    window->set_size(w, free_h);
    window->layout(&w, &h);
    window->get_size(&w, &h);
    const int x = window->get_side() == SUBWINDOW_LEFT ? left : main_w - right - w;
    if (window->get_side() == SUBWINDOW_LEFT) left += w;
    else right += w;
    window->set_placement(Rect{x, top, w, free_h});
    if (backend) backend->place_window(window->get_handle(), x, top, w, free_h);
  }
}

void Master::update()
{
  // Guards against re-entry from callbacks or layouts run inside an update.
  if (in_update) return;
  in_update = true;
  // Destroy closed windows first: their controls may no longer be used.
  while (!closing.empty())
  {
    Window* window = closing.back();
    closing.pop_back();
    for (auto it = windows.begin(); it != windows.end(); ++it)
    {
      if (it->get() != window) continue;
      std::unique_ptr<Window> gone = std::move(*it);
      windows.erase(it);
      if (backend) backend->destroy_window(gone->get_handle());
      break;
    }
  }
  // When any subwindow needs a layout, all of them are placed again. The program's reshape
  // function runs only when the free viewport moved or resized.
  bool sub_dirty = false;
  for (auto& window : windows)
    if (window->is_subwindow() && window->needs_layout()) sub_dirty = true;
  if (sub_dirty)
  {
    int before_x, before_y, before_w, before_h;
    get_viewport_area(&before_x, &before_y, &before_w, &before_h);
    layout_main();
    int x, y, w, h;
    get_viewport_area(&x, &y, &w, &h);
    if ((x != before_x || y != before_y || w != before_w || h != before_h) && reshape_func && main_window)
    {
      if (backend) backend->set_current(main_window);
      reshape_func(main_w, main_h);
    }
    for (auto& window : windows)
      if (window->is_subwindow() && backend) backend->redisplay(window->get_handle());
  }
  for (auto& window : windows)
  {
    if (window->is_subwindow() || !window->needs_layout()) continue;
    const Rect before = window->get_rect();
    int w, h;
    // Size 0 lets the first layout find the natural size, which the window then keeps. The backend
    // resizes only on a change.
    window->set_size(0, 0);
    window->layout(&w, &h);
    window->set_size(w, h);
    window->layout(&w, &h);
    if (backend)
    {
      if (w != before.w || h != before.h) backend->place_window(window->get_handle(), -1, -1, w, h);
      backend->redisplay(window->get_handle());
    }
  }
  in_update = false;
}

void Master::sync_live()
{
  // Marks every window, so the update lays out and redisplays all of them and controls show their
  // live variables' values again.
  for (auto& window : windows) window->invalidate();
  update();
}

void Master::set_cursor(Cursor cursor)
{
  if (backend && main_window) backend->set_cursor(main_window, cursor);
}

void Master::request_idle()
{
  if (backend) backend->set_idle(true);
}

void Master::mouse(int handle, int button, int state, int x, int y)
{
  event_depth++;
  // The main window's events go to the program's functions, the others to their Window.
  // event_depth defers closes until the update after.
  if (handle == main_window)
  {
    if (mouse_func) mouse_func(button, state, x, y);
  }
  else if (Window* window = window_of(handle))
    window->mouse(button, state, x, y);
  event_depth--;
  update();
}

void Master::motion(int handle, int x, int y)
{
  event_depth++;
  if (handle == main_window)
  {
    if (motion_func) motion_func(x, y);
  }
  else if (Window* window = window_of(handle))
    window->motion(x, y);
  event_depth--;
  update();
}

void Master::forward_key(int key, int x, int y)
{
  if (backend && main_window) backend->set_current(main_window);
  // Codes below 256 go to the character function, the rest to the special-key function.
  if (key < 256)
  {
    if (keyboard_func) keyboard_func(static_cast<unsigned char>(key), x, y);
  }
  else if (special_func)
    special_func(key, x, y);
}

void Master::keyboard(int handle, int key, int x, int y)
{
  event_depth++;
  // Only the main window's own keys reach its keyboard function (the map's
  // keys: ESC and 'q' end the program). Keys of the control windows, the
  // subwindows included, go to their focused control and nowhere else, so
  // that a key pressed after a click on a bar's empty space does nothing.
  if (handle == main_window) forward_key(key, x, y);
  else if (Window* window = window_of(handle))
    window->keyboard(key);
  event_depth--;
  update();
}

void Master::reshape(int handle, int w, int h)
{
  if (handle == main_window)
  {
    main_w = w;
    main_h = h;
    for (auto& window : windows)
      if (window->is_subwindow()) window->invalidate();
    // With in_update set, nothing can start an update during the subwindow layout. layout() clears
    // the windows' dirty flags, so the following update does not repeat it.
    in_update = true;
    layout_main();
    in_update = false;
    if (backend) backend->set_current(main_window);
    if (reshape_func) reshape_func(w, h);
    update();
  }
  else if (Window* window = window_of(handle))
  {
    // Only top-level windows take the new size; subwindow sizes come from layout_main.
    if (!window->is_subwindow()) window->set_size(w, h);
  }
}

void Master::display(int handle, Painter* painter)
{
  if (handle == main_window)
  {
    if (display_func) display_func();
  }
  else if (Window* window = window_of(handle))
  {
    // A pending layout is done before painting. A null painter only lays out.
    if (window->needs_layout()) update();
    if (painter) window->paint(*painter);
  }
}

void Master::idle()
{
  event_depth++;
  bool more = false;
  // Uses an index, so windows added by a control's idle work do not invalidate the loop.
  for (size_t i = 0; i < windows.size(); i++)
    if (windows[i]->idle_controls()) more = true;
  if (!more && backend) backend->set_idle(false);
  event_depth--;
  update();
}

void Master::closed_by_window_manager(int handle)
{
  // The main handle is cleared before the close function runs, so it is not destroyed again. With
  // no close function the program exits with status 0.
  if (handle == main_window && main_window)
  {
    // The system destroys the main window and its subwindows itself.
    main_window = 0;
    if (main_close_func) main_close_func();
    else exit(0);
    return;
  }
  Window* window = window_of(handle);
  if (!window) return;
  // The callback is read before the Window is freed by erase, then called after. The window is not
  // passed to the backend's destroy, and it is removed from closing too.
  void (*callback)() = window->get_close_callback();
  // The system destroys the window itself.
  for (auto it = windows.begin(); it != windows.end(); ++it)
  {
    if (it->get() != window) continue;
    closing.erase(std::remove(closing.begin(), closing.end(), window), closing.end());
    windows.erase(it);
    break;
  }
  if (callback) callback();
}
} // namespace ui
