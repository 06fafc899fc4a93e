// The window frame and the browsers without a display: right-hand bar rules,
// START (argument vectors, job lists), README, keyboard, clipboard, browse
// windows and the input roll-out.
#include <gtest/gtest.h>

#include "frontend/guibrowse.hpp"
#include "frontend/guifrontend.hpp"
#include "frontend/ui/uicontrol.hpp"
#include "input/lasreadopener.hpp"
#include "tests/support/readmetext.hpp"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Run
{
  std::vector<std::string> argv;
  std::string directory;
  bool job_list_existed;
};
std::vector<Run> runs;
std::vector<std::string> copied;
std::vector<int> exits;

int fake_runner(const std::vector<std::string>& argv, const std::string& directory)
{
  const std::string list = gui_frame().compose.job_list_path();
  runs.push_back(Run{argv, directory, access(list.c_str(), F_OK) == 0});
  return 0;
}
void fake_clipboard(const std::string& text) { copied.push_back(text); }
void fake_exit(int code) { exits.push_back(code); }

std::vector<std::string> three_names() { return {"/d/a.las", "/d/b.las", "/d/c d.las"}; }

std::string make_temp_dir()
{
  char base[] = "/tmp/gui_frame_XXXXXX";
  return mkdtemp(base) ? std::string(base) : std::string();
}

void touch(const std::string& name) { fclose(fopen(name.c_str(), "w")); }

std::string read_all(const std::string& name)
{
  FILE* f = fopen(name.c_str(), "rb");
  if (f == nullptr) return std::string();
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;) text.append(buffer, n);
  fclose(f);
  return text;
}

// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::string& folder)
{
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str()))
  {
    while (const dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The argument vector a shell gives the program of a pasted command: the text
// run by 'shell' -c in 'folder', with the programs sylvagrid and drapehue
// replaced by a function that writes each word of its command (its name
// first) into a file of its own, "word.1", "word.2", ..., in 'folder', and the
// folder it runs in into "word.0"; these are read back and removed (the
// folder into *ran_in when given). Empty when the shell fails.
std::vector<std::string> shell_argv(const std::string& shell, const std::string& text, const std::string& folder,
                                    std::string* ran_in = nullptr)
{
  const std::string script = "words() { pwd -P > \"$WORDS_FOLDER/word.0\"; n=0; for a; do n=$((n+1)); "
                             "printf '%s' \"$a\" > \"$WORDS_FOLDER/word.$n\"; done; }\n"
                             "sylvagrid() { words sylvagrid \"$@\"; }\n"
                             "drapehue() { words drapehue \"$@\"; }\n" +
                             text;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0)
  {
    if (chdir(folder.c_str()) != 0 || setenv("WORDS_FOLDER", folder.c_str(), 1) != 0) _exit(127);
    execl(shell.c_str(), shell.c_str(), "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  const std::string where = folder + "/word.0";
  if (ran_in)
  {
    *ran_in = read_all(where);
    if (!ran_in->empty() && ran_in->back() == '\n') ran_in->pop_back();
  }
  unlink(where.c_str());
  std::vector<std::string> argv;
  for (int n = 1;; n++)
  {
    const std::string name = folder + "/word." + std::to_string(n);
    if (access(name.c_str(), F_OK) != 0) break;
    argv.push_back(read_all(name));
    unlink(name.c_str());
  }
  return argv;
}

// The POSIX shells at hand: /bin/sh and, where installed, bash.
std::vector<std::string> shells()
{
  std::vector<std::string> list = {"/bin/sh"};
  if (access("/bin/bash", X_OK) == 0) list.push_back("/bin/bash");
  return list;
}

class Frame : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char buffer[4096];
    ASSERT_TRUE(getcwd(buffer, sizeof(buffer)));
    cwd = buffer;
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);
    runs.clear();
    copied.clear();
    exits.clear();
    gui_reset_frame();
    gui_frame().run_command = fake_runner;
    gui_frame().clipboard = fake_clipboard;
    gui_frame().exit_program = fake_exit;
  }
  void TearDown() override
  {
    gui_reset_frame();
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  }
  void build(BOOL output = TRUE, BOOL jobs = TRUE)
  {
    char name[] = "sylvagrid";
    char* argv[] = {name, nullptr};
    gui_build(1, argv, nullptr, 123, nullptr, "sylvagrid test", output, jobs);
  }
  // Presses a control as the mouse does.
  void click(ui::Control* control)
  {
    ASSERT_NE(control, nullptr);
    ui::Master::instance().update();
    int x, y;
    control->get_click_point(&x, &y);
    const int handle = control->get_window()->get_handle();
    ui::Master::instance().mouse(handle, ui::MOUSE_LEFT, ui::MOUSE_DOWN, x, y);
    ui::Master::instance().mouse(handle, ui::MOUSE_LEFT, ui::MOUSE_UP, x, y);
  }
  void type(ui::Window* window, const std::string& text)
  {
    for (char c : text) ui::Master::instance().keyboard(window->get_handle(), static_cast<unsigned char>(c), 0, 0);
  }
  ui::Control* in(ui::Window* window, const std::string& label)
  {
    return window ? window->find(label) : nullptr;
  }
  std::string cwd, dir;
};

TEST_F(Frame, JobsTitleFollowsTheChoiceAndTheProcessors)
{
  build();
  GuiFrame& s = gui_frame();
  struct Row
  {
    int processors, choice;
    const char* title;
  } rows[] = {{8, 0, "1 job on 8 cores"}, {8, 7, "7 jobs on 8 cores"}, {8, 6, "8 jobs on 8 cores"},
              {8, 4, "16 jobs on 8 cores"}, {1, 7, "1 job on 1 core"}, {1, 6, "1 job on 1 core"}};
  for (const Row& row : rows)
  {
    s.processors = row.processors;
    s.jobs_choice = row.choice;
    gui_control_callback(993);
    EXPECT_EQ(s.jobs_rollout->get_name(), row.title);
  }
}

