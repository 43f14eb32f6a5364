// sway's IPC framing and the replies the window layer reads, on bytes and on trees captured
// from a real sway 1.7 (sway_trees/: a tiled foot, a tiled foot on a hidden workspace, a
// floating foot and a floating xterm through Xwayland; then the foot raised; then the tiled
// one fullscreen).
#include "platform/desktop/sway/swayipc.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvik {
namespace {

// Reads the captured file whole, in binary, from the directory named by SWAY_TREES_DIR. A missing
// file gives no bytes, and the parse of them then fails the test.
std::string ReadTree(const std::string& name) {
  std::ifstream in(std::string(SWAY_TREES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses EXPECT rather than ASSERT so that it can return a value. On failure it returns an empty
// tree, so the callers' ASSERT_TRUE(View(...)) checks stop the test.
TSwayTree ParseOrDie(const std::string& json) {
  std::string error;
  std::optional<TSwayTree> tree = ParseSwayTree(json, &error);
  EXPECT_TRUE(tree) << error;
  return tree ? *tree : TSwayTree{};
}

// Linear search by container id. It returns nullptr when the id is absent, and otherwise a pointer
// into t.views that lives as long as t.
const TSwayView* View(const TSwayTree& t, int64_t id) {
  for (const TSwayView& v : t.views)
    if (v.id == id) return &v;
  return nullptr;
}

// The header is 14 bytes (magic 6, length 4, type 4). Pieces of 1 and 5 split it; pieces of 14 cut
// across frame boundaries once the first 7-byte payload has passed. Next() is drained after every
// Feed, so each frame must come out as soon as its last byte arrives.
TEST(SwayFrames, SplitsFramesFedInAnyPieces) {
  const std::string stream = EncodeSwayMessage(kSwayGetTree, "{\"a\":1}") +
                             EncodeSwayMessage(kSwayWindowEvent, "") +
                             EncodeSwayMessage(kSwayRunCommand, "[{\"success\":true}]");
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{14}, stream.size()}) {
    TSwayFrameReader r;
    std::vector<TSwayMessage> got;
    for (std::size_t i = 0; i < stream.size(); i += piece) {
      r.Feed(std::string_view(stream).substr(i, piece));
      while (auto m = r.Next()) got.push_back(*m);
    }
    ASSERT_EQ(got.size(), 3u) << "pieces of " << piece;
    EXPECT_EQ(got[0].type, kSwayGetTree);
    EXPECT_EQ(got[0].payload, "{\"a\":1}");
    EXPECT_EQ(got[1].type, kSwayWindowEvent);
    EXPECT_EQ(got[1].payload, "");
    EXPECT_EQ(got[2].payload, "[{\"success\":true}]");
    EXPECT_FALSE(r.Failed());
    // Pending() of 0 means no bytes are left over after the three frames.
    EXPECT_EQ(r.Pending(), 0u);
  }
}

// The frame holds the magic, then the payload length at offset 6 and the type at offset 10, both
// read here in host byte order; GET_TREE's type is 4.
TEST(SwayFrames, HeaderLayout) {
  const std::string f = EncodeSwayMessage(kSwayGetTree, "xy");
  ASSERT_EQ(f.size(), kSwayHeaderSize + 2);
  EXPECT_EQ(f.substr(0, 6), "i3-ipc");
  uint32_t length = 0, type = 0;
  std::memcpy(&length, f.data() + 6, 4);
  std::memcpy(&type, f.data() + 10, 4);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(type, 4u);
}

TEST(SwayFrames, BrokenStreamsFailForGood) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // A valid empty GET_TREE frame whose length field is rewritten to 1000, one over the reader's
  // cap of 999, so only the size check can reject it.
  std::string huge = EncodeSwayMessage(kSwayGetTree, "");
  const uint32_t big = 1000;
  std::memcpy(huge.data() + 6, &big, 4);
  const std::vector<Case> cases = {
      {"bad magic", "i4-ipc" + std::string(8, '\0')},
      {"bad start of magic", "x"},
      {"payload over the cap", huge},
  };
  // The single byte "x" already fails, so the magic is checked byte by byte as it arrives rather
  // than after a whole header.
  for (const Case& c : cases) {
    TSwayFrameReader r(/*maxPayload=*/999);
    r.Feed(c.bytes);
    EXPECT_FALSE(r.Next()) << c.name;
    EXPECT_TRUE(r.Failed()) << c.name;
    // On failure the buffer is dropped, and the valid frame fed next still yields nothing.
    EXPECT_EQ(r.Pending(), 0u) << c.name;
    r.Feed(EncodeSwayMessage(kSwayGetTree, ""));
    EXPECT_FALSE(r.Next()) << c.name << ": a failed stream stays failed";
  }
  TSwayFrameReader unfinished;
  // 15 bytes is the header plus one of the three payload bytes: incomplete but not broken, so
  // every byte is kept and no frame is given.
  unfinished.Feed(EncodeSwayMessage(kSwayGetTree, "abc").substr(0, 15));
  EXPECT_FALSE(unfinished.Next());
  EXPECT_FALSE(unfinished.Failed());
  EXPECT_EQ(unfinished.Pending(), 15u);
}

TEST(SwayTree, ReadsViewsWithOuterRectanglesAndStates) {
  const TSwayTree t = ParseOrDie(ReadTree("floating_xterm_on_top.json"));
  EXPECT_EQ(t.root, (TRect{0, 0, 1280, 1024}));
  ASSERT_EQ(t.views.size(), 4u);
  const TSwayView* tiled = View(t, 8);
  ASSERT_TRUE(tiled);
  // rect starts below the 25 px title bar: the outer rectangle takes it in.
  EXPECT_EQ(tiled->outer, (TRect{0, 0, 1280, 1024}));
  EXPECT_FALSE(tiled->floating);
  EXPECT_TRUE(tiled->visible);
  EXPECT_EQ(tiled->appId, "other");
  // A native Wayland view has no X window, so xwindow is 0; the Xwayland xterm below carries its X
  // id.
  EXPECT_EQ(tiled->xwindow, 0u);
  const TSwayView* xterm = View(t, 6);
  ASSERT_TRUE(xterm);
  EXPECT_EQ(xterm->outer, (TRect{300, 200, 940, 680}));
  EXPECT_TRUE(xterm->floating);
  EXPECT_TRUE(xterm->focused);
  EXPECT_EQ(xterm->xwindow, 4194316u);
  EXPECT_EQ(xterm->appId, "XTerm");
  EXPECT_GT(xterm->pid, 0);
  // View 7 sits on a workspace that is not shown, so it is not visible.
  const TSwayView* hidden = View(t, 7);
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->visible);
  const TSwayTree fs = ParseOrDie(ReadTree("tiled_fullscreen.json"));
  ASSERT_TRUE(View(fs, 8));
  EXPECT_TRUE(View(fs, 8)->fullscreen);
  EXPECT_EQ(View(fs, 8)->outer, (TRect{0, 0, 1280, 1024}));
}

