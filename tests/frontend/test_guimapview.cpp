/*
 * Tests GuiMapView's mouse handling, clip-box picking, file removal and model-view matrix. The
 * tests use a FakeProbe that answers hit tests from a table and unprojects by scaling, and a
 * three-file GuiFiles built by three_files. Each test drives the view through mouse, motion and
 * the button and change handlers, then checks what is left in GuiFiles, GuiClipBox and the view's
 * own flags and controls. Because window points become world points times 100, every expected clip
 * corner is a pressed position multiplied by 100.
 */
#include <gtest/gtest.h>

#include "frontend/guifiles.hpp"
#include "frontend/guimapview.hpp"

#include <map>
#include <utility>

namespace
{
// Window positions map to world points x * 100, y * 100, and to the files
// listed in 'hits'.
class FakeProbe : public MapProbe
{
public:
  // Maps a window position to the file index it hits; a position missing from the map hits
  // nothing.
  std::map<std::pair<int, int>, I32> hits;
  // Returns a hit only for a listed position with a non-negative index, and sets *index to -1
  // otherwise. A listed index is passed on unchecked, so index 7 reaches the view even though only
  // three files exist.
  BOOL pick_file(int x, int y, I32* index) override
  {
    auto h = hits.find({x, y});
    *index = h == hits.end() ? -1 : h->second;
    return *index >= 0;
  }
  // A press at (30, 20) lands on world point (3000, 2000).
  void unproject(int x, int y, F64* wx, F64* wy) override
  {
    *wx = x * 100.0;
    *wy = y * 100.0;
  }
};

// File i spans x from 1000*i to 1000*i + 1000 and y from 0 to 500, so the three files lie side by
// side and match the union box set below. The first file is selected.
GuiFiles three_files()
{
  GuiFiles files;
  for (int i = 0; i < 3; i++)
  {
    LASfile f;
    f.file_name = "t" + std::to_string(i) + ".las";
    f.min_x = 1000.0 * i;
    f.max_x = f.min_x + 1000.0;
    f.min_y = 0.0;
    f.max_y = 500.0;
    files.files.push_back(std::move(f));
  }
  files.selected = 0;
  files.union_min[0] = 0; files.union_max[0] = 3000;
  files.union_min[1] = 0; files.union_max[1] = 500;
  return files;
}
} // namespace

TEST(GuiMapView, ClickingFilesTogglesAndReturnsToTheOverview)
{
  GuiFiles files = three_files();
  GuiMapView view;
  GuiClipBox clip;
  FakeProbe probe;
  probe.hits[{5, 5}] = 1;
  probe.hits[{1, 1}] = 0;
  probe.hits[{9, 9}] = 7; // an index beyond the files is no hit
  // The first press on file 1 changes the selection but keeps the overview.
  EXPECT_TRUE(view.mouse(0, 0, 5, 5, clip, files, probe));
  EXPECT_EQ(1, files.selected);
  EXPECT_FALSE(view.single_file_view);
  view.mouse(0, 1, 5, 5, clip, files, probe);
  // A second press on the file that is already selected switches to the single-file view.
  view.mouse(0, 0, 5, 5, clip, files, probe);
  EXPECT_TRUE(view.single_file_view);
  // Pressing a different file selects it and leaves the single-file view.
  view.mouse(0, 0, 1, 1, clip, files, probe);
  EXPECT_EQ(0, files.selected);
  EXPECT_FALSE(view.single_file_view);
  // Index 7 is past the files and (3, 3) hits nothing, so neither press is handled; a press of
  // button 2 is refused as well, and the selection stays 0.
  EXPECT_FALSE(view.mouse(0, 0, 9, 9, clip, files, probe));
  EXPECT_FALSE(view.mouse(0, 0, 3, 3, clip, files, probe));
  EXPECT_FALSE(view.mouse(2, 0, 5, 5, clip, files, probe)); // right button
  EXPECT_EQ(0, files.selected);
}