TEST_F(Frame, SelectionAndMergeKeepTheControlsConsistent)
{
  build();
  GuiFrame& s = gui_frame();
  // Nothing is disabled at start-up, not even the file name field.
  EXPECT_TRUE(s.jobs_rollout->is_enabled());
  EXPECT_TRUE(s.merge_checkbox->is_enabled());
  EXPECT_TRUE(s.output_file_name_field->is_enabled());

  s.jobs_rollout->open();
  click(s.merge_checkbox);
  EXPECT_FALSE(s.jobs_rollout->is_enabled());
  EXPECT_FALSE(s.jobs_rollout->is_open());
  EXPECT_EQ(s.compose.output_file_name, "merged.tnx");
  EXPECT_TRUE(s.output_file_name_field->is_enabled());

  click(s.merge_checkbox);
  EXPECT_TRUE(s.jobs_rollout->is_enabled());
  EXPECT_EQ(s.compose.output_file_name, "");
  EXPECT_FALSE(s.output_file_name_field->is_enabled());

  click(in(s.right, "selected file only"));
  EXPECT_EQ(s.compose.selection_mode, 0);
  EXPECT_FALSE(s.jobs_rollout->is_enabled());
  EXPECT_FALSE(s.merge_checkbox->is_enabled());
  EXPECT_TRUE(s.output_file_name_field->is_enabled());

  // A typed name other than the default survives switching modes.
  s.compose.output_file_name = "mine.las";
  click(in(s.right, "process all files"));
  EXPECT_EQ(s.compose.output_file_name, "mine.las");
  EXPECT_TRUE(s.jobs_rollout->is_enabled());
}

TEST_F(Frame, OutputMaskChoosesTheOutputFields)
{
  struct Row
  {
    int mask;
    bool merge, dir, appendix, filename;
  } rows[] = {{10, true, true, false, true}, {1, true, false, false, false}, {0, false, false, false, false},
              {14, true, true, true, true}};
  for (const Row& row : rows)
  {
    gui_reset_frame();
    const BOOL output = gui_apply_output_mask(row.mask);
    build(output);
    ui::Window* right = gui_frame().right;
    EXPECT_EQ(in(right, "merge files into one") != nullptr, row.merge) << row.mask;
    EXPECT_EQ(in(right, "output ... ") != nullptr, row.merge) << row.mask;
    EXPECT_EQ(in(right, "dir:") != nullptr, row.dir) << row.mask;
    EXPECT_EQ(in(right, "appendix:") != nullptr, row.appendix) << row.mask;
    EXPECT_EQ(in(right, "filename:") != nullptr, row.filename) << row.mask;
  }
}

TEST_F(Frame, StartRunsTheEditedCommandAsAnArgumentVectorAndRemovesTheJobList)
{
  build();
  GuiFrame& s = gui_frame();
  s.executable_directory = "/opt/quorvane/bin";
  s.hooks.loaded_file_names = three_names;
  // The composition has written its job list.
  const std::string list = s.compose.job_list_path();
  EXPECT_EQ(list, dir + "/file_list." + std::to_string(getpid()) + ".txt");
  touch(list);

  gui_set_command({"sylvagrid", "-lof", list, "-i", "/d/x$(touch PWNED).las", "-o", "out put.tif"});
  testing::internal::CaptureStderr();
  gui_show_start_window();
  gui_show_start_window();
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown, s.gui_buffer + "\nWARNING: start or cancel current START window first ...\n");
  ui::Window* run = ui::Master::instance().find_window("RUN");
  ASSERT_NE(run, nullptr);
  ASSERT_NE(in(run, "files in 'file_list.txt' ..."), nullptr);

  // The user appends an option, copies the text and starts it.
  click(s.start_text_box);
  ui::Master::instance().keyboard(run->get_handle(), ui::KEY_END, 0, 0);
  type(run, " -v");
  click(in(run, "COPY"));
  ASSERT_EQ(copied.size(), 1u);
  // the edited command as a shell reads it in another folder, naming a copy
  // of the job list of its own, run in the start folder; nothing of the
  // names runs
  const std::string elsewhere = dir + "/elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0777));
  std::string ran_in;
  const std::vector<std::string> pasted = shell_argv("/bin/sh", copied[0], elsewhere, &ran_in);
  ASSERT_EQ(pasted.size(), 8u) << copied[0];
  EXPECT_EQ(ran_in, dir) << copied[0];
  const std::string own = pasted[2];
  EXPECT_NE(own, list);
  EXPECT_EQ(0u, own.find(dir + "/file_list.")) << own;
  EXPECT_EQ(pasted, (std::vector<std::string>{"sylvagrid", "-lof", own, "-i", "/d/x$(touch PWNED).las", "-o", "out put.tif", "-v"}));
  EXPECT_EQ(folder_names(elsewhere), std::vector<std::string>{});
  testing::internal::CaptureStderr();
  click(in(run, "START"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "command was manually edited. new command:\n" + s.gui_buffer + " -v\n");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, (std::vector<std::string>{"/opt/quorvane/bin/sylvagrid", "-lof", list, "-i",
                                                    "/d/x$(touch PWNED).las", "-o", "out put.tif", "-v"}));
  EXPECT_EQ(runs[0].directory, dir);
  EXPECT_TRUE(runs[0].job_list_existed);
  EXPECT_NE(access(list.c_str(), F_OK), 0);
  EXPECT_EQ(ui::Master::instance().find_window("RUN"), nullptr);
  EXPECT_EQ(s.start_window, nullptr);
}

