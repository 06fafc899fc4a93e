/*
 * Turns the drape tool's panel settings into a drapehue command line and builds the window
 * controls that edit them. One shared DrapePanel, reached through drape_panel, holds the settings;
 * the toolkit widgets write to its fields directly. set_mode normalises the mode and works out
 * which controls apply to it, sync_drape_controls enables the matching widgets, and compose_run
 * reads the fields to build the arguments. build_color_panel must run before the callback, because
 * the callback and sync_drape_controls use the widget pointers it stores.
 */
#include "tools/drapehue/drapegui.hpp"

#include "frontend/guibrowse.hpp"
#include "frontend/guifrontend.hpp"
#include "frontend/guimap.hpp"
#include "frontend/guipanels.hpp"
#include "frontend/guiprojection.hpp"
#include "frontend/ui/uiwidgets.hpp"
#include "frontend/ui/uiwindow.hpp"
#include "toolsupport/polygonrings.hpp"

// The list item ids and compose_run both index this table by mode value, so its order must follow
// the MODE_ constants.
const char* const DrapePanel::modes[8] = {"rgb", "nir", "rgbnir", "grey", "red", "green", "blue", "classify_as"};
const char* const DrapePanel::pixel_colours[4] = {"black", "non_black", "white", "non_white"};
// Entry 0 is the empty choice and produces no argument; compose_run emits only indices 1 to 8.
const char* const DrapePanel::ignore_option_names[9] = {"",           "ignore_synthetic",     "ignore_withheld",
                                                        "ignore_keypoint", "ignore_overlap", "ignore_first",
                                                        "ignore_first_of_many", "ignore_last", "ignore_last_of_many"};
// compose_run uses index 1 ("tnx") when output_format is out of range.
const char* const DrapePanel::output_formats[4] = {"las", "tnx", "bin", "txt"};

void DrapePanel::set_mode(I32 new_mode)
{
  // Any value outside MODE_RGB to MODE_CLASSIFY_AS falls back to MODE_RGB rather than being
  // rejected.
  mode = (new_mode >= MODE_RGB && new_mode <= MODE_CLASSIFY_AS) ? new_mode : MODE_RGB;
  // Clearing every flag first means that only the flags set for the chosen mode stay on, so RGB
  // mode ends with all of them off.
  enabled = Enabled();
  switch (mode)
  {
  case MODE_NIR:
    enabled.band = enabled.store_into_intensity = TRUE;
    break;
  case MODE_RGBNIR:
    enabled.store_into_intensity = TRUE;
    break;
  case MODE_GREY:
  case MODE_RED:
  case MODE_GREEN:
  case MODE_BLUE:
    enabled.band = TRUE;
    break;
  case MODE_CLASSIFY_AS:
    enabled.classify_code = enabled.pixel_colour = TRUE;
    break;
  default:
    break;
  }
}

// Appends arguments in a fixed order: shared input and filter options, ignored points, mode
// arguments, image, then output and projection.
GuiCommand DrapePanel::compose_run(GuiState& state, BOOL cpu64, const GuiProjection* projection,
                                   const GeoProjectionConverter* converter) const
{
  GuiCommand command = {"drapehue"};
  if (cpu64) command.push_back("-cpu64");
  gui_append_verbose(state, command);
  gui_append_input(state, command, FALSE, TRUE);
  gui_append_filter_transform_clip(state, command, TRUE, TRUE, TRUE);
  // 1. and 2. points to ignore
  BOOL any_class = FALSE;
  // List index 0 means no class, so at least one entry in 1 to 19 is needed before -ignore_class
  // is written.
  for (I32 c : ignored_classes) any_class = any_class || (c > 0 && c < 20);
  if (any_class)
  {
    command.push_back("-ignore_class");
    for (I32 c : ignored_classes)
      if (c > 0 && c < 20) command.push_back(std::to_string(c - 1));
  }
  for (I32 o : ignore_options)
    if (o > 0 && o < 9) command.push_back(std::string("-") + ignore_option_names[o]);
  // 3. the mode with the fields it uses
  const I32 m = (mode >= MODE_RGB && mode <= MODE_CLASSIFY_AS) ? mode : MODE_RGB;
  // The mode is clamped again here, so a command can be built even if set_mode was never called.
  if (m == MODE_CLASSIFY_AS)
  {
    command.push_back("-classify_as");
    command.push_back(std::to_string(classify_code));
    // A pixel_colour of 2 gives -classify_white; out-of-range values give -classify_black.
    command.push_back(std::string("-classify_") + pixel_colours[(pixel_colour >= 0 && pixel_colour < 4) ? pixel_colour : 0]);
  }
  else if (m != MODE_RGB)
  {
    // the near infrared stored into the intensity targets the intensity
    // instead of the nir channel (the tool refuses both target fields)
    if (m == MODE_NIR && store_into_intensity)
    {
      command.push_back("-intensity");
    }
    else
    {
      command.push_back(std::string("-") + modes[m]);
      if (m == MODE_RGBNIR && store_into_intensity) command.push_back("-intensity");
    }
    // RGBNIR never writes a band; a band of 0 writes nothing in any mode.
    if (m != MODE_RGBNIR && band != 0)
    {
      command.push_back("-band");
      command.push_back(std::to_string(band));
    }
  }
  // 4. and 5.
  if (!image_name.empty())
  {
    command.push_back("-image");
    command.push_back(image_name);
  }
  // The image must already be in the command before the output arguments are appended.
  gui_append_output(state, command, output_formats[(output_format >= 0 && output_format < 4) ? output_format : 1], FALSE, FALSE);
  if (projection) projection->gui_append_projection(converter, command);
  return command;
}

