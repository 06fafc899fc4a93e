// Window front end: state, window frame, right-hand bar, START and README
// windows, clipboard and keyboard.
#include "frontend/guifrontend.hpp"
#include "frontend/guibrowse.hpp"
#include "frontend/ui/uiglut.hpp"

#include "input/lasreadopener.hpp"
#include "platform/datafiles.hpp"
#include "platform/platform.hpp"

#include <GL/freeglut.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Shown in the bottom bar as " (version N)".
const int VERSION = 201003;
// the width of the START window's command box
const int START_TEXT_WIDTH = 1006;

// Every function here reads and writes this one frame. It lives on the heap so that
// gui_reset_frame can delete it and start over with a fresh GuiFrame.
GuiFrame* state = new GuiFrame();

// A text as lines of at most 'width' pixels, broken at blanks; a word longer
// than a line is broken where the line ends, between UTF-8 characters.
std::vector<std::string> wrapped_lines(const std::string& text, int width)
{
  // The width in characters, at least 1 so that a very narrow width still makes progress. With a
  // font width of 8, 1006 pixels give 125 columns. Columns count bytes, not UTF-8 characters.
  const size_t columns = (size_t)std::max(1, width / ui::FONT_WIDTH);
  std::vector<std::string> lines;
  size_t start = 0;
  // Breaks only while the rest is longer than one line, so text that fits is returned whole as one
  // line.
  while (text.size() - start > columns)
  {
    // Finds the last blank at or before start + columns. A blank exactly there is allowed because
    // the line before it then has exactly 'columns' bytes. For "aaaa bbbb" with 4 columns, the
    // blank at 4 gives "aaaa", then "bbbb".
    size_t end = text.rfind(' ', start + columns);
    // There is no blank, or the only one is at 'start', which would give an empty line. In both
    // cases the line is cut by length instead.
    if (end == std::string::npos || end <= start)
    {
      end = start + columns;
      while (end > start + 1 && (text[end] & 0xC0) == 0x80) end--;
      lines.push_back(text.substr(start, end - start));
      start = end;
      continue;
    }
    lines.push_back(text.substr(start, end - start));
    // Skips the blank the line was broken at, so no line starts with it.
    start = end + 1;
  }
  // Adds the remainder. An empty text still yields one empty line, so callers always get at least
  // one. A trailing blank used as a break leaves nothing, and no empty line is added.
  if (start < text.size() || lines.empty()) lines.push_back(text.substr(start));
  return lines;
}

// Runs argv in 'directory' (or in the current folder when it is empty), waits for the program and
// returns to the folder it started in. Returns the wait status, or -1 when the folder cannot be
// entered or the program cannot be spawned. argv must not be empty.
int default_run_command(const std::vector<std::string>& argv, const std::string& directory)
{
  std::string saved = platform::current_folder();
  if (saved.empty()) saved = ".";
  if (!directory.empty() && !platform::enter_folder(directory))
  {
    fprintf(stderr, "WARNING: cannot change to directory '%s'\n", directory.c_str());
    return -1;
  }
  int error = 0;
  const pid_t pid = platform::spawn_program(argv[0], argv, std::vector<std::string>(), &error);
  int status = -1;
  if (pid < 0) fprintf(stderr, "WARNING: cannot run '%s': %s\n", argv[0].c_str(), strerror(error));
  else status = platform::wait_child(pid);
  if (!platform::enter_folder(saved)) fprintf(stderr, "WARNING: cannot change back to directory '%s'\n", saved.c_str());
  return status;
}

void default_clipboard(const std::string& text)
{
  // xclip reads the text from a pipe and keeps serving the selection itself.
  int fds[2];
  // Close-on-exec keeps the pipe's ends from being inherited beyond what spawn is handed.
  // Otherwise a stray copy of the write end would keep xclip waiting for more input.
  if (pipe2(fds, O_CLOEXEC) != 0)
  {
    fprintf(stderr, "WARNING: cannot copy to the clipboard. the text is:\n%s\n", text.c_str());
    return;
  }
  const pid_t pid = platform::spawn(std::vector<std::string>{"xclip", "-selection", "clipboard", "-i"}, fds[0], -1);
  // The parent's read end is closed once the child has its own, leaving xclip as the pipe's only
  // reader.
  close(fds[0]);
  bool written = pid >= 0;
  size_t done = 0;
  // Loops over partial writes, retries on EINTR, and gives up on any other error or on a
  // zero-length write.
  while (written && done < text.size())
  {
    const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = false;
    else done += static_cast<size_t>(n);
  }
  // Closing the write end gives xclip end of input. This must happen before wait_child, or xclip
  // would keep waiting for text and the wait would not return.
  close(fds[1]);
  // A failed spawn, a short write or a nonzero exit status all fall back to printing the text on
  // stderr.
  if (pid >= 0 && platform::wait_child(pid) != 0) written = false;
  if (!written) fprintf(stderr, "WARNING: cannot copy to the clipboard (is 'xclip' installed?). the text is:\n%s\n", text.c_str());
}

