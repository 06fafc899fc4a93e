// Control base, containers and the column layout of the window toolkit.
#include "frontend/ui/uicontrol.hpp"
#include "frontend/ui/uiwindow.hpp"

#include <algorithm>

namespace ui
{
namespace
{
// Vertical space between stacked controls and horizontal space between columns.
const int ROW_SPACING = 3;
const int COLUMN_SPACING = 6;
} // namespace

// Every byte of the string counts as FONT_WIDTH, so "Datum" is 5 * FONT_WIDTH wide.
int text_width(const std::string& text) { return FONT_WIDTH * static_cast<int>(text.size()); }

Control::Control(Control* parent, const std::string& name, int id, Callback callback)
  : parent(parent), name(name), id(id), callback(callback)
{
}

Control::~Control() {}

// An unchanged name causes no redraw.
void Control::set_name(const std::string& new_name)
{
  if (name == new_name) return;
  name = new_name;
  changed();
}

// Control::measure takes the larger of this width and the text width, so a request can widen a
// control but not narrow it below its name.
void Control::set_w(int width)
{
  requested_width = width;
  changed();
}

void Control::set_alignment(Alignment new_alignment)
{
  alignment = new_alignment;
  changed();
}

void Control::enable()
{
  if (enabled) return;
  enabled = true;
  changed();
}

void Control::disable()
{
  if (!enabled) return;
  enabled = false;
  // The window is told before the redraw so it can react to the control no longer being usable.
  if (Window* window = get_window()) window->control_disabled(this);
  changed();
}

// A control counts as enabled only if it and every ancestor are enabled.
bool Control::is_enabled() const
{
  for (const Control* c = this; c; c = c->parent)
    if (!c->enabled) return false;
  return true;
}

// Only the ancestors are checked: a control is shown when every container above it shows its
// children, whatever its own children_shown says.
bool Control::is_shown() const
{
  for (const Control* c = parent; c; c = c->parent)
    if (!c->children_shown()) return false;
  return true;
}

Window* Control::get_window() const
{
  const Control* c = this;
  while (c->parent) c = c->parent;
  // nullptr when the root of the tree is not a Window, for example for a control not yet adopted
  // into one.
  return dynamic_cast<Window*>(const_cast<Control*>(c));
}

void Control::get_active_point(int* x, int* y) const
{
  *x = rect.x + rect.w / 2;
  *y = rect.y + rect.h / 2;
}

void Control::reveal()
{
  if (Window* window = get_window())
  {
    // The layout is brought up to date first so that rect holds the control's current place.
    window->update_layout();
    int x, y;
    get_active_point(&x, &y);
    // the whole control when it fits, else its active point
    window->scroll_to_show(rect);
    window->scroll_to_show(Rect{x - 2, y - 2, 4, 4});
  }
}

void Control::get_click_point(int* x, int* y)
{
  // Reveals first so the point is in view, then converts window coordinates to view coordinates by
  // subtracting the scroll offsets.
  reveal();
  get_active_point(x, y);
  if (const Window* window = get_window())
  {
    *x -= window->get_scroll_x();
    *y -= window->get_scroll_y();
  }
}

// Searches this control and its subtree in preorder by name; skip counts matches to pass over, so
// skip 1 returns the second match, and nullptr comes back when there are fewer.
Control* Control::find(const std::string& label, int skip)
{
  std::vector<Control*> stack(1, this);
  // Depth-first, children in order.
  while (!stack.empty())
  {
    Control* c = stack.back();
    stack.pop_back();
    if (c->name == label)
    {
      if (skip == 0) return c;
      skip--;
    }
    // Children are pushed in reverse so the first child is popped first.
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(it->get());
  }
  return nullptr;
}

void Control::collapse(int x, int y)
{
  // Hidden subtrees get zero-size rects at the given corner.
  rect = Rect{x, y, 0, 0};
  for (auto& child : children) child->collapse(x, y);
}

Control* Control::adopt(std::unique_ptr<Control> child)
{
  // The parent takes ownership; the returned pointer stays valid while the child is held in
  // children.
  child->parent = this;
  children.push_back(std::move(child));
  changed();
  return children.back().get();
}

// Text width raised to requested_width, and a fixed height of FONT_HEIGHT + 5.
void Control::measure(int* width, int* height) const
{
  *width = std::max(requested_width, text_width(name));
  *height = FONT_HEIGHT + 5;
}

void Control::place(int x, int y, int column_width)
{
  int w, h;
  measure(&w, &h);
  // Alignment only moves a control inside a wider column; the rect keeps the measured width, and
  // left alignment keeps x.
  if (column_width > w)
  {
    if (alignment == ALIGN_CENTER) x += (column_width - w) / 2;
    if (alignment == ALIGN_RIGHT) x += column_width - w;
  }
  rect = Rect{x, y, w, h};
}

void Control::draw(Painter&) const {}

bool Control::mouse_down(int, int, int) { return false; }
void Control::mouse_drag(int, int) {}
void Control::mouse_up(int, int, bool) {}
bool Control::key(int) { return false; }

Control* Control::hit(int x, int y)
{
  // A disabled control catches no point, so its children are not searched either; the first child
  // in order that holds the point wins, otherwise the control itself.
  if (!rect.contains(x, y) || !enabled) return nullptr;
  if (children_shown())
  {
    for (auto& child : children)
      if (Control* c = child->hit(x, y)) return c;
  }
  return this;
}

void Control::notify()
{
  if (callback) callback(id);
}

// Any change invalidates the whole window; a control without a window changes nothing.
void Control::changed()
{
  if (Window* window = get_window()) window->invalidate();
}

// Follows is_enabled, so the children of a disabled container are drawn in the disabled colour
// too.
Colour Control::text_colour() const { return is_enabled() ? colours::text : colours::disabled_text; }

// ---- Container ----

void Container::measure_children(int* width, int* height) const
{
  // Trace for A (width 10), a break of width 2, then B (width 20): the break adds 10 and its own
  // 2, and the end adds 20 plus COLUMN_SPACING, giving 38, the same as place_children reaches; the
  // height is the tallest column, rows ROW_SPACING apart.
  int total_w = 0, column_w = 0, column_h = 0, max_h = 0;
  bool first_column = true;
  for (const auto& child : children)
  {
    if (child->is_column_break())
    {
      // No spacing before the first column; each later column adds COLUMN_SPACING once.
      total_w += column_w + (first_column ? 0 : COLUMN_SPACING);
      first_column = false;
      max_h = std::max(max_h, column_h);
      column_w = column_h = 0;
      int w, h;
      child->measure(&w, &h);
      total_w += w;
      continue;
    }
    int w, h;
    child->measure(&w, &h);
    column_w = std::max(column_w, w);
    column_h += (column_h ? ROW_SPACING : 0) + h;
  }
  total_w += column_w + (first_column ? 0 : COLUMN_SPACING);
  *width = total_w;
  *height = std::max(max_h, column_h);
}

void Container::measure(int* width, int* height) const
{
  int w = 0, h = 0;
  // With children hidden only the title, margins and requested width count.
  if (children_shown()) measure_children(&w, &h);
  *width = std::max(std::max(requested_width, text_width(name) + 16), w + 2 * margin());
  *height = top_space() + h + margin();
}

void Container::place_children(int x, int y)
{
  // Column widths first, then the controls of each column.
  std::vector<int> widths(1, 0);
  for (const auto& child : children)
  {
    if (child->is_column_break())
    {
      widths.push_back(0);
      continue;
    }
    int w, h;
    child->measure(&w, &h);
    widths.back() = std::max(widths.back(), w);
  }
  size_t column = 0;
  int cx = x, cy = y;
  bool first_in_column = true;
  for (auto& child : children)
  {
    if (child->is_column_break())
    {
      // Spacing goes before the break here and after it in measure_children; both add
      // COLUMN_SPACING once per break, so the totals match.
      cx += widths[column] + COLUMN_SPACING;
      int w, h;
      child->measure(&w, &h);
      child->place(cx, y, w);
      cx += w;
      column++;
      cy = y;
      first_in_column = true;
      continue;
    }
    if (!first_in_column) cy += ROW_SPACING;
    first_in_column = false;
    // Each control gets its column's widest width, which Control::place uses for alignment.
    child->place(cx, cy, widths[column]);
    cy += child->get_rect().h;
  }
}

void Container::place(int x, int y, int column_width)
{
  int w, h;
  measure(&w, &h);
  // Unlike Control::place, a container stretches to fill the column width.
  rect = Rect{x, y, std::max(w, column_width), h};
  // Children start below the title area and inside the margin; hidden children collapse onto the
  // container's corner and take no space.
  if (children_shown()) place_children(x + margin(), y + top_space());
  else
    for (auto& child : children) child->collapse(x, y);
}

void Container::draw(Painter& painter) const
{
  if (!children_shown()) return;
  for (const auto& child : children) child->draw(painter);
}

// ---- Panel ----

Panel::Panel(Control* parent, const std::string& name, PanelType type) : Container(parent, name, -1, nullptr), type(type) {}

void Panel::draw(Painter& painter) const
{
  if (type != PANEL_NONE)
  {
    // With a name, the border starts halfway down the text so the title sits on the line, and the
    // background fill behind the title cuts the line there.
    const int top = name.empty() ? rect.y + 2 : rect.y + FONT_HEIGHT / 2 + 1;
    const Rect border{rect.x + 1, top, rect.w - 2, rect.y + rect.h - top - 1};
    painter.frame(border, colours::dark);
    if (!name.empty())
    {
      painter.fill(Rect{rect.x + 6, rect.y, text_width(name) + 4, FONT_HEIGHT + 1}, colours::background);
      painter.text(rect.x + 8, rect.y, name, text_colour());
    }
  }
  Container::draw(painter);
}

// ---- Rollout ----

Rollout::Rollout(Control* parent, const std::string& name, bool open) : Panel(parent, name, PANEL_EMBOSSED), opened(open) {}

void Rollout::open()
{
  if (opened) return;
  opened = true;
  changed();
}

void Rollout::close()
{
  if (!opened) return;
  opened = false;
  // Closing hides the children, so the window is told as when a control is disabled.
  if (Window* window = get_window()) window->control_disabled(this);
  changed();
}

void Rollout::measure(int* width, int* height) const
{
  Container::measure(width, height);
  // the title with its "+ " or "- " mark, whole
  *width = std::max(*width, text_width("+ " + name) + 14);
  // A closed rollout is only its title bar high, while the width still allows for the title and
  // children.
  if (!opened) *height = TITLE_HEIGHT;
}

void Rollout::draw(Painter& painter) const
{
  const Rect title{rect.x, rect.y, rect.w, TITLE_HEIGHT};
  painter.fill(title, is_enabled() ? Colour{190, 186, 178} : colours::background);
  painter.frame(title, colours::dark);
  painter.text(rect.x + 6, rect.y + 3, (opened ? "- " : "+ ") + name, text_colour(), rect.w - 8);
  if (opened)
  {
    painter.frame(Rect{rect.x, rect.y + TITLE_HEIGHT, rect.w, rect.h - TITLE_HEIGHT}, colours::dark);
    Container::draw(painter);
  }
}

bool Rollout::mouse_down(int button, int, int y)
{
  // Only a left click on the title bar toggles; false is returned either way.
  if (button == MOUSE_LEFT && y < rect.y + TITLE_HEIGHT) activate();
  return false;
}

void Rollout::activate()
{
  if (opened) close();
  else open();
}

void Rollout::get_active_point(int* x, int* y) const
{
  // on the title's name
  *x = rect.x + std::min(rect.w, text_width("+ " + name) + 14) / 2;
  *y = rect.y + TITLE_HEIGHT / 2;
}

// ---- Column, Separator, StaticText ----

Column::Column(Control* parent, bool divider) : Control(parent, "", -1, nullptr), divider(divider) {}

// A column break takes no height; it is 2 wide only when it draws a divider.
void Column::measure(int* width, int* height) const
{
  *width = divider ? 2 : 0;
  *height = 0;
}

void Column::draw(Painter& painter) const
{
  if (!divider || !parent) return;
  const Rect& p = parent->get_rect();
  // The divider spans the parent's full height less 4 at each end, at the break's x.
  painter.line(rect.x, p.y + 4, rect.x, p.y + p.h - 4, colours::dark);
}

Separator::Separator(Control* parent) : Control(parent, "", -1, nullptr) {}

void Separator::measure(int* width, int* height) const
{
  *width = requested_width;
  *height = 8;
}

void Separator::draw(Painter& painter) const
{
  // The line runs to 6 short of the parent's right edge, but never shorter than the separator's
  // own rect.
  const int w = parent ? std::max(rect.w, parent->get_rect().x + parent->get_rect().w - rect.x - 6) : rect.w;
  painter.line(rect.x, rect.y + 3, rect.x + w, rect.y + 3, colours::dark);
  painter.line(rect.x, rect.y + 4, rect.x + w, rect.y + 4, colours::light);
}

StaticText::StaticText(Control* parent, const std::string& text) : Control(parent, text, -1, nullptr) {}

// 2 less tall than the default control height, with the text drawn 1 down.
void StaticText::measure(int* width, int* height) const
{
  *width = std::max(requested_width, text_width(name));
  *height = FONT_HEIGHT + 3;
}

void StaticText::draw(Painter& painter) const { painter.text(rect.x, rect.y + 1, name, text_colour()); }
} // namespace ui
