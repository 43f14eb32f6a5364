// Latency of resizing one window from a script, median of N interleaved rounds:
//   brelvane-resize  `brelvane-resize WxH --window ID` (outer size, frame included)
//   xdotool          `xdotool windowsize ID w h`        (client size)
//   wmctrl           `wmctrl -i -r ID -e 0,-1,-1,w,h`   (client size; needs a manager)
// Each round spawns the command and ends at the target's ConfigureNotify at the new size; the
// process is then reaped outside the clock. The three commands take turns within each round
// so that a slow moment of the machine falls on all of them alike.
//
//   desktop_cli_latency_bench [MANAGER...] [NAME=/path/to/brelvane-resize...]
//                                              MANAGER: openbox, xfwm4, i3, none
//                                              (default: openbox none)
// Each NAME=PATH adds another build of the tool to every round (e.g. before=... to compare a
// change in the same rounds).
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../loadavg.h"
#include "support/xsession.h"
#include "wait_configured.h"

namespace {

using morvik::bench::LoadAverage;
using morvik::bench::WaitConfigured;
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 21;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

pid_t Start(const std::vector<std::string>& argv, const std::string& display) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);  // the child must not write our buffered lines a second time
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    // brelvane-resize's state line is of no interest here.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void Run(const std::string& manager,
         const std::vector<std::pair<std::string, std::string>>& builds) {
  morvik::testing::XSessionOptions options;
  options.window_manager = manager != "none";
  if (options.window_manager) options.manager = manager;
  morvik::testing::XSession x(options);
  const uint64_t id =
      x.SpawnWindow({"xclock", "-name", "bench", "-geometry", "200x150+50+40"}, "bench");
  Display* observer = XOpenDisplay(x.DisplayName().c_str());
  if (!id || !observer) {
    std::printf("%-8s setup failed\n", manager.c_str());
    return;
  }
  const Window w = static_cast<Window>(id);
  XSelectInput(observer, w, StructureNotifyMask);
  XSync(observer, False);
  // The frame around the client is constant in the normal state.
  XWindowAttributes a;
  XGetWindowAttributes(observer, w, &a);
  const auto outer = x.OuterGeometry(id);
  const int frame_w = outer ? outer->width - a.width : 0;
  const int frame_h = outer ? outer->height - a.height : 0;

  struct Tool {
    std::string name;
    std::string binary;  // a build of brelvane-resize, or empty
    std::vector<double> ms{};
    int failed = 0;
  };
  std::vector<Tool> tools = {{"brelvane-resize", RESIZE_BINARY}};
  for (const auto& [name, path] : builds) tools.push_back({name, path});
  tools.push_back({"xdotool", ""});
  if (options.window_manager) tools.push_back({"wmctrl", ""});  // it only talks to a manager
  // Client sizes that differ from one step to the next, so every command changes something.
  const int sizes[4][2] = {{700, 500}, {500, 400}, {600, 450}, {520, 380}};
  int step = 0;
  const double loadBefore = LoadAverage();
  for (int round = 0; round < kRounds; ++round) {
    for (Tool& t : tools) {
      const int* s = sizes[step++ % 4];
      std::vector<std::string> argv;
      const std::string& name = t.name;
      if (!t.binary.empty()) {
        argv = {t.binary, std::to_string(s[0] + frame_w) + "x" + std::to_string(s[1] + frame_h),
                "--window", std::to_string(id)};
      } else if (name == "xdotool") {
        argv = {"xdotool", "windowsize", std::to_string(id), std::to_string(s[0]),
                std::to_string(s[1])};
      } else {
        argv = {"wmctrl", "-i",
                "-r",     std::to_string(id),
                "-e",     "0,-1,-1," + std::to_string(s[0]) + "," + std::to_string(s[1])};
      }
      const auto t0 = Clock::now();
      const pid_t pid = Start(argv, x.DisplayName());
      const bool ok = pid > 0 && WaitConfigured(observer, w, s[0], s[1], 3000);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (pid > 0) waitpid(pid, nullptr, 0);
      if (ok)
        t.ms.push_back(ms);
      else
        ++t.failed;
    }
  }
  std::printf("%-8s", manager.c_str());
  for (const Tool& t : tools)
    std::printf("  %s %.2f ms (%zu/%d)", t.name.c_str(), Median(t.ms), t.ms.size(), kRounds);
  std::printf("  (load average %.1f before, %.1f after)\n", loadBefore, LoadAverage());
  XCloseDisplay(observer);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> managers;
  std::vector<std::pair<std::string, std::string>> builds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos)
      managers.push_back(arg);
    else
      builds.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
  }
  if (managers.empty()) managers = {"openbox", "none"};
  std::printf("median of %d interleaved rounds, spawn to the target's ConfigureNotify\n", kRounds);
  for (const std::string& m : managers) Run(m, builds);
  return 0;
}
