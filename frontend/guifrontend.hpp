// The window front end of the tools: the process-wide front-end state, the
// window with its three control bars around the map, the right-hand bar every
// tool gets (jobs, file selection, merging, output, verbose, README, quit),
// the START window that shows a composed command and runs it, the README
// window, the clipboard and the keyboard. Tools add their own panel and
// compose their commands through the functions declared here.
#ifndef QUORVANE_FRONTEND_GUIFRONTEND_HPP
#define QUORVANE_FRONTEND_GUIFRONTEND_HPP

#include "base/mydefs.hpp"
#include "frontend/guicompose.hpp"
#include "frontend/guifiles.hpp"
#include "frontend/ui/uifilebrowser.hpp"
#include "frontend/ui/uiviewcontrols.hpp"
#include "frontend/ui/uiwidgets.hpp"
#include "frontend/ui/uiwindow.hpp"
#include "geo/geoprojectionconverter.hpp"

#include <memory>
#include <string>
#include <vector>

class LASreadOpener;

// Builds a tool's own controls into the right-hand bar.
typedef void (*GuiPanelBuilder)(ui::Control* parent);

// Output-field flags of the "output ... " roll-out.
const int GUI_OUTPUT_DIR = 2;
const int GUI_OUTPUT_APPENDIX = 4;
const int GUI_OUTPUT_FILENAME = 8;

// What the other parts of the front end plug in (loaded files, map view,
// panels of the left and bottom bars). Every hook may stay empty.
struct GuiHooks
{
  // Loads the files newly added to the read opener (after start-up and after
  // every addition through the browser).
  void (*load_files)() = nullptr;
  // Controls placed before the "browse ..." roll-out of the left bar (the
  // file list) and after it (filter, transform, projection, overlays, header).
  void (*build_left_top)(ui::Control* parent) = nullptr;
  void (*build_left_bottom)(ui::Control* parent) = nullptr;
  // Controls of the bottom bar after the credits (view, clip box, selection).
  void (*build_bottom)(ui::Control* parent) = nullptr;
  // The map view's callbacks on the main window.
  void (*display)() = nullptr;
  void (*reshape)(int w, int h) = nullptr;
  void (*mouse)(int button, int state, int x, int y) = nullptr;
  void (*motion)(int x, int y) = nullptr;
  // Full names of the loaded files in list order, the selected one ("" when
  // none) and those written into the current job list. Without hooks they
  // come from the loaded files, or from the read opener while none is loaded.
  std::vector<std::string> (*loaded_file_names)() = nullptr;
  std::string (*selected_file_name)() = nullptr;
  std::vector<std::string> (*listed_file_names)() = nullptr;
  // The DEL key on the map or the file list.
  void (*delete_key)() = nullptr;
};

// Runs a command: argument vector (argv[0] is the program to start, a path)
// in a working directory; returns the exit status, or -1 when it could not be
// started. The default starts it with posix_spawn and waits.
typedef int (*GuiCommandRunner)(const std::vector<std::string>& argv, const std::string& directory);
// Puts a text on the clipboard. The default hands it to "xclip".
typedef void (*GuiClipboard)(const std::string& text);

// The process-wide front-end state (GLUT callbacks carry no context).
struct GuiFrame
{
  LASreadOpener* lasreadopener = nullptr;
  std::unique_ptr<LASreadOpener> own_lasreadopener;
  GeoProjectionConverter geoprojectionconverter;
  I32 processors = 1;
  // The folder the program was started in, where START runs the command and
  // from which the composition names files: its full name when the folder
  // can be opened by it (one shorter than PATH_MAX bytes; the job list names
  // the files of a folder this long from the folder, GuiState::run_file_name),
  // else "." (the working folder: the window stays there unless a browser
  // moves it).
  std::string start_directory;
  // The start folder's full name whatever its length, the folder COPY enters;
  // empty when it could not be read (start_folder_error holds why).
  std::string start_folder;
  int start_folder_error = 0;
  std::string executable_directory; // without a trailing '/'
  I32 readme_id = 0;
  std::string title;
  BOOL output = TRUE;
  BOOL jobs_rollout_wanted = TRUE;
  I32 output_flags = GUI_OUTPUT_DIR | GUI_OUTPUT_APPENDIX | GUI_OUTPUT_FILENAME;

  // The values the composition reads (selection mode, merge, jobs, verbose,
  // output fields, text-input options, clip box, filter and transform
  // entries); the right-hand bar's controls are bound to them.
  GuiState compose;
  // The loaded files.
  GuiFiles files;
  int jobs_choice = 0;
  std::string default_output_file_name = "merged.tnx";
  // The command being composed, as the argument vector the composition built
  // and as the text the START window shows (gui_command_text). START runs
  // the vector itself unless the text was edited. The job list it may refer
  // to is removed after START, on CANCEL and at exit; COPY gives the command
  // quoted for a POSIX shell, entering START's folder first and naming a copy
  // of the list of its own by its full path (it is run later, from elsewhere).
  GuiCommand command;
  std::string gui_buffer;
  std::string start_text;

