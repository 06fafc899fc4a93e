// Windows, event routing and the master of the window toolkit.
#include "frontend/ui/uiwindow.hpp"
#include "frontend/ui/uiwidgets.hpp"

#include <algorithm>

namespace ui
{
// ---- Window ----

Window::Window(Master* master, const std::string& title, int handle, bool subwindow, SubwindowSide side)
  : Container(nullptr, title, -1, nullptr), master(master), handle(handle), subwindow(subwindow), side(side)
{
}

void Window::set_focus(Control* control)
{
  if (control == focus) return;
  Control* old = focus;
  focus = control;
  if (old) old->focus_lost();
  invalidate();
}

void Window::open_popup(Listbox* listbox)
{
  if (popup && popup != listbox) popup->popup_close();
  popup = listbox;
  invalidate();
}

void Window::close_popup(Listbox* listbox)
{
  if (popup == listbox) popup = nullptr;
  invalidate();
}

void Window::invalidate() { dirty = true; }

static bool inside(const Control* c, const Control* ancestor)
{
  for (; c; c = c->get_parent())
    if (c == ancestor) return true;
  return false;
}

void Window::control_disabled(Control* control)
{
  if (inside(focus, control)) set_focus(nullptr);
  if (inside(capture, control)) capture = nullptr;
  if (popup && inside(popup, control)) popup->popup_close();
}

void Window::layout(int* w, int* h)
{
  measure(w, h);
  place(0, 0, std::max(width, *w));
  rect.w = std::max(width, *w);
  rect.h = std::max(height, *h);
  dirty = false;
}

void Window::set_size(int w, int h)
{
  width = w;
  height = h;
  rect.w = std::max(rect.w, w);
  rect.h = std::max(rect.h, h);
  dirty = true;
}

void Window::mouse(int button, int state, int x, int y)
{
  if (state == MOUSE_DOWN)
  {
    if (popup)
    {
      popup->popup_click(button, x, y);
      return;
    }
    Control* c = hit(x, y);
    if (c == this) c = nullptr;
    if (button == MOUSE_LEFT) set_focus(c && c->can_focus() ? c : nullptr);
    if (c && c->mouse_down(button, x, y)) capture = c;
  }
  else if (capture)
  {
    Control* c = capture;
    capture = nullptr;
    c->mouse_up(x, y, c->get_rect().contains(x, y));
  }
}

void Window::motion(int x, int y)
{
  if (capture) capture->mouse_drag(x, y);
}

static void collect_focusable(Control* c, std::vector<Control*>* out)
{
  if (!c->is_enabled()) return;
  if (c->can_focus() && c->get_rect().w > 0) out->push_back(c);
  if (!c->children_shown()) return;
  for (const auto& child : c->get_children()) collect_focusable(child.get(), out);
}

bool Window::keyboard(int key)
{
  if (popup && popup->key(key)) return true;
  if (focus && focus->key(key)) return true;
  if (key == KEY_TAB)
  {
    std::vector<Control*> order;
    collect_focusable(this, &order);
    if (order.empty()) return true;
    auto it = std::find(order.begin(), order.end(), focus);
    set_focus(it == order.end() || it + 1 == order.end() ? order.front() : *(it + 1));
    return true;
  }
  return false;
}

void Window::draw(Painter& painter) const
{
  painter.fill(Rect{0, 0, rect.w, rect.h}, colours::background);
  Container::draw(painter);
  if (popup) popup->popup_draw(painter);
}

void Window::paint(Painter& painter) const { draw(painter); }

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
  main_window = backend ? backend->create_window(title, x, y, w, h) : next_handle++;
  main_w = w;
  main_h = h;
  return main_window;
}

Window* Master::create_subwindow(int parent, SubwindowSide side)
{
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

void Master::close(Window* window)
{
  if (!window || !is_open(window)) return;
  if (std::find(closing.begin(), closing.end(), window) == closing.end()) closing.push_back(window);
  if (!in_update && event_depth == 0) update();
}

void Master::click(Control* control)
{
  event_depth++;
  control->activate();
  event_depth--;
  update();
}

void Master::close_all()
{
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
  for (const auto& w : windows)
    if (w->get_handle() == handle) return w.get();
  return nullptr;
}

void Master::get_main_size(int* w, int* h) const
{
  *w = main_w;
  *h = main_h;
}

void Master::get_viewport_area(int* x, int* y, int* w, int* h) const
{
  int left = 0, right = 0, top = 0, bottom = 0;
  for (const auto& window : windows)
  {
    if (!window->is_subwindow()) continue;
    const Rect& r = window->get_rect();
    switch (window->get_side())
    {
    case SUBWINDOW_LEFT: left = std::max(left, r.w); break;
    case SUBWINDOW_RIGHT: right = std::max(right, r.w); break;
    case SUBWINDOW_TOP: top = std::max(top, r.h); break;
    case SUBWINDOW_BOTTOM: bottom = std::max(bottom, r.h); break;
    }
  }
  *x = left;
  *y = bottom;
  *w = std::max(1, main_w - left - right);
  *h = std::max(1, main_h - top - bottom);
}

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
    window->set_size(main_w, h);
    window->layout(&w, &h);
    const int y = window->get_side() == SUBWINDOW_TOP ? top : main_h - bottom - h;
    if (window->get_side() == SUBWINDOW_TOP) top += h;
    else bottom += h;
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
    window->set_size(w, free_h);
    window->layout(&w, &h);
    const int x = window->get_side() == SUBWINDOW_LEFT ? left : main_w - right - w;
    if (window->get_side() == SUBWINDOW_LEFT) left += w;
    else right += w;
    if (backend) backend->place_window(window->get_handle(), x, top, w, free_h);
  }
}

void Master::update()
{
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
    window->set_size(0, 0);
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
  Window* window = handle == main_window ? nullptr : window_of(handle);
  if (!window || !window->keyboard(key))
  {
    // Keys of a top-level window that no control uses go nowhere; those of
    // a subwindow go to the main window while none of its controls has the
    // focus (ESC in a text field does not end the program).
    if (!window || (window->is_subwindow() && !window->get_focus())) forward_key(key, x, y);
  }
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
    in_update = true;
    layout_main();
    in_update = false;
    if (backend) backend->set_current(main_window);
    if (reshape_func) reshape_func(w, h);
    update();
  }
  else if (Window* window = window_of(handle))
  {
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
    if (window->needs_layout()) update();
    if (painter) window->paint(*painter);
  }
}

void Master::idle()
{
  event_depth++;
  bool more = false;
  for (size_t i = 0; i < windows.size(); i++)
    if (windows[i]->idle_controls()) more = true;
  if (!more && backend) backend->set_idle(false);
  event_depth--;
  update();
}

void Master::closed_by_window_manager(int handle)
{
  Window* window = window_of(handle);
  if (!window) return;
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