// The default for exit_program; gui_exit calls it last.
void default_exit(int code) { exit(code); }

// The job list's path for the exit and signal handlers, as plain characters
// (a signal handler may only unlink).
char job_list_at_exit[4096] = "";

void remember_job_list_path(const std::string& path)
{
  // Stores the path with its terminator only when it fits. A path of 4096 or more characters
  // clears the buffer, so the handlers remove nothing rather than a truncated name.
  if (path.size() < sizeof(job_list_at_exit)) memcpy(job_list_at_exit, path.c_str(), path.size() + 1);
  else job_list_at_exit[0] = '\0';
}

void remove_job_list_at_exit()
{
  // An empty buffer means there is nothing to remove. unlink is safe to call from a signal
  // handler.
  if (job_list_at_exit[0]) unlink(job_list_at_exit);
}

// No SA_NODEFER is set, so the signal stays blocked inside its handler. The re-raised signal is
// delivered when the handler returns, now with the default action, and the exit status reports the
// signal.
void remove_job_list_on_signal(int signal_number)
{
  remove_job_list_at_exit();
  // then end as the signal would have ended the program
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Closing the main window through the window manager exits like QUIT, removing the job list first.
void main_window_closed() { gui_exit(0); }

// Stores the flag in the composition even when no jobs rollout exists. When disabling, the rollout
// is folded shut before it is greyed out.
void jobs_enable(bool on)
{
  state->compose.jobs_rollout_enabled = on;
  if (!state->jobs_rollout) return;
  if (on) state->jobs_rollout->enable();
  else
  {
    state->jobs_rollout->close();
    state->jobs_rollout->disable();
  }
}

// When a merged name is wanted, an empty field gets the default name. When it is not, the name is
// cleared only if it still equals the default, so a typed name survives. Without a file name
// field, nothing changes.
void set_file_name_field(bool merged_name_wanted, bool enabled)
{
  GuiFrame& s = *state;
  if (!s.output_file_name_field) return;
  if (merged_name_wanted && s.compose.output_file_name.empty()) s.compose.output_file_name = s.default_output_file_name;
  if (!merged_name_wanted && s.compose.output_file_name == s.default_output_file_name) s.compose.output_file_name.clear();
  if (enabled) s.output_file_name_field->enable();
  else s.output_file_name_field->disable();
}

// Both pointers are cleared so that gui_show_start_window can open a new window.
void close_start_window()
{
  if (state->start_window) ui::Master::instance().close(state->start_window);
  state->start_window = nullptr;
  state->start_text_box = nullptr;
}

// The window manager has already removed the window, so only the pointers are dropped and
// Master::close is not called.
void start_window_closed()
{
  // Closed by the window manager: as CANCEL.
  state->start_window = nullptr;
  state->start_text_box = nullptr;
  gui_remove_job_list();
}

// Lets gui_readme_callback open a new README window later.
void readme_window_closed() { state->readme_window = nullptr; }

// Maps a README button id to its file name. Unknown ids give nullptr, which gui_readme_callback
// ignores.
const char* readme_name(int id)
{
  switch (id)
  {
  case GUI_README_SYLVAGRID: return "sylvagrid_README.txt";
  case GUI_README_DRAPEHUE: return "drapehue_README.txt";
  case GUI_README_PEEKPOINT: return "peekpoint_README.txt";
  default: return nullptr;
  }
}

// A display hook replaces the default drawing. Without one, the window is cleared to light grey
// and the buffers are swapped.
void main_display()
{
  if (state->hooks.display)
  {
    state->hooks.display();
    return;
  }
  glClearColor(0.9f, 0.9f, 0.9f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glutSwapBuffers();
}

// Without a hook, the GL viewport is set to the area the bars leave free, but only once a backend
// exists.
void main_reshape(int w, int h)
{
  if (state->hooks.reshape)
  {
    state->hooks.reshape(w, h);
    return;
  }
  int x, y, vw, vh;
  ui::Master::instance().get_viewport_area(&x, &y, &vw, &vh);
  if (ui::Master::instance().get_backend()) glViewport(x, y, vw, vh);
}

// The parameter is named state_ so that it does not hide the global frame pointer.
void main_mouse(int button, int state_, int x, int y)
{
  if (state->hooks.mouse) state->hooks.mouse(button, state_, x, y);
}

void main_motion(int x, int y)
{
  if (state->hooks.motion) state->hooks.motion(x, y);
}

// Controls appear in the order they are added. The eight job buttons' indices match
// gui_control_callback's mapping: 0 to 5 give 1 to 32 jobs, 6 all cores, 7 all cores but one.
void build_right_bar(GuiPanelBuilder panel_builder)
{
  GuiFrame& s = *state;
  ui::Control* right = s.right;
  if (s.jobs_rollout_wanted)
  {
    s.jobs_rollout = ui::add<ui::Rollout>(right, gui_jobs_title(s.compose.jobs, s.processors), false);
    s.jobs_rollout->set_w(144);
    ui::RadioGroup* group = ui::add<ui::RadioGroup>(s.jobs_rollout, &s.jobs_choice, GUI_ID_JOBS, gui_control_callback);
    for (const char* label : {"run 1 job", "run 2 jobs", "run 4 jobs", "run 8 jobs", "run 16 jobs", "run 32 jobs",
                              "run on all cores", "run on all-1 cores"})
      ui::add<ui::RadioButton>(group, label);
  }
  // Index 0 is the selected file and 1 is all files. gui_control_callback tests for 1.
  ui::RadioGroup* selection = ui::add<ui::RadioGroup>(right, &s.compose.selection_mode, GUI_ID_SELECTION, gui_control_callback);
  ui::add<ui::RadioButton>(selection, "selected file only");
  ui::add<ui::RadioButton>(selection, "process all files");
  // Output controls exist only when gui_apply_output_mask returned TRUE. With a mask of 1, the
  // merge checkbox and an empty output rollout are still added.
  if (s.output)
  {
    s.merge_checkbox = ui::add<ui::Checkbox>(right, "merge files into one", &s.compose.merge, GUI_ID_MERGE, gui_control_callback);
    ui::Rollout* output = ui::add<ui::Rollout>(right, "output ... ", false);
    output->set_w(150);
    // Each output flag bit adds its own field. The directory row puts the browse button and the
    // field in two columns of one panel.
    if (s.output_flags & GUI_OUTPUT_DIR)
    {
      ui::Panel* row = ui::add<ui::Panel>(output, "", ui::PANEL_NONE);
      ui::Button* browse = ui::add<ui::Button>(row, "...", GUI_ID_OUTPUT_DIRECTORY, gui_control_callback);
      browse->set_w(1);
      ui::add<ui::Column>(row, false);
      s.output_dir_field = ui::add<ui::EditText>(row, "dir:", &s.compose.output_directory);
      s.output_dir_field->set_w(108);
    }
    if (s.output_flags & GUI_OUTPUT_APPENDIX)
    {
      s.output_appendix_field = ui::add<ui::EditText>(output, "appendix:", &s.compose.output_appendix);
      s.output_appendix_field->set_w(108);
    }
    if (s.output_flags & GUI_OUTPUT_FILENAME)
    {
      s.output_file_name_field = ui::add<ui::EditText>(output, "filename:", &s.compose.output_file_name);
      s.output_file_name_field->set_w(132);
    }
  }
  ui::add<ui::Checkbox>(right, "verbose", &s.compose.verbose);
  ui::add<ui::Separator>(right);
  // The tool's own controls go between the two separators.
  if (panel_builder) panel_builder(right);
  ui::add<ui::Separator>(right);
  // The README button passes readme_id as its id, which selects the file in readme_name.
  ui::add<ui::Button>(right, "README", s.readme_id, gui_readme_callback);
  ui::add<ui::Button>(right, "<Q>UIT", GUI_ID_QUIT, gui_control_callback);
}

// The credits come first. A tool's bottom hook gets a second column to the right of them.
void build_bottom_bar()
{
  ui::Control* bottom = state->bottom;
  ui::Panel* credits = ui::add<ui::Panel>(bottom, "", ui::PANEL_NONE);
  ui::add<ui::StaticText>(credits, "Quorvane LiDAR tools (c) 2026");
  ui::add<ui::StaticText>(credits, "by the Quorvane developers");
  char version[64];
  snprintf(version, sizeof(version), " (version %d)", VERSION);
  ui::add<ui::StaticText>(credits, version);
  if (state->hooks.build_bottom)
  {
    ui::add<ui::Column>(bottom, true);
    state->hooks.build_bottom(bottom);
  }
}

// The tool's hooks are placed above and below the shared browse rollout.
void build_left_bar()
{
  ui::Control* left = state->left;
  if (state->hooks.build_left_top) state->hooks.build_left_top(left);
  gui_build_browse_rollout(left);
  if (state->hooks.build_left_bottom) state->hooks.build_left_bottom(left);
}
} // namespace

// The reference is only valid until the next gui_reset_frame.
GuiFrame& gui_frame() { return *state; }

// Closes every window before deleting the frame, because controls hold pointers into its fields
// (for example &s.compose.verbose).
void gui_reset_frame()
{
  ui::Master::instance().close_all();
  delete state;
  state = new GuiFrame();
  gui_reset_browse_state();
}

// Singular or plural for each count: jobs 1 and processors 8 give "1 job on 8 cores".
std::string gui_jobs_title(int jobs, int processors)
{
  char title[128];
  snprintf(title, sizeof(title), "%d job%s on %d core%s", jobs, jobs > 1 ? "s" : "", processors, processors > 1 ? "s" : "");
  return title;
}

void set_gui_output_file_name(const char* name) { state->default_output_file_name = name ? name : ""; }

int run_gui(int argc, char* argv[], LASreadOpener* lasreadopener, int readme_id, GuiPanelBuilder panel_builder,
            const char* title, int output_mask, BOOL jobs)
{
  // The mask decides both whether output controls exist and which output fields are shown.
  const BOOL output = gui_apply_output_mask(output_mask);
  return gui_main(argc, argv, lasreadopener, readme_id, panel_builder, title, output, jobs);
}

// A mask of 0 or 1 shows no output fields, and 0 also means no output section at all. Any other
// mask is ANDed with the current flags, so it can only turn fields off. The return value is TRUE
// for every mask except 0.
BOOL gui_apply_output_mask(int output_mask)
{
  if (output_mask == 0 || output_mask == 1) state->output_flags = 0;
  else state->output_flags &= output_mask;
  return output_mask != 0;
}

// Callbacks already set on the frame before this call are kept; only missing ones get the defaults
// below.
void gui_build(int argc, char* argv[], LASreadOpener* lasreadopener, int readme_id, GuiPanelBuilder panel_builder,
               const char* title, BOOL output, BOOL jobs)
{
  GuiFrame& s = *state;
  if (!s.run_command) s.run_command = default_run_command;
  if (!s.clipboard) s.clipboard = default_clipboard;
  if (!s.exit_program) s.exit_program = default_exit;
  s.readme_id = readme_id;
  s.title = title ? title : "";
  s.output = output;
  s.jobs_rollout_wanted = jobs;
  // 1. and 2. processors, start and executable directories
  s.processors = platform::processor_count();
  s.start_folder = platform::current_folder();
  // errno is taken right after the failed read so that copying a command can report the reason
  // later.
  s.start_folder_error = s.start_folder.empty() ? errno : 0;
  // Falls back to "." when the folder's name cannot be read or reaches PATH_MAX. Commands then run
  // in whatever folder is current, which entering_start_folder checks.
  s.start_directory = (!s.start_folder.empty() && s.start_folder.size() < PATH_MAX) ? s.start_folder : std::string(".");
  s.compose.start_directory = s.start_directory;
  s.compose.pid = platform::process_id();
  s.compose.parse_string = "xyz";
  s.compose.files = &s.files;
  s.compose.jobs_rollout = jobs;
  // Job lists go to the temporary folder when the start folder is not writable.
  if (access(s.start_directory.c_str(), W_OK) != 0)
  {
    const char* tmp = getenv("TMPDIR");
    s.compose.job_list_directory = (tmp && *tmp) ? tmp : "/tmp";
  }
  // Must follow the choice of job list directory just above, because the path depends on it. The
  // exit and signal handlers use this copy.
  remember_job_list_path(s.compose.job_list_path());
  s.executable_directory = platform::executable_folder();
  // Drops a trailing slash but keeps "/" itself, so gui_program_path joins with a single slash.
  if (s.executable_directory.size() > 1 && s.executable_directory.back() == '/') s.executable_directory.pop_back();
  // 4. the converter keeps the program path
  char* program[2] = {argc > 0 ? argv[0] : nullptr, nullptr};
  if (program[0]) s.geoprojectionconverter.parse(1, program);
  // 5. the read opener: the front end reads only headers
  if (lasreadopener) s.lasreadopener = lasreadopener;
  else
  {
    // The front end owns this opener through own_lasreadopener. An opener passed in by the caller
    // is only borrowed.
    s.own_lasreadopener.reset(new LASreadOpener());
    s.lasreadopener = s.own_lasreadopener.get();
    s.lasreadopener->set_populate_header(FALSE);
    s.lasreadopener->set_io_ibuffer_size(512);
  }
  s.compose.opener = s.lasreadopener;
  // 6. and 7. the window and its three bars
  ui::Master& master = ui::Master::instance();
  s.main_window = master.create_main_window(s.title, 0, 0, 1024, 768);
  master.set_display_func(main_display);
  master.set_reshape_func(main_reshape);
  master.set_keyboard_func(gui_keyboard);
  master.set_mouse_func(main_mouse);
  master.set_motion_func(main_motion);
  // No handler for special keys.
  master.set_special_func(nullptr);
  master.set_main_close_func(main_window_closed);
  // The three subwindows must exist before the bars are built into them.
  s.bottom = master.create_subwindow(s.main_window, ui::SUBWINDOW_BOTTOM);
  s.left = master.create_subwindow(s.main_window, ui::SUBWINDOW_LEFT);
  s.right = master.create_subwindow(s.main_window, ui::SUBWINDOW_RIGHT);
  build_bottom_bar();
  build_left_bar();
  build_right_bar(panel_builder);
  master.update();
  // 8. the files named on the command line
  if (lasreadopener && s.hooks.load_files) s.hooks.load_files();
}

int gui_main(int argc, char* argv[], LASreadOpener* lasreadopener, int readme_id, GuiPanelBuilder panel_builder,
             const char* title, BOOL output, BOOL jobs)
{
  std::string reason;
  // Without a window backend nothing else is built, and the program returns 1.
  if (!ui::GlutBackend::initialise(&argc, argv, &reason))
  {
    fprintf(stderr, "ERROR: cannot open the window: %s\n", reason.c_str());
    return 1;
  }
  ui::GlutBackend::install();
  gui_build(argc, argv, lasreadopener, readme_id, panel_builder, title, output, jobs);
  // Installed after gui_build, which has already remembered the job list path.
  gui_remove_job_list_on_every_exit();
  glutMainLoop();
  // Reached only if the main loop returns. With the default exit_program, return 0 is reached only
  // when a custom exit function was set.
  gui_exit(0);
  return 0;
}

void gui_remove_job_list_on_every_exit()
{
  // The static flag keeps a second call from registering the atexit handler twice.
  static bool installed = false;
  if (installed) return;
  installed = true;
  atexit(remove_job_list_at_exit);
  for (int signal_number : {SIGHUP, SIGINT, SIGTERM})
  {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = remove_job_list_on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

// Removes the job list and flushes both streams before exit_program, which by default does not
// return.
void gui_exit(int code)
{
  gui_remove_job_list();
  fflush(stdout);
  fflush(stderr);
  state->exit_program(code);
}

void gui_redisplay()
{
  // Asks for a redraw only once a backend and a main window exist.
  if (ui::Backend* backend = ui::Master::instance().get_backend())
    if (state->main_window) backend->redisplay(state->main_window);
}

void gui_control_callback(int id)
{
  GuiFrame& s = *state;
  switch (id)
  {
  case GUI_ID_QUIT: gui_exit(0); break;
  case GUI_ID_JOBS:
  {
    static const int counts[] = {1, 2, 4, 8, 16, 32};
    // Choice 6 uses every core, and choice 7 one fewer but at least 1. With 8 processors that is 7
    // jobs; with 1 processor it is 1.
    if (s.jobs_choice >= 0 && s.jobs_choice < 6) s.compose.jobs = counts[s.jobs_choice];
    else if (s.jobs_choice == 6) s.compose.jobs = s.processors;
    else s.compose.jobs = s.processors > 1 ? s.processors - 1 : 1;
    if (s.jobs_rollout) s.jobs_rollout->set_name(gui_jobs_title(s.compose.jobs, s.processors));
    break;
  }
  case GUI_ID_SELECTION:
    // In all-files mode, jobs are offered only without merging, and the file name field is filled
    // and enabled only with merging. In selected-file mode, jobs and merging are off, and the
    // default name is cleared from the still-enabled field.
    if (s.compose.selection_mode == 1)
    {
      jobs_enable(!s.compose.merge);
      if (s.merge_checkbox) s.merge_checkbox->enable();
      set_file_name_field(s.compose.merge != 0, s.compose.merge != 0);
    }
    else
    {
      jobs_enable(false);
      if (s.merge_checkbox) s.merge_checkbox->disable();
      set_file_name_field(false, true);
    }
    break;
  case GUI_ID_MERGE:
    jobs_enable(!s.compose.merge);
    set_file_name_field(s.compose.merge != 0, s.compose.merge != 0);
    break;
  case GUI_ID_OUTPUT_DIRECTORY: gui_open_browse_directory_window(s.output_dir_field, "browse for output directory ..."); break;
  default: break;
  }
  ui::Master::instance().sync_live();
}

// ---- command text ----

void gui_set_command(const GuiCommand& argv)
{
  // The vector and its text are set together. start_argv trusts the vector only while both still
  // match.
  state->command = argv;
  state->gui_buffer = gui_command_text(argv);
}

std::string gui_program_path(const std::string& word)
{
  // A word containing a slash is used as given. A bare name is looked up in the executable folder:
  // "sylvagrid" with "/opt/q/bin" gives "/opt/q/bin/sylvagrid".
  if (word.find('/') != std::string::npos || state->executable_directory.empty()) return word;
  return state->executable_directory + "/" + word;
}

void gui_remove_job_list()
{
  gui_remove_job_list(state->compose);
}

// The argument vector of the START window's text: the vector the composition
// built while the text is as composed, else the text split by its quoting
// rule (START runs it, COPY copies it).
static GuiCommand start_argv(const std::string& text)
{
  const GuiFrame& s = *state;
  // The text must match both the buffer and a fresh rendering of the vector, so that an outdated
  // vector is never run for a changed text.
  const bool composed = text == s.gui_buffer && !s.command.empty() && gui_command_text(s.command) == text;
  return composed ? s.command : gui_split_command(text);
}

// The text that enters the start folder before a copied command, by its full
// name whatever its length (gui_shell_change_folder_text). Empty, with the
// reason printed, when there is none that enters the folder START runs the
// command in with the names it holds: the start folder's name could not be
// read or cannot be entered by a shell, or, with a name too long to name
// files by (the composition names them from the working folder then), the
// window is no longer in that folder.
static std::string entering_start_folder()
{
  const GuiFrame& s = *state;
  const char* reason = nullptr;
  std::string text;
  // start_directory differs from start_folder only when it fell back to "." for an overlong name.
  // Only then does the current folder matter.
  if (s.start_folder.empty()) reason = "the name of the folder it runs in cannot be read";
  else if (s.start_directory != s.start_folder && platform::current_folder() != s.start_folder)
    reason = "it names its files from the folder the window is in, which is no longer the folder it runs in";
  else if ((text = gui_shell_change_folder_text(s.start_folder)).empty())
    reason = "a shell cannot enter the folder it runs in";
  if (reason == nullptr) return text;
  // The errno saved when the folder's name could not be read explains the failure.
  if (s.start_folder.empty()) fprintf(stderr, "WARNING: cannot copy the command: %s (%s)\n", reason, strerror(s.start_folder_error));
  else fprintf(stderr, "WARNING: cannot copy the command: %s\n", reason);
  return std::string();
}

// The text COPY puts on the clipboard: the command quoted for a POSIX shell,
// so that it can be pasted into one, after a change into the folder START
// runs it in ("cd '<start folder>' && ..."): pasted in any folder, it reads
// and writes the files START would, whatever relative names (inputs, images,
// output names and folders) it holds. A command that names the job list names
// a copy of its own instead, by its full path: the job list is rewritten by
// the next composition and removed after START, on CANCEL and at exit, while
// the copied command is run later. Empty when the copy cannot be made
// (nothing is copied then).
static std::string copied_command_text(const std::string& text)
{
  const GuiState& compose = state->compose;
  const std::string enter = entering_start_folder();
  if (enter.empty()) return std::string();
  GuiCommand words = start_argv(text);
  const auto names_the_list = [&](const std::string& word) {
    // Matches the full path. When the list has no directory of its own, it also matches the bare
    // name as the composition writes it.
    return word == compose.job_list_path() || (compose.job_list_directory.empty() && word == compose.job_list_name());
  };
  bool named = false;
  for (const std::string& word : words)
    if (names_the_list(word)) named = true;
  if (named)
  {
    // If the job list cannot be copied, nothing is copied at all.
    const std::string own = gui_copy_job_list(compose);
    if (own.empty()) return std::string();
    for (std::string& word : words)
      if (names_the_list(word)) word = own;
  }
  // For example "cd '/data/run' && sylvagrid -i ...".
  return enter + " && " + gui_shell_command_text(words);
}

std::vector<std::string> gui_loaded_file_names()
{
  // Without a hook, the loaded entries are listed. When there are none, the opener's file names
  // are used instead.
  if (state->hooks.loaded_file_names) return state->hooks.loaded_file_names();
  std::vector<std::string> names;
  for (const LASfile& file : state->files.files) names.push_back(file.file_name);
  if (names.empty() && state->lasreadopener)
    for (U32 i = 0; i < state->lasreadopener->get_file_name_count(); i++) names.push_back(state->lasreadopener->get_file_name(i));
  return names;
}

// ---- START window ----

void gui_show_start_window()
{
  GuiFrame& s = *state;
  if (s.start_window)
  {
    fprintf(stderr, "WARNING: start or cancel current START window first ...\n");
    return;
  }
  // The composed command is echoed on stderr.
  fprintf(stderr, "%s\n", s.gui_buffer.c_str());
  char word0[16], word1[16];
  // At least two words are needed, the program and one option. Only the count of words read
  // matters.
  if (sscanf(s.gui_buffer.c_str(), "%15s %15s", word0, word1) < 2)
  {
    fprintf(stderr, "WARNING: insufficient command options ...\n");
    return;
  }
  ui::Master& master = ui::Master::instance();
  s.start_window = master.create_window("RUN", 0, 50);
  s.start_window->set_close_callback(start_window_closed);
  // The box edits a copy, so gui_buffer still holds the composed text for comparison.
  s.start_text = s.gui_buffer;
  s.start_text_box = ui::add<ui::TextBox>(s.start_window, &s.start_text);
  s.start_text_box->set_w(START_TEXT_WIDTH);
  s.start_text_box->set_h(40);
  const std::vector<std::string> loaded = gui_loaded_file_names();
  // The list of files is shown only when all files are processed and more than one is loaded.
  if (s.compose.selection_mode == 1 && loaded.size() > 1)
  {
    ui::Rollout* files = ui::add<ui::Rollout>(s.start_window, "files in 'file_list.txt' ...", false);
    files->set_w(885);
    ui::List* list = ui::add<ui::List>(files, true);
    list->set_w(850);
    list->set_h(100);
    std::vector<std::string> listed;
    if (s.hooks.listed_file_names) listed = s.hooks.listed_file_names();
    else
      for (const LASfile& file : s.files.files)
        if (file.listed) listed.push_back(s.compose.run_file_name(file.file_name));
    for (size_t i = 0; i < listed.size(); i++) list->add_item(static_cast<int>(i), listed[i]);
  }
  // a command that must not run shows why, and START and COPY stay
  // disabled; the text is broken into lines no wider than the command
  if (!s.compose.refusal.empty())
    for (const std::string& line : wrapped_lines(s.compose.refusal, START_TEXT_WIDTH))
      ui::add<ui::StaticText>(s.start_window, line);
  ui::Panel* buttons = ui::add<ui::Panel>(s.start_window, "", ui::PANEL_NONE);
  const char* labels[] = {"START", "COPY", "CANCEL"};
  const int ids[] = {GUI_ID_START, GUI_ID_COPY, GUI_ID_CANCEL};
  for (int i = 0; i < 3; i++)
  {
    if (i) ui::add<ui::Column>(buttons, false);
    ui::Button* button = ui::add<ui::Button>(buttons, labels[i], ids[i], gui_run_command);
    button->set_w(150);
    // A refused command leaves only CANCEL usable.
    if (ids[i] != GUI_ID_CANCEL && !s.compose.refusal.empty()) button->disable();
  }
  master.update();
}

void gui_run_command(int id)
{
  GuiFrame& s = *state;
  // Clicks are ignored when no START window is open.
  if (!s.start_window) return;
  if (id == GUI_ID_START)
  {
    if (!s.compose.refusal.empty())
    {
      fprintf(stderr, "ERROR: %s\n", s.compose.refusal.c_str());
      return;
    }
    const std::string text = s.start_text;
    if (text != s.gui_buffer) fprintf(stderr, "command was manually edited. new command:\n%s\n", text.c_str());
    // Unedited, the command runs as composed, with no round trip through
    // the text; an edited text is split by the quoting rule it is shown in.
    std::vector<std::string> argv = start_argv(text);
    if (!argv.empty())
    {
      // Only the program word is resolved, after splitting, so an edited program name is resolved
      // too.
      argv[0] = gui_program_path(argv[0]);
      ui::Master::instance().set_cursor(ui::CURSOR_WAIT);
      // The run is synchronous: the window does not respond until the program ends.
      const int status = s.run_command(argv, s.start_directory);
      ui::Master::instance().set_cursor(ui::CURSOR_INHERIT);
      // Only positive statuses are reported here. The -1 of a failed spawn was already warned
      // about by default_run_command.
      if (status > 0) fprintf(stderr, "WARNING: command failed with exit code %d\n", status);
    }
    // The job list is removed after the run whatever its outcome.
    gui_remove_job_list();
    close_start_window();
  }
  else if (id == GUI_ID_COPY)
  {
    // a command START must not run is not copied either
    if (!s.compose.refusal.empty())
    {
      fprintf(stderr, "ERROR: %s\n", s.compose.refusal.c_str());
      return;
    }
    const std::string text = copied_command_text(s.start_text);
    // COPY leaves the window open, so START or CANCEL can follow.
    if (!text.empty()) gui_copy_to_clipboard(text);
  }
  else if (id == GUI_ID_CANCEL)
  {
    gui_remove_job_list();
    close_start_window();
  }
}

void gui_copy_to_clipboard(const std::string& text)
{
  // Falls back to xclip when the clipboard callback has been cleared.
  if (state->clipboard) state->clipboard(text);
  else default_clipboard(text);
}

// ---- README window ----

std::string gui_readme_path(const std::string& executable_directory, const char* name)
{
  return platform::find_data_file(executable_directory, name);
}

void gui_readme_callback(int id)
{
  GuiFrame& s = *state;
  // CLOSE dismisses the window. Any other id opens a README, one at a time.
  if (id == GUI_ID_README_CLOSE)
  {
    if (s.readme_window) ui::Master::instance().close(s.readme_window);
    s.readme_window = nullptr;
    return;
  }
  if (s.readme_window)
  {
    fprintf(stderr, "WARNING: close README window first ... \n");
    return;
  }
  const char* name = readme_name(id);
  if (!name) return;
  const std::string path = gui_readme_path(s.executable_directory, name);
  // "re" opens the file close-on-exec, a glibc mode flag.
  FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "re");
  if (!file)
  {
    fprintf(stderr, "WARNING: cannot open '%s' ... \n", name);
    return;
  }
  s.readme_window = ui::Master::instance().create_window(name, 0, 50);
  s.readme_window->set_close_callback(readme_window_closed);
  ui::List* list = ui::add<ui::List>(s.readme_window, true);
  list->set_w(996);
  list->set_h(300);
  char line[1024];
  int n = 0;
  // A line longer than 1023 characters becomes several list items. Trailing CR and LF are
  // stripped, so CRLF files read cleanly.
  while (fgets(line, sizeof(line), file))
  {
    size_t length = strlen(line);
    while (length && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    list->add_item(n++, line);
  }
  fclose(file);
  ui::add<ui::Button>(s.readme_window, "CLOSE", GUI_ID_README_CLOSE, gui_readme_callback)->set_w(150);
  ui::Master::instance().update();
}

// ---- keyboard ----

void gui_keyboard(unsigned char key, int, int)
{
  GuiFrame& s = *state;
  switch (key)
  {
  // 27 is Escape. Escape, Q and q quit.
  case 27:
  case 'Q':
  case 'q': gui_exit(0); return;
  case 'C':
  {
    const std::vector<std::string> names = gui_loaded_file_names();
    if (!names.empty())
    {
      std::string text;
      // Names are joined with single blanks and are not quoted.
      for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
      gui_copy_to_clipboard(text);
    }
    break;
  }
  case 'c':
  {
    std::string name;
    if (s.hooks.selected_file_name) name = s.hooks.selected_file_name();
    else if (const LASfile* file = s.files.selected_file()) name = file->file_name;
    if (!name.empty()) gui_copy_to_clipboard(name);
    break;
  }
  // 127 (delete) goes to the tool's hook, if it has one.
  case 127:
    if (s.hooks.delete_key) s.hooks.delete_key();
    break;
  default: break;
  }
  // Every key that does not quit ends with a redraw.
  gui_redisplay();
}
