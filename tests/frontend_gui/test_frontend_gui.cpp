// The window on a virtual X server: real X events (sent to the GLUT windows)
// open the browser, choose an input, press a tool button and START, and a
// stand-in program records the argument vector it was started with; the
// program itself opens its window with -gui and ends with exit code 0 on 'q'.
// Every step waits for its effect with a generous bound (the tests run on
// loaded machines), never for a fixed time.
#include <gtest/gtest.h>

#include "frontend/guibrowse.hpp"
#include "frontend/guifrontend.hpp"
#include "frontend/ui/uiglut.hpp"
#include "input/lasreadopener.hpp"
#include "platform/platform.hpp"
#include "tests/frontend_gui/virtualdisplay.hpp"
#include "tests/support/testrun.hpp"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Mesa and the X libraries keep allocations until the process ends.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace
{
const std::string binary_dir = QUORVANE_BINARY_DIR;

std::string display_name;


class Window : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    display_name = virtualdisplay::start();
    if (!display_name.empty()) setenv("DISPLAY", display_name.c_str(), 1);
  }
  static void TearDownTestSuite() { virtualdisplay::stop(); }
  void SetUp() override
  {
    if (display_name.empty()) GTEST_SKIP() << "no X server (Xvfb) could be started";
  }
};

// ---- driving the in-process window ----

Display* x = nullptr;

