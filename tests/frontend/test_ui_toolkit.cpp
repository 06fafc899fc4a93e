// The window toolkit without a display: layout, event routing, focus, text
// editing, value limits and callbacks.
#include <gtest/gtest.h>

#include "frontend/ui/uifilebrowser.hpp"
#include "frontend/ui/uiviewcontrols.hpp"
#include "frontend/ui/uiwidgets.hpp"
#include "frontend/ui/uiwindow.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<int> reported;
void record(int id) { reported.push_back(id); }
std::vector<int> deleted;
void record_delete(int id) { deleted.push_back(id); }
std::vector<int> main_keys;
void main_keyboard(unsigned char key, int, int) { main_keys.push_back(key); }

class Toolkit : public ::testing::Test
{
protected:
  void SetUp() override
  {
    reported.clear();
    deleted.clear();
    main_keys.clear();
    ui::Master::instance().close_all();
    main = ui::Master::instance().create_main_window("main", 0, 0, 1024, 768);
    window = ui::Master::instance().create_window("panel", 0, 50);
  }
  void TearDown() override { ui::Master::instance().close_all(); }

  // Presses and releases the left button over a control, as a user does.
  void click(ui::Control* control)
  {
    ui::Master::instance().update();
    int x, y;
    control->get_click_point(&x, &y);
    click_at(control->get_window(), x, y);
  }
  void click_at(ui::Window* w, int x, int y)
  {
    ui::Master::instance().mouse(w->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_DOWN, x, y);
    ui::Master::instance().mouse(w->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_UP, x, y);
  }
  void type(const std::string& text)
  {
    for (char c : text) ui::Master::instance().keyboard(window->get_handle(), static_cast<unsigned char>(c), 0, 0);
  }
  void key(int k) { ui::Master::instance().keyboard(window->get_handle(), k, 0, 0); }

  int main = 0;
  ui::Window* window = nullptr;
};

TEST_F(Toolkit, ColumnsStackControlsAndClosedRolloutsHideTheirs)
{
  ui::Button* a = ui::add<ui::Button>(window, "first", 1, record);
  ui::Rollout* rollout = ui::add<ui::Rollout>(window, "more ...", false);
  ui::Button* inner = ui::add<ui::Button>(rollout, "inner", 2, record);
  ui::add<ui::Column>(window, false);
  ui::Button* b = ui::add<ui::Button>(window, "second column", 3, record);
  ui::Master::instance().update();

  EXPECT_EQ(a->get_rect().x, b->get_rect().y == a->get_rect().y ? a->get_rect().x : -1);
  EXPECT_GT(b->get_rect().x, a->get_rect().x + a->get_rect().w);
  EXPECT_GT(rollout->get_rect().y, a->get_rect().y);
  EXPECT_FALSE(inner->is_shown());
  EXPECT_EQ(inner->get_rect().w, 0);
  const int closed_height = window->get_rect().h;

  // Opening the roll-out makes its button clickable and the window taller.
  click(rollout);
  EXPECT_TRUE(rollout->is_open());
  EXPECT_TRUE(inner->is_shown());
  EXPECT_GT(window->get_rect().h, closed_height);
  click(inner);
  click(b);
  EXPECT_EQ(reported, (std::vector<int>{2, 3}));

  // A disabled control and everything inside a disabled container ignore clicks.
  rollout->disable();
  click(inner);
  b->disable();
  click(b);
  EXPECT_EQ(reported, (std::vector<int>{2, 3}));
  EXPECT_FALSE(inner->is_enabled());
}

TEST_F(Toolkit, ButtonActsOnReleaseOverIt)
{
  ui::Button* button = ui::add<ui::Button>(window, "START", 1, record);
  ui::Master::instance().update();
  int x, y;
  button->get_click_point(&x, &y);
  ui::Master::instance().mouse(window->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_DOWN, x, y);
  ui::Master::instance().mouse(window->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_UP, x + 500, y);
  EXPECT_TRUE(reported.empty());
  click(button);
  EXPECT_EQ(reported, std::vector<int>{1});
  EXPECT_EQ(window->find("START"), button);
}

