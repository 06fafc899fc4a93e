/*
 * Builds the front end's panels on the ui toolkit and routes their events. Every control created
 * here reports through panel_callback with a ControlId. The callback updates the frame's
 * composition, the projection or the map view, then refreshes the widgets from that state. The
 * widgets are kept in the file-level controls struct, and the controls are given pointers to live
 * variables, so after the state changes the code calls ui::Master::sync_live. gui_install_panels
 * hands the builders, the map callbacks and the delete key to the frame's hooks.
 */
#include "frontend/guipanels.hpp"

#include "frontend/guibrowse.hpp"
#include "frontend/guifrontend.hpp"
#include "frontend/guimap.hpp"
#include "frontend/ui/uiviewcontrols.hpp"
#include "frontend/ui/uiwidgets.hpp"
#include "frontend/ui/uiwindow.hpp"

#include <cstdio>

namespace
{
// The filter list boxes take consecutive ids from 10 and the transform ones from 31, so a list's
// index is its id minus the first id. Each panel's ADD button and entry list follow its lists,
// which is where build_entry_panel gives them their ids. Every filter id is under 20.
enum ControlId
{
  ID_FILTER_COORDINATES = 10,
  ID_FILTER_RETURNS = 11,
  ID_FILTER_VARIOUS = 12,
  ID_FILTER_ADD = 13,
  ID_FILTER_LIST = 14,
  ID_CLIP_TOGGLE = 20,
  ID_CLIP_PICK = 21,
  ID_CLIP_LOWER_LEFT = 22,
  ID_CLIP_SQUARE = 23,
  ID_CLIP_TILE_SIZE = 24,
  ID_TRANSFORM_COORDINATES = 31,
  ID_TRANSFORM_OTHER = 32,
  ID_TRANSFORM_ADD = 33,
  ID_TRANSFORM_LIST = 34,
  ID_PROJECTION_TYPE = 40,
  ID_VERTICAL_DATUM = 41,
  ID_FILE_LIST = 61,
  ID_VIEW_RESET = 62,
  ID_OVERLAY_FIRST = 997, // 997 to 999 shapefiles, 1000 PNG
  // controls the text gives no id; they only redraw the map
  ID_REDRAW = 5000
};

// One option panel (filter or transform) on the toolkit.
struct EntryControls
{
  // One list box per caption, in caption order; panel_callback indexes this by id minus the
  // panel's first id.
  std::vector<ui::Listbox*> lists;
  ui::EditText* value = nullptr;
  ui::Button* add = nullptr;
  ui::List* entries = nullptr;
};

// Pointers to the widgets that the refresh functions touch; each one stays null until its builder
// runs, which is why the refreshers check for null.
struct Controls
{
  ui::List* file_list = nullptr;
  ui::StaticText* selected_file = nullptr;
  std::vector<ui::StaticText*> header;
  EntryControls filter, transform;
  ui::Listbox *type = nullptr, *zone = nullptr, *units = nullptr, *datum = nullptr, *elevation_units = nullptr;
  ui::Listbox *vertical_datum = nullptr, *geoid = nullptr;
  ui::Checkbox* northern = nullptr;
  ui::EditText *false_easting = nullptr, *false_northing = nullptr, *center_long = nullptr, *nat_origin_lat = nullptr;
  ui::EditText *std_parallel_1 = nullptr, *std_parallel_2 = nullptr, *scale_factor = nullptr;
  ui::EditText* overlay[4] = {nullptr, nullptr, nullptr, nullptr};
  ui::Rotation* rotate = nullptr;
  ui::Translation *move = nullptr, *zoom = nullptr;
  ui::Button *pick = nullptr, *toggle = nullptr, *square = nullptr;
  ui::EditText *ll_x = nullptr, *ll_y = nullptr, *ur_x = nullptr, *ur_y = nullptr, *tile_size = nullptr;
};

// Shared by every function here; running a builder again overwrites the pointers of its panel.
Controls controls;

// Item ids are the entries' positions, and panel.marked becomes the current line.
void refill_entries(EntryControls& c, const GuiEntryPanel& panel)
{
  if (!c.entries) return;
  c.entries->delete_all();
  for (size_t i = 0; i < panel.entries.size(); i++) c.entries->add_item((int)i, panel.entries[i]);
  c.entries->set_current_item(panel.marked);
}

void sync_entry_panel(EntryControls& c, GuiEntryPanel& panel)
{
  // Stops at the shorter of the list boxes and the panel's choices.
  for (size_t i = 0; i < c.lists.size() && i < panel.choice.size(); i++) c.lists[i]->set_int_val(panel.choice[i]);
  gui_enable(c.value, panel.value_enabled);
  gui_enable(c.add, panel.add_enabled);
}

void sync_projection()
{
  GuiProjection& p = gui_panels().projection;
  // Does nothing until the projection roll-out is built; the other pointers are checked by
  // gui_enable.
  if (!controls.type) return;
  const GuiProjection::Enabled& e = p.enabled;
  gui_enable(controls.zone, e.zone);
  gui_enable(controls.northern, e.northern);
  gui_enable(controls.false_easting, e.false_easting);
  gui_enable(controls.false_northing, e.false_northing);
  gui_enable(controls.units, e.units);
  gui_enable(controls.center_long, e.center_long);
  gui_enable(controls.nat_origin_lat, e.nat_origin_lat);
  gui_enable(controls.std_parallel_1, e.std_parallel_1);
  gui_enable(controls.std_parallel_2, e.std_parallel_2);
  gui_enable(controls.scale_factor, e.scale_factor);
  gui_enable(controls.datum, e.datum);
  gui_enable(controls.elevation_units, e.elevation_units);
  gui_enable(controls.vertical_datum, e.vertical_datum);
  gui_enable(controls.geoid, e.geoid);
}

// overview and single keep separate arrays, so the rotate, move and zoom widgets must be pointed
// at the current state's arrays after each switch; otherwise they would keep editing the state
// that was current when they were built.
void bind_view_controls()
{
  GuiViewState& state = gui_panels().view.current();
  if (controls.rotate) controls.rotate->set_float_array_live(state.rotation);
  if (controls.move) controls.move->set_float_array_live(state.pan);
  if (controls.zoom) controls.zoom->set_float_array_live(&state.zoom);
}

void panel_callback(int id)
{
  GuiFrame& frame = gui_frame();
  GuiPanelState& fe = gui_panels();
  switch (id)
  {
  case ID_FILTER_COORDINATES:
  case ID_FILTER_RETURNS:
  case ID_FILTER_VARIOUS:
  case ID_TRANSFORM_COORDINATES:
  case ID_TRANSFORM_OTHER:
  {
    // Id 11 gives filter list 11 - 10 = 1, and id 32 gives transform list 32 - 31 = 1.
    const BOOL filter = id < 20;
    EntryControls& c = filter ? controls.filter : controls.transform;
    GuiEntryPanel& panel = filter ? frame.compose.filter : frame.compose.transform;
    const int list = id - (filter ? ID_FILTER_COORDINATES : ID_TRANSFORM_COORDINATES);
    panel.choose(list, c.lists[(size_t)list]->get_int_val());
    sync_entry_panel(c, panel);
    break;
  }
  case ID_FILTER_ADD:
  case ID_TRANSFORM_ADD:
  {
    const BOOL filter = id == ID_FILTER_ADD;
    EntryControls& c = filter ? controls.filter : controls.transform;
    GuiEntryPanel& panel = filter ? frame.compose.filter : frame.compose.transform;
    panel.add();
    refill_entries(c, panel);
    sync_entry_panel(c, panel);
    break;
  }
  case ID_FILTER_LIST:
  case ID_TRANSFORM_LIST:
  {
    const BOOL filter = id == ID_FILTER_LIST;
    EntryControls& c = filter ? controls.filter : controls.transform;
    GuiEntryPanel& panel = filter ? frame.compose.filter : frame.compose.transform;
    // The panel handles the clicked line, and the list is then rebuilt from whatever entries the
    // panel holds.
    panel.click(c.entries->get_current_item());
    refill_entries(c, panel);
    break;
  }
  case ID_PROJECTION_TYPE:
  {
    GuiProjection& p = fe.projection;
    if (p.type == GUI_PROJECTION_EPSG)
    {
      // The user's EPSG list is read before set_type receives it; the file is closed only when it
      // was opened.
      FILE* file = read_my_epsg_file(&frame.geoprojectionconverter);
      fe.my_epsg = parse_my_epsg_file(file);
      if (file) fclose(file);
    }
    p.set_type(p.type, &frame.geoprojectionconverter, fe.my_epsg);
    // The zone choices depend on the type, so the list box is refilled from zone_list and set to
    // p.zone.
    controls.zone->delete_all();
    for (const auto& item : p.zone_list) controls.zone->add_item(item.first, item.second);
    controls.zone->set_int_val(p.zone);
    sync_projection();
    // Makes the widgets show the live values as they now stand.
    ui::Master::instance().sync_live();
    break;
  }
  case ID_VERTICAL_DATUM:
    fe.projection.set_vertical_datum(fe.projection.vertical_datum);
    sync_projection();
    break;
  case ID_FILE_LIST:
  {
    // click_file ignores out of range lines. The view controls are rebound afterwards because
    // click_file may switch between the overview and single-file states.
    const int line = controls.file_list->get_current_item();
    fe.view.click_file(frame.files, line);
    gui_selection_changed();
    gui_redraw_map();
    break;
  }
  case ID_VIEW_RESET:
    // Only the current state is reset; rebinding and syncing make the widgets show it.
    fe.view.current().reset();
    bind_view_controls();
    ui::Master::instance().sync_live();
    gui_redraw_map();
    break;
  case ID_CLIP_PICK:
    // Each clip control lets GuiMapView update the box and its control flags, then
    // gui_clip_box_changed pushes the flags and the cursor to the widgets before the map is
    // redrawn.
    fe.view.pick_button(frame.compose.clip);
    gui_clip_box_changed();
    gui_redraw_map();
    break;
  case ID_CLIP_TOGGLE:
    fe.view.toggle_button(frame.compose.clip);
    gui_clip_box_changed();
    gui_redraw_map();
    break;
  case ID_CLIP_LOWER_LEFT:
    fe.view.lower_left_changed(frame.compose.clip);
    gui_clip_box_changed();
    gui_redraw_map();
    break;
  case ID_CLIP_SQUARE:
    fe.view.square_tile_button(frame.compose.clip);
    gui_clip_box_changed();
    gui_redraw_map();
    break;
  case ID_CLIP_TILE_SIZE:
    fe.view.tile_size_changed(frame.compose.clip);
    gui_clip_box_changed();
    gui_redraw_map();
    break;
  // id - ID_OVERLAY_FIRST is the overlay index; the first three buttons fill shapefile fields and
  // the fourth fills the PNG field.
  case ID_OVERLAY_FIRST:
  case ID_OVERLAY_FIRST + 1:
  case ID_OVERLAY_FIRST + 2:
  {
    // The extension list ends with nullptr.
    const char* extensions[] = {".shp", nullptr};
    gui_open_browse_window(controls.overlay[id - ID_OVERLAY_FIRST], "browse for shape file ...", extensions);
    break;
  }
  case ID_OVERLAY_FIRST + 3:
  {
    const char* extensions[] = {".png", nullptr};
    gui_open_browse_window(controls.overlay[3], "browse for PNG image ...", extensions);
    break;
  }
  // ID_REDRAW and any id without a case only redraw the map.
  default:
    gui_redraw_map();
    break;
  }
}

// Removes the selected file whatever the argument is.
void file_list_delete(int)
{
  GuiFrame& frame = gui_frame();
  frame.files.gui_remove_file(frame.lasreadopener, frame.files.selected);
  gui_selection_changed();
  gui_redraw_map();
}

// Item ids are the file indices, so the current item read under ID_FILE_LIST indexes files
// directly.
void rebuild_file_list()
{
  GuiFiles& files = gui_frame().files;
  if (!controls.file_list) return;
  controls.file_list->delete_all();
  for (I32 i = 0; i < files.count(); i++)
    controls.file_list->add_item(i, GuiFiles::gui_file_basename(files.files[(size_t)i].file_name.c_str()));
  controls.file_list->set_current_item(files.selected);
}

ui::Listbox* add_listbox(ui::Control* parent, const char* label, int* live, int id, const GuiListItems& items)
{
  ui::Listbox* box = ui::add<ui::Listbox>(parent, label, live, id, panel_callback);
  for (const auto& item : items) box->add_item(item.first, item.second);
  return box;
}

// Defaults to ID_REDRAW, so editing such a field redraws the map.
ui::EditText* add_double(ui::Control* parent, const char* label, double* live, int id = ID_REDRAW)
{
  return ui::add<ui::EditText>(parent, label, live, id, panel_callback);
}

void build_entry_panel(ui::Control* parent, const char* title, const std::vector<const char*>& captions, int first_id,
                       GuiEntryPanel& panel, EntryControls& c)
{
  // Resets c so that a rebuilt panel doesn't append to old lists.
  c = EntryControls();
  ui::Rollout* rollout = ui::add<ui::Rollout>(parent, title, false);
  rollout->set_w(195);
  for (size_t i = 0; i < captions.size(); i++)
  {
    ui::add<ui::StaticText>(rollout, captions[i]);
    // Each list box starts with an empty item of value 0 and then numbers the panel's names from
    // 1, so choice k shows names[k - 1].
    GuiListItems items = {{0, ""}};
    const auto& names = panel.lists[i].names;
    for (size_t k = 0; k < names.size(); k++) items.emplace_back((int)k + 1, names[k]);
    c.lists.push_back(add_listbox(rollout, "", &panel.choice[i], first_id + (int)i, items));
  }
  // Given id -1, which no case in panel_callback names.
  c.value = add_double(rollout, "number or value:", &panel.value, -1);
  // ADD takes the id after the last list and the entry list the one after that, matching the
  // ControlId layout.
  c.add = ui::add<ui::Button>(rollout, "ADD", first_id + (int)captions.size(), panel_callback);
  c.add->set_w(120);
  c.entries = ui::add<ui::List>(rollout, false, first_id + (int)captions.size() + 1, panel_callback);
  c.entries->set_w(177);
  c.entries->set_h(90);
  sync_entry_panel(c, panel);
}

void map_redraw(int)
{
  gui_redraw_map();
}
} // namespace

