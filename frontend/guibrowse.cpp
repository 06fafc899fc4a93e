// File browsers and input panels of the window front end.
#include "frontend/guibrowse.hpp"
#include "frontend/guifrontend.hpp"

#include "input/lasreadopener.hpp"
#include "platform/fileidentity.hpp"
#include "platform/platform.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Heap-allocated state shared by every function here through this pointer; gui_reset_browse_state
// replaces it with a fresh default object.
GuiBrowseState* browse = new GuiBrowseState();

std::string current_directory()
{
  char buffer[4096];
  // A folder whose name does not fit the 4096-byte buffer, or any other getcwd failure, gives "."
  // instead of a full name.
  return getcwd(buffer, sizeof(buffer)) ? std::string(buffer) : std::string(".");
}

std::string upper(const std::string& text)
{
  std::string out = text;
  // The cast to unsigned char keeps toupper defined for bytes above 127; ".las" becomes ".LAS".
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

// The extensions a browse window offers.
bool browsable(const std::string& extension)
{
  // A checked slot whose extension is not in this list adds nothing to the filter.
  static const char* known[] = {".las", ".tnx", ".bin", ".shp", ".qi", ".bil", ".txt", ".pts", ".xyz", ".asc", ".csv", ".tif", ".png"};
  for (const char* k : known)
    if (extension == k) return true;
  return false;
}

void add_browse_filter()
{
  // Rebuilt from scratch on each call from the checked slots, each extension in its given form and
  // in upper case, so ".las" admits both ".las" and ".LAS".
  ui::ExtensionFilter& filter = browse->window_browser->filter();
  filter.clear();
  for (const GuiBrowseState::Slot& slot : browse->slots)
  {
    if (!slot.checked || !browsable(slot.extension)) continue;
    filter.add(slot.extension);
    filter.add(upper(slot.extension));
  }
}

void close_browse_window(bool restore_directory)
{
  GuiFrame& s = gui_frame();
  // The folder is restored before the window goes, and a failure only warns. Clearing the window,
  // browser and target afterwards makes gui_browse_callback ignore later ids, and clearing the
  // slots drops the integers the check boxes pointed into.
  if (restore_directory && !browse->remembered_directory.empty() && !platform::enter_folder(browse->remembered_directory))
    fprintf(stderr, "WARNING: cannot change back to directory '%s'\n", browse->remembered_directory.c_str());
  if (s.browse_window) ui::Master::instance().close(s.browse_window);
  s.browse_window = nullptr;
  browse->window_browser = nullptr;
  browse->target = nullptr;
  browse->slots.clear();
}

void browse_window_closed()
{
  // Closed by the window manager: as CLOSE.
  gui_frame().browse_window = nullptr;
  close_browse_window(true);
}

bool open_checks(ui::EditText* target, const char* what)
{
  // Only one browse window at a time, and it needs a text field to write its answer into; either
  // failure prints a message and changes nothing.
  if (gui_frame().browse_window)
  {
    fprintf(stderr, "WARNING: complete or cancel current BROWSE window first ...\n");
    return false;
  }
  if (!target)
  {
    fprintf(stderr, "ERROR: no place to store browsed %s ...\n", what);
    return false;
  }
  return true;
}

ui::Window* open_window(ui::EditText* target, const char* title)
{
  GuiFrame& s = gui_frame();
  // the full name whatever its length, so that CLOSE returns there
  browse->remembered_directory = platform::current_folder();
  // An empty folder name falls back to ".", so the remembered directory is never empty.
  if (browse->remembered_directory.empty()) browse->remembered_directory = ".";
  browse->target = target;
  // browse_directory is filled only when empty, so a folder typed in one browse window stays for
  // the next.
  if (browse->browse_directory.empty()) browse->browse_directory = browse->remembered_directory;
  s.browse_window = ui::Master::instance().create_window(title ? title : "", 50, 150);
  s.browse_window->set_close_callback(browse_window_closed);
  // Files chosen in this browser arrive at gui_browse_callback as GUI_ID_BROWSE_FILE.
  browse->window_browser = ui::add<ui::FileBrowser>(s.browse_window, GUI_ID_BROWSE_FILE, gui_browse_callback);
  browse->window_browser->set_w(300);
  browse->window_browser->set_h(300);
  return s.browse_window;
}

// A text field with a button on its right.
void field_with_button(ui::Control* parent, const char* label, std::string* text, int field_width, const char* button,
                       int id, ui::Callback callback)
{
  ui::Panel* row = ui::add<ui::Panel>(parent, "", ui::PANEL_NONE);
  // The field edits *text directly, so that string must outlive the row; the button reports id to
  // callback.
  ui::add<ui::EditText>(row, label, text)->set_w(field_width);
  ui::add<ui::Column>(row, false);
  ui::add<ui::Button>(row, button, id, callback)->set_w(38);
}

// Check boxes side by side.
void checkbox_row(ui::Control* parent, const std::vector<std::pair<const char*, int*>>& boxes, int id, ui::Callback callback)
{
  ui::Panel* row = ui::add<ui::Panel>(parent, "", ui::PANEL_NONE);
  for (size_t i = 0; i < boxes.size(); i++)
  {
    // A Column goes between neighbouring boxes, none before the first; each box writes its int and
    // reports id.
    if (i) ui::add<ui::Column>(row, false);
    ui::add<ui::Checkbox>(row, boxes[i].first, boxes[i].second, id, callback);
  }
}

void go(const std::string& directory, ui::FileBrowser* browser)
{
  if (directory.empty()) return;
  // An empty directory is ignored, and a failed change only warns.
  if (!browser->change_directory(directory)) fprintf(stderr, "WARNING: cannot change to directory '%s'\n", directory.c_str());
}

// Adds files to the inputs, each unless the list holds it already under
// whatever name (a name relative to the start folder, another spelling, a
// link): the identity of the file decides, as for the outputs of a run.
void add_inputs(const std::vector<std::string>& names)
{
  GuiFrame& s = gui_frame();
  // Nothing is added while no opener exists.
  if (!s.lasreadopener) return;
  LASreadOpener& opener = *s.lasreadopener;
  platform::FileIdentitySet listed;
  // Names already in the opener are made full against the start directory before their identities
  // are taken, so a relative name there matches the same file given here in full.
  for (U32 i = 0; i < opener.get_file_name_count(); i++) listed.add(s.compose.full_file_name(opener.get_file_name(i)).c_str());
  for (const std::string& name : names)
  {
    if (!listed.find(name.c_str()).empty()) continue;
    opener.add_file_name(name.c_str(), TRUE);
    // Each new name joins the set too, so a file given twice in names, or under two spellings, is
    // added once.
    listed.add(name.c_str());
  }
  // The load_files hook, when set, and the redraw run even when nothing was added.
  if (s.hooks.load_files) s.hooks.load_files();
  gui_redisplay();
}

// The files that "add" takes for the typed text: the typed text names a file
// in the current folder, or is a pattern matched there (a text that begins
// with '/' stands for itself). The folder is taken as it is named, so that
// '[', ']', '*' or '?' in its name match nothing but themselves: only the
// typed text is a pattern.
std::vector<std::string> typed_inputs(const std::string& typed)
{
  // typed must not be empty, since its first byte is read; GUI_ID_BROWSE_WILDCARD calls only with
  // non-empty text. In /data, "a.las" that exists as a file gives {"/data/a.las"}, while "*.las"
  // expands the escaped "/data/" followed by "*.las".
  const std::string folder = (typed[0] == '/') ? std::string() : current_directory() + "/";
  const std::string named = folder + typed;
  // A directory of the typed name is not taken as a file and goes to wildcard expansion.
  if (platform::file_exists(named.c_str()) && !platform::is_directory(named.c_str())) return {named};
  return platform::expand_wildcards(platform::escaped_wildcards(folder) + typed);
}
} // namespace