// Unedited, START runs the argument vector the composition built, whatever
// the names hold; the text shows them by the quoting rule.
TEST_F(Frame, StartRunsTheComposedVectorWhenTheTextWasNotEdited)
{
  build();
  GuiFrame& s = gui_frame();
  s.executable_directory = "/opt/quorvane/bin";
  const std::vector<std::string> composed = {"sylvagrid", "-i", "/d/q\"uote.las", "-o", "/d/back\\slash \"x\".tif", "-odix", ""};
  gui_set_command(composed);
  EXPECT_EQ(s.gui_buffer, "sylvagrid -i \"/d/q\\\"uote.las\" -o \"/d/back\\\\slash \\\"x\\\".tif\" -odix \"\"");
  testing::internal::CaptureStderr();
  gui_show_start_window();
  click(in(ui::Master::instance().find_window("RUN"), "START"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("manually edited"), std::string::npos);
  ASSERT_EQ(runs.size(), 1u);
  std::vector<std::string> expected = composed;
  expected[0] = "/opt/quorvane/bin/sylvagrid";
  EXPECT_EQ(runs[0].argv, expected);

  // Edited, the text is split by the same rule: the names stay whole.
  gui_show_start_window();
  ui::Window* run = ui::Master::instance().find_window("RUN");
  click(s.start_text_box);
  ui::Master::instance().keyboard(run->get_handle(), ui::KEY_END, 0, 0);
  type(run, " -v");
  testing::internal::CaptureStderr();
  click(in(run, "START"));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(runs.size(), 2u);
  expected.push_back("-v");
  EXPECT_EQ(runs[1].argv, expected);
}

// A loaded file whose name the job list cannot carry: the START window says
// why and what to do, in lines no wider than the command (a long name is
// shortened in the middle), and neither START nor COPY gives a command: both
// are disabled and say why when called. The twin: plain names run with their
// list, and COPY copies a command naming a copy of it that runs from another
// folder.
TEST_F(Frame, StartIsRefusedInTheWindowWhenAFileCannotBeListed)
{
  build();
  GuiFrame& s = gui_frame();
  s.executable_directory = "/opt/quorvane/bin";
  s.compose.opener = nullptr; // the files below are not the opener's
  const std::string long_name = "begin_" + std::string(170, 'x') + "\nend.las";
  const std::string elsewhere = dir + "/elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0777));
  for (const std::string& bad : {std::string("b\nc.las"), long_name, std::string("b.las "), std::string()})
  {
    const bool refused = !bad.empty();
    s.files.files.clear();
    for (const std::string& name : {std::string("a.las"), refused ? bad : std::string("b.las")})
    {
      LASfile f;
      f.file_name = name;
      s.files.files.push_back(std::move(f));
    }
    s.files.selected = 0;
    GuiCommand command = {"sylvagrid"};
    testing::internal::CaptureStderr();
    gui_append_input(s.compose, command, FALSE, FALSE);
    gui_set_command(command);
    gui_show_start_window();
    ui::Window* run = ui::Master::instance().find_window("RUN");
    ASSERT_NE(run, nullptr);
    ui::Control* start = in(run, "START");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(!refused, start->is_enabled());
    EXPECT_EQ(refused, !s.compose.refusal.empty());
    // the window's texts: the refusal, line by line, each within the command's width
    std::string shown;
    for (const auto& child : run->get_children())
    {
      const ui::StaticText* text = dynamic_cast<const ui::StaticText*>(child.get());
      if (text == nullptr) continue;
      shown += (shown.empty() ? "" : " ") + text->get_text();
      EXPECT_LE(ui::text_width(text->get_text()), s.start_text_box->get_w()) << text->get_text();
    }
    EXPECT_EQ(s.compose.refusal, shown);
    if (refused)
    {
      const std::string ends = bad == long_name ? "'begin_" : bad == "b.las " ? "'b.las '" : "'b?c.las'";
      EXPECT_NE(std::string::npos, shown.find(ends)) << shown;
      EXPECT_NE(std::string::npos, shown.find(bad == long_name ? "x?end.las'" : ends)) << shown;
      EXPECT_NE(std::string::npos, shown.find("(line break or blank at its end)")) << shown;
      EXPECT_NE(std::string::npos, shown.find("remove it from the loaded files or rename it")) << shown;
      EXPECT_LT(shown.size(), 250u) << shown;
    }
    ui::Control* copy = in(run, "COPY");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(!refused, copy->is_enabled());
    copied.clear();
    click(copy);
    if (refused) gui_run_command(GUI_ID_COPY);
    const std::string copy_err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    click(start);
    gui_run_command(GUI_ID_START);
    const std::string err = testing::internal::GetCapturedStderr();
    if (refused)
    {
      EXPECT_TRUE(copied.empty());
      // once: the disabled button does nothing, the call says why
      const std::string said = "ERROR: " + s.compose.refusal + "\n";
      EXPECT_NE(std::string::npos, copy_err.find(said)) << copy_err;
      EXPECT_EQ(copy_err.find(said), copy_err.rfind(said)) << copy_err;
      for (const std::string& name : folder_names(dir)) EXPECT_NE(0u, name.find("file_list.")) << name;
      EXPECT_TRUE(runs.empty());
      EXPECT_NE(std::string::npos, err.find("ERROR: " + s.compose.refusal + "\n")) << err;
      EXPECT_NE(s.start_window, nullptr);
      click(in(run, "CANCEL"));
    }
    else
    {
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].argv, (std::vector<std::string>{"/opt/quorvane/bin/sylvagrid", "-lof", s.compose.job_list_name()}));
      EXPECT_TRUE(runs[0].job_list_existed);
      ASSERT_EQ(copied.size(), 1u);
      const std::vector<std::string> pasted = shell_argv("/bin/sh", copied[0], elsewhere);
      ASSERT_EQ(pasted.size(), 3u) << copied[0];
      const std::string own = pasted[2];
      EXPECT_EQ(0u, own.find(dir + "/file_list." + std::to_string(getpid()) + ".")) << own;
      EXPECT_EQ(copied[0], "cd " + dir + " && sylvagrid -lof " + own);
      EXPECT_EQ(read_all(own), dir + "/a.las\n" + dir + "/b.las\n");
    }
    EXPECT_EQ(s.start_window, nullptr);
  }
}

TEST_F(Frame, CancelAndQuitRemoveTheJobListAndShortCommandsAreNotShown)
{
  build();
  GuiFrame& s = gui_frame();
  const std::string list = s.compose.job_list_path();
  touch(list);
  gui_set_command({"drapehue", "-lof", list});
  gui_show_start_window();
  click(in(ui::Master::instance().find_window("RUN"), "CANCEL"));
  EXPECT_NE(access(list.c_str(), F_OK), 0);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(s.start_window, nullptr);

  s.gui_buffer = "sylvagrid";
  testing::internal::CaptureStderr();
  gui_show_start_window();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sylvagrid\nWARNING: insufficient command options ...\n");
  EXPECT_EQ(s.start_window, nullptr);

  touch(list);
  gui_keyboard('q', 0, 0);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_NE(access(list.c_str(), F_OK), 0);
}