void gui_enable(ui::Control* control, BOOL on)
{
  if (control == nullptr) return;
  if (on)
    control->enable();
  else
    control->disable();
}

void gui_add_view_controls(ui::Control* parent, GuiToolPanel& panel, void (*callback)(int id))
{
  ui::add<ui::Button>(parent, "VIEW", GUI_ID_VIEW, callback);
  ui::EditText* points = ui::add<ui::EditText>(parent, "sample points:", &panel.sample_points);
  // The sample count is limited to 100000 to 20000000.
  points->set_int_limits(100000, 20000000);
  points->set_w(150);
  ui::add<ui::Separator>(parent);
}

void gui_add_run_buttons(ui::Control* parent, void (*callback)(int id))
{
  ui::Panel* run = ui::add<ui::Panel>(parent, "", ui::PANEL_NONE);
  ui::add<ui::Button>(run, "RUN32", GUI_ID_RUN32, callback);
  ui::add<ui::Column>(run, false);
  ui::add<ui::Button>(run, "RUN64", GUI_ID_RUN64, callback);
}

// Clears the last refusal, then composes the view command or a run command (64-bit only for
// GUI_ID_RUN64) and shows the start window; any other id returns FALSE before anything is shown.
BOOL gui_tool_command(const GuiToolPanel& panel, int id)
{
  GuiFrame& frame = gui_frame();
  frame.compose.refusal.clear();
  if (id == GUI_ID_VIEW)
    gui_set_command(panel.compose_view(frame.compose));
  else if (id == GUI_ID_RUN32 || id == GUI_ID_RUN64)
    gui_set_command(panel.compose_run(frame.compose, id == GUI_ID_RUN64, &gui_panels().projection, &frame.geoprojectionconverter));
  else
    return FALSE;
  gui_show_start_window();
  return TRUE;
}