TEST_F(Toolkit, TextFieldEditsAndCommitsOnEnterOrLeaving)
{
  std::string live = "abc";
  ui::EditText* field = ui::add<ui::EditText>(window, "dir:", &live, 7, record);
  ui::Button* other = ui::add<ui::Button>(window, "other");
  field->set_w(200);
  click(field);
  key(ui::KEY_END);
  type("de");
  key(ui::KEY_LEFT);
  key(ui::KEY_LEFT);
  key(ui::KEY_BACKSPACE);
  key(ui::KEY_HOME);
  key(ui::KEY_DELETE);
  type("X");
  EXPECT_EQ(field->get_text(), "Xbde");
  EXPECT_EQ(live, "abc") << "the live value changes only on commit";
  key(ui::KEY_ENTER);
  EXPECT_EQ(live, "Xbde");
  EXPECT_EQ(reported, std::vector<int>{7});

  // Leaving the field commits a change; leaving it unchanged reports nothing.
  type("!");
  click(other);
  EXPECT_EQ(live, "Xbde!");
  EXPECT_EQ(reported, (std::vector<int>{7, 7}));
  click(field);
  click(other);
  EXPECT_EQ(reported.size(), 2u);

  // The program sets values through the control or the live variable.
  field->set_text("/data");
  EXPECT_EQ(live, "/data");
  live = "/other";
  EXPECT_EQ(field->get_text(), "/other");
}

// The X keyboard gives a key such as 'ä' as its Latin-1 byte (0xE4): text
// fields keep it as the UTF-8 character; number fields refuse it as they
// refuse letters.
TEST_F(Toolkit, TypedLatin1KeysAreKeptAsUtf8)
{
  std::string live;
  ui::EditText* field = ui::add<ui::EditText>(window, "file name:", &live, 7, record);
  int count = 5;
  ui::EditText* count_field = ui::add<ui::EditText>(window, "count:", &count, 8, record);
  std::string command = "run";
  ui::TextBox* box = ui::add<ui::TextBox>(window, &command);
  box->set_w(300);
  click(field);
  type("f\xe4rbung_\xa0\xff.tnx");
  key(ui::KEY_ENTER);
  EXPECT_EQ(live, "f\xc3\xa4rbung_\xc2\xa0\xc3\xbf.tnx");
  click(count_field);
  key(ui::KEY_END);
  type("\xe4" "7");
  key(ui::KEY_ENTER);
  EXPECT_EQ(count, 57);
  click(box);
  key(ui::KEY_END);
  type(" -o \xe9t\xe9.las");
  EXPECT_EQ(command, "run -o \xc3\xa9t\xc3\xa9.las");
}

