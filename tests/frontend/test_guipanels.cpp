// The panels of the left and bottom bars on the toolkit without a display:
// the controls drive the composition's state and show the loaded files.
#include <gtest/gtest.h>

#include "frontend/guifrontend.hpp"
#include "frontend/guipanels.hpp"
#include "frontend/ui/uiwidgets.hpp"
#include "frontend/ui/uiwindow.hpp"
#include "tests/frontend/guilayoutcheck.hpp"

#include <string>
#include <vector>

namespace
{
// Collects the direct children of parent that are of type T, in child order. The tests pick
// controls by their position in this list, so the order of controls inside a roll-out matters.
template <class T>
std::vector<T*> children_of(ui::Control* parent)
{
  std::vector<T*> found;
  for (const auto& child : parent->get_children())
    if (T* t = dynamic_cast<T*>(child.get())) found.push_back(t);
  return found;
}

class Panels : public ::testing::Test
{
protected:
  // Each test starts from a fresh frame and panel state and builds the GUI, so every control
  // exists before the test looks it up by label.
  void SetUp() override
  {
    gui_reset_frame();
    gui_panels() = GuiPanelState();
    gui_install_panels();
    char name[] = "sylvagrid";
    char* argv[] = {name, nullptr};
    gui_build(1, argv, nullptr, 123, nullptr, "sylvagrid", TRUE, TRUE);
  }
  void TearDown() override { gui_reset_frame(); }

  // Appends one file per name, each 1000 wide and 1000 high and placed side by side. It then
  // selects the first file and calls gui_selection_changed so the panels show the new list.
  void add_files(const std::vector<std::string>& names)
  {
    GuiFiles& files = gui_frame().files;
    for (size_t i = 0; i < names.size(); i++)
    {
      LASfile f;
      f.file_name = names[i];
      f.min_x = 1000.0 * i;
      f.max_x = f.min_x + 1000.0;
      f.max_y = 1000.0;
      files.files.push_back(std::move(f));
    }
    files.selected = 0;
    gui_selection_changed();
  }
};
} // namespace

TEST_F(Panels, FilterRolloutAddsAndRemovesEntries)
{
  // The filter roll-out has three listboxes. Add is enabled only while a filter is chosen, and
  // adding disables it again. Choosing in the second list resets the first to 0 and disables the
  // value field.
  ui::Control* rollout = gui_frame().left->find("filter ...");
  ASSERT_NE(nullptr, rollout);
  std::vector<ui::Listbox*> lists = children_of<ui::Listbox>(rollout);
  ui::Button* add = children_of<ui::Button>(rollout).at(0);
  ui::EditText* value = children_of<ui::EditText>(rollout).at(0);
  ui::List* entries = children_of<ui::List>(rollout).at(0);
  ASSERT_EQ(3u, lists.size());
  EXPECT_FALSE(add->is_enabled());
  lists[0]->choose(5); // drop_z_below
  EXPECT_TRUE(add->is_enabled());
  EXPECT_TRUE(value->is_enabled());
  value->set_double_val(512345.6);
  lists[1]->choose(5); // first_only: the first list goes back to none
  EXPECT_EQ(0, lists[0]->get_int_val());
  EXPECT_FALSE(value->is_enabled());
  lists[0]->choose(5);
  ui::Master::instance().click(add);
  // The entry is the filter name followed by the value as typed, 512345.6.
  EXPECT_EQ(std::vector<std::string>{"drop_z_below 512345.6"}, gui_frame().compose.filter.entries);
  ASSERT_EQ(1, entries->item_count());
  EXPECT_EQ("drop_z_below 512345.6", entries->get_item_text(0));
  EXPECT_FALSE(add->is_enabled());
  entries->click_item(0);
  // After two clicks the entry is gone from both the list and compose.filter.entries.
  entries->click_item(0);
  EXPECT_TRUE(gui_frame().compose.filter.entries.empty());
  EXPECT_EQ(0, entries->item_count());
}

