// Whether every control of the window front end can be seen and used at the
// window's start size, without a display: each shown control, scrolled into
// view, lies inside the part of its subwindow that is shown, the subwindow
// lies inside the main window, and a click at the control's point reaches
// it; text fields are wide enough for their whole value (texts up to the
// fields' longest width); drop-down lists
// open inside the shown part and reach every item (all rows shown, or a
// scroll bar). The checks run with each roll-out open in turn and with all
// open at once.
#ifndef QUORVANE_TEST_GUILAYOUTCHECK_HPP
#define QUORVANE_TEST_GUILAYOUTCHECK_HPP

#include "frontend/ui/uiwidgets.hpp"
#include "frontend/ui/uiwindow.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace guilayoutcheck
{
inline std::string describe(const ui::Control* c)
{
  std::string path;
  for (; c && c->get_parent(); c = c->get_parent())
    if (!c->get_name().empty()) path = "'" + c->get_name() + "'" + (path.empty() ? "" : " > " + path);
  return path.empty() ? "(unnamed control)" : path;
}

inline bool within(const ui::Control* c, const ui::Control* ancestor)
{
  for (; c; c = c->get_parent())
    if (c == ancestor) return true;
  return false;
}

inline void collect(ui::Control* c, std::vector<ui::Control*>* out)
{
  out->push_back(c);
  for (const auto& child : c->get_children()) collect(child.get(), out);
}

inline std::vector<ui::Window*> subwindows()
{
  std::vector<ui::Window*> out;
  for (const auto& w : ui::Master::instance().get_windows())
    if (w->is_subwindow()) out.push_back(w.get());
  return out;
}

// Problems of the windows as they are now (empty when all is reachable).
inline std::vector<std::string> problems()
{
  std::vector<std::string> found;
  ui::Master& master = ui::Master::instance();
  master.update();
  int main_w, main_h;
  master.get_main_size(&main_w, &main_h);
  for (ui::Window* window : subwindows())
  {
    const ui::Rect place = window->get_placement();
    if (place.x < 0 || place.y < 0 || place.x + place.w > main_w || place.y + place.h > main_h || place.w <= 0 || place.h <= 0)
      found.push_back("a subwindow lies outside the main window");
    std::vector<ui::Control*> controls;
    collect(window, &controls);
    for (ui::Control* c : controls)
    {
      if (c == window || !c->is_shown() || c->is_column_break()) continue;
      ui::Rect r = c->get_rect();
      ui::Rollout* rollout = dynamic_cast<ui::Rollout*>(c);
      // containers are checked through their children, roll-outs by their title
      if (c->is_container() && !rollout) continue;
      // a roll-out by the part of its title that holds its name
      if (rollout) r = ui::Rect{r.x, r.y, std::min(r.w, ui::text_width("+ " + c->get_name()) + 14), ui::Rollout::TITLE_HEIGHT};
      if (r.w <= 0 || r.h <= 0) continue;
      int x, y;
      c->get_click_point(&x, &y);
      const ui::Rect view = window->visible_area();
      if (!view.contains(r)) found.push_back(describe(c) + " cannot be scrolled into the shown part of its window");
      if (x < 0 || y < 0 || x >= view.w || y >= view.h) found.push_back(describe(c) + " has its click point outside the window");
      else if (c->is_enabled() && !within(window->hit(x + view.x, y + view.y), c))
        found.push_back(describe(c) + " is covered at its click point");
      if (ui::EditText* field = dynamic_cast<ui::EditText*>(c))
      {
        const int label = c->get_name().empty() ? 0 : ui::text_width(c->get_name()) + 4;
        const std::string value = field->get_text();
        const int shown = std::min(static_cast<int>(value.size()), static_cast<int>(ui::EditText::MAX_FIELD_CHARACTERS));
        if (r.w - label - 6 < shown * ui::FONT_WIDTH) found.push_back(describe(c) + " is narrower than its value '" + value + "'");
      }
      if (ui::Listbox* list = dynamic_cast<ui::Listbox*>(c))
      {
        if (list->item_count() == 0) continue;
        list->mouse_down(ui::MOUSE_LEFT, 0, 0);
        if (!list->popup_open())
        {
          found.push_back(describe(c) + " does not open");
          continue;
        }
        if (!window->visible_area().contains(list->popup_rect())) found.push_back(describe(c) + " opens beyond the shown part of its window");
        if (list->visible_rows() < list->item_count() && !list->popup_has_bar())
          found.push_back(describe(c) + " hides items without a scroll bar");
        if (list->visible_rows() < 1) found.push_back(describe(c) + " shows no item");
        list->popup_close();
      }
    }
  }
  return found;
}

inline std::vector<ui::Rollout*> rollouts()
{
  std::vector<ui::Rollout*> out;
  for (ui::Window* window : subwindows())
  {
    std::vector<ui::Control*> controls;
    collect(window, &controls);
    for (ui::Control* c : controls)
      if (ui::Rollout* r = dynamic_cast<ui::Rollout*>(c)) out.push_back(r);
  }
  return out;
}

// The problems with every roll-out closed, with each open in turn (with the
// roll-outs around it) and with all open, each prefixed by the case.
inline std::vector<std::string> problems_with_each_rollout_open()
{
  std::vector<std::string> found;
  const std::vector<ui::Rollout*> all = rollouts();
  auto close_all = [&] {
    for (ui::Rollout* r : all) r->close();
  };
  auto note = [&](const std::string& what) {
    for (const std::string& p : problems()) found.push_back(what + ": " + p);
  };
  close_all();
  note("all roll-outs closed");
  for (ui::Rollout* r : all)
  {
    close_all();
    for (ui::Control* c = r; c; c = c->get_parent())
      if (ui::Rollout* outer = dynamic_cast<ui::Rollout*>(c)) outer->open();
    note("'" + r->get_name() + "' open");
  }
  for (ui::Rollout* r : all) r->open();
  note("all roll-outs open");
  close_all();
  return found;
}
} // namespace guilayoutcheck

#endif