// Cursor moves, backspace and delete take whole UTF-8 characters (2, 3 and 4
// bytes), also next to bytes that start no character; a cursor put inside a
// character (by a click or a line move) edits before it.
TEST(TextEditor, EditsWholeUtf8Characters)
{
  const std::string a_umlaut = "\xc3\xa4", euro = "\xe2\x82\xac", clef = "\xf0\x9d\x84\x9e";
  struct Case
  {
    std::string text;
    size_t cursor;
    std::vector<int> keys;
    std::string after;
    size_t cursor_after;
  } cases[] = {
    {"a" + a_umlaut + "b", 3, {ui::KEY_BACKSPACE}, "ab", 1},
    {"a" + euro + "b", 1, {ui::KEY_DELETE}, "ab", 1},
    {"a" + clef + "b", 6, {ui::KEY_LEFT, ui::KEY_BACKSPACE}, "ab", 1},
    {"a" + clef + "b", 6, {ui::KEY_LEFT, ui::KEY_LEFT, ui::KEY_BACKSPACE}, clef + "b", 0},
    {a_umlaut + euro + clef, 0, {ui::KEY_RIGHT, ui::KEY_RIGHT, 'x'}, a_umlaut + euro + "x" + clef, 6},
    {a_umlaut + euro, 9, {ui::KEY_END, ui::KEY_LEFT, ui::KEY_DELETE}, a_umlaut, 2},
    {"x\xe4y", 2, {ui::KEY_BACKSPACE, ui::KEY_BACKSPACE}, "y", 0}, // a stray Latin-1 byte is one character
    {a_umlaut + a_umlaut, 1, {'x'}, "x" + a_umlaut + a_umlaut, 1},
    {a_umlaut + a_umlaut, 3, {ui::KEY_DELETE}, a_umlaut, 2},
  };
  for (const Case& c : cases)
  {
    ui::TextEditor e;
    e.text = c.text;
    e.cursor = c.cursor;
    for (int k : c.keys) e.key(k);
    EXPECT_EQ(e.text, c.after) << c.text << " at " << c.cursor;
    EXPECT_EQ(e.cursor, c.cursor_after) << c.text << " at " << c.cursor;
  }
  // a line move that lands inside a character stops before it
  ui::TextEditor lines;
  lines.text = "a" + a_umlaut + "b" + a_umlaut;
  lines.cursor = 3;
  EXPECT_TRUE(lines.key(ui::KEY_UP, 1));
  EXPECT_EQ(lines.cursor, 1u);
  lines.cursor = 0;
  EXPECT_TRUE(lines.key(ui::KEY_DOWN, 2));
  EXPECT_EQ(lines.cursor, 1u);
  lines.cursor = 1;
  EXPECT_TRUE(lines.key(ui::KEY_DOWN, 3));
  EXPECT_EQ(lines.cursor, 4u);
  // keys that are no characters are refused
  for (int k : {0x80, 0x9f, 0x100})
  {
    ui::TextEditor e;
    EXPECT_FALSE(e.key(k)) << k;
    EXPECT_EQ(e.text, "");
  }
}

TEST_F(Toolkit, NumberFieldsRefuseLettersAndClampToTheirLimits)
{
  int count = 5;
  float size = 1000.0f;
  double value = 0.0;
  ui::EditText* count_field = ui::add<ui::EditText>(window, "skip n lines:", &count, 78, record);
  ui::EditText* size_field = ui::add<ui::EditText>(window, "tile size:", &size, 24, record);
  ui::EditText* value_field = ui::add<ui::EditText>(window, "value:", &value, 30, record);
  count_field->set_int_limits(0, 100);
  size_field->set_float_limits(1.0, 10000.0);

  struct Case
  {
    ui::EditText* field;
    const char* typed;
    const char* shown;
  } cases[] = {
    {count_field, "4a2", "42"},            // letters are not accepted
    {count_field, "-7", "0"},              // clamped up
    {count_field, "150", "100"},           // clamped down
    {size_field, "25000", "10000"},        // float clamped
    {size_field, "0.5", "1"},
    {size_field, "512.25", "512.25"},
    {value_field, "512345.67", "512345.67"},   // doubles keep their digits
    {value_field, "1.5e3x", "1500"},
  };
  for (const Case& c : cases)
  {
    click(c.field);
    key(ui::KEY_END);
    for (size_t i = 0; i < 12; i++) key(ui::KEY_BACKSPACE);
    type(c.typed);
    key(ui::KEY_ENTER);
    EXPECT_EQ(c.field->get_text(), c.shown) << c.typed;
  }
  EXPECT_EQ(count, 100);
  EXPECT_EQ(size, 512.25f);
  EXPECT_EQ(value, 1500.0);
  // Values set by the program are clamped too.
  count_field->set_int_val(-3);
  EXPECT_EQ(count, 0);
  size_field->set_float_val(1e9f);
  EXPECT_EQ(size, 10000.0f);
}