GuiPanelState& gui_panels()
{
  // Created on first use and never deleted in this code, so the reference stays usable until the
  // process ends.
  static GuiPanelState* panels = new GuiPanelState();
  return *panels;
}

F32 gui_get_origin_x()
{
  return gui_frame().files.origin_x;
}

F32 gui_get_origin_y()
{
  return gui_frame().files.origin_y;
}

void gui_build_file_list(ui::Control* parent)
{
  controls.file_list = ui::add<ui::List>(parent, true, ID_FILE_LIST, panel_callback);
  controls.file_list->set_w(175);
  controls.file_list->set_h(120);
  controls.file_list->set_delete_callback(file_list_delete);
  rebuild_file_list();
}

void gui_build_option_rollouts(ui::Control* parent)
{
  GuiFrame& frame = gui_frame();
  build_entry_panel(parent, "filter ...", {"by coordinates:", "by classification or return:", "by various criteria:"},
                    ID_FILTER_COORDINATES, frame.compose.filter, controls.filter);
  build_entry_panel(parent, "transform ...", {"coordinates:", "other items:"}, ID_TRANSFORM_COORDINATES, frame.compose.transform,
                    controls.transform);

  GuiProjection& p = gui_panels().projection;
  ui::Rollout* rollout = ui::add<ui::Rollout>(parent, "projection ...", false);
  rollout->set_w(195);
  controls.type = add_listbox(rollout, "", &p.type, ID_PROJECTION_TYPE,
                              {{0, ""}, {1, "UTM"}, {2, "state plane NAD83"}, {3, "state plane NAD27"}, {4, "longitude latitude"},
                               {6, "lambert conic conformal"}, {7, "transverse mercator"}, {8, "EPSG code"}, {9, "ECEF"}});
  controls.zone = add_listbox(rollout, "zone / name: ", &p.zone, ID_REDRAW, {});
  controls.northern = ui::add<ui::Checkbox>(rollout, "northern hemisphere", &p.northern, ID_REDRAW, panel_callback);
  controls.false_easting = add_double(rollout, "false easting: ", &p.false_easting);
  controls.false_northing = add_double(rollout, "false northing: ", &p.false_northing);
  const GuiListItems units = {{0, "meter"}, {1, "feet"}, {2, "survey feet"}};
  controls.units = add_listbox(rollout, "units: ", &p.units, ID_REDRAW, units);
  controls.center_long = add_double(rollout, "center long: ", &p.center_long);
  controls.nat_origin_lat = add_double(rollout, "nat origin lat: ", &p.nat_origin_lat);
  controls.std_parallel_1 = add_double(rollout, "1st std parallel: ", &p.std_parallel_1);
  controls.std_parallel_2 = add_double(rollout, "2nd std parallel: ", &p.std_parallel_2);
  controls.scale_factor = add_double(rollout, "scale factor: ", &p.scale_factor);
  controls.datum = add_listbox(rollout, "datum: ", &p.datum, ID_REDRAW, GuiProjection::datum_items());
  controls.elevation_units = add_listbox(rollout, "elevation units: ", &p.elevation_units, ID_REDRAW, units);
  controls.vertical_datum = add_listbox(rollout, "vertical datum: ", &p.vertical_datum, ID_VERTICAL_DATUM, GuiProjection::vertical_datum_items());
  controls.geoid = add_listbox(rollout, "geoid: ", &p.geoid, ID_REDRAW, GuiProjection::geoid_items());
  sync_projection();
}