// 940 is 300 + 640, the xterm's right edge, and 1280 is the root's width: right edges are
// exclusive. Floating views are checked in raise order above tiled ones, and a fullscreen view
// hides them all. An id of 0 stands for no view.
TEST(SwayTree, WindowAtAPoint) {
  const TSwayTree xtermTop = ParseOrDie(ReadTree("floating_xterm_on_top.json"));
  const TSwayTree footTop = ParseOrDie(ReadTree("floating_foot_on_top.json"));
  const TSwayTree fullscreen = ParseOrDie(ReadTree("tiled_fullscreen.json"));
  struct Case {
    const char* name;
    const TSwayTree* tree;
    TPoint point;
    int64_t id;  // 0: none
  };
  const std::vector<Case> cases = {
      {"overlap, xterm raised last", &xtermTop, {400, 300}, 6},
      {"overlap, foot raised last", &footTop, {400, 300}, 5},
      {"foot's title bar", &xtermTop, {200, 95}, 5},
      {"xterm only", &xtermTop, {900, 600}, 6},
      {"just right of the xterm: the tile", &xtermTop, {940, 600}, 8},
      {"tiled under no floating", &xtermTop, {50, 900}, 8},
      {"fullscreen hides the floating ones", &fullscreen, {400, 300}, 8},
      {"outside every output", &xtermTop, {1280, 10}, 0},
      {"left of the screen", &xtermTop, {-1, 10}, 0},
  };
  for (const Case& c : cases) {
    const TSwayView* v = SwayViewAt(*c.tree, c.point);
    EXPECT_EQ(v ? v->id : 0, c.id) << c.name;
  }
}

