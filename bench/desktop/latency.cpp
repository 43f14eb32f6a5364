// Latency from "apply this size" to "the target window has it": every row ends when the
// target's ConfigureNotify with the new client size reaches an observer connection.
//   set        TX11WindowSystem::SetWindowPlacement
//   get+set    GetWindowPlacement + SetWindowPlacement, the library's part of a drop
//   drop       the real path: the running program is given a press on a size in its list,
//              a move over the target and a release (XTest); the release reaches its
//              FormMouseUp, which finds the window with WindowFromPoint and resizes it
//   xdotool    spawning `xdotool windowsize <id> W H`
//   floor      one bare _NET_MOVERESIZE_WINDOW (XResizeWindow without a manager)
// Each row runs one warm-up round first and prints the median of the others. The get and set
// rows also give the median number of replies the library waited for (round trips to the X
// server; the wait for the manager's answer to the barrier comes on top). get+set, set and floor
// run in turn within each round, and get+set/floor is the median of their ratio per round: the
// figure to trust on a loaded machine.
//
//   desktop_latency_bench [--rounds N] [--display :N]
// With --display the rows run once on that display (under whatever manager it has);
// without it, on a private Xvfb with openbox and then on a bare one.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/x11windowsystem.h"
#include "platform/registry/registry.h"
#include "support/xsession.h"
#include "wait_configured.h"

// Every reply libX11 waits for (XSync's included) goes through _XReply, which libX11 calls
// through its PLT: this definition in the executable takes those calls, counts them and passes
// them on.
unsigned long gReplies = 0;

extern "C" Status _XReply(Display* dpy, xReply* reply, int extra, Bool discard) {
  using TReply = Status (*)(Display*, xReply*, int, Bool);
  static const auto real = reinterpret_cast<TReply>(dlsym(RTLD_NEXT, "_XReply"));
  ++gReplies;
  return real(dpy, reply, extra, discard);
}

namespace {

using morvik::bench::WaitConfigured;
using Clock = std::chrono::steady_clock;
int gRounds = 21;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

pid_t SpawnOn(const std::string& display, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  setenv("DISPLAY", display.c_str(), 1);
  execvp(args[0], args.data());
  _exit(127);
}

void EndProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(10000);
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Waits (bounded) until `condition` holds, woken by the display's events.
bool WaitFor(Display* dpy, const std::function<bool(const XEvent*)>& condition,
             int timeout_ms = 3000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (condition(nullptr)) return true;
  for (;;) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (condition(&e)) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{XConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long>(left, 50)));
  }
}

void Drain(Display* dpy) {
  while (XPending(dpy)) {
    XEvent e;
    XNextEvent(dpy, &e);
  }
}

std::string NameOf(Display* dpy, Window w) {
  std::string result;
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) && name) result = name;
  if (name) XFree(name);
  XClassHint hint{};
  if (result.empty() && XGetClassHint(dpy, w, &hint)) {
    if (hint.res_name) result = hint.res_name;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  return result;
}

// The viewable client window named `name`: a child of the root or of a manager's frame.
Window FindClient(Display* dpy, const std::string& name) {
  std::function<Window(Window, int)> walk = [&](Window parent, int depth) -> Window {
    Window root = 0, up = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
      if (NameOf(dpy, children[i]) == name) found = children[i];
      if (!found && depth > 0) found = walk(children[i], depth - 1);
    }
    if (children) XFree(children);
    return found;
  };
  return walk(DefaultRootWindow(dpy), 2);
}

Window WaitForClient(Display* dpy, const std::string& name, int timeout_ms = 20000) {
  Window w = 0;
  WaitFor(
      dpy, [&](const XEvent*) { return (w = FindClient(dpy, name)) != 0; }, timeout_ms);
  return w;
}

