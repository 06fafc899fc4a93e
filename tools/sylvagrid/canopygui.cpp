/*
 * Holds the canopy tool's panel values, turns them into a sylvagrid command line, and builds the
 * panel's controls on the window toolkit. When a control fires, the common view and run handling
 * gets the id first. Otherwise CanopyPanel::control updates the Enabled flags from the new live
 * values, sync_canopy_controls copies those flags onto the widgets kept in canopy_controls, and
 * the toolkit syncs its live values. compose_run reads the same panel values and appends options
 * in a fixed order: input and filters, then plots or step, cover, height and intensity metrics,
 * bounding box or raster geometry, and finally output and projection. build_canopy_panel fills the
 * widget pointers, which stay null until it runs, and it also installs the polygon overlay and the
 * polygon file reader.
 */
#include "tools/sylvagrid/canopygui.hpp"

#include "frontend/guibrowse.hpp"
#include "frontend/guifrontend.hpp"
#include "frontend/guimap.hpp"
#include "frontend/guipanels.hpp"
#include "frontend/guiprojection.hpp"
#include "frontend/ui/uiwidgets.hpp"
#include "frontend/ui/uiwindow.hpp"
#include "toolsupport/polygonrings.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// The array is indexed by output_format and listed in the same order in the format list box;
// compose_run falls back to index 0 for an index outside 0 to 8.
const char* const CanopyPanel::output_formats[9] = {"asc", "img", "bil", "dtm", "tif", "xyz", "flt", "csv", "tnx"};

void CanopyPanel::control(I32 id)
{
  // This runs after the toggled switch's live value has changed, so each case reads the new value;
  // it only changes Enabled flags, which sync_canopy_controls then applies to the widgets.
  switch (id)
  {
  case CANOPY_ID_POLYGON_PLOTS:
    // Polygon plots exclude both a step size and whole-file plots: ticking it disables step and
    // files-are-plots and enables the plot file field and browse button, and unticking reverses
    // all four.
    enabled.step = enabled.files_are_plots = !polygon_plots;
    enabled.plot_browse = enabled.plot_file = polygon_plots;
    break;
  case CANOPY_ID_FILES_ARE_PLOTS:
    // While each file is a plot, the step and the polygon plot switch are disabled.
    enabled.step = enabled.polygon_plots = !files_are_plots;
    break;
  case CANOPY_ID_USE_ORIG_BB:
  case CANOPY_ID_USE_TILE_BB:
  {
    // Both bounding box switches share this case: on is the new value of whichever was toggled,
    // and other is the enabled flag of the opposite switch, which makes the two mutually
    // exclusive.
    const BOOL on = id == CANOPY_ID_USE_ORIG_BB ? use_orig_bb : use_tile_bb;
    BOOL& other = id == CANOPY_ID_USE_ORIG_BB ? enabled.use_tile_bb : enabled.use_orig_bb;
    if (on)
    {
      other = FALSE;
      // A chosen bounding box fixes the raster extent, so the raster size and lower left switches
      // and all four of their fields are disabled.
      enabled.specify_raster_size = enabled.ncols = enabled.nrows = FALSE;
      enabled.specify_lower_left = enabled.llx = enabled.lly = FALSE;
    }
    else
    {
      other = TRUE;
      // Only the two switches come back here; ncols, nrows, llx and lly stay disabled until their
      // own switch is toggled again.
      enabled.specify_raster_size = enabled.specify_lower_left = TRUE;
    }
    break;
  }
  case CANOPY_ID_SPECIFY_RASTER_SIZE:
    if (specify_raster_size)
    {
      enabled.use_orig_bb = enabled.use_tile_bb = FALSE;
      enabled.ncols = enabled.nrows = TRUE;
    }
    else
    {
      // The bounding box switches return only when neither explicit raster size nor lower left
      // remains ticked; for example, unticking raster size while lower left is still on keeps them
      // disabled.
      if (!specify_lower_left) enabled.use_orig_bb = enabled.use_tile_bb = TRUE;
      enabled.ncols = enabled.nrows = FALSE;
    }
    break;
  case CANOPY_ID_SPECIFY_LOWER_LEFT:
    if (specify_lower_left)
    {
      enabled.use_orig_bb = enabled.use_tile_bb = FALSE;
      enabled.llx = enabled.lly = TRUE;
    }
    else
    {
      if (!specify_raster_size) enabled.use_orig_bb = enabled.use_tile_bb = TRUE;
      enabled.llx = enabled.lly = FALSE;
    }
    break;
  case CANOPY_ID_COVER_METRICS:
    // Gap is offered only while cov or dns is ticked, because compose_run writes -gap only
    // together with one of them.
    enabled.gap = cov || dns;
    break;
  default:
    break;
  }
}

