// The scale given to Qt for the program's own window: when, and which.
#include "platform/desktop/ownscale.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvik {
namespace {

// A session as the start-up sees it: its variables, the two layouts and Xft.dpi.
struct Session {
  std::map<std::string, std::string> env;
  TXwaylandMap map;
  int xftDpi = 0;
};

struct Outcome {
  std::optional<std::string> setting;
  int mapReads = 0;
};

Outcome Decide(const Session& s) {
  Outcome o;
  o.setting = OwnScaleSetting(
      [&](const char* name) -> const char* {
        const auto it = s.env.find(name);
        return it == s.env.end() ? nullptr : it->second.c_str();
      },
      [&] {
        ++o.mapReads;
        return s.map;
      },
      [&] { return s.xftDpi; });
  return o;
}

TEST(OwnScale, QtIsGivenTheXRootsScaleUnlessSomethingElseDecides) {
  const std::map<std::string, std::string> wayland = {{"WAYLAND_DISPLAY", "wayland-0"},
                                                      {"QT_QPA_PLATFORM", "xcb"}};
  auto with = [&](std::map<std::string, std::string> more) {
    more.insert(wayland.begin(), wayland.end());
    return more;
  };
  // GNOME at 1.5 with Xwayland's native scaling; KWin at 1.5; sway (unscaled X root).
  const TXwaylandMap gnome({{"", {0, 0, 1710, 1368}}}, {{"", {0, 0, 855, 684}}});
  const TXwaylandMap kwin({{"", {0, 0, 1920, 1080}}}, {{"", {0, 0, 1280, 720}}});
  const TXwaylandMap sway({{"HEADLESS-1", {0, 0, 853, 683}}}, {{"HEADLESS-1", {0, 0, 853, 683}}});
  struct Case {
    const char* name;
    Session session;
    std::optional<std::string> setting;
    bool layoutRead;  // the compositor was asked (a connection at each start)
  };
  const std::vector<Case> cases = {
      {"GNOME at 1.5: twice", {wayland, gnome, 0}, "2", true},
      {"KWin at 1.5", {wayland, kwin, 0}, "1.5", true},
      {"sway: nothing to correct", {wayland, sway, 0}, std::nullopt, true},
      {"Xft.dpi already gives Qt the scale", {wayland, gnome, 192}, std::nullopt, true},
      {"Xft.dpi gives part of it", {wayland, gnome, 144}, "1.33333", true},
      {"an X11 session", {{{"QT_QPA_PLATFORM", "xcb"}}, gnome, 0}, std::nullopt, false},
      {"an empty WAYLAND_DISPLAY",
       {with({{"WAYLAND_DISPLAY", ""}}), gnome, 0},
       std::nullopt,
       false},
      {"the user runs Qt on Wayland itself",
       {{{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, gnome, 0},
       std::nullopt,
       false},
      {"a variable set empty is not a choice",
       {with({{"QT_SCALE_FACTOR", ""}}), gnome, 0},
       "2",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Decide(c.session);
    EXPECT_EQ(o.setting, c.setting);
    EXPECT_EQ(o.mapReads, c.layoutRead ? 1 : 0);
  }
  // Each of Qt's own ways to scale, set by the user: left as it is, and nothing asked.
  for (const char* name :
       {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
        "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_USE_PHYSICAL_DPI", "QT_FONT_DPI"}) {
    SCOPED_TRACE(name);
    const Outcome o = Decide({with({{name, "1"}}), gnome, 0});
    EXPECT_EQ(o.setting, std::nullopt);
    EXPECT_EQ(o.mapReads, 0);
  }
}

TEST(OwnScale, NoCompositorAnswerLeavesQtAlone) {
  EXPECT_FALSE(WaylandLogicalOutputs("/nonexistent/wayland-socket"));
}

}  // namespace
}  // namespace morvik