// Type 2 fills the zone list with over 100 zones and enables zone and units but not datum. Type 1
// gives 60 zones with zone 1 chosen. Type 9 disables the vertical datum and geoid lists. The geoid
// list is enabled only once a vertical datum (5103) is set.
TEST_F(Panels, ProjectionTypeFillsTheZoneListAndEnablesItsControls)
{
  ui::Control* rollout = gui_frame().left->find("projection ...");
  ASSERT_NE(nullptr, rollout);
  std::vector<ui::Listbox*> lists = children_of<ui::Listbox>(rollout);
  ui::Listbox* type = lists.at(0);
  ui::Listbox* zone = lists.at(1);
  ui::Listbox* vertical = dynamic_cast<ui::Listbox*>(rollout->find("vertical datum: "));
  ui::Listbox* geoid = dynamic_cast<ui::Listbox*>(rollout->find("geoid: "));
  ASSERT_TRUE(vertical && geoid);
  EXPECT_FALSE(zone->is_enabled());
  EXPECT_FALSE(vertical->is_enabled());
  type->choose(2);
  EXPECT_TRUE(zone->is_enabled());
  EXPECT_GT(zone->item_count(), 100);
  EXPECT_TRUE(rollout->find("units: ")->is_enabled());
  EXPECT_FALSE(rollout->find("datum: ")->is_enabled());
  vertical->choose(5103);
  EXPECT_TRUE(geoid->is_enabled());
  type->choose(1);
  EXPECT_EQ(60, zone->item_count());
  EXPECT_EQ(1, zone->get_int_val());
  type->choose(9);
  EXPECT_FALSE(vertical->is_enabled());
  EXPECT_FALSE(geoid->is_enabled());
}

TEST_F(Panels, ClipInputAndFileList)
{
  add_files({"/d/a.las", "/d/b.las", "/d/c.las"});
  ui::Window* bottom = gui_frame().bottom;
  ui::Control* toggle = bottom->find("disable");
  ui::Control* lower_left = bottom->find("lower left x:");
  ui::Control* tile = bottom->find("tile size:");
  ASSERT_TRUE(toggle && lower_left && tile);
  // The clip controls stay disabled until pick activates the box. Use square tile then enables the
  // tile size and disables the upper right. Finally the toggle deactivates the box and its label
  // changes from disable to enable.
  EXPECT_FALSE(toggle->is_enabled());
  EXPECT_FALSE(lower_left->is_enabled());
  ui::Master::instance().click(bottom->find("pick"));
  EXPECT_TRUE(gui_frame().compose.clip.active);
  EXPECT_TRUE(toggle->is_enabled());
  EXPECT_TRUE(lower_left->is_enabled());
  EXPECT_FALSE(tile->is_enabled());
  ui::Master::instance().click(bottom->find("use square tile"));
  EXPECT_TRUE(tile->is_enabled());
  EXPECT_FALSE(bottom->find("upper right x:")->is_enabled());
  ui::Master::instance().click(toggle);
  EXPECT_FALSE(gui_frame().compose.clip.active);
  EXPECT_NE(nullptr, bottom->find("enable"));

  // the file list shows short names; a click selects and names the file
  ui::List* list = children_of<ui::List>(gui_frame().left).at(0);
  ASSERT_EQ(3, list->item_count());
  EXPECT_EQ("b.las", list->get_item_text(1));
  list->click_item(2);
  EXPECT_EQ(2, gui_frame().files.selected);
  EXPECT_NE(nullptr, bottom->find("selected file: /d/c.las"));
  // A second click on the selected file switches the map to the single-file view.
  list->click_item(2);
  EXPECT_TRUE(gui_panels().view.single_file_view);
  // DEL removes the selected file; nothing left resets the header
  gui_delete_key();
  gui_delete_key();
  // Three presses empty the three-file list; the labels found below then have nothing after their
  // colon.
  gui_delete_key();
  EXPECT_EQ(0, list->item_count());
  EXPECT_NE(nullptr, bottom->find("selected file: "));
  EXPECT_NE(nullptr, gui_frame().left->find("# of points: "));
}

// At the start size 1024 x 768 every control of the left and bottom bars and
// of the right-hand bar can be seen and used, with each roll-out open and
// with the zone lists of the projection types that fill them.
TEST_F(Panels, EveryControlCanBeReachedAtTheStartSize)
{
  int w, h;
  ui::Master::instance().get_main_size(&w, &h);
  ASSERT_EQ(1024, w);
  ASSERT_EQ(768, h);
  // The first child of the projection roll-out is the type listbox. The layout check returns a
  // description of each problem it finds, so an empty vector means every control fits.
  ui::Listbox* type = dynamic_cast<ui::Listbox*>(gui_frame().left->find("projection ...")->get_children().at(0).get());
  ASSERT_NE(nullptr, type);
  for (int t : {0, 1, 2, 3})
  {
    type->choose(t);
    EXPECT_EQ(std::vector<std::string>(), guilayoutcheck::problems_with_each_rollout_open()) << "projection type " << t;
  }
  // long values: the fields grow to show them whole
  GuiClipBox& clip = gui_frame().compose.clip;
  clip.ll_x = 512345.678;
  clip.ll_y = 5403210.25;
  clip.tile_size = 10000000.0;
  gui_frame().compose.output_file_name = "merged_output_of_all.tnx";
  // gui_clip_box_changed puts the long clip values into their fields before the check is run
  // again.
  gui_clip_box_changed();
  EXPECT_EQ(std::vector<std::string>(), guilayoutcheck::problems_with_each_rollout_open());
}