static std::string contents(const std::string& name)
{
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
static void write_text(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

// A command copied from the START window is run later, from elsewhere: it
// names a job list of its own by its full path, a copy in the job list's
// folder that the next composition, START, CANCEL, quitting and the exit
// handlers leave as it was, while the window's own list is rewritten and
// removed as before (the twin). Each COPY makes a new copy; a copy left by an
// earlier session of the same process id is not overwritten. A command that
// names no list is copied as it stands; one whose list was never written is
// not copied. Both folders: the start directory and the temporary folder of
// a start directory that is not writable (here with a blank in its name,
// quoted for the shell).
TEST_F(Frame, ACopiedCommandNamesAJobListOfItsOwn)
{
  build();
  GuiFrame& s = gui_frame();
  ui::Master& master = ui::Master::instance();
  gui_set_command({"sylvagrid", "-i", "a.las", "-max"});
  testing::internal::CaptureStderr();
  gui_show_start_window();
  click(in(master.find_window("RUN"), "COPY"));
  click(in(master.find_window("RUN"), "CANCEL"));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(copied, std::vector<std::string>{"cd " + dir + " && sylvagrid -i a.las -max"});
  EXPECT_NE(0, system(("ls '" + dir + "' | grep -q file_list").c_str()));

  // a job list that was not written: nothing is copied, with a warning
  copied.clear();
  gui_set_command({"sylvagrid", "-lof", s.compose.job_list_name(), "-max"});
  testing::internal::CaptureStderr();
  gui_show_start_window();
  click(in(master.find_window("RUN"), "COPY"));
  click(in(master.find_window("RUN"), "CANCEL"));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("WARNING: cannot read '" + s.compose.job_list_name() +
                                                                           "' to copy it for the copied command\n"));
  EXPECT_EQ(copied, std::vector<std::string>{});
  EXPECT_NE(0, system(("ls '" + dir + "' | grep -q file_list").c_str()));

  const std::string other = dir + "/tmp folder";
  ASSERT_EQ(0, mkdir(other.c_str(), 0777));
  const std::string elsewhere = dir + "/elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0777));
  for (const std::string& folder : {std::string(), other})
  {
    s.compose.job_list_directory = folder;
    const std::string list = s.compose.job_list_path();
    const std::string named = folder.empty() ? s.compose.job_list_name() : list;
    const std::string prefix = "file_list." + std::to_string(s.compose.pid) + ".";
    // COPY, then CANCEL
    write_text(list, "/d/a.las\n/d/b.las\n/d/c.las\n");
    gui_set_command({"sylvagrid", "-lof", named, "-max", "-oasc"});
    copied.clear();
    testing::internal::CaptureStderr();
    gui_show_start_window();
    click(in(master.find_window("RUN"), "COPY"));
    click(in(master.find_window("RUN"), "CANCEL"));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(access(list.c_str(), F_OK), 0) << folder;
    ASSERT_EQ(copied.size(), 1u);
    const GuiCommand words = shell_argv("/bin/sh", copied[0], elsewhere);
    ASSERT_EQ(words.size(), 5u) << copied[0];
    const std::string own = words[2];
    EXPECT_EQ(words, (GuiCommand{"sylvagrid", "-lof", own, "-max", "-oasc"}));
    EXPECT_EQ(copied[0], "cd " + dir + " && sylvagrid -lof " + (folder.empty() ? own : "'" + own + "'") + " -max -oasc");
    const std::string own_path = own;
    EXPECT_EQ(0u, own_path.find((folder.empty() ? dir : folder) + "/" + prefix)) << own_path;
    EXPECT_EQ(contents(own_path), "/d/a.las\n/d/b.las\n/d/c.las\n") << own_path;

    // the next composition writes and START runs and removes the window's
    // own list; the copy stays as it was
    write_text(list, "/d/a.las\n/d/c.las\n");
    gui_set_command({"sylvagrid", "-lof", named, "-max", "-oasc"});
    testing::internal::CaptureStderr();
    gui_show_start_window();
    click(in(master.find_window("RUN"), "START"));
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().argv[2], named);
    EXPECT_TRUE(runs.back().job_list_existed);
    EXPECT_NE(access(list.c_str(), F_OK), 0);
    EXPECT_EQ(contents(own_path), "/d/a.las\n/d/b.las\n/d/c.las\n") << own_path;

    // a second COPY: a new copy, past a name an earlier session left
    const std::string own_number = own.substr(own.rfind(prefix) + prefix.size());
    const std::string left = (folder.empty() ? dir : folder) + "/" + prefix + std::to_string(std::stoul(own_number) + 1) + ".txt";
    write_text(left, "earlier\n");
    write_text(list, "/d/a.las\n/d/c.las\n");
    copied.clear();
    testing::internal::CaptureStderr();
    gui_show_start_window();
    click(in(master.find_window("RUN"), "COPY"));
    click(in(master.find_window("RUN"), "CANCEL"));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(copied.size(), 1u);
    const std::string second_path = shell_argv("/bin/sh", copied[0], elsewhere).at(2);
    EXPECT_NE(second_path, own_path);
    EXPECT_NE(second_path, left);
    EXPECT_EQ(contents(second_path), "/d/a.las\n/d/c.las\n");
    EXPECT_EQ(contents(left), "earlier\n");

    // quitting and the exit handlers keep the copies
    gui_keyboard('q', 0, 0);
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
      gui_remove_job_list_on_every_exit();
      exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(contents(own_path), "/d/a.las\n/d/b.las\n/d/c.las\n") << own_path;
    EXPECT_EQ(contents(second_path), "/d/a.las\n/d/c.las\n");
  }
}