void gui_build_overlays_and_header(ui::Control* parent)
{
  GuiPanelState& fe = gui_panels();
  ui::Rollout* rollout = ui::add<ui::Rollout>(parent, "overlays ...", false);
  rollout->set_w(195);
  for (int i = 0; i < 4; i++)
  {
    ui::Panel* row = ui::add<ui::Panel>(rollout, "", ui::PANEL_NONE);
    ui::add<ui::Button>(row, "...", ID_OVERLAY_FIRST + i, panel_callback)->set_w(1);
    ui::add<ui::Column>(row, false);
    // The first three rows bind shp[i], and the fourth binds png.
    controls.overlay[i] = ui::add<ui::EditText>(row, i < 3 ? "shp:" : "png:", i < 3 ? &fe.shp[i] : &fe.png, ID_REDRAW, panel_callback);
    controls.overlay[i]->set_w(152);
  }
  ui::add<ui::Separator>(parent);
  const GuiHeaderTexts t = GuiHeaderTexts::at_creation();
  const std::vector<std::string> labels = {t.version, t.source, t.system_identifier, t.generating_software, t.points, t.type,
                                           t.x, t.y, t.z, t.compression, "", t.vlrs, t.global_encoding, t.header,
                                           t.returns[0], t.returns[1], t.returns[2], t.returns[3], t.returns[4], t.offsets,
                                           t.scales, "", t.projection, t.horizontal, t.vertical};
  controls.header.clear();
  // Indices 10 and 21 hold empty strings and become separators, so controls.header gets the
  // remaining 23 texts; gui_show_header_info lists the same texts in the same order without the
  // empty ones, and the two lists must stay aligned.
  for (size_t i = 0; i < labels.size(); i++)
  {
    // two separators between the groups of texts
    if (i == 10 || i == 21)
      ui::add<ui::Separator>(parent);
    else
      controls.header.push_back(ui::add<ui::StaticText>(parent, labels[i]));
  }
}