TEST_F(Toolkit, ListboxItemsHaveArbitraryIdsAndDropDown)
{
  int live = 0;
  ui::Listbox* box = ui::add<ui::Listbox>(window, "datum:", &live, 40, record);
  box->add_item(0, "none");
  box->add_item(5030, "WGS84");
  box->add_item(1145103, "custom");
  ui::Button* below = ui::add<ui::Button>(window, "below", 9, record);
  // room below for the drop-down, which stays inside its window
  for (int i = 0; i < 3; i++) ui::add<ui::Button>(window, "filler");
  click(box);
  ASSERT_TRUE(box->popup_open());
  // The drop-down covers the button below: a click picks the item there.
  const ui::Rect popup = box->popup_rect();
  click_at(window, popup.x + 5, popup.y + 1 + 2 * ui::List::LINE_HEIGHT + 3);
  EXPECT_FALSE(box->popup_open());
  EXPECT_EQ(live, 1145103);
  EXPECT_EQ(reported, std::vector<int>{40});

  // Keys step through the items; a click outside closes the drop-down only.
  key(ui::KEY_UP);
  EXPECT_EQ(live, 5030);
  click(box);
  click_at(window, window->get_rect().w - 1, 1);
  EXPECT_EQ(reported, (std::vector<int>{40, 40}));
  click(below);
  EXPECT_EQ(reported, (std::vector<int>{40, 40, 9}));

  EXPECT_TRUE(box->delete_item(5030));
  EXPECT_FALSE(box->delete_item(5030));
  box->delete_all();
  EXPECT_EQ(box->item_count(), 0);
  click(box);
  EXPECT_FALSE(box->popup_open());
}

TEST_F(Toolkit, ListReportsClicksAndTheDeleteKey)
{
  ui::List* list = ui::add<ui::List>(window, true, 61, record);
  list->set_w(175);
  list->set_h(120);
  list->set_delete_callback(record_delete);
  for (int i = 0; i < 20; i++) list->add_item(i, "tile_" + std::to_string(i) + ".las");
  ui::Master::instance().update();
  int x, y;
  list->get_item_point(3, &x, &y);
  click_at(window, x, y);
  EXPECT_EQ(list->get_current_item(), 3);
  EXPECT_EQ(reported, std::vector<int>{61});
  key(ui::KEY_DELETE);
  EXPECT_EQ(deleted, std::vector<int>{61});
  // Moving past the visible lines scrolls.
  key(ui::KEY_END);
  EXPECT_EQ(list->get_current_item(), 19);
  EXPECT_GT(list->first_visible(), 0);
  list->delete_all();
  EXPECT_EQ(list->get_current_item(), -1);
  key(ui::KEY_DOWN);
  EXPECT_EQ(list->get_current_item(), -1);
}

TEST_F(Toolkit, CheckboxesAndRadioGroupsSetTheirLiveValues)
{
  int merge = 0, mode = 1;
  ui::Checkbox* box = ui::add<ui::Checkbox>(window, "merge files into one", &merge, 995, record);
  ui::RadioGroup* group = ui::add<ui::RadioGroup>(window, &mode, 994, record);
  ui::add<ui::RadioButton>(group, "selected file only");
  ui::RadioButton* all = ui::add<ui::RadioButton>(group, "process all files");
  click(box);
  EXPECT_EQ(merge, 1);
  click(window->find("selected file only"));
  EXPECT_EQ(mode, 0);
  click(all);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(reported, (std::vector<int>{995, 994, 994}));
  box->set_int_val(0);
  EXPECT_EQ(merge, 0);
  EXPECT_EQ(reported.size(), 3u);
}

TEST_F(Toolkit, OnlyTheMainWindowsOwnKeysReachItsKeyboardFunction)
{
  ui::Master& master = ui::Master::instance();
  master.set_keyboard_func(main_keyboard);
  ui::Window* side = master.create_subwindow(main, ui::SUBWINDOW_RIGHT);
  std::string text;
  ui::EditText* field = ui::add<ui::EditText>(side, "filename:", &text);
  master.update();
  // a click on the bar's empty space, then keys: they go nowhere
  const ui::Rect view = side->visible_area();
  master.mouse(side->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_DOWN, 2, view.h - 2);
  master.mouse(side->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_UP, 2, view.h - 2);
  EXPECT_EQ(side->get_focus(), nullptr);
  for (int k : {(int)ui::KEY_ESCAPE, (int)'q', (int)'Q', (int)'c', (int)'C', (int)ui::KEY_DELETE}) master.keyboard(side->get_handle(), k, 0, 0);
  EXPECT_TRUE(main_keys.empty());
  int x, y;
  field->get_click_point(&x, &y);
  master.mouse(side->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_DOWN, x, y);
  master.keyboard(side->get_handle(), 'q', 0, 0);
  master.keyboard(side->get_handle(), ui::KEY_ESCAPE, 0, 0);
  EXPECT_TRUE(main_keys.empty()) << "typing into a field";
  EXPECT_EQ(text, "");
  master.keyboard(side->get_handle(), ui::KEY_ENTER, 0, 0);
  EXPECT_EQ(text, "q");
  // Keys of a top-level window never reach the main window; those of the
  // main window itself (the map) do.
  master.keyboard(window->get_handle(), 'q', 0, 0);
  EXPECT_TRUE(main_keys.empty());
  master.keyboard(main, ui::KEY_ESCAPE, 0, 0);
  EXPECT_EQ(main_keys, std::vector<int>{ui::KEY_ESCAPE});

  // The side subwindow takes its width from the right edge of the main window.
  int vx, vy, vw, vh;
  ui::Master::instance().get_viewport_area(&vx, &vy, &vw, &vh);
  EXPECT_EQ(vx, 0);
  EXPECT_EQ(vw, 1024 - side->get_rect().w);
  EXPECT_EQ(vh, 768);
}

