// A form's geometry as one state machine without I/O: fed what the display says about the
// window, and what the program asks of it, it answers what to give the toolkit, what to ask the
// window manager and what to store. The X11 adapter around it (form_geometry.cpp, x11native.cpp)
// only reads the display, feeds the events in and carries the answers out.
//
//   TFormGeometry g;
//   g.SetClientSize(678, 53);                       // the design: a client size
//   g.FrameNews({{1, 20, 1, 5}, TFrameSource::Reported});  // the manager framed it
//   TPixRect stored = g.Stored();                   // outer rectangle, frame included
//
// Every rectangle and frame is in device pixels (the X server's): the scale only turns the
// design's sizes into device pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvik {

struct TPixRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t right() const { return x + width; }    // one past the last column
  int32_t bottom() const { return y + height; }  // one past the last row
  bool operator==(const TPixRect&) const = default;
};

// The sides of a frame around a client.
struct TPixMargins {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool isNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool operator==(const TPixMargins&) const = default;
};

// Where a form's idea of its window frame comes from:
// - Unknown: nobody has said yet;
// - Predicted: the window manager said what it will draw, before it drew it;
// - Reported: the manager drew it; empty when it maps the window without a frame of its own
//   (managers that do not reparent);
// - NoManager: no manager runs, so nothing is drawn.
enum class TFrameSource { Unknown, Predicted, Reported, NoManager };

struct TFrame {
  TPixMargins margins;
  TFrameSource source = TFrameSource::Unknown;
  bool operator==(const TFrame&) const = default;
};

struct TMonitor {
  TPixRect rect;
  bool primary = false;
  bool operator==(const TMonitor&) const = default;
};

// What the X server says of the frame around a window that a manager runs, read in one go by
// the adapter.
struct TFrameReading {
  bool reparented = false;             // the client is inside a window of the manager's
  std::optional<TPixMargins> extents;  // _NET_FRAME_EXTENTS, when the manager published them
  // The client's place in its top-level ancestor, and that ancestor's outer size.
  std::optional<TPixMargins> tree;
  // That ancestor says part of it lies outside the frame it draws (shadows, invisible resize
  // borders: _GTK_FRAME_EXTENTS), as Mutter's frames do.
  bool ancestorHasShadow = false;
};

// The frame a reading tells. Extents the manager published before it reparented the client are
// what it will draw (Predicted). Empty extents on a reparented client can be stale (a manager
// empties them when it lets a window go, and sets them only after framing it anew): the frame
// window tells then, unless it is larger than its frame, when nothing is known until the
// manager publishes the extents.
TFrame FrameOf(const TFrameReading& reading);

// What the display says about the window now, read in one go by the adapter.
struct TWindowNews {
  TFrame frame;         // as the manager has it now (Unknown when it said nothing)
  bool normal = true;   // neither maximised, full-screen nor minimised
  bool mapped = false;  // the manager has mapped it
  TPixRect client;      // where the client area is, as the X server has it
};

// The model's answer to news: what the adapter does next, in this order.
struct TGeometryAnswer {
  bool limitsChanged = false;          // the frame changed: outer limits give new client ones
  bool applyClient = false;            // give the toolkit Client()
  std::optional<TPixRect> askManager;  // ask the X server for this client rectangle again
  bool operator==(const TGeometryAnswer&) const = default;
};

class TFormGeometry {
 public:
  static constexpr int kPlacingRetries = 3;

