#include <gtest/gtest.h>

#include "frontend/guifiles.hpp"
#include "frontend/guifrontend.hpp"
#include "frontend/guipanels.hpp"
#include "frontend/guiprojection.hpp"
#include "frontend/ui/uiwindow.hpp"
#include "input/lasreadopener.hpp"
#include "sylvagrid_run_support.hpp"
#include "tests/frontend/guilayoutcheck.hpp"
#include "tests/frontend/guitestfiles.hpp"
#include "tools/sylvagrid/canopygui.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string words(const GuiCommand& c)
{
  std::string s;
  for (const std::string& w : c) s += (s.empty() ? "" : "|") + w;
  return s;
}

// Two loaded files, "process all files", the job list in /tmp.
struct TwoFiles
{
  GuiFiles files;
  GuiState state;
  TwoFiles()
  {
    for (const char* name : {"a.las", "b.las"})
    {
      LASfile f;
      f.file_name = name;
      files.files.push_back(std::move(f));
    }
    files.selected = 0;
    state.files = &files;
    state.start_directory = "/tmp";
    state.pid = (int)getpid();
    state.jobs_rollout = TRUE;
  }
  ~TwoFiles() { gui_remove_job_list(state); }
};

// The texts COPY put on the clipboard.
std::vector<std::string>& copied_texts()
{
  static std::vector<std::string> texts;
  return texts;
}

// Runs a copied command as a shell does where it is pasted: its text run by
// 'shell' -c in 'folder', sylvagrid found on the search path; the working
// folder is kept open and entered again after, whatever its name's length.
// Returns the exit status; standard error in *err.
int paste(const std::string& text, const std::string& folder, std::string* err, const std::string& shell = "/bin/sh")
{
  const int cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (cwd < 0) return -1;
  if (chdir(folder.c_str()) != 0)
  {
    close(cwd);
    return -1;
  }
  const char* path = getenv("PATH");
  const int status = sylvagrid_run::run_program(
      {"env", "PATH=" + std::string(QUORVANE_BINARY_DIR) + "/tools/sylvagrid:" + (path ? path : "/usr/bin:/bin"), shell, "-c", text},
      nullptr, err);
  const bool back = fchdir(cwd) == 0;
  close(cwd);
  return back ? status : -1;
}

// Opens sylvagrid's window on the files of 'opener' in the current folder,
// as the program does, with the maximum at a step of 10 chosen and COPY
// putting its text into copied_texts().
GuiFrame& open_copying_window(LASreadOpener* opener)
{
  gui_reset_frame();
  gui_install_panels();
  canopy_panel() = CanopyPanel();
  copied_texts().clear();
  static char name[] = "sylvagrid";
  static char* argv[] = {name, nullptr};
  gui_build(1, argv, opener, 123, build_canopy_panel, "sylvagrid", TRUE, TRUE);
  GuiFrame& frame = gui_frame();
  frame.executable_directory = std::string(QUORVANE_BINARY_DIR) + "/tools/sylvagrid";
  frame.clipboard = [](const std::string& text) { copied_texts().push_back(text); };
  canopy_panel().height_max = TRUE;
  canopy_panel().step = 10.0f;
  return frame;
}
} // namespace