// A copied command pasted into a POSIX shell in another folder gives the
// program the words START runs, in the folder START runs it in, whatever the
// names hold, and nothing of a name runs (no command, redirection or
// expansion); copied as composed and after an edit of the text (split by the
// window's rule first). The twin: a command of plain words is copied as the
// window shows it, after the change into the start folder.
TEST_F(Frame, ACopiedCommandGivesAShellTheSameWordsInAnotherFolder)
{
  build();
  GuiFrame& s = gui_frame();
  ui::Master& master = ui::Master::instance();
  const std::string elsewhere = dir + "/elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0777));
  touch(elsewhere + "/x.las"); // what a wildcard would match
  const struct
  {
    const char* what;
    std::string name;
  } rows[] = {
    {"parentheses", "plot(1).las"},
    {"dollar and backtick", "p$x`touch RAN_1`.las"},
    {"command substitution", "$(touch RAN_2).las"},
    {"blank", "a b.las"},
    {"tab", "a\tb.las"},
    {"single quote", "it's.las"},
    {"a single quote alone", "'"},
    {"double quote", "say \"hi\".las"},
    {"backslash", "back\\slash.las"},
    {"backslash at the end", "end\\"},
    {"quotes and backslashes", "'\\'\"\\\\''"},
    {"line break", "new\nline.las"},
    {"UTF-8", "H\xc3\xb6he_\xc3\xbc.las"},
    {"leading dash", "-dash.las"},
    {"safe characters", "a-Z_0@%+=:,./x.las"},
    {"separators", "a;touch RAN_3&touch RAN_4|b.las"},
    {"redirection", "<x.las >RAN_5"},
    {"tilde", "~root/x.las"},
    {"comment", "#c.las"},
    {"wildcard", "*.las"},
    {"braces", "{a,b}.las"},
    {"bang", "!x.las"},
    {"variable", "${HOME}.las"},
    {"empty", ""},
  };
  for (const auto& row : rows)
  {
    const GuiCommand command = {"sylvagrid", "-i", row.name, "-oasc"};
    for (const bool edited : {false, true})
    {
      gui_set_command(command);
      testing::internal::CaptureStderr();
      gui_show_start_window();
      ui::Window* run = master.find_window("RUN");
      ASSERT_NE(run, nullptr);
      if (edited) s.start_text += " -v";
      copied.clear();
      click(in(run, "COPY"));
      click(in(run, "CANCEL"));
      testing::internal::GetCapturedStderr();
      ASSERT_EQ(copied.size(), 1u) << row.what;
      GuiCommand expected = command;
      if (edited) expected.push_back("-v");
      for (const std::string& shell : shells())
      {
        std::string ran_in;
        EXPECT_EQ(shell_argv(shell, copied[0], elsewhere, &ran_in), expected) << row.what << " (" << shell << "): " << copied[0];
        EXPECT_EQ(ran_in, dir) << row.what << " (" << shell << "): " << copied[0];
      }
      EXPECT_EQ(folder_names(elsewhere), std::vector<std::string>{"x.las"}) << row.what;
      EXPECT_EQ(folder_names(dir), std::vector<std::string>{"elsewhere"}) << row.what;
    }
  }

  // plain words: the text the window shows
  for (const GuiCommand& command : {GuiCommand{"sylvagrid", "-i", "/d/a.las", "-step", "10", "-max", "-p", "95", "-odir", "out", "-oasc"},
                                    GuiCommand{"drapehue", "-i", "a.las", "-image", "ortho.tif", "-odix", "_rgb", "-otnx"}})
  {
    gui_set_command(command);
    testing::internal::CaptureStderr();
    gui_show_start_window();
    copied.clear();
    click(in(master.find_window("RUN"), "COPY"));
    click(in(master.find_window("RUN"), "CANCEL"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(copied, std::vector<std::string>{"cd " + dir + " && " + s.gui_buffer});
  }
}

// The copied command enters the folder the program was started in before it
// runs, that folder's name quoted as the words are: pasted in another folder,
// its relative names (an input loaded as 'plot(1).las', the merged output the
// window fills in) are those of that folder, whatever its name holds, and
// nothing of the name runs. The twin: START runs the same words in the same
// folder and the window shows the command as composed, without the change of
// folder.
TEST_F(Frame, ACopiedCommandEntersTheStartFolderFirst)
{
  ui::Master& master = ui::Master::instance();
  const std::string elsewhere = dir + "/elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0777));
  const GuiCommand command = {"sylvagrid", "-i", "plot(1).las", "-merged", "-max", "-o", "merged.asc"};
  for (const std::string& name : {std::string("start"), std::string("a b (1)"), std::string("it's \"here\""),
                                  std::string("$(touch RAN_1);`touch RAN_2`"), std::string("-dash"), std::string("*")})
  {
    const std::string start = dir + "/" + name;
    ASSERT_EQ(0, mkdir(start.c_str(), 0777)) << name;
    ASSERT_EQ(0, chdir(start.c_str())) << name;
    gui_reset_frame();
    gui_frame().run_command = fake_runner;
    gui_frame().clipboard = fake_clipboard;
    gui_frame().exit_program = fake_exit;
    build();
    GuiFrame& s = gui_frame();
    s.executable_directory = "/opt/quorvane/bin";
    gui_set_command(command);
    const std::string shown = s.gui_buffer;
    EXPECT_EQ(shown, gui_command_text(command)) << name;
    testing::internal::CaptureStderr();
    gui_show_start_window();
    copied.clear();
    runs.clear();
    click(in(master.find_window("RUN"), "COPY"));
    EXPECT_EQ(s.start_text, shown) << name;
    click(in(master.find_window("RUN"), "START"));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(copied.size(), 1u) << name;
    EXPECT_EQ(copied[0].rfind(gui_shell_command_text({"cd", start}) + " && ", 0), 0u) << copied[0];
    for (const std::string& shell : shells())
    {
      std::string ran_in;
      EXPECT_EQ(shell_argv(shell, copied[0], elsewhere, &ran_in), command) << name << " (" << shell << "): " << copied[0];
      EXPECT_EQ(ran_in, start) << name << " (" << shell << "): " << copied[0];
    }
    EXPECT_EQ(folder_names(elsewhere), std::vector<std::string>{}) << name;
    EXPECT_EQ(folder_names(start), std::vector<std::string>{}) << name;
    ASSERT_EQ(runs.size(), 1u) << name;
    GuiCommand started = command;
    started[0] = "/opt/quorvane/bin/sylvagrid";
    EXPECT_EQ(runs[0].argv, started) << name;
    EXPECT_EQ(runs[0].directory, start) << name;
  }
  EXPECT_EQ(folder_names(dir).size(), 7u);
}

// A start folder whose full name is longer than the PATH_MAX bytes a change of
// folder takes (21 levels of 200 letters): COPY enters it by its full name in
// steps, so that the command pasted in another folder runs there under sh and
// bash; a browse window returns to it. COPY is refused with the reason when
// the command's names would be read elsewhere: the window has left the
// folder (they are named from the working folder, the start folder's name
// being too long to name files by; the twin: back in it, COPY copies), or the
// start folder's name cannot be read (the folder was removed).
TEST_F(Frame, ACopiedCommandEntersALongStartFolderByItsFullName)
{
  ui::Master& master = ui::Master::instance();
  const std::string elsewhere = dir + "/elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0777));
  std::string deep = dir;
  const std::string top = "start (1) 0" + std::string(200, 'a');
  for (int level = 0; level < 21; level++)
  {
    const std::string part = level ? std::to_string(level) + std::string(200, 'a') : top;
    ASSERT_EQ(0, mkdir(part.c_str(), 0777));
    ASSERT_EQ(0, chdir(part.c_str()));
    deep += "/" + part;
  }
  ASSERT_GT(deep.size(), (size_t)PATH_MAX);
  // the folder held open: the working folder is compared with it and set to
  // it by the descriptor, not by its name
  const int deep_fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(deep_fd, 0);
  const auto in_deep = [&]() {
    struct stat a, b;
    return stat(".", &a) == 0 && fstat(deep_fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  };
  const GuiCommand command = {"sylvagrid", "-i", "plot(1).las", "-max", "-oasc"};
  build();
  GuiFrame& s = gui_frame();
  const auto copy = [&](const std::string& what) {
    gui_set_command(command);
    testing::internal::CaptureStderr();
    gui_show_start_window();
    copied.clear();
    click(in(master.find_window("RUN"), "COPY"));
    click(in(master.find_window("RUN"), "CANCEL"));
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t warning = err.find("WARNING: ");
    return copied.empty() ? (warning == std::string::npos ? what + ": nothing" : err.substr(warning)) : copied.at(0);
  };
  const std::string text = copy("long");
  for (const std::string& shell : shells())
  {
    std::string ran_in;
    EXPECT_EQ(shell_argv(shell, text, elsewhere, &ran_in), command) << shell << ": " << text;
    EXPECT_EQ(ran_in, deep) << shell;
  }
  EXPECT_EQ(folder_names(elsewhere), std::vector<std::string>{});

  // a browse window returns to the folder, also from "change" to its name
  GuiBrowseState& b = gui_browse_state();
  gui_open_browse_directory_window(s.output_dir_field, "browse for output directory ...");
  ui::Window* window = master.find_window("browse for output directory ...");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(b.browse_directory, deep);
  for (const std::string& to : {std::string("/"), deep, std::string("/")})
  {
    b.browse_directory = to;
    click(in(window, "change"));
    EXPECT_EQ(in_deep(), to == deep);
  }
  click(in(window, "CLOSE"));
  EXPECT_TRUE(in_deep());

  ASSERT_EQ(0, chdir(elsewhere.c_str()));
  EXPECT_EQ(copy("moved"), "WARNING: cannot copy the command: it names its files from the folder the window is in, which is no longer the folder it runs in\n");
  ASSERT_EQ(0, fchdir(deep_fd));
  EXPECT_EQ(copy("back"), text);
  close(deep_fd);

  const std::string gone = dir + "/gone";
  ASSERT_EQ(0, mkdir(gone.c_str(), 0777));
  ASSERT_EQ(0, chdir(gone.c_str()));
  ASSERT_EQ(0, rmdir(gone.c_str()));
  gui_reset_frame();
  gui_frame().run_command = fake_runner;
  gui_frame().clipboard = fake_clipboard;
  gui_frame().exit_program = fake_exit;
  build();
  EXPECT_EQ(copy("gone"), "WARNING: cannot copy the command: the name of the folder it runs in cannot be read (No such file or directory)\n");
  ASSERT_EQ(0, chdir(dir.c_str()));
  EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"elsewhere", top}));
}

