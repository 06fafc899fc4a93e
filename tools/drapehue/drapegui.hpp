// The colouring tool's panel in the window front end: its values, the
// fields each colouring mode uses, and the commands it composes (the point
// viewer for VIEW, drapehue for RUN32 and RUN64).
#ifndef QUORVANE_DRAPEGUI_HPP
#define QUORVANE_DRAPEGUI_HPP

#include "base/mydefs.hpp"
#include "frontend/guicompose.hpp"

#include <string>

class GeoProjectionConverter;
struct GuiProjection;

// Ids of the panel's own controls (the common ones are GUI_ID_VIEW, RUN32 and RUN64).
enum DrapeControlId
{
  DRAPE_ID_MODE = 4,
  DRAPE_ID_IMAGE_BROWSE = 100
};

struct DrapePanel : GuiToolPanel
{
  enum Mode : I32
  {
    MODE_RGB = 0,
    MODE_NIR = 1,
    MODE_RGBNIR = 2,
    MODE_GREY = 3,
    MODE_RED = 4,
    MODE_GREEN = 5,
    MODE_BLUE = 6,
    MODE_CLASSIFY_AS = 7
  };

  std::string image_name = "ortho.tif";
  I32 mode = MODE_RGB;
  I32 band = 0;
  BOOL store_into_intensity = FALSE;
  I32 classify_code = 10;
  I32 pixel_colour = 0;              // black, non_black, white, non_white
  I32 ignored_classes[4] = {0, 0, 0, 0}; // entry i stands for class i - 1, 0 blank
  I32 ignore_options[2] = {0, 0};
  I32 output_format = 1; // las, tnx, bin, txt

  // which fields the current mode uses
  struct Enabled
  {
    BOOL band = FALSE, store_into_intensity = FALSE, classify_code = FALSE, pixel_colour = FALSE;
  } enabled;

  // the mode changed (DRAPE_ID_MODE)
  void set_mode(I32 mode);
  GuiCommand compose_run(GuiState& state, BOOL cpu64, const GuiProjection* projection,
                         const GeoProjectionConverter* converter) const override;

  static const char* const modes[8];
  static const char* const pixel_colours[4];
  static const char* const ignore_option_names[9];
  static const char* const output_formats[4];
};

namespace ui
{
class Control;
}

// The panel of the window: its one instance, the builder of its controls in
// the right-hand bar and its control callback (the common buttons, the mode
// and the image browser).
DrapePanel& drape_panel();
void build_color_panel(ui::Control* parent);
void color_control_callback(int id);

#endif