TEST(CanopyGui, RunCommands)
{
  const std::string lof = "sylvagrid|-lof|file_list." + std::to_string(getpid()) + ".txt";
  struct Case
  {
    const char* what;
    void (*set)(CanopyPanel&);
    const char* options;
  };
  const Case cases[] = {
    {"start values", [](CanopyPanel&) {}, "|-oasc"},
    {"cover cutoff differs from height cutoff", [](CanopyPanel& p) { p.cov = TRUE; p.height_cutoff = 2.0f; },
     "|-cov|-cover_cutoff|1.37|-height_cutoff|2|-oasc"},
    {"both cutoffs changed alike", [](CanopyPanel& p) { p.dns = TRUE; p.gap = TRUE; p.cover_cutoff = p.height_cutoff = 3.0f; },
     "|-dns|-gap|-cover_cutoff|3|-height_cutoff|3|-oasc"},
    {"cover cutoff without cov or dns", [](CanopyPanel& p) { p.cover_cutoff = 5.0f; }, "|-oasc"},
    {"polygon plots", [](CanopyPanel& p) { p.step = 10.0f; p.polygon_plots = TRUE; p.plot_file = "my plots.shp"; },
     "|-lop|my plots.shp|-ocsv"},
    {"each file a plot wins", [](CanopyPanel& p) { p.files_are_plots = TRUE; p.polygon_plots = TRUE; p.plot_file = "p.shp"; },
     "|-files_are_plots|-ocsv"},
    {"step", [](CanopyPanel& p) { p.step = 0.1f; p.output_format = 4; }, "|-step|0.1|-otif"},
    {"metrics in their order", [](CanopyPanel& p) {
       p.height_hom = p.height_min = p.height_all = p.height_abv = TRUE;
       p.percentiles[0] = p.percentiles[2] = p.percentiles[8] = TRUE;
       p.bincentiles[1] = TRUE;
       p.counts = "2 5 10";
       p.vci_bins = "1";
       p.int_qav = p.int_min = TRUE;
       p.int_percentiles[4] = TRUE;
       p.int_densities = "100 200";
       p.fractions = TRUE; },
     "|-all|-abv|-min|-hom|-p|1|10|99|-b|20|-c|2|5|10|-vc|1|-int_min|-int_qav|-int_p|50|-int_d|100|200|-fractions|-oasc"},
    {"orig bounding box wins", [](CanopyPanel& p) { p.specify_raster_size = p.specify_lower_left = TRUE; p.use_orig_bb = TRUE; p.use_tile_bb = TRUE; },
     "|-use_orig_bb|-oasc"},
    {"raster size and lower left", [](CanopyPanel& p) {
       p.specify_raster_size = p.specify_lower_left = TRUE; p.ncols = 100; p.nrows = 80; p.llx = "512345.67"; p.lly = "5403210.25"; },
     "|-ncols|100|-nrows|80|-ll|512345.67|5403210.25|-oasc"},
  };
  for (const Case& c : cases)
  {
    TwoFiles t;
    CanopyPanel panel;
    c.set(panel);
    EXPECT_EQ(lof + c.options, words(panel.compose_run(t.state, FALSE, nullptr, nullptr))) << c.what;
  }
}

// One file without an output name: the rasters (or the table) are named
// after the input, in the chosen format.
TEST(CanopyGui, OneFileWithoutOutputNameKeepsTheChosenFormat)
{
  GuiFiles files;
  GuiState state;
  load_test_files(files, state, {"forest.las"});
  CanopyPanel panel;
  panel.height_max = TRUE;
  panel.output_format = 4;
  EXPECT_EQ("sylvagrid|-i|forest.las|-max|-otif", words(panel.compose_run(state, FALSE, nullptr, nullptr)));
  state.output_file_name = "out.tif";
  panel.output_format = 1;
  EXPECT_EQ("sylvagrid|-i|forest.las|-max|-o|out.img", words(panel.compose_run(state, FALSE, nullptr, nullptr)));
  state.output_file_name.clear();
  panel.files_are_plots = TRUE;
  EXPECT_EQ("sylvagrid|-i|forest.las|-files_are_plots|-max|-ocsv", words(panel.compose_run(state, FALSE, nullptr, nullptr)));
}

