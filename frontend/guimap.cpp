/*
 * Draws the map of the main window with OpenGL and serves as its GLUT display, reshape, mouse and
 * motion callbacks. gui_draw_map clears the window, sets the viewport and matrices from the shared
 * view in gui_panels() through set_view, then paints the PNG overlay, the file boxes (the selected
 * one filled and outlined), the red clip rectangle, the shapefile overlays through the reader a
 * tool installs, and the tool's own overlay, each later layer over the earlier ones because depth
 * testing is off. Rings, clip corners and the PNG edges are drawn minus the files' origin. Mouse
 * and motion events go to the view with a GlMapProbe, which picks a file by drawing the boxes in
 * id colours into the back buffer and reading one pixel, and which maps a window position onto the
 * plane z = 0.
 */
#include "frontend/guimap.hpp"

#include "frontend/guifrontend.hpp"
#include "frontend/guipanels.hpp"
#include "frontend/ui/uiwindow.hpp"
#include "raster/srreader_png.hpp"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

// Stays null until a tool sets it; while null, draw_shp_overlay skips every shapefile name.
static GuiPolygonFileReader polygon_file_reader = nullptr;

void gui_set_polygon_file_reader(GuiPolygonFileReader reader)
{
  polygon_file_reader = reader;
}

GuiPolygonFileReader gui_get_polygon_file_reader()
{
  return polygon_file_reader;
}

// The viewport beside the subwindows and the view's matrices.
static void set_view(int viewport[4])
{
  GuiPanelState& fe = gui_panels();
  const GuiFiles& files = gui_frame().files;
  // The area left beside the control bars; the map draws only there.
  ui::Master::instance().get_viewport_area(&viewport[0], &viewport[1], &viewport[2], &viewport[3]);
  // A collapsed area still gets one pixel, so glViewport gets a positive size and the aspect below
  // never divides by zero.
  if (viewport[2] < 1) viewport[2] = 1;
  if (viewport[3] < 1) viewport[3] = 1;
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  fe.view.aspect = (F32)viewport[2] / (F32)viewport[3];
  F64 m[16];
  fe.view.projection(m);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(m);
  fe.view.model_view(files, m);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(m);
}

// Corners in counter-clockwise order from (box[0], box[1]) to (box[2], box[3]); no origin is
// subtracted here, unlike for the rings and the clip box.
static void box_vertices(const F32 box[4])
{
  glVertex3f(box[0], box[1], 0.0f);
  glVertex3f(box[2], box[1], 0.0f);
  glVertex3f(box[2], box[3], 0.0f);
  glVertex3f(box[0], box[3], 0.0f);
}

static F64 clamp(F64 v, F64 lo, F64 hi)
{
  return v < lo ? lo : (v > hi ? hi : v);
}

// Fills the box in translucent cyan (alpha 0.3), then outlines it at width 2: the box itself when
// the file has no boundary raster, else every traced coverage ring; when collect_boundary_edges
// fails, nothing is outlined.
static void draw_selected_file(I32 index)
{
  GuiFiles& files = gui_frame().files;
  LASfile& file = files.files[(size_t)index];
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(0.0f, 0.8f, 0.8f, 0.3f);
  glBegin(GL_QUADS);
  box_vertices(file.box);
  glEnd();
  glDisable(GL_BLEND);
  glColor3f(0.0f, 0.2f, 0.2f);
  glLineWidth(2.0f);
  if (!file.boundary)
  {
    glBegin(GL_LINE_LOOP);
    box_vertices(file.box);
    glEnd();
  }
  else if (file.boundary->collect_boundary_edges())
  {
    const BoundaryRaster& b = *file.boundary;
    I32 count = 0;
    // Each call yields the next ring as count (x, y) pairs in cell units, until it returns null.
    while (const F32* p = file.boundary->trace_boundary(&count))
    {
      glBegin(GL_LINE_LOOP);
      for (I32 i = 0; i < count; i++)
      {
        // Cell units become world units from the raster's corner, then are clamped to the file's
        // extent: with min_x 1000 and cell size 2, p = 3.5 gives 1007, kept inside [file.min_x,
        // file.max_x].
        const F64 x = clamp(b.min_x + (F64)b.cell_size * p[2 * i], file.min_x, file.max_x);
        const F64 y = clamp(b.min_y + (F64)b.cell_size * p[2 * i + 1], file.min_y, file.max_y);
        glVertex3f((F32)(x - files.origin_x), (F32)(y - files.origin_y), 0.0f);
      }
      glEnd();
    }
  }
  // Back to width 1 so the layers drawn later are thin.
  glLineWidth(1.0f);
}

