// The reader of the window lists and answers of KWin scripts and the GNOME Shell extension, the
// window at a point among them, KWin's short ids and the script texts (what reaches KWin from
// text we do not control).
#include "platform/desktop/kwin/kwinscript.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace morvik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Two windows as KWin 5.27 lists them: a GTK window (Wayland) and an xterm (Xwayland) over it.
constexpr char kList[] = R"({"windows": [
  {"id": "{1b2dd90c-d11c-4636-8817-be9317d47829}", "pid": 4385, "xid": 0, "cls": "zenity",
   "x": 490, "y": 312, "w": 300, "h": 400, "min": false, "normal": true, "shown": true,
   "stack": 2, "active": false},
  {"id": "{a8935a38-fec5-493a-ba55-6b02ddd07fef}", "pid": 4390, "xid": 4194316,
   "cls": "xtermsized", "x": 398, "y": 354, "w": 484, "h": 316, "min": false, "normal": true,
   "shown": true, "stack": 3, "active": true}
]})";

TEST(ListReply, ReadsTheWindowList) {
  std::string error;
  const std::optional<TListReply> r = ParseListReply(kList, &error);
  ASSERT_TRUE(r) << error;
  ASSERT_EQ(r->kind, TListReply::TKind::Windows);
  ASSERT_EQ(r->windows.size(), 2u);
  const TListedWindow& z = r->windows[0];
  EXPECT_EQ(z.id, "{1b2dd90c-d11c-4636-8817-be9317d47829}");
  EXPECT_EQ(z.pid, 4385);
  EXPECT_EQ(z.xid, 0u);
  EXPECT_EQ(z.resourceClass, "zenity");
  EXPECT_EQ(z.frame, (TRect{490, 312, 790, 712}));
  EXPECT_FALSE(z.active);
  EXPECT_EQ(r->windows[1].xid, 4194316u);
  EXPECT_EQ(r->windows[1].stack, 3);
  EXPECT_TRUE(r->windows[1].active);
}

// GNOME Shell's extension says whether a window is maximized; KWin's list leaves it unsaid.
TEST(ListReply, MaximizedWhenTheCompositorSaysIt) {
  const std::optional<TListReply> r = ParseListReply(
      R"({"windows":[{"id":"3006718622","pid":41,"xid":0,"cls":"foot","x":0,"y":32,"w":1280,)"
      R"("h":992,"min":false,"max":true,"normal":true,"shown":true,"stack":2,"active":true}]})",
      nullptr);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->windows.size(), 1u);
  EXPECT_EQ(r->windows[0].maximized, std::optional<bool>(true));
  const std::optional<TListReply> kwin = ParseListReply(kList, nullptr);
  ASSERT_TRUE(kwin);
  EXPECT_FALSE(kwin->windows[0].maximized.has_value());
}

TEST(ListReply, ReadsTheOtherAnswers) {
  const auto ok = ParseListReply(R"({"ok": true})", nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->kind, TListReply::TKind::Ok);
  const auto gone = ParseListReply(R"({"gone": true})", nullptr);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->kind, TListReply::TKind::Gone);
  const auto thrown = ParseListReply(R"({"error": "TypeError: x is undefined"})", nullptr);
  ASSERT_TRUE(thrown);
  EXPECT_EQ(thrown->kind, TListReply::TKind::Error);
  EXPECT_EQ(thrown->error, "TypeError: x is undefined");
}

