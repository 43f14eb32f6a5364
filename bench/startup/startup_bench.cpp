// Start-up of the program against a minimal Qt Widgets window that shows one label, under
// Xvfb with openbox, in interleaved rounds so that a machine whose load changes meanwhile
// weighs on every program alike.
//
//   startup_bench [--rounds N] [--list] [--desktop-proxy] [name=/path/to/brelvane ...]
//
// Without names it measures the program it was built with. Every round starts each program
// twice, in an order that alternates from round to round:
//   first    on an empty store of its own (only the browser's proxy setting is there, see below)
//   second   on the store that the first start left behind
// and records, per start:
//   map      wall time from fork to the MapNotify of the main window
//   paint    wall time from fork to the first DAMAGE report on the main window: its first
//            drawing reached the X server
//   cpu      the process's CPU time (all threads) read when that report arrived; the
//            process goes on working meanwhile, so this is an upper bound of the CPU spent
//            up to the first paint (by the bench's reaction time to the event)
//   libs     shared objects mapped at the first paint, and after the idle period
//   PSS      /proc/PID/smaps_rollup at the first paint (start-up's own memory), and once
//            the window has been idle for kIdleMs, with RSS (what the first download and the
//            forms built after the paint added)
// One warm-up round is run and dropped; the table gives medians.
//
// The first start runs proxy discovery; the browser's proxy setting points at a closed
// loopback port, so the ad download fails at once instead of waiting on a name lookup. With
// --list it points at a loopback server that answers as the proxy with a short ad list, so
// that the idle figures are those of a program that has downloaded and shows its ads.
// With --desktop-proxy the store is left empty instead and that proxy is in http_proxy:
// discovery goes through all its sources to the last, the desktop's settings, which the
// helper brelvane-desktop-proxy reads with libproxy (the first start of a Linux user).
// Each start is ended with SIGTERM, as a session end does, so the program saves its values.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../loadavg.h"
#include "platform/registry/registry.h"
#include "support/http/http_server.h"
#include "support/xsession.h"

namespace {

using morvik::bench::LoadAverage;
using Clock = std::chrono::steady_clock;
constexpr int kDefaultRounds = 21;
constexpr int kIdleMs = 1000;
constexpr int kTimeoutMs = 20000;

struct TSample {
  double mapMs = -1;
  double paintMs = -1;
  double cpuMs = -1;
  double libsPaint = 0;
  double libsIdle = 0;
  double pssPaintMb = 0;
  double rssMb = 0;
  double pssMb = 0;
};

struct TProgram {
  std::string label;
  std::string path;
  std::string window;  // WM_NAME of the window to wait for
  std::string dir{};   // its own store
  std::vector<TSample> first{}, second{};
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "Rss:" and "Pss:" of /proc/<pid>/smaps_rollup, in MB.
void ReadMemory(pid_t pid, double& rssMb, double& pssMb) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    double kb = 0;
    fields >> key >> kb;
    if (key == "Rss:") rssMb = kb / 1024.0;
    if (key == "Pss:") pssMb = kb / 1024.0;
  }
}

// Distinct shared objects in the process's mappings (the program file itself excluded).
int CountLibraries(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libs;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") != std::string::npos) libs.insert(path);
  }
  return static_cast<int>(libs.size());
}

// Windows of other clients may be gone by the time we ask about them.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