TEST(CanopyGui, Run64ViewAndProjection)
{
  TwoFiles t;
  t.state.jobs = 4;
  t.state.verbose = TRUE;
  CanopyPanel panel;
  GuiProjection projection;
  projection.set_type(1, nullptr, {});
  projection.zone = 32;
  projection.datum = 3;
  const std::string lof = "-lof|file_list." + std::to_string(getpid()) + ".txt";
  EXPECT_EQ("sylvagrid|-cpu64|-v|" + lof + "|-cores|4|-oasc|-etrs89|-utm|32north",
            words(panel.compose_run(t.state, TRUE, &projection, nullptr)));
  EXPECT_EQ("peekpoint|-v|" + lof + "|-cores|4", words(panel.compose_view(t.state)));
  // plots write one table
  panel.files_are_plots = TRUE;
  t.state.output_file_name = "forest.tif";
  EXPECT_EQ("sylvagrid|-v|" + lof + "|-cores|4|-files_are_plots|-o|forest.csv",
            words(panel.compose_run(t.state, FALSE, nullptr, nullptr)));
  panel.files_are_plots = FALSE;
  panel.sample_points = 100000;
  EXPECT_EQ("peekpoint|-v|" + lof + "|-cores|4|-points|100000", words(panel.compose_view(t.state)));
}

TEST(CanopyGui, EnablingRules)
{
  CanopyPanel p;
  EXPECT_FALSE(p.enabled.gap);
  p.cov = TRUE;
  p.control(128);
  EXPECT_TRUE(p.enabled.gap);
  p.polygon_plots = TRUE;
  p.control(122);
  EXPECT_FALSE(p.enabled.step || p.enabled.files_are_plots);
  EXPECT_TRUE(p.enabled.plot_browse && p.enabled.plot_file);
  p.polygon_plots = FALSE;
  p.control(122);
  EXPECT_TRUE(p.enabled.step && p.enabled.files_are_plots);
  EXPECT_FALSE(p.enabled.plot_browse || p.enabled.plot_file);
  p.specify_raster_size = TRUE;
  p.control(126);
  p.specify_lower_left = TRUE;
  p.control(127);
  EXPECT_FALSE(p.enabled.use_orig_bb || p.enabled.use_tile_bb);
  p.specify_raster_size = FALSE;
  p.control(126);
  EXPECT_FALSE(p.enabled.use_orig_bb); // lower left still on
  EXPECT_FALSE(p.enabled.ncols);
  p.specify_lower_left = FALSE;
  p.control(127);
  EXPECT_TRUE(p.enabled.use_orig_bb && p.enabled.use_tile_bb);
  p.use_tile_bb = TRUE;
  p.control(125);
  EXPECT_FALSE(p.enabled.use_orig_bb || p.enabled.specify_raster_size || p.enabled.specify_lower_left || p.enabled.llx);
  p.use_tile_bb = FALSE;
  p.control(125);
  EXPECT_TRUE(p.enabled.use_orig_bb && p.enabled.specify_raster_size && p.enabled.specify_lower_left);
}