TEST(ListReply, MalformedAnswersAreRefusedWithAReason) {
  const std::string window = R"({"id": "{u}", "pid": 1, "xid": 0, "cls": "c", "x": 0, "y": 0,
      "w": 10, "h": 10, "min": false, "normal": true, "shown": true, "stack": 1, "active": false})";
  // The window with one field's text replaced, in a list.
  auto with = [&](const std::string& field, const std::string& value) {
    std::string w = window;
    const std::size_t at = w.find(field);
    w.replace(at, w.find_first_of(",}", at) - at, value);
    return R"({"windows": [)" + w + "]}";
  };
  struct Case {
    const char* name;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{"},
      {"an array", "[]"},
      {"unknown answer", R"({"ok": false})"},
      {"list not an array", R"({"windows": {}})"},
      {"window not an object", R"({"windows": [1]})"},
      {"no uuid", R"({"windows": [{"pid": 1}]})"},
      {"width negative", with(R"("w")", R"("w": -1)")},
      {"coordinate too far", with(R"("x")", R"("x": 1e12)")},
      {"fractional pid", with(R"("pid")", R"("pid": 1.5)")},
      {"xid over 32 bits", with(R"("xid")", R"("xid": 4294967296)")},
      {"flag as a number", with(R"("min")", R"("min": 0)")},
      {"empty uuid", with(R"("id")", R"("id": "")")},
      {"error not text", R"({"error": 3})"},
      {"maximized as a number", with(R"("active")", R"("active": false, "max": 1)")},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseListReply(c.json, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // The same window, well formed, is read (the cases above fail for their one fault).
  EXPECT_TRUE(ParseListReply(R"({"windows": [)" + window + "]}", nullptr));
}

TEST(KWinWindows, WindowAtAPoint) {
  const std::optional<TListReply> r = ParseListReply(kList, nullptr);
  ASSERT_TRUE(r);
  std::vector<TListedWindow> w = r->windows;
  struct Case {
    const char* name;
    TPoint point;
    int64_t excludedPid;
    const char* cls;  // nullptr: none
  };
  const std::vector<Case> cases = {
      {"overlap: the higher in the stack", {500, 400}, 1, "xtermsized"},
      {"only the lower one there", {500, 700}, 1, "zenity"},
      {"right edge is outside", {790, 700}, 1, nullptr},
      {"left edge is inside", {490, 700}, 1, "zenity"},
      {"bare desktop", {10, 10}, 1, nullptr},
      // Over our own window there is nothing, not the window behind it.
      {"our own window on top", {500, 400}, 4390, nullptr},
  };
  for (const Case& c : cases) {
    const TListedWindow* at = ListedWindowAt(w, c.point, c.excludedPid);
    if (!c.cls) {
      EXPECT_EQ(at, nullptr) << c.name;
    } else {
      ASSERT_NE(at, nullptr) << c.name;
      EXPECT_EQ(at->resourceClass, c.cls) << c.name;
    }
  }
  // Minimized, hidden on another desktop, or not a window of the user's (a dock): skipped.
  for (auto hide :
       {+[](TListedWindow& x) { x.minimized = true; }, +[](TListedWindow& x) { x.shown = false; },
        +[](TListedWindow& x) { x.normal = false; }}) {
    std::vector<TListedWindow> v = w;
    hide(v[1]);
    const TListedWindow* at = ListedWindowAt(v, {500, 400}, 1);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->resourceClass, "zenity");
  }
}

// A compositor's own helper windows (KWin 6.7 keeps a 1x1 one at -1,-1 and makes it the active
// X window; Mutter lists a 1x1 one at -100,-100) are neither a target nor the active window,
// whatever the compositor says of them; windows of the user's that merely touch an edge are.
TEST(ListReply, HelperWindowsAreNeitherTargetsNorActive) {
  auto window = [](int x, int y, int w, int h) {
    return R"({"id": "{h}", "pid": 7, "xid": 0, "cls": "c", "x": )" + std::to_string(x) +
           R"(, "y": )" + std::to_string(y) + R"(, "w": )" + std::to_string(w) + R"(, "h": )" +
           std::to_string(h) +
           R"(, "min": false, "normal": true, "shown": true, "stack": 9, "active": true})";
  };
  struct Case {
    const char* name;
    int x, y, w, h;
    bool helper;
  };
  const Case cases[] = {
      {"KWin 6.7's 1x1 at -1,-1", -1, -1, 1, 1, true},
      {"Mutter's 1x1 at -100,-100", -100, -100, 1, 1, true},
      {"1x1 on the screen", 0, 0, 1, 1, true},
      {"one pixel high", 0, 0, 640, 1, true},
      {"wholly left of the screen", -700, 10, 640, 480, true},
      {"wholly above the screen", 10, -500, 640, 480, true},
      {"a normal window", 10, 10, 640, 480, false},
      {"partly off the left edge", -100, 10, 640, 480, false},
      {"2x2 at the origin", 0, 0, 2, 2, false},
  };
  for (const Case& c : cases) {
    const std::optional<TListReply> r =
        ParseListReply(R"({"windows": [)" + window(c.x, c.y, c.w, c.h) + "]}", nullptr);
    ASSERT_TRUE(r) << c.name;
    ASSERT_EQ(r->windows.size(), 1u) << c.name;
    const TListedWindow& w = r->windows[0];
    EXPECT_EQ(w.active, !c.helper) << c.name;
    EXPECT_EQ(w.normal, !c.helper) << c.name;
    EXPECT_EQ(ListedWindowAt(r->windows, {c.x, c.y}, 1) != nullptr, !c.helper) << c.name;
  }
}

// KWin 6 lists Xwayland clients without their X window; "x11" says what they are.
TEST(ListReply, XwaylandClientsWithAndWithoutTheirXWindow) {
  const std::optional<TListReply> r = ParseListReply(
      R"({"windows": [)"
      R"({"id": "{a}", "pid": 1, "xid": 4194316, "cls": "xterm", "x": 0, "y": 0, "w": 9, "h": 9,)"
      R"( "min": false, "normal": true, "shown": true, "stack": 1, "active": false},)"
      R"({"id": "{b}", "pid": 1, "xid": 0, "x11": true, "cls": "xterm", "x": 0, "y": 0, "w": 9,)"
      R"( "h": 9, "min": false, "normal": true, "shown": true, "stack": 2, "active": false},)"
      R"({"id": "{c}", "pid": 1, "xid": 0, "x11": false, "cls": "foot", "x": 0, "y": 0, "w": 9,)"
      R"( "h": 9, "min": false, "normal": true, "shown": true, "stack": 3, "active": false}]})",
      nullptr);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->windows.size(), 3u);
  EXPECT_TRUE(r->windows[0].x11);
  EXPECT_TRUE(r->windows[1].x11);
  EXPECT_FALSE(r->windows[2].x11);
  EXPECT_FALSE(ParseListReply(R"({"windows": [{"id": "{b}", "pid": 1, "xid": 0, "x11": 1,)"
                              R"( "cls": "x", "x": 0, "y": 0, "w": 9, "h": 9, "min": false,)"
                              R"( "normal": true, "shown": true, "stack": 2, "active": false}]})",
                              nullptr));
}