static void draw_file_boxes()
{
  const GuiFiles& files = gui_frame().files;
  glColor3f(0.0f, 0.2f, 0.2f);
  for (I32 i = 0; i < files.count(); i++)
  {
    // The selected file is skipped here and drawn last, so its fill lies over its neighbours'
    // outlines.
    if (i == files.selected) continue;
    glBegin(GL_LINE_LOOP);
    box_vertices(files.files[(size_t)i].box);
    glEnd();
  }
  if (files.has_selection()) draw_selected_file(files.selected);
}

void gui_draw_rings(const GuiPolygonRings& rings, BOOL closed)
{
  const GuiFiles& files = gui_frame().files;
  glColor3f(0.0f, 0.0f, 1.0f);
  for (const auto& ring : rings)
  {
    // Closed rings join their last point to the first; the shapefile overlays pass FALSE and are
    // drawn as open strips.
    glBegin(closed ? GL_LINE_LOOP : GL_LINE_STRIP);
    for (const auto& p : ring) glVertex3f((F32)(p.first - files.origin_x), (F32)(p.second - files.origin_y), 0.0f);
    glEnd();
  }
}

static void draw_shp_overlay(const std::string& name)
{
  // The extension may appear anywhere in the name. The file is read anew on every redraw.
  if (name.find(".shp") == std::string::npos && name.find(".SHP") == std::string::npos) return;
  if (polygon_file_reader == nullptr) return;
  GuiPolygonRings rings;
  if (!polygon_file_reader(name.c_str(), &rings))
  {
    fprintf(stderr, "ERROR: cannot open '%s'\n", name.c_str());
    return;
  }
  gui_draw_rings(rings, FALSE);
}

static void delete_png_overlay()
{
  GuiPanelState& fe = gui_panels();
  if (fe.png_texture) glDeleteTextures(1, &fe.png_texture);
  fe.png_texture = 0;
  fe.png_pixels.clear();
  // Releases the capacity as well, since an image can be large.
  fe.png_pixels.shrink_to_fit();
  fe.png_width = fe.png_height = fe.png_bytes_per_pixel = 0;
}

