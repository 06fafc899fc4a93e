// File browsers and input panels of the window front end: the "browse ..."
// roll-out that adds input files (browser with format filter, wildcard,
// directory, text-input options) and the two small browse windows that fill
// a text field with a file of given extensions or with a directory.
#ifndef QUORVANE_FRONTEND_GUIBROWSE_HPP
#define QUORVANE_FRONTEND_GUIBROWSE_HPP

#include "frontend/ui/uifilebrowser.hpp"
#include "frontend/ui/uiwidgets.hpp"

#include <string>
#include <vector>

// The state of the input panels and browse windows (the parse string and
// the lines to skip are the composition's, in gui_frame().compose).
struct GuiBrowseState
{
  // Format check boxes of the main browser (.bin has none and stays on).
  int las = 1, tnx = 1, bin = 1, ply = 0, asc = 0, bil = 0, dtm = 0, txt = 0, pts = 0, xyz = 0, custom = 0;
  std::string wildcard = "*.tnx";
  std::string directory;      // main "directory:" text (start directory)
  std::string custom_extensions = ".PTS";
  int populate_header = 0;
  std::string browse_directory; // the browse windows' directory text
  std::string new_directory = "tiles";
  ui::FileBrowser* browser = nullptr;
  ui::EditText* extensions_field = nullptr;
  // The open browse window's browser, its target, the directory before it
  // opened and its extension slots.
  ui::FileBrowser* window_browser = nullptr;
  ui::EditText* target = nullptr;
  std::string remembered_directory;
  struct Slot
  {
    std::string extension;
    int checked;
  };
  std::vector<Slot> slots;
  bool browse_changed_directory = false;
};

GuiBrowseState& gui_browse_state();
void gui_reset_browse_state();

// Ids of the browse controls (the input rollout and the browse windows).
enum GuiBrowseControlId
{
  GUI_ID_BROWSE_CLOSE = 3,          // a browse window's CLOSE
  GUI_ID_BROWSE_FILE = 63,          // a file chosen in a file browser
  GUI_ID_BROWSE_WILDCARD = 64,      // add the inputs of a wildcard
  GUI_ID_BROWSE_DIRECTORY = 65,     // go to / change to a directory
  GUI_ID_BROWSE_NEW_DIRECTORY = 66, // create a directory
  GUI_ID_BROWSE_EXTENSIONS = 76,    // the input extensions shown
  GUI_ID_BROWSE_PARSE_STRING = 77,
  GUI_ID_BROWSE_SKIP_LINES = 78,
  GUI_ID_BROWSE_POPULATE = 79,
  GUI_ID_BROWSE_USE_CURRENT = 1001, // the current directory is the answer
  GUI_ID_BROWSE_FILTER = 10000      // first of the extension check boxes of a browse window
};

// Adds the "browse ..." roll-out to the left bar.
void gui_build_browse_rollout(ui::Control* parent);
// Callback of the "browse ..." roll-out's controls (ids 63, 64, 65, 76 to 79).
void gui_input_callback(int id);
// The main browser's filter for the format flags and custom extensions.
void gui_update_input_filter();
// Splits a custom extension text (".abc.defg" gives .abc and .def).
std::vector<std::string> gui_custom_extensions(const std::string& text);

void gui_open_browse_window(ui::EditText* target, const char* title, const char* extensions[]);
void gui_open_browse_directory_window(ui::EditText* target, const char* title);
void gui_browse_callback(int id);

#endif
