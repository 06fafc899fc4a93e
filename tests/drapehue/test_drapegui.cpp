#include <gtest/gtest.h>

#include "frontend/guibrowse.hpp"
#include "frontend/guifiles.hpp"
#include "frontend/guifrontend.hpp"
#include "frontend/guipanels.hpp"
#include "frontend/ui/uiwidgets.hpp"
#include "frontend/ui/uiwindow.hpp"
#include "tests/frontend/guilayoutcheck.hpp"
#include "tests/frontend/guitestfiles.hpp"
#include "tests/support/testrun.hpp"
#include "drapefixture.hpp"
#include "input/lasreadopener.hpp"
#include "tools/drapehue/drapegui.hpp"

#include <cstdlib>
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

// The texts COPY put on the clipboard.
std::vector<std::string>& copied_texts()
{
  static std::vector<std::string> texts;
  return texts;
}
} // namespace

TEST(DrapeGui, RunCommands)
{
  GuiFiles files;
  for (const char* name : {"a.las", "b.las"})
  {
    LASfile f;
    f.file_name = name;
    files.files.push_back(std::move(f));
  }
  files.selected = 0;
  GuiState state;
  state.files = &files;
  state.start_directory = "/tmp";
  state.pid = (int)getpid();
  const std::string lof = "drapehue|-lof|file_list." + std::to_string(getpid()) + ".txt";
  struct Case
  {
    const char* what;
    void (*set)(DrapePanel&);
    const char* options;
  };
  const Case cases[] = {
    {"start values", [](DrapePanel&) {}, "|-image|ortho.tif|-otnx"},
    // the near infrared into the intensity targets the intensity alone
    {"nir into intensity", [](DrapePanel& p) { p.set_mode(1); p.band = 3; p.store_into_intensity = TRUE; },
     "|-intensity|-band|3|-image|ortho.tif|-otnx"},
    {"nir", [](DrapePanel& p) { p.set_mode(1); p.band = 3; }, "|-nir|-band|3|-image|ortho.tif|-otnx"},
    {"rgbnir drops the band", [](DrapePanel& p) { p.set_mode(3); p.band = 2; p.set_mode(2); }, "|-rgbnir|-image|ortho.tif|-otnx"},
    {"rgbnir into intensity", [](DrapePanel& p) { p.set_mode(2); p.store_into_intensity = TRUE; },
     "|-rgbnir|-intensity|-image|ortho.tif|-otnx"},
    {"grey without band", [](DrapePanel& p) { p.set_mode(3); }, "|-grey|-image|ortho.tif|-otnx"},
    {"classify white", [](DrapePanel& p) { p.set_mode(7); p.pixel_colour = 2; p.store_into_intensity = TRUE; p.band = 1; },
     "|-classify_as|10|-classify_white|-image|ortho.tif|-otnx"},
    {"ignore", [](DrapePanel& p) { p.ignored_classes[0] = 3; p.ignored_classes[2] = 8; p.ignore_options[1] = 6; },
     "|-ignore_class|2|7|-ignore_first_of_many|-image|ortho.tif|-otnx"},
    {"no image, las", [](DrapePanel& p) { p.image_name.clear(); p.output_format = 0; }, "|-olas"},
  };
  for (const Case& c : cases)
  {
    DrapePanel panel;
    c.set(panel);
    EXPECT_EQ(lof + c.options, words(panel.compose_run(state, FALSE, nullptr, nullptr))) << c.what;
  }
  DrapePanel panel;
  EXPECT_EQ("peekpoint|-lof|file_list." + std::to_string(getpid()) + ".txt", words(panel.compose_view(state)));
  gui_remove_job_list(state);
}

// One file without an output name: the coloured points are named after the
// input, in the chosen format.
TEST(DrapeGui, OneFileWithoutOutputNameKeepsTheChosenFormat)
{
  GuiFiles files;
  GuiState state;
  load_test_files(files, state, {"forest.las"});
  DrapePanel panel;
  EXPECT_EQ("drapehue|-i|forest.las|-image|ortho.tif|-otnx", words(panel.compose_run(state, FALSE, nullptr, nullptr)));
  panel.output_format = 3;
  EXPECT_EQ("drapehue|-i|forest.las|-image|ortho.tif|-otxt", words(panel.compose_run(state, FALSE, nullptr, nullptr)));
  state.output_file_name = "coloured.las";
  EXPECT_EQ("drapehue|-i|forest.las|-image|ortho.tif|-o|coloured.txt", words(panel.compose_run(state, FALSE, nullptr, nullptr)));
}

