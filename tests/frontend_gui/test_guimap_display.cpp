// The map view in a real window on a virtual X server (Xvfb): file boxes,
// the selected file's fill and the clip rectangle at the pixels the view's
// frustum puts them, and clicks that pick files through the framebuffer.
#include <gtest/gtest.h>

#include "frontend/guifrontend.hpp"
#include "frontend/guimap.hpp"
#include "frontend/guipanels.hpp"
#include "frontend/ui/uiglut.hpp"
#include "frontend/ui/uiwidgets.hpp"
#include "frontend/ui/uiwindow.hpp"
#include "platform/platform.hpp"
#include "tests/frontend_gui/virtualdisplay.hpp"
#include "tests/input/test_support.hpp"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A private X server for this test process.
struct VirtualDisplay
{
  VirtualDisplay() : display(virtualdisplay::start()) {}
  ~VirtualDisplay() { virtualdisplay::stop(); }
  std::string display;
};

void pump()
{
  for (int i = 0; i < 10; i++) glutMainLoopEvent();
}

struct Pixel
{
  int r, g, b;
};

Pixel pixel(int x, int y_down)
{
  ui::Master& master = ui::Master::instance();
  glutSetWindow(master.get_main_window());
  gui_draw_map();
  glFinish();
  GLubyte rgba[4];
  glReadBuffer(GL_BACK);
  glReadPixels(x, glutGet(GLUT_WINDOW_HEIGHT) - 1 - y_down, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return {rgba[0], rgba[1], rgba[2]};
}

// Window position (y down) of a world point in the overview, from the
// frustum (+-0.04 aspect, +-0.04 at 0.1) with the union box scaled to 1 at
// the distance 1.5: nothing of the view's own code.
void overview_position(const GuiFiles& files, F64 wx, F64 wy, int* x, int* y)
{
  int vx, vy, vw, vh;
  ui::Master::instance().get_viewport_area(&vx, &vy, &vw, &vh);
  int main_w, main_h;
  ui::Master::instance().get_main_size(&main_w, &main_h);
  const F64 extent = std::max(files.union_max[0] - files.union_min[0], files.union_max[1] - files.union_min[1]);
  const F64 mx = (wx - (files.union_min[0] + files.union_max[0]) / 2) / extent;
  const F64 my = (wy - (files.union_min[1] + files.union_max[1]) / 2) / extent;
  const F64 half = 0.04 * 1.5 / 0.1;
  const F64 aspect = (F64)vw / vh;
  const F64 px = vx + (mx / (half * aspect) + 1.0) / 2.0 * vw;
  const F64 py = vy + (my / half + 1.0) / 2.0 * vh;
  *x = (int)px;
  *y = main_h - 1 - (int)py;
}

bool near(Pixel p, int r, int g, int b, int tolerance = 6)
{
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

// One X server and one GLUT for the test suite; every test builds the
// window anew.
class MapWindow : public ::testing::Test
{
protected:
  static VirtualDisplay* x;
  static bool ready;
  static void SetUpTestSuite()
  {
    x = new VirtualDisplay();
    if (x->display.empty()) return;
    setenv("DISPLAY", x->display.c_str(), 1);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    ready = ui::GlutBackend::initialise(&argc, argv);
    if (ready) ui::GlutBackend::install();
  }
  static void TearDownTestSuite()
  {
    if (ready)
    {
      gui_reset_frame();
      // leave the X server before it goes
      glutExit();
      ui::Master::instance().set_backend(nullptr);
    }
    ready = false;
    delete x;
    x = nullptr;
  }
  void SetUp() override
  {
    if (!ready) GTEST_SKIP() << "no X server (Xvfb) could be started";
    gui_reset_frame();
    gui_panels() = GuiPanelState();
    gui_install_panels();
    char name[] = "test";
    char* argv[] = {name, nullptr};
    gui_build(1, argv, nullptr, 123, nullptr, "map", TRUE, TRUE);
  }
};
VirtualDisplay* MapWindow::x = nullptr;
bool MapWindow::ready = false;

// Three tiles of 1000 x 1000 side by side from (512000, 5403000).
void three_tiles(GuiFiles& files)
{
  for (int i = 0; i < 3; i++)
  {
    LASfile f;
    f.file_name = "/data/tile" + std::to_string(i) + ".las";
    f.min_x = 512000.0 + 1000.0 * i;
    f.max_x = f.min_x + 1000.0;
    f.min_y = 5403000.0;
    f.max_y = 5404000.0;
    files.files.push_back(std::move(f));
  }
  files.union_min[0] = 512000.0;
  files.union_max[0] = 515000.0;
  files.union_min[1] = 5403000.0;
  files.union_max[1] = 5404000.0;
  files.origin_x = GuiFiles::origin_of(512000.0, 515000.0, 0.01);
  files.origin_y = GuiFiles::origin_of(5403000.0, 5404000.0, 0.01);
  for (LASfile& f : files.files)
  {
    f.box[0] = (F32)(f.min_x - files.origin_x);
    f.box[1] = (F32)(f.min_y - files.origin_y);
    f.box[2] = (F32)(f.max_x - files.origin_x);
    f.box[3] = (F32)(f.max_y - files.origin_y);
  }
}
} // namespace

TEST_F(MapWindow, FileBoxesSelectionClipBoxAndPicking)
{
  ui::Master& master = ui::Master::instance();
  ui::Window* left = gui_frame().left;
  ui::Window* bottom = gui_frame().bottom;
  GuiPanelState& fe = gui_panels();
  GuiFiles& files = gui_frame().files;
  GuiClipBox& clip = gui_frame().compose.clip;
  three_tiles(files);
  files.selected = 1;
  gui_selection_changed();
  clip.active = TRUE;
  clip.ll_x = 512200.0;
  clip.ll_y = 5403200.0;
  clip.ur_x = 512800.0;
  clip.ur_y = 5403800.0;
  pump();

  int x0, y0, x1, y1, x2, y2;
  overview_position(files, 512500.0, 5403500.0, &x0, &y0);
  overview_position(files, 513500.0, 5403500.0, &x1, &y1);
  overview_position(files, 514500.0, 5403500.0, &x2, &y2);
  // the selected file filled over the clear colour, the others not
  EXPECT_TRUE(near(pixel(x1, y1), 161, 222, 222)) << pixel(x1, y1).r << " " << pixel(x1, y1).g << " " << pixel(x1, y1).b;
  EXPECT_TRUE(near(pixel(x0, y0), 230, 230, 230));
  EXPECT_TRUE(near(pixel(x2, y2), 230, 230, 230));
  // the red clip rectangle: its left edge at x = 512200
  int cx, cy;
  overview_position(files, 512200.0, 5403500.0, &cx, &cy);
  bool red = false;
  for (int dx = -1; dx <= 1; dx++) red = red || near(pixel(cx + dx, cy), 255, 0, 0, 40);
  EXPECT_TRUE(red);
  // the outline of an unselected box: the top edge of file 2
  int ex, ey;
  overview_position(files, 514500.0, 5404000.0, &ex, &ey);
  bool dark = false;
  for (int dy = -1; dy <= 1; dy++) dark = dark || near(pixel(ex, ey + dy), 0, 51, 51, 40);
  EXPECT_TRUE(dark);

  // a click on file 2 selects it and names it in the header
  master.mouse(master.get_main_window(), 0, ui::MOUSE_DOWN, x2, y2);
  master.mouse(master.get_main_window(), 0, ui::MOUSE_UP, x2, y2);
  pump();
  EXPECT_EQ(2, files.selected);
  EXPECT_NE(nullptr, bottom->find("selected file: /data/tile2.las"));
  EXPECT_TRUE(near(pixel(x2, y2), 161, 222, 222));
  // a second click shows it alone, a click on another file returns to the
  // overview (in the single-file view file 2 fills the view's middle)
  master.mouse(master.get_main_window(), 0, ui::MOUSE_DOWN, x2, y2);
  EXPECT_TRUE(fe.view.single_file_view);
  int vx, vy, vw, vh, mw, mh;
  master.get_viewport_area(&vx, &vy, &vw, &vh);
  master.get_main_size(&mw, &mh);
  EXPECT_TRUE(near(pixel(vx + vw / 2, mh - 1 - (vy + vh / 2)), 161, 222, 222));
  master.mouse(master.get_main_window(), 0, ui::MOUSE_DOWN, vx + vw / 2, mh - 1 - (vy + vh / 2));
  EXPECT_FALSE(fe.view.single_file_view);
  // clicks on the window's first row and outside any box pick nothing
  master.mouse(master.get_main_window(), 0, ui::MOUSE_DOWN, x2, 0);
  master.mouse(master.get_main_window(), 0, ui::MOUSE_DOWN, vx + 2, mh - 1 - vy - 2);
  EXPECT_EQ(2, files.selected);

  // the world point under a position is where the frustum puts it
  GlMapProbe probe;
  F64 wx, wy;
  probe.unproject(x0, y0, &wx, &wy);
  const F64 pixel_size = 3000.0 / (0.6 * 2 * vw / vh) / vw;
  EXPECT_NEAR(512500.0, wx, 2 * pixel_size);
  EXPECT_NEAR(5403500.0, wy, 2 * pixel_size);

  // the file list follows the selection, and DEL with the clip box removes
  // the file it touches
  gui_delete_key();
  EXPECT_EQ(2, files.count());
  EXPECT_EQ("/data/tile1.las", files.files[0].file_name);
  EXPECT_FALSE(clip.active);
  ui::List* list = nullptr;
  for (const auto& child : left->get_children())
    if (!list) list = dynamic_cast<ui::List*>(child.get());
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(2, list->item_count());
  EXPECT_EQ("tile1.las", list->get_item_text(0));
  EXPECT_EQ(1, list->get_current_item());
}

// A PNG with a world file, made by GDAL, shows its colour inside the extent
// gdalinfo gives; emptying the field removes it, typing it again reloads it.
TEST_F(MapWindow, PngOverlayAtItsWorldFileExtent)
{
  testsupport::ScratchDir dir;
  const std::string png = dir.file("ortho.png");
  const std::string script =
    "from osgeo import gdal\n"
    "import numpy as np, os, sys\n"
    "png = sys.argv[1]\n"
    "ds = gdal.GetDriverByName('MEM').Create('', 40, 20, 3, gdal.GDT_Byte)\n"
    "ds.SetGeoTransform((513200.0, 20.0, 0.0, 5403800.0, 0.0, -20.0))\n"
    "for b, v in enumerate((10, 200, 30)):\n"
    "    ds.GetRasterBand(b + 1).WriteArray(np.full((20, 40), v, np.uint8))\n"
    "gdal.GetDriverByName('PNG').CreateCopy(png, ds, options=['WORLDFILE=YES'])\n"
    "os.rename(png[:-4] + '.wld', png[:-4] + '.pgw')\n";
  const std::string py = dir.file("make_png.py");
  FILE* f = fopen(py.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fputs(script.c_str(), f);
  fclose(f);
  ASSERT_EQ(0, testsupport::run_python({py, png}));
  GuiFiles& files = gui_frame().files;
  three_tiles(files);
  files.selected = -1;
  GuiPanelState& fe = gui_panels();
  fe.png = png;
  int x, y;
  // inside the image (513200..514000 x 5403400..5403800) and beside it
  overview_position(files, 513600.0, 5403600.0, &x, &y);
  EXPECT_TRUE(near(pixel(x, y), 10, 200, 30)) << pixel(x, y).r << " " << pixel(x, y).g << " " << pixel(x, y).b;
  overview_position(files, 513600.0, 5403300.0, &x, &y);
  EXPECT_TRUE(near(pixel(x, y), 230, 230, 230));
  overview_position(files, 513600.0, 5403600.0, &x, &y);
  fe.png.clear();
  EXPECT_TRUE(near(pixel(x, y), 230, 230, 230));
  fe.png = png;
  EXPECT_TRUE(near(pixel(x, y), 10, 200, 30));
  // no world file: the messages once, not at every redraw
  const std::string lone = dir.file("lone.png");
  ASSERT_EQ(0, rename(png.c_str(), lone.c_str()));
  fe.png = lone;
  testing::internal::CaptureStderr();
  pixel(x, y);
  pixel(x, y);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, messages.find("ERROR: cannot open '" + lone + "'"));
  EXPECT_EQ(messages.find("ERROR: cannot open"), messages.rfind("ERROR: cannot open"));
  EXPECT_TRUE(near(pixel(x, y), 230, 230, 230));
  // a palette image is named as what is not supported, once, and shows nothing
  ASSERT_EQ(0, testsupport::run_python({testfiles::fixture_script("make_drape_images.py"), dir.path(), "palette8.png"}));
  const std::string palette = dir.file("palette8.png");
  fe.png = palette;
  testing::internal::CaptureStderr();
  pixel(x, y);
  pixel(x, y);
  const std::string refused = testing::internal::GetCapturedStderr();
  EXPECT_EQ("ERROR: '" + palette + "' is a palette image. palette images not supported.\n", refused);
  EXPECT_TRUE(near(pixel(x, y), 230, 230, 230));
}
