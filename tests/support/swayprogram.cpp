/*
 * Prepares the real program to run inside a SwaySession. The constructor, running as the session's
 * user, adds a server-interpreted host entry to Xwayland's access list so that root may connect.
 * It then opens the test's own display connection and makes a home owned by that user. Start
 * spawns the binary with that home and waits in sway's tree for its visible X window. It then
 * waits until the window lists at least six items.
 */
#include "support/swayprogram.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "support/xtesthand.h"

namespace morvik::testing {

SwayProgram::SwayProgram(SwaySession& sway, std::string binary)
    : sway_(sway), binary_(std::move(binary)) {
  const std::string display = sway_.XDisplay();
  // Only a client that Xwayland already accepts can change its access list, so this runs in a
  // child that has become the session's user; exit code 1 means the child could not open the
  // display.
  const int letIn = sway_.RunAsUser([&] {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return 1;
    char type[] = "localuser", value[] = "root";
    // 9 and 4 are the lengths of "localuser" and "root".
    XServerInterpretedAddress si{9, 4, type, value};
    XHostAddress host{FamilyServerInterpreted, sizeof si, reinterpret_cast<char*>(&si)};
    XAddHost(d, &host);
    // XSync makes the server apply the change before the child closes its connection and the
    // parent connects.
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
  });
  // A failed fork or a timeout also lands here, because RunAsUser returns -1 for both.
  if (letIn != 0) throw std::runtime_error("the session's user cannot reach Xwayland " + display);
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) throw std::runtime_error("cannot reach Xwayland " + display);
  // A window that goes away while the test looks at it makes the call fail, not the test end.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  home_ = sway_.RuntimeDir() + "/home";
  // The folders are created as the test's user and then given to the session's user, who runs the
  // program that writes its store there.
  std::filesystem::create_directories(home_ + "/config");
  for (const std::string& p : {home_, home_ + "/config"})
    if (::chown(p.c_str(), SwaySession::User(), SwaySession::User()) != 0)
      throw std::runtime_error("cannot give " + p + " to the session's user");
}

SwayProgram::~SwayProgram() {
  if (dpy_) XCloseDisplay(dpy_);
}

std::map<std::string, std::string> SwayProgram::Environment() const {
  return {{"HOME", home_},
          {"XDG_CONFIG_HOME", home_ + "/config"},
          {"XDG_CONFIG_DIRS", home_ + "/config"},
          {"XDG_CURRENT_DESKTOP", "sway"},
          {"XDG_SESSION_TYPE", "wayland"}};
}

std::optional<TSwayView> SwayProgram::Start() {
  // pid_ keeps whatever Spawn returned, so Pid() reports -1 after a failed start.
  pid_ = sway_.Spawn({binary_}, Environment());
  if (pid_ <= 0) return std::nullopt;
  TSwayView main;
  const bool shown = sway_.WaitForTree(
      [&](const TSwayTree& t) {
        for (const TSwayView& v : t.views)
          if (v.pid == pid_ && v.xwindow != 0 && v.visible) {
            main = v;
            return true;
          }
        return false;
      },
      20000);
  if (!shown) return std::nullopt;
  const bool drawn = sway_.WaitForTree(
      [&](const TSwayTree&) { return ListItems(dpy_, main.xwindow).size() >= 6; }, 10000);
  if (!drawn) return std::nullopt;
  return main;
}

}  // namespace morvik::testing
