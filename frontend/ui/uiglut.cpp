// GLUT and OpenGL backend of the window toolkit.
#include "frontend/ui/uiglut.hpp"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <X11/Xlib.h>

namespace ui
{
namespace
{
class GlPainter : public Painter
{
public:
  void fill(const Rect& r, Colour c) override
  {
    glColor3ub(c.r, c.g, c.b);
    glRecti(r.x, r.y, r.x + r.w, r.y + r.h);
  }
  void frame(const Rect& r, Colour c) override
  {
    glColor3ub(c.r, c.g, c.b);
    glBegin(GL_LINE_LOOP);
    glVertex2f(r.x + 0.5f, r.y + 0.5f);
    glVertex2f(r.x + r.w - 0.5f, r.y + 0.5f);
    glVertex2f(r.x + r.w - 0.5f, r.y + r.h - 0.5f);
    glVertex2f(r.x + 0.5f, r.y + r.h - 0.5f);
    glEnd();
  }
  void line(int x0, int y0, int x1, int y1, Colour c) override
  {
    glColor3ub(c.r, c.g, c.b);
    glBegin(GL_LINES);
    glVertex2f(x0 + 0.5f, y0 + 0.5f);
    glVertex2f(x1 + 0.5f, y1 + 0.5f);
    glEnd();
  }
  void text(int x, int y, const std::string& text, Colour c, int max_width) override
  {
    glColor3ub(c.r, c.g, c.b);
    // The raster position is the baseline; the font has 3 pixels below it.
    // It is set inside the window and then moved, so that a text that
    // begins outside (a scrolled window) is still drawn where it shows.
    glRasterPos2i(1, 1);
    glBitmap(0, 0, 0, 0, static_cast<GLfloat>(x - 1), static_cast<GLfloat>(-(y + FONT_HEIGHT - 3 - 1)), nullptr);
    int width = 0;
    for (char ch : text)
    {
      width += FONT_WIDTH;
      if (max_width > 0 && width > max_width) break;
      glutBitmapCharacter(GLUT_BITMAP_8_BY_13, static_cast<unsigned char>(ch));
    }
  }
};

int translate_special(int key)
{
  switch (key)
  {
  case GLUT_KEY_LEFT: return KEY_LEFT;
  case GLUT_KEY_RIGHT: return KEY_RIGHT;
  case GLUT_KEY_UP: return KEY_UP;
  case GLUT_KEY_DOWN: return KEY_DOWN;
  case GLUT_KEY_HOME: return KEY_HOME;
  case GLUT_KEY_END: return KEY_END;
  case GLUT_KEY_PAGE_UP: return KEY_PAGE_UP;
  case GLUT_KEY_PAGE_DOWN: return KEY_PAGE_DOWN;
  default: return 0x2000 + key;
  }
}

void on_display()
{
  const int handle = glutGetWindow();
  Master& master = Master::instance();
  if (handle == master.get_main_window())
  {
    master.display(handle, nullptr);
    // Software renderers may paint the whole main window, subwindows
    // included: draw them again on top.
    for (const auto& window : master.get_windows())
      if (window->is_subwindow()) glutPostWindowRedisplay(window->get_handle());
    return;
  }
  Window* window = master.window_of(handle);
  if (!window) return;
  if (window->needs_layout()) master.update();
  glutSetWindow(handle);
  const int w = glutGet(GLUT_WINDOW_WIDTH), h = glutGet(GLUT_WINDOW_HEIGHT);
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, h, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glClearColor(colours::background.r / 255.0f, colours::background.g / 255.0f, colours::background.b / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  GlPainter painter;
  master.display(handle, &painter);
  glutSwapBuffers();
  // Software renderers resize their buffers one frame late: draw a window
  // once more after its size changed.
  static std::map<int, std::pair<int, int>> drawn_sizes;
  auto& drawn = drawn_sizes[handle];
  if (drawn != std::make_pair(w, h))
  {
    drawn = std::make_pair(w, h);
    glutPostRedisplay();
  }
}

void on_reshape(int w, int h)
{
  const int handle = glutGetWindow();
  Master::instance().reshape(handle, w, h);
  if (handle != Master::instance().get_main_window()) glViewport(0, 0, w, h);
}

void on_keyboard(unsigned char key, int x, int y) { Master::instance().keyboard(glutGetWindow(), key, x, y); }
void on_special(int key, int x, int y) { Master::instance().keyboard(glutGetWindow(), translate_special(key), x, y); }
void on_mouse(int button, int state, int x, int y)
{
  Master::instance().mouse(glutGetWindow(), button, state == GLUT_DOWN ? MOUSE_DOWN : MOUSE_UP, x, y);
}
void on_motion(int x, int y) { Master::instance().motion(glutGetWindow(), x, y); }
void on_idle() { Master::instance().idle(); }

// Set once the program ends: GLUT then destroys its windows and reports
// each as closed.
bool ending = false;
void note_ending() { ending = true; }

void on_close()
{
  if (ending) return;
  // Closing the main window ends the program (the master's main close
  // function), as GLUT does by default.
  Master::instance().closed_by_window_manager(glutGetWindow());
}

// GLUT's fatal errors until the first window is open (no display, no GLX,
// no suitable visual): the window cannot be opened. GLUT goes on after an
// error function returns, so this one ends the process itself.
void on_opening_error(const char* format, va_list arguments)
{
  fprintf(stderr, "ERROR: cannot open the window: ");
  vfprintf(stderr, format, arguments);
  fprintf(stderr, "\n");
  exit(1);
}

// True when a server listens at the Unix socket: a connection to it is
// taken (at once or once the server gets to it). A socket file that a server
// left behind when it ended refuses it.
bool server_listens(const std::string& socket_name)
{
  sockaddr_un address;
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  if (socket_name.size() >= sizeof(address.sun_path)) return false;
  memcpy(address.sun_path, socket_name.c_str(), socket_name.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool listens = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 || errno == EAGAIN || errno == EINPROGRESS;
  close(fd);
  return listens;
}

// Writes all the bytes to the file descriptor.
void write_all(int fd, const std::string& bytes)
{
  size_t done = 0;
  while (done < bytes.size())
  {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += n;
    else if (n < 0 && errno != EINTR) return;
  }
}

// XOpenDisplay for the display that DISPLAY names. A server that refuses the
// connection gives its reason, and the X library writes it to the standard
// error itself; that text is caught on its way there (in a memory file,
// which never blocks the writer as a full pipe would) and written on as it
// came once XOpenDisplay returns. *silent tells whether a failure came without
// any such text: no server, or one that closed the connection without a
// reason (as while it resets). Where the text cannot be caught, a failure
// counts as one with a reason.
Display* open_display(bool* silent)
{
  *silent = false;
  fflush(stderr);
  const int caught = memfd_create("xlib-stderr", MFD_CLOEXEC);
  const int saved = caught >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
  if (saved < 0 || dup2(caught, STDERR_FILENO) < 0)
  {
    if (saved >= 0) close(saved);
    if (caught >= 0) close(caught);
    return XOpenDisplay(nullptr);
  }
  Display* display = XOpenDisplay(nullptr);
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string said;
  char bytes[4096];
  ssize_t n;
  if (lseek(caught, 0, SEEK_SET) == 0)
    while ((n = read(caught, bytes, sizeof(bytes))) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) said.append(bytes, n);
  close(caught);
  write_all(STDERR_FILENO, said);
  *silent = said.empty();
  return display;
}

// Opens the display that DISPLAY names. An X server that resets when its
// last client leaves closes a connection that arrives meanwhile without a
// reason, but goes on listening at its socket: while it does, such a
// connection is tried again for up to 2 seconds. A display without a server,
// and a refusal with a reason (no authorisation, no client slot free), fail at
// once, and the reason is written once.
Display* open_first_display()
{
  bool silent = false;
  Display* display = open_display(&silent);
  if (display || !silent) return display;
  const std::string socket = local_display_socket(XDisplayName(nullptr));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!display && silent && !socket.empty() && server_listens(socket) && std::chrono::steady_clock::now() < end)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    display = open_display(&silent);
  }
  return display;
}
} // namespace

std::string local_display_socket(const char* display_name)
{
  const char* colon = display_name ? strrchr(display_name, ':') : nullptr;
  if (colon == nullptr) return "";
  const std::string host(display_name, colon);
  if (!host.empty() && host != "unix") return "";
  const std::string number(colon + 1, strspn(colon + 1, "0123456789"));
  const char after = colon[1 + number.size()];
  if (number.empty() || (after != '\0' && after != '.')) return "";
  return "/tmp/.X11-unix/X" + number;
}

bool GlutBackend::initialise(int* argc, char** argv, std::string* reason)
{
  // glutInit ends the process when the display cannot be opened; ask Xlib
  // first. The connection stays open until GLUT has its own: an X server
  // that resets when its last client leaves would otherwise reset in
  // between and refuse GLUT's connection.
  Display* display = open_first_display();
  if (!display)
  {
    if (reason)
    {
      const char* name = XDisplayName(nullptr);
      *reason = (name && *name) ? std::string("cannot open display '") + name + "'" : std::string("no display");
    }
    return false;
  }
  glutInitErrorFunc(on_opening_error);
  glutInit(argc, argv);
  XCloseDisplay(display);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
  // Registered after glutInit, so it runs before GLUT's own clean-up.
  atexit(note_ending);
  return true;
}

GlutBackend& GlutBackend::install()
{
  static GlutBackend backend;
  Master::instance().set_backend(&backend);
  return backend;
}

void GlutBackend::register_callbacks()
{
  glutDisplayFunc(on_display);
  glutReshapeFunc(on_reshape);
  glutKeyboardFunc(on_keyboard);
  glutSpecialFunc(on_special);
  glutMouseFunc(on_mouse);
  glutMotionFunc(on_motion);
  glutCloseFunc(on_close);
}

int GlutBackend::create_window(const std::string& title, int x, int y, int w, int h)
{
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowPosition(x, y);
  glutInitWindowSize(w, h);
  const int handle = glutCreateWindow(title.c_str());
  // The window is open: later fatal errors of GLUT are its own again.
  glutInitErrorFunc(nullptr);
  register_callbacks();
  return handle;
}

int GlutBackend::create_subwindow(int parent, int x, int y, int w, int h)
{
  const int handle = glutCreateSubWindow(parent, x, y, w, h);
  register_callbacks();
  return handle;
}

void GlutBackend::destroy_window(int handle) { glutDestroyWindow(handle); }

void GlutBackend::place_window(int handle, int x, int y, int w, int h)
{
  const int current = glutGetWindow();
  glutSetWindow(handle);
  if (x >= 0 && y >= 0) glutPositionWindow(x, y);
  glutReshapeWindow(w, h);
  if (current) glutSetWindow(current);
}

void GlutBackend::redisplay(int handle) { glutPostWindowRedisplay(handle); }

void GlutBackend::set_current(int handle) { glutSetWindow(handle); }

void GlutBackend::set_cursor(int handle, Cursor cursor)
{
  const int current = glutGetWindow();
  glutSetWindow(handle);
  glutSetCursor(cursor == CURSOR_WAIT ? GLUT_CURSOR_WAIT : cursor == CURSOR_CROSSHAIR ? GLUT_CURSOR_CROSSHAIR : GLUT_CURSOR_INHERIT);
  // Show the change before a blocking command starts.
  glFlush();
  if (current) glutSetWindow(current);
}

void GlutBackend::set_idle(bool on) { glutIdleFunc(on ? on_idle : nullptr); }
} // namespace ui
