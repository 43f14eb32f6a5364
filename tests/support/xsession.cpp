/*
 * Runs a private X server (Xvfb, or Xorg with the dummy driver) with an optional window manager,
 * and gives tests one Xlib connection to start clients, create windows and fake pointer input on
 * it. The constructor starts the server, reads the display number it picks, opens the connection,
 * then starts the manager and waits until it has both named itself and begins answering requests.
 * Every wait goes through TImpl::WaitUntil, which drains the connection's events and re-checks a
 * condition until a deadline. TImpl's destructor ends clients, closes the connection, then ends
 * the manager and the server, in that order. The module's Xlib error handler is shared by every
 * live session.
 */
#include "support/xsession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/xorgdummy.h"

#undef CreateWindow

namespace morvik::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Longest pause between two looks at a condition that no event of ours announces (a process
// that quit, a property of a window we do not watch).
constexpr int kSliceMs = 20;

// Milliseconds until `deadline`, clamped at 0 so a passed deadline reads as 0 and never as a
// negative poll time-out.
int MsLeft(Clock::time_point deadline) {
  return static_cast<int>(std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// Errors on the session's own connection are expected (it looks at windows that may vanish at
// any moment); errors of any other connection go to the handler that was there before, so a
// library under test that forgets its own trap still fails loudly.
std::vector<Display*> g_session_displays;
// The handler that was installed when the first session opened; it is put back once the last
// session closes.
XErrorHandler g_previous_handler = nullptr;

// Returning 0 drops the error, so a session request on a window that has just vanished (BadWindow)
// only makes that call report failure. With no previous handler, errors of other connections are
// dropped too.
int SessionErrorHandler(Display* dpy, XErrorEvent* event) {
  if (std::find(g_session_displays.begin(), g_session_displays.end(), dpy) !=
      g_session_displays.end())
    return 0;
  return g_previous_handler ? g_previous_handler(dpy, event) : 0;
}

// fork + exec with DISPLAY set, stdin/stdout/stderr on /dev/null, in a new process group.
pid_t StartProcess(const std::vector<std::string>& argv, const std::string& display,
                   int keep_fd = -1) {
  // argv and the DISPLAY string are built before fork, so the child needs no allocation before
  // exec.
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string display_env = "DISPLAY=" + display;
  const pid_t pid = fork();
  // The parent gets the child's pid, or -1 when fork fails; only the child carries on.
  if (pid != 0) return pid;
  // Child: only async-signal-safe calls until exec.
  setpgid(0, 0);
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
  }
  // Clears FD_CLOEXEC on the one descriptor the server must keep across exec: the pipe end it
  // writes its display number to.
  if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
  // putenv keeps the pointer; the child's copy of display_env stays valid until exec replaces the
  // image.
  if (!display.empty()) putenv(const_cast<char*>(display_env.c_str()));
  execvp(args[0], args.data());
  // Reached only when exec failed; 127 is the shell's code for a command that could not be run.
  _exit(127);
}

// Waits for a child to end; SIGKILLs its group when it outlives the grace period.
void Reap(pid_t pid, int signal_first, int grace_ms) {
  if (pid <= 0) return;
  // The group is signalled as well as the pid itself: the child may not yet have called setpgid,
  // and kill(-pid) then finds no group.
  kill(-pid, signal_first);
  kill(pid, signal_first);
  const auto deadline = Clock::now() + std::chrono::milliseconds(grace_ms);
  // Polls every 2 ms; once the grace period ends, the group is SIGKILLed and a blocking wait
  // collects the child.
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    timespec ts{0, 2 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

}  // namespace

struct XSession::TImpl {
  XSessionOptions options;
  std::string display_name;
  pid_t server = -1;
  std::string server_dir;  // Xorg's configuration and log, removed at the end
  pid_t wm = -1;
  std::vector<pid_t> children;
  Display* dpy = nullptr;
  Window root = 0;
  std::vector<Window> own_windows;
  std::string i3_config;  // the configuration file written for i3, removed at the end

  // Clients first, then the manager, then the server; our connection closes before the server
  // goes (Xlib ends the process when its server vanishes under it).
  ~TImpl() {
    // Clients get SIGKILL at once; nothing of theirs needs a clean shutdown.
    for (pid_t pid : children) Reap(pid, SIGKILL, 2000);
    if (dpy) {
      // This session's display leaves the shared list before closing, so the error handler stops
      // treating a freed pointer as one of ours.
      g_session_displays.erase(
          std::find(g_session_displays.begin(), g_session_displays.end(), dpy));
      XCloseDisplay(dpy);
      if (g_session_displays.empty()) XSetErrorHandler(g_previous_handler);
    }
    Reap(wm, SIGTERM, 2000);
    Reap(server, SIGTERM, 3000);
    if (!server_dir.empty()) std::filesystem::remove_all(server_dir);
    if (!i3_config.empty()) unlink(i3_config.c_str());
  }

  // Creates the atom when missing (only_if_exists is False), so the result is never None for a
  // valid name.
  Atom Intern(const char* name) { return XInternAtom(dpy, name, False); }

  // Reads every event waiting; the caller re-checks its condition afterwards.
  void Drain() {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
    }
  }

  // The condition is checked at least once, even when timeout_ms is 0. poll wakes on any traffic
  // of the connection, or after at most kSliceMs for conditions that no event announces.
  bool WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      Drain();
      if (condition()) return true;
      const int left = MsLeft(deadline);
      if (left == 0) return false;
      pollfd p{XConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, std::min(left, kSliceMs));
    }
  }

  // Reads at most 1024 32-bit items. Xlib hands format-32 data back as an array of long, hence the
  // cast; any other format, a missing property or a type mismatch gives an empty vector.
  std::vector<long> ReadLongs(Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(dpy, w, property, 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
      const long* v = reinterpret_cast<const long*>(data);
      out.assign(v, v + count);
    }
    if (data) XFree(data);
    return out;
  }

  bool ManagerReady() {
    // The ICCCM manager selection for screen 0; 0 means no manager holds it.
    const Window owner = XGetSelectionOwner(dpy, Intern("WM_S0"));
    if (owner == 0) return false;
    // _NET_SUPPORTING_WM_CHECK is set after the selection is taken; it must point to a window
    // that names itself (a dead manager leaves a stale one behind).
    const Atom check = Intern("_NET_SUPPORTING_WM_CHECK");
    std::vector<long> v = ReadLongs(root, check, XA_WINDOW);
    if (v.empty()) return false;
    std::vector<long> self = ReadLongs(static_cast<Window>(v[0]), check, XA_WINDOW);
    return !self.empty() && self[0] == v[0];
  }

  bool ManagerAnswers(int timeout_ms) {
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    // A 1x1 input-only window just off screen; PropertyChangeMask makes the manager's
    // _NET_FRAME_EXTENTS write wake WaitUntil.
    const Window probe = XCreateWindow(dpy, root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                       CWEventMask, &attrs);
    const Atom extents = Intern("_NET_FRAME_EXTENTS");
    // A request sent before the manager listens on the root is lost: ask again until answered.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    bool ok = false;
    while (!ok && MsLeft(deadline) > 0) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = probe;
      e.xclient.message_type = Intern("_NET_REQUEST_FRAME_EXTENTS");
      e.xclient.format = 32;
      // EWMH requests go to the root with the substructure masks, which is where the manager
      // listens.
      XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
      XSync(dpy, False);
      // Each attempt waits at most 100 ms before the request is sent again.
      ok = WaitUntil([&] { return !ReadLongs(probe, extents, XA_CARDINAL).empty(); },
                     std::min(MsLeft(deadline), 100));
    }
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    return ok;
  }

  // A window matches on its WM_CLASS instance or class; only when neither matches is WM_NAME
  // compared.
  bool Matches(Window w, const std::string& name) {
    XClassHint hint{};
    bool match = false;
    if (XGetClassHint(dpy, w, &hint)) {
      match =
          (hint.res_name && name == hint.res_name) || (hint.res_class && name == hint.res_class);
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (!match) {
      char* wm_name = nullptr;
      if (XFetchName(dpy, w, &wm_name) && wm_name) {
        match = name == wm_name;
        XFree(wm_name);
      }
    }
    return match;
  }

  bool Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
  }

  bool Managed(Window w) {
    // With no manager (or after StopWindowManager) a mapped window counts as managed.
    if (!options.window_manager) return true;
    // i3 publishes no frame extents: its WM_STATE and frame are all there is to see.
    return !ReadLongs(w, Intern("WM_STATE"), Intern("WM_STATE")).empty() &&
           (options.manager == "i3" ||
            ReadLongs(w, Intern("_NET_FRAME_EXTENTS"), XA_CARDINAL).size() == 4);
  }

  // The manager's command line. xfwm4 keeps its settings in xfconfd, reached over a session
  // bus of its own; i3 reads a configuration written for the session.
  std::vector<std::string> ManagerCommand() {
    // Any manager name not listed here starts openbox.
    if (options.manager == "xfwm4")
      return {"dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"};
    if (options.manager == "kwin")
      return {"dbus-run-session", "--", "env", "KWIN_COMPOSE=N", "kwin_x11"};
    if (options.manager == "mutter")
      return {"dbus-run-session", "--", "mutter", "--x11", "--sm-disable"};
    if (options.manager == "i3") {
      char path[] = "/tmp/morvik-i3-XXXXXX";
      const int fd = mkstemp(path);
      if (fd < 0) throw std::runtime_error("cannot write the i3 configuration");
      // Every window floats except those whose WM_CLASS instance starts with "tiled", so tests can
      // choose tiling per window by name.
      const std::string config =
          "# i3 config file (v4)\n"
          "font pango:DejaVu Sans Mono 8\n"
          "for_window [class=\".*\"] floating enable\n"
          "for_window [instance=\"^tiled\"] floating disable\n";
      const bool written =
          write(fd, config.data(), config.size()) == static_cast<ssize_t>(config.size());
      close(fd);
      // The path is kept before the write check, so the destructor removes the file even when this
      // throws.
      i3_config = path;
      if (!written) throw std::runtime_error("cannot write the i3 configuration");
      return {"i3", "-c", i3_config};
    }
    return {"openbox", "--sm-disable"};
  }

  // Breadth-first through the tree (clients sit two or three levels down under a manager).
  Window FindClient(const std::string& name) {
    std::vector<Window> level{root};
    // Looks at most four levels below the root and returns the first window, breadth first, that
    // matches, is viewable and counts as managed.
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
      std::vector<Window> next;
      for (Window w : level) {
        Window r = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A window that vanished between levels makes XQueryTree fail; it is skipped.
        if (!XQueryTree(dpy, w, &r, &parent, &children, &count)) continue;
        for (unsigned int i = 0; i < count; ++i) {
          if (Matches(children[i], name) && Viewable(children[i]) && Managed(children[i])) {
            const Window found = children[i];
            // The children list is freed before returning one of its entries, which is a plain
            // value.
            XFree(children);
            return found;
          }
          next.push_back(children[i]);
        }
        if (children) XFree(children);
      }
      level.swap(next);
    }
    return 0;
  }

  // Walks up parents to the window directly under the root: the manager's frame, or the client
  // itself when nothing reparented it. Gives 0 when a query fails or 16 levels pass without
  // reaching the root.
  Window TopAncestor(Window w) {
    for (int i = 0; i < 16; ++i) {
      Window r = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(dpy, w, &r, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == root) return w;
      w = parent;
    }
    return 0;
  }

  void Watch(Window w) {
    XSelectInput(dpy, w, StructureNotifyMask | PropertyChangeMask);
    // XSync puts the selection in effect before the caller's next wait, so no change made
    // meanwhile goes unseen.
    XSync(dpy, False);
  }

  void SendState(Window w, long action, Atom a, Atom b) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = Intern("_NET_WM_STATE");
    e.xclient.format = 32;
    // EWMH layout: action (1 is add), up to two state atoms, and a source indication where 2 means
    // a pager or direct user action.
    e.xclient.data.l[0] = action;
    e.xclient.data.l[1] = static_cast<long>(a);
    e.xclient.data.l[2] = static_cast<long>(b);
    e.xclient.data.l[3] = 2;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
  }
};