BOOL load_png_overlay(const char* name)
{
  GuiPanelState& fe = gui_panels();
  const GuiFiles& files = gui_frame().files;
  if (strstr(name, ".png") == nullptr && strstr(name, ".PNG") == nullptr)
  {
    fprintf(stderr, "ERROR: unknown format\n");
    return FALSE;
  }
  SRreader_png reader;
  if (!reader.open(name))
  {
    fprintf(stderr, "ERROR: cannot open '%s'\n", name);
    return FALSE;
  }
  if (reader.is_palette())
  {
    // the reader gives no bands for an image of colour-table indices
    fprintf(stderr, "ERROR: '%s' is a palette image. palette images not supported.\n", name);
    return FALSE;
  }
  const I32 bands = reader.nbands;
  if (bands < 1 || bands > 4)
  {
    fprintf(stderr, "ERROR: unsupported number of %d bands in '%s'\n", bands, name);
    return FALSE;
  }
  // One grey band is widened to RGB and two bands (grey, alpha) to RGBA; three and four bands keep
  // their layout.
  const int bytes = (bands == 1 || bands == 3) ? 3 : 4;
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // the texture must fit the implementation and the memory: refuse what
  // does not, before allocating
  if (reader.ncols <= 0 || reader.nrows <= 0 || reader.ncols > max_size || reader.nrows > max_size)
  {
    fprintf(stderr, "ERROR: failed to allocate %d x %d x %d bytes\n", reader.ncols, reader.nrows, bytes);
    return FALSE;
  }
  std::vector<unsigned char> pixels;
  try
  {
    pixels.resize((size_t)reader.ncols * (size_t)reader.nrows * (size_t)bytes);
  }
  catch (...)
  {
    fprintf(stderr, "ERROR: failed to allocate %d x %d x %d bytes\n", reader.ncols, reader.nrows, bytes);
    return FALSE;
  }
  // Samples wider than 8 bits keep their top 8 bits: a 16-bit 0xABCD shifts right by 8 to 0xAB.
  const int shift = reader.nbits > 8 ? reader.nbits - 8 : 0;
  size_t at = 0;
  // Stops at the end of the buffer or when the reader runs out of values; pixels never read stay
  // zero.
  while (at < pixels.size() && reader.read_value())
  {
    unsigned char v[4];
    for (int b = 0; b < bands; b++) v[b] = (unsigned char)((reader.value[b] >> shift) & 0xFF);
    if (bands <= 2)
    {
      pixels[at] = pixels[at + 1] = pixels[at + 2] = v[0];
      if (bands == 2) pixels[at + 3] = v[1];
    }
    else
    {
      memcpy(&pixels[at], v, (size_t)bytes);
    }
    at += (size_t)bytes;
  }
  // Every failure return above leaves the previous overlay in place; only a decoded image replaces
  // it.
  delete_png_overlay();
  fe.png_pixels.swap(pixels);
  fe.png_width = reader.ncols;
  fe.png_height = reader.nrows;
  fe.png_bytes_per_pixel = bytes;
  fe.png_edges[0] = (F32)(reader.llx - files.origin_x);
  fe.png_edges[1] = (F32)(reader.lly - files.origin_y);
  fe.png_edges[2] = (F32)(reader.urx - files.origin_x);
  fe.png_edges[3] = (F32)(reader.ury - files.origin_y);
  glGenTextures(1, &fe.png_texture);
  glBindTexture(GL_TEXTURE_2D, fe.png_texture);
  // Rows of 3-byte pixels need not start on 4-byte boundaries.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, bytes == 3 ? GL_RGB : GL_RGBA, fe.png_width, fe.png_height, 0, bytes == 3 ? GL_RGB : GL_RGBA,
               GL_UNSIGNED_BYTE, fe.png_pixels.data());
  return TRUE;
}