TEST(DrapeGui, ModesEnableTheirFields)
{
  DrapePanel p;
  struct Row
  {
    I32 mode;
    BOOL band, intensity, code, colour;
  };
  const Row rows[] = {{0, 0, 0, 0, 0}, {1, 1, 1, 0, 0}, {2, 0, 1, 0, 0}, {3, 1, 0, 0, 0},
                      {4, 1, 0, 0, 0}, {5, 1, 0, 0, 0}, {6, 1, 0, 0, 0}, {7, 0, 0, 1, 1}};
  for (const Row& r : rows)
  {
    p.set_mode(r.mode);
    EXPECT_EQ(r.band, p.enabled.band) << r.mode;
    EXPECT_EQ(r.intensity, p.enabled.store_into_intensity) << r.mode;
    EXPECT_EQ(r.code, p.enabled.classify_code) << r.mode;
    EXPECT_EQ(r.colour, p.enabled.pixel_colour) << r.mode;
  }
}

// The panel on the toolkit without a display: the mode enables its fields,
// and RUN32 puts the composed command into the START window.
TEST(DrapeGui, PanelControlsComposeIntoTheStartWindow)
{
  gui_reset_frame();
  gui_install_panels();
  drape_panel() = DrapePanel();
  char name[] = "drapehue";
  char* argv[] = {name, nullptr};
  testing::internal::CaptureStderr();
  gui_build(1, argv, nullptr, 125, build_color_panel, "drapehue", TRUE, TRUE);
  ui::Window* right = gui_frame().right;
  ui::Master& master = ui::Master::instance();
  EXPECT_FALSE(right->find("classify as code:")->is_enabled());
  dynamic_cast<ui::Listbox*>(right->find("mode:"))->choose(7);
  EXPECT_TRUE(right->find("classify as code:")->is_enabled());
  EXPECT_TRUE(right->find("pixel color:")->is_enabled());
  EXPECT_FALSE(right->find("use band number:")->is_enabled());
  master.click(right->find("RUN32"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ("drapehue -classify_as 10 -classify_black -image ortho.tif -otnx", gui_frame().gui_buffer);
  gui_reset_frame();
}

// At the start size 1024 x 768 every control of the window can be seen and
// used with each roll-out open, in every mode.
TEST(DrapeGui, EveryControlCanBeReachedAtTheStartSize)
{
  gui_reset_frame();
  gui_install_panels();
  drape_panel() = DrapePanel();
  char name[] = "drapehue";
  char* argv[] = {name, nullptr};
  gui_build(1, argv, nullptr, 125, build_color_panel, "drapehue", TRUE, TRUE);
  ui::Listbox* mode = dynamic_cast<ui::Listbox*>(gui_frame().right->find("mode:"));
  ASSERT_NE(nullptr, mode);
  for (int m : {0, 1, 7})
  {
    mode->choose(m);
    EXPECT_EQ(std::vector<std::string>(), guilayoutcheck::problems_with_each_rollout_open()) << "mode " << m;
  }
  gui_reset_frame();
}

// drapehue's window runs its job list as sylvagrid's does: exactly the loaded
// files, "12,tile.las" beside a "tile.las" included, in one process and on
// -cores children, with the outputs of the command typed by hand.
TEST(DrapeGui, TheJobListRunReadsExactlyTheLoadedFiles)
{
  const std::string dir = std::string(QUORVANE_BINARY_DIR) + "/tests/drapehue/gui_joblist";
  drapefixture::make(dir);
  const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";
  const std::string image = dir + "/images/strip16_rgb8.tif";
  ASSERT_EQ(0, std::system(("cd '" + dir + "' && cp points.las 12,tile.las && cp points.las tile.las && cp points.las ok.las && " +
                            "mkdir hand && " + program + " -i 12,tile.las ok.las -image " + image + " -odir hand -otnx -quiet")
                               .c_str()));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(dir.c_str()));
  for (const char* button : {"RUN32", "RUN64"})
  {
    gui_reset_frame();
    gui_install_panels();
    drape_panel() = DrapePanel();
    drape_panel().image_name = image;
    LASreadOpener opener;
    ASSERT_TRUE(opener.add_file_name("12,tile.las"));
    ASSERT_TRUE(opener.add_file_name("ok.las"));
    char name[] = "drapehue";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    gui_build(1, argv, &opener, 125, build_color_panel, "drapehue", TRUE, TRUE);
    GuiFrame& frame = gui_frame();
    frame.executable_directory = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue";
    ASSERT_EQ(2, frame.files.count());
    frame.compose.jobs = 2;
    const std::string out = std::string("window_") + button;
    ASSERT_EQ(0, mkdir(out.c_str(), 0777));
    frame.compose.output_directory = out;
    ui::Master::instance().click(frame.right->find(button));
    ASSERT_NE(nullptr, frame.start_window);
    const std::string composed = frame.gui_buffer;
    gui_run_command(GUI_ID_START);
    const std::string err = testing::internal::GetCapturedStderr();
    gui_reset_frame();
    EXPECT_NE(std::string::npos, composed.find(" -lof file_list.")) << composed;
    EXPECT_EQ(0, std::system(("diff -r " + out + " hand").c_str())) << composed << "\n" << err;
  }
  ASSERT_EQ(0, chdir(cwd));
}

// A loaded file that is gone when START runs is not replaced by the files its
// name matches as a pattern ("scan[1].las" loaded and deleted after RUN,
// "scan1.las" beside it), in one process and on -cores children: the other
// file is coloured as by the command typed by hand, and nothing else.
TEST(DrapeGui, AVanishedFileIsNotReplacedByFilesMatchingItsName)
{
  const std::string dir = std::string(QUORVANE_BINARY_DIR) + "/tests/drapehue/gui_vanished";
  drapefixture::make(dir);
  const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";
  const std::string image = dir + "/images/strip16_rgb8.tif";
  ASSERT_EQ(0, std::system(("cd '" + dir + "' && rm -rf hand window_* && cp points.las a.las && cp points.las scan1.las && " +
                            "mkdir hand && " + program + " -i a.las -image " + image + " -odir hand -otnx -quiet")
                               .c_str()));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(dir.c_str()));
  for (const char* button : {"RUN32", "RUN64"})
  {
    ASSERT_EQ(0, std::system("cp points.las 'scan[1].las'"));
    gui_reset_frame();
    gui_install_panels();
    drape_panel() = DrapePanel();
    drape_panel().image_name = image;
    LASreadOpener opener;
    ASSERT_TRUE(opener.add_file_name("a.las"));
    ASSERT_TRUE(opener.add_file_name("scan[1].las"));
    char name[] = "drapehue";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    gui_build(1, argv, &opener, 125, build_color_panel, "drapehue", TRUE, TRUE);
    GuiFrame& frame = gui_frame();
    frame.executable_directory = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue";
    ASSERT_EQ(2, frame.files.count());
    frame.compose.jobs = 2;
    const std::string out = std::string("window_") + button;
    ASSERT_EQ(0, mkdir(out.c_str(), 0777));
    frame.compose.output_directory = out;
    ui::Master::instance().click(frame.right->find(button));
    ASSERT_NE(nullptr, frame.start_window);
    const std::string composed = frame.gui_buffer;
    ASSERT_EQ(0, remove("scan[1].las"));
    gui_run_command(GUI_ID_START);
    const std::string err = testing::internal::GetCapturedStderr();
    gui_reset_frame();
    EXPECT_NE(std::string::npos, composed.find(" -lof file_list.")) << composed;
    EXPECT_EQ(0, std::system(("diff -r " + out + " hand").c_str())) << composed << "\n" << err;
    EXPECT_NE(std::string::npos, err.find("scan\\[1\\].las' of list of files")) << composed << "\n" << err;
  }
  ASSERT_EQ(0, chdir(cwd));
}