GuiBrowseState& gui_browse_state() { return *browse; }

void gui_reset_browse_state()
{
  delete browse;
  // Every flag, text and pointer returns to its initial value.
  browse = new GuiBrowseState();
}

std::vector<std::string> gui_custom_extensions(const std::string& text)
{
  // Reads from each '.' up to the next, keeping at most four bytes of each piece: ".PTS.csv" gives
  // ".PTS" and ".csv", ".toolong" gives ".too", and text not beginning with '.' gives nothing.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size() && text[i] == '.')
  {
    size_t end = text.find('.', i + 1);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(i, std::min<size_t>(end - i, 4)));
    i = end;
  }
  return out;
}

void gui_update_input_filter()
{
  // Does nothing until gui_build_browse_rollout has made the main browser.
  if (!browse->browser) return;
  ui::ExtensionFilter& filter = browse->browser->filter();
  filter.clear();
  const std::pair<int, const char*> formats[] = {{browse->las, ".las"}, {browse->tnx, ".tnx"}, {browse->bin, ".bin"},
                                                  {browse->ply, ".ply"}, {browse->asc, ".asc"}, {browse->bil, ".bil"},
                                                  {browse->dtm, ".dtm"}, {browse->txt, ".txt"}, {browse->pts, ".pts"},
                                                  {browse->xyz, ".xyz"}};
  // Each enabled format is added as given and in upper case; the custom extensions below are added
  // only as typed.
  for (const auto& format : formats)
  {
    if (!format.first) continue;
    filter.add(format.second);
    filter.add(upper(format.second));
  }
  // The extensions field is editable only while "custom" is checked; its text is kept when it is
  // not.
  if (browse->custom)
  {
    if (browse->extensions_field) browse->extensions_field->enable();
    for (const std::string& e : gui_custom_extensions(browse->custom_extensions)) filter.add(e);
  }
  else if (browse->extensions_field)
    browse->extensions_field->disable();
}