void pump(int milliseconds)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end)
  {
    glutMainLoopEvent();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Long enough for a machine loaded far beyond its processors.
const int WAIT_MS = 120000;

bool pump_until(const std::function<bool()>& done, int milliseconds = WAIT_MS)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end)
  {
    glutMainLoopEvent();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

::Window x_window_of(int glut_window)
{
  const int current = glutGetWindow();
  glutSetWindow(glut_window);
  const ::Window id = glXGetCurrentDrawable();
  if (current) glutSetWindow(current);
  return id;
}

bool viewable(int glut_window)
{
  XWindowAttributes attributes;
  return XGetWindowAttributes(x, x_window_of(glut_window), &attributes) && attributes.map_state == IsViewable;
}

// A left click as the X server delivers it, at a point of a GLUT window.
void x_click(int glut_window, int px, int py)
{
  const ::Window w = x_window_of(glut_window);
  for (int type : {ButtonPress, ButtonRelease})
  {
    XEvent e;
    memset(&e, 0, sizeof(e));
    e.xbutton.type = type;
    e.xbutton.display = x;
    e.xbutton.window = w;
    e.xbutton.root = DefaultRootWindow(x);
    e.xbutton.x = px;
    e.xbutton.y = py;
    e.xbutton.button = Button1;
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    e.xbutton.same_screen = True;
    XSendEvent(x, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  // the server has the events once it answers; the window's own connection
  // reads them in order, and each step waits for their effect
  XSync(x, False);
  glutMainLoopEvent();
}

void x_click(ui::Control* control)
{
  ASSERT_NE(control, nullptr);
  ui::Master::instance().update();
  int px, py;
  control->get_click_point(&px, &py);
  x_click(control->get_window()->get_handle(), px, py);
}

// What a window manager sends when the user closes a window.
void x_delete_window(::Window w)
{
  XEvent e;
  memset(&e, 0, sizeof(e));
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, w, False, NoEventMask, &e);
  XFlush(x);
}

// A key as the X server delivers it to the window that has the keyboard.
void x_key(Display* display, ::Window w, KeySym symbol)
{
  XEvent e;
  memset(&e, 0, sizeof(e));
  e.xkey.type = KeyPress;
  e.xkey.display = display;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(display);
  e.xkey.keycode = XKeysymToKeycode(display, symbol);
  e.xkey.same_screen = True;
  XSendEvent(display, w, True, KeyPressMask, &e);
  e.xkey.type = KeyRelease;
  XSendEvent(display, w, True, KeyReleaseMask, &e);
  XSync(display, False);
}

// A point of a window's shown part where no control lies (empty space).
bool empty_point(ui::Window* window, int* px, int* py)
{
  ui::Master::instance().update();
  const ui::Rect view = window->visible_area();
  for (int y = view.h - 3; y > 0; y -= 3)
    for (int x = view.w - 3; x > 0; x -= 3)
      if (window->hit(x + view.x, y + view.y) == window)
      {
        *px = x;
        *py = y;
        return true;
      }
  return false;
}

// The tool's panel of this test: one button that composes a command for the
// stand-in program from the loaded files and shows it.
void compose(int)
{
  std::vector<std::string> argv = {"argvlog"};
  for (const std::string& name : gui_loaded_file_names())
  {
    argv.push_back("-i");
    argv.push_back(name);
  }
  argv.push_back("-otif");
  gui_set_command(argv);
  gui_show_start_window();
}

void test_panel(ui::Control* parent) { ui::add<ui::Button>(parent, "RUN32", 1, compose); }

std::vector<int> exit_codes;
void record_exit(int code) { exit_codes.push_back(code); }

std::vector<std::string> read_lines(const std::string& name)
{
  std::vector<std::string> lines;
  std::ifstream in(name);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Distinct colours of a window as the X server shows it.
size_t colours_in(int glut_window)
{
  glutSetWindow(glut_window);
  glutPostRedisplay();
  pump(100);
  const ::Window w = x_window_of(glut_window);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(x, w, &attributes)) return 0;
  XImage* image = XGetImage(x, w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::set<unsigned long> colours;
  for (int py = 0; py < attributes.height; py++)
    for (int px = 0; px < attributes.width; px++) colours.insert(XGetPixel(image, px, py));
  XDestroyImage(image);
  return colours.size();
}

TEST_F(Window, ChoosingAnInputAndPressingStartRunsTheComposedCommand)
{
  char base[] = "/tmp/gui_window_XXXXXX";
  ASSERT_TRUE(mkdtemp(base));
  const std::string dir = base;
  const std::string data = dir + "/data", bin = dir + "/bin";
  ASSERT_EQ(system(("mkdir -p '" + data + "' '" + bin + "' && cp '" + binary_dir + "/tests/tools/argvlog' '" + bin + "/'").c_str()), 0);
  // A file name that a shell would turn into a command, with a double quote
  // that the START text must quote.
  const std::string input = data + "/x$(touch PWNED) q\"uote.las";
  fclose(fopen(input.c_str(), "w"));
  fclose(fopen((data + "/notes.txt").c_str(), "w"));
  const std::string log = dir + "/argv.txt";
  setenv("QUORVANE_ARGV_LOG", log.c_str(), 1);
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(chdir(data.c_str()), 0);

  x = XOpenDisplay(display_name.c_str());
  ASSERT_NE(x, nullptr);
  int argc = 1;
  char name[] = "sylvagrid";
  char* argv[] = {name, nullptr};
  ASSERT_TRUE(ui::GlutBackend::initialise(&argc, argv));
  ui::GlutBackend::install();
  gui_reset_frame();
  gui_frame().exit_program = record_exit;
  gui_build(argc, argv, nullptr, 123, test_panel, "sylvagrid window test", TRUE, TRUE);
  GuiFrame& s = gui_frame();
  s.executable_directory = bin;
  ASSERT_TRUE(pump_until([&] { return viewable(s.main_window) && viewable(s.left->get_handle()) && viewable(s.right->get_handle()); }));
  // The bars are drawn: more than a background and a text colour.
  EXPECT_TRUE(pump_until([&] { return colours_in(s.right->get_handle()) > 3u; }));

  // Open "browse ...", mark the input, click it again to choose it.
  x_click(s.left->find("browse ..."));
  GuiBrowseState& b = gui_browse_state();
  ASSERT_TRUE(pump_until([&] { return b.browser->is_shown(); }));
  EXPECT_EQ(b.browser->entries(), (std::vector<std::string>{"../", "x$(touch PWNED) q\"uote.las"}));
  int px, py;
  b.browser->get_item_point(1, &px, &py);
  x_click(s.left->get_handle(), px, py);
  x_click(s.left->get_handle(), px, py);
  ASSERT_TRUE(pump_until([&] { return s.lasreadopener->get_file_name_count() == 1u; }));

  // ESC and 'q' after a click on the right-hand bar's empty space do nothing.
  ASSERT_TRUE(empty_point(s.right, &px, &py));
  x_click(s.right->get_handle(), px, py);
  x_key(x, x_window_of(s.right->get_handle()), XK_Escape);
  x_key(x, x_window_of(s.right->get_handle()), XK_q);
  // a marker event after the keys: once it is handled, so are they
  x_click(s.left->find("browse ..."));
  ASSERT_TRUE(pump_until([&] { return !b.browser->is_shown(); }));
  EXPECT_TRUE(exit_codes.empty());

  x_click(s.right->find("RUN32"));
  ASSERT_TRUE(pump_until([&] { return s.start_window != nullptr; }));
  ui::Window* run = s.start_window;
  ASSERT_TRUE(pump_until([&] { return viewable(run->get_handle()); }));
  x_click(run->find("START"));
  ASSERT_TRUE(pump_until([&] { return s.start_window == nullptr; }));

  EXPECT_EQ(read_lines(log), (std::vector<std::string>{bin + "/argvlog", "-i", input, "-otif"}));
  EXPECT_NE(access((data + "/PWNED").c_str(), F_OK), 0);
  EXPECT_NE(access((bin + "/PWNED").c_str(), F_OK), 0);

  // Closing the START window by the window manager is a CANCEL: the job
  // list goes, the program goes on, and START opens again.
  x_click(s.right->find("RUN32"));
  ASSERT_TRUE(pump_until([&] { return s.start_window != nullptr; }));
  run = s.start_window;
  ASSERT_TRUE(pump_until([&] { return viewable(run->get_handle()); }));
  const std::string list = s.compose.job_list_path();
  fclose(fopen(list.c_str(), "w"));
  x_delete_window(x_window_of(run->get_handle()));
  ASSERT_TRUE(pump_until([&] { return s.start_window == nullptr; }));
  EXPECT_NE(access(list.c_str(), F_OK), 0);
  x_click(s.right->find("RUN32"));
  ASSERT_TRUE(pump_until([&] { return s.start_window != nullptr; }));

  // 'q' on the map ends the program with exit code 0.
  x_key(x, x_window_of(s.main_window), XK_q);
  EXPECT_TRUE(pump_until([] { return !exit_codes.empty(); }));
  EXPECT_EQ(exit_codes, std::vector<int>{0});

  // The main window closed by the window manager while START is open ends
  // the program too, and the job list goes with it.
  fclose(fopen(list.c_str(), "w"));
  x_delete_window(x_window_of(s.main_window));
  EXPECT_TRUE(pump_until([] { return exit_codes.size() == 2; }));
  EXPECT_EQ(exit_codes, (std::vector<int>{0, 0}));
  EXPECT_NE(access(list.c_str(), F_OK), 0);

  gui_reset_frame();
  glutExit();
  XCloseDisplay(x);
  x = nullptr;
  ASSERT_EQ(chdir(cwd), 0);
  unsetenv("QUORVANE_ARGV_LOG");
  ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// A letter beyond ASCII typed on the real keyboard path (an X key event that
// GLUT looks up as its Latin-1 byte) is kept in a text field as UTF-8.
TEST_F(Window, ALatin1LetterTypedIntoATextFieldIsKeptAsUtf8)
{
  // the virtual server's keymap has no 'ä': an unused keycode gets it, set
  // before the connections below read the keymap
  Display* setup = XOpenDisplay(display_name.c_str());
  ASSERT_NE(setup, nullptr);
  int low = 0, high = 0;
  XDisplayKeycodes(setup, &low, &high);
  KeyCode added = 0;
  if (XKeysymToKeycode(setup, XK_adiaeresis) == 0)
  {
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(setup, (KeyCode)low, high - low + 1, &per_code);
    for (int code = high; code >= low && added == 0; code--)
    {
      bool unused = true;
      for (int j = 0; j < per_code; j++)
        if (map[(code - low) * per_code + j] != NoSymbol) unused = false;
      if (unused) added = (KeyCode)code;
    }
    XFree(map);
    ASSERT_NE(added, 0);
    KeySym symbol = XK_adiaeresis;
    XChangeKeyboardMapping(setup, added, 1, &symbol, 1);
    XSync(setup, False);
  }
  XCloseDisplay(setup);

  x = XOpenDisplay(display_name.c_str());
  ASSERT_NE(x, nullptr);
  int argc = 1;
  char name[] = "sylvagrid";
  char* argv[] = {name, nullptr};
  ASSERT_TRUE(ui::GlutBackend::initialise(&argc, argv));
  ui::GlutBackend::install();
  gui_reset_frame();
  gui_frame().exit_program = record_exit;
  gui_build(argc, argv, nullptr, 123, test_panel, "sylvagrid window test", TRUE, TRUE);
  GuiFrame& s = gui_frame();
  ASSERT_TRUE(pump_until([&] { return viewable(s.main_window) && viewable(s.right->get_handle()); }));
  x_click(s.right->find("output ... "));
  ASSERT_TRUE(pump_until([&] { return s.output_appendix_field->is_shown(); }));
  x_click(s.output_appendix_field);
  ASSERT_TRUE(pump_until([&] { return s.right->get_focus() == s.output_appendix_field; }));
  for (KeySym key : {XK_f, XK_adiaeresis, XK_r, XK_BackSpace, XK_BackSpace, XK_a, XK_Return})
    x_key(x, x_window_of(s.right->get_handle()), key);
  EXPECT_TRUE(pump_until([&] { return !s.compose.output_appendix.empty(); }));
  EXPECT_EQ(s.compose.output_appendix, "fa");
  x_click(s.output_appendix_field);
  for (KeySym key : {XK_End, XK_adiaeresis, XK_Return}) x_key(x, x_window_of(s.right->get_handle()), key);
  EXPECT_TRUE(pump_until([&] { return s.compose.output_appendix != "fa"; }));
  EXPECT_EQ(s.compose.output_appendix, "fa\xc3\xa4");

  gui_reset_frame();
  glutExit();
  if (added)
  {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(x, added, 1, &none, 1);
  }
  XCloseDisplay(x);
  x = nullptr;
}

// Finds a top-level window by its name.
::Window find_named(Display* display, ::Window root, const std::string& name)
{
  ::Window parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  ::Window found = 0;
  for (unsigned i = 0; i < count && !found; i++)
  {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) && title)
    {
      if (name == title) found = children[i];
      XFree(title);
    }
    if (!found) found = find_named(display, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

const std::string sylvagrid = binary_dir + "/tools/sylvagrid/sylvagrid";
const std::string sylvagrid_title = "sylvagrid - computes many different plot or raster metrics for forest analysis ...";

// Waits (in steps of 20 ms, at most WAIT_MS) until 'done' holds.
bool wait_for(const std::function<bool()>& done)
{
  for (int waited = 0; waited < WAIT_MS; waited += 20)
  {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Presses 'q' in the program's window w (when found), waits for the program
// to end (killing it when it does not) and closes the test's connection;
// returns the program's wait status.
int quit_by_key(Display* display, ::Window w, pid_t pid)
{
  if (w) x_key(display, w, XK_q);
  int status = 0;
  if (!wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
  {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  XCloseDisplay(display);
  return status;
}

TEST_F(Window, TheProgramOpensItsWindowWithGuiAndQuitsWithExitCodeZero)
{
  const std::string program = sylvagrid;
  const char* asan = getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
  const pid_t pid = platform::spawn({program, "-gui"});
  if (asan) setenv("ASAN_OPTIONS", asan, 1);
  else unsetenv("ASAN_OPTIONS");
  ASSERT_GT(pid, 0);
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr);
  const std::string& title = sylvagrid_title;
  ::Window w = 0;
  EXPECT_TRUE(wait_for([&] { return (w = find_named(display, DefaultRootWindow(display), title)) != 0; }));
  // the program is in its event loop once its window is shown
  EXPECT_TRUE(wait_for([&] {
    XWindowAttributes attributes;
    return w && XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable;
  }));
  const int status = quit_by_key(display, w, pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- the program's window on a server that resets ----

// Sets an environment variable for the life of the object (the programs
// started meanwhile inherit it).
class ScopedEnv
{
public:
  ScopedEnv(const char* name, const std::string& value) : name_(name)
  {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv()
  {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Starts a program with its standard error going to the file 'err'.
pid_t spawn_with_error_file(const std::vector<std::string>& argv, const testfiles::TempFile& err)
{
  fflush(stderr);
  const int saved = dup(2);
  dup2(err.fd(), 2);
  const pid_t pid = platform::spawn(argv);
  dup2(saved, 2);
  close(saved);
  return pid;
}

// The bytes of the server's frame buffer file (-fbdir) that are not 0. The
// root window is black (-br), so a drawn window lights millions of them.
// Watching the screen this way adds no client to the server.
size_t lit_bytes(const std::string& frame_buffer)
{
  std::ifstream in(frame_buffer, std::ios::binary);
  static char buffer[1 << 16];
  size_t lit = 0;
  while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
    for (std::streamsize i = 0; i < in.gcount(); i++) lit += buffer[i] != 0;
  return lit;
}

// The clients that the server has not yet seen leave: its sockets that are
// connected (not listening), counted from /proc without connecting to it.
int server_clients(pid_t server)
{
  std::set<std::string> connected;
  std::ifstream net("/proc/net/unix");
  std::string line;
  std::getline(net, line); // the column names
  while (std::getline(net, line))
  {
    std::istringstream fields(line);
    std::string slot, references, protocol, flags, type, state, inode;
    if (fields >> slot >> references >> protocol >> flags >> type >> state >> inode && state == "03") connected.insert(inode);
  }
  int clients = 0;
  const std::string fd_dir = "/proc/" + std::to_string(server) + "/fd";
  DIR* dir = opendir(fd_dir.c_str());
  if (!dir) return -1;
  while (const dirent* entry = readdir(dir))
  {
    char target[64];
    const ssize_t n = readlink((fd_dir + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    const std::string link = target;
    if (link.compare(0, 8, "socket:[") == 0 && connected.count(link.substr(8, link.size() - 9))) clients++;
  }
  closedir(dir);
  return clients;
}

// Runs the calling thread, and the programs it starts meanwhile, on one
// processor: the last one it may use (the same one each time).
class OneProcessor
{
public:
  OneProcessor()
  {
    if (sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; cpu--)
      if (CPU_ISSET(cpu, &saved_))
      {
        CPU_SET(cpu, &one);
        break;
      }
    pinned_ = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~OneProcessor()
  {
    if (pinned_) sched_setaffinity(0, sizeof(saved_), &saved_);
  }

private:
  cpu_set_t saved_;
  bool pinned_ = false;
};

class ProgramWindow : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char base[] = "/tmp/gui_screen_XXXXXX";
    ASSERT_TRUE(mkdtemp(base));
    dir_ = base;
  }
  void TearDown() override
  {
    virtualdisplay::stop();
    if (!dir_.empty())
    {
      EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
  }
  std::string dir_;
  // The programs' windows keep what Mesa allocates until the process ends.
  ScopedEnv asan_{"ASAN_OPTIONS", std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") + ":detect_leaks=0"};
};

// An X server started without -noreset resets when its last client leaves,
// and refuses a connection that it accepted before it saw that client leave.
// The program must keep a connection from its first look at the display
// until GLUT has its own: each of several starts in a row opens the window.
TEST_F(ProgramWindow, EveryStartOpensTheWindowOnAServerThatResets)
{
  // The server and the program share one processor, and the server runs at
  // the lowest priority: a program that closes a connection and opens
  // another then mostly does both before the server notices the first.
  std::string name;
  {
    OneProcessor pin;
    name = virtualdisplay::start({"-br", "-fbdir", dir_});
  }
  if (name.empty()) GTEST_SKIP() << "no X server (Xvfb) could be started";
  const pid_t server = virtualdisplay::server_pid();
  ASSERT_EQ(setpriority(PRIO_PROCESS, server, 19), 0);
  const std::string frame_buffer = dir_ + "/Xvfb_screen0";
  const size_t shown = 1000000; // a 1024 x 768 window lights far more
  ScopedEnv display_variable("DISPLAY", name);
  for (int start = 1; start <= 10; start++)
  {
    SCOPED_TRACE("start " + std::to_string(start));
    // Every earlier client has left, as the server has seen: it resets, and
    // a connection that arrives meanwhile waits for it.
    ASSERT_TRUE(wait_for([&] { return server_clients(server) == 0; }));
    testfiles::TempFile err("guierr");
    pid_t pid;
    {
      OneProcessor pin;
      pid = spawn_with_error_file({sylvagrid, "-gui"}, err);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    ASSERT_TRUE(wait_for([&] {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      return ended || lit_bytes(frame_buffer) >= shown;
    }));
    if (ended)
    {
      ADD_FAILURE() << "no window; exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ", "
                    << testfiles::read_file(err.path());
      continue;
    }
    // The window is drawn, so the program holds its connection: quit it by 'q'.
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr);
    ::Window w = 0;
    EXPECT_TRUE(wait_for([&] { return (w = find_named(display, DefaultRootWindow(display), sylvagrid_title)) != 0; }));
    status = quit_by_key(display, w, pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(testfiles::read_file(err.path()), "");
  }
}

// A stand-in for an X server that refuses every connection: it listens at
// the socket of a free display and answers each setup request it reads with
// a refusal that gives the reason, or without a reason, by closing the
// connection, as a server in the middle of a reset does. Given the display of
// a real server to hand over to, it puts that server's socket in place of its
// own before it closes the first connection (the reset is over), so every
// later connection reaches the real server.
class RefusingServer
{
public:
  explicit RefusingServer(const std::string& hand_over_to = "", const std::string& reason = "") : refusal_(refusal(reason))
  {
    mkdir("/tmp/.X11-unix", 01777);
    for (int n = 600; n < 1000 && name_.empty(); n++)
    {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      // the lock file, as an X server writes it, keeps servers off this display
      const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
      if (fd < 0) continue;
      const std::string pid = std::string(10 - std::min<size_t>(10, std::to_string(getpid()).size()), ' ') + std::to_string(getpid()) + "\n";
      const bool written = write(fd, pid.data(), pid.size()) == (ssize_t)pid.size();
      close(fd);
      struct stat st;
      if (!written || lstat(socket.c_str(), &st) == 0 || abstract_socket_listed("@" + socket) || !listen_at(socket))
      {
        unlink(lock.c_str());
        continue;
      }
      lock_ = lock;
      socket_ = socket;
      name_ = ":" + std::to_string(n);
    }
    if (!name_.empty() && !hand_over_to.empty())
    {
      link_ = socket_ + ".handover";
      if (symlink(("/tmp/.X11-unix/X" + hand_over_to.substr(1)).c_str(), link_.c_str()) != 0) link_.clear();
    }
    if (!name_.empty()) thread_ = std::thread([this] { serve(); });
  }
  ~RefusingServer()
  {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    for (const std::string& name : {link_, socket_, lock_})
      if (!name.empty()) unlink(name.c_str());
  }
  // The display's name (":N"), "" when no free display could be taken.
  const std::string& name() const { return name_; }
  bool hands_over() const { return !link_.empty(); }
  // The connections refused so far.
  int refused() const { return refused_; }

private:
  // The setup reply "failed" with the reason, in the byte order of the
  // client's request ('l'): status 0, the reason's length, protocol 11.0, the
  // length of the rest in 4-byte units, the reason padded to 4 bytes.
  static std::string refusal(const std::string& reason)
  {
    if (reason.empty()) return "";
    const size_t n = std::min<size_t>(reason.size(), 255);
    const size_t units = (n + 3) / 4;
    std::string reply = {0, (char)n, 11, 0, 0, 0, (char)(units & 0xFF), (char)(units >> 8)};
    return reply + reason.substr(0, n) + std::string(units * 4 - n, '\0');
  }
  static bool abstract_socket_listed(const std::string& name)
  {
    std::ifstream net("/proc/net/unix");
    std::string line;
    while (std::getline(net, line))
      if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 && line[line.size() - name.size() - 1] == ' ')
        return true;
    return false;
  }
  bool listen_at(const std::string& socket)
  {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket.c_str());
    if (listener_ >= 0 && bind(listener_, (sockaddr*)&address, sizeof(address)) == 0 && listen(listener_, 16) == 0) return true;
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    unlink(socket.c_str());
    return false;
  }
  void serve()
  {
    while (!stopping_)
    {
      struct pollfd p = {listener_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // the client's setup request has arrived, and the client waits for the
      // answer until the connection is closed; the count and the hand-over
      // come before the answer
      struct pollfd request = {connection, POLLIN, 0};
      char bytes[4096];
      if (poll(&request, 1, WAIT_MS) > 0) (void)!read(connection, bytes, sizeof(bytes));
      if (refused_++ == 0 && !link_.empty() && rename(link_.c_str(), socket_.c_str()) == 0) link_.clear();
      if (!refusal_.empty()) (void)!send(connection, refusal_.data(), refusal_.size(), MSG_NOSIGNAL);
      close(connection);
    }
  }

  const std::string refusal_;
  std::string name_, lock_, socket_, link_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> refused_{0};
  std::thread thread_;
};

// Starts the program with -gui (its DISPLAY as set) and expects its window,
// shown on the display 'shown_on', to take a 'q' and the program to end with
// exit code 0 and nothing on its standard error.
void expect_window_opens_and_quits(const std::string& shown_on)
{
  testfiles::TempFile err("guierr");
  const pid_t pid = spawn_with_error_file({sylvagrid, "-gui"}, err);
  ASSERT_GT(pid, 0);
  Display* display = XOpenDisplay(shown_on.c_str());
  ASSERT_NE(display, nullptr);
  ::Window w = 0;
  int status = 0;
  bool ended = false;
  // the window is shown once the program is in its event loop
  ASSERT_TRUE(wait_for([&] {
    XWindowAttributes attributes;
    ended = waitpid(pid, &status, WNOHANG) == pid;
    w = find_named(display, DefaultRootWindow(display), sylvagrid_title);
    return ended || (w && XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable);
  }));
  if (ended) XCloseDisplay(display);
  else status = quit_by_key(display, w, pid);
  EXPECT_FALSE(ended) << "no window";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testfiles::read_file(err.path());
  EXPECT_EQ(testfiles::read_file(err.path()), "");
}

// A server that refuses the window's first connection while it resets is
// tried again until it answers (about 2 seconds at most); one that refuses
// longer is the same error as a display without a server.
TEST_F(ProgramWindow, AFirstConnectionRefusedWhileTheServerResetsIsTriedAgain)
{
  const std::string real = virtualdisplay::start();
  if (real.empty()) GTEST_SKIP() << "no X server (Xvfb) could be started";
  {
    RefusingServer resetting(real);
    ASSERT_FALSE(resetting.name().empty());
    ASSERT_TRUE(resetting.hands_over());
    ScopedEnv display_variable("DISPLAY", resetting.name());
    expect_window_opens_and_quits(real);
    EXPECT_EQ(resetting.refused(), 1);
  }
  {
    RefusingServer resetting;
    ASSERT_FALSE(resetting.name().empty());
    ScopedEnv display_variable("DISPLAY", resetting.name());
    std::string err;
    EXPECT_EQ(testfiles::run_program({sylvagrid, "-gui"}, nullptr, &err), 1);
    EXPECT_EQ(err, "ERROR: cannot open the window: cannot open display '" + resetting.name() + "'\n");
    EXPECT_GT(resetting.refused(), 1);
  }
}

// The program's standard error when its window cannot be opened on a server
// that refuses with a reason: the reason as the X library writes it, once,
// then the error of a display that cannot be opened.
void expect_refused_once(const std::string& display, const std::string& reason_line)
{
  std::string err;
  EXPECT_EQ(testfiles::run_program({sylvagrid, "-gui"}, nullptr, &err), 1);
  const std::string error = "ERROR: cannot open the window: cannot open display '" + display + "'\n";
  EXPECT_TRUE(err.size() > error.size() && err.compare(err.size() - error.size(), error.size(), error) == 0) << err;
  const size_t first = err.find(reason_line);
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(first, err.rfind(reason_line)) << err;
}

// A server that refuses with a reason (no authorisation, no client slot free)
// refuses for good: the first connection is not tried again.
TEST_F(ProgramWindow, AConnectionRefusedWithAReasonIsNotTriedAgain)
{
  for (const std::string reason : {"Authorization required, but no authorization protocol specified\n", "Maximum number of clients reached"})
  {
    SCOPED_TRACE(reason);
    RefusingServer refusing("", reason);
    ASSERT_FALSE(refusing.name().empty());
    ScopedEnv display_variable("DISPLAY", refusing.name());
    expect_refused_once(refusing.name(), reason.substr(0, reason.find('\n')));
    EXPECT_EQ(refusing.refused(), 1);
  }
}

// A real server that requires a cookie refuses the program that has none
// (XAUTHORITY=/dev/null) at once, and opens the window of the one that has it.
TEST_F(ProgramWindow, AServerThatRequiresACookieRefusesAtOnceWithoutIt)
{
  // one entry of an authority file: any address and display (family 0xFFFF,
  // empty address and number), the cookie kind and 16 bytes of cookie
  const std::string authority = dir_ + "/cookies";
  {
    std::ofstream out(authority, std::ios::binary);
    const std::string kind = "MIT-MAGIC-COOKIE-1", cookie = "0123456789abcdef";
    out << std::string("\xFF\xFF\0\0\0\0", 6) << '\0' << (char)kind.size() << kind << '\0' << (char)cookie.size() << cookie;
    ASSERT_TRUE(out.good());
  }
  const std::string name = virtualdisplay::start_once({"-noreset", "-auth", authority});
  if (name.empty()) GTEST_SKIP() << "no X server (Xvfb) could be started";
  ScopedEnv display_variable("DISPLAY", name);
  {
    ScopedEnv no_cookies("XAUTHORITY", "/dev/null");
    expect_refused_once(name, "Authorization required");
  }
  ScopedEnv cookies("XAUTHORITY", authority);
  expect_window_opens_and_quits(name);
}

// The socket through which a display name reaches a server on this machine:
// only such a server is waited for while it resets.
TEST(DisplaySocket, LocalDisplaysHaveTheirSocket)
{
  const struct
  {
    const char* name;
    const char* socket;
  } rows[] = {
      {":77", "/tmp/.X11-unix/X77"}, {":77.1", "/tmp/.X11-unix/X77"}, {"unix:5", "/tmp/.X11-unix/X5"},
      {"otherhost:77", ""},         {"otherhost::77", ""},           {":", ""},
      {":7x", ""},                  {"", ""},                         {nullptr, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(ui::local_display_socket(row.name), row.socket) << (row.name ? row.name : "(none)");
}

// A window that cannot be opened is an error of ours: "ERROR: " and the
// reason on one line, exit code 1, and no message of GLUT's own.
TEST_F(ProgramWindow, AWindowThatCannotBeOpenedIsAnError)
{
  // A server without the OpenGL extension opens, but GLUT cannot use it.
  const std::string without_gl = virtualdisplay::start({"-noreset", "-extension", "GLX"});
  if (without_gl.empty()) GTEST_SKIP() << "no X server (Xvfb) could be started";
  // Xvfb numbers its displays from 0 upwards: this one has no server.
  const std::string absent = ":987";
  ASSERT_NE(access("/tmp/.X11-unix/X987", F_OK), 0);
  const struct
  {
    std::string display;
    std::string expected; // the whole message, or its start
    bool exact;
  } rows[] = {
      {absent, "ERROR: cannot open the window: cannot open display ':987'\n", true},
      {without_gl, "ERROR: cannot open the window: ", false},
  };
  for (const auto& row : rows)
  {
    ScopedEnv display_variable("DISPLAY", row.display);
    for (const std::string& program : {sylvagrid, binary_dir + "/tools/drapehue/drapehue"})
    {
      std::string err;
      EXPECT_EQ(testfiles::run_program({program, "-gui"}, nullptr, &err), 1) << program << " " << row.display;
      if (row.exact) EXPECT_EQ(err, row.expected) << program;
      else
      {
        EXPECT_EQ(err.compare(0, row.expected.size(), row.expected), 0) << program << "\n" << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << program << "\n" << err;
      }
    }
  }
}
} // namespace