double ProcessCpuMs(pid_t pid) {
  clockid_t clock;
  if (clock_getcpuclockid(pid, &clock) != 0) return -1;
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return -1;
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// SIGTERM, then a wait woken by the process's end (bounded).
void EndProcess(pid_t pid) {
  ::kill(pid, SIGTERM);
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 10000);
    ::close(fd);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A connection of the bench's own that sees every top-level window created on the display,
// and reports its map and its first drawing through X events.
class TWatcher {
 public:
  explicit TWatcher(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) return;
    XSetErrorHandler(IgnoreXError);
    int error = 0;
    if (!XDamageQueryExtension(dpy_, &damageEvent_, &error)) {
      XCloseDisplay(dpy_);
      dpy_ = nullptr;
      return;
    }
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    XSync(dpy_, False);
  }
  ~TWatcher() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  explicit operator bool() const { return dpy_ != nullptr; }

  // Forgets the windows of earlier starts.
  void Reset() {
    Drain();
    for (auto& [w, d] : damages_) XDamageDestroy(dpy_, d);
    damages_.clear();
    XSync(dpy_, True);
  }

  // Waits for the window named `name` to be mapped and drawn, filling the sample's times.
  bool Wait(const std::string& name, pid_t pid, Clock::time_point t0, TSample& s) {
    const auto deadline = t0 + std::chrono::milliseconds(kTimeoutMs);
    Window target = 0;
    bool painted = false;
    // Drawings on windows before we knew their name: the first one on the target counts.
    std::map<Window, Clock::time_point> drawn;
    while (!painted) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        const auto now = Clock::now();
        if (e.type == CreateNotify && e.xcreatewindow.parent == DefaultRootWindow(dpy_) &&
            !e.xcreatewindow.override_redirect) {
          Track(e.xcreatewindow.window);
        } else if (e.type == MapNotify && !target && damages_.count(e.xmap.window) &&
                   NameOf(e.xmap.window) == name) {
          target = e.xmap.window;
          s.mapMs = Ms(now - t0);
          if (auto it = drawn.find(target); it != drawn.end()) {
            Painted(pid, t0, it->second, s);
            painted = true;
          }
        } else if (e.type == damageEvent_ + XDamageNotify) {
          const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
          XDamageSubtract(dpy_, d.damage, None, None);
          if (target && d.drawable == target && !painted) {
            Painted(pid, t0, now, s);
            painted = true;
          } else if (!target) {
            drawn.emplace(d.drawable, now);
          }
        }
      }
      if (painted) break;
      const long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long>(left, 100)));
    }
    return true;
  }

 private:
  void Track(Window w) {
    if (damages_.count(w)) return;
    XSelectInput(dpy_, w, StructureNotifyMask);
    damages_[w] = XDamageCreate(dpy_, w, XDamageReportNonEmpty);
  }

  static void Painted(pid_t pid, Clock::time_point t0, Clock::time_point at, TSample& s) {
    s.cpuMs = ProcessCpuMs(pid);
    s.paintMs = Ms(at - t0);
    s.libsPaint = CountLibraries(pid);
    double rss = 0;
    ReadMemory(pid, rss, s.pssPaintMb);
  }

  std::string NameOf(Window w) {
    char* name = nullptr;
    std::string result;
    if (XFetchName(dpy_, w, &name) && name) result = name;
    if (name) XFree(name);
    if (result.empty()) {
      XTextProperty p{};
      if (XGetTextProperty(dpy_, w, &p, XInternAtom(dpy_, "_NET_WM_NAME", False)) && p.value) {
        result.assign(reinterpret_cast<char*>(p.value), p.nitems);
        XFree(p.value);
      }
    }
    return result;
  }

  void Drain() {
    while (XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
    }
  }

  Display* dpy_;
  int damageEvent_ = 0;
  std::map<Window, Damage> damages_;
};