// The job list goes on every way out: the main window closed by the window
// manager while START is open, exit (GLUT's fatal errors end so), and the
// signals that end a program from outside (each tried in a child process).
// So also in a start folder whose name is just short enough to be entered by
// it, where the job list's full name would not fit PATH_MAX.
TEST_F(Frame, TheJobListGoesOnEveryWayOut)
{
  std::string start = dir;
  for (const bool long_folder : {false, true})
  {
    while (long_folder && start.size() < PATH_MAX - 11)
    {
      const std::string part(std::min<size_t>(200, PATH_MAX - 12 - start.size()), 'a');
      ASSERT_EQ(0, mkdir(part.c_str(), 0777));
      ASSERT_EQ(0, chdir(part.c_str()));
      start += "/" + part;
    }
    gui_reset_frame();
    gui_frame().run_command = fake_runner;
    gui_frame().clipboard = fake_clipboard;
    gui_frame().exit_program = fake_exit;
    exits.clear();
    build();
    GuiFrame& s = gui_frame();
    ASSERT_EQ(s.start_directory, start);
    // the job list, named from the start folder the test is in
    const std::string list = s.compose.job_list_name();
    touch(list);
    gui_set_command({"sylvagrid", "-lof", list});
    testing::internal::CaptureStderr();
    gui_show_start_window();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(s.start_window, nullptr);
    ui::Master::instance().closed_by_window_manager(s.main_window);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_NE(access(list.c_str(), F_OK), 0) << start.size();

    for (int way : {0, SIGTERM, SIGINT, SIGHUP})
    {
      touch(list);
      fflush(nullptr);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0)
      {
        gui_remove_job_list_on_every_exit();
        if (way == 0) exit(3);
        raise(way);
        _exit(99);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (way == 0) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
      else EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way) << "signal " << way;
      EXPECT_NE(access(list.c_str(), F_OK), 0) << "way " << way << ", " << start.size();
    }
  }
  ASSERT_EQ(0, chdir(dir.c_str()));
}

TEST_F(Frame, ReadmeWindowShowsTheFileOnceAndKeysCopyNames)
{
  build();
  GuiFrame& s = gui_frame();
  s.executable_directory = dir;
  {
    std::ofstream readme(dir + "/sylvagrid_README.txt");
    readme << "first line\n" << std::string(2000, 'x') << "\nlast\n";
  }
  gui_readme_callback(123);
  ui::Window* window = ui::Master::instance().find_window("sylvagrid_README.txt");
  ASSERT_NE(window, nullptr);
  ui::List* list = nullptr;
  for (const auto& c : window->get_children())
    if ((list = dynamic_cast<ui::List*>(c.get()))) break;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->item_count(), 4);
  EXPECT_EQ(list->get_item_text(1).size(), 1023u);
  EXPECT_EQ(list->get_item_text(2).size(), 2000u - 1023u);
  testing::internal::CaptureStderr();
  gui_readme_callback(123);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: close README window first ... \n");
  click(in(window, "CLOSE"));
  EXPECT_EQ(s.readme_window, nullptr);
  testing::internal::CaptureStderr();
  gui_readme_callback(125);
  gui_readme_callback(4711);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: cannot open 'drapehue_README.txt' ... \n");

  s.hooks.loaded_file_names = three_names;
  gui_keyboard('C', 0, 0);
  gui_keyboard('c', 0, 0);
  EXPECT_EQ(copied, std::vector<std::string>{"/d/a.las /d/b.las /d/c d.las"});
}

// The list of a README window: its lines in order.
std::vector<std::string> readme_lines(const char* title)
{
  std::vector<std::string> lines;
  ui::Window* window = ui::Master::instance().find_window(title);
  if (window == nullptr) return lines;
  for (const auto& c : window->get_children())
    if (ui::List* list = dynamic_cast<ui::List*>(c.get()))
      for (int i = 0; i < list->item_count(); i++) lines.push_back(list->get_item_text(i));
  return lines;
}