void gui_build_browse_rollout(ui::Control* parent)
{
  GuiBrowseState& b = *browse;
  // The main directory text defaults to the folder current at the first build.
  if (b.directory.empty()) b.directory = current_directory();
  ui::Rollout* rollout = ui::add<ui::Rollout>(parent, "browse ...", false);
  rollout->set_w(195);
  // Files chosen here go to gui_input_callback, which adds them to the inputs; the browse windows
  // use gui_browse_callback instead.
  b.browser = ui::add<ui::FileBrowser>(rollout, GUI_ID_BROWSE_FILE, gui_input_callback);
  b.browser->set_w(157);
  b.browser->set_h(129);
  field_with_button(rollout, "wildcard:", &b.wildcard, 131, "add", GUI_ID_BROWSE_WILDCARD, gui_input_callback);
  field_with_button(rollout, "directory:", &b.directory, 131, "go", GUI_ID_BROWSE_DIRECTORY, gui_input_callback);
  checkbox_row(rollout, {{".las", &b.las}, {".tnx", &b.tnx}, {".ply", &b.ply}}, GUI_ID_BROWSE_EXTENSIONS, gui_input_callback);
  checkbox_row(rollout, {{".asc", &b.asc}, {".bil", &b.bil}, {".dtm", &b.dtm}}, GUI_ID_BROWSE_EXTENSIONS, gui_input_callback);
  ui::Rollout* ascii = ui::add<ui::Rollout>(rollout, "ASCII files ...", false);
  ascii->set_w(177);
  checkbox_row(ascii, {{".txt", &b.txt}, {".pts", &b.pts}, {".xyz", &b.xyz}, {"custom", &b.custom}}, GUI_ID_BROWSE_EXTENSIONS, gui_input_callback);
  b.extensions_field = ui::add<ui::EditText>(ascii, "extensions:", &b.custom_extensions, GUI_ID_BROWSE_EXTENSIONS, gui_input_callback);
  b.extensions_field->set_w(158);
  GuiState& compose = gui_frame().compose;
  ui::add<ui::EditText>(ascii, "parse string:", &compose.parse_string, GUI_ID_BROWSE_PARSE_STRING, gui_input_callback)->set_w(120);
  ui::EditText* skip = ui::add<ui::EditText>(ascii, "skip n lines:", &compose.skip_lines, GUI_ID_BROWSE_SKIP_LINES, gui_input_callback);
  skip->set_w(120);
  // The field accepts 0 to INT_MAX, so the value later cast to U32 for the opener is not negative.
  skip->set_int_limits(0, 2147483647);
  ui::add<ui::Checkbox>(ascii, "scan & populate header", &b.populate_header, GUI_ID_BROWSE_POPULATE, gui_input_callback);
  // The filter is set before the first listing, so the browser shows only enabled formats from the
  // start.
  gui_update_input_filter();
  b.browser->list_directory();
}

void gui_input_callback(int id)
{
  GuiBrowseState& b = *browse;
  GuiFrame& s = gui_frame();
  switch (id)
  {
  // The chosen file is named in full by joining it to the process's current folder.
  case GUI_ID_BROWSE_FILE: add_inputs({current_directory() + "/" + b.browser->get_file()}); break;
  case GUI_ID_BROWSE_WILDCARD:
    if (!b.wildcard.empty()) add_inputs(typed_inputs(b.wildcard));
    break;
  case GUI_ID_BROWSE_DIRECTORY: go(b.directory, b.browser); break;
  case GUI_ID_BROWSE_EXTENSIONS:
    gui_update_input_filter();
    b.browser->list_directory();
    // After a browse window has changed folder, the main browser goes back to the directory typed
    // in its own field.
    if (b.browse_changed_directory) go(b.directory, b.browser);
    break;
  case GUI_ID_BROWSE_PARSE_STRING:
    if (s.lasreadopener) s.lasreadopener->set_parse_string(s.compose.parse_string.c_str());
    break;
  case GUI_ID_BROWSE_SKIP_LINES:
    if (s.lasreadopener) s.lasreadopener->set_skip_lines(static_cast<U32>(s.compose.skip_lines));
    break;
  case GUI_ID_BROWSE_POPULATE:
    if (s.lasreadopener) s.lasreadopener->set_populate_header(b.populate_header);
    break;
  default: break;
  }
  // Every id, handled or not, ends with a sync of the live controls.
  ui::Master::instance().sync_live();
}

