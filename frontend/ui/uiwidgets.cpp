// Buttons, check boxes, radio groups, text fields, text boxes, list boxes and
// lists of the window toolkit.
#include "frontend/ui/uiwidgets.hpp"
#include "frontend/ui/uiwindow.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui
{
namespace
{
// One text row plus 6 pixels of padding; buttons add 2 more.
const int FIELD_HEIGHT = FONT_HEIGHT + 6;
const int BOX = 12;
const int SCROLL_BAR_WIDTH = 12;

bool printable(int key) { return key >= 32 && key < 127; }

// The characters a key gives: printable ASCII, and the Latin-1 letters and
// signs (0xA0 to 0xFF) that the X keyboard lookup delivers as one byte for
// keys such as 'ä'. Texts hold them as UTF-8.
bool typed_character(int key) { return printable(key) || (key >= 0xA0 && key <= 0xFF); }

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The number of bytes of the UTF-8 character that starts at i; 1 for a byte
// that starts none (ASCII, or a stray byte of another encoding).
size_t character_length(const std::string& text, size_t i)
{
  // Lead bytes 0xC2 to 0xDF start 2-byte characters, 0xE0 to 0xEF 3-byte ones and 0xF0 to 0xF4
  // 4-byte ones; other bytes count as 1. For "é" (bytes C3 A9) the result is 2. A sequence that is
  // cut off by the end or broken by a byte that is not a continuation also counts as 1.
  const unsigned char c = static_cast<unsigned char>(text[i]);
  const size_t n = (c >= 0xC2 && c < 0xE0) ? 2 : (c >= 0xE0 && c < 0xF0) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
  if (i + n > text.size()) return 1;
  for (size_t k = 1; k < n; k++)
    if (!continuation(static_cast<unsigned char>(text[i + k]))) return 1;
  return n;
}

// The start of the character that holds byte i (i itself when it starts one).
size_t character_start(const std::string& text, size_t i)
{
  // Looks back up to 3 bytes for a lead byte whose character reaches past i. For "aé" (61 C3 A9)
  // and i = 2, the byte at 1 starts a 2-byte character, so the result is 1. An i at or past the
  // end is returned unchanged.
  for (size_t back = 1; back <= 3 && back <= i && i < text.size(); back++)
    if (character_length(text, i - back) > back) return i - back;
  return i;
}

// The start of the character before position i (i > 0).
size_t character_before(const std::string& text, size_t i) { return character_start(text, i - 1); }

void draw_sunken(Painter& painter, const Rect& r, Colour inside)
{
  painter.fill(r, inside);
  painter.frame(r, colours::dark);
}
} // namespace

// ---- Button ----

Button::Button(Control* parent, const std::string& name, int id, Callback callback) : Control(parent, name, id, callback) {}

void Button::activate() { notify(); }

void Button::measure(int* width, int* height) const
{
  *width = std::max(requested_width, text_width(name) + 12);
  *height = FIELD_HEIGHT + 2;
}

void Button::draw(Painter& painter) const
{
  // Drawn darker while held; the light top line gives the raised edge.
  painter.fill(rect, pressed ? Colour{180, 176, 168} : colours::background);
  painter.frame(rect, colours::dark);
  painter.line(rect.x + 1, rect.y + 1, rect.x + rect.w - 2, rect.y + 1, colours::light);
  // The label is centred but starts at least 2 pixels in, and it is clipped to the inner width.
  const int tx = rect.x + std::max(2, (rect.w - text_width(name)) / 2);
  painter.text(tx, rect.y + (rect.h - FONT_HEIGHT) / 2, name, text_colour(), rect.w - 4);
  if (Window* w = get_window())
    if (w->get_focus() == this) painter.frame(Rect{rect.x + 2, rect.y + 2, rect.w - 4, rect.h - 4}, colours::focus);
}

bool Button::mouse_down(int button, int, int)
{
  if (button != MOUSE_LEFT) return false;
  // pressed stays set until mouse_up clears it.
  pressed = true;
  return true;
}

void Button::mouse_up(int, int, bool inside)
{
  // Cleared on every release, so dragging off and releasing shows the button up again without
  // acting.
  pressed = false;
  // The button acts on release over it, like every push button.
  if (inside) activate();
}

// ---- Checkbox ----

Checkbox::Checkbox(Control* parent, const std::string& name, int* live, int id, Callback callback)
  : Control(parent, name, id, callback), value(live ? live : &own)
{
}

void Checkbox::set_int_val(int new_value)
{
  *value = new_value;
  // Sets the value without notify; only activate reports the change to the callback.
  changed();
}

void Checkbox::activate()
{
  *value = *value ? 0 : 1;
  changed();
  notify();
}

void Checkbox::measure(int* width, int* height) const
{
  *width = std::max(requested_width, BOX + 5 + text_width(name));
  *height = FONT_HEIGHT + 5;
}

void Checkbox::draw(Painter& painter) const
{
  const Rect box{rect.x, rect.y + (rect.h - BOX) / 2, BOX, BOX};
  draw_sunken(painter, box, is_enabled() ? colours::field : colours::background);
  if (*value)
  {
    painter.line(box.x + 2, box.y + 6, box.x + 5, box.y + 9, text_colour());
    painter.line(box.x + 5, box.y + 9, box.x + 10, box.y + 2, text_colour());
  }
  painter.text(rect.x + BOX + 5, rect.y + 2, name, text_colour());
}

bool Checkbox::mouse_down(int button, int, int)
{
  // Toggles on the press itself, not on release.
  if (button == MOUSE_LEFT) activate();
  return false;
}

// ---- RadioGroup and RadioButton ----

RadioGroup::RadioGroup(Control* parent, int* live, int id, Callback callback)
  : Container(parent, "", id, callback), value(live ? live : &own)
{
}

void RadioGroup::set_int_val(int new_value)
{
  *value = new_value;
  // Unlike choose, this does not call notify.
  changed();
}

void RadioGroup::choose(int index)
{
  *value = index;
  changed();
  notify();
}

RadioButton::RadioButton(Control* group, const std::string& name) : Control(group, name, -1, nullptr) {}

int RadioButton::index() const
{
  // Counts only the RadioButton children before this one, so other kinds of children in the group
  // do not shift the indices; the result is -1 when this is not among its parent's children.
  int i = 0;
  for (const auto& c : parent->get_children())
  {
    if (c.get() == this) return i;
    if (dynamic_cast<const RadioButton*>(c.get())) i++;
  }
  return -1;
}

void RadioButton::activate()
{
  // Has no effect when the parent is not a RadioGroup.
  if (RadioGroup* group = dynamic_cast<RadioGroup*>(parent)) group->choose(index());
}

void RadioButton::measure(int* width, int* height) const
{
  *width = std::max(requested_width, BOX + 5 + text_width(name));
  *height = FONT_HEIGHT + 5;
}

void RadioButton::draw(Painter& painter) const
{
  const Rect box{rect.x, rect.y + (rect.h - BOX) / 2, BOX, BOX};
  draw_sunken(painter, box, is_enabled() ? colours::field : colours::background);
  const RadioGroup* group = dynamic_cast<const RadioGroup*>(parent);
  if (group && group->get_int_val() == index()) painter.fill(Rect{box.x + 3, box.y + 3, BOX - 6, BOX - 6}, text_colour());
  painter.text(rect.x + BOX + 5, rect.y + 2, name, text_colour());
}

bool RadioButton::mouse_down(int button, int, int)
{
  if (button == MOUSE_LEFT) activate();
  return false;
}

// ---- TextEditor ----

void TextEditor::set(const std::string& new_text)
{
  text = new_text;
  cursor = text.size();
}

bool TextEditor::insert(char c)
{
  // Only printable ASCII is accepted, and when allowed is non-empty the character must also be in
  // it.
  if (!printable(static_cast<unsigned char>(c))) return false;
  if (!allowed.empty() && allowed.find(c) == std::string::npos) return false;
  text.insert(cursor, 1, c);
  cursor++;
  return true;
}

bool TextEditor::insert_typed(int key)
{
  // Keys outside 0xA0 to 0xFF go through insert, so only printable ASCII gets in. Latin-1 keys are
  // refused in any field that restricts characters. 'ä' (0xE4) becomes C3 A4, and the cursor
  // advances by both bytes.
  if (key < 0xA0 || key > 0xFF) return key >= 0 && key < 0x80 && insert(static_cast<char>(key));
  if (!allowed.empty()) return false;
  // a Latin-1 key as the two bytes of its UTF-8 character
  const char bytes[2] = {static_cast<char>(0xC0 | (key >> 6)), static_cast<char>(0x80 | (key & 0x3F))};
  text.insert(cursor, bytes, 2);
  cursor += 2;
  return true;
}

bool TextEditor::key(int key, size_t line_length)
{
  if (cursor > text.size()) cursor = text.size();
  // a cursor placed inside a character (a click) edits before it
  cursor = character_start(text, cursor);
  switch (key)
  {
  case KEY_BACKSPACE:
  {
    if (cursor == 0) return false;
    const size_t start = character_before(text, cursor);
    text.erase(start, cursor - start);
    cursor = start;
    return true;
  }
  case KEY_DELETE:
    if (cursor >= text.size()) return false;
    text.erase(cursor, character_length(text, cursor));
    return true;
  case KEY_LEFT:
    if (cursor == 0) return false;
    cursor = character_before(text, cursor);
    return true;
  case KEY_RIGHT:
    if (cursor >= text.size()) return false;
    cursor += character_length(text, cursor);
    return true;
  case KEY_HOME:
    cursor = 0;
    return true;
  case KEY_END:
    cursor = text.size();
    return true;
  case KEY_UP:
    // Up and down move by line_length bytes and then snap to a character start; a line_length of 0
    // disables them. With line_length 10, Up from 23 goes to 13, and Up from 7 is refused.
    if (line_length == 0 || cursor < line_length) return false;
    cursor = character_start(text, cursor - line_length);
    return true;
  case KEY_DOWN:
    if (line_length == 0 || cursor + line_length > text.size()) return false;
    cursor = character_start(text, cursor + line_length);
    return true;
  default:
    return insert_typed(key);
  }
}

// ---- EditText ----

EditText::EditText(Control* parent, const std::string& name, std::string* live, int id, Callback callback)
  : Control(parent, name, id, callback), type(EDIT_TEXT), live(live ? static_cast<void*>(live) : &own_text)
{
  init();
}

EditText::EditText(Control* parent, const std::string& name, int* live, int id, Callback callback)
  : Control(parent, name, id, callback), type(EDIT_INT), live(live ? static_cast<void*>(live) : &own_int)
{
  init();
}

EditText::EditText(Control* parent, const std::string& name, float* live, int id, Callback callback)
  : Control(parent, name, id, callback), type(EDIT_FLOAT), live(live ? static_cast<void*>(live) : &own_float)
{
  init();
}

EditText::EditText(Control* parent, const std::string& name, double* live, int id, Callback callback)
  : Control(parent, name, id, callback), type(EDIT_DOUBLE), live(live ? static_cast<void*>(live) : &own_double)
{
  init();
}

EditText::EditText(Control* parent, const std::string& name, EditType type, int id, Callback callback)
  : Control(parent, name, id, callback), type(type)
{
  switch (type)
  {
  case EDIT_TEXT: live = &own_text; break;
  case EDIT_INT: live = &own_int; break;
  case EDIT_FLOAT: live = &own_float; break;
  case EDIT_DOUBLE: live = &own_double; break;
  }
  init();
}

void EditText::init()
{
  // The allowed sets limit typing to characters a number can contain; parsing still decides the
  // value on commit.
  if (type == EDIT_INT) editor.allowed = "-+0123456789";
  if (type == EDIT_FLOAT || type == EDIT_DOUBLE) editor.allowed = "-+0123456789.eE";
}

std::string EditText::format_value() const
{
  char buffer[64];
  switch (type)
  {
  case EDIT_TEXT: return *static_cast<std::string*>(live);
  case EDIT_INT: snprintf(buffer, sizeof(buffer), "%d", *static_cast<int*>(live)); return buffer;
  // "%g" keeps 6 significant digits. For 0.1f, "0.1" parses back to the same float and is kept.
  // For 1234567.0f, "%g" gives "1.23457e+06", which does not parse back, so "%.9g" gives
  // "1234567". Nine digits are enough to round-trip any float.
  case EDIT_FLOAT:
  {
    // The shortest of "%g" and "%.9g" that gives the float back.
    const float v = *static_cast<float*>(live);
    snprintf(buffer, sizeof(buffer), "%g", v);
    if (strtof(buffer, nullptr) != v) snprintf(buffer, sizeof(buffer), "%.9g", v);
    return buffer;
  }
  case EDIT_DOUBLE:
  {
    const double v = *static_cast<double*>(live);
    // The double case tries 6, then 15, then 17 digits; 17 always round-trips a double.
    snprintf(buffer, sizeof(buffer), "%g", v);
    if (strtod(buffer, nullptr) != v) snprintf(buffer, sizeof(buffer), "%.15g", v);
    if (strtod(buffer, nullptr) != v) snprintf(buffer, sizeof(buffer), "%.17g", v);
    return buffer;
  }
  }
  return "";
}

// While editing, returns the typed, uncommitted text rather than the stored value.
std::string EditText::get_text() const { return editing ? editor.text : format_value(); }

std::string EditText::shown_text() const { return get_text(); }

bool EditText::has_focus() const
{
  const Window* w = get_window();
  return w && w->get_focus() == this;
}

void EditText::set_text(const std::string& text)
{
  // A number given as text goes through the editor and commit(false), so it is parsed and clamped
  // like typed input and notifies only when the value changes.
  if (type == EDIT_TEXT) *static_cast<std::string*>(live) = text;
  else
  {
    editor.set(text);
    editing = true;
    commit(false);
    return;
  }
  if (editing) editor.set(text);
  changed();
}

int EditText::get_int_val() const
{
  switch (type)
  {
  case EDIT_INT: return *static_cast<int*>(live);
  // Floating values are truncated toward zero; a text field is read with atoi, so text that is not
  // a number gives 0.
  case EDIT_FLOAT: return static_cast<int>(*static_cast<float*>(live));
  case EDIT_DOUBLE: return static_cast<int>(*static_cast<double*>(live));
  default: return atoi(static_cast<std::string*>(live)->c_str());
  }
}

float EditText::get_float_val() const { return static_cast<float>(get_double_val()); }

double EditText::get_double_val() const
{
  switch (type)
  {
  case EDIT_INT: return *static_cast<int*>(live);
  case EDIT_FLOAT: return *static_cast<float*>(live);
  case EDIT_DOUBLE: return *static_cast<double*>(live);
  default: return atof(static_cast<std::string*>(live)->c_str());
  }
}

void EditText::set_int_val(int new_value) { set_double_val(new_value); }
void EditText::set_float_val(float new_value) { set_double_val(new_value); }

void EditText::set_double_val(double v)
{
  // Limits apply first, then the range of int, since converting a double outside int's range to
  // int is undefined. With no limits, 3e9 stores 2147483647.
  if (limited) v = std::min(std::max(v, low), high);
  switch (type)
  {
  case EDIT_INT:
    *static_cast<int*>(live) = static_cast<int>(std::min(std::max(v, -2147483648.0), 2147483647.0));
    break;
  case EDIT_FLOAT: *static_cast<float*>(live) = static_cast<float>(v); break;
  case EDIT_DOUBLE: *static_cast<double*>(live) = v; break;
  case EDIT_TEXT:
  {
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%.15g", v);
    *static_cast<std::string*>(live) = buffer;
    break;
  }
  }
  // While editing, the editor text is replaced by the new value, with the cursor at its end.
  if (editing) editor.set(format_value());
  changed();
}

void EditText::set_int_limits(int new_low, int new_high) { set_float_limits(new_low, new_high); }

void EditText::set_float_limits(double new_low, double new_high)
{
  limited = true;
  low = new_low;
  high = new_high;
  // New limits clamp the current numeric value at once.
  if (type != EDIT_TEXT) set_double_val(get_double_val());
}

void EditText::commit(bool always)
{
  if (!editing) return;
  // before is compared with the result so that notify fires only on a real change unless always is
  // set.
  const std::string before = format_value();
  const std::string text = editor.text;
  // editing is cleared before parsing so that set_double_val does not overwrite the editor. Text
  // that is not a number parses as 0. With limits 0 to 100, typing 250 and committing stores 100.
  editing = false;
  if (type == EDIT_TEXT) *static_cast<std::string*>(live) = text;
  else if (type == EDIT_INT)
  {
    errno = 0;
    long long v = strtoll(text.c_str(), nullptr, 10);
    set_double_val(static_cast<double>(v));
  }
  else
    set_double_val(strtod(text.c_str(), nullptr));
  // A field that still has the focus goes on editing the stored, possibly clamped value.
  if (has_focus())
  {
    // Keep editing the (possibly clamped) value.
    editor.set(format_value());
    editing = true;
  }
  changed();
  if (always || format_value() != before) notify();
}

void EditText::activate()
{
  editing = true;
  // Forces the commit path and always notifies.
  commit(true);
}

Rect EditText::field_rect() const
{
  const int label = name.empty() ? 0 : text_width(name) + 4;
  return Rect{rect.x + label, rect.y, rect.w - label, rect.h};
}

int EditText::field_characters() const
{
  // The field shows its whole value: numbers with room for their limits,
  // texts up to a length beyond which they scroll while being edited.
  const size_t most = MAX_FIELD_CHARACTERS;
  // A field with limits -1000 to 1000 holding 5 needs max(1, 5, 4) characters, raised to the
  // minimum of 6. Text fields get at least 12 characters; every field is capped at
  // MAX_FIELD_CHARACTERS.
  size_t characters = format_value().size();
  if (type == EDIT_TEXT) return static_cast<int>(std::min(std::max<size_t>(characters, 12), most));
  if (limited)
  {
    char buffer[64];
    for (double v : {low, high})
    {
      if (type == EDIT_INT) snprintf(buffer, sizeof(buffer), "%d", static_cast<int>(v));
      else snprintf(buffer, sizeof(buffer), "%g", v);
      characters = std::max(characters, strlen(buffer));
    }
  }
  else if (type != EDIT_INT)
    characters = std::max<size_t>(characters, 10); // room for a coordinate such as 5403210.25
  return static_cast<int>(std::min(std::max<size_t>(characters, 6), most));
}

void EditText::measure(int* width, int* height) const
{
  const int label = name.empty() ? 0 : text_width(name) + 4;
  *width = std::max(requested_width, label + field_characters() * FONT_WIDTH + 8);
  *height = FIELD_HEIGHT;
}

void EditText::draw(Painter& painter) const
{
  const Rect field = field_rect();
  if (!name.empty()) painter.text(rect.x, rect.y + 3, name, text_colour());
  draw_sunken(painter, field, is_enabled() ? colours::field : colours::background);
  const bool focused = has_focus();
  const std::string text = shown_text();
  // Characters that fit inside the 3-pixel padding on each side, at least 1.
  const size_t fits = static_cast<size_t>(std::max(1, (field.w - 6) / FONT_WIDTH));
  size_t start = 0;
  if (focused)
  {
    // Scroll so that the cursor stays visible.
    size_t s = scroll;
    // Keeps the cursor in view. With fits 10, cursor 15 and scroll 0, s becomes 6 and the cursor
    // shows in column 9. draw is const, so the new scroll is stored through const_cast.
    if (editor.cursor < s) s = editor.cursor;
    if (editor.cursor > s + fits - 1) s = editor.cursor + 1 - fits;
    const_cast<EditText*>(this)->scroll = s;
    start = s;
  }
  painter.text(field.x + 3, field.y + 3, text.substr(std::min(start, text.size()), fits), text_colour(), field.w - 4);
  if (focused)
  {
    const int cx = field.x + 3 + static_cast<int>(editor.cursor - start) * FONT_WIDTH;
    painter.line(cx, field.y + 2, cx, field.y + field.h - 3, colours::focus);
  }
}

void EditText::get_active_point(int* x, int* y) const
{
  const Rect field = field_rect();
  *x = field.x + field.w / 2;
  *y = field.y + field.h / 2;
}

bool EditText::mouse_down(int button, int x, int)
{
  if (button != MOUSE_LEFT) return false;
  if (!editing)
  {
    editor.set(format_value());
    editing = true;
  }
  const Rect field = field_rect();
  if (x >= field.x)
  {
    // Adding half a character width rounds to the nearest gap: a click on a character's right half
    // puts the cursor after it. A click on the label leaves the cursor where it was.
    const long pos = static_cast<long>(scroll) + (x - field.x - 3 + FONT_WIDTH / 2) / FONT_WIDTH;
    editor.cursor = static_cast<size_t>(std::min(std::max(pos, 0L), static_cast<long>(editor.text.size())));
  }
  changed();
  return false;
}

bool EditText::key(int key)
{
  if (!editing)
  {
    editor.set(format_value());
    editing = true;
  }
  if (key == KEY_ENTER)
  {
    commit(true);
    return true;
  }
  // Tab and Escape are left to the caller.
  if (key == KEY_TAB || key == KEY_ESCAPE) return false;
  const bool used = editor.key(key);
  if (used) changed();
  // Delete, Backspace and typed characters count as used even when they changed nothing, such as a
  // refused character or Backspace at the start, so they are not passed on.
  return used || key == KEY_DELETE || key == KEY_BACKSPACE || typed_character(key);
}

void EditText::focus_lost()
{
  // Leaving the field commits and notifies only on change; the next focus starts unscrolled.
  commit(false);
  editing = false;
  scroll = 0;
}

// ---- TextBox ----

TextBox::TextBox(Control* parent, std::string* live, int id, Callback callback)
  : Control(parent, "", id, callback), value(live ? live : &own)
{
}

void TextBox::set_h(int new_height)
{
  height = new_height;
  changed();
}

void TextBox::set_text(const std::string& text)
{
  *value = text;
  cursor = text.size();
  changed();
}

// Rows are fixed slices of this many bytes, with no word wrap; at least 1.
size_t TextBox::line_length() const { return static_cast<size_t>(std::max(1, (rect.w - 6) / FONT_WIDTH)); }

void TextBox::measure(int* width, int* h) const
{
  *width = std::max(requested_width, 10 * FONT_WIDTH);
  *h = std::max(height, FIELD_HEIGHT);
}

void TextBox::draw(Painter& painter) const
{
  draw_sunken(painter, rect, is_enabled() ? colours::field : colours::background);
  const std::string& text = *value;
  const size_t per_line = line_length();
  const size_t rows = static_cast<size_t>(std::max(1, (rect.h - 4) / (FONT_HEIGHT + 2)));
  size_t first = first_line;
  // Scrolls so that the cursor's row is shown. With 20 per line, 3 rows, first 0 and cursor 65,
  // the cursor row is 3, so first becomes 1.
  const size_t cursor_line = std::min(cursor, text.size()) / per_line;
  if (cursor_line < first) first = cursor_line;
  if (cursor_line >= first + rows) first = cursor_line + 1 - rows;
  const_cast<TextBox*>(this)->first_line = first;
  for (size_t row = 0; row < rows; row++)
  {
    const size_t start = (first + row) * per_line;
    // A row that starts exactly at the end is still drawn, empty, so a cursor there has a row.
    if (start > text.size()) break;
    painter.text(rect.x + 3, rect.y + 2 + static_cast<int>(row) * (FONT_HEIGHT + 2), text.substr(start, per_line), text_colour());
  }
  const Window* w = get_window();
  if (w && w->get_focus() == this)
  {
    const int cx = rect.x + 3 + static_cast<int>(std::min(cursor, text.size()) % per_line) * FONT_WIDTH;
    const int cy = rect.y + 2 + static_cast<int>(cursor_line - first) * (FONT_HEIGHT + 2);
    painter.line(cx, cy, cx, cy + FONT_HEIGHT, colours::focus);
  }
}

bool TextBox::mouse_down(int button, int x, int y)
{
  if (button != MOUSE_LEFT || !editable) return false;
  const size_t per_line = line_length();
  const long row = static_cast<long>(first_line) + std::max(0, (y - rect.y - 2) / (FONT_HEIGHT + 2));
  const long column = std::max(0, (x - rect.x - 3 + FONT_WIDTH / 2) / FONT_WIDTH);
  // Clicks below the text put the cursor at its end.
  cursor = std::min(static_cast<size_t>(row) * per_line + static_cast<size_t>(column), value->size());
  changed();
  return false;
}

bool TextBox::key(int key)
{
  if (!editable || key == KEY_TAB || key == KEY_ESCAPE || key == KEY_ENTER) return false;
  // Edits a copy, so the stored text changes only when a key is used.
  TextEditor editor;
  editor.text = *value;
  editor.cursor = std::min(cursor, value->size());
  const bool used = editor.key(key, line_length());
  if (!used) return key == KEY_DELETE || key == KEY_BACKSPACE || typed_character(key);
  const bool text_changed = editor.text != *value;
  *value = editor.text;
  cursor = editor.cursor;
  changed();
  // Every used key redraws, but only a change of text notifies; cursor moves do not.
  if (text_changed) notify();
  return true;
}

// ---- Listbox ----

Listbox::Listbox(Control* parent, const std::string& name, int* live, int id, Callback callback)
  : Control(parent, name, id, callback), value(live ? live : &own)
{
}

void Listbox::add_item(int item_id, const std::string& text)
{
  // Ids are not checked for duplicates; index_of finds the first match.
  items.push_back(Item{item_id, text});
  changed();
}

bool Listbox::delete_item(int item_id)
{
  const int i = index_of(item_id);
  if (i < 0) return false;
  items.erase(items.begin() + i);
  changed();
  return true;
}

void Listbox::delete_all()
{
  items.clear();
  open = false;
  changed();
}

void Listbox::set_int_val(int item_id)
{
  *value = item_id;
  changed();
}

void Listbox::choose(int item_id)
{
  *value = item_id;
  changed();
  notify();
}

std::string Listbox::get_item_text(int item_id) const
{
  const int i = index_of(item_id);
  return i < 0 ? std::string() : items[i].text;
}

int Listbox::index_of(int item_id) const
{
  for (size_t i = 0; i < items.size(); i++)
    if (items[i].id == item_id) return static_cast<int>(i);
  return -1;
}

Rect Listbox::field_rect() const
{
  const int label = name.empty() ? 0 : text_width(name) + 4;
  return Rect{rect.x + label, rect.y, rect.w - label, rect.h};
}

void Listbox::measure(int* width, int* height) const
{
  // Sized for the longest item, counted as at least 4 and at most 24 characters, plus room for the
  // arrow.
  size_t longest = 4;
  for (const Item& item : items) longest = std::max(longest, item.text.size());
  const int label = name.empty() ? 0 : text_width(name) + 4;
  *width = std::max(requested_width, label + static_cast<int>(std::min<size_t>(longest, 24)) * FONT_WIDTH + 20);
  *height = FIELD_HEIGHT;
}

void Listbox::draw(Painter& painter) const
{
  const Rect field = field_rect();
  if (!name.empty()) painter.text(rect.x, rect.y + 3, name, text_colour());
  draw_sunken(painter, field, is_enabled() ? colours::field : colours::background);
  // 18 pixels stay free on the right for the drop-down arrow.
  painter.text(field.x + 3, field.y + 3, get_item_text(*value), text_colour(), field.w - 18);
  const int ax = field.x + field.w - 12, ay = field.y + field.h / 2 - 2;
  painter.line(ax, ay, ax + 4, ay + 4, text_colour());
  painter.line(ax + 4, ay + 4, ax + 8, ay, text_colour());
}

void Listbox::get_active_point(int* x, int* y) const
{
  const Rect field = field_rect();
  *x = field.x + field.w / 2;
  *y = field.y + field.h / 2;
}

void Listbox::popup_geometry(Rect* r, int* rows) const
{
  // The drop-down stays inside the part of the window that is shown: below
  // the field when all items fit there, else above it when they fit there,
  // else on the roomier side with as many rows as fit and a scroll bar.
  const Rect field = field_rect();
  // Without a window, the area is large enough that the below branch is always taken.
  Rect area{0, 0, 1 << 20, 1 << 20};
  if (const Window* w = get_window()) area = w->visible_area();
  // An empty list still gets one row.
  const int n = std::max(1, static_cast<int>(items.size()));
  const int needed = n * List::LINE_HEIGHT + 2;
  const int below = area.y + area.h - (field.y + field.h);
  const int above = field.y - area.y;
  int y;
  // With L for List::LINE_HEIGHT, take 10 items needing 10L + 2 pixels, with 5L + 2 free below and
  // 8L + 2 above. They fit on neither side and above has more room, so 8 rows open above with a
  // scroll bar.
  if (needed <= below || (below >= above && needed > above))
  {
    *rows = std::min(n, std::max(1, (below - 2) / List::LINE_HEIGHT));
    y = field.y + field.h;
  }
  else
  {
    *rows = std::min(n, std::max(1, (above - 2) / List::LINE_HEIGHT));
    y = field.y - (*rows * List::LINE_HEIGHT + 2);
  }
  size_t longest = 0;
  for (const Item& item : items) longest = std::max(longest, item.text.size());
  const int bar = *rows < static_cast<int>(items.size()) ? SCROLL_BAR_WIDTH : 0;
  int w = std::max(field.w, static_cast<int>(longest) * FONT_WIDTH + 8 + bar);
  w = std::min(w, area.w);
  // Shifted left when it would pass the area's right edge, but never left of the area's left edge.
  const int x = std::max(area.x, std::min(field.x, area.x + area.w - w));
  *r = Rect{x, y, w, *rows * List::LINE_HEIGHT + 2};
}

int Listbox::visible_rows() const
{
  Rect r;
  int rows;
  // Geometry is recomputed on each call, so it follows changes of the window and the items.
  popup_geometry(&r, &rows);
  return rows;
}

Rect Listbox::popup_rect() const
{
  Rect r;
  int rows;
  popup_geometry(&r, &rows);
  return r;
}

bool Listbox::popup_has_bar() const { return visible_rows() < static_cast<int>(items.size()); }

void Listbox::scroll_popup_to_show(int index)
{
  const int rows = visible_rows();
  if (index < first) first = index;
  if (index >= first + rows) first = index - rows + 1;
  // Keeps first within 0 to n - rows; when all items fit, the outer max makes it 0.
  first = std::max(0, std::min(first, static_cast<int>(items.size()) - rows));
}

void Listbox::popup_draw(Painter& painter) const
{
  const Rect r = popup_rect();
  const int rows = visible_rows();
  const bool bar = popup_has_bar();
  const int text_w = r.w - 6 - (bar ? SCROLL_BAR_WIDTH : 0);
  painter.fill(r, colours::field);
  painter.frame(r, colours::text);
  for (int row = 0; row < rows; row++)
  {
    const int i = first + row;
    if (i >= static_cast<int>(items.size())) break;
    const int y = r.y + 1 + row * List::LINE_HEIGHT;
    const bool chosen = items[i].id == *value;
    if (chosen) painter.fill(Rect{r.x + 1, y, text_w + 4, List::LINE_HEIGHT}, colours::highlight);
    painter.text(r.x + 3, y + 1, items[i].text, chosen ? colours::highlight_text : colours::text, text_w);
  }
  if (bar)
  {
    const Rect track{r.x + r.w - SCROLL_BAR_WIDTH, r.y, SCROLL_BAR_WIDTH, r.h};
    painter.fill(track, colours::background);
    painter.frame(track, colours::dark);
    const int n = static_cast<int>(items.size());
    // Thumb height is proportional to the visible share, at least 8 pixels; its offset is
    // proportional to first out of its largest value.
    const int thumb_h = std::max(8, track.h * rows / n);
    const int thumb_y = track.y + (track.h - thumb_h) * first / std::max(1, n - rows);
    painter.fill(Rect{track.x + 2, thumb_y, track.w - 4, thumb_h}, colours::dark);
  }
}

bool Listbox::mouse_down(int button, int, int)
{
  // An empty list never opens.
  if (button != MOUSE_LEFT || items.empty()) return false;
  Window* w = get_window();
  open = true;
  // Show the chosen item in the drop-down.
  first = 0;
  // A value with no item gives index -1, which max turns into the top.
  scroll_popup_to_show(std::max(0, index_of(*value)));
  if (w) w->open_popup(this);
  changed();
  return false;
}

bool Listbox::popup_click(int button, int x, int y)
{
  const Rect r = popup_rect();
  const int rows = visible_rows();
  const int n = static_cast<int>(items.size());
  const int max_first = std::max(0, n - rows);
  if (is_wheel(button))
  {
    // Up and left wheel scroll 3 rows back; the others scroll 3 forward, within 0 and max_first.
    first = std::min(std::max(first + (button == MOUSE_WHEEL_UP || button == MOUSE_WHEEL_LEFT ? -3 : 3), 0), max_first);
    changed();
    return true;
  }
  if (!r.contains(x, y))
  {
    // A click outside closes the drop-down and reports it as not used.
    popup_close();
    return false;
  }
  if (popup_has_bar() && x >= r.x + r.w - SCROLL_BAR_WIDTH)
  {
    // the bar: the click's height picks the part of the list shown
    first = std::min(std::max((y - r.y) * (max_first + 1) / std::max(1, r.h), 0), max_first);
    changed();
    return true;
  }
  const int i = first + (y - r.y - 1) / List::LINE_HEIGHT;
  // The drop-down closes before choose, and a click below the last item closes it without
  // choosing.
  popup_close();
  if (i >= 0 && i < n) choose(items[i].id);
  return true;
}

void Listbox::popup_close()
{
  if (!open) return;
  open = false;
  if (Window* w = get_window()) w->close_popup(this);
  changed();
}

bool Listbox::key(int key)
{
  if (items.empty()) return false;
  // With a value that has no item, i is -1 and both Up and Down choose the first item.
  const int i = index_of(*value);
  int j = i;
  if (key == KEY_UP) j = std::max(0, i - 1);
  else if (key == KEY_DOWN) j = std::min(static_cast<int>(items.size()) - 1, i + 1);
  else if (key == KEY_ESCAPE && open)
  {
    popup_close();
    return true;
  }
  else
    return false;
  // Up at the top and Down at the bottom still count as used.
  if (j != i) choose(items[j].id);
  if (open) scroll_popup_to_show(j);
  return true;
}

// ---- List ----

List::List(Control* parent, bool scroll_bar, int id, Callback callback) : Control(parent, "", id, callback), scroll_bar(scroll_bar) {}

void List::set_h(int new_height)
{
  height = new_height;
  changed();
}

void List::add_item(int item_id, const std::string& text)
{
  items.push_back(Item{item_id, text});
  changed();
}

void List::delete_all()
{
  items.clear();
  current = -1;
  first = 0;
  changed();
}

void List::set_current_item(int index)
{
  // An index out of range clears the selection; no notify either way.
  current = (index >= 0 && index < item_count()) ? index : -1;
  if (current >= 0) scroll_to(current);
  changed();
}

void List::scroll_to(int index)
{
  const int rows = visible_rows();
  if (index < first) first = index;
  if (index >= first + rows) first = index - rows + 1;
  first = std::max(0, std::min(first, std::max(0, item_count() - rows)));
  changed();
}

// Uses the larger of the placed and requested heights, less 4 pixels of border.
int List::visible_rows() const { return std::max(1, (std::max(rect.h, height) - 4) / LINE_HEIGHT); }

void List::click_item(int index)
{
  // Indices out of range are ignored, so clicks below the last item do nothing.
  if (index < 0 || index >= item_count()) return;
  current = index;
  changed();
  notify();
}

void List::get_item_point(int index, int* x, int* y)
{
  // The item is scrolled into view before its point is computed, so the point lies on its row.
  reveal();
  scroll_to(index);
  *x = rect.x + 10;
  *y = rect.y + 2 + (index - first) * LINE_HEIGHT + LINE_HEIGHT / 2;
  // The window's scroll offsets are subtracted from the point.
  if (const Window* window = get_window())
  {
    *x -= window->get_scroll_x();
    *y -= window->get_scroll_y();
  }
}

void List::measure(int* width, int* h) const
{
  *width = std::max(requested_width, 10 * FONT_WIDTH);
  *h = height;
}

void List::draw(Painter& painter) const
{
  draw_sunken(painter, rect, is_enabled() ? colours::field : colours::background);
  const int text_w = rect.w - 6 - (scroll_bar ? SCROLL_BAR_WIDTH : 0);
  const int rows = visible_rows();
  for (int row = 0; row < rows; row++)
  {
    const int i = first + row;
    if (i >= item_count()) break;
    const int y = rect.y + 2 + row * LINE_HEIGHT;
    if (i == current) painter.fill(Rect{rect.x + 1, y, text_w + 4, LINE_HEIGHT}, colours::highlight);
    painter.text(rect.x + 3, y + 1, items[i].text, i == current ? colours::highlight_text : text_colour(), text_w);
  }
  if (scroll_bar)
  {
    const Rect bar{rect.x + rect.w - SCROLL_BAR_WIDTH, rect.y, SCROLL_BAR_WIDTH, rect.h};
    painter.fill(bar, colours::background);
    painter.frame(bar, colours::dark);
    // The thumb appears only when the items overflow the rows.
    if (item_count() > rows)
    {
      const int thumb_h = std::max(8, bar.h * rows / item_count());
      const int thumb_y = bar.y + (bar.h - thumb_h) * first / std::max(1, item_count() - rows);
      painter.fill(Rect{bar.x + 2, thumb_y, bar.w - 4, thumb_h}, colours::dark);
    }
  }
  const Window* w = get_window();
  if (w && w->get_focus() == this) painter.frame(Rect{rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2}, colours::focus);
}

bool List::mouse_down(int button, int x, int y)
{
  const int rows = visible_rows();
  // Only vertical wheel buttons scroll, 3 rows at a time; they are not reported as used.
  if (button == MOUSE_WHEEL_UP || button == MOUSE_WHEEL_DOWN)
  {
    first = std::min(std::max(first + (button == MOUSE_WHEEL_UP ? -3 : 3), 0), std::max(0, item_count() - rows));
    changed();
    return false;
  }
  if (button != MOUSE_LEFT) return false;
  if (scroll_bar && x >= rect.x + rect.w - SCROLL_BAR_WIDTH)
  {
    // A press on the bar starts a drag and jumps to the pressed height at once.
    dragging_bar = true;
    mouse_drag(x, y);
    return true;
  }
  const int row = (y - rect.y - 2) / LINE_HEIGHT;
  if (y >= rect.y + 2 && row < rows) click_item(first + row);
  return false;
}

void List::mouse_drag(int, int y)
{
  if (!dragging_bar) return;
  const int rows = visible_rows();
  const int range = std::max(0, item_count() - rows);
  // The press height picks first proportionally. With h 100, 30 items and 10 rows, range is 20, so
  // y 50 pixels down gives 50 * 21 / 100 = 10.
  const int f = rect.h > 0 ? (y - rect.y) * (range + 1) / rect.h : 0;
  first = std::min(std::max(f, 0), range);
  changed();
}

void List::mouse_up(int, int, bool) { dragging_bar = false; }

bool List::key(int key)
{
  dragging_bar = false;
  if (key == KEY_DELETE)
  {
    // Delete is always used, even when no delete callback is set.
    if (delete_callback) delete_callback(id);
    return true;
  }
  int target = current;
  const int rows = visible_rows();
  switch (key)
  {
  case KEY_UP: target = current - 1; break;
  case KEY_DOWN: target = current + 1; break;
  case KEY_PAGE_UP: target = current - rows; break;
  case KEY_PAGE_DOWN: target = current + rows; break;
  case KEY_HOME: target = 0; break;
  case KEY_END: target = item_count() - 1; break;
  default: return false;
  }
  // An empty list still uses navigation keys.
  if (item_count() == 0) return true;
  // With no selection (-1), Down targets 0 and Up targets -2, which the clamp also turns into 0,
  // so both select the first item.
  target = std::min(std::max(target, 0), item_count() - 1);
  if (target != current)
  {
    scroll_to(target);
    click_item(target);
  }
  return true;
}
} // namespace ui