// A side bar taller than the main window scrolls: by the wheel, by dragging
// the bar's thumb and by clicks beside it; a bottom bar wider than the main
// window scrolls sideways; a drop-down of many items stays inside the shown
// part of its window and scrolls with a bar.
TEST_F(Toolkit, BarsThatDoNotFitScrollAndDropDownsStayInside)
{
  ui::Master& master = ui::Master::instance();
  ui::Window* side = master.create_subwindow(main, ui::SUBWINDOW_RIGHT);
  std::vector<ui::Button*> buttons;
  for (int i = 0; i < 60; i++) buttons.push_back(ui::add<ui::Button>(side, "button " + std::to_string(i), 100 + i, record));
  int zone = 1;
  ui::Listbox* zones = ui::add<ui::Listbox>(side, "zone:", &zone, 7, record);
  for (int i = 1; i <= 60; i++) zones->add_item(i, std::to_string(i));
  master.update();
  ASSERT_TRUE(side->has_vertical_bar());
  EXPECT_FALSE(side->has_horizontal_bar());
  const ui::Rect place = side->get_placement();
  EXPECT_EQ(place.h, 768);
  EXPECT_EQ(place.x + place.w, 1024);
  EXPECT_EQ(side->visible_area().w + ui::Window::SCROLL_BAR, place.w);
  int vx, vy, vw, vh;
  master.get_viewport_area(&vx, &vy, &vw, &vh);
  EXPECT_EQ(vw, 1024 - place.w);

  // the last button is reached by scrolling and takes a click
  click(buttons.back());
  EXPECT_GT(side->get_scroll_y(), 0);
  EXPECT_EQ(reported, std::vector<int>{159});
  // the wheel
  side->scroll_to(0, 0);
  master.mouse(side->get_handle(), ui::MOUSE_WHEEL_DOWN, ui::MOUSE_DOWN, 10, 10);
  master.mouse(side->get_handle(), ui::MOUSE_WHEEL_DOWN, ui::MOUSE_UP, 10, 10);
  const int wheeled = side->get_scroll_y();
  EXPECT_GT(wheeled, 0);
  master.mouse(side->get_handle(), ui::MOUSE_WHEEL_UP, ui::MOUSE_DOWN, 10, 10);
  EXPECT_EQ(side->get_scroll_y(), 0);
  // the thumb dragged to the bottom shows the end of the content
  const ui::Rect view = side->visible_area();
  master.mouse(side->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_DOWN, view.w + 5, 5);
  master.motion(side->get_handle(), view.w + 5, view.h + 100);
  master.mouse(side->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_UP, view.w + 5, view.h + 100);
  EXPECT_EQ(side->get_scroll_y() + view.h, side->get_rect().h);
  // a click above the thumb pages up
  const int bottom = side->get_scroll_y();
  master.mouse(side->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_DOWN, view.w + 5, 2);
  master.mouse(side->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_UP, view.w + 5, 2);
  EXPECT_LT(side->get_scroll_y(), bottom);
  EXPECT_TRUE(reported.size() == 1) << "clicks on the bar reach no control";

  // the drop-down at the end of the content opens above its field, inside
  // the shown part, with a bar; the wheel scrolls it, a click chooses
  click(zones);
  ASSERT_TRUE(zones->popup_open());
  const ui::Rect popup = zones->popup_rect();
  EXPECT_TRUE(side->visible_area().contains(popup));
  EXPECT_LT(popup.y, zones->get_rect().y);
  EXPECT_TRUE(zones->popup_has_bar());
  EXPECT_LT(zones->visible_rows(), 60);
  int px = popup.x + 5 - side->get_scroll_x(), py = popup.y + 5 - side->get_scroll_y();
  for (int i = 0; i < 30; i++) master.mouse(side->get_handle(), ui::MOUSE_WHEEL_DOWN, ui::MOUSE_DOWN, px, py);
  EXPECT_EQ(zones->popup_first(), 60 - zones->visible_rows());
  master.mouse(side->get_handle(), ui::MOUSE_LEFT, ui::MOUSE_DOWN, px, popup.y + popup.h - 5 - side->get_scroll_y());
  EXPECT_FALSE(zones->popup_open());
  EXPECT_EQ(zone, 60);

  // a bottom bar wider than the main window scrolls sideways
  ui::Window* bottom_bar = master.create_subwindow(main, ui::SUBWINDOW_BOTTOM);
  for (int i = 0; i < 10; i++)
  {
    if (i) ui::add<ui::Column>(bottom_bar, false);
    ui::add<ui::Button>(bottom_bar, "wide " + std::to_string(i), 200 + i, record)->set_w(150);
  }
  master.update();
  EXPECT_TRUE(bottom_bar->has_horizontal_bar());
  EXPECT_EQ(bottom_bar->get_placement().w, 1024);
  EXPECT_EQ(bottom_bar->get_placement().y + bottom_bar->get_placement().h, 768);
  EXPECT_EQ(side->get_placement().h, 768 - bottom_bar->get_placement().h);
  master.mouse(bottom_bar->get_handle(), ui::MOUSE_WHEEL_DOWN, ui::MOUSE_DOWN, 10, 10);
  EXPECT_GT(bottom_bar->get_scroll_x(), 0);
  reported.clear();
  click(bottom_bar->find("wide 9"));
  EXPECT_EQ(reported, std::vector<int>{209});
}