// Left, right, top, bottom of the manager's frame (zeros without one), each with the
// window's border.
std::vector<long> FrameExtents(Display* dpy, Window w) {
  std::vector<long> ext(4, 0);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && count == 4) {
    const long* v = reinterpret_cast<const long*>(data);
    ext.assign(v, v + 4);
  }
  if (data) XFree(data);
  // Outer sizes count the window's own border too.
  XWindowAttributes a{};
  if (XGetWindowAttributes(dpy, w, &a)) {
    for (long& e : ext) e += a.border_width;
  }
  return ext;
}

struct TPoint {
  int x, y;
};

std::optional<TPoint> RootPosition(Display* dpy, Window w, int x, int y) {
  int rx = 0, ry = 0;
  Window child = 0;
  if (!XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), x, y, &rx, &ry, &child))
    return std::nullopt;
  return TPoint{rx, ry};
}

// Centres of the size list's item images, left to right, found in the main window's pixels
// by the dark blue title bars of the pictures (below the toolbar, above the ad strip).
std::vector<TPoint> ListItems(Display* dpy, Window main) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy, main, &a)) return {};
  XImage* img = XGetImage(dpy, main, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!img) return {};
  std::vector<std::pair<int, int>> navy;
  for (int x = 0; x < a.width; ++x)
    for (int y = 23; y < a.height - 14; ++y)
      if ((XGetPixel(img, x, y) & 0xFFFFFF) == 0x000080) {
        navy.push_back({x, y});
        break;
      }
  XDestroyImage(img);
  std::vector<TPoint> items;
  for (std::size_t i = 0; i < navy.size();) {
    std::size_t j = i;
    while (j + 1 < navy.size() && navy[j + 1].first - navy[j].first <= 3) ++j;
    if (auto p = RootPosition(dpy, main, (navy[i].first + navy[j].first) / 2, navy[i].second))
      items.push_back(*p);
    i = j + 1;
  }
  return items;
}

// One row: `round(i)` applies the i-th size and returns its start time, or nothing when it
// could not; the row ends at the ConfigureNotify of that size. Round 0 is the warm-up.
struct TRow {
  const char* name;
  std::vector<double> ms{};
  int failed = 0;
  std::vector<double> replies{};  // round trips of the library's calls, where counted
};

void Measure(Display* observer, Window target, const std::vector<long>& ext, TRow& row,
             const std::function<std::optional<Clock::time_point>(int outerW, int outerH)>& apply) {
  // Alternate between two outer sizes so every round changes something.
  const int sizes[2][2] = {{800, 600}, {640, 480}};
  for (int i = 0; i <= gRounds; ++i) {
    const int* s = sizes[i % 2];
    const int cw = s[0] - static_cast<int>(ext[0] + ext[1]);
    const int ch = s[1] - static_cast<int>(ext[2] + ext[3]);
    Drain(observer);
    const std::optional<Clock::time_point> t0 = apply(s[0], s[1]);
    if (!t0 || !WaitConfigured(observer, target, cw, ch)) {
      ++row.failed;
      continue;
    }
    if (i > 0) row.ms.push_back(MsSince(*t0));
  }
}

// Rows measured in turn within each round (the order turning from round to round), so that a
// load that comes and goes on the machine weighs on each alike. `ratio` gets, per round where
// both succeeded, the first row's time over the last one's.
struct TTurn {
  TRow* row;
  std::function<std::optional<Clock::time_point>(int outerW, int outerH)> apply;
};

void MeasureInTurn(Display* observer, Window target, const std::vector<long>& ext,
                   const std::vector<TTurn>& turns, std::vector<double>& ratio) {
  const int sizes[2][2] = {{800, 600}, {640, 480}};
  int applied = 0;
  for (int i = 0; i <= gRounds; ++i) {
    std::vector<double> ms(turns.size(), -1);
    for (std::size_t k = 0; k < turns.size(); ++k) {
      const std::size_t t = (k + static_cast<std::size_t>(i)) % turns.size();
      const int* s = sizes[applied++ % 2];
      const int cw = s[0] - static_cast<int>(ext[0] + ext[1]);
      const int ch = s[1] - static_cast<int>(ext[2] + ext[3]);
      Drain(observer);
      const std::optional<Clock::time_point> t0 = turns[t].apply(s[0], s[1]);
      if (!t0 || !WaitConfigured(observer, target, cw, ch)) {
        ++turns[t].row->failed;
        continue;
      }
      ms[t] = MsSince(*t0);
      if (i > 0) turns[t].row->ms.push_back(ms[t]);
    }
    if (i > 0 && ms.front() > 0 && ms.back() > 0) ratio.push_back(ms.front() / ms.back());
  }
}