// Appends the option once, followed by the values whose flag is on, in index order, and appends
// nothing at all when no flag is on. Both arrays must hold nine entries; for example, flags on at
// 0 and 4 of the percentile table give -p 1 50.
static void append_values(GuiCommand& command, const char* option, const BOOL* on, const int* values)
{
  BOOL any = FALSE;
  for (int i = 0; i < 9; i++) any = any || on[i];
  if (!any) return;
  command.push_back(option);
  for (int i = 0; i < 9; i++)
    if (on[i]) command.push_back(std::to_string(values[i]));
}

static void append_text(GuiCommand& command, const char* option, const std::string& text)
{
  // An empty field adds neither the option nor any value.
  if (text.empty()) return;
  command.push_back(option);
  // a list of numbers typed into one field: one argument each
  GuiCommand words = gui_split_command(text);
  command.insert(command.end(), words.begin(), words.end());
}

// Options whose values equal the panel's initial ones (step 20, cutoffs 1.37) are left out of the
// command.
GuiCommand CanopyPanel::compose_run(GuiState& state, BOOL cpu64, const GuiProjection* projection,
                                    const GeoProjectionConverter* converter) const
{
  // These are the percentages behind the nine percentile and bincentile check boxes, matched by
  // index; the intensity percentiles reuse percentile_values.
  static const int percentile_values[9] = {1, 5, 10, 25, 50, 75, 90, 95, 99};
  static const int bincentile_values[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  GuiCommand command = {"sylvagrid"};
  if (cpu64) command.push_back("-cpu64");
  gui_append_verbose(state, command);
  gui_append_input(state, command, FALSE, TRUE);
  gui_append_filter_transform_clip(state, command, TRUE, TRUE, TRUE);
  // 1. plots or step
  if (files_are_plots)
  {
    // Whole-file plots take priority over polygon plots, and either one replaces -step; polygon
    // plots count only with a non-empty file name, otherwise the step applies.
    command.push_back("-files_are_plots");
  }
  else if (polygon_plots && !plot_file.empty())
  {
    command.push_back("-lop");
    command.push_back(plot_file);
  }
  else if (step != 20.0f)
  {
    command.push_back("-step");
    command.push_back(gui_number_f32(step, 6));
  }
  // 2. and 3. cover and cutoffs, compared as the F32 values they are
  if (cov || dns)
  {
    if (cov) command.push_back("-cov");
    if (dns) command.push_back("-dns");
    if (gap) command.push_back("-gap");
    // For example, a cover cutoff of 1.37 with a height cutoff of 2.0 still writes -cover_cutoff
    // 1.37, because the two differ; with both at 1.37 neither is written. Nothing is written
    // unless cov or dns is on.
    if (cover_cutoff != 1.37f || cover_cutoff != height_cutoff)
    {
      command.push_back("-cover_cutoff");
      command.push_back(gui_number_f32(cover_cutoff, 6));
    }
  }
  // The height cutoff is written whether or not any cover metric is selected.
  if (height_cutoff != 1.37f)
  {
    command.push_back("-height_cutoff");
    command.push_back(gui_number_f32(height_cutoff, 6));
  }
  // 4. height metrics
  const BOOL flags[10] = {height_all, height_abv, height_min, height_max, height_avg,
                          height_std, height_ske, height_kur, height_qav, height_hom};
  // names pairs with flags by index, so both arrays must keep the same order.
  const char* const names[10] = {"-all", "-abv", "-min", "-max", "-avg", "-std", "-ske", "-kur", "-qav", "-hom"};
  for (int i = 0; i < 10; i++)
    if (flags[i]) command.push_back(names[i]);
  // 5. to 7.
  append_values(command, "-p", percentiles, percentile_values);
  append_values(command, "-b", bincentiles, bincentile_values);
  // Counts, densities and vci bins are free text, split so that each number becomes its own
  // argument.
  append_text(command, "-c", counts);
  append_text(command, "-d", densities);
  append_text(command, "-vc", vci_bins);
  // 8. intensity metrics
  const BOOL int_flags[7] = {int_min, int_max, int_avg, int_std, int_ske, int_kur, int_qav};
  const char* const int_names[7] = {"-int_min", "-int_max", "-int_avg", "-int_std", "-int_ske", "-int_kur", "-int_qav"};
  for (int i = 0; i < 7; i++)
    if (int_flags[i]) command.push_back(int_names[i]);
  append_values(command, "-int_p", int_percentiles, percentile_values);
  append_text(command, "-int_c", int_counts);
  append_text(command, "-int_d", int_densities);
  // 9. and 10.
  if (fractions) command.push_back("-fractions");
  // A bounding box switch overrides the explicit raster size and lower left, which are written
  // only when neither box is chosen, even if their check boxes are still ticked.
  if (use_orig_bb)
  {
    command.push_back("-use_orig_bb");
  }
  else if (use_tile_bb)
  {
    command.push_back("-use_tile_bb");
  }
  else
  {
    if (specify_raster_size)
      command.insert(command.end(), {"-ncols", std::to_string(ncols), "-nrows", std::to_string(nrows)});
    // atof gives 0 for text without a leading number, so such a field is written as 0.
    if (specify_lower_left)
      command.insert(command.end(), {"-ll", gui_number(atof(llx.c_str()), 8), gui_number(atof(lly.c_str()), 8)});
  }
  // 11. output and projection
  if (files_are_plots || polygon_plots)
    gui_append_output(state, command, "csv", TRUE, FALSE);
  else
    gui_append_output(state, command, output_formats[(output_format >= 0 && output_format < 9) ? output_format : 0], FALSE, FALSE);
  // A null projection adds no projection options.
  if (projection) projection->gui_append_projection(converter, command);
  return command;
}

// ---- the panel on the window toolkit ----

namespace
{
// Pointers to the widgets whose enabled state changes, filled by build_canopy_panel and read by
// sync_canopy_controls and the browse button.
struct CanopyControls
{
  ui::EditText* step = nullptr;
  ui::Checkbox* files_are_plots = nullptr;
  ui::Checkbox* polygon_plots = nullptr;
  ui::Button* plot_browse = nullptr;
  ui::EditText* plot_file = nullptr;
  ui::Checkbox* gap = nullptr;
  ui::Checkbox *use_orig_bb = nullptr, *use_tile_bb = nullptr, *specify_raster_size = nullptr, *specify_lower_left = nullptr;
  ui::EditText *ncols = nullptr, *nrows = nullptr, *llx = nullptr, *lly = nullptr;
};
CanopyControls canopy_controls;

// Copies every Enabled flag onto its widget; it must follow each call of CanopyPanel::control so
// the widgets reflect the new rules.
void sync_canopy_controls()
{
  const CanopyPanel::Enabled& e = canopy_panel().enabled;
  const CanopyControls& c = canopy_controls;
  gui_enable(c.step, e.step);
  gui_enable(c.files_are_plots, e.files_are_plots);
  gui_enable(c.polygon_plots, e.polygon_plots);
  gui_enable(c.plot_browse, e.plot_browse);
  gui_enable(c.plot_file, e.plot_file);
  gui_enable(c.gap, e.gap);
  gui_enable(c.use_orig_bb, e.use_orig_bb);
  gui_enable(c.use_tile_bb, e.use_tile_bb);
  gui_enable(c.specify_raster_size, e.specify_raster_size);
  gui_enable(c.ncols, e.ncols);
  gui_enable(c.nrows, e.nrows);
  gui_enable(c.specify_lower_left, e.specify_lower_left);
  gui_enable(c.llx, e.llx);
  gui_enable(c.lly, e.lly);
}

ui::Checkbox* check(ui::Control* parent, const char* label, BOOL* live, int id = -1)
{
  // Only a non-negative id attaches the panel callback, so boxes without an id just update their
  // live value.
  return ui::add<ui::Checkbox>(parent, label, live, id, id >= 0 ? canopy_control_callback : nullptr);
}

// Rows of three check boxes.
void check_rows(ui::Control* parent, const std::vector<std::pair<const char*, BOOL*>>& boxes)
{
  for (size_t i = 0; i < boxes.size(); i += 3)
  {
    ui::Panel* row = ui::add<ui::Panel>(parent, "", ui::PANEL_NONE);
    // k stops at i + 3 or at the end of the list, so the last row may hold fewer boxes; for
    // example, nine boxes give three full rows.
    for (size_t k = i; k < i + 3 && k < boxes.size(); k++)
    {
      // A column separator goes before every box except the first of a row.
      if (k > i) ui::add<ui::Column>(row, false);
      ui::Checkbox* box = check(row, boxes[k].first, boxes[k].second);
      if (boxes[k].second == nullptr) box->disable(); // a filler of the layout
    }
  }
}
} // namespace

CanopyPanel& canopy_panel()
{
  // The panel is created on first use and shared by every caller, so the widgets and compose_run
  // see the same values.
  static CanopyPanel* panel = new CanopyPanel();
  return *panel;
}

void build_canopy_panel(ui::Control* parent)
{
  // Every control is bound by pointer to a field of the shared panel, so the toolkit writes edits
  // straight into CanopyPanel.
  CanopyPanel& p = canopy_panel();
  CanopyControls& c = canopy_controls;
  gui_add_view_controls(parent, p, canopy_control_callback);
  c.files_are_plots = check(parent, "each file is a plot", &p.files_are_plots, CANOPY_ID_FILES_ARE_PLOTS);
  ui::Panel* plots = ui::add<ui::Panel>(parent, "", ui::PANEL_NONE);
  c.plot_file = ui::add<ui::EditText>(plots, "lop", &p.plot_file);
  c.plot_file->set_w(50);
  ui::add<ui::Column>(plots, false);
  c.plot_browse = ui::add<ui::Button>(plots, "...", CANOPY_ID_PLOT_BROWSE, canopy_control_callback);
  c.plot_browse->set_w(1);
  ui::add<ui::Column>(plots, false);
  // The polygon plots check box has no label of its own; it sits on the row of the lop field and
  // its browse button.
  c.polygon_plots = check(plots, "", &p.polygon_plots, CANOPY_ID_POLYGON_PLOTS);
  c.step = ui::add<ui::EditText>(parent, "pixel/step size:", &p.step);
  c.step->set_float_limits(0, 100000);
  ui::add<ui::Separator>(parent);
  ui::Rollout* cover = ui::add<ui::Rollout>(parent, "canopy cover", false);
  cover->set_w(165);
  ui::add<ui::EditText>(cover, "cover cutoff:", &p.cover_cutoff)->set_float_limits(-1000, 1000);
  check(cover, "cov", &p.cov, CANOPY_ID_COVER_METRICS);
  check(cover, "dns", &p.dns, CANOPY_ID_COVER_METRICS);
  c.gap = check(cover, "gap", &p.gap);
  ui::add<ui::Separator>(parent);
  ui::add<ui::EditText>(parent, "height cutoff:", &p.height_cutoff)->set_float_limits(-1000, 1000);
  ui::Rollout* height = ui::add<ui::Rollout>(parent, "height metrics", false);
  height->set_w(165);
  // Four rows result: min, max, avg; std, ske, kur; qav, hom, filler; all, abv, filler.
  check_rows(height, {{"min", &p.height_min}, {"max", &p.height_max}, {"avg", &p.height_avg}, {"std", &p.height_std},
                      {"ske", &p.height_ske}, {"kur", &p.height_kur}, {"qav", &p.height_qav}, {"hom", &p.height_hom},
                      {"-", nullptr}, {"all", &p.height_all}, {"abv", &p.height_abv}, {"-", nullptr}});
  static const char* const percentile_names[9] = {"p01", "p05", "p10", "p25", "p50", "p75", "p90", "p95", "p99"};
  static const char* const bincentile_names[9] = {"b10", "b20", "b30", "b40", "b50", "b60", "b70", "b80", "b90"};
  std::vector<std::pair<const char*, BOOL*>> boxes;
  ui::Rollout* percentiles = ui::add<ui::Rollout>(parent, "      ... percentiles", false);
  for (int i = 0; i < 9; i++) boxes.emplace_back(percentile_names[i], &p.percentiles[i]);
  check_rows(percentiles, boxes);
  // boxes is reused for each nine-box rollout, so it must be cleared before it is refilled.
  boxes.clear();
  ui::Rollout* bincentiles = ui::add<ui::Rollout>(parent, "      ... bincentiles", false);
  for (int i = 0; i < 9; i++) boxes.emplace_back(bincentile_names[i], &p.bincentiles[i]);
  check_rows(bincentiles, boxes);
  ui::Rollout* strata = ui::add<ui::Rollout>(parent, "      ... strata", false);
  ui::add<ui::EditText>(strata, "counts:", &p.counts)->set_w(147);
  ui::add<ui::EditText>(strata, "densities:", &p.densities)->set_w(147);
  ui::add<ui::EditText>(strata, "vci bins:", &p.vci_bins)->set_w(147);
  ui::add<ui::Separator>(parent);
  ui::Rollout* intensity = ui::add<ui::Rollout>(parent, "intensity metrics", false);
  // The two fillers complete the third row after qav.
  check_rows(intensity, {{"min", &p.int_min}, {"max", &p.int_max}, {"avg", &p.int_avg}, {"std", &p.int_std},
                         {"ske", &p.int_ske}, {"kur", &p.int_kur}, {"qav", &p.int_qav}, {"    ", nullptr}, {"    ", nullptr}});
  boxes.clear();
  ui::Rollout* int_percentiles = ui::add<ui::Rollout>(parent, "         ... percentiles", false);
  for (int i = 0; i < 9; i++) boxes.emplace_back(percentile_names[i], &p.int_percentiles[i]);
  check_rows(int_percentiles, boxes);
  ui::Rollout* int_strata = ui::add<ui::Rollout>(parent, "         ... strata", false);
  ui::add<ui::EditText>(int_strata, "counts:", &p.int_counts)->set_w(147);
  ui::add<ui::EditText>(int_strata, "densities:", &p.int_densities)->set_w(147);
  ui::add<ui::Separator>(parent);
  check(parent, "report fractions", &p.fractions);
  c.use_orig_bb = check(parent, "use orig bounding box", &p.use_orig_bb, CANOPY_ID_USE_ORIG_BB);
  c.use_tile_bb = check(parent, "use tile bounding box", &p.use_tile_bb, CANOPY_ID_USE_TILE_BB);
  ui::Rollout* advanced = ui::add<ui::Rollout>(parent, "advanced options", false);
  advanced->set_w(150);
  c.specify_raster_size = check(advanced, "specify raster size", &p.specify_raster_size, CANOPY_ID_SPECIFY_RASTER_SIZE);
  c.ncols = ui::add<ui::EditText>(advanced, "ncols:", &p.ncols);
  c.nrows = ui::add<ui::EditText>(advanced, "nrows:", &p.nrows);
  c.ncols->set_w(110);
  c.nrows->set_w(110);
  c.specify_lower_left = check(advanced, "specify lower left", &p.specify_lower_left, CANOPY_ID_SPECIFY_LOWER_LEFT);
  c.llx = ui::add<ui::EditText>(advanced, "llx:", &p.llx);
  c.lly = ui::add<ui::EditText>(advanced, "lly:", &p.lly);
  c.llx->set_w(130);
  c.lly->set_w(130);
  ui::Listbox* format = ui::add<ui::Listbox>(parent, "output format:", &p.output_format);
  // Item i carries value i, matching output_formats and the output_format index.
  for (int i = 0; i < 9; i++) format->add_item(i, CanopyPanel::output_formats[i]);
  gui_add_run_buttons(parent, canopy_control_callback);
  // Applies the initial Enabled flags, since the widgets are not synced again until a control
  // fires.
  sync_canopy_controls();
  // Installs the plot polygons as this tool's map overlay and registers read_polygon_rings as the
  // front end's polygon file reader.
  gui_panels().tool_overlay = draw_polygonal_plots;
  gui_set_polygon_file_reader(read_polygon_rings);
}

void canopy_control_callback(int id)
{
  CanopyPanel& p = canopy_panel();
  // gui_tool_command returns TRUE for ids it handles, and the function then stops, so only the
  // panel's own ids reach the switch.
  if (gui_tool_command(p, id)) return;
  switch (id)
  {
  case CANOPY_ID_PLOT_BROWSE:
  {
    const char* extensions[] = {".shp", ".txt", nullptr};
    // The chosen file name goes into the plot file field, with only shp and txt offered.
    gui_open_browse_window(canopy_controls.plot_file, "browse for polygonal plot file ...", extensions);
    break;
  }
  default:
    // Order matters: control updates the flags, the sync applies them to the widgets, and
    // sync_live runs last.
    p.control(id);
    sync_canopy_controls();
    ui::Master::instance().sync_live();
    break;
  }
}

void draw_polygonal_plots()
{
  const std::string& name = canopy_panel().plot_file;
  if (name.empty()) return;
  // The file type is found as a .shp or .txt substring anywhere in the name, all lower or all
  // upper case; a mixed-case name such as .Shp gets the warning and draws nothing.
  const BOOL shp = name.find(".shp") != std::string::npos || name.find(".SHP") != std::string::npos;
  const BOOL txt = name.find(".txt") != std::string::npos || name.find(".TXT") != std::string::npos;
  if (!shp && !txt)
  {
    fprintf(stderr, "WARNING: polygon file '%s' has unknown extension ...\n", name.c_str());
    return;
  }
  std::vector<std::vector<std::pair<F64, F64>>> rings;
  // A file that fails to read draws nothing.
  if (!read_polygon_rings(name.c_str(), &rings)) return;
  gui_draw_rings(rings, TRUE);
}