void gui_build_view_and_clip(ui::Control* parent)
{
  GuiPanelState& fe = gui_panels();
  ui::Panel* view = ui::add<ui::Panel>(parent, "", ui::PANEL_EMBOSSED);
  ui::add<ui::Button>(view, "Reset", ID_VIEW_RESET, panel_callback);
  ui::add<ui::Column>(view, false);
  // The rotate, move and zoom widgets start on the state that is current at build time;
  // bind_view_controls moves them later.
  controls.rotate = ui::add<ui::Rotation>(view, "Rotate", fe.view.current().rotation, ID_REDRAW, map_redraw);
  controls.rotate->set_spin(1.0f);
  ui::add<ui::Column>(view, false);
  controls.move = ui::add<ui::Translation>(view, "Move", ui::TRANSLATION_XY, fe.view.current().pan, ID_REDRAW, map_redraw);
  controls.move->set_speed(0.005f);
  ui::add<ui::Column>(view, false);
  controls.zoom = ui::add<ui::Translation>(view, "Zoom", ui::TRANSLATION_Z, &fe.view.current().zoom, ID_REDRAW, map_redraw);
  controls.zoom->set_speed(0.005f);
  ui::add<ui::Column>(parent, false);

  GuiClipBox& clip = gui_frame().compose.clip;
  ui::Panel* panel = ui::add<ui::Panel>(parent, "clip input", ui::PANEL_EMBOSSED);
  controls.pick = ui::add<ui::Button>(panel, "pick", ID_CLIP_PICK, panel_callback);
  controls.pick->set_w(60);
  controls.toggle = ui::add<ui::Button>(panel, "disable", ID_CLIP_TOGGLE, panel_callback);
  controls.toggle->set_w(60);
  ui::add<ui::Column>(panel, false);
  // Editing the lower left corner goes through lower_left_changed, while the upper right fields
  // only redraw the map.
  controls.ll_x = ui::add<ui::EditText>(panel, "lower left x:", &clip.ll_x, ID_CLIP_LOWER_LEFT, panel_callback);
  controls.ll_y = ui::add<ui::EditText>(panel, "lower left y:", &clip.ll_y, ID_CLIP_LOWER_LEFT, panel_callback);
  controls.ll_x->set_w(150);
  controls.ll_y->set_w(150);
  ui::add<ui::Column>(panel, false);
  controls.ur_x = ui::add<ui::EditText>(panel, "upper right x:", &clip.ur_x, ID_REDRAW, panel_callback);
  controls.ur_y = ui::add<ui::EditText>(panel, "upper right y:", &clip.ur_y, ID_REDRAW, panel_callback);
  controls.ur_x->set_w(160);
  controls.ur_y->set_w(160);
  ui::add<ui::Column>(panel, false);
  controls.square = ui::add<ui::Button>(panel, "use square tile", ID_CLIP_SQUARE, panel_callback);
  controls.square->set_w(115);
  controls.tile_size = ui::add<ui::EditText>(panel, "tile size:", &clip.tile_size, ID_CLIP_TILE_SIZE, panel_callback);
  // The tile size is limited to 0 to 10000000.
  controls.tile_size->set_float_limits(0.0, 10000000.0);
  controls.tile_size->set_w(115);
  // Sets the initial enabled states and the toggle label from the map view's flags.
  gui_clip_box_changed();
}