ui::Window* closing_window = nullptr;
void close_from_callback(int) { ui::Master::instance().close(closing_window); }

TEST_F(Toolkit, AWindowClosedByItsOwnButtonGoesAfterTheEvent)
{
  closing_window = window;
  ui::Button* button = ui::add<ui::Button>(window, "CANCEL", 3, close_from_callback);
  click(button);
  EXPECT_EQ(ui::Master::instance().find_window("panel"), nullptr);
  EXPECT_FALSE(ui::Master::instance().is_open(window));
}

TEST_F(Toolkit, DisablingAFocusedFieldCommitsIt)
{
  std::string live;
  ui::Rollout* rollout = ui::add<ui::Rollout>(window, "1 job on 8 cores", true);
  ui::EditText* field = ui::add<ui::EditText>(rollout, "filename:", &live, 5, record);
  click(field);
  type("merged.tif");
  rollout->close();
  rollout->disable();
  EXPECT_EQ(live, "merged.tif");
  EXPECT_EQ(window->get_focus(), nullptr);
  rollout->set_name("7 jobs on 8 cores");
  EXPECT_EQ(window->find("7 jobs on 8 cores"), rollout);
}

TEST_F(Toolkit, ViewControlsMoveTheirLiveValues)
{
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float pan[2] = {0, 0};
  float zoom = 0;
  ui::Rotation* rotation = ui::add<ui::Rotation>(window, "Rotate", matrix, 60, record);
  ui::Translation* move = ui::add<ui::Translation>(window, "Move", ui::TRANSLATION_XY, pan, 61, record);
  ui::Translation* zoom_pad = ui::add<ui::Translation>(window, "Zoom", ui::TRANSLATION_Z, &zoom, 62, record);
  move->set_speed(0.005f);
  zoom_pad->set_speed(0.005f);
  ui::Master::instance().update();

  const ui::Rect r = rotation->get_rect();
  rotation->drag(r.x + 20, r.y + 28, r.x + 36, r.y + 28);
  // A horizontal drag turns about the y axis and keeps the matrix a rotation.
  EXPECT_LT(matrix[0], 1.0f);
  EXPECT_NEAR(matrix[5], 1.0f, 1e-6);
  double det = matrix[0] * (matrix[5] * matrix[10] - matrix[9] * matrix[6]) -
               matrix[4] * (matrix[1] * matrix[10] - matrix[9] * matrix[2]) +
               matrix[8] * (matrix[1] * matrix[6] - matrix[5] * matrix[2]);
  EXPECT_NEAR(det, 1.0, 1e-5);
  move->drag(100, -40);
  EXPECT_FLOAT_EQ(pan[0], 0.5f);
  EXPECT_FLOAT_EQ(pan[1], 0.2f);
  zoom_pad->drag(0, 20);
  EXPECT_FLOAT_EQ(zoom, -0.1f);
  EXPECT_EQ(reported, (std::vector<int>{60, 61, 62}));
  rotation->reset();
  EXPECT_EQ(matrix[0], 1.0f);
}

