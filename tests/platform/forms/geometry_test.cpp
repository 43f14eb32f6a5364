// The geometry model fed the event sequences that window managers and displays give: each row
// is one trace, from the program's first request to what the settings would store. The traces
// are those seen under openbox, xfwm4, i3, KWin, Mutter, sway's Xwayland and a bare X server,
// and those of windows whose manager or display goes away.
#include "platform/forms/geometry.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvik {

// Prints a rectangle as WIDTHxHEIGHT+X+Y so a failed EXPECT_EQ on rectangles shows readable
// values; it sits in namespace morvik so argument-dependent lookup finds it for TPixRect.
std::ostream& operator<<(std::ostream& os, const TPixRect& r) {
  return os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

namespace {

// One event of a trace, and what the model must answer to it (when the row says).
struct Step {
  // Label pushed with SCOPED_TRACE, so a failure names the event inside its trace.
  std::string what;
  // Sends the event to the model and returns its answer; steps that only drive the model return an
  // empty answer.
  std::function<TGeometryAnswer(TFormGeometry&)> run;
  // When empty, this step's answer is not compared, though the model's Check still runs after it.
  std::optional<TGeometryAnswer> want;
};

// Margins are left, top, right, bottom: openbox's 1+1 and 20+5 turn a 678x53 client into the
// 680x78 outer rectangle the openbox traces store.
constexpr TPixMargins kOpenbox{1, 20, 1, 5};
constexpr TPixMargins kXfwm{5, 27, 5, 5};
constexpr TPixMargins kI3{2, 22, 2, 2};
// All zero: a frame that draws nothing, as KWin without decorations and xfwm4 framing again report
// it.
constexpr TPixMargins kNone{};
// Mutter's frame under Xwayland with GNOME's own scaling, at the scale 1 and 2: its frame window
// is larger than the frame by its shadows and invisible borders (_GTK_FRAME_EXTENTS on it).
constexpr TPixMargins kMutter1{0, 37, 0, 0}, kMutterWindow1{61, 92, 61, 67};
// The frame windows are far larger than the frames; the scale-2 trace shows these shadows must not
// be subtracted from the stored outer rectangle.
constexpr TPixMargins kMutter2{0, 38, 0, 0}, kMutterWindow2{62, 94, 62, 68};
// Reparented into a frame window with shadows whose extents say `extents`.
TFrameReading InMutterFrame(TPixMargins extents, TPixMargins window) {
  // With a shadowed ancestor, the FrameOf rows show that empty extents leave the frame unknown and
  // given extents are taken, never the frame window's size.
  return {.reparented = true, .extents = extents, .tree = window, .ancestorHasShadow = true};
}

// Margins default to zero, which is what the Unknown and NoManager frames carry in these traces.
TFrame Said(TFrameSource source, TPixMargins m = {}) {
  return {m, source};
}

// Only sets the client size; its answer is never checked.
Step ClientSize(int w, int h) {
  return {"client size " + std::to_string(w) + "x" + std::to_string(h),
          [=](TFormGeometry& g) {
            g.SetClientSize(w, h);
            return TGeometryAnswer{};
          },
          std::nullopt};
}
// The outer rectangle is given before Show, so the model places the window before it appears.
Step Place(TPixRect r) {
  return {"place",
          [=](TFormGeometry& g) {
            g.Place(r);
            g.Show();
            return TGeometryAnswer{};
          },
          std::nullopt};
}
// Centres in the given area, then shows; with no frame known yet the client itself is centred,
// 678x53 on 1700x1300 giving 511,623.
Step Centre(TPixRect area) {
  return {"centre",
          [=](TFormGeometry& g) {
            g.CentreIn(area);
            g.Show();
            return TGeometryAnswer{};
          },
          std::nullopt};
}
// The frame heard of before the window shows (the manager answered the extents request).
Step Predicted(TPixMargins m, std::optional<TGeometryAnswer> want = std::nullopt) {
  // A Predicted frame given before the window is mapped; its answer is compared only when want is
  // given, as in the first openbox trace, where it is Apply.
  return {"predicted",
          [=](TFormGeometry& g) { return g.FrameNews(Said(TFrameSource::Predicted, m), false); },
          want};
}
// Everything the display says about the shown window. client: where its client area is;
// nullopt: where the model asked for it.
Step News(std::string what, TFrame frame, bool mapped, std::optional<TPixRect> client,
          std::optional<TGeometryAnswer> want = std::nullopt, bool normal = true) {
  // value_or runs when the step runs, so a nullopt client reports the model's current Client(),
  // the place it asked for, as from a manager that obeyed.
  return {std::move(what),
          [=](TFormGeometry& g) {
            return g.News({frame, normal, mapped, client.value_or(g.Client())});
          },
          want};
}
// The same, with the frame as the adapter reads it from the X server.
Step Read(std::string what, TFrameReading reading, bool mapped, std::optional<TPixRect> client,
          std::optional<TGeometryAnswer> want = std::nullopt) {
  // FrameOf runs first, so these steps check the reading rules and the model together.
  return News(std::move(what), FrameOf(reading), mapped, client, want);
}
Step Gone() {
  return {"display gone",
          [](TFormGeometry& g) {
            // From here on the model must ignore news: the trace's next step sends an empty frame
            // and a 1x1 client and expects nothing asked and the earlier outer rectangle kept.
            g.DisplayGone();
            return TGeometryAnswer{};
          },
          std::nullopt};
}

// Expected when a frame changes the limits and the model applies its client rectangle itself.
TGeometryAnswer Apply() {
  return {.limitsChanged = true, .applyClient = true, .askManager = std::nullopt};
}
// Expected when the model asks the manager to put the client at the given rectangle.
TGeometryAnswer Ask(TPixRect client) {
  return {.limitsChanged = false, .applyClient = false, .askManager = client};
}
// No limits changed, nothing applied, nothing asked.
const TGeometryAnswer kNothing{};

// The steps in order, the outer rectangle Stored() must give at the end, and what Placing() must
// give; only the unmapped trace sets placing.
struct Trace {
  const char* name;
  std::vector<Step> steps;
  TPixRect stored;
  bool placing = false;
};

TEST(GeometryModel, TracesOfManagersAndDisplays) {
  // Centring uses this one monitor: an openbox outer 680x78 goes to (1700-680)/2 = 510 and
  // (1300-78)/2 = 611, its client to 511,631; an unframed 678x53 client goes to 511 and 1247/2 =
  // 623 by integer division.
  const TPixRect screen{0, 0, 1700, 1300};
  // Worked numbers: when openbox's frame arrives only once framed, the client at 511,635 is asked
  // to 511,631 so the outer 510,611 stays centred; KWin's late 39-pixel title makes a 678x92
  // outer, centred at y 604 with its client asked to 643; i3's tile client 2,22,846,1276 widens by
  // 2+2 and 22+2 to the stored 0,0,850,1300; the scale-2 Mutter client 602,946,1356,144 is asked
  // down 38 pixels to 602,984,1356,106.
  const Trace traces[] = {
      {"openbox first start: centred with the frame it predicted, framed where asked",
       {ClientSize(678, 53), Predicted(kOpenbox, Apply()), Centre(screen),
        News("framed, mapped", Said(TFrameSource::Reported, kOpenbox), true, std::nullopt,
             kNothing)},
       {510, 611, 680, 78}},
      {"openbox first start, frame heard of only once framed: grows around the centre",
       {ClientSize(678, 53), Centre(screen),
        News("framed", Said(TFrameSource::Reported, kOpenbox), false, TPixRect{511, 623, 678, 53},
             Apply()),
        News("mapped", Said(TFrameSource::Reported, kOpenbox), true, TPixRect{511, 635, 678, 53},
             Ask({511, 631, 678, 53})),
        News("where asked", Said(TFrameSource::Reported, kOpenbox), true, std::nullopt)},
       {510, 611, 680, 78}},
      {"openbox pushes a stored place back onto the screen once, then takes it",
       {Predicted(kOpenbox), Place({1650, 1250, 680, 78}),
        News("pushed", Said(TFrameSource::Reported, kOpenbox), true, TPixRect{1020, 1217, 678, 53},
             Ask({1651, 1270, 678, 53})),
        News("back", Said(TFrameSource::Reported, kOpenbox), true, std::nullopt, kNothing)},
       {1650, 1250, 680, 78}},
      {"xfwm4 frames twice before the map and empties the extents while framing again",
       {ClientSize(300, 200), Place({100, 100, 310, 232}),
        News("first frame", Said(TFrameSource::Reported, kXfwm), false, TPixRect{0, 0, 310, 232},
             Apply()),
        News("framing again", Said(TFrameSource::Reported, kNone), false, TPixRect{0, 0, 300, 200},
             kNothing),
        News("mapped", Said(TFrameSource::Reported, kXfwm), true, std::nullopt, kNothing)},
       {100, 100, 310, 232}},
      {"i3 keeps the window in its tile: asked three times, then its word stands",
       {Predicted(kNone), Place({100, 100, 400, 300}),
        News("tiled 1", Said(TFrameSource::Reported, kI3), true, TPixRect{2, 22, 846, 1276}),
        News("tiled 2", Said(TFrameSource::Reported, kI3), true, TPixRect{2, 22, 846, 1276},
             Ask({102, 122, 396, 276})),
        News("tiled 3", Said(TFrameSource::Reported, kI3), true, TPixRect{2, 22, 846, 1276}),
        News("tiled 4", Said(TFrameSource::Reported, kI3), true, TPixRect{2, 22, 846, 1276},
             kNothing)},
       {0, 0, 850, 1300}},
      {"KWin without decorations: an empty frame drawn is a frame",
       {ClientSize(678, 53), Predicted(kNone), Place({40, 50, 678, 53}),
        News("mapped", Said(TFrameSource::Reported, kNone), true, std::nullopt, kNothing),
        News("moved by the user", Said(TFrameSource::Reported, kNone), true,
             TPixRect{240, 250, 678, 53})},
       {240, 250, 678, 53}},
      {"Mutter changes the frame once the place is confirmed: the outer rectangle stays",
       {ClientSize(678, 53), Predicted({0, 37, 0, 0}), Place({300, 200, 678, 90}),
        News("mapped", Said(TFrameSource::Reported, {0, 37, 0, 0}), true, std::nullopt, kNothing),
        News("new frame", Said(TFrameSource::Reported, {1, 38, 1, 1}), true,
             TPixRect{300, 237, 678, 53}, Apply()),
        News("client given", Said(TFrameSource::Reported, {1, 38, 1, 1}), true, std::nullopt,
             kNothing)},
       {300, 200, 678, 90}},
      {"i3 draws another frame as the window is moved: the move is the user's",
       {Predicted(kNone), Place({100, 100, 400, 300}),
        News("framed", Said(TFrameSource::Reported, kI3), true, TPixRect{102, 122, 396, 276}),
        News("moved, new frame", Said(TFrameSource::Reported, {1, 20, 1, 1}), true,
             TPixRect{149, 100, 396, 276},
             TGeometryAnswer{
                 .limitsChanged = true, .applyClient = false, .askManager = std::nullopt}),
        News("read again", Said(TFrameSource::Reported, {1, 20, 1, 1}), true,
             TPixRect{149, 100, 396, 276})},
       {148, 80, 398, 297}},
      {"KWin's Xwayland maps before it reports the frame: the late frame centres it again",
       {ClientSize(678, 53), Centre(screen),
        News("mapped, no frame yet", Said(TFrameSource::Unknown), true, std::nullopt, kNothing),
        News("frame drawn where the client was", Said(TFrameSource::Reported, {0, 39, 0, 0}), true,
             TPixRect{511, 662, 678, 53}, Apply()),
        News("not there yet", Said(TFrameSource::Reported, {0, 39, 0, 0}), true,
             TPixRect{511, 662, 678, 53}, Ask({511, 643, 678, 53})),
        News("where asked", Said(TFrameSource::Reported, {0, 39, 0, 0}), true, std::nullopt,
             kNothing)},
       {511, 604, 678, 92}},
      {"GNOME 48: reparented with empty extents into a frame window with shadows, then the "
       "extents, the manager slow to move it: centred with the frame it drew",
       {ClientSize(678, 53), Predicted(kNone), Centre(screen),
        Read("mapped in the frame window", InMutterFrame(kNone, kMutterWindow1), true,
             TPixRect{511, 623, 678, 53}, kNothing),
        Read("the extents", InMutterFrame(kMutter1, kMutterWindow1), true,
             TPixRect{511, 623, 678, 53}, Apply()),
        Read("not moved yet", InMutterFrame(kMutter1, kMutterWindow1), true,
             TPixRect{511, 623, 678, 53}, Ask({511, 642, 678, 53})),
        Read("still not moved", InMutterFrame(kMutter1, kMutterWindow1), true,
             TPixRect{511, 623, 678, 53}, Ask({511, 642, 678, 53})),
        Read("where asked", InMutterFrame(kMutter1, kMutterWindow1), true, std::nullopt, kNothing)},
       {511, 605, 678, 90}},
      {"GNOME 48 at 2, a restart: the stored outer rectangle is not shrunk by the frame window's "
       "shadows",
       {ClientSize(678, 53), Predicted(kNone), Place({602, 946, 1356, 144}),
        Read("mapped in the frame window", InMutterFrame(kNone, kMutterWindow2), true,
             TPixRect{602, 946, 1356, 144}, kNothing),
        Read("the extents", InMutterFrame(kMutter2, kMutterWindow2), true,
             TPixRect{602, 946, 1356, 144}, Apply()),
        Read("not resized yet", InMutterFrame(kMutter2, kMutterWindow2), true,
             TPixRect{602, 946, 1356, 144}, Ask({602, 984, 1356, 106})),
        Read("still not resized", InMutterFrame(kMutter2, kMutterWindow2), true,
             TPixRect{602, 946, 1356, 144}, Ask({602, 984, 1356, 106})),
        Read("where asked", InMutterFrame(kMutter2, kMutterWindow2), true, std::nullopt, kNothing)},
       {602, 946, 1356, 144}},
      {"sway's Xwayland: mapped, never reparented, no extents: framed with nothing, moves kept",
       {ClientSize(678, 53), Place({500, 400, 678, 53}),
        News("mapped", Said(TFrameSource::Unknown), true, std::nullopt, kNothing),
        News("floated and moved", Said(TFrameSource::Unknown), true, TPixRect{80, 90, 678, 53})},
       {80, 90, 678, 53}},
      {"no manager from the start: nothing drawn, the outer rectangle is the client",
       {ClientSize(678, 53), Predicted(kNone), Centre(screen),
        News("mapped", Said(TFrameSource::NoManager), true, std::nullopt, kNothing)},
       {511, 623, 678, 53}},
      {"the manager leaves: the last frame it drew stays in what is stored",
       {Predicted(kOpenbox), Place({200, 100, 680, 78}),
        News("mapped", Said(TFrameSource::Reported, kOpenbox), true, std::nullopt),
        News("manager gone", Said(TFrameSource::NoManager), true, TPixRect{201, 120, 678, 53},
             kNothing)},
       {200, 100, 680, 78}},
      {"openbox leaves and puts the client where its frame was: the place stays, moves followed",
       {Predicted(kOpenbox), Place({200, 100, 680, 78}),
        News("mapped", Said(TFrameSource::Reported, kOpenbox), true, std::nullopt),
        News("manager gone", Said(TFrameSource::NoManager), true, TPixRect{200, 100, 678, 53},
             kNothing),
        News("still", Said(TFrameSource::NoManager), true, TPixRect{200, 100, 678, 53}),
        News("moved", Said(TFrameSource::NoManager), true, TPixRect{300, 200, 678, 53})},
       {300, 200, 680, 78}},
      {"maximised: the normal rectangle stays",
       {Predicted(kOpenbox), Place({200, 100, 680, 78}),
        News("mapped", Said(TFrameSource::Reported, kOpenbox), true, std::nullopt),
        News("maximised", Said(TFrameSource::Reported, {0, 19, 0, 0}), true,
             TPixRect{0, 19, 1700, 1281},
             TGeometryAnswer{
                 .limitsChanged = true, .applyClient = false, .askManager = std::nullopt},
             false),
        News("still maximised", Said(TFrameSource::Reported, {0, 19, 0, 0}), true,
             TPixRect{0, 19, 1700, 1281}, kNothing, false)},
       {200, 100, 680, 78}},
      {"the display goes after a move: what was reconciled last is stored, nothing is asked",
       {Predicted(kOpenbox), Place({200, 100, 680, 78}),
        News("mapped", Said(TFrameSource::Reported, kOpenbox), true, std::nullopt),
        News("moved", Said(TFrameSource::Reported, kOpenbox), true, TPixRect{61, 70, 678, 53}),
        Gone(),
        News("after", Said(TFrameSource::Reported, kNone), true, TPixRect{0, 0, 1, 1}, kNothing)},
       {60, 50, 680, 78}},
      {"not mapped yet: still on its way",
       {Place({10, 10, 100, 100}), News("unmapped yet", Said(TFrameSource::Unknown), false,
                                        TPixRect{0, 0, 100, 100}, kNothing)},
       {10, 10, 100, 100},
       true},
  };
  // Each trace starts from a fresh model with one primary monitor, so no state passes between
  // traces.
  for (const Trace& t : traces) {
    SCOPED_TRACE(t.name);
    TFormGeometry g;
    g.MonitorsChanged({{screen, true}});
    for (const Step& s : t.steps) {
      // Stacks the step's label on the trace's name in failure output.
      SCOPED_TRACE(s.what);
      const TGeometryAnswer answer = s.run(g);
      if (s.want) {
        EXPECT_EQ(answer.limitsChanged, s.want->limitsChanged);
        EXPECT_EQ(answer.applyClient, s.want->applyClient);
        // An absent askManager is compared as a default TPixRect on both sides, so an absent
        // request and a default rectangle are not told apart here.
        EXPECT_EQ(answer.askManager.value_or(TPixRect{}), s.want->askManager.value_or(TPixRect{}));
      }
      std::string why;
      // The model's invariants must hold after every step, whether or not its answer is compared;
      // why carries the model's explanation into the failure message.
      EXPECT_TRUE(g.Check(&why)) << why;
    }
    // Stored is the outer rectangle: in the i3 move the client 149,100,396,276 with the frame
    // 1,20,1,1 gives 148,80,398,297, and after the display goes the last client 61,70 with
    // openbox's frame gives 60,50.
    EXPECT_EQ(g.Stored(), t.stored);
    // Of these traces only the one never mapped expects Placing() to be true.
    EXPECT_EQ(g.Placing(), t.placing);
  }
}

// Checks FrameOf, which turns what the adapter reads from the X server into a frame and its
// source.
TEST(GeometryModel, TheFrameAReadingTells) {
  struct Row {
    const char* name;
    TFrameReading reading;
    TFrame want;
  };
  // The rows show the rules: extents without reparenting are a prediction; once reparented,
  // non-empty extents are taken, otherwise the frame window's margins, and empty extents with an
  // empty frame window give an empty reported frame; under a shadowed ancestor the frame window is
  // not used, so empty extents give the default TFrame.
  const Row rows[] = {
      {"not reparented, nothing said", {}, {}},
      {"not reparented, extents said: what it will draw",
       {false, kOpenbox, std::nullopt, false},
       Said(TFrameSource::Predicted, kOpenbox)},
      {"reparented with extents",
       {true, kOpenbox, kOpenbox, false},
       Said(TFrameSource::Reported, kOpenbox)},
      {"i3: reparented, no extents: the frame window",
       {true, std::nullopt, kI3, false},
       Said(TFrameSource::Reported, kI3)},
      {"xfwm4 framing again: stale empty extents, the frame window",
       {true, kNone, kXfwm, false},
       Said(TFrameSource::Reported, kXfwm)},
      {"KWin without decorations: empty extents, no frame window size",
       {true, kNone, {}, false},
       Said(TFrameSource::Reported, kNone)},
      {"Mutter before its extents: its frame window has shadows, nothing known",
       InMutterFrame(kNone, kMutterWindow1),
       {}},
      {"Mutter with its extents", InMutterFrame(kMutter1, kMutterWindow1),
       Said(TFrameSource::Reported, kMutter1)},
  };
  // The failure message names the row.
  for (const Row& r : rows) EXPECT_EQ(FrameOf(r.reading), r.want) << r.name;
}

// After ForgetFrame and a new predicted frame, what was given last stays: a client size stays the
// client size, a placed outer rectangle the outer one.
TEST(GeometryModel, AStyleChangeKeepsTheSizeGivenLast) {
  TFormGeometry designed;
  designed.SetClientSize(261, 89);
  designed.FrameNews(Said(TFrameSource::Predicted, kOpenbox), false);
  // Drops the known frame, as a style change does.
  designed.ForgetFrame();
  EXPECT_EQ(designed.Client().width, 261);
  designed.FrameNews(Said(TFrameSource::Predicted, kXfwm), false);
  // xfwm4's margins differ from openbox's, yet the client width stays 261.
  EXPECT_EQ(designed.Client().width, 261) << "a client size stays the client's";

  TFormGeometry stored;
  stored.FrameNews(Said(TFrameSource::Predicted, kOpenbox), false);
  stored.Place({10, 10, 500, 400});
  stored.ForgetFrame();
  stored.FrameNews(Said(TFrameSource::Predicted, kXfwm), false);
  // The outer 10,10,500,400 stays though the new frame is xfwm4's.
  EXPECT_EQ(stored.Outer(), (TPixRect{10, 10, 500, 400})) << "an outer size stays the outer one";
}

// Two monitors: A 1920x1080 primary at 0,0 and B 1280x1024 to its right.
TEST(GeometryModel, RestoredOnTheMonitorItWasOn) {
  // Each monitor pairs its rectangle with whether it is primary; B spans x 1920 to 3200.
  const TMonitor a{{0, 0, 1920, 1080}, true}, b{{1920, 0, 1280, 1024}, false};
  // The changed B: 1024x768 at B's origin, so it spans x 1920 to 2944.
  const TMonitor bBigger{{1920, 0, 1024, 768}, false};
  // The current rectangle for every row that stores something.
  const TPixRect designed{0, 0, 680, 78};
  struct Row {
    const char* name;
    std::vector<TMonitor> monitors;
    TStoredPlace stored;
    TPixRect want;
  };
  // Worked numbers: near the edge, 3190 becomes 3180 so 20 pixels stay on B before its 3200 edge;
  // on the changed B the window is pushed wholly on, 1920+1024-680 = 2264; with B gone, onto A at
  // 1920-680 = 1240; on one 1024-wide screen a stored 1600x1200 resolution turns 1400 into
  // 1024-400 = 624, while the same resolution keeps 1010 at 1004, again 20 pixels on; openbox's
  // 20+5 margins leave a height of 3 no client.
  const Row rows[] = {
      {"closed on B, back on B", {a, b}, {2400, 300, 680, 78, "1280x1024"}, {2400, 300, 680, 78}},
      {"on B near its right edge, same size: 20 pixels stay on it",
       {a, b},
       {3190, 300, 680, 78, "1280x1024"},
       {3180, 300, 680, 78}},
      {"B now has another size: wholly on B",
       {a, bBigger},
       {2400, 300, 680, 78, "1280x1024"},
       {2264, 300, 680, 78}},
      {"B removed: wholly on A", {a}, {2400, 300, 680, 78, "1280x1024"}, {1240, 300, 680, 78}},
      {"one screen, same size, beyond its edge (the design's example)",
       {{{0, 0, 1024, 768}, true}},
       {1010, 10, 400, 78, "1024x768"},
       {1004, 10, 400, 78}},
      {"one screen, stored at 1600x1200 (the design's example)",
       {{{0, 0, 1024, 768}, true}},
       {1400, 10, 400, 78, "1600x1200"},
       {624, 10, 400, 78}},
      {"left -5 becomes the monitor's edge",
       {a, b},
       {-5, 10, 680, 78, "1920x1080"},
       {0, 10, 680, 78}},
      {"left not stored keeps the designed one",
       {a, b},
       {std::nullopt, 10, 680, 78, "1920x1080"},
       {0, 10, 680, 78}},
      {"a height of 3 leaves no client in the frame: the designed one",
       {a},
       {10, 10, 680, 3, "1920x1080"},
       {10, 10, 680, 78}},
      {"nothing stored, the design beyond the primary: pulled onto it",
       {a, b},
       {},
       {1240, 1002, 680, 78}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Only the row with nothing stored uses a current rectangle past A's corner, 1500,1050,680,78,
    // which is pulled to 1920-680 = 1240 and 1080-78 = 1002.
    const TPixRect current = r.stored.Empty() ? TPixRect{1500, 1050, 680, 78} : designed;
    // kOpenbox is the frame assumed, which is why a stored height of 3 counts as leaving no
    // client.
    EXPECT_EQ(PlaceRestored(r.stored, current, kOpenbox, r.monitors), r.want);
  }
}

// The monitor chosen holds the larger part of the rectangle; a rectangle on no monitor gives the
// primary.
TEST(GeometryModel, ScreenResIsTheMonitorTheWindowIsMostlyOn) {
  TFormGeometry g;
  g.MonitorsChanged({{{0, 0, 1920, 1080}, true}, {{1920, 0, 1280, 1024}, false}});
  EXPECT_EQ(ResolutionText(g.MonitorOf({2400, 300, 680, 78})), "1280x1024");
  // x 1800 to 2480 lies 120 pixels on A and 360 on B, so B.
  EXPECT_EQ(ResolutionText(g.MonitorOf({1800, 300, 680, 78})), "1280x1024");
  // x 1500 to 2180 lies 420 pixels on A and 260 on B, so A.
  EXPECT_EQ(ResolutionText(g.MonitorOf({1500, 300, 680, 78})), "1920x1080");
  EXPECT_EQ(ResolutionText(g.MonitorOf({9000, 9000, 680, 78})), "1920x1080") << "on none";
}

}  // namespace
}  // namespace morvik