// "add" in a folder whose name is a pattern ("sc[1]", beside "sc1") takes the
// folder's own files: a file loaded by its name relative to the folder
// (-gui -i start.las) is not listed twice, and START colours the folder's
// files as the command typed by hand does, not the files of "sc1".
TEST(DrapeGui, AddInAFolderNamedLikeAPatternTakesItsOwnFilesOnce)
{
  const std::string dir = std::string(QUORVANE_BINARY_DIR) + "/tests/drapehue/gui_add";
  drapefixture::make(dir);
  const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";
  const std::string image = dir + "/images/strip16_rgb8.tif";
  const std::string folder = dir + "/sc[1]";
  ASSERT_EQ(0, std::system(("cd '" + dir + "' && mkdir 'sc[1]' sc1 hand && cp points.las 'sc[1]/start.las' && " +
                            "cp points.las 'sc[1]/in_bracket.las' && cp points.las sc1/decoy.las && " + program +
                            " -i 'sc[1]/start.las' 'sc[1]/in_bracket.las' -image " + image + " -odir hand -otnx -quiet")
                               .c_str()));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(folder.c_str()));
  gui_reset_frame();
  gui_install_panels();
  drape_panel() = DrapePanel();
  drape_panel().image_name = image;
  LASreadOpener opener;
  ASSERT_TRUE(opener.add_file_name("start.las"));
  char name[] = "drapehue";
  char* argv[] = {name, nullptr};
  testing::internal::CaptureStderr();
  gui_build(1, argv, &opener, 125, build_color_panel, "drapehue", TRUE, TRUE);
  GuiFrame& frame = gui_frame();
  frame.executable_directory = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue";
  gui_browse_state().wildcard = "*.las";
  gui_input_callback(GUI_ID_BROWSE_WILDCARD);
  ASSERT_EQ(2, frame.files.count());
  EXPECT_EQ("start.las", frame.files.files[0].file_name);
  EXPECT_EQ(folder + "/in_bracket.las", frame.files.files[1].file_name);
  frame.compose.jobs = 2;
  const std::string out = dir + "/window";
  ASSERT_EQ(0, mkdir(out.c_str(), 0777));
  frame.compose.output_directory = out;
  ui::Master::instance().click(frame.right->find("RUN32"));
  ASSERT_NE(nullptr, frame.start_window);
  const std::string composed = frame.gui_buffer;
  gui_run_command(GUI_ID_START);
  const std::string err = testing::internal::GetCapturedStderr();
  gui_reset_frame();
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ(0, std::system(("diff -r " + out + " " + dir + "/hand").c_str())) << composed << "\n" << err;
}