TEST(ExtensionFilter, ListsByTheLastDotWithExactCase)
{
  ui::ExtensionFilter filter;
  EXPECT_TRUE(filter.lists_file("anything"));
  filter.add(".las");
  filter.add(".LAS");
  struct Row
  {
    const char* name;
    bool listed;
  } rows[] = {{"a.las", true}, {"a.LAS", true}, {"a.Las", false}, {"a.las.txt", false},
              {"a.txt.las", true}, {"las", false}, {".las", true}};
  for (const Row& row : rows) EXPECT_EQ(filter.lists_file(row.name), row.listed) << row.name;
  ui::ExtensionFilter folders_only;
  folders_only.add(".");
  EXPECT_FALSE(folders_only.lists_file("name."));
  EXPECT_FALSE(folders_only.lists_file("a.las"));
}

TEST_F(Toolkit, FileBrowserListsFoldersAndFilteredFilesAndEntersFolders)
{
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  char base[] = "/tmp/ui_browser_XXXXXX";
  ASSERT_TRUE(mkdtemp(base));
  const std::string root = base;
  ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
  for (const char* name : {"b.las", "a.TNX", "c.txt", "sub/d.las"})
    fclose(fopen((root + "/" + name).c_str(), "w"));
  ASSERT_EQ(chdir(root.c_str()), 0);

  ui::FileBrowser* browser = ui::add<ui::FileBrowser>(window, 63, record);
  browser->filter().add(".las");
  browser->filter().add(".TNX");
  browser->list_directory();
  EXPECT_EQ(browser->entries(), (std::vector<std::string>{"../", "sub/", "a.TNX", "b.las"}));
  browser->filter().clear();
  browser->filter().add(".");
  browser->list_directory();
  EXPECT_EQ(browser->entries(), (std::vector<std::string>{"../", "sub/"}));

  // First click marks, a second click on the marked folder enters it.
  ui::Master::instance().update();
  int x, y;
  browser->get_item_point(1, &x, &y);
  click_at(window, x, y);
  EXPECT_EQ(browser->entries().size(), 2u);
  click_at(window, x, y);
  char now[4096];
  ASSERT_TRUE(getcwd(now, sizeof(now)));
  EXPECT_EQ(std::string(now), root + "/sub");
  browser->filter().clear();
  browser->list_directory();
  ASSERT_TRUE(browser->open_entry("d.las"));
  EXPECT_EQ(browser->get_file(), "d.las");
  EXPECT_EQ(reported, std::vector<int>{63});
  EXPECT_FALSE(browser->change_directory(root + "/missing"));

  ASSERT_EQ(chdir(cwd), 0);
  for (const char* name : {"b.las", "a.TNX", "c.txt", "sub/d.las"}) remove((root + "/" + name).c_str());
  rmdir((root + "/sub").c_str());
  rmdir(root.c_str());
}
} // namespace
