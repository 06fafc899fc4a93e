// Command composition of the window front end: the front end's panel state
// (inputs, selection, clip box, filter and transform entries, output
// fields) turned into the options of a tool's command line, as an argument
// vector; the job list of all inputs; the filter and transform panels; and
// the text form of a command that the START window shows and the user may
// edit.
#ifndef QUORVANE_FRONTEND_GUICOMPOSE_HPP
#define QUORVANE_FRONTEND_GUICOMPOSE_HPP

#include "base/mydefs.hpp"

#include <string>
#include <vector>

class GuiFiles;
class LASreadOpener;

// A number for a composed command: printed with the given number of
// significant digits when that reads back as the same double, else with
// as many more as it takes.
std::string gui_number(F64 value, int digits);
// The same for a single-precision value: enough digits to read back as the
// same F32.
std::string gui_number_f32(F32 value, int digits);

// The clip box of the map view, in world coordinates.
struct GuiClipBox
{
  F64 ll_x = 0.0, ll_y = 0.0, ur_x = 0.0, ur_y = 0.0;
  F64 tile_size = 1000.0;
  BOOL active = FALSE;
  BOOL picking = FALSE;
  BOOL square_tile = FALSE;
  BOOL held = FALSE;

  // Orders the corners.
  void normalize();
  // The upper right corner from the lower left one and the tile size.
  void square();
};

// A panel of option lists, a value field, an ADD button and a list of the
// entries added (the "filter ..." and "transform ..." roll-outs).
class GuiEntryPanel
{
public:
  // One option list: its names (entry 0 "none" is implied; entry i is
  // names[i - 1]) and the first entry that takes no value (0: all take one).
  struct OptionList
  {
    std::vector<const char*> names;
    I32 first_without_value;
  };
  static const I32 MAX_ENTRIES = 64;

  std::vector<OptionList> lists;
  std::vector<I32> choice; // the chosen entry of each list (0 none)
  F64 value = 0.0;
  BOOL value_enabled = FALSE;
  BOOL add_enabled = FALSE;
  std::vector<std::string> entries;
  I32 marked = -1;

  explicit GuiEntryPanel(std::vector<OptionList> lists);
  // A list box changed: the others go back to 0; ADD and the value field
  // are enabled for a choice (the field only for entries with a value).
  void choose(I32 list, I32 entry);
  // ADD: the first list with a choice gives "name value" or "name"; all
  // lists go back to 0. FALSE when nothing was added (no choice, or the
  // list is full, which prints a warning).
  BOOL add();
  // A click on a line of the entry list: the first marks it, a second
  // click on the marked line removes the entry.
  void click(I32 line);

  static GuiEntryPanel filter_panel();
  static GuiEntryPanel transform_panel();
};

// The front end's state that the composition reads.
struct GuiState
{
  GuiFiles* files = nullptr;
  const LASreadOpener* opener = nullptr; // classes input names (text or not)
  I32 selection_mode = 1;                // 0 "selected file only", 1 "process all files"
  BOOL merge = FALSE;
  BOOL verbose = FALSE;
  BOOL jobs_rollout = FALSE;         // the tool has the jobs roll-out
  BOOL jobs_rollout_enabled = TRUE;
  I32 jobs = 1;
  std::string output_directory;
  std::string output_appendix;
  std::string output_file_name;
  std::string parse_string; // "ASCII files ..." roll-out
  I32 skip_lines = 0;
  GuiClipBox clip;
  GuiEntryPanel filter = GuiEntryPanel::filter_panel();
  GuiEntryPanel transform = GuiEntryPanel::transform_panel();
  std::string start_directory = ".";
  // where the job list goes when not in the start directory (not writable);
  // the command then names it by its full path
  std::string job_list_directory;
  int pid = 0;
  // Why the composed command must not run ("" when it may): a loaded file
  // whose name the job list cannot carry. The START window shows it.
  std::string refusal;