// The panel on the toolkit without a display: its switches enable controls,
// and RUN32 puts the composed command into the START window.
TEST(CanopyGui, PanelControlsComposeIntoTheStartWindow)
{
  gui_reset_frame();
  gui_install_panels();
  canopy_panel() = CanopyPanel();
  char name[] = "sylvagrid";
  char* argv[] = {name, nullptr};
  testing::internal::CaptureStderr();
  gui_build(1, argv, nullptr, 123, build_canopy_panel, "sylvagrid", TRUE, TRUE);
  ui::Window* right = gui_frame().right;
  ui::Master& master = ui::Master::instance();
  EXPECT_FALSE(right->find("gap")->is_enabled());
  master.click(right->find("cov"));
  EXPECT_TRUE(right->find("gap")->is_enabled());
  master.click(right->find("use orig bounding box"));
  EXPECT_FALSE(right->find("use tile bounding box")->is_enabled());
  EXPECT_FALSE(right->find("specify raster size")->is_enabled());
  master.click(right->find("RUN64"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ("sylvagrid -cpu64 -cov -use_orig_bb -oasc", gui_frame().gui_buffer);
  EXPECT_NE(nullptr, master.find_window("RUN"));
  gui_reset_frame();
}

// At the start size 1024 x 768 every control of the window can be seen and
// used with each roll-out open (the right-hand bar scrolls), also with the
// largest values of the panel's fields.
TEST(CanopyGui, EveryControlCanBeReachedAtTheStartSize)
{
  gui_reset_frame();
  gui_install_panels();
  canopy_panel() = CanopyPanel();
  set_gui_output_file_name("merged.tif");
  const BOOL output = gui_apply_output_mask(10);
  char name[] = "sylvagrid";
  char* argv[] = {name, nullptr};
  gui_build(1, argv, nullptr, 123, build_canopy_panel, "sylvagrid", output, TRUE);
  EXPECT_EQ(std::vector<std::string>(), guilayoutcheck::problems_with_each_rollout_open());
  CanopyPanel& p = canopy_panel();
  p.sample_points = 20000000;
  p.step = 99999.5f;
  p.ncols = 100000;
  p.llx = "512345.678";
  p.output_format = 8;
  ui::Master::instance().sync_live();
  EXPECT_EQ(std::vector<std::string>(), guilayoutcheck::problems_with_each_rollout_open());
  EXPECT_TRUE(gui_frame().right->has_vertical_bar());
  gui_reset_frame();
}

// A command composed in the window and run through START writes the same
// rasters as the command typed by hand.
TEST(CanopyGui, StartRunsTheComposedCommandLikeTheCommandLine)
{
  using namespace sylvagrid_run;
  const std::string dir = fresh_dir("canopygui_start");
  const std::string las = make_forest(dir, "forest.las", 2000, 7);
  const std::string by_window = dir + "/window";
  const std::string by_hand = dir + "/hand";
  ASSERT_EQ(0, mkdir(by_window.c_str(), 0777));
  ASSERT_EQ(0, mkdir(by_hand.c_str(), 0777));

  gui_reset_frame();
  gui_install_panels();
  canopy_panel() = CanopyPanel();
  LASreadOpener opener;
  ASSERT_TRUE(opener.add_file_name(las.c_str()));
  char name[] = "sylvagrid";
  char* argv[] = {name, nullptr};
  testing::internal::CaptureStderr();
  gui_build(1, argv, &opener, 123, build_canopy_panel, "sylvagrid", TRUE, TRUE);
  GuiFrame& frame = gui_frame();
  frame.executable_directory = std::string(QUORVANE_BINARY_DIR) + "/tools/sylvagrid";
  ASSERT_EQ(1, frame.files.count());
  CanopyPanel& panel = canopy_panel();
  panel.height_max = panel.height_avg = TRUE;
  panel.percentiles[6] = TRUE;
  panel.step = 10.0f;
  frame.compose.output_directory = by_window;
  frame.compose.output_file_name = "forest.tif"; // the panel's format replaces the extension
  ui::Master& master = ui::Master::instance();
  master.click(frame.right->find("RUN32"));
  ASSERT_NE(nullptr, frame.start_window);
  gui_run_command(1);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string typed = frame.gui_buffer;
  gui_reset_frame();
  EXPECT_EQ("sylvagrid -i " + las + " -step 10 -max -avg -p 90 -odir " + by_window + " -o forest.asc", typed) << err;

  std::string command = typed;
  command.replace(command.find(by_window), by_window.size(), by_hand);
  ASSERT_EQ(0, run(program + command.substr(command.find(' '))));
  int compared = 0;
  for (const char* suffix : {"_max.asc", "_avg.asc", "_p90.asc"})
  {
    const std::string a = read_file(by_window + "/forest" + suffix);
    EXPECT_FALSE(a.empty()) << suffix;
    EXPECT_EQ(a, read_file(by_hand + "/forest" + suffix)) << suffix;
    compared++;
  }
  EXPECT_EQ(3, compared);
}

// With several files loaded the run reads them through the job list: exactly
// the loaded files, also one named "12,tile.las" beside a "tile.las" (read
// as ID 12 of "tile.las" from a list of names as given), in one process, on
// -cores children of RUN64 and merged on RUN64. Each gives the rasters of the
// command typed by hand with -i.
TEST(CanopyGui, TheJobListRunReadsExactlyTheLoadedFiles)
{
  using namespace sylvagrid_run;
  const std::string dir = fresh_dir("canopygui_joblist");
  make_forest(dir, "12,tile.las", 2000, 7);
  make_forest(dir, "tile.las", 2000, 8);
  make_forest(dir, "ok.las", 2000, 9);
  ASSERT_EQ(0, run("cd '" + dir + "' && mkdir hand merged_hand && " + program +
                   " -i 12,tile.las ok.las -step 10 -max -odir hand -oasc && " + program +
                   " -i 12,tile.las ok.las -merged -step 10 -max -odir merged_hand -o merged.asc"));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(dir.c_str()));
  struct Mode
  {
    const char* button;
    int jobs;
    BOOL merge;
    const char* expected; // the run's options before the metrics
    const char* same_as;
  } modes[] = {
      {"RUN32", 1, FALSE, "sylvagrid -lof LIST", "hand"},
      {"RUN64", 2, FALSE, "sylvagrid -cpu64 -lof LIST -cores 2", "hand"},
      {"RUN64", 2, TRUE, "sylvagrid -cpu64 -lof LIST -merged", "merged_hand"},
  };
  for (const Mode& m : modes)
  {
    gui_reset_frame();
    gui_install_panels();
    canopy_panel() = CanopyPanel();
    LASreadOpener opener;
    ASSERT_TRUE(opener.add_file_name("12,tile.las"));
    ASSERT_TRUE(opener.add_file_name("ok.las"));
    char name[] = "sylvagrid";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    gui_build(1, argv, &opener, 123, build_canopy_panel, "sylvagrid", TRUE, TRUE);
    GuiFrame& frame = gui_frame();
    frame.executable_directory = std::string(QUORVANE_BINARY_DIR) + "/tools/sylvagrid";
    ASSERT_EQ(2, frame.files.count());
    canopy_panel().height_max = TRUE;
    canopy_panel().step = 10.0f;
    frame.compose.jobs = m.jobs;
    frame.compose.merge = m.merge;
    const std::string out = std::string("window_") + m.button + std::to_string(m.merge);
    ASSERT_EQ(0, mkdir(out.c_str(), 0777));
    frame.compose.output_directory = out;
    if (m.merge) frame.compose.output_file_name = "merged.asc";
    ui::Master::instance().click(frame.right->find(m.button));
    ASSERT_NE(nullptr, frame.start_window);
    const std::string composed = frame.gui_buffer;
    gui_run_command(GUI_ID_START);
    const std::string err = testing::internal::GetCapturedStderr();
    gui_reset_frame();
    std::string expected = m.expected;
    expected.replace(expected.find("LIST"), 4, "file_list." + std::to_string(getpid()) + ".txt");
    EXPECT_EQ(0u, composed.find(expected + " ")) << composed;
    EXPECT_EQ(0, run("diff -r " + out + " " + m.same_as)) << composed << "\n" << err;
    EXPECT_NE(0, run("ls | grep -q file_list")) << composed;
  }
  ASSERT_EQ(0, chdir(cwd));
}

// A loaded file that is gone when START runs is not replaced by the files its
// name matches as a pattern: with "scan[1].las" loaded and deleted after
// RUN, the run never reads "scan1.las" beside it, in one process, on -cores
// children of RUN64 and with the file loaded alone ("-i"). The list's warning
// names the missing file, and the other file's rasters are those of the
// command typed by hand.
TEST(CanopyGui, AVanishedFileIsNotReplacedByFilesMatchingItsName)
{
  using namespace sylvagrid_run;
  const std::string dir = fresh_dir("canopygui_vanished");
  make_forest(dir, "a.las", 2000, 7);
  make_forest(dir, "scan1.las", 2000, 8);
  make_forest(dir, "b.las", 2000, 9);
  ASSERT_EQ(0, run("cd '" + dir + "' && mkdir hand empty && " + program + " -i a.las -step 10 -max -odir hand -oasc"));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(dir.c_str()));
  struct Mode
  {
    const char* button;
    int jobs;
    bool alone;
    const char* same_as;
  } modes[] = {
      {"RUN32", 1, false, "hand"},
      {"RUN64", 2, false, "hand"},
      {"RUN32", 1, true, "empty"},
  };
  for (const Mode& m : modes)
  {
    ASSERT_EQ(0, run("cp b.las 'scan[1].las'"));
    gui_reset_frame();
    gui_install_panels();
    canopy_panel() = CanopyPanel();
    LASreadOpener opener;
    if (!m.alone)
    {
      ASSERT_TRUE(opener.add_file_name("a.las"));
    }
    ASSERT_TRUE(opener.add_file_name("scan[1].las"));
    char name[] = "sylvagrid";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    gui_build(1, argv, &opener, 123, build_canopy_panel, "sylvagrid", TRUE, TRUE);
    GuiFrame& frame = gui_frame();
    frame.executable_directory = std::string(QUORVANE_BINARY_DIR) + "/tools/sylvagrid";
    canopy_panel().height_max = TRUE;
    canopy_panel().step = 10.0f;
    frame.compose.jobs = m.jobs;
    const std::string out = std::string("window_") + m.button + (m.alone ? "_alone" : "");
    ASSERT_EQ(0, mkdir(out.c_str(), 0777));
    frame.compose.output_directory = out;
    ui::Master::instance().click(frame.right->find(m.button));
    ASSERT_NE(nullptr, frame.start_window);
    const std::string composed = frame.gui_buffer;
    ASSERT_EQ(0, remove("scan[1].las"));
    gui_run_command(GUI_ID_START);
    const std::string err = testing::internal::GetCapturedStderr();
    gui_reset_frame();
    EXPECT_EQ(0, run("diff -r " + out + " " + m.same_as)) << composed << "\n" << err;
    if (!m.alone)
    {
      EXPECT_NE(std::string::npos, err.find("scan\\[1\\].las' of list of files")) << composed << "\n" << err;
    }
  }
  ASSERT_EQ(0, chdir(cwd));
}

