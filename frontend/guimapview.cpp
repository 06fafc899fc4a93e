/*
 * Holds the map view's logic without any drawing. model_view builds a column-order model-view
 * matrix by chaining translate, multiply and scale onto an identity, and projection fills a
 * perspective frustum from aspect. The clip box handlers keep the controls flags (enabled states
 * and the toggle label) in step with a GuiClipBox through switch_clip_box. mouse and motion carry
 * a pick through press, drag and release, asking the MapProbe for world points. Map clicks and
 * list clicks share click_file, and callers push controls and crosshair to the widgets afterwards.
 */
#include "frontend/guimapview.hpp"

#include "frontend/guifiles.hpp"

#include <cstring>

// Distances of the eye from the map in the two view states. The overview
// shows the union box (scaled to 1) filling most of the view; the single
// file state shows the selected file's box from further away.
static const F64 OVERVIEW_DISTANCE = 1.5;
static const F64 SINGLE_FILE_DISTANCE = 10.0;

void GuiViewState::reset()
{
  // In a 4x4 array the diagonal indices 0, 5, 10 and 15 are exactly those divisible by 5, so this
  // sets the identity rotation.
  for (int i = 0; i < 16; i++) rotation[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  pan[0] = pan[1] = 0.0f;
  zoom = 0.0f;
}

// m = m x t, both in OpenGL's column order.
static void multiply(F64 m[16], const F64 t[16])
{
  // Products go into a temporary because every term reads m, so m can only be overwritten at the
  // end; element (row, c) sits at c*4+row.
  F64 r[16];
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++)
    {
      F64 sum = 0.0;
      for (int k = 0; k < 4; k++) sum += m[k * 4 + row] * t[c * 4 + k];
      r[c * 4 + row] = sum;
    }
  memcpy(m, r, sizeof(r));
}

