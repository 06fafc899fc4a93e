// The window toolkit's input controls: buttons, check boxes, radio groups,
// list boxes, text fields (text, integer and floating-point), text boxes and
// scrolling lists. Each keeps its value in a live variable of the program
// (or in its own storage when none is given) and reports changes to its
// callback with its id.
#ifndef QUORVANE_FRONTEND_UI_UIWIDGETS_HPP
#define QUORVANE_FRONTEND_UI_UIWIDGETS_HPP

#include "frontend/ui/uicontrol.hpp"

#include <string>
#include <vector>

namespace ui
{
class Button : public Control
{
public:
  Button(Control* parent, const std::string& name, int id = -1, Callback callback = nullptr);
  void activate() override;
  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
  bool mouse_down(int button, int x, int y) override;
  void mouse_up(int x, int y, bool inside) override;

private:
  bool pressed = false;
};

class Checkbox : public Control
{
public:
  Checkbox(Control* parent, const std::string& name, int* live = nullptr, int id = -1, Callback callback = nullptr);
  int get_int_val() const { return *value; }
  // Sets the value without calling the callback.
  void set_int_val(int new_value);
  void activate() override;
  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
  bool mouse_down(int button, int x, int y) override;

private:
  int own = 0;
  int* value;
};

// A radio group holds its radio buttons; its live variable is the index of
// the chosen button.
class RadioGroup : public Container
{
public:
  RadioGroup(Control* parent, int* live = nullptr, int id = -1, Callback callback = nullptr);
  int get_int_val() const { return *value; }
  void set_int_val(int new_value);
  // Chooses button 'index' as a click does (callback included).
  void choose(int index);

private:
  int own = 0;
  int* value;
};

class RadioButton : public Control
{
public:
  RadioButton(Control* group, const std::string& name);
  void activate() override;
  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
  bool mouse_down(int button, int x, int y) override;

private:
  int index() const;
};

// Text being edited: the characters and a cursor. Plain code, shared by the
// text fields and text boxes. The text is UTF-8: the cursor stands between
// characters, and moving it or deleting takes a whole character. A key of
// 0xA0 to 0xFF is a Latin-1 character (what the X keyboard lookup gives for
// keys such as 'ä') and is inserted as its UTF-8 bytes.
struct TextEditor
{
  std::string text;
  size_t cursor = 0;
  // Characters accepted by insert ("" accepts every printable character;
  // a field with a list of characters takes no non-ASCII ones).
  std::string allowed;
  // Applies a key; returns true when the text or the cursor changed.
  bool key(int key, size_t line_length = 0);
  // Inserts one printable ASCII character.
  bool insert(char c);
  // Inserts the character of a typed key (ASCII or Latin-1).
  bool insert_typed(int key);
  void set(const std::string& new_text);
};

enum EditType
{
  EDIT_TEXT,
  EDIT_INT,
  EDIT_FLOAT,
  EDIT_DOUBLE
};

// A labelled one-line text field. The value reaches the live variable and the
// callback when the user presses Enter or leaves the field; numbers are
// clamped to their limits.
class EditText : public Control
{
public:
  EditText(Control* parent, const std::string& name, std::string* live, int id = -1, Callback callback = nullptr);
  EditText(Control* parent, const std::string& name, int* live, int id = -1, Callback callback = nullptr);
  EditText(Control* parent, const std::string& name, float* live, int id = -1, Callback callback = nullptr);
  EditText(Control* parent, const std::string& name, double* live, int id = -1, Callback callback = nullptr);
  EditText(Control* parent, const std::string& name, EditType type, int id = -1, Callback callback = nullptr);

  EditType get_type() const { return type; }
  // A field is as wide as its whole value (numbers: also their limits) up
  // to this many characters; longer texts scroll while being edited.
  static constexpr int MAX_FIELD_CHARACTERS = 24;
  std::string get_text() const;
  void set_text(const std::string& text);
  int get_int_val() const;
  void set_int_val(int new_value);
  float get_float_val() const;
  void set_float_val(float new_value);
  double get_double_val() const;
  void set_double_val(double new_value);
  // Values outside the limits are clamped to them.
  void set_int_limits(int low, int high);
  void set_float_limits(double low, double high);
  // The text shown: the edited text while the field has the focus.
  std::string shown_text() const;

  void activate() override;
  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
  bool can_focus() const override { return true; }
  bool mouse_down(int button, int x, int y) override;
  bool key(int key) override;
  void focus_lost() override;
  void get_active_point(int* x, int* y) const override;

private:
  void init();
  // Takes the edited text as the new value; calls the callback when
  // 'always' or when the value changed.
  void commit(bool always);
  std::string format_value() const;
  int field_characters() const;
  Rect field_rect() const;
  bool has_focus() const;

