// The choice of the window system from the session's environment.
#include "platform/desktop/sessionwindows.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop/gnome/gnomewindowsystem.h"

namespace morvik {
namespace {

// The environment ChooseWindowSystem reads in these tests (it takes a plain function).
std::map<std::string, std::string> gEnv;

// Gives nullptr for a name missing from gEnv and the stored text otherwise, so a variable set to
// "" reaches ChooseWindowSystem as an empty string rather than as absent. The pointer stays valid
// only until gEnv is next assigned, which happens before each call.
const char* FakeGetenv(const char* name) {
  const auto it = gEnv.find(name);
  return it == gEnv.end() ? nullptr : it->second.c_str();
}

// The table expects these rules. A non-empty BRELVANE_WINDOW_SYSTEM sets overridden and wins over
// WAYLAND_DISPLAY. A missing or empty WAYLAND_DISPLAY means X11. desktop carries
// XDG_CURRENT_DESKTOP only when a Wayland kind is chosen (the X11 case with KDE expects ""), or
// the rejected override text for BadOverride.
TEST(ChooseWindowSystem, FromTheSession) {
  using K = TWindowSystemKind;
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    K kind;
    bool overridden;
    std::string desktop;
  };
  const std::vector<Case> cases = {
      {"X11 session", {{"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, K::X11, false, ""},
      {"no Wayland display, even with a sway socket left over",
       {{"SWAYSOCK", "/run/sway.sock"}, {"XDG_SESSION_TYPE", "wayland"}},
       K::X11,
       false,
       ""},
      {"empty WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", ""}, {"SWAYSOCK", "/s"}}, K::X11, false, ""},
      {"sway", {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/s"}}, K::Sway, false, ""},
      {"sway with a desktop name",
       {{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/s"}, {"XDG_CURRENT_DESKTOP", "sway"}},
       K::Sway,
       false,
       "sway"},
      {"Hyprland",
       {{"WAYLAND_DISPLAY", "wayland-1"}, {"HYPRLAND_INSTANCE_SIGNATURE", "abc"}},
       K::Hyprland,
       false,
       ""},
      {"Plasma",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
       K::KWin,
       false,
       "KDE"},
      {"GNOME in a list",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
       K::Gnome,
       false,
       "ubuntu:GNOME"},
      {"a name that only contains GNOME",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME-Flashback"}},
       K::UnknownWayland,
       false,
       "GNOME-Flashback"},
      {"another compositor",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "Wayfire"}},
       K::UnknownWayland,
       false,
       "Wayfire"},
      {"override to X11 under sway",
       {{"WAYLAND_DISPLAY", "w"}, {"SWAYSOCK", "/s"}, {"BRELVANE_WINDOW_SYSTEM", "x11"}},
       K::X11,
       true,
       ""},
      {"override to sway without Wayland",
       {{"BRELVANE_WINDOW_SYSTEM", "Sway"}, {"SWAYSOCK", "/s"}},
       K::Sway,
       true,
       ""},
      {"override to kwin", {{"BRELVANE_WINDOW_SYSTEM", "kwin"}}, K::KWin, true, ""},
      {"override to gnome", {{"BRELVANE_WINDOW_SYSTEM", "gnome"}}, K::Gnome, true, ""},
      {"bad override",
       {{"WAYLAND_DISPLAY", "w"}, {"SWAYSOCK", "/s"}, {"BRELVANE_WINDOW_SYSTEM", "weston"}},
       K::BadOverride,
       true,
       "weston"},
      {"empty override is none", {{"BRELVANE_WINDOW_SYSTEM", ""}}, K::X11, false, ""},
  };
  // Each case replaces the whole environment, so nothing set by one case carries into the next.
  for (const Case& c : cases) {
    gEnv = c.env;
    const TWindowSystemChoice got = ChooseWindowSystem(&FakeGetenv);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_EQ(got.overridden, c.overridden) << c.name;
    EXPECT_EQ(got.desktop, c.desktop) << c.name;
    // socket is expected to be SWAYSOCK whenever it is set, whatever kind is chosen (the leftover
    // socket under X11 still shows up), and "" otherwise. count() is checked first so operator[]
    // never adds the key to gEnv.
    EXPECT_EQ(got.socket, gEnv.count("SWAYSOCK") ? gEnv["SWAYSOCK"] : "") << c.name;
  }
}

// The tool's --window takes GNOME's window stamps as they are; nothing else is a stamp.
TEST(GnomeShortId, DecimalStampsOnly) {
  // Only plain decimal digits are a stamp, at most 15 of them: 999999999999999 passes, while the
  // 16-digit 1000000000000000 gives 0. Zero is the answer for every refusal: empty, a letter, a
  // sign or a braced id.
  const std::pair<const char*, uint64_t> cases[] = {
      {"3006718622", 3006718622u},
      {"1", 1},
      {"999999999999999", 999999999999999u},
      {"1000000000000000", 0},
      {"", 0},
      {"12a", 0},
      {"-5", 0},
      {"{1b2dd90c}", 0},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(GnomeShortId(id), want) << id;
}

TEST(OpenWindowSystem, ProblemsFallBackToX11) {
  // No X server is named: the stand-in cannot open, and the problem is still told.
  gEnv = {{"WAYLAND_DISPLAY", "w"}, {"HYPRLAND_INSTANCE_SIGNATURE", "h"}};
  // Hyprland is chosen here because WAYLAND_DISPLAY and HYPRLAND_INSTANCE_SIGNATURE are both set
  // and no override is given.
  TWindowSystemChoice c = ChooseWindowSystem(&FakeGetenv);
  TOpenedWindowSystem o = OpenWindowSystem(c);
  // Hyprland's problem is reported as Unsupported, while kind still falls back to X11, so the
  // caller learns both why and what it got.
  EXPECT_EQ(o.problem, TWindowSystemProblem::Unsupported);
  EXPECT_EQ(o.kind, TWindowSystemKind::X11);

  // KWin's and GNOME Shell's answers come over D-Bus, which needs an application object; this
  // test program has none.
  for (const TWindowSystemKind kind : {TWindowSystemKind::KWin, TWindowSystemKind::Gnome}) {
    // Only kind changes; the rest of the Hyprland choice (desktop, socket) is reused, so the
    // outcome depends on kind alone.
    c.kind = kind;
    o = OpenWindowSystem(c);
    EXPECT_EQ(o.problem, TWindowSystemProblem::Unreachable);
    EXPECT_EQ(o.kind, TWindowSystemKind::X11);
    EXPECT_NE(o.detail.find("no application object"), std::string::npos) << o.detail;
  }

  c.kind = TWindowSystemKind::Sway;
  // A path that cannot exist, so the connection fails. The detail must quote it, so the user sees
  // which socket was tried.
  c.socket = "/nonexistent/sway-ipc.sock";
  o = OpenWindowSystem(c);
  EXPECT_EQ(o.problem, TWindowSystemProblem::Unreachable);
  EXPECT_EQ(o.kind, TWindowSystemKind::X11);
  EXPECT_NE(o.detail.find("/nonexistent/sway-ipc.sock"), std::string::npos) << o.detail;

  // A bad override is reported as its own problem, not as Unreachable like the failed opens above.
  c.kind = TWindowSystemKind::BadOverride;
  EXPECT_EQ(OpenWindowSystem(c).problem, TWindowSystemProblem::BadOverride);
}

}  // namespace
}  // namespace morvik