bool Measure(morvik::testing::XSession& x, TWatcher& watcher, const TProgram& p, TSample& s) {
  ::setenv("XDG_CONFIG_HOME", (p.dir + "/config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (p.dir + "/xdg").c_str(), 1);
  watcher.Reset();
  const auto t0 = Clock::now();
  const pid_t pid = x.Spawn({p.path});
  if (pid <= 0) return false;
  const bool shown = watcher.Wait(p.window, pid, t0, s);
  if (!shown) {
    // Peek without reaping: EndProcess below still owns the pid.
    siginfo_t info{};
    std::string what = "is still running";
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      what = info.si_code == CLD_EXITED ? "exited with " + std::to_string(info.si_status)
                                        : "died of signal " + std::to_string(info.si_status);
    }
    std::fprintf(stderr, "%s: %s; the process %s\n", p.label.c_str(),
                 s.mapMs < 0 ? "no window mapped" : "mapped but not drawn", what.c_str());
  }
  if (shown) {
    x.WaitUntil([] { return false; }, kIdleMs);  // idle: let start-up work settle
    ReadMemory(pid, s.rssMb, s.pssMb);
    s.libsIdle = CountLibraries(pid);
  }
  EndProcess(pid);
  return shown;
}

bool gDesktopProxy = false;  // --desktop-proxy
// The proxy discovery finds: a closed port, or the list server with --list.
std::string gProxy = "127.0.0.1:1";

// An empty store but for the browser's proxy setting that discovery finds (with
// --desktop-proxy: an empty store).
bool EmptyStore(const TProgram& p) {
  std::error_code ignored;
  std::filesystem::remove_all(p.dir, ignored);
  std::filesystem::create_directories(p.dir + "/config", ignored);
  ::setenv("XDG_CONFIG_HOME", (p.dir + "/config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (p.dir + "/xdg").c_str(), 1);
  if (gDesktopProxy) return true;
  morvik::TRegistry reg;
  if (!reg.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", true))
    return false;
  reg.WriteString("ProxyServer", gProxy);
  return true;
}

bool Round(morvik::testing::XSession& x, TWatcher& watcher, std::vector<TProgram>& programs,
           int round, bool keep) {
  std::vector<std::size_t> order(programs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (round % 2) std::reverse(order.begin(), order.end());
  for (std::size_t i : order) {
    TProgram& p = programs[i];
    TSample first, second;
    if (!EmptyStore(p) || !Measure(x, watcher, p, first) || !Measure(x, watcher, p, second)) {
      std::fprintf(stderr, "%s: the window \"%s\" was not mapped and drawn\n", p.label.c_str(),
                   p.window.c_str());
      return false;
    }
    if (keep) {
      p.first.push_back(first);
      p.second.push_back(second);
    }
  }
  return true;
}

struct TRow {
  double mapMs, paintMs, cpuMs, libsPaint, libsIdle, pssPaintMb, rssMb, pssMb;
};

TRow Medians(const std::vector<TSample>& samples) {
  auto of = [&](double TSample::*field) {
    std::vector<double> v;
    for (const TSample& s : samples) v.push_back(s.*field);
    return Median(v);
  };
  return {of(&TSample::mapMs),     of(&TSample::paintMs),  of(&TSample::cpuMs),
          of(&TSample::libsPaint), of(&TSample::libsIdle), of(&TSample::pssPaintMb),
          of(&TSample::rssMb),     of(&TSample::pssMb)};
}

void PrintRow(const std::string& label, const TRow& r, const TRow& yard) {
  std::printf(
      "%-26s %7.1f %7.1f %7.1f %5.0f %5.0f %7.1f %7.1f %7.1f   x%.2f wall  x%.2f cpu  "
      "x%.2f PSS at paint  x%.2f PSS idle\n",
      label.c_str(), r.mapMs, r.paintMs, r.cpuMs, r.libsPaint, r.libsIdle, r.pssPaintMb, r.rssMb,
      r.pssMb, r.paintMs / yard.paintMs, r.cpuMs / yard.cpuMs, r.pssPaintMb / yard.pssPaintMb,
      r.pssMb / yard.pssMb);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  std::vector<TProgram> programs;
  std::unique_ptr<morvik::test::THttpTestServer> listServer;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--list") {
      listServer = std::make_unique<morvik::test::THttpTestServer>();
      listServer->ServeDefault(
          morvik::test::TReply::Http(200,
                                     "1|Brelvane: la bonne taille|http://a.example/\r\n"
                                     "2|Des fenetres au pixel pres|http://b.example/\r\n"));
      gProxy = "127.0.0.1:" + std::to_string(listServer->Port());
    } else if (arg == "--desktop-proxy") {
      gDesktopProxy = true;
    } else if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      programs.push_back({arg.substr(0, eq), arg.substr(eq + 1), "Brelvane par Velmarin Software"});
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--rounds N] [--list] [--desktop-proxy] [name=/path/to/brelvane ...]\n",
          argv[0]);
      return 2;
    }
  }
  if (programs.empty())
    programs.push_back({"brelvane", MORVIK_BRELVANE, "Brelvane par Velmarin Software"});
  programs.push_back({"minimal Qt (label)", MORVIK_MINIMAL_QT, "morvik-minimal"});

  std::string base = (std::filesystem::temp_directory_path() / "morvik-startup-XXXXXX").string();
  if (!::mkdtemp(base.data())) return 1;
  if (gDesktopProxy) {
    // A home without browser profiles (Firefox's is read before the desktop's settings), and
    // the proxy where libproxy's environment module finds it.
    std::filesystem::create_directories(base + "/home");
    ::setenv("HOME", (base + "/home").c_str(), 1);
    ::setenv("http_proxy", ("http://" + gProxy + "/").c_str(), 1);
  }
  for (std::size_t i = 0; i < programs.size(); ++i)
    programs[i].dir = base + "/" + std::to_string(i);

  int rc = 1;
  {
    morvik::testing::XSession x;
    TWatcher watcher(x.DisplayName());
    if (!watcher) {
      std::fprintf(stderr, "no DAMAGE extension on %s\n", x.DisplayName().c_str());
    } else {
      const double loadBefore = LoadAverage();
      bool ok = Round(x, watcher, programs, 0, false);
      for (int r = 0; ok && r < rounds; ++r) ok = Round(x, watcher, programs, r, true);
      if (ok) {
        std::printf(
            "median of %d interleaved rounds under Xvfb + openbox (one warm-up dropped); "
            "load average %.1f before, %.1f after, %ld CPUs; ad download %s\n",
            rounds, loadBefore, LoadAverage(), ::sysconf(_SC_NPROCESSORS_ONLN),
            listServer ? "delivers a list (--list)" : "fails at once (closed port)");
        std::printf("%-26s %7s %7s %7s %5s %5s %7s %7s %7s   ratio to the label window\n", "",
                    "map ms", "paint", "cpu ms", "libs", "idle", "PSS@pnt", "RSS MB", "PSS MB");
        const TRow yardFirst = Medians(programs.back().first);
        const TRow yardSecond = Medians(programs.back().second);
        for (const TProgram& p : programs) {
          PrintRow(p.label + " first", Medians(p.first), yardFirst);
          PrintRow(p.label + " second", Medians(p.second), yardSecond);
        }
        rc = 0;
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return rc;
}