// KWin's list carries its outputs' logical layout (what a point of the X root is mapped to);
// a broken output refuses the whole answer.
TEST(ListReply, ReadsTheOutputLayout) {
  const std::string windows = R"({"windows": [], "outputs": )";
  const std::optional<TListReply> r =
      ParseListReply(windows + R"([{"name": "Virtual-0", "x": 0, "y": 0, "w": 853, "h": 683},)" +
                         R"( {"name": "", "x": 853, "y": 0, "w": 640, "h": 512}]})",
                     nullptr);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->outputs.size(), 2u);
  EXPECT_EQ(r->outputs[0].name, "Virtual-0");
  EXPECT_EQ(r->outputs[0].rect, (TRect{0, 0, 853, 683}));
  EXPECT_EQ(r->outputs[1].rect, (TRect{853, 0, 1493, 512}));
  const std::optional<TListReply> none = ParseListReply(R"({"windows": []})", nullptr);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->outputs.empty());
  for (const char* bad : {R"(3})", R"([{"name": "a", "x": 0, "y": 0, "w": 0, "h": 9}]})",
                          R"([{"name": 1, "x": 0, "y": 0, "w": 9, "h": 9}]})",
                          R"([{"name": "a", "x": 0.5, "y": 0, "w": 9, "h": 9}]})"})
    EXPECT_FALSE(ParseListReply(windows + bad, nullptr)) << bad;
}