TEST(GuiMapView, PickingTheClipBox)
{
  GuiFiles files = three_files();
  GuiMapView view;
  GuiClipBox clip;
  FakeProbe probe;
  // a drag from right to left ends ordered
  view.pick_button(clip);
  EXPECT_TRUE(clip.active && clip.picking && view.crosshair);
  EXPECT_TRUE(view.controls.toggle && view.controls.lower_left && view.controls.upper_right && !view.controls.tile_size);
  view.mouse(0, 0, 30, 20, clip, files, probe);
  // While picking, motion drags the second corner: (25, 15) moves the upper right x to 2500.
  EXPECT_TRUE(view.motion(25, 15, clip, probe));
  EXPECT_EQ(2500.0, clip.ur_x);
  // The release at (10, 5) is world (1000, 500). The corners are sorted, so the lower left becomes
  // (1000, 500) and the upper right (3000, 2000).
  view.mouse(0, 1, 10, 5, clip, files, probe);
  EXPECT_FALSE(clip.picking);
  EXPECT_FALSE(view.crosshair);
  EXPECT_EQ(1000.0, clip.ll_x);
  EXPECT_EQ(500.0, clip.ll_y);
  EXPECT_EQ(3000.0, clip.ur_x);
  EXPECT_EQ(2000.0, clip.ur_y);
  // Once picking has ended, motion is no longer handled.
  EXPECT_FALSE(view.motion(1, 1, clip, probe));

  // square tile: the press completes the box and ends picking
  view.square_tile_button(clip);
  EXPECT_TRUE(view.controls.tile_size && !view.controls.upper_right);
  view.pick_button(clip);
  // In square-tile mode the press at world (1200, 3400) becomes the lower left, and the upper
  // right adds the tile size of 1000 to give (2200, 4400).
  view.mouse(0, 0, 12, 34, clip, files, probe);
  EXPECT_FALSE(clip.picking);
  EXPECT_EQ(1200.0, clip.ll_x);
  EXPECT_EQ(3400.0, clip.ll_y);
  EXPECT_EQ(2200.0, clip.ur_x);
  EXPECT_EQ(4400.0, clip.ur_y);
  EXPECT_FALSE(view.mouse(0, 1, 50, 50, clip, files, probe)); // the release is ignored
  EXPECT_EQ(2200.0, clip.ur_x);
  clip.tile_size = 250.0;
  // The upper right is recomputed from the lower left: 1200 + 250 = 1450.
  view.tile_size_changed(clip);
  EXPECT_EQ(1450.0, clip.ur_x);

  // typed corners are ordered unless the tile is square
  view.square_tile_button(clip);
  clip.ll_x = 9000.0;
  // Outside square-tile mode, a lower left x of 9000 above the upper right's 1450 is swapped with
  // it.
  view.lower_left_changed(clip);
  EXPECT_EQ(1450.0, clip.ll_x);
  EXPECT_EQ(9000.0, clip.ur_x);

  // Toggling off deactivates the box, makes the toggle offer enable and disables every corner and
  // tile control.
  view.toggle_button(clip);
  EXPECT_FALSE(clip.active);
  EXPECT_TRUE(view.controls.toggle_says_enable);
  EXPECT_FALSE(view.controls.lower_left || view.controls.upper_right || view.controls.square_tile || view.controls.tile_size);
}

TEST(GuiMapView, DeleteRemovesTheFilesTouchingTheClipBox)
{
  GuiFiles files = three_files();
  files.selected = 2;
  GuiMapView view;
  GuiClipBox clip;
  view.pick_button(clip);
  // The box x 2000..2500, y -100..0 meets t1 only at x = 2000 and every file only at y = 0. Yet t1
  // and t2 are both removed, so edge contact counts; t0 ends at x = 1000 and is kept.
  clip.ll_x = 2000.0; // touches t1's right edge and t2
  clip.ur_x = 2500.0;
  clip.ll_y = -100.0;
  clip.ur_y = 0.0;
  view.remove_files_in_clip_box(clip, files, nullptr);
  ASSERT_EQ(1, files.count());
  EXPECT_EQ("t0.las", files.files[0].file_name);
  EXPECT_EQ(0, files.selected);
  EXPECT_FALSE(clip.active);
}

TEST(GuiMapView, ModelViewMapsTheBoxIntoTheView)
{
  GuiFiles files = three_files();
  files.origin_x = 1000.0f;
  GuiMapView view;
  F64 m[16];
  view.model_view(files, m);
  // the union box (0..3000 x 0..500) scaled by 1/3000 around its centre at
  // the overview's distance
  const F64 x = 3000.0 - files.origin_x, y = 500.0;
  // Judging by these products, m is column-major with the translation in m[12..14]; the union's
  // upper right corner, shifted by origin_x, maps to (0.5, 250/3000).
  EXPECT_NEAR(0.5, m[0] * x + m[4] * y + m[12], 1e-12);
  EXPECT_NEAR(250.0 / 3000.0, m[1] * x + m[5] * y + m[13], 1e-12);
  EXPECT_NEAR(-1.5, m[14], 1e-12);
  // one point: no division by zero
  files.files[0].max_x = files.files[0].min_x;
  files.files[0].max_y = files.files[0].min_y;
  view.single_file_view = TRUE;
  view.model_view(files, m);
  EXPECT_EQ(1.0, m[0]);
  EXPECT_NEAR(-10.0, m[14], 1e-12);
}