// ---- the panel on the window toolkit ----

namespace
{
// Holds the widgets whose enabled state depends on the mode; build_color_panel fills these
// pointers and sync_drape_controls reads them.
struct DrapeControls
{
  ui::EditText* image = nullptr;
  ui::EditText* band = nullptr;
  ui::Checkbox* store_into_intensity = nullptr;
  ui::EditText* classify_code = nullptr;
  ui::Listbox* pixel_colour = nullptr;
};
DrapeControls drape_controls;

void sync_drape_controls()
{
  // Reads the enabled flags that set_mode last computed, so set_mode has to run first.
  const DrapePanel::Enabled& e = drape_panel().enabled;
  gui_enable(drape_controls.band, e.band);
  gui_enable(drape_controls.store_into_intensity, e.store_into_intensity);
  gui_enable(drape_controls.classify_code, e.classify_code);
  gui_enable(drape_controls.pixel_colour, e.pixel_colour);
}
} // namespace

DrapePanel& drape_panel()
{
  // Creates the single panel on the first call; later calls return that same object.
  static DrapePanel* panel = new DrapePanel();
  return *panel;
}

void build_color_panel(ui::Control* parent)
{
  // Index 0 is the empty choice; index i shows class i-1 with its code, which is the offset
  // compose_run undoes.
  static const char* const classes[20] = {"", "never classified (0)", "unclassified (1)", "ground (2)", "low vegetation (3)",
                                          "mid vegetation (4)", "high vegetation (5)", "building (6)", "noise (7)",
                                          "keypoint(8)", "water (9)", "rail (10)", "road surface (11)", "overlap (12)",
                                          "wire guard (13)", "wire conductor (14)", "tower (15)", "wire connector (16)",
                                          "bridge deck (17)", "high noise (18)"};
  DrapePanel& p = drape_panel();
  DrapeControls& c = drape_controls;
  gui_add_view_controls(parent, p, color_control_callback);
  ui::Panel* image = ui::add<ui::Panel>(parent, "", ui::PANEL_NONE);
  c.image = ui::add<ui::EditText>(image, "image:", &p.image_name);
  c.image->set_w(118);
  ui::add<ui::Column>(image, false);
  ui::add<ui::Button>(image, "...", DRAPE_ID_IMAGE_BROWSE, color_control_callback)->set_w(1);
  ui::add<ui::Separator>(parent);
  ui::Listbox* mode = ui::add<ui::Listbox>(parent, "mode:", &p.mode, DRAPE_ID_MODE, color_control_callback);
  for (int i = 0; i < 8; i++) mode->add_item(i, DrapePanel::modes[i]);
  c.band = ui::add<ui::EditText>(parent, "use band number:", &p.band);
  c.band->set_w(80);
  c.store_into_intensity = ui::add<ui::Checkbox>(parent, "store into intensity", &p.store_into_intensity);
  c.classify_code = ui::add<ui::EditText>(parent, "classify as code:", &p.classify_code);
  c.classify_code->set_w(80);
  c.pixel_colour = ui::add<ui::Listbox>(parent, "pixel color:", &p.pixel_colour);
  for (int i = 0; i < 4; i++) c.pixel_colour->add_item(i, DrapePanel::pixel_colours[i]);
  ui::add<ui::Separator>(parent);
  ui::Rollout* ignore = ui::add<ui::Rollout>(parent, "ignore points ...", false);
  ignore->set_w(148);
  for (int k = 0; k < 4; k++)
  {
    // Four independent class choices, each bound to one slot of ignored_classes.
    ui::Listbox* box = ui::add<ui::Listbox>(ignore, "", &p.ignored_classes[k]);
    box->set_w(120);
    for (int i = 0; i < 20; i++) box->add_item(i, classes[i]);
  }
  ui::add<ui::Separator>(ignore);
  for (int k = 0; k < 2; k++)
  {
    ui::Listbox* box = ui::add<ui::Listbox>(ignore, "", &p.ignore_options[k]);
    box->set_w(120);
    for (int i = 0; i < 9; i++) box->add_item(i, DrapePanel::ignore_option_names[i]);
  }
  ui::add<ui::Separator>(parent);
  ui::Listbox* format = ui::add<ui::Listbox>(parent, "output format:", &p.output_format);
  for (int i = 0; i < 4; i++) format->add_item(i, DrapePanel::output_formats[i]);
  gui_add_run_buttons(parent, color_control_callback);
  // Passing the stored mode back through set_mode clamps it and computes the enabled flags before
  // the widgets are first synced.
  p.set_mode(p.mode);
  sync_drape_controls();
  gui_set_polygon_file_reader(read_polygon_rings);
}

void color_control_callback(int id)
{
  DrapePanel& p = drape_panel();
  // Shared tool ids are handled first; when gui_tool_command consumes the id, nothing below runs.
  if (gui_tool_command(p, id)) return;
  switch (id)
  {
  case DRAPE_ID_MODE:
    // The listbox has already written the new value into p.mode, so re-applying it recomputes the
    // flags before the controls and map refresh.
    p.set_mode(p.mode);
    sync_drape_controls();
    gui_redraw_map();
    break;
  case DRAPE_ID_IMAGE_BROWSE:
  {
    // The null entry ends the extension list.
    const char* extensions[] = {".tif", ".png", nullptr};
    gui_open_browse_window(drape_controls.image, "browse for TIFF image file ...", extensions);
    break;
  }
  default:
    break;
  }
}