void gui_build_selected_file_text(ui::Control* parent)
{
  controls.selected_file = ui::add<ui::StaticText>(parent, GuiHeaderTexts::at_creation().file);
}

void gui_show_header_info()
{
  const GuiHeaderTexts t = gui_frame().files.header_texts();
  if (controls.selected_file) controls.selected_file->set_text(t.file);
  const std::vector<std::string> texts = {t.version, t.source, t.system_identifier, t.generating_software, t.points, t.type,
                                          t.x, t.y, t.z, t.compression, t.vlrs, t.global_encoding, t.header,
                                          t.returns[0], t.returns[1], t.returns[2], t.returns[3], t.returns[4], t.offsets,
                                          t.scales, t.projection, t.horizontal, t.vertical};
  // Stops at the shorter list, so this changes only the selected file text until the header texts
  // are built.
  for (size_t i = 0; i < controls.header.size() && i < texts.size(); i++) controls.header[i]->set_text(texts[i]);
}

void gui_selection_changed()
{
  rebuild_file_list();
  gui_show_header_info();
  // Rebinds before syncing so that the widgets show the state that is current now.
  bind_view_controls();
  ui::Master::instance().sync_live();
}

void gui_clip_box_changed()
{
  GuiPanelState& fe = gui_panels();
  const GuiMapView::ClipControls& c = fe.view.controls;
  gui_enable(controls.toggle, c.toggle);
  // The label follows toggle_says_enable even when the toggle is disabled.
  if (controls.toggle) controls.toggle->set_name(c.toggle_says_enable ? "enable" : "disable");
  gui_enable(controls.ll_x, c.lower_left);
  gui_enable(controls.ll_y, c.lower_left);
  gui_enable(controls.ur_x, c.upper_right);
  gui_enable(controls.ur_y, c.upper_right);
  gui_enable(controls.square, c.square_tile);
  gui_enable(controls.tile_size, c.tile_size);
  ui::Master& master = ui::Master::instance();
  master.set_cursor(fe.view.crosshair ? ui::CURSOR_CROSSHAIR : ui::CURSOR_INHERIT);
  master.sync_live();
}