// A command copied from the START window names a job list of its own by its
// full path and enters the folder the program was started in (here with a
// blank and parentheses in its name) before it runs: START (RUN64, two jobs)
// runs and removes the window's list, and the copied command, pasted
// afterwards into a shell in another folder, colours both files from the
// image typed as a relative name into the output folder named relatively, as
// the command typed by hand in the start folder; nothing is written where it
// was pasted.
TEST(DrapeGui, ACopiedCommandKeepsItsOwnJobList)
{
  const std::string dir = std::string(QUORVANE_BINARY_DIR) + "/tests/drapehue/gui_copied";
  drapefixture::make(dir);
  const std::string program = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue/drapehue";
  const std::string start = dir + "/start (1)";
  ASSERT_EQ(0, std::system(("cd '" + dir + "' && mkdir elsewhere 'start (1)' && cd 'start (1)' && cp ../points.las a.las && " +
                            "cp ../points.las b.las && cp ../images/strip16_rgb8.tif ortho.tif && mkdir hand started copied && " +
                            program + " -i a.las b.las -image ortho.tif -odir hand -otnx -quiet")
                               .c_str()));
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, chdir(start.c_str()));
  gui_reset_frame();
  gui_install_panels();
  drape_panel() = DrapePanel();
  drape_panel().image_name = "ortho.tif";
  copied_texts().clear();
  LASreadOpener opener;
  ASSERT_TRUE(opener.add_file_name("a.las"));
  ASSERT_TRUE(opener.add_file_name("b.las"));
  char name[] = "drapehue";
  char* argv[] = {name, nullptr};
  testing::internal::CaptureStderr();
  gui_build(1, argv, &opener, 125, build_color_panel, "drapehue", TRUE, TRUE);
  GuiFrame& frame = gui_frame();
  frame.executable_directory = std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue";
  frame.clipboard = [](const std::string& text) { copied_texts().push_back(text); };
  frame.compose.jobs = 2;
  frame.compose.output_directory = "copied";
  ui::Master::instance().click(frame.right->find("RUN64"));
  gui_run_command(GUI_ID_COPY);
  gui_run_command(GUI_ID_CANCEL);
  frame.compose.output_directory = "started";
  ui::Master::instance().click(frame.right->find("RUN64"));
  gui_run_command(GUI_ID_START);
  const std::string err = testing::internal::GetCapturedStderr();
  gui_reset_frame();
  ASSERT_EQ(1u, copied_texts().size()) << err;
  const std::string text = copied_texts()[0];
  EXPECT_NE(std::string::npos, text.find(" -lof '" + start + "/file_list." + std::to_string(getpid()) + ".")) << text;
  EXPECT_NE(std::string::npos, text.find(" -image ortho.tif -odir copied ")) << text;
  ASSERT_EQ(0, chdir((dir + "/elsewhere").c_str()));
  const char* path = getenv("PATH");
  std::string run_err;
  EXPECT_EQ(0, testfiles::run_program({"env", "PATH=" + std::string(QUORVANE_BINARY_DIR) + "/tools/drapehue" + ":" + (path ? path : "/usr/bin:/bin"), "/bin/sh", "-c", text},
                                      nullptr, &run_err))
      << text << "\n" << run_err;
  ASSERT_EQ(0, chdir(start.c_str()));
  EXPECT_EQ(0, std::system("diff -r copied hand && diff -r started hand")) << text << "\n" << err;
  EXPECT_EQ(0, std::system("test -z \"$(ls -A ../elsewhere)\"")) << text;
  EXPECT_NE(0, std::system(("test -e file_list." + std::to_string(getpid()) + ".txt").c_str()));
  ASSERT_EQ(0, chdir(cwd));
}