static void draw_png_overlay()
{
  GuiPanelState& fe = gui_panels();
  if (fe.png.empty())
  {
    // an emptied field removes the image and forgets its name, so that
    // typing the name again loads it again
    if (fe.png_texture) delete_png_overlay();
    fe.png_loaded.clear();
    return;
  }
  // A new name is tried once per change of the field, whether or not the load succeeds.
  if (fe.png != fe.png_loaded)
  {
    delete_png_overlay();
    fe.png_loaded = fe.png; // also when loading fails: no retry until the name changes
    load_png_overlay(fe.png.c_str());
  }
  // Zero when the load failed.
  if (!fe.png_texture) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, fe.png_texture);
  // Modulating with white keeps the image's own colours and alpha.
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColor3f(1.0f, 1.0f, 1.0f);
  const F32* e = fe.png_edges;
  glBegin(GL_QUADS);
  // Texture row t = 0 lands on the upper edge, so the image's first row is drawn at the top.
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(e[0], e[1], -0.01f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(e[2], e[1], -0.01f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(e[2], e[3], -0.01f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(e[0], e[3], -0.01f);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

void gui_display()
{
  gui_draw_map();
  glutSwapBuffers();
}

void gui_draw_map()
{
  GuiPanelState& fe = gui_panels();
  const GuiFiles& files = gui_frame().files;
  const int main_window = ui::Master::instance().get_main_window();
  // Drawing may be asked for while another window is current; the map must go to the main window's
  // buffers.
  if (main_window) glutSetWindow(main_window);
  int viewport[4];
  glDrawBuffer(GL_BACK);
  // the whole window first: the subwindows cover their parts
  glViewport(0, 0, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
  glClearColor(0.9f, 0.9f, 0.9f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  set_view(viewport);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  // Drawn first so that the boxes, the clip box and the overlays stay visible above the image.
  draw_png_overlay();
  draw_file_boxes();
  const GuiClipBox& clip = gui_frame().compose.clip;
  if (clip.active)
  {
    // Clip corners are world coordinates; the origin is subtracted like for the rings.
    const F64 ox = files.origin_x, oy = files.origin_y;
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINE_LOOP);
    glVertex3f((F32)(clip.ll_x - ox), (F32)(clip.ll_y - oy), 0.0f);
    glVertex3f((F32)(clip.ur_x - ox), (F32)(clip.ll_y - oy), 0.0f);
    glVertex3f((F32)(clip.ur_x - ox), (F32)(clip.ur_y - oy), 0.0f);
    glVertex3f((F32)(clip.ll_x - ox), (F32)(clip.ur_y - oy), 0.0f);
    glEnd();
  }
  for (const std::string& name : fe.shp)
    if (!name.empty()) draw_shp_overlay(name);
  if (fe.tool_overlay) fe.tool_overlay();
}

// The size arguments are not needed: set_view asks the master for the map's area.
void gui_reshape(int w, int h)
{
  (void)w;
  (void)h;
  int viewport[4];
  set_view(viewport);
  gui_redraw_map();
}

void gui_redraw_map()
{
  gui_redisplay();
}

BOOL GlMapProbe::pick_file(int x, int y, I32* index)
{
  const GuiFiles& files = gui_frame().files;
  *index = -1;
  const int main_window = ui::Master::instance().get_main_window();
  if (main_window) glutSetWindow(main_window);
  int viewport[4];
  set_view(viewport);
  // the row of the GLUT position (y down from the window's top), which must
  // lie in the map's viewport
  const int row = glutGet(GLUT_WINDOW_HEIGHT) - 1 - y;
  // A click on a control bar picks nothing and leaves the index at -1.
  if (x < viewport[0] || x >= viewport[0] + viewport[2] || row < viewport[1] || row >= viewport[1] + viewport[3]) return FALSE;
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  // Dithering and blending would change the id colours and break the code read back.
  glDisable(GL_DITHER);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  // Cleared to zero so a background pixel reads back as code 0, no file.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // last drawn wins: the lowest index where boxes overlap
  for (I32 i = files.count() - 1; i >= 0; i--)
  {
    // Index plus one, split into bytes: index 300 gives code 301 = 0x12D, red 0x2D, green 0x01,
    // blue 0.
    const U32 code = (U32)i + 1;
    glColor4ub((GLubyte)(code & 0xFF), (GLubyte)((code >> 8) & 0xFF), (GLubyte)((code >> 16) & 0xFF), (GLubyte)(code >> 24));
    glBegin(GL_QUADS);
    box_vertices(files.files[(size_t)i].box);
    glEnd();
  }
  GLubyte rgba[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glEnable(GL_DITHER);
  // The back buffer now holds id colours, so the map is drawn again.
  gui_redraw_map();
  // Only red, green and blue are decoded; a code above the file count is rejected like the
  // background.
  const I32 code = (I32)rgba[0] | ((I32)rgba[1] << 8) | ((I32)rgba[2] << 16);
  if (code == 0 || code > files.count()) return FALSE;
  *index = code - 1;
  return TRUE;
}

// Inverse of a 4x4 matrix (column order); FALSE when singular.
static BOOL invert(const F64 m[16], F64 out[16])
{
  // Gauss-Jordan on the augmented rows [M | I], with the column-order input transposed into rows;
  // partial pivoting picks the largest magnitude in each column.
  F64 a[4][8];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
    {
      a[r][c] = m[c * 4 + r];
      a[r][c + 4] = (r == c) ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; c++)
  {
    int pivot = c;
    for (int r = c + 1; r < 4; r++)
      if ((a[r][c] < 0 ? -a[r][c] : a[r][c]) > (a[pivot][c] < 0 ? -a[pivot][c] : a[pivot][c])) pivot = r;
    // Only an exactly zero pivot counts as singular.
    if (a[pivot][c] == 0.0) return FALSE;
    if (pivot != c)
      for (int k = 0; k < 8; k++) std::swap(a[c][k], a[pivot][k]);
    const F64 d = a[c][c];
    for (int k = 0; k < 8; k++) a[c][k] /= d;
    for (int r = 0; r < 4; r++)
    {
      if (r == c) continue;
      const F64 f = a[r][c];
      for (int k = 0; k < 8; k++) a[r][k] -= f * a[c][k];
    }
  }
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) out[c * 4 + r] = a[r][c + 4];
  return TRUE;
}

void GlMapProbe::unproject(int x, int y, F64* world_x, F64* world_y)
{
  GuiPanelState& fe = gui_panels();
  const GuiFiles& files = gui_frame().files;
  int viewport[4];
  ui::Master::instance().get_viewport_area(&viewport[0], &viewport[1], &viewport[2], &viewport[3]);
  if (viewport[2] < 1) viewport[2] = 1;
  if (viewport[3] < 1) viewport[3] = 1;
  fe.view.aspect = (F32)viewport[2] / (F32)viewport[3];
  int main_h = 0, main_w = 0;
  ui::Master::instance().get_main_size(&main_w, &main_h);
  const F64 row = (F64)(main_h - 1 - y);
  // the ray through the window position, from the near to the far plane,
  // meets the map's plane z = 0
  F64 p[16], m[16], pm[16], inverse[16];
  fe.view.projection(p);
  fe.view.model_view(files, m);
  // pm = projection times model-view, both in column order, the matrix OpenGL applies to a map
  // point.
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
    {
      F64 s = 0.0;
      for (int k = 0; k < 4; k++) s += p[k * 4 + r] * m[c * 4 + k];
      pm[c * 4 + r] = s;
    }
  *world_x = files.origin_x;
  *world_y = files.origin_y;
  if (!invert(pm, inverse)) return;
  // Window position to normalized device coordinates in -1..1: with the viewport starting at x 200
  // and 800 wide, x = 600 gives nx = 0.
  const F64 nx = 2.0 * (x - viewport[0]) / viewport[2] - 1.0;
  const F64 ny = 2.0 * (row - viewport[1]) / viewport[3] - 1.0;
  F64 ends[2][3];
  // Unprojects the point on the near plane (z = -1) and on the far plane (z = 1), dividing by w.
  for (int e = 0; e < 2; e++)
  {
    const F64 v[4] = {nx, ny, e == 0 ? -1.0 : 1.0, 1.0};
    F64 w[4];
    for (int r = 0; r < 4; r++) w[r] = inverse[r] * v[0] + inverse[4 + r] * v[1] + inverse[8 + r] * v[2] + inverse[12 + r] * v[3];
    for (int k = 0; k < 3; k++) ends[e][k] = w[k] / w[3];
  }
  const F64 dz = ends[1][2] - ends[0][2];
  // The fraction of the way from near to far where the ray crosses z = 0; a ray parallel to the
  // map (dz = 0) keeps the near point.
  const F64 t = dz != 0.0 ? -ends[0][2] / dz : 0.0;
  *world_x = ends[0][0] + t * (ends[1][0] - ends[0][0]) + files.origin_x;
  *world_y = ends[0][1] + t * (ends[1][1] - ends[0][1]) + files.origin_y;
}

void gui_mouse(int button, int state, int x, int y)
{
  GuiPanelState& fe = gui_panels();
  GuiFrame& frame = gui_frame();
  GlMapProbe probe;
  const I32 selected = frame.files.selected;
  const BOOL single = fe.view.single_file_view;
  // The view answers FALSE for events it does not act on; then nothing is redrawn.
  if (!fe.view.mouse(button, state, x, y, frame.compose.clip, frame.files, probe)) return;
  // Selection listeners are told only when the selected index or the single-file mode changed.
  if (frame.files.selected != selected || fe.view.single_file_view != single) gui_selection_changed();
  gui_clip_box_changed();
  gui_redraw_map();
}

void gui_motion(int x, int y)
{
  GlMapProbe probe;
  if (!gui_panels().view.motion(x, y, gui_frame().compose.clip, probe)) return;
  gui_clip_box_changed();
  gui_redraw_map();
}

// Connects the four callbacks above to the master, which calls them for the main window.
void gui_register_map_callbacks()
{
  ui::Master& master = ui::Master::instance();
  master.set_display_func(gui_display);
  master.set_reshape_func(gui_reshape);
  master.set_mouse_func(gui_mouse);
  master.set_motion_func(gui_motion);
}