static void identity(F64 m[16])
{
  for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// Right-multiplies, so the shift applies to points before every transform already in m; the
// offsets go into the fourth column, indices 12 to 14.
static void translate(F64 m[16], F64 x, F64 y, F64 z)
{
  F64 t[16];
  identity(t);
  t[12] = x;
  t[13] = y;
  t[14] = z;
  multiply(m, t);
}

static void scale(F64 m[16], F64 x, F64 y, F64 z)
{
  F64 t[16];
  identity(t);
  t[0] = x;
  t[5] = y;
  t[10] = z;
  multiply(m, t);
}

void GuiMapView::model_view(const GuiFiles& files, F64 matrix[16]) const
{
  // With the single-file state on but no selected file, the overview state and the union box are
  // used.
  const LASfile* file = single_file_view ? files.selected_file() : nullptr;
  const GuiViewState& state = file ? single : overview;
  F64 min_x = files.union_min[0], min_y = files.union_min[1], max_x = files.union_max[0], max_y = files.union_max[1];
  if (file)
  {
    min_x = file->min_x;
    min_y = file->min_y;
    max_x = file->max_x;
    max_y = file->max_y;
  }
  // The steps are appended in reverse of their effect on a point: the box is first centred by the
  // last translate, then scaled, rotated, panned and zoomed, and finally pushed away from the eye.
  identity(matrix);
  translate(matrix, 0.0, 0.0, file ? -SINGLE_FILE_DISTANCE : -OVERVIEW_DISTANCE);
  translate(matrix, state.pan[0], state.pan[1], -state.zoom);
  F64 rotation[16];
  for (int i = 0; i < 16; i++) rotation[i] = state.rotation[i];
  multiply(matrix, rotation);
  // The larger side is used so that the whole box fits a unit square: a box 1000 wide and 400 tall
  // gives extent 1000 and s = 0.001, which makes it 1 by 0.4; z keeps scale 1.
  const F64 extent = (max_x - min_x) > (max_y - min_y) ? (max_x - min_x) : (max_y - min_y);
  // a box of one point has no extent: draw it at scale 1
  const F64 s = extent > 0.0 ? 1.0 / extent : 1.0;
  scale(matrix, s, s, 1.0);
  translate(matrix, files.origin_x - (min_x + max_x) / 2, files.origin_y - (min_y + max_y) / 2, 0.0);
}

void GuiMapView::projection(F64 m[16]) const
{
  // glFrustum(-0.04 aspect, 0.04 aspect, -0.04, 0.04, 0.1, 15)
  const F64 l = -0.04 * aspect, r = 0.04 * aspect, b = -0.04, t = 0.04, n = 0.1, f = 15.0;
  for (int i = 0; i < 16; i++) m[i] = 0.0;
  m[0] = 2 * n / (r - l);
  m[5] = 2 * n / (t - b);
  m[8] = (r + l) / (r - l);
  m[9] = (t + b) / (t - b);
  m[10] = -(f + n) / (f - n);
  m[11] = -1.0;
  m[14] = -2 * f * n / (f - n);
}

// Off disables every clip field and labels the toggle "enable". On enables the lower left fields
// and the square tile button, plus either the upper right fields or the tile size field depending
// on square_tile. The toggle's own enabled flag is left alone.
static void switch_clip_box(GuiMapView::ClipControls& c, GuiClipBox& clip, BOOL on)
{
  clip.active = on;
  if (!on)
  {
    c.lower_left = c.upper_right = c.square_tile = c.tile_size = FALSE;
    c.toggle_says_enable = TRUE;
    return;
  }
  c.lower_left = c.square_tile = TRUE;
  c.upper_right = !clip.square_tile;
  c.tile_size = clip.square_tile;
  c.toggle_says_enable = FALSE;
}

void GuiMapView::pick_button(GuiClipBox& clip)
{
  // When the box is off, a pick also enables the toggle and switches the box on, so the picked
  // corners are used.
  clip.picking = TRUE;
  if (!clip.active)
  {
    controls.toggle = TRUE;
    switch_clip_box(controls, clip, TRUE);
  }
  crosshair = TRUE;
}

void GuiMapView::toggle_button(GuiClipBox& clip)
{
  switch_clip_box(controls, clip, !clip.active);
}

void GuiMapView::lower_left_changed(GuiClipBox& clip)
{
  // Calls square on a square tile box and normalize on any other box.
  if (clip.square_tile)
    clip.square();
  else
    clip.normalize();
}

void GuiMapView::square_tile_button(GuiClipBox& clip)
{
  // Flips the mode and swaps which of the upper right and tile size fields is enabled.
  clip.square_tile = !clip.square_tile;
  if (clip.square_tile) clip.square();
  controls.tile_size = clip.square_tile;
  controls.upper_right = !clip.square_tile;
}

void GuiMapView::tile_size_changed(GuiClipBox& clip)
{
  clip.square();
}

void GuiMapView::remove_files_in_clip_box(GuiClipBox& clip, GuiFiles& files, LASreadOpener* opener)
{
  // Walks the indices downwards so that removing file i does not shift the indices still to be
  // tested.
  for (I32 i = files.count() - 1; i >= 0; i--)
    if (files.overlaps(i, clip.ll_x, clip.ll_y, clip.ur_x, clip.ur_y)) files.gui_remove_file(opener, i);
  switch_clip_box(controls, clip, FALSE);
}

void GuiMapView::click_file(GuiFiles& files, I32 index)
{
  // Out of range indices, including -1, do nothing.
  if (index < 0 || index >= files.count()) return;
  if (index == files.selected)
  {
    single_file_view = !single_file_view;
  }
  else
  {
    files.selected = index;
    single_file_view = FALSE;
  }
}

BOOL GuiMapView::mouse(int button, int state, int x, int y, GuiClipBox& clip, GuiFiles& files, MapProbe& probe)
{
  // State 0 is a press and any other state a release. In square tile mode a pick ends on the
  // press; otherwise the upper right corner starts at the lower left and follows the drag until
  // the release.
  if (button != 0) return FALSE; // left button only
  const BOOL press = state == 0;
  clip.held = press;
  if (press)
  {
    if (clip.picking)
    {
      probe.unproject(x, y, &clip.ll_x, &clip.ll_y);
      if (clip.square_tile)
      {
        clip.square();
        clip.picking = FALSE;
        crosshair = FALSE;
      }
      else
      {
        clip.ur_x = clip.ll_x;
        clip.ur_y = clip.ll_y;
      }
      return TRUE;
    }
    I32 index = -1;
    // No file under the cursor, or an index the file list doesn't have, means nothing changes and
    // no redraw.
    if (!probe.pick_file(x, y, &index) || index < 0 || index >= files.count()) return FALSE;
    click_file(files, index);
    return TRUE;
  }
  // A release outside a pick needs nothing, and neither does the release after a square tile pick,
  // because that pick already ended on the press.
  if (!clip.picking) return FALSE;
  probe.unproject(x, y, &clip.ur_x, &clip.ur_y);
  clip.normalize();
  clip.picking = FALSE;
  crosshair = FALSE;
  return TRUE;
}

BOOL GuiMapView::motion(int x, int y, GuiClipBox& clip, MapProbe& probe)
{
  // held is set by mouse, so only a drag during a running pick moves the upper right corner.
  if (!clip.held || !clip.picking) return FALSE;
  probe.unproject(x, y, &clip.ur_x, &clip.ur_y);
  return TRUE;
}