// A command copied from the START window keeps its inputs: COPY and CANCEL,
// then one file deleted and the job list composed again (RUN32, CANCEL) and
// run (RUN32, START). The copied command, run afterwards by a shell in
// another folder, reads the three files it was composed with through the
// full path of its list and writes the rasters of the command typed by hand;
// START read the two files left (the twin).
TEST(CanopyGui, ACopiedCommandKeepsItsOwnJobList)
{
  using namespace sylvagrid_run;
  const std::string dir = fresh_dir("canopygui_copied");
  for (int i = 0; i < 3; i++) make_forest(dir, std::string(1, (char)('a' + i)) + ".las", 2000, 11 + i);
  ASSERT_EQ(0, run("cd '" + dir + "' && mkdir hand hand_two copied started elsewhere && " + program +
                   " -i a.las b.las c.las -step 10 -max -odir hand -oasc && " + program +
                   " -i a.las c.las -step 10 -max -odir hand_two -oasc"));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(dir.c_str()));
  LASreadOpener opener;
  for (const char* name : {"a.las", "b.las", "c.las"}) ASSERT_TRUE(opener.add_file_name(name));
  testing::internal::CaptureStderr();
  GuiFrame& frame = open_copying_window(&opener);
  ASSERT_EQ(3, frame.files.count());
  ui::Master& master = ui::Master::instance();
  frame.compose.output_directory = dir + "/copied";
  master.click(frame.right->find("RUN32"));
  gui_run_command(GUI_ID_COPY);
  gui_run_command(GUI_ID_CANCEL);
  frame.compose.output_directory = "started";
  frame.files.selected = 1;
  gui_delete_key();
  ASSERT_EQ(2, frame.files.count());
  master.click(frame.right->find("RUN32"));
  gui_run_command(GUI_ID_CANCEL);
  master.click(frame.right->find("RUN32"));
  gui_run_command(GUI_ID_START);
  const std::string err = testing::internal::GetCapturedStderr();
  gui_reset_frame();
  ASSERT_EQ(1u, copied_texts().size()) << err;
  const std::string text = copied_texts()[0];
  EXPECT_NE(std::string::npos, text.find(" && sylvagrid -lof ")) << text;
  EXPECT_NE(std::string::npos, text.find(dir + "/file_list." + std::to_string(getpid()) + ".")) << text;
  std::string run_err;
  EXPECT_EQ(0, paste(text, dir + "/elsewhere", &run_err)) << text << "\n" << run_err;
  EXPECT_EQ(0, run("diff -r copied hand")) << text << "\n" << err;
  EXPECT_EQ(0, run("diff -r started hand_two")) << err;
  ASSERT_EQ(0, chdir(cwd));
}