TEST(KWinWindows, ShortIds) {
  EXPECT_EQ(KWinShortId("{1b2dd90c-d11c-4636-8817-be9317d47829}"), 0x1b2dd90cd11c4u);
  EXPECT_EQ(KWinShortId("{1B2DD90C-D11C-4636-8817-BE9317D47829}"), 0x1b2dd90cd11c4u);
  EXPECT_LT(KWinShortId("{ffffffff-ffff-ffff-ffff-ffffffffffff}"), uint64_t{1} << 52);
  EXPECT_EQ(KWinShortId("{1b2d}"), 0u);
  EXPECT_EQ(KWinShortId(""), 0u);
}

// A frame KWin gives at a scale is the one asked when its place and size are each less than one X
// pixel away: at 1.5 an odd logical size is no whole number of X pixels, and KWin's nearest is a
// third of a logical pixel off; a top between X pixels then puts the bottom a whole X pixel
// lower. The frames at 1.5 are those KWin 6.3 gave an xterm and an xlogo.
TEST(KWinWindows, AFrameWithinOneXPixelOfTheAskedOneIsIt) {
  struct Case {
    const char* label;
    TKWinFrame got;
    TRect asked;
    double scale;
    bool isAsked;
  };
  const Case cases[] = {
      {"1.5, 641x481 at a third of a pixel down: 962x722 X pixels",
       {472, 383.333333, 641.333333, 481.333333},
       {472, 383, 1113, 864},
       1.5,
       true},
      {"1.5, an xterm put back at 335x257",
       {472, 383.333333, 335.333333, 257.333333},
       {472, 383, 807, 640},
       1.5,
       true},
      {"1.5, the other nearest size of 641x481: 961x721",
       {472, 383.333333, 640.666667, 480.666667},
       {472, 383, 1113, 864},
       1.5,
       true},
      {"1.5, 640x480 exists: one X pixel wider is not it",
       {472, 383.333333, 640.666667, 480},
       {472, 383, 1112, 863},
       1.5,
       false},
      {"1.5, a place one X pixel right of 472",
       {472.666667, 383.333333, 640, 480},
       {472, 383, 1112, 863},
       1.5,
       false},
      {"1.5, a whole logical pixel lower", {472, 384, 640, 480}, {472, 383, 1112, 863}, 1.5, false},
      {"1.5, a terminal a cell smaller",
       {472, 383.333333, 632, 470},
       {472, 383, 1112, 863},
       1.5,
       false},
      {"2, exact", {100, 100, 641, 481}, {100, 100, 741, 581}, 2, true},
      {"2, half a logical pixel is one X pixel",
       {100, 100, 641.5, 481},
       {100, 100, 741, 581},
       2,
       false},
      {"1, KWin's arithmetic traces", {0, 0, 480.00000000000006, 640}, {0, 0, 480, 640}, 1, true},
      {"1, one pixel shorter", {0, 0, 480, 639}, {0, 0, 480, 640}, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KWinFrameIsAsked(c.got, c.asked, c.scale), c.isAsked) << c.label;
}

// Texts put into a script are string literals there, whatever they hold: a quote or a newline
// in them cannot end the literal and run as code.
TEST(KWinScriptText, OutsideTextStaysInsideItsLiteral) {
  const std::string js = KWinScript(KWinListBody(), ":1.42\"); evil(\"", "tok\nen");
  EXPECT_THAT(js, HasSubstr(R"(callDBus(":1.42\"); evil(\"", "/org/brelvane/KWinScript")"));
  EXPECT_THAT(js, HasSubstr(R"("tok\u000aen")"));
  EXPECT_THAT(js, Not(HasSubstr("tok\nen")));
  const std::string place = KWinPlaceBody("{u\"}", {10, 20, 650, 500}, true, "maximized", false);
  EXPECT_THAT(place, HasSubstr(R"(find("{u\"}"))"));
  EXPECT_THAT(place, HasSubstr("{x: 10, y: 20, width: 640, height: 480}"));
  EXPECT_THAT(place, HasSubstr("if (true)\n      whenMaximizeSet(false, frameStep);"));
  EXPECT_THAT(place, HasSubstr(R"(if ("maximized" == "maximized"))"));
  EXPECT_THAT(place, HasSubstr("if (false && !c.minimized)"));
}

}  // namespace
}  // namespace morvik