TEST(SwayTree, RejectsWhatSwayDoesNotSend) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{"},
      {"a list", "[]"},
      {"no root type", R"({"id":1,"rect":{"x":0,"y":0,"width":1,"height":1}})"},
      {"root without rect", R"({"id":1,"type":"root"})"},
      {"fractional coordinate",
       R"({"id":1,"type":"root","rect":{"x":0.5,"y":0,"width":1,"height":1}})"},
      {"negative width", R"({"id":1,"type":"root","rect":{"x":0,"y":0,"width":-1,"height":1}})"},
      {"nodes not a list",
       R"({"id":1,"type":"root","rect":{"x":0,"y":0,"width":1,"height":1},"nodes":{}})"},
      {"view without deco_rect",
       R"({"id":1,"type":"root","rect":{"x":0,"y":0,"width":1,"height":1},"nodes":[
          {"id":2,"type":"con","shell":"xdg_shell","rect":{"x":0,"y":0,"width":1,"height":1},
           "fullscreen_mode":0,"focused":true,"visible":true}]})"},
      {"X window id out of range",
       R"({"id":1,"type":"root","rect":{"x":0,"y":0,"width":1,"height":1},"nodes":[
          {"id":2,"type":"con","shell":"xwayland","window":4294967296,
           "rect":{"x":0,"y":0,"width":1,"height":1},"deco_rect":{"x":0,"y":0,"width":0,
           "height":0},"fullscreen_mode":0,"focused":true,"visible":true}]})"},
  };
  for (const auto& [name, json] : cases) {
    std::string error;
    // Each rejection must also give a non-empty error, not just an empty result.
    EXPECT_FALSE(ParseSwayTree(json, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  std::string deep = R"({"id":1,"type":"root","rect":{"x":0,"y":0,"width":1,"height":1})";
  std::string open, close;
  for (int i = 0; i < 300; ++i) {
    open += R"(,"nodes":[{"id":2,"type":"con","rect":{"x":0,"y":0,"width":1,"height":1})";
    close += "}]";
  }
  // The root object's closing brace is cut off so that the first "nodes" key lands inside it. The
  // 300 "[{" are closed by 300 "}]", and then the root's brace is put back.
  deep = deep.substr(0, deep.size() - 1) + open + close + "}";
  std::string error;
  EXPECT_FALSE(ParseSwayTree(deep, &error)) << "nested 300 deep";
}

TEST(SwayReplies, CommandResultsAndEvents) {
  std::string error;
  // A command reply succeeds only when every entry has success true. The first failing entry's
  // error text is handed back, and an empty list or an entry without success fails.
  EXPECT_TRUE(ParseSwayCommandReply(R"([{"success":true},{"success":true}])", &error));
  EXPECT_FALSE(ParseSwayCommandReply(
      R"([{"success":true},{"success":false,"parse_error":false,"error":"No matching node."}])",
      &error));
  EXPECT_EQ(error, "No matching node.");
  EXPECT_FALSE(ParseSwayCommandReply("[]", &error));
  EXPECT_FALSE(ParseSwayCommandReply(R"([{"ok":true}])", &error));
  EXPECT_TRUE(ParseSwaySuccess(R"({"success": true})"));
  EXPECT_FALSE(ParseSwaySuccess(R"({"success": false})"));
  EXPECT_FALSE(ParseSwaySuccess(R"([true])"));
  // A window event needs a container holding a numeric id; a string id or no container is refused.
  const auto e = ParseSwayWindowEvent(R"({"change":"focus","container":{"id":12,"type":"con"}})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->change, "focus");
  EXPECT_EQ(e->id, 12);
  EXPECT_FALSE(ParseSwayWindowEvent(R"({"change":"focus"})"));
  EXPECT_FALSE(ParseSwayWindowEvent(R"({"change":"focus","container":{"id":"12"}})"));
  // The criteria end with a space, so a command can follow them directly.
  EXPECT_EQ(SwayCriteria(5), "[con_id=5] ");
}

}  // namespace
}  // namespace morvik