std::vector<std::string> file_lines(const std::string& path)
{
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The README buttons find the programs' own files where the programs are:
// beside the program in the build tree, and in share/quorvane of an
// installed prefix when the program lies in its bin folder.
TEST_F(Frame, ReadmeButtonsShowTheProgramsFilesOfTheBuildTreeAndOfAnInstalledPrefix)
{
  build();
  GuiFrame& s = gui_frame();
  const struct
  {
    int id;
    const char* name;
    const char* tool;
  } programs[] = {{123, "sylvagrid_README.txt", "sylvagrid"}, {125, "drapehue_README.txt", "drapehue"}};
  for (const auto& p : programs)
  {
    const std::string built = std::string(QUORVANE_BINARY_DIR) + "/tools/" + p.tool;
    s.executable_directory = built;
    EXPECT_EQ(gui_readme_path(built, p.name), built + "/" + p.name);
    gui_readme_callback(p.id);
    const std::vector<std::string> source = file_lines(std::string(QUORVANE_SOURCE_DIR) + "/tools/" + p.tool + "/" + p.name);
    ASSERT_GT(source.size(), 100u) << p.name;
    EXPECT_EQ(readme_lines(p.name), source) << p.name;
    gui_readme_callback(3);
    EXPECT_EQ(s.readme_window, nullptr);
  }

  // <prefix>/bin/drapehue finds <prefix>/share/quorvane/drapehue_README.txt
  ASSERT_EQ(system(("mkdir -p '" + dir + "/prefix/bin' '" + dir + "/prefix/share/quorvane'").c_str()), 0);
  {
    std::ofstream readme(dir + "/prefix/share/quorvane/drapehue_README.txt");
    readme << "installed\n";
  }
  s.executable_directory = dir + "/prefix/bin";
  EXPECT_EQ(gui_readme_path(s.executable_directory, "drapehue_README.txt"),
            dir + "/prefix/share/quorvane/drapehue_README.txt");
  gui_readme_callback(125);
  EXPECT_EQ(readme_lines("drapehue_README.txt"), std::vector<std::string>{"installed"});
  gui_readme_callback(3);
  // a file beside the program comes first
  {
    std::ofstream readme(dir + "/prefix/bin/drapehue_README.txt");
    readme << "beside\n";
  }
  gui_readme_callback(125);
  EXPECT_EQ(readme_lines("drapehue_README.txt"), std::vector<std::string>{"beside"});
  gui_readme_callback(3);
  testing::internal::CaptureStderr();
  gui_readme_callback(123);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: cannot open 'sylvagrid_README.txt' ... \n");
  EXPECT_EQ(gui_readme_path(s.executable_directory, "sylvagrid_README.txt"), "");
}

TEST(InputFilter, CustomExtensionsAreCutAtFourCharacters)
{
  EXPECT_EQ(gui_custom_extensions(".abc.defg"), (std::vector<std::string>{".abc", ".def"}));
  EXPECT_EQ(gui_custom_extensions(".PTS"), std::vector<std::string>{".PTS"});
  EXPECT_TRUE(gui_custom_extensions("abc.def").empty());
  EXPECT_TRUE(gui_custom_extensions("").empty());
}

TEST_F(Frame, InputRolloutListsByFormatAndAddsChosenFiles)
{
  for (const char* name : {"a.las", "b.TNX", "c.txt", "d.bin", "e.abc", "f.ply"}) touch(dir + "/" + name);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  build();
  GuiBrowseState& b = gui_browse_state();
  EXPECT_EQ(b.browser->entries(), (std::vector<std::string>{"../", "sub/", "a.las", "b.TNX", "d.bin"}));
  // More formats than fit a fixed table of 16 extensions.
  b.ply = b.asc = b.bil = b.dtm = b.txt = b.pts = b.xyz = b.custom = 1;
  b.custom_extensions = ".abc.defg";
  gui_input_callback(76);
  EXPECT_EQ(b.browser->filter().get().size(), 22u);
  EXPECT_EQ(b.browser->entries(), (std::vector<std::string>{"../", "sub/", "a.las", "b.TNX", "c.txt", "d.bin", "e.abc", "f.ply"}));
  EXPECT_TRUE(b.extensions_field->is_enabled());
  b.custom = 0;
  gui_input_callback(76);
  EXPECT_FALSE(b.extensions_field->is_enabled());

  ASSERT_TRUE(b.browser->open_entry("a.las"));
  LASreadOpener* opener = gui_frame().lasreadopener;
  ASSERT_EQ(opener->get_file_name_count(), 1u);
  EXPECT_EQ(std::string(opener->get_file_name(0)), dir + "/a.las");
  // "add" expands the wildcard in the current folder, once per file.
  b.wildcard = "*.las";
  gui_input_callback(64);
  b.wildcard = "*.bin";
  gui_input_callback(64);
  ASSERT_EQ(opener->get_file_name_count(), 2u);
  EXPECT_EQ(std::string(opener->get_file_name(1)), dir + "/d.bin");

  b.directory = dir + "/sub";
  gui_input_callback(65);
  char now[4096];
  ASSERT_TRUE(getcwd(now, sizeof(now)));
  EXPECT_EQ(std::string(now), dir + "/sub");
  EXPECT_EQ(b.browser->entries(), std::vector<std::string>{"../"});
}

// README.md's window section: a loaded name with wildcard characters goes
// into the command in full, escaped, and shows so in the START window; a
// file named as the escaped text disables START with the reason. What it
// says of "add" the tests below show.
TEST_F(Frame, TheReadmeSaysHowLoadedNamesReachTheCommand)
{
  const std::string text = readmetext::flowing_text(std::string(QUORVANE_SOURCE_DIR) + "/README.md");
  for (const char* claim :
       {"A loaded name that holds `*`, `?`, `[` or `]` appears in the composed command (and in the list) in full, with a "
        "backslash before each of these characters",
        "(shown by the rule above as `-i \"/data/scan\\\\[1\\\\].las\"`); START is disabled too, and the START window says "
        "why, when a file is named as that escaped text",
        "The \"add\" button of \"browse ...\" matches only the typed text (such as `*.las`) in the current folder, whose name "
        "is taken as it is: in a folder `sc[1]` it adds the files of `sc[1]`, never those of `sc1`.",
        "It skips a file that the list holds already under another name (a file loaded as `-i start.las` is not added "
        "again)."})
    EXPECT_NE(text.find(claim), std::string::npos) << claim;

  build();
  GuiFrame& s = gui_frame();
  s.compose.opener = nullptr; // the file below is not the opener's
  touch(dir + "/scan[1].las");
  LASfile f;
  f.file_name = "scan[1].las";
  s.files.files.push_back(std::move(f));
  s.files.selected = 0;
  for (const bool escaped_exists : {true, false})
  {
    if (escaped_exists) touch(dir + "/scan\\[1\\].las");
    else ASSERT_EQ(0, remove((dir + "/scan\\[1\\].las").c_str()));
    GuiCommand command = {"sylvagrid"};
    testing::internal::CaptureStderr();
    gui_append_input(s.compose, command, FALSE, FALSE);
    gui_set_command(command);
    gui_show_start_window();
    testing::internal::GetCapturedStderr();
    ui::Control* start = in(ui::Master::instance().find_window("RUN"), "START");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(!escaped_exists, start->is_enabled());
    EXPECT_EQ(escaped_exists, !s.compose.refusal.empty());
    if (!escaped_exists) { EXPECT_EQ("sylvagrid -i \"" + dir + "/scan\\\\[1\\\\].las\"", s.gui_buffer); }
    click(in(ui::Master::instance().find_window("RUN"), "CANCEL"));
    EXPECT_EQ(s.start_window, nullptr);
  }
}

// "add" takes the current folder as it is named and matches only the typed
// text: a folder whose name holds '[', ']', '*' or '?' adds its own files,
// never those of the folders its name matches as a pattern. A text that
// names a file adds that file.
TEST_F(Frame, AddMatchesOnlyTheTypedTextInTheFolderAsItIsNamed)
{
  const struct
  {
    const char* folder;
    std::vector<const char*> files;  // in the folder
    std::vector<const char*> others; // folders its name matches, each with decoy.las
    const char* typed;
    std::vector<const char*> added;
  } rows[] = {
      {"sc[1]", {"in_bracket.las"}, {"sc1"}, "*.las", {"in_bracket.las"}},
      {"d*", {"own.las"}, {"da", "db"}, "*.las", {"own.las"}},
      {"q?", {"own.las", "own.tnx"}, {"qa"}, "*.las", {"own.las"}},
      {"e[x]", {"a[1].las", "a1.las"}, {"ex"}, "a[1].las", {"a[1].las"}},  // a typed name: that file
      {"f[x]", {"a1.las", "a2.las"}, {"fx"}, "a[12].las", {"a1.las", "a2.las"}},
      {"g[x]", {"a.las"}, {"gx"}, "*.tnx", {}},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.folder);
    const std::string folder = dir + "/" + row.folder;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const char* name : row.files) touch(folder + "/" + name);
    for (const char* other : row.others)
    {
      ASSERT_EQ(mkdir((dir + "/" + other).c_str(), 0755), 0);
      touch(dir + "/" + other + "/decoy.las");
      touch(dir + "/" + other + "/" + row.files[0]);
    }
    gui_reset_frame();
    build();
    GuiBrowseState& b = gui_browse_state();
    b.directory = folder;
    gui_input_callback(GUI_ID_BROWSE_DIRECTORY);
    b.wildcard = row.typed;
    gui_input_callback(GUI_ID_BROWSE_WILDCARD);
    LASreadOpener* opener = gui_frame().lasreadopener;
    std::vector<std::string> listed, expected;
    for (U32 i = 0; i < opener->get_file_name_count(); i++) listed.push_back(opener->get_file_name(i));
    for (const char* name : row.added) expected.push_back(folder + "/" + name);
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
}

