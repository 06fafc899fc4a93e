// The canopy tool's panel in the window front end: its values, the rules
// that enable its controls, and the commands it composes (the point viewer
// for VIEW, sylvagrid for RUN32 and RUN64).
#ifndef QUORVANE_CANOPYGUI_HPP
#define QUORVANE_CANOPYGUI_HPP

#include "base/mydefs.hpp"
#include "frontend/guicompose.hpp"

#include <string>
#include <utility>
#include <vector>

class GeoProjectionConverter;
struct GuiProjection;

// Ids of the panel's own controls (the common ones are GUI_ID_VIEW, RUN32 and RUN64).
enum CanopyControlId
{
  CANOPY_ID_PLOT_BROWSE = 121,
  CANOPY_ID_POLYGON_PLOTS = 122,
  CANOPY_ID_FILES_ARE_PLOTS = 123,
  CANOPY_ID_USE_ORIG_BB = 124,
  CANOPY_ID_USE_TILE_BB = 125,
  CANOPY_ID_SPECIFY_RASTER_SIZE = 126,
  CANOPY_ID_SPECIFY_LOWER_LEFT = 127,
  CANOPY_ID_COVER_METRICS = 128 // cov or dns
};

struct CanopyPanel : GuiToolPanel
{
  BOOL files_are_plots = FALSE;
  BOOL polygon_plots = FALSE;
  std::string plot_file;
  F32 step = 20.0f;
  F32 cover_cutoff = 1.37f;
  F32 height_cutoff = 1.37f;
  BOOL cov = FALSE, dns = FALSE, gap = FALSE;
  // min, max, avg, std, ske, kur, qav, hom, all, abv
  BOOL height_min = FALSE, height_max = FALSE, height_avg = FALSE, height_std = FALSE, height_ske = FALSE;
  BOOL height_kur = FALSE, height_qav = FALSE, height_hom = FALSE, height_all = FALSE, height_abv = FALSE;
  BOOL percentiles[9] = {};  // 1, 5, 10, 25, 50, 75, 90, 95, 99
  BOOL bincentiles[9] = {};  // 10, 20, ..., 90
  std::string counts, densities, vci_bins;
  BOOL int_min = FALSE, int_max = FALSE, int_avg = FALSE, int_std = FALSE, int_ske = FALSE, int_kur = FALSE, int_qav = FALSE;
  BOOL int_percentiles[9] = {};
  std::string int_counts, int_densities;
  BOOL fractions = FALSE, use_orig_bb = FALSE, use_tile_bb = FALSE;
  BOOL specify_raster_size = FALSE;
  I32 ncols = 512, nrows = 512;
  BOOL specify_lower_left = FALSE;
  std::string llx, lly;
  I32 output_format = 0; // asc, img, bil, dtm, tif, xyz, flt, csv, tnx

  // which controls are enabled
  struct Enabled
  {
    BOOL step = TRUE, files_are_plots = TRUE, polygon_plots = TRUE, plot_browse = FALSE, plot_file = FALSE, gap = FALSE;
    BOOL use_orig_bb = TRUE, use_tile_bb = TRUE, specify_raster_size = TRUE, ncols = FALSE, nrows = FALSE;
    BOOL specify_lower_left = TRUE, llx = FALSE, lly = FALSE;
  } enabled;

  // the panel's control callback for the switches (CANOPY_ID_POLYGON_PLOTS
  // to CANOPY_ID_COVER_METRICS), after the live value changed
  void control(I32 id);
  // RUN32 and RUN64: sylvagrid's command (NULL projection: none)
  GuiCommand compose_run(GuiState& state, BOOL cpu64, const GuiProjection* projection,
                         const GeoProjectionConverter* converter) const override;

  static const char* const output_formats[9];
};

namespace ui
{
class Control;
}

// The panel of the window: its one instance, the builder of its controls in
// the right-hand bar, and its control callback (the common buttons and the
// panel's own controls).
CanopyPanel& canopy_panel();
void build_canopy_panel(ui::Control* parent);
void canopy_control_callback(int id);
// The plot polygons on the map (the tool's overlay).
void draw_polygonal_plots();

#endif