  EditType type;
  std::string own_text;
  int own_int = 0;
  float own_float = 0;
  double own_double = 0;
  void* live;
  bool limited = false;
  double low = 0, high = 0;
  TextEditor editor;
  bool editing = false;
  size_t scroll = 0;
};

// A multi-line editable text (long commands), wrapped at its width.
class TextBox : public Control
{
public:
  TextBox(Control* parent, std::string* live = nullptr, int id = -1, Callback callback = nullptr);
  void set_h(int height);
  std::string get_text() const { return *value; }
  void set_text(const std::string& text);
  void set_editable(bool editable) { this->editable = editable; }
  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
  bool can_focus() const override { return editable; }
  bool mouse_down(int button, int x, int y) override;
  bool key(int key) override;

private:
  size_t line_length() const;
  std::string own;
  std::string* value;
  size_t cursor = 0;
  int height = 60;
  bool editable = true;
  size_t first_line = 0;
};

// A drop-down list of (id, text) items; the live variable holds the chosen
// item's id (ids need not be consecutive).
class Listbox : public Control
{
public:
  Listbox(Control* parent, const std::string& name, int* live = nullptr, int id = -1, Callback callback = nullptr);
  void add_item(int item_id, const std::string& text);
  bool delete_item(int item_id);
  void delete_all();
  int get_int_val() const { return *value; }
  // Sets the value without calling the callback.
  void set_int_val(int item_id);
  int item_count() const { return static_cast<int>(items.size()); }
  std::string get_item_text(int item_id) const;
  // Chooses an item as the drop-down does (callback included).
  void choose(int item_id);

  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
  bool can_focus() const override { return true; }
  bool mouse_down(int button, int x, int y) override;
  bool key(int key) override;
  void get_active_point(int* x, int* y) const override;

  // The drop-down, drawn and hit above every other control of the window,
  // inside the part of the window that is shown; when not all items fit it
  // scrolls (wheel, keys, and a scroll bar).
  bool popup_open() const { return open; }
  Rect popup_rect() const;
  // Rows shown in the drop-down, the first of them, and whether it has a
  // scroll bar.
  int visible_rows() const;
  int popup_first() const { return first; }
  bool popup_has_bar() const;
  void popup_draw(Painter& painter) const;
  // Returns false when the click closed the drop-down outside it.
  bool popup_click(int button, int x, int y);
  void popup_close();

private:
  struct Item
  {
    int id;
    std::string text;
  };
  Rect field_rect() const;
  int index_of(int item_id) const;
  void popup_geometry(Rect* r, int* rows) const;
  void scroll_popup_to_show(int index);
  int own = 0;
  int* value;
  std::vector<Item> items;
  bool open = false;
  int first = 0;
};

// A scrolling list of text lines. A click makes a line current and calls the
// callback; the DEL key, while the list has the focus, calls the delete
// callback.
class List : public Control
{
public:
  List(Control* parent, bool scroll_bar = true, int id = -1, Callback callback = nullptr);
  void set_h(int height);
  void add_item(int item_id, const std::string& text);
  void delete_all();
  int item_count() const { return static_cast<int>(items.size()); }
  const std::string& get_item_text(int index) const { return items[index].text; }
  int get_item_id(int index) const { return items[index].id; }
  // Index of the current line, -1 when none.
  int get_current_item() const { return current; }
  void set_current_item(int index);
  void set_delete_callback(Callback callback) { delete_callback = callback; }
  // Clicks line 'index' as the mouse does (callback included).
  void click_item(int index);
  // A point of line 'index' in window pixels for clicking; the list and
  // its window first scroll the line into view.
  void get_item_point(int index, int* x, int* y);
  int first_visible() const { return first; }
  void scroll_to(int index);

  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
  bool can_focus() const override { return true; }
  bool mouse_down(int button, int x, int y) override;
  void mouse_drag(int x, int y) override;
  void mouse_up(int x, int y, bool inside) override;
  bool key(int key) override;
  bool wants_wheel() const override { return true; }

  static constexpr int LINE_HEIGHT = 15;

private:
  struct Item
  {
    int id;
    std::string text;
  };
  int visible_rows() const;
  bool scroll_bar;
  int height = 100;
  std::vector<Item> items;
  int current = -1;
  int first = 0;
  bool dragging_bar = false;
  Callback delete_callback = nullptr;
};
} // namespace ui

#endif