  BOOL all_files() const;
  // "file_list.<pid>.txt"
  std::string job_list_name() const;
  // the folder of the job list (and of its copies): its own folder when
  // one is set, else the start directory
  std::string job_list_folder() const;
  // the job list's path in that folder (in the start directory: its
  // run_file_name)
  std::string job_list_path() const;
  // A loaded file's full name: names given relative to the start directory
  // (the command line's) joined to it as they stand; full names unchanged.
  std::string full_file_name(const std::string& name) const;
  // The name by which a run in the start directory opens a file named
  // relative to it: its full_file_name where every name of the file's folder
  // (up to NAME_MAX bytes) makes a full name shorter than PATH_MAX bytes (the
  // run names its outputs after its inputs, in their folder), else, as a
  // name of PATH_MAX bytes or more opens nothing, the name given from the
  // start directory ("./" and the name), as every name is where the start
  // directory is ".". The job list holds such names.
  std::string run_file_name(const std::string& name) const;
};

typedef std::vector<std::string> GuiCommand;

void gui_append_verbose(const GuiState& state, GuiCommand& command);
// The inputs: the selected file, or the job list of all files (written here,
// setting the listed flags) with -merged or -cores.
void gui_append_input(GuiState& state, GuiCommand& command, BOOL merged, BOOL cores);
void gui_append_filter_transform_clip(const GuiState& state, GuiCommand& command, BOOL filters, BOOL transforms, BOOL clip);
void gui_append_output(const GuiState& state, GuiCommand& command, const char* extension, BOOL merged, BOOL no_format);

// The point viewer's command of a tool's VIEW button: the inputs, filter,
// transform and clip options, and the number of sample points when it is not
// the viewer's 5000000.
GuiCommand gui_compose_view(GuiState& state, I32 sample_points);

class GeoProjectionConverter;
struct GuiProjection;

// What every tool's panel has: the number of points the viewer samples, the
// viewer's command (VIEW) and the tool's own command (RUN32 and RUN64).
struct GuiToolPanel
{
  I32 sample_points = 5000000;

  virtual ~GuiToolPanel() = default;
  // VIEW: the point viewer's command
  GuiCommand compose_view(GuiState& state) const { return gui_compose_view(state, sample_points); }
  // RUN32 and RUN64: the tool's command (NULL projection: none)
  virtual GuiCommand compose_run(GuiState& state, BOOL cpu64, const GuiProjection* projection,
                                 const GeoProjectionConverter* converter) const = 0;
};

// Removes the job list (after a run, on CANCEL and at exit).
void gui_remove_job_list(const GuiState& state);

// A copy of the job list under a name of its own, "file_list.<pid>.<n>.txt"
// with the first n that names no file, in the job list's folder: the list of
// a command that is run later, from any folder. No composition, START, CANCEL
// or exit handler changes or removes it. Returns the copy's full path (a copy
// in the start directory whose full path would not fit PATH_MAX: its
// run_file_name); empty, with a warning, when the job list cannot be read or
// the copy cannot be written.
std::string gui_copy_job_list(const GuiState& state);

// The text of a command and its one quoting rule. Words are separated by
// blanks (space, tab, line end). A double quote starts or ends a quoted
// part of a word; inside a quoted part a backslash takes the next character
// as it is (\" is a double quote, \\ a backslash) and blanks belong to the
// word; outside quoted parts a backslash is an ordinary character. The text
// quotes every word that is empty or holds a blank, a double quote or a
// backslash, so that every name splits back into itself.
std::string gui_command_text(const GuiCommand& command);
// Splits a (possibly edited) text into words by that rule; nothing is
// expanded.
GuiCommand gui_split_command(const std::string& text);

// The text of a command for a POSIX shell (the command COPY puts on the
// clipboard): words separated by one space; a word made only of the
// characters A-Z a-z 0-9 _ @ % + = : , . / - stays as it is, every other
// word (and the command's name when it holds '=' or is a reserved word of
// the shell) goes in single quotes, a single quote inside written '\''. The
// shell reads every word back as it is and expands nothing of it.
std::string gui_shell_command_text(const GuiCommand& command);
// The text for a POSIX shell that enters the folder 'folder' (a full name):
// "cd <folder>" quoted as above when a change of folder takes the name at
// once; a longer name, which no shell enters at once, as one "cd -P <step>"
// for each of its platform::folder_steps, joined by " && " (-P: a shell
// enters a relative step by that name itself, not by the longer full name
// it would make of it). Empty when the name cannot be entered in steps.
std::string gui_shell_change_folder_text(const std::string& folder);

#endif
