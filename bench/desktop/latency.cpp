// Latency from "apply this size" to "the window has it", median of N rounds each:
//   set      TX11WindowSystem::SetWindowPlacement (returns once the manager has handled it)
//   drop     GetWindowPlacement + SetWindowPlacement, as a drop does
//   xdotool  spawning `xdotool windowsize <id> W H` until the client's ConfigureNotify
//   floor    one bare _NET_MOVERESIZE_WINDOW until the client's ConfigureNotify
// under openbox and on a bare server. Prints the medians and xdotool / set.
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/desktop/x11windowsystem.h"
#include "support/xsession.h"
#include "wait_configured.h"

namespace {

using morvik::bench::WaitConfigured;
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 21;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void Run(bool managed) {
  morvik::testing::XSessionOptions options;
  options.window_manager = managed;
  morvik::testing::XSession x(options);
  const uint64_t id =
      x.SpawnWindow({"xclock", "-name", "bench", "-geometry", "200x150+50+40"}, "bench");
  auto ws = morvik::TX11WindowSystem::Open(x.DisplayName());
  Display* observer = XOpenDisplay(x.DisplayName().c_str());
  if (!id || !ws || !observer) {
    std::printf("setup failed\n");
    return;
  }
  const Window w = static_cast<Window>(id);
  XSelectInput(observer, w, StructureNotifyMask);
  XSync(observer, False);
  morvik::HWND h = ws->HandleOfNativeWindow(id);

  // Alternate between two outer sizes so every round changes something.
  const int sizes[2][2] = {{800, 600}, {640, 480}};
  std::vector<double> set, drop, xdotool, floor;
  for (int i = 0; i < kRounds; ++i) {
    const int* s = sizes[i % 2];
    morvik::WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ws->GetWindowPlacement(h, &wp);
    wp.rcNormalPosition.Right = wp.rcNormalPosition.Left + s[0];
    wp.rcNormalPosition.Bottom = wp.rcNormalPosition.Top + s[1];
    wp.showCmd = morvik::SW_RESTORE;
    auto t0 = Clock::now();
    ws->SetWindowPlacement(h, &wp);
    set.push_back(MsSince(t0));
  }
  for (int i = 0; i < kRounds; ++i) {
    const int* s = sizes[i % 2];
    auto t0 = Clock::now();
    morvik::WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ws->GetWindowPlacement(h, &wp);
    wp.rcNormalPosition.Right = wp.rcNormalPosition.Left + s[0];
    wp.rcNormalPosition.Bottom = wp.rcNormalPosition.Top + s[1];
    wp.showCmd = morvik::SW_RESTORE;
    ws->SetWindowPlacement(h, &wp);
    drop.push_back(MsSince(t0));
  }
  ws->ProcessPendingEvents();
  // The client size that an outer size gives (frame extents are constant in the normal state).
  XWindowAttributes a;
  XGetWindowAttributes(observer, w, &a);
  const int frame_w = 640 - a.width, frame_h = 480 - a.height;  // last round was 640x480
  while (XPending(observer)) {
    XEvent e;
    XNextEvent(observer, &e);
  }
  for (int i = 0; i < kRounds; ++i) {
    const int cw = (i % 2 ? 500 : 700), ch = (i % 2 ? 400 : 500);
    auto t0 = Clock::now();
    x.Spawn({"xdotool", "windowsize", std::to_string(id), std::to_string(cw), std::to_string(ch)});
    if (WaitConfigured(observer, w, cw, ch)) xdotool.push_back(MsSince(t0));
  }
  for (int i = 0; i < kRounds; ++i) {
    const int* s = sizes[i % 2];
    XWindowAttributes now;
    XGetWindowAttributes(observer, w, &now);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(observer, "_NET_MOVERESIZE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1 | (1 << 10) | (1 << 11) | (2 << 12);
    e.xclient.data.l[3] = s[0] - frame_w;
    e.xclient.data.l[4] = s[1] - frame_h;
    auto t0 = Clock::now();
    if (managed) {
      XSendEvent(observer, DefaultRootWindow(observer), False,
                 SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      XResizeWindow(observer, w, static_cast<unsigned>(s[0] - frame_w),
                    static_cast<unsigned>(s[1] - frame_h));
    }
    XFlush(observer);
    if (WaitConfigured(observer, w, s[0] - frame_w, s[1] - frame_h)) floor.push_back(MsSince(t0));
  }
  const double m_set = Median(set), m_xdo = xdotool.empty() ? 0 : Median(xdotool);
  std::printf(
      "%-8s set %.2f ms  drop(get+set) %.2f ms  xdotool %.2f ms (%zu/%d)  floor %.2f ms"
      "  xdotool/set %.1fx\n",
      managed ? "openbox" : "bare", m_set, Median(drop), m_xdo, xdotool.size(), kRounds,
      floor.empty() ? 0 : Median(floor), m_set > 0 ? m_xdo / m_set : 0);
  XCloseDisplay(observer);
  ws.reset();
}

}  // namespace

int main() {
  Run(true);
  Run(false);
  return 0;
}