// A command copied from the START window and pasted into a shell in another
// folder runs in the folder the program was started in (here with a blank and
// parentheses in its name): the merged output the window fills in ("-o
// merged.asc") is written there, the job list of all files names a copy of
// its own, and a file loaded alone by a relative name ("-i 'plot(1).las'") is
// read from there. Each gives the outputs START gives in that folder (the
// twin: START as before), and nothing is written where the command was
// pasted; sh, bash and dash give the same. So also in start folders whose
// full names come near the PATH_MAX bytes a change of folder takes, reach it
// or pass it (levels of up to 200 bytes below it, with blanks, quotes, '$x',
// backticks and UTF-8 in their names): a job list, its copy or a listed file
// whose full name, or that of an output made after it, would not fit is named
// from the start folder. In a usual folder the copy is named by its full
// name, as it always was.
TEST(CanopyGui, ACopiedCommandGivesStartsOutputsWhereverItIsPasted)
{
  using namespace sylvagrid_run;
  const std::string dir = fresh_dir("canopygui_pasted");
  ASSERT_EQ(0, run("cd '" + dir + "' && mkdir elsewhere"));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  // sh, and bash and dash where installed and not sh itself
  std::vector<std::string> shells, programs;
  for (const char* shell : {"/bin/sh", "/bin/bash", "/bin/dash"})
  {
    char* program = realpath(shell, nullptr);
    if (program == nullptr) continue;
    if (std::find(programs.begin(), programs.end(), program) == programs.end() && access(shell, X_OK) == 0)
    {
      shells.push_back(shell);
      programs.push_back(program);
    }
    free(program);
  }
  // the length of the start folder's full name (0: "start (1)" alone), also
  // those where the job list's full name passes the limit by a byte and where
  // only its copy's does
  const size_t list = ("/file_list." + std::to_string(getpid()) + ".txt").size();
  const std::set<size_t> lengths = {0, 4070, 4075, 4077, 4082, 4087, 4090, 4095, 4096, 4100, 11142, PATH_MAX - list, PATH_MAX - list - 2};
  for (const size_t length : lengths)
  {
    std::string start = dir + "/start (1)" + (length ? " " + std::to_string(length) : "");
    ASSERT_EQ(0, mkdir(start.c_str(), 0777));
    ASSERT_EQ(0, chdir(start.c_str()));
    for (int level = 0; length && start.size() < length; level++)
    {
      // parts of 200 bytes, the last one of 30 to 230
      const size_t left = length - start.size() - 1;
      const size_t size = left > 230 ? 200 : left;
      std::string part = std::to_string(level) + " it's \"$x\" `q` H\xc3\xb6he ";
      part += std::string(size - part.size(), 'a');
      ASSERT_EQ(0, mkdir(part.c_str(), 0777));
      ASSERT_EQ(0, chdir(part.c_str()));
      start += "/" + part;
    }
    ASSERT_TRUE(length == 0 || start.size() == length) << start.size();
    const std::string at = " (start folder of " + std::to_string(start.size()) + " bytes)";
    make_forest(dir, "plot1.las", 2000, 21);
    make_forest(dir, "b.las", 2000, 22);
    ASSERT_EQ(0, rename((dir + "/plot1.las").c_str(), "plot(1).las"));
    ASSERT_EQ(0, rename((dir + "/b.las").c_str(), "b.las"));
    struct Mode
    {
      const char* what;
      std::vector<const char*> loaded;
      bool merge;
      const char* words; // what the copied command holds
      std::vector<const char*> outputs;
    } modes[] = {
        {"merged", {"plot(1).las", "b.las"}, true, " -merged -step 10 -max -o merged.asc", {"merged_max.asc"}},
        {"all", {"plot(1).las", "b.las"}, false, " -step 10 -max -oasc", {"plot(1)_max.asc", "b_max.asc"}},
        {"alone", {"plot(1).las"}, false, " && sylvagrid -i 'plot(1).las' -step 10 -max -oasc", {"plot(1)_max.asc"}},
    };
    // the outputs of a run: every file of the start folder but the inputs and
    // the job lists, moved into a folder of their own
    const auto keep = [](const std::string& folder) {
      return run("mkdir '" + folder + "' && find . -maxdepth 1 -type f ! -name '*.las' ! -name 'file_list.*' -exec mv {} '" + folder + "/' ';'");
    };
    for (const Mode& m : modes)
    {
      LASreadOpener opener;
      for (const char* name : m.loaded) ASSERT_TRUE(opener.add_file_name(name));
      testing::internal::CaptureStderr();
      GuiFrame& frame = open_copying_window(&opener);
      ui::Master& master = ui::Master::instance();
      if (m.merge) master.click(frame.merge_checkbox);
      master.click(frame.right->find("RUN32"));
      const std::string shown = frame.gui_buffer;
      gui_run_command(GUI_ID_COPY);
      gui_run_command(GUI_ID_CANCEL);
      std::string err = testing::internal::GetCapturedStderr();
      ASSERT_EQ(1u, copied_texts().size()) << m.what << at << "\n" << err;
      const std::string text = copied_texts()[0];
      EXPECT_NE(std::string::npos, text.find(m.words)) << m.what << at << ": " << text;
      if (length == 0 && m.loaded.size() > 1)
      {
        EXPECT_NE(std::string::npos, text.find(" -lof '" + start + "/file_list.")) << text;
      }
      const std::string copied = std::string("copied_") + m.what, started = std::string("started_") + m.what;
      for (size_t i = 0; i < shells.size(); i++)
      {
        std::string run_err;
        EXPECT_EQ(0, paste(text, dir + "/elsewhere", &run_err, shells[i])) << shells[i] << at << ": " << text << "\n" << run_err;
        ASSERT_EQ(0, keep(copied + (i ? "_" + std::to_string(i) : ""))) << m.what;
        if (i)
        {
          EXPECT_EQ(0, run("diff -r '" + copied + "' '" + copied + "_" + std::to_string(i) + "'")) << shells[i] << at << ": " << text;
        }
      }
      testing::internal::CaptureStderr();
      master.click(frame.right->find("RUN32"));
      EXPECT_EQ(shown, frame.gui_buffer) << m.what << at;
      gui_run_command(GUI_ID_START);
      err = testing::internal::GetCapturedStderr();
      gui_reset_frame();
      ASSERT_EQ(0, keep(started)) << m.what;
      for (const char* output : m.outputs)
      {
        EXPECT_EQ(0, run("test -s '" + started + "/" + output + "'")) << m.what << at << ": " << output << "\n" << err;
      }
      EXPECT_EQ(0, run("diff -r '" + copied + "' '" + started + "'")) << m.what << at << ": " << text << "\n" << err;
      EXPECT_EQ(0, run("test -z \"$(ls -A '" + dir + "/elsewhere')\"")) << text;
    }
  }
  ASSERT_EQ(0, chdir(cwd));
}