void gui_open_browse_window(ui::EditText* target, const char* title, const char* extensions[])
{
  if (!open_checks(target, "file")) return;
  ui::Window* window = open_window(target, title);
  browse->slots.clear();
  // extensions is a null-terminated array, and NULL gives no slots; every slot starts checked. All
  // slots are pushed before any check box takes the address of its checked field, so the vector
  // does not move under them.
  for (int i = 0; extensions && extensions[i]; i++) browse->slots.push_back(GuiBrowseState::Slot{extensions[i], 1});
  add_browse_filter();
  ui::Panel* row = nullptr;
  for (size_t i = 0; i < browse->slots.size(); i++)
  {
    // Five check boxes to a row; box i reports GUI_ID_BROWSE_FILTER + i, which gui_browse_callback
    // treats as a filter change.
    if (i % 5 == 0) row = ui::add<ui::Panel>(window, "", ui::PANEL_NONE);
    else ui::add<ui::Column>(row, false);
    ui::add<ui::Checkbox>(row, browse->slots[i].extension, &browse->slots[i].checked, GUI_ID_BROWSE_FILTER + static_cast<int>(i),
                          gui_browse_callback);
  }
  // Listed only after the filter has been set from the slots.
  browse->window_browser->list_directory();
  ui::Panel* panel = ui::add<ui::Panel>(window, "");
  field_with_button(panel, "directory:", &browse->browse_directory, 260, "go", GUI_ID_BROWSE_DIRECTORY, gui_browse_callback);
  ui::add<ui::Button>(window, "CLOSE", GUI_ID_BROWSE_CLOSE, gui_browse_callback)->set_w(150);
  ui::Master::instance().update();
}

void gui_open_browse_directory_window(ui::EditText* target, const char* title)
{
  if (!open_checks(target, "directory")) return;
  ui::Window* window = open_window(target, title);
  browse->slots.clear();
  // The filter holds only "." and no file extension.
  browse->window_browser->filter().add(".");
  browse->window_browser->list_directory();
  ui::add<ui::Button>(window, "USE CURRENT", GUI_ID_BROWSE_USE_CURRENT, gui_browse_callback)->set_w(150);
  ui::Panel* change = ui::add<ui::Panel>(window, "");
  field_with_button(change, "change drive/directory:", &browse->browse_directory, 260, "change", GUI_ID_BROWSE_DIRECTORY, gui_browse_callback);
  ui::Panel* create = ui::add<ui::Panel>(window, "");
  field_with_button(create, "create new directory:", &browse->new_directory, 260, "create", GUI_ID_BROWSE_NEW_DIRECTORY, gui_browse_callback);
  ui::add<ui::Button>(window, "CLOSE", GUI_ID_BROWSE_CLOSE, gui_browse_callback)->set_w(150);
  ui::Master::instance().update();
}

void gui_browse_callback(int id)
{
  GuiBrowseState& b = *browse;
  // Ids that arrive while no browse window or browser is open are ignored.
  if (!gui_frame().browse_window || !b.window_browser) return;
  if (id == GUI_ID_BROWSE_CLOSE) close_browse_window(true);
  else if (id == GUI_ID_BROWSE_DIRECTORY)
  {
    if (!b.browse_directory.empty())
    {
      go(b.browse_directory, b.window_browser);
      // Remembered so the main input browser returns to its own directory on its next extension
      // change.
      b.browse_changed_directory = true;
    }
  }
  else if (id == GUI_ID_BROWSE_NEW_DIRECTORY)
  {
    // mkdir(2) with the typed name: nothing in it is interpreted.
    if (!b.new_directory.empty())
    {
      // The mode is subject to the process umask; a failure only warns, and the listing is
      // refreshed either way.
      if (mkdir(b.new_directory.c_str(), 0777) != 0)
        fprintf(stderr, "WARNING: cannot create directory '%s': %s\n", b.new_directory.c_str(), strerror(errno));
      b.window_browser->list_directory();
    }
  }
  else if (id == GUI_ID_BROWSE_USE_CURRENT)
  {
    // The folder read here is the one browsed to, taken before close_browse_window changes back.
    b.target->set_text(current_directory());
    close_browse_window(true);
  }
  else if (id == GUI_ID_BROWSE_FILE)
  {
    b.target->set_text(current_directory() + "/" + b.window_browser->get_file());
    // Unlike CLOSE and USE CURRENT, a chosen file does not change back to the remembered folder.
    close_browse_window(false);
  }
  else if (id >= GUI_ID_BROWSE_FILTER)
  {
    // Any id from GUI_ID_BROWSE_FILTER up is a slot check box: the filter is rebuilt and the list
    // refreshed.
    add_browse_filter();
    b.window_browser->list_directory();
  }
  ui::Master::instance().sync_live();
}