// A file that the list holds already under another name (relative to the
// start folder as on the command line, through "..", or a link) is not
// added again, by "add" nor by a click in the browser; the others are.
TEST_F(Frame, AddSkipsFilesTheListHoldsUnderAnotherName)
{
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  for (const char* name : {"start.las", "other.las", "sub/deep.las"}) touch(dir + "/" + name);
  ASSERT_EQ(symlink("other.las", (dir + "/link.las").c_str()), 0);
  LASreadOpener opener;
  ASSERT_TRUE(opener.add_file_name("start.las"));
  ASSERT_TRUE(opener.add_file_name("sub/../sub/deep.las"));
  char name[] = "sylvagrid";
  char* argv[] = {name, nullptr};
  gui_build(1, argv, &opener, 123, nullptr, "sylvagrid test", TRUE, TRUE);
  GuiBrowseState& b = gui_browse_state();
  b.wildcard = "*.las";
  gui_input_callback(GUI_ID_BROWSE_WILDCARD);
  // other.las once: link.las is the same file
  const std::vector<std::string> after_add = {"start.las", "sub/../sub/deep.las", dir + "/link.las"};
  std::vector<std::string> listed;
  for (U32 i = 0; i < opener.get_file_name_count(); i++) listed.push_back(opener.get_file_name(i));
  EXPECT_EQ(listed, after_add);
  gui_input_callback(GUI_ID_BROWSE_WILDCARD);
  ASSERT_TRUE(b.browser->open_entry("start.las"));
  b.directory = dir + "/sub";
  gui_input_callback(GUI_ID_BROWSE_DIRECTORY);
  ASSERT_TRUE(b.browser->open_entry("deep.las"));
  listed.clear();
  for (U32 i = 0; i < opener.get_file_name_count(); i++) listed.push_back(opener.get_file_name(i));
  EXPECT_EQ(listed, after_add);
  gui_reset_frame();
}

TEST_F(Frame, BrowseWindowsFillTheirTargetAndRestoreTheDirectory)
{
  touch(dir + "/ortho.png");
  touch(dir + "/notes.txt");
  build();
  GuiFrame& s = gui_frame();
  GuiBrowseState& b = gui_browse_state();
  std::string image;
  ui::EditText* target = ui::add<ui::EditText>(s.right, "image:", &image);

  const char* extensions[] = {".png", nullptr};
  gui_open_browse_window(target, "browse for PNG image ...", extensions);
  ui::Window* window = ui::Master::instance().find_window("browse for PNG image ...");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(b.window_browser->filter().get(), (std::vector<std::string>{".png", ".PNG"}));
  EXPECT_EQ(b.window_browser->entries(), (std::vector<std::string>{"../", "ortho.png"}));
  testing::internal::CaptureStderr();
  gui_open_browse_directory_window(target, "again");
  gui_frame().browse_window = nullptr;
  gui_open_browse_window(nullptr, "none", extensions);
  gui_frame().browse_window = window;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: complete or cancel current BROWSE window first ...\nERROR: no place to store browsed file ...\n");
  // Unchecking the only extension lists every file.
  click(in(window, ".png"));
  EXPECT_EQ(b.window_browser->entries(), (std::vector<std::string>{"../", "notes.txt", "ortho.png"}));
  ASSERT_TRUE(b.window_browser->open_entry("ortho.png"));
  EXPECT_EQ(image, dir + "/ortho.png");
  EXPECT_EQ(s.browse_window, nullptr);

  // The directory window: create a folder with a name a shell would expand,
  // enter it, use it; the current directory is restored.
  gui_open_browse_directory_window(s.output_dir_field, "browse for output directory ...");
  window = ui::Master::instance().find_window("browse for output directory ...");
  ASSERT_NE(window, nullptr);
  b.new_directory = "out $(touch PWNED)";
  click(in(window, "create"));
  struct stat st;
  ASSERT_EQ(stat((dir + "/out $(touch PWNED)").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_NE(access((dir + "/PWNED").c_str(), F_OK), 0);
  ASSERT_TRUE(b.window_browser->open_entry("out $(touch PWNED)/"));
  click(in(window, "USE CURRENT"));
  EXPECT_EQ(s.compose.output_directory, dir + "/out $(touch PWNED)");
  char now[4096];
  ASSERT_TRUE(getcwd(now, sizeof(now)));
  EXPECT_EQ(std::string(now), dir);

  // CLOSE after changing directory returns to where the window opened.
  gui_open_browse_directory_window(s.output_dir_field, "browse for output directory ...");
  window = ui::Master::instance().find_window("browse for output directory ...");
  b.browse_directory = "/";
  click(in(window, "change"));
  ASSERT_TRUE(getcwd(now, sizeof(now)));
  EXPECT_EQ(std::string(now), "/");
  click(in(window, "CLOSE"));
  ASSERT_TRUE(getcwd(now, sizeof(now)));
  EXPECT_EQ(std::string(now), dir);
  EXPECT_EQ(s.browse_window, nullptr);
}
} // namespace