I32 gui_load_input_files()
{
  GuiFrame& frame = gui_frame();
  // The composition is pointed at the file list and the opener before loading; a negative
  // skip_lines is passed as 0.
  frame.compose.files = &frame.files;
  frame.compose.opener = frame.lasreadopener;
  const GuiState& c = frame.compose;
  const I32 added = frame.files.load_input_files(frame.lasreadopener, &frame.geoprojectionconverter, c.parse_string.c_str(),
                                                 c.skip_lines > 0 ? (U32)c.skip_lines : 0);
  // The selection widgets are refreshed only when files were added, but the map is redrawn either
  // way.
  if (added) gui_selection_changed();
  gui_redraw_map();
  return added;
}

void gui_delete_key()
{
  GuiFrame& frame = gui_frame();
  // remove_files_in_clip_box also switches the box off, so the clip widgets are refreshed before
  // the selection ones.
  if (frame.compose.clip.active)
  {
    gui_panels().view.remove_files_in_clip_box(frame.compose.clip, frame.files, frame.lasreadopener);
    gui_clip_box_changed();
  }
  else
  {
    frame.files.gui_remove_file(frame.lasreadopener, frame.files.selected);
  }
  gui_selection_changed();
  gui_redraw_map();
}

namespace
{
void load_files_hook()
{
  gui_load_input_files();
}

void build_left_top(ui::Control* parent)
{
  gui_build_file_list(parent);
}

void build_left_bottom(ui::Control* parent)
{
  gui_build_option_rollouts(parent);
  gui_build_overlays_and_header(parent);
}

void build_bottom(ui::Control* parent)
{
  gui_build_view_and_clip(parent);
  ui::add<ui::Column>(parent, false);
  gui_build_selected_file_text(parent);
}

std::vector<std::string> loaded_file_names()
{
  std::vector<std::string> names;
  for (const LASfile& f : gui_frame().files.files) names.push_back(f.file_name);
  return names;
}

std::string selected_file_name()
{
  const LASfile* f = gui_frame().files.selected_file();
  return f ? f->file_name : std::string();
}

// Unlike loaded_file_names, keeps only the files whose listed flag is set.
std::vector<std::string> listed_file_names()
{
  std::vector<std::string> names;
  for (const LASfile& f : gui_frame().files.files)
    if (f.listed) names.push_back(f.file_name);
  return names;
}
} // namespace

// Every hook points at a function defined or included here, so the frame needs no other wiring for
// the panels.
void gui_install_panels()
{
  GuiHooks& hooks = gui_frame().hooks;
  hooks.load_files = load_files_hook;
  hooks.build_left_top = build_left_top;
  hooks.build_left_bottom = build_left_bottom;
  hooks.build_bottom = build_bottom;
  hooks.display = gui_display;
  hooks.reshape = gui_reshape;
  hooks.mouse = gui_mouse;
  hooks.motion = gui_motion;
  hooks.loaded_file_names = loaded_file_names;
  hooks.selected_file_name = selected_file_name;
  hooks.listed_file_names = listed_file_names;
  hooks.delete_key = gui_delete_key;
}