  // --- what the program asks
  // The program places the window: an outer rectangle (a stored one, the design's Left/Top, a
  // centred one). The only way placing starts, but for Show().
  void Place(const TPixRect& outer);
  // A client size (the design's ClientWidth/ClientHeight, in device pixels): the outer size is
  // the client grown by the frame, now and when the frame is first heard of.
  void SetClientSize(int32_t width, int32_t height);
  // The outer rectangle centred in an area; it keeps its centre when the frame is heard of
  // later, until the window is in place.
  void CentreIn(const TPixRect& area);
  // The window is about to be mapped (shown, or re-created): it goes where Outer() says.
  void Show();
  // A new window style: the frame the manager will draw is not known any more.
  void ForgetFrame();
  // The client size the toolkit kept after Client() was applied (it keeps sizes within the
  // window's limits): the outer size is that size grown by the frame.
  void ClientKept(int32_t width, int32_t height);
  // The window's own limits for its client, for the size it is asked to have while placing.
  void SetClientLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight);

  // --- what the display says
  // The frame as read now; the answer says whether the toolkit must be given a new client.
  TGeometryAnswer FrameNews(const TFrame& frame, bool shown);
  // Everything about a shown window: frame, state, map and where the client is.
  TGeometryAnswer News(const TWindowNews& news);
  void MonitorsChanged(std::vector<TMonitor> monitors);
  // The connection to the display is gone: nothing more will be heard, nothing may be asked.
  void DisplayGone();

  // --- answers
  const TPixRect& Outer() const { return outer_; }
  // The outer rectangle less the frame (an unknown frame counts as none).
  TPixRect Client() const;
  // What the settings keep: the outer normal rectangle as last reconciled.
  const TPixRect& Stored() const { return outer_; }
  const TFrame& Frame() const { return frame_; }
  bool Placing() const { return placing_; }
  bool Gone() const { return gone_; }
  const std::vector<TMonitor>& Monitors() const { return monitors_; }
  TPixRect MonitorOf(const TPixRect& outer) const;
  TPixRect Primary() const;

  // Checks the numbered invariants below; false names the broken one in `why`.
  bool Check(std::string* why = nullptr) const;

 private:
  bool TakeFrame(const TFrame& frame, bool shown);
  // The outer size around a client whose frame changed, when the program gave the client's
  // size; a centred window keeps its centre.
  void GrowAround(const TPixRect& client, bool keepCentre);

  // The state. Invariants:
  // 1. outer_ is the outer normal rectangle, frame included, in device pixels: what Left, Top,
  //    Width and Height read and what the settings keep. Client() is outer_ less frame_ and is
  //    all the toolkit is ever given (applyClient).
  // 2. frame_ is the window manager's word, never the toolkit's. A prediction never replaces a
  //    frame the manager drew; a manager that left (NoManager) does not replace it either: what
  //    it drew last stays the frame of what is stored. Only ForgetFrame() (a new style) forgets.
  // 3. While placing_ the outer rectangle is the program's and the window is on its way there:
  //    a frame that changes keeps the outer place, and the outer size unless sizeKept_ is
  //    Client (a centred_ window then keeps its centre); a window the manager shows elsewhere is
  //    asked back at most kPlacingRetries times (retries_ counts them). placing_ ends when the
  //    window shows at Client() framed and mapped, or when the manager had the last word.
  // 4. While !placing_ and the window shows normal, outer_ follows it: the live client plus
  //    frame_. A frame that changes then keeps the client once the window is settled_ (moved
  //    or resized since it was placed); before that it is placed again where it was.
  // 5. A mapped window that the manager has not framed (no reparenting, no extents) counts as
  //    framed with nothing (or with the extents it predicted): mapping is the manager's answer.
  //    Until the window is moved, a frame the manager reports after that assumption places it
  //    again where the program put it (centred again if it was centred).
  // 6. Once gone_, nothing changes outer_ or frame_ any more: the closing save stores the last
  //    reconciled rectangle without asking the display anything.
  TPixRect outer_{0, 0, 0, 0};
  TFrame frame_;
  bool placing_ = false;
  int retries_ = 0;
  bool centred_ = false;
  // The last Place() was CentreIn(): kept after placing_ ends, for a frame heard of late.
  bool placedCentred_ = false;
  // frame_ was taken as nothing (or as predicted) because the window was mapped before its
  // manager said what it draws (invariant 5); a frame the manager reports later then finishes
  // the placing instead of counting as a move (KWin's Xwayland publishes it after mapping).
  bool frameAssumed_ = false;
  // The window has been moved or resized since it was last put in place (News()): a frame
  // that changes from then on keeps the client (invariant 4), before it the outer place.
  bool settled_ = false;
  // The manager that drew frame_ has left (News() saw no manager since): its frame stays.
  bool managerLeft_ = false;
  // Which size the program gave last: the client's (design) or the outer one (stored, set).
  // Explicit because it decides what a frame heard of later changes.
  enum class TSizeKept { Client, Outer } sizeKept_ = TSizeKept::Client;
  int32_t minW_ = 0, minH_ = 0, maxW_ = 1 << 24, maxH_ = 1 << 24;
  std::vector<TMonitor> monitors_;
  bool gone_ = false;
};

// The stored form values, "not stored" kept apart from any coordinate.
struct TStoredPlace {
  std::optional<int32_t> left, top, width, height;
  std::string screenRes;  // "WxH" of the monitor the window was on; empty: not stored
  bool Empty() const { return !left && !top && !width && !height; }
};

// "%dx%d" of a rectangle's size.
std::string ResolutionText(const TPixRect& r);

// The primary monitor (the first when none is marked); empty when there is none.
TPixRect PrimaryOf(const std::vector<TMonitor>& monitors);
// The monitor an outer rectangle is on: the one it overlaps most, else the primary (the
// rectangle's monitor is gone, or it never was on one).
TPixRect MonitorOf(const std::vector<TMonitor>& monitors, const TPixRect& outer);

// Where a restored form goes (the design's screen rules, per monitor). The monitor the stored
// rectangle was on is the one it overlaps most. When that monitor is there with the size
// ScreenRes names, at least 20 pixels of the form stay on it right and below its corner; else
// the whole form goes on that monitor, or on the primary one when the stored rectangle is on
// none (its monitor is gone). Nothing stored: the current rectangle pulled onto the primary
// monitor (a form centred when nothing is stored is centred by the caller). `current` is the
// form's outer rectangle before the restore, `frame` the frame it has: a stored size that leaves
// no client area inside it, or that no window can have, is not used.
TPixRect PlaceRestored(const TStoredPlace& stored, const TPixRect& current,
                       const TPixMargins& frame, const std::vector<TMonitor>& monitors);

}  // namespace morvik