XSession::XSession(XSessionOptions options) : d_(std::make_unique<TImpl>()) {
  // Start-up steps share one deadline, so start_timeout_ms bounds the whole constructor.
  TImpl& s = *d_;  // a throw below destroys d_, which ends whatever was started
  s.options = options;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.start_timeout_ms);

  // The server picks a free display number itself and writes it to the pipe once it accepts
  // clients.
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of every later child; StartProcess clears the flag only for
  // the server's write end.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  std::vector<std::string> command = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                      "-screen",   "0",          screen,
                                      "-nolisten", "tcp",        "-noreset"};
  if (options.server == "Xorg") {
    char dir[] = "/tmp/morvik-xorg-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("cannot make a directory for Xorg");
    s.server_dir = dir;
    command = XorgDummyCommand(s.server_dir, fds[1]);
  }
  s.server = StartProcess(command, "", fds[1]);
  // With the parent's write end closed, a server that dies without writing gives read EOF rather
  // than a wait until the deadline.
  close(fds[1]);
  std::string number;
  // Reads until the newline that ends the number, the deadline passes or the pipe closes. For
  // example "1\n" becomes display ":1".
  while (number.empty() || number.back() != '\n') {
    pollfd p{fds[0], POLLIN, 0};
    const int left = MsLeft(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0) break;
    char c[16];
    const ssize_t n = read(fds[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.empty() || number.back() != '\n')
    throw std::runtime_error(options.server + " did not report a display number in time");
  s.display_name = ":" + number.substr(0, number.size() - 1);
  s.dpy = XOpenDisplay(s.display_name.c_str());
  if (!s.dpy) throw std::runtime_error("cannot open display " + s.display_name);
  if (g_session_displays.empty()) g_previous_handler = XSetErrorHandler(&SessionErrorHandler);
  g_session_displays.push_back(s.dpy);
  s.root = DefaultRootWindow(s.dpy);
  // Selecting substructure events on the root makes maps, reparents and root property changes wake
  // every WaitUntil.
  XSelectInput(s.dpy, s.root, SubstructureNotifyMask | PropertyChangeMask);
  XSync(s.dpy, False);
  // Run uses display_name, which is set by now; the layout replaces the driver's output with one
  // xrandr monitor.
  if (options.server == "Xorg")
    for (const std::vector<std::string>& c : XorgDummyLayout(options.width, options.height))
      if (Run(c, MsLeft(deadline)) != 0)
        throw std::runtime_error("xrandr could not lay out Xorg's screen");

  if (options.window_manager) {
    s.wm = StartProcess(s.ManagerCommand(), s.display_name);
    bool exited = false;
    s.WaitUntil(
        [&] {
          // waitpid returning non-zero (exit or error) marks the manager as gone; the flag sticks
          // so a reaped pid is not waited on again.
          exited = exited || waitpid(s.wm, nullptr, WNOHANG) != 0;
          return exited || s.ManagerReady();
        },
        MsLeft(deadline));
    if (exited) {
      // The pid is cleared so the destructor does not signal or wait for a child that is already
      // reaped.
      s.wm = -1;
      throw std::runtime_error(options.manager + " exited during start-up");
    }
    if (!s.ManagerReady())
      throw std::runtime_error(options.manager + " did not take WM_S0 in time");
    // openbox names itself before it redirects map requests: a window mapped now would stay
    // unmanaged. Its answer to a frame-extents request comes from its event loop, after that.
    // i3 and kwin do not answer that request; they redirect map requests before they name
    // themselves.
    if (options.manager != "i3" && options.manager != "kwin" && !s.ManagerAnswers(MsLeft(deadline)))
      throw std::runtime_error(options.manager +
                               " did not answer _NET_REQUEST_FRAME_EXTENTS in time");
  }
}

XSession::~XSession() = default;

const std::string& XSession::DisplayName() const {
  return d_->display_name;
}
bool XSession::HasWindowManager() const {
  return d_->wm > 0;
}

// Returns false when no manager runs, or when WM_S0 is still owned once timeout_ms has passed.
bool XSession::StopWindowManager(int timeout_ms) {
  if (d_->wm <= 0) return false;
  Reap(d_->wm, SIGTERM, timeout_ms);
  d_->wm = -1;
  // With the flag cleared, Managed no longer asks for WM_STATE or frame extents, so waits on
  // windows still work without a manager.
  d_->options.window_manager = false;
  return d_->WaitUntil([&] { return XGetSelectionOwner(d_->dpy, d_->Intern("WM_S0")) == 0; },
                       timeout_ms);
}
int XSession::ScreenWidth() const {
  return DisplayWidth(d_->dpy, DefaultScreen(d_->dpy));
}
int XSession::ScreenHeight() const {
  return DisplayHeight(d_->dpy, DefaultScreen(d_->dpy));
}

pid_t XSession::Spawn(const std::vector<std::string>& argv) {
  const pid_t pid = StartProcess(argv, d_->display_name);
  // Only a started child is recorded; the destructor kills every recorded one.
  if (pid > 0) d_->children.push_back(pid);
  return pid;
}

void XSession::Kill(pid_t pid) {
  auto it = std::find(d_->children.begin(), d_->children.end(), pid);
  // Pids this session did not spawn, or already killed, are ignored.
  if (it == d_->children.end()) return;
  d_->children.erase(it);
  Reap(pid, SIGKILL, 2000);
}

// Runs a command to its end without recording it as a client; gives its exit status, or -1 when it
// cannot start, ends by a signal, or outlives timeout_ms (then it is killed).
int XSession::Run(const std::vector<std::string>& argv, int timeout_ms) {
  const pid_t pid = StartProcess(argv, d_->display_name);
  if (pid <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 || Clock::now() >= deadline) {
      Reap(pid, SIGKILL, 1000);
      return -1;
    }
    timespec ts{0, 2 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

uint64_t XSession::WaitForWindow(const std::string& name, int timeout_ms) {
  Window found = 0;
  // Stores the last lookup, so `found` is 0 when the wait runs out.
  d_->WaitUntil([&] { return (found = d_->FindClient(name)) != 0; }, timeout_ms);
  // Watching the client makes its later property and structure changes wake waits on it.
  if (found) d_->Watch(found);
  return found;
}

uint64_t XSession::SpawnWindow(const std::vector<std::string>& argv, const std::string& name,
                               int timeout_ms) {
  // A process that cannot be started gives 0 without waiting.
  if (Spawn(argv) <= 0) return 0;
  return WaitForWindow(name, timeout_ms);
}

uint64_t XSession::CreateWindow(const std::string& name, XRect client, uint64_t transient_for) {
  TImpl& s = *d_;
  const int screen = DefaultScreen(s.dpy);
  const Window w =
      XCreateSimpleWindow(s.dpy, s.root, client.x, client.y, static_cast<unsigned>(client.width),
                          static_cast<unsigned>(client.height), 0, BlackPixel(s.dpy, screen),
                          WhitePixel(s.dpy, screen));
  // XClassHint takes non-const char*, so the name is copied into two writable strings.
  std::string instance = name, klass = name;
  XClassHint hint{instance.data(), klass.data()};
  XSetClassHint(s.dpy, w, &hint);
  XStoreName(s.dpy, w, name.c_str());
  // Ask for the position given, as a program restoring its geometry does.
  XSizeHints size{};
  // USPosition and USSize ask the manager to honour the given geometry, as a user-specified one.
  size.flags = USPosition | USSize;
  size.x = client.x;
  size.y = client.y;
  size.width = client.width;
  size.height = client.height;
  XSetWMNormalHints(s.dpy, w, &size);
  if (transient_for) XSetTransientForHint(s.dpy, w, static_cast<Window>(transient_for));
  XMapWindow(s.dpy, w);
  s.own_windows.push_back(w);
  s.Watch(w);
  // Waits a fixed 10 s for the window to map and, under a manager, be adopted; gives 0 otherwise,
  // and the window is not destroyed.
  if (!s.WaitUntil([&] { return s.Viewable(w) && s.Managed(w); }, 10000)) return 0;
  return w;
}

uint64_t XSession::CreatePopup(XRect rect) {
  TImpl& s = *d_;
  const int screen = DefaultScreen(s.dpy);
  XSetWindowAttributes attrs{};
  // Override-redirect keeps the manager out, so only viewability is waited for.
  attrs.override_redirect = True;
  attrs.background_pixel = BlackPixel(s.dpy, screen);
  const Window w = XCreateWindow(s.dpy, s.root, rect.x, rect.y, static_cast<unsigned>(rect.width),
                                 static_cast<unsigned>(rect.height), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(s.dpy, w);
  s.own_windows.push_back(w);
  s.Watch(w);
  if (!s.WaitUntil([&] { return s.Viewable(w); }, 5000)) return 0;
  return w;
}

void XSession::DestroyWindow(uint64_t window) {
  XDestroyWindow(d_->dpy, static_cast<Window>(window));
  XSync(d_->dpy, False);
}

void XSession::SetTransientFor(uint64_t window, uint64_t owner) {
  if (owner)
    XSetTransientForHint(d_->dpy, static_cast<Window>(window), static_cast<Window>(owner));
  else
    XDeleteProperty(d_->dpy, static_cast<Window>(window), XA_WM_TRANSIENT_FOR);
  // XSync makes the change reach the server before the caller looks at the result.
  XSync(d_->dpy, False);
}

bool XSession::WindowExists(uint64_t window) {
  XWindowAttributes a;
  // XGetWindowAttributes gives 0 for a window that no longer exists; the session handler drops the
  // BadWindow error.
  return XGetWindowAttributes(d_->dpy, static_cast<Window>(window), &a) != 0;
}

std::optional<XRect> XSession::OuterGeometry(uint64_t window) {
  const Window client = static_cast<Window>(window);
  const Window top = d_->TopAncestor(client);
  if (!top) return std::nullopt;
  Window r = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, bw = 0, depth = 0;
  // The frame the manager says it drew: some managers' frame windows also hold invisible
  // resize borders, which are not part of the window the user sees.
  const std::vector<long> e = d_->ReadLongs(client, d_->Intern("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  // Extents are left, right, top, bottom. For example a 800x600 client at root 100,130 with
  // extents 2,2,28,2 gives {98,102,804,630}.
  if (top != client && e.size() == 4 && e[0] + e[1] + e[2] + e[3] > 0) {
    Window child = 0;
    if (!XGetGeometry(d_->dpy, client, &r, &x, &y, &w, &h, &bw, &depth) ||
        !XTranslateCoordinates(d_->dpy, client, d_->root, 0, 0, &x, &y, &child))
      return std::nullopt;
    return XRect{x - static_cast<int>(e[0]), y - static_cast<int>(e[2]),
                 static_cast<int>(w + e[0] + e[1]), static_cast<int>(h + e[2] + e[3])};
  }
  // Without extents the top-level window's geometry is used, its border added on both sides; for
  // an unframed client that is the client itself.
  if (!XGetGeometry(d_->dpy, top, &r, &x, &y, &w, &h, &bw, &depth)) return std::nullopt;
  return XRect{x, y, static_cast<int>(w + 2 * bw), static_cast<int>(h + 2 * bw)};
}

bool XSession::WaitForOuterGeometry(uint64_t window, const std::function<bool(const XRect&)>& ok,
                                    int timeout_ms) {
  return d_->WaitUntil(
      [&] {
        std::optional<XRect> g = OuterGeometry(window);
        return g && ok(*g);
      },
      timeout_ms);
}

// Atoms are turned into their names so tests compare strings; an atom with no name is skipped.
std::vector<std::string> XSession::NetWmState(uint64_t window) {
  std::vector<std::string> names;
  for (long a : d_->ReadLongs(static_cast<Window>(window), d_->Intern("_NET_WM_STATE"), XA_ATOM)) {
    if (char* n = XGetAtomName(d_->dpy, static_cast<Atom>(a))) {
      names.emplace_back(n);
      XFree(n);
    }
  }
  return names;
}

bool XSession::IsIconic(uint64_t window) {
  const Atom wm_state = d_->Intern("WM_STATE");
  std::vector<long> v = d_->ReadLongs(static_cast<Window>(window), wm_state, wm_state);
  // WM_STATE's first field is the ICCCM state; only IconicState counts.
  return !v.empty() && v[0] == IconicState;
}

bool XSession::IsMaximized(uint64_t window) {
  std::vector<std::string> s = NetWmState(window);
  auto has = [&](const char* n) { return std::find(s.begin(), s.end(), n) != s.end(); };
  return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool XSession::Maximize(uint64_t window, int timeout_ms) {
  const Window w = static_cast<Window>(window);
  d_->Watch(w);
  d_->SendState(w, 1, d_->Intern("_NET_WM_STATE_MAXIMIZED_VERT"),
                d_->Intern("_NET_WM_STATE_MAXIMIZED_HORZ"));
  // The state is set before the frame is reconfigured: wait for the screen-wide frame too.
  const int sw = ScreenWidth();
  return WaitUntil(
      [&] {
        std::optional<XRect> g = OuterGeometry(window);
        // Both maximized atoms must be set and the outer width must equal the screen's, so a state
        // set before the frame resizes does not end the wait early.
        return IsMaximized(window) && g && g->width == sw;
      },
      timeout_ms);
}

bool XSession::Iconify(uint64_t window, int timeout_ms) {
  const Window w = static_cast<Window>(window);
  d_->Watch(w);
  // XIconifyWindow sends the ICCCM WM_CHANGE_STATE request to the manager.
  XIconifyWindow(d_->dpy, w, DefaultScreen(d_->dpy));
  XFlush(d_->dpy);
  // openbox animates the frame into the task bar and hides it at the end.
  return WaitUntil(
      [&] {
        XWindowAttributes a;
        const Window frame = d_->TopAncestor(w);
        // Iconic by WM_STATE, and either the client has no frame (frame == w) or its frame is no
        // longer viewable.
        return IsIconic(window) && frame &&
               (frame == w ||
                (XGetWindowAttributes(d_->dpy, frame, &a) && a.map_state != IsViewable));
      },
      timeout_ms);
}

bool XSession::WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
  return d_->WaitUntil(condition, timeout_ms);
}

void XSession::PointerMove(int x, int y) {
  // XTest moves the core pointer to root coordinates on the default screen; XSync makes it happen
  // before returning.
  XTestFakeMotionEvent(d_->dpy, DefaultScreen(d_->dpy), x, y, CurrentTime);
  XSync(d_->dpy, False);
}

void XSession::PointerButton(int button, bool pressed) {
  // Presses or releases one button through XTest; a click needs a press then a release.
  XTestFakeButtonEvent(d_->dpy, static_cast<unsigned>(button), pressed ? True : False, CurrentTime);
  XSync(d_->dpy, False);
}

std::optional<std::pair<int, int>> XSession::PointerPosition() {
  Window r = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  // Position in root coordinates; nullopt when the pointer is on another screen.
  if (!XQueryPointer(d_->dpy, d_->root, &r, &child, &x, &y, &wx, &wy, &mask)) return std::nullopt;
  return std::make_pair(x, y);
}

bool XSession::Screenshot(const std::string& png_path) {
  // -silent: import rings the display's bell around a capture otherwise.
  return Run({"import", "-silent", "-window", "root", png_path}) == 0;
}

}  // namespace morvik::testing