  int main_window = 0;
  ui::Window* bottom = nullptr;
  ui::Window* left = nullptr;
  ui::Window* right = nullptr;
  ui::Window* start_window = nullptr;
  ui::Window* readme_window = nullptr;
  ui::Window* browse_window = nullptr;
  ui::Rollout* jobs_rollout = nullptr;
  ui::Checkbox* merge_checkbox = nullptr;
  ui::EditText* output_dir_field = nullptr;
  ui::EditText* output_appendix_field = nullptr;
  ui::EditText* output_file_name_field = nullptr;
  ui::TextBox* start_text_box = nullptr;

  GuiHooks hooks;
  GuiCommandRunner run_command = nullptr;
  GuiClipboard clipboard = nullptr;
  // Ends the program (exit by default; tests put their own).
  void (*exit_program)(int code) = nullptr;
};

GuiFrame& gui_frame();
// Forgets everything (windows, hooks, values) and returns to the start-up state.
void gui_reset_frame();

// Ids of the main window's own controls.
enum GuiFrameControlId
{
  GUI_ID_QUIT = 0,
  GUI_ID_JOBS = 993,           // how many jobs run at once
  GUI_ID_SELECTION = 994,      // the selected file or all files
  GUI_ID_MERGE = 995,          // merge the files into one
  GUI_ID_OUTPUT_DIRECTORY = 996 // browse for the output directory
};
// Ids of the START window's buttons (and the README window's CLOSE).
enum GuiStartControlId
{
  GUI_ID_START = 1,
  GUI_ID_COPY = 2,
  GUI_ID_CANCEL = 3,
  GUI_ID_README_CLOSE = 3
};
// The README a tool's window shows: the id of its README button.
enum GuiReadmeId
{
  GUI_README_PEEKPOINT = 97,
  GUI_README_SYLVAGRID = 123,
  GUI_README_DRAPEHUE = 125
};

// Entry of a tool: the output mask selects the "output ... " fields (0 and 1
// clear them all; otherwise each flag is ANDed with the mask), then gui_main.
int run_gui(int argc, char* argv[], LASreadOpener* lasreadopener, int readme_id, GuiPanelBuilder panel_builder,
            const char* title, int output_mask, BOOL jobs);
// Opens the window and runs the event loop until the user quits; the program
// then ends with exit code 0. Returns 1 only when no window can be opened.
int gui_main(int argc, char* argv[], LASreadOpener* lasreadopener, int readme_id, GuiPanelBuilder panel_builder,
             const char* title, BOOL output, BOOL jobs);
// Builds the windows and their controls without entering the event loop;
// with no toolkit backend installed, no display is needed.
void gui_build(int argc, char* argv[], LASreadOpener* lasreadopener, int readme_id, GuiPanelBuilder panel_builder,
               const char* title, BOOL output, BOOL jobs);

void set_gui_output_file_name(const char* name);
// The output-mask rule of run_gui: sets the output-field flags and returns
// whether the right-hand bar gets the merge check box and "output ... ".
BOOL gui_apply_output_mask(int output_mask);

// Sets the command from an argument vector: the vector START runs and its
// text (gui_command_text) in the command buffer.
void gui_set_command(const GuiCommand& argv);
// Removes the job list the composition may have written.
void gui_remove_job_list();

// The full program path of a command word: words without '/' name programs
// of the executable directory.
std::string gui_program_path(const std::string& word);

void gui_show_start_window();
void gui_run_command(int id);
void gui_copy_to_clipboard(const std::string& text);
void gui_keyboard(unsigned char key, int x, int y);
void gui_readme_callback(int id);
// The path of a README file ("sylvagrid_README.txt") as the README button
// finds it from the executable directory: beside the program or up to three
// folders above it (a build tree), or in share/quorvane/ of any of these (an
// installed prefix: <prefix>/bin finds <prefix>/share/quorvane/); "" when
// there is none.
std::string gui_readme_path(const std::string& executable_directory, const char* name);
// Control callback of the right-hand bar and the "browse ..." roll-out.
void gui_control_callback(int id);
// Ends the program: removes a pending job list, then exits with 'code'.
void gui_exit(int code);
// Makes every end of the program remove the job list: exit (GLUT's fatal
// errors included) and the signals that end a program from outside (hang
// up, interrupt, terminate). gui_main calls it.
void gui_remove_job_list_on_every_exit();
// The jobs roll-out title "%d job%s on %d core%s".
std::string gui_jobs_title(int jobs, int processors);
// Full names of the loaded files (hook or read opener).
std::vector<std::string> gui_loaded_file_names();
// Asks for a redraw of the map.
void gui_redisplay();

#endif