void Run(const std::string& display, const char* label) {
  Display* observer = XOpenDisplay(display.c_str());
  Display* input = XOpenDisplay(display.c_str());
  if (!observer || !input) {
    std::printf("%s: cannot open %s\n", label, display.c_str());
    return;
  }
  XSelectInput(observer, DefaultRootWindow(observer), SubstructureNotifyMask);
  const pid_t clock = SpawnOn(display, {"xclock", "-name", "bench", "-geometry", "200x150+50+40"});
  const Window target = WaitForClient(observer, "bench");
  auto ws = morvik::TX11WindowSystem::Open(display);
  if (!target || !ws) {
    std::printf("%s: setup failed\n", label);
    EndProcess(clock);
    return;
  }
  XSelectInput(observer, target, StructureNotifyMask);
  XSync(observer, False);
  // The frame extents of the normal state; the manager sets them soon after the map.
  WaitFor(observer, [&](const XEvent*) {
    const auto e = FrameExtents(observer, target);
    return e[2] != e[0] || XGetSelectionOwner(observer, XInternAtom(observer, "WM_S0", False)) == 0;
  });
  const std::vector<long> ext = FrameExtents(observer, target);
  morvik::HWND h = ws->HandleOfNativeWindow(target);
  auto placement = [&](int w, int hgt) {
    morvik::WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ws->GetWindowPlacement(h, &wp);
    wp.rcNormalPosition.Right = wp.rcNormalPosition.Left + w;
    wp.rcNormalPosition.Bottom = wp.rcNormalPosition.Top + hgt;
    wp.showCmd = morvik::SW_RESTORE;
    return wp;
  };

  TRow set{"set"}, getSet{"get+set"}, drop{"drop"}, xdotool{"xdotool"}, floor{"floor"};
  const bool managed = XGetSelectionOwner(observer, XInternAtom(observer, "WM_S0", False)) != 0;
  auto bare = [&](int w, int hgt) {
    const int cw = w - static_cast<int>(ext[0] + ext[1]);
    const int ch = hgt - static_cast<int>(ext[2] + ext[3]);
    const auto t0 = Clock::now();
    if (managed) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = target;
      e.xclient.message_type = XInternAtom(observer, "_NET_MOVERESIZE_WINDOW", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = 1 | (1 << 10) | (1 << 11) | (2 << 12);
      e.xclient.data.l[3] = cw;
      e.xclient.data.l[4] = ch;
      XSendEvent(observer, DefaultRootWindow(observer), False,
                 SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      XResizeWindow(observer, target, static_cast<unsigned>(cw), static_cast<unsigned>(ch));
    }
    XFlush(observer);
    return std::optional(t0);
  };
  std::vector<double> getSetToFloor;
  MeasureInTurn(observer, target, ext,
                {{&getSet,
                  [&](int w, int hgt) {
                    const unsigned long replies = gReplies;
                    const auto t0 = Clock::now();
                    morvik::WINDOWPLACEMENT wp = placement(w, hgt);
                    ws->SetWindowPlacement(h, &wp);
                    getSet.replies.push_back(static_cast<double>(gReplies - replies));
                    return std::optional(t0);
                  }},
                 {&set,
                  [&](int w, int hgt) {
                    morvik::WINDOWPLACEMENT wp = placement(w, hgt);
                    const unsigned long replies = gReplies;
                    const auto t0 = Clock::now();
                    ws->SetWindowPlacement(h, &wp);
                    set.replies.push_back(static_cast<double>(gReplies - replies));
                    return std::optional(t0);
                  }},
                 {&floor, bare}},
                getSetToFloor);
  ws->ProcessPendingEvents();

  // The program, on a store of its own whose proxy is a closed loopback port.
  std::string dir = (std::filesystem::temp_directory_path() / "morvik-latency-XXXXXX").string();
  if (mkdtemp(dir.data())) {
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir + "/xdg").c_str(), 1);
    {
      morvik::TRegistry reg;
      if (reg.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", true))
        reg.WriteString("ProxyServer", "127.0.0.1:1");
    }
    const pid_t program = SpawnOn(display, {MORVIK_BRELVANE});
    const Window main = WaitForClient(observer, "Brelvane par Velmarin Software");
    std::vector<TPoint> items;
    WaitFor(observer,
            [&](const XEvent*) { return (items = ListItems(observer, main)).size() >= 2; });
    if (main && items.size() >= 2) {
      // A point on the target's client area that the main window does not cover.
      const auto over = RootPosition(observer, target, 150, 120);
      Measure(observer, target, ext, drop, [&](int w, int) -> std::optional<Clock::time_point> {
        if (!over) return std::nullopt;
        const TPoint item = items[w == 640 ? 0 : 1];
        // Without a manager the resized target is raised and may now cover the list, where
        // a user would bring the program forward before the next drag.
        XRaiseWindow(input, main);
        XTestFakeMotionEvent(input, -1, item.x, item.y, 0);
        XTestFakeButtonEvent(input, 1, True, 0);
        XTestFakeMotionEvent(input, -1, over->x + 5, over->y + 5, 0);
        XTestFakeMotionEvent(input, -1, over->x, over->y, 0);
        XSync(input, False);
        const auto t0 = Clock::now();
        XTestFakeButtonEvent(input, 1, False, 0);
        XFlush(input);
        return t0;
      });
    } else {
      drop.failed = gRounds + 1;
    }
    EndProcess(program);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  Measure(observer, target, ext, xdotool, [&](int w, int hgt) {
    const int cw = w - static_cast<int>(ext[0] + ext[1]);
    const int ch = hgt - static_cast<int>(ext[2] + ext[3]);
    const auto t0 = Clock::now();
    const pid_t p = SpawnOn(display, {"xdotool", "windowsize", std::to_string(target),
                                      std::to_string(cw), std::to_string(ch)});
    waitpid(p, nullptr, WNOHANG);
    return std::optional(t0);
  });
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::printf("%-8s", label);
  for (const TRow* r : {&set, &getSet, &drop, &xdotool, &floor}) {
    std::printf("  %s %.2f ms", r->name, Median(r->ms));
    if (!r->replies.empty()) std::printf(" (%.0f round trips)", Median(r->replies));
    if (r->failed) std::printf(" (%d failed)", r->failed);
  }
  std::printf("  get+set/floor x%.2f\n", Median(getSetToFloor));
  ws.reset();
  EndProcess(clock);
  XCloseDisplay(input);
  XCloseDisplay(observer);
}

}  // namespace

int main(int argc, char** argv) {
  std::string display;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--display" && i + 1 < argc) {
      display = argv[++i];
    } else if (arg == "--rounds" && i + 1 < argc) {
      gRounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--display :N]\n", argv[0]);
      return 2;
    }
  }
  XSetErrorHandler(IgnoreXError);
  std::printf(
      "median of %d rounds after one warm-up, each ending at the target's "
      "ConfigureNotify at the new size\n",
      gRounds);
  if (!display.empty()) {
    Run(display, display.c_str());
    return 0;
  }
  for (const bool managed : {true, false}) {
    morvik::testing::XSessionOptions options;
    options.window_manager = managed;
    morvik::testing::XSession x(options);
    Run(x.DisplayName(), managed ? "openbox" : "bare");
  }
  return 0;
}
