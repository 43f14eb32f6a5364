#include "platform/desktop/x11windowsystem.h"

#include <utility>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// Xlib's function-like macro would swallow our method of a similar name; the function form
// XConnectionNumber is used instead.
#undef ConnectionNumber

// Error policy of this layer: every request on a foreign window runs inside one TErrorTrap per
// public call; a captured error or a failed reply turns into a false/null result. Waits for the
// window manager are bounded and say when they ran out (LastWaitTimedOut).
//
// Handle table invariants:
//  1. `handles` maps each live handle number to its X window; `by_window` is its inverse.
//  2. Every window in the table other than the root has StructureNotify selected on our
//     connection, so its DestroyNotify reaches Dispatch, which erases it (the handle dies).
//  3. Handle numbers are never reused, so a window that gets a dead window's id gets a new one.
//  4. Every public call makes a round trip and drains the queue before it resolves a handle
//     (BeginCall), so a DestroyNotify the server sent before the call is seen first.

namespace morvik {

namespace {

// Flag bits of _NET_MOVERESIZE_WINDOW's first datum: gravity, which of x/y/w/h are given, and
// the source indication (2: a pager, i.e. on the user's behalf).
constexpr long kGravityNorthWest = 1;
constexpr long kMoveResizeX = 1L << 8;
constexpr long kMoveResizeY = 1L << 9;
constexpr long kMoveResizeWidth = 1L << 10;
constexpr long kMoveResizeHeight = 1L << 11;
constexpr long kSourcePager = 2;
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;

// X coordinates are 16-bit on the wire, sizes unsigned 16-bit and never 0.
constexpr int kMaxSize = 32767;

// --- round trips ---------------------------------------------------------------------------------

// Syncs unless every request sent so far has been answered already: a reply or an event that
// carries the last request's sequence number means the server has handled it, and any error an
// earlier request caused has reached the handler before it. Each sync is a round trip, and a
// drop is made of a few dozen requests.
void SyncIfPending(Display* dpy) {
  if (LastKnownRequestProcessed(dpy) != NextRequest(dpy) - 1) XSync(dpy, False);
}

// --- scoped error trap -----------------------------------------------------------------------

// Installs a handler that records errors of our display instead of letting Xlib's default
// handler exit the process; errors of other displays go to the handler that was there before.
// The handler is process-wide in Xlib: the trap is held for one call on the calling thread.
class TErrorTrap {
 public:
  explicit TErrorTrap(Display* dpy) : dpy_(dpy), outer_(active_) {
    SyncIfPending(dpy_);  // errors of earlier requests are not this call's
    active_ = this;
    previous_ = XSetErrorHandler(&TErrorTrap::Handler);
  }
  ~TErrorTrap() {
    SyncIfPending(dpy_);
    XSetErrorHandler(previous_);
    active_ = outer_;
  }
  TErrorTrap(const TErrorTrap&) = delete;
  TErrorTrap& operator=(const TErrorTrap&) = delete;

  // Tells whether a request since the last Reset failed (after a sync, when one is unanswered).
  bool Failed() {
    SyncIfPending(dpy_);
    return failed_;
  }
  void Reset() {
    SyncIfPending(dpy_);
    failed_ = false;
  }

 private:
  static int Handler(Display* dpy, XErrorEvent* event) {
    for (TErrorTrap* t = active_; t; t = t->outer_) {
      if (t->dpy_ == dpy) {
        t->failed_ = true;
        return 0;
      }
    }
    // Another display's error: to the handler the outermost trap replaced.
    TErrorTrap* outermost = active_;
    while (outermost && outermost->outer_) outermost = outermost->outer_;
    return outermost && outermost->previous_ ? outermost->previous_(dpy, event) : 0;
  }

  static thread_local TErrorTrap* active_;
  Display* dpy_;
  TErrorTrap* outer_;
  XErrorHandler previous_ = nullptr;
  bool failed_ = false;
};

thread_local TErrorTrap* TErrorTrap::active_ = nullptr;

// --- helpers -----------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

HWND ToHandle(uint64_t n) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(n));
}
uint64_t FromHandle(HWND h) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
}

int ClampCoordinate(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767));
}
int ClampSize(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, 1, kMaxSize));
}

struct TAtoms {
  Atom wm_state, wm_s0;
  Atom net_supported, net_wm_state, net_wm_state_max_vert, net_wm_state_max_horz;
  Atom net_wm_state_fullscreen, net_wm_state_hidden;
  Atom net_frame_extents, net_request_frame_extents, net_moveresize_window, net_active_window;
  Atom net_wm_window_type, net_wm_window_type_desktop, net_wm_window_type_dock;
};

// What we read of a top-level window: its client geometry in root coordinates and its state.
struct TWindowInfo {
  int x = 0, y = 0;  // client origin (inside the border) in root coordinates
  int width = 0, height = 0, border = 0;
  long left = 0, right = 0, top = 0, bottom = 0;  // frame extents
  bool iconic = false;
  bool max_vert = false, max_horz = false, fullscreen = false;
  bool extents_measured = false;  // from the frame's geometry: the manager publishes none

  TRect Outer() const {
    return {x - border - static_cast<int>(left), y - border - static_cast<int>(top),
            x + width + border + static_cast<int>(right),
            y + height + border + static_cast<int>(bottom)};
  }
  bool Zoomed() const { return max_vert || max_horz || fullscreen; }
};

}  // namespace

// --- state ---------------------------------------------------------------------------------------

struct TX11WindowSystem::TState {
  Display* dpy = nullptr;
  int screen = 0;
  Window root = 0;
  TAtoms atoms{};
  // Never-mapped InputOnly window of ours whose _NET_FRAME_EXTENTS the manager sets on request:
  // the answer proves that every earlier client message has been handled.
  Window barrier_window = 0;
  // Barrier requests sent whose answer has not arrived yet (Dispatch counts them down).
  int barriers_outstanding = 0;
  int wait_ms = 1000;
  bool last_wait_timed_out = false;

  uint64_t next_handle = 1;
  uint64_t root_handle = 0;
  std::unordered_map<uint64_t, Window> handles;  // live handle number -> window
  std::unordered_map<Window, uint64_t> by_window;

  // _NET_SUPPORTED of the manager that owned WM_S0 when it was last read.
  Window supported_owner = 0;
  std::vector<Atom> supported;
  // Whether that manager answers _NET_REQUEST_FRAME_EXTENTS although _NET_SUPPORTED does not
  // list it (kwin and i3 do); unknown until tried.
  std::optional<bool> answers_unlisted_request;
  // The owner of WM_S0 as read during the current public call (ManagerOwner).
  std::optional<Window> call_owner;
  // The frame FrameOf found last for a client, with the parent it went through: while the
  // client keeps that parent, the frame is the same (managers do not move their frames).
  std::unordered_map<Window, std::pair<Window, Window>> frames;  // client -> (parent, frame)

  ~TState() {
    if (dpy) XCloseDisplay(dpy);
  }

  // --- events ---

  void Dispatch(const XEvent& e) {
    if (e.type == DestroyNotify) {
      frames.erase(e.xdestroywindow.window);
      auto it = by_window.find(e.xdestroywindow.window);
      if (it != by_window.end() && it->first != root) {
        handles.erase(it->second);
        by_window.erase(it);
      }
    } else if (e.type == PropertyNotify && e.xproperty.window == barrier_window &&
               e.xproperty.atom == atoms.net_frame_extents &&
               e.xproperty.state == PropertyNewValue && barriers_outstanding > 0) {
      --barriers_outstanding;
    }
  }

  void Drain() {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      Dispatch(e);
    }
  }

  // Handles events until done() holds or wait_ms runs out; records which one happened.
  bool WaitUntil(const std::function<bool(const XEvent*)>& done) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    if (done(nullptr)) return Finish(true);
    for (;;) {
      while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        Dispatch(e);
        if (done(&e)) return Finish(true);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Finish(false);
      pollfd p{XConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    }
  }
  bool Finish(bool ok) {
    last_wait_timed_out = !ok;
    return ok;
  }

  // --- handles ---

  // Makes sure DestroyNotify events the server already sent are handled before a handle is used:
  // the events come before the reply to a request. The one round trip of this is the read of
  // the manager's selection, which most calls need anyway (ManagerOwner).
  void BeginCall() {
    call_owner = XGetSelectionOwner(dpy, atoms.wm_s0);
    Drain();
  }

  std::optional<Window> Resolve(HWND h) const {
    auto it = handles.find(FromHandle(h));
    if (it == handles.end()) return std::nullopt;
    return it->second;
  }

  // The live handle of w, made (and w watched for its destruction) on first sight. Null when w
  // does not exist. Runs inside the caller's error trap.
  HWND HandleFor(Window w, TErrorTrap& trap) {
    if (w == 0) return nullptr;
    if (auto it = by_window.find(w); it != by_window.end()) return ToHandle(it->second);
    trap.Reset();
    XSelectInput(dpy, w, StructureNotifyMask);
    if (trap.Failed()) return nullptr;
    const uint64_t n = next_handle++;
    handles.emplace(n, w);
    by_window.emplace(w, n);
    return ToHandle(n);
  }

  // --- properties ---

  std::vector<long> ReadLongs(Window w, Atom property, Atom type, long max_items = 64) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(dpy, w, property, 0, max_items, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && actual == type) {
      const long* v = reinterpret_cast<const long*>(data);
      out.assign(v, v + count);
    }
    if (data) XFree(data);
    return out;
  }
  bool HasProperty(Window w, Atom property) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(dpy, w, property, 0, 0, False, AnyPropertyType, &actual,
                                       &format, &count, &after, &data) == Success &&
                    actual != 0;
    if (data) XFree(data);
    return ok;
  }
  bool HasWmState(Window w) { return HasProperty(w, atoms.wm_state); }

  // --- window manager ---

  // Read once per public call (BeginCall): a manager that comes or goes during one call is seen
  // by the next.
  Window ManagerOwner() {
    if (!call_owner) call_owner = XGetSelectionOwner(dpy, atoms.wm_s0);
    return *call_owner;
  }
  bool ManagerRunning() { return ManagerOwner() != 0; }

  bool Supports(Atom a) {
    const Window owner = ManagerOwner();
    if (owner == 0) return false;
    if (owner != supported_owner) {
      barriers_outstanding = 0;  // a manager that quit will not answer what it was asked
      std::vector<long> v = ReadLongs(root, atoms.net_supported, XA_ATOM, 4096);
      supported.assign(v.begin(), v.end());
      supported_owner = owner;
      answers_unlisted_request.reset();
    }
    return std::find(supported.begin(), supported.end(), a) != supported.end();
  }

  void SendToRoot(Window w, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }

  // Returns once the manager has handled every request sent before (see barrier_window). A
  // manager without _NET_REQUEST_FRAME_EXTENTS gets a bounded wait for a ConfigureNotify of the
  // target instead.
  bool Barrier(Window target) {
    if (Supports(atoms.net_request_frame_extents) || AnswersUnlistedRequest()) {
      RequestFrameExtents();
      return WaitUntil([this](const XEvent*) { return barriers_outstanding == 0; });
    }
    XSync(dpy, False);
    return WaitUntil([target](const XEvent* e) {
      return e && e->type == ConfigureNotify && e->xconfigure.window == target;
    });
  }

  // The wait after a move and resize of `target` to a client size of width x height: the
  // barrier, or sooner the manager's own ConfigureNotify at that size. A manager sends that
  // (synthetic) event once it has placed the frame and the client for the request, so the place
  // read after it is the one the manager chose; what was sent after the request (the
  // activation, the barrier itself) needs no waiting for. The barrier still ends the wait when
  // the manager gives another size or changes nothing; its answer, when it comes later, is
  // counted down then.
  bool Configured(Window target, int width, int height) {
    if (!Supports(atoms.net_request_frame_extents) && !AnswersUnlistedRequest())
      return Barrier(target);
    RequestFrameExtents();
    return WaitUntil([&](const XEvent* e) {
      if (barriers_outstanding == 0) return true;
      return e && e->type == ConfigureNotify && e->xconfigure.send_event &&
             e->xconfigure.window == target && e->xconfigure.width == width &&
             e->xconfigure.height == height;
    });
  }

  void RequestFrameExtents() {
    XDeleteProperty(dpy, barrier_window, atoms.net_frame_extents);
    SendToRoot(barrier_window, atoms.net_request_frame_extents, 0, 0, 0, 0, 0);
    ++barriers_outstanding;
    XFlush(dpy);
  }

  // kwin and i3 answer _NET_REQUEST_FRAME_EXTENTS without listing it in _NET_SUPPORTED; the
  // wait for a ConfigureNotify that serves as the barrier otherwise can end on one the
  // manager sent for an earlier request (kwin then left a window maximized that it had been
  // asked to restore). Asked once per manager, with a short bound.
  bool AnswersUnlistedRequest() {
    if (ManagerOwner() == 0) return false;
    if (!answers_unlisted_request) {
      RequestFrameExtents();
      const int saved_ms = wait_ms;
      const bool saved_timed_out = last_wait_timed_out;
      wait_ms = std::min(wait_ms, 250);
      answers_unlisted_request =
          WaitUntil([this](const XEvent*) { return barriers_outstanding == 0; });
      wait_ms = saved_ms;
      last_wait_timed_out = saved_timed_out;
      barriers_outstanding = 0;  // a late answer is not one of the next barrier's
    }
    return *answers_unlisted_request;
  }

  void ChangeState(Window w, long action, Atom a, Atom b) {
    SendToRoot(w, atoms.net_wm_state, action, static_cast<long>(a), static_cast<long>(b),
               kSourcePager, 0);
  }

  // Removes (action kStateRemove) or adds the zoom atoms that `info` carries.
  void ChangeZoom(Window w, const TWindowInfo& info, long action) {
    if (info.max_vert || info.max_horz)
      ChangeState(w, action, info.max_vert ? atoms.net_wm_state_max_vert : 0,
                  info.max_horz ? atoms.net_wm_state_max_horz : 0);
    if (info.fullscreen) ChangeState(w, action, atoms.net_wm_state_fullscreen, 0);
  }

  void Activate(Window w) {
    SendToRoot(w, atoms.net_active_window, kSourcePager, CurrentTime, 0, 0, 0);
  }

  void MoveResize(Window w, long flags, int x, int y, int width, int height) {
    SendToRoot(w, atoms.net_moveresize_window, kGravityNorthWest | flags | (kSourcePager << 12), x,
               y, width, height);
  }

  // --- reading a window ---

  // Geometry, frame extents and (under a manager) state of a top-level client window.
  std::optional<TWindowInfo> ReadInfo(Window w, bool managed) {
    Window geometry_root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, w, &geometry_root, &x, &y, &width, &height, &border, &depth))
      return std::nullopt;
    Window child = 0;
    TWindowInfo info;
    if (!XTranslateCoordinates(dpy, w, root, 0, 0, &info.x, &info.y, &child)) return std::nullopt;
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    info.border = static_cast<int>(border);
    if (!managed) return info;  // a manager that quit leaves its extents and states behind
    std::vector<long> ext = ReadLongs(w, atoms.net_frame_extents, XA_CARDINAL, 4);
    if (ext.size() == 4) {
      info.left = ext[0];
      info.right = ext[1];
      info.top = ext[2];
      info.bottom = ext[3];
    } else {
      // i3 publishes no _NET_FRAME_EXTENTS but still reparents a floating window into a frame
      // with a title bar and borders: the frame's own geometry gives the extents.
      FrameExtentsFromParent(w, info);
    }
    std::vector<long> wm_state = ReadLongs(w, atoms.wm_state, atoms.wm_state, 2);
    info.iconic = !wm_state.empty() && wm_state[0] == IconicState;
    for (long s : ReadLongs(w, atoms.net_wm_state, XA_ATOM)) {
      const Atom atom = static_cast<Atom>(s);
      if (atom == atoms.net_wm_state_hidden) info.iconic = true;
      if (atom == atoms.net_wm_state_max_vert) info.max_vert = true;
      if (atom == atoms.net_wm_state_max_horz) info.max_horz = true;
      if (atom == atoms.net_wm_state_fullscreen) info.fullscreen = true;
    }
    return info;
  }

  // The client origin of w in root coordinates into info (its geometry and extents unread).
  bool ReadPlace(Window w, TWindowInfo& info) {
    Window child = 0;
    return XTranslateCoordinates(dpy, w, root, 0, 0, &info.x, &info.y, &child);
  }

  // The extents of the frame among the root's children that holds w (none when w is not
  // reparented), measured from the frame's and the client's geometry.
  void FrameExtentsFromParent(Window w, TWindowInfo& info) {
    const Window frame = FrameOf(w);
    XWindowAttributes f;
    if (frame == w || !XGetWindowAttributes(dpy, frame, &f)) return;
    const int outer_right = f.x + f.width + 2 * f.border_width;
    const int outer_bottom = f.y + f.height + 2 * f.border_width;
    info.left = std::max(0, info.x - info.border - f.x);
    info.top = std::max(0, info.y - info.border - f.y);
    info.right = std::max(0, outer_right - (info.x + info.width + info.border));
    info.bottom = std::max(0, outer_bottom - (info.y + info.height + info.border));
    info.extents_measured = true;
  }

  // A window at (x, y) among the root's children: the topmost one that the pointer would hit,
  // skipping what the user cannot mean (unviewable, InputOnly, override-redirect: menus and
  // tooltips). `hit` is the one XTranslateCoordinates found (it honours shapes).
  Window TopLevelAt(int x, int y, Window hit) {
    Window root_ret = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, root, &root_ret, &parent, &children, &count)) return 0;
    std::vector<Window> stack(children, children + count);  // bottom to top
    if (children) XFree(children);
    auto it = std::find(stack.begin(), stack.end(), hit);
    if (it == stack.end()) return 0;
    for (auto i = std::make_reverse_iterator(it + 1); i != stack.rend(); ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, *i, &a)) continue;
      if (a.map_state != IsViewable || a.c_class == InputOnly) continue;
      if (a.override_redirect && !HoldsClient(*i)) continue;
      if (*i != hit && (x < a.x || y < a.y || x >= a.x + a.width + 2 * a.border_width ||
                        y >= a.y + a.height + 2 * a.border_width))
        continue;
      return *i;
    }
    return 0;
  }

  // i3 makes its own frames override-redirect, like menus: a frame is told apart by the
  // managed client (a child carrying WM_STATE) it holds.
  bool HoldsClient(Window w) {
    Window root_ret = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root_ret, &parent, &children, &count)) return false;
    bool holds = false;
    for (unsigned int i = 0; i < count && !holds; ++i) holds = HasWmState(children[i]);
    if (children) XFree(children);
    return holds;
  }

  // The client window (the one carrying WM_STATE) inside a root child: along the point first,
  // then breadth-first through the subtree (the point is on the frame's title bar or border).
  Window ClientIn(Window top, int x, int y) {
    if (HasWmState(top)) return top;
    for (Window w = top;;) {
      int cx = 0, cy = 0;
      Window sub = 0;
      if (!XTranslateCoordinates(dpy, root, w, x, y, &cx, &cy, &sub) || sub == 0) break;
      if (HasWmState(sub)) return sub;
      w = sub;
    }
    std::deque<Window> queue{top};
    for (int visited = 0; !queue.empty() && visited < 256; ++visited) {
      const Window w = queue.front();
      queue.pop_front();
      if (w != top && HasWmState(w)) return w;
      Window root_ret = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(dpy, w, &root_ret, &parent, &children, &count)) continue;
      for (unsigned int i = count; i > 0; --i) queue.push_back(children[i - 1]);
      if (children) XFree(children);
    }
    return top;  // nobody set WM_STATE: no manager, so the root's child is the client
  }

  bool IsDesktopOrDock(Window w) {
    for (long t : ReadLongs(w, atoms.net_wm_window_type, XA_ATOM)) {
      const Atom atom = static_cast<Atom>(t);
      if (atom == atoms.net_wm_window_type_desktop || atom == atoms.net_wm_window_type_dock)
        return true;
    }
    return false;
  }

  // openbox animates iconify and de-iconify: for ~150 ms the frame moves between the window's
  // place and the task bar, and the client's position read through it is wrong. Waits (bounded)
  // until the frame has the client's size plus the extents again and, for a minimized window,
  // is hidden (the last step of that animation puts the frame back and unmaps it). Returns the
  // client as read last (ReadInfo under a manager): nothing when it is gone.
  std::optional<TWindowInfo> WaitForFrame(Window client) {
    const Window frame = FrameOf(client);
    std::optional<TWindowInfo> info;
    auto settled = [&] {
      info = ReadInfo(client, true);
      if (!info || frame == client) return true;  // gone, or not reparented: nothing animates
      Window frame_root = 0;
      int x = 0, y = 0;
      unsigned width = 0, height = 0, border = 0, depth = 0;
      if (!XGetGeometry(dpy, frame, &frame_root, &x, &y, &width, &height, &border, &depth))
        return true;  // gone: nothing to wait for
      const TRect outer = info->Outer();
      if (static_cast<int>(width + 2 * border) != outer.Right - outer.Left ||
          static_cast<int>(height + 2 * border) != outer.Bottom - outer.Top)
        return false;
      XWindowAttributes a;  // the map state matters only while the window is minimized
      return !info->iconic || !XGetWindowAttributes(dpy, frame, &a) || a.map_state != IsViewable;
    };
    // A window at rest (every drop's) is read once; only a moving frame is watched.
    if (settled()) return info;
    XSelectInput(dpy, frame, StructureNotifyMask);
    WaitUntil([&](const XEvent* e) {
      return (!e ||
              ((e->type == ConfigureNotify || e->type == UnmapNotify || e->type == MapNotify) &&
               e->xany.window == frame)) &&
             settled();
    });
    // Invariant 2 holds for a frame that is in the table too.
    XSelectInput(dpy, frame, by_window.count(frame) ? StructureNotifyMask : NoEventMask);
    return info;
  }

  // The root's child that holds w (w itself when it is not reparented or is gone).
  Window FrameOf(Window w) {
    Window frame = w;
    Window first_parent = 0;
    for (int i = 0; i < 8; ++i) {
      Window root_ret = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(dpy, frame, &root_ret, &parent, &children, &count)) return w;
      if (children) XFree(children);
      if (parent == root || parent == 0) break;
      if (i == 0) {
        // The rest of the walk was made before for this parent (see `frames`).
        first_parent = parent;
        auto known = frames.find(w);
        if (known != frames.end() && known->second.first == parent) return known->second.second;
      }
      frame = parent;
    }
    if (first_parent) frames[w] = {first_parent, frame};
    return frame;
  }

  // i3 answers no barrier request, and the wait for the client's ConfigureNotify can end
  // before it has moved the frame. Waits, briefly, until the outer rectangle read through the
  // frame satisfies `ok`; a manager that gives something else ends the wait at its bound.
  void WaitForMeasuredFrame(Window client, const std::function<bool(const TRect&)>& ok) {
    const Window frame = FrameOf(client);
    if (frame == client) return;
    XSelectInput(dpy, frame, StructureNotifyMask);
    const int saved_ms = wait_ms;
    const bool saved_timed_out = last_wait_timed_out;
    wait_ms = std::min(wait_ms, 250);
    WaitUntil([&](const XEvent* e) {
      if (e && !(e->type == ConfigureNotify && e->xany.window == frame)) return false;
      const std::optional<TWindowInfo> info = ReadInfo(client, true);
      return !info || ok(info->Outer());
    });
    wait_ms = saved_ms;
    last_wait_timed_out = saved_timed_out;
    XSelectInput(dpy, frame, by_window.count(frame) ? StructureNotifyMask : NoEventMask);
  }

  // The owner that WM_TRANSIENT_FOR names, if it is a window of the desktop: one the manager
  // manages (WM_STATE: shown or minimized) or, without a manager, one that is mapped. Toolkits
  // name the never-mapped leader window of their application as the owner of its tool windows
  // and dialogs, which means "transient for the whole application", not a window to resize.
  std::optional<Window> TransientFor(Window w) {
    Window owner = 0;
    if (!XGetTransientForHint(dpy, w, &owner) || owner == 0 || owner == root || owner == w)
      return std::nullopt;
    if (HasWmState(owner)) return owner;
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, owner, &a) && a.map_state == IsViewable) return owner;
    return std::nullopt;
  }
};

// --- TX11WindowSystem ----------------------------------------------------------------------------

std::unique_ptr<TX11WindowSystem> TX11WindowSystem::Open(const std::string& display_name) {
  auto s = std::make_unique<TState>();
  s->dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!s->dpy) return nullptr;
  s->screen = DefaultScreen(s->dpy);
  s->root = RootWindow(s->dpy, s->screen);
  const std::string wm_sn = "WM_S" + std::to_string(s->screen);
  TAtoms& a = s->atoms;
  const struct {
    const char* name;
    Atom* atom;
  } table[] = {
      {"WM_STATE", &a.wm_state},
      {wm_sn.c_str(), &a.wm_s0},
      {"_NET_SUPPORTED", &a.net_supported},
      {"_NET_WM_STATE", &a.net_wm_state},
      {"_NET_WM_STATE_MAXIMIZED_VERT", &a.net_wm_state_max_vert},
      {"_NET_WM_STATE_MAXIMIZED_HORZ", &a.net_wm_state_max_horz},
      {"_NET_WM_STATE_FULLSCREEN", &a.net_wm_state_fullscreen},
      {"_NET_WM_STATE_HIDDEN", &a.net_wm_state_hidden},
      {"_NET_FRAME_EXTENTS", &a.net_frame_extents},
      {"_NET_REQUEST_FRAME_EXTENTS", &a.net_request_frame_extents},
      {"_NET_MOVERESIZE_WINDOW", &a.net_moveresize_window},
      {"_NET_ACTIVE_WINDOW", &a.net_active_window},
      {"_NET_WM_WINDOW_TYPE", &a.net_wm_window_type},
      {"_NET_WM_WINDOW_TYPE_DESKTOP", &a.net_wm_window_type_desktop},
      {"_NET_WM_WINDOW_TYPE_DOCK", &a.net_wm_window_type_dock},
  };
  std::vector<char*> names;
  for (const auto& row : table) names.push_back(const_cast<char*>(row.name));
  std::vector<Atom> atoms(names.size());
  XInternAtoms(s->dpy, names.data(), static_cast<int>(names.size()), False, atoms.data());
  for (size_t i = 0; i < atoms.size(); ++i) *table[i].atom = atoms[i];

  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask;
  s->barrier_window = XCreateWindow(s->dpy, s->root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                    CWEventMask, &attrs);
  s->root_handle = s->next_handle++;
  s->handles.emplace(s->root_handle, s->root);
  s->by_window.emplace(s->root, s->root_handle);
  XSync(s->dpy, False);
  return std::unique_ptr<TX11WindowSystem>(new TX11WindowSystem(std::move(s)));
}

TX11WindowSystem::TX11WindowSystem(std::unique_ptr<TState> state) : d_(std::move(state)) {}
TX11WindowSystem::~TX11WindowSystem() = default;

int TX11WindowSystem::ConnectionFd() const {
  return XConnectionNumber(d_->dpy);
}
void TX11WindowSystem::ProcessPendingEvents() {
  d_->Drain();
}
void TX11WindowSystem::SetWaitTimeoutMs(int ms) {
  d_->wait_ms = std::max(ms, 0);
}
bool TX11WindowSystem::LastWaitTimedOut() const {
  return d_->last_wait_timed_out;
}

HWND TX11WindowSystem::GetDesktopWindow() {
  return ToHandle(d_->root_handle);
}

bool TX11WindowSystem::IsWindow(HWND window) {
  d_->BeginCall();
  return d_->Resolve(window).has_value();
}

uint64_t TX11WindowSystem::NativeWindowOfHandle(HWND window) {
  d_->BeginCall();
  return d_->Resolve(window).value_or(0);
}

HWND TX11WindowSystem::HandleOfNativeWindow(uint64_t native_id) {
  TErrorTrap trap(d_->dpy);
  d_->BeginCall();
  return d_->HandleFor(static_cast<Window>(native_id), trap);
}

HWND TX11WindowSystem::WindowFromPoint(TPoint point) {
  TState& s = *d_;
  TErrorTrap trap(s.dpy);
  s.BeginCall();
  const int width = DisplayWidth(s.dpy, s.screen), height = DisplayHeight(s.dpy, s.screen);
  if (point.X < 0 || point.Y < 0 || point.X >= width || point.Y >= height) return nullptr;
  int rx = 0, ry = 0;
  Window hit = 0;
  if (!XTranslateCoordinates(s.dpy, s.root, s.root, point.X, point.Y, &rx, &ry, &hit) || !hit)
    return nullptr;
  const Window top = s.TopLevelAt(point.X, point.Y, hit);
  if (!top) return nullptr;
  const Window client = s.ClientIn(top, point.X, point.Y);
  if (s.IsDesktopOrDock(client)) return nullptr;
  if (trap.Failed()) return nullptr;  // the window went away while we looked
  return s.HandleFor(client, trap);
}

HWND TX11WindowSystem::GetParent(HWND window) {
  TState& s = *d_;
  TErrorTrap trap(s.dpy);
  s.BeginCall();
  const std::optional<Window> w = s.Resolve(window);
  if (!w || *w == s.root) return nullptr;
  Window root_ret = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(s.dpy, *w, &root_ret, &parent, &children, &count)) return nullptr;
  if (children) XFree(children);
  // A child window inside a client: its parent. A top-level window (a root child, or a client
  // that a manager reparented into its frame): its owner, if any.
  if (parent != s.root && !s.HasWmState(*w)) return s.HandleFor(parent, trap);
  const std::optional<Window> owner = s.TransientFor(*w);
  if (!owner) return nullptr;
  // An owner chain that leads back to this window would keep the caller's walk going forever;
  // such a window is treated as unowned.
  std::optional<Window> step = owner;
  for (int i = 0; step && i < 64; ++i, step = s.TransientFor(*step))
    if (*step == *w) return nullptr;
  return s.HandleFor(*owner, trap);
}

bool TX11WindowSystem::GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  TState& s = *d_;
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return false;
  TErrorTrap trap(s.dpy);
  s.BeginCall();
  const std::optional<Window> w = s.Resolve(window);
  if (!w || *w == s.root) return false;
  const bool managed = s.ManagerRunning();
  std::optional<TWindowInfo> info = managed ? s.WaitForFrame(*w) : s.ReadInfo(*w, false);
  if (!info || trap.Failed()) return false;
  TRect normal = info->Outer();
  if (info->Zoomed()) {
    // The manager keeps the normal rectangle of a maximized window to itself: leave the zoomed
    // states for a moment to read it, then take them back (the manager records that same
    // rectangle as the one to restore).
    s.ChangeZoom(*w, *info, kStateRemove);
    s.Barrier(*w);
    std::optional<TWindowInfo> unzoomed = s.ReadInfo(*w, managed);
    s.ChangeZoom(*w, *info, kStateAdd);
    s.Barrier(*w);
    if (!unzoomed || trap.Failed()) return false;
    normal = unzoomed->Outer();
  }
  const bool maximized = info->max_vert && info->max_horz;
  placement->flags = info->iconic && maximized ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = info->iconic ? SW_SHOWMINIMIZED
                       : maximized  ? SW_SHOWMAXIMIZED
                                    : SW_SHOWNORMAL;
  placement->ptMinPosition = {-1, -1};
  placement->ptMaxPosition = {-1, -1};
  placement->rcNormalPosition = normal;
  return true;
}

bool TX11WindowSystem::SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
  TState& s = *d_;
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return false;
  enum class TTarget { kNormal, kMinimized, kMaximized, kKeep };
  TTarget target = TTarget::kKeep;
  bool activate = false;
  switch (placement->showCmd) {
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      target = TTarget::kNormal;
      activate = true;
      break;
    case SW_SHOWNOACTIVATE:
      target = TTarget::kNormal;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      target = TTarget::kMinimized;
      break;
    case SW_SHOWMAXIMIZED:
      target = TTarget::kMaximized;
      activate = true;
      break;
    case SW_SHOW:
      activate = true;
      break;
    case SW_SHOWNA:
      break;
    default:  // SW_HIDE would withdraw another program's window from the manager: not done
      return false;
  }
  const TRect& r = placement->rcNormalPosition;
  const int left = ClampCoordinate(r.Left), top = ClampCoordinate(r.Top);
  // X holds sizes and places in 16 bits and managers do their frame sums in them: the outer
  // size, frame included, is the largest that does not wrap.
  const int64_t outer_width = std::min<int64_t>(int64_t{r.Right} - r.Left, kMaxSize);
  const int64_t outer_height = std::min<int64_t>(int64_t{r.Bottom} - r.Top, kMaxSize);

  TErrorTrap trap(s.dpy);
  s.BeginCall();
  const std::optional<Window> w = s.Resolve(window);
  if (!w || *w == s.root) return false;

  if (!s.ManagerRunning()) {
    // Nobody to ask: the request takes effect as made. Without a manager there are no
    // minimized or maximized states; the size is applied and the state request dropped.
    std::optional<TWindowInfo> info = s.ReadInfo(*w, false);
    if (!info) return false;
    XMoveResizeWindow(s.dpy, *w, left, top, ClampSize(outer_width - 2 * info->border),
                      ClampSize(outer_height - 2 * info->border));
    if (activate) XRaiseWindow(s.dpy, *w);
    return !trap.Failed();
  }

  std::optional<TWindowInfo> info = s.WaitForFrame(*w);
  if (!info || trap.Failed()) return false;
  const TWindowInfo before = *info;

  // 1. A zoomed window cannot take a size: leave maximized and fullscreen first.
  if (before.Zoomed()) {
    s.ChangeZoom(*w, before, kStateRemove);
    s.Barrier(*w);
    info = s.ReadInfo(*w, true);  // the extents differ between the states
    if (!info) return false;
  }
  // 2. The outer size at the outer left/top; the client gets what the frame leaves. A minimized
  //    window is resized before it is shown again, while the manager shows no animation of it.
  const int client_width = ClampSize(outer_width - info->left - info->right - 2 * info->border);
  const int client_height = ClampSize(outer_height - info->top - info->bottom - 2 * info->border);
  // A manager that publishes no frame extents (i3) takes the x and y of _NET_MOVERESIZE_WINDOW
  // as the client's place, not the frame's: it is given the client's place.
  const int place_left =
      info->extents_measured ? ClampCoordinate(int64_t{left} + info->left + info->border) : left;
  const int place_top =
      info->extents_measured ? ClampCoordinate(int64_t{top} + info->top + info->border) : top;
  if (s.Supports(s.atoms.net_moveresize_window)) {
    s.MoveResize(*w, kMoveResizeX | kMoveResizeY | kMoveResizeWidth | kMoveResizeHeight, place_left,
                 place_top, client_width, client_height);
  } else {
    XMoveResizeWindow(s.dpy, *w, left, top, client_width, client_height);
  }
  // A window on screen is activated with the same wait; a minimized one only once it is sized.
  const bool shows = target != TTarget::kMinimized && (target != TTarget::kKeep || !before.iconic);
  const bool activate_now = activate && shows && !before.iconic;
  if (activate_now) s.Activate(*w);
  const bool measured = info->extents_measured;
  if (measured) {
    s.Barrier(*w);
  } else {
    s.Configured(*w, client_width, client_height);
  }
  if (measured) {
    s.WaitForMeasuredFrame(*w, [&](const TRect& o) {
      return o.Right - o.Left == outer_width && o.Bottom - o.Top == outer_height;
    });
  }
  // 3. A manager that pushed the window back onto the screen gets the left and top again. The
  //    extents a manager publishes are those of the normal state read above: only the place is
  //    read back. Measured extents are measured again.
  if (measured ? !(info = s.ReadInfo(*w, true)) : !s.ReadPlace(*w, *info)) return false;
  const TRect now = info->Outer();
  if ((now.Left != left || now.Top != top) && s.Supports(s.atoms.net_moveresize_window)) {
    // i3 puts the frame at an offset of its own from the place asked (measured: one pixel
    // short of the extents); the offset is the same each time, so one measured correction
    // lands it. Other managers only pushed the window onto the screen: ask the place again.
    const bool shift = info->extents_measured;
    s.MoveResize(*w, kMoveResizeX | kMoveResizeY,
                 shift ? ClampCoordinate(int64_t{place_left} + left - now.Left) : left,
                 shift ? ClampCoordinate(int64_t{place_top} + top - now.Top) : top, 0, 0);
    s.Barrier(*w);
    if (measured)
      s.WaitForMeasuredFrame(*w, [&](const TRect& o) { return o.Left == left && o.Top == top; });
  }
  // 4. The state of showCmd.
  bool sent = false;
  switch (target) {
    case TTarget::kMaximized:
      s.ChangeState(*w, kStateAdd, s.atoms.net_wm_state_max_vert, s.atoms.net_wm_state_max_horz);
      sent = true;
      break;
    case TTarget::kMinimized:
      if (!before.iconic) XIconifyWindow(s.dpy, *w, s.screen);
      sent = !before.iconic;
      break;
    case TTarget::kKeep:
      if (before.Zoomed()) s.ChangeZoom(*w, before, kStateAdd);
      sent = before.Zoomed();
      break;
    case TTarget::kNormal:
      // Mapping an iconic window asks the manager to show it without activating it.
      if (before.iconic && !activate) XMapWindow(s.dpy, *w);
      sent = before.iconic && !activate;
      break;
  }
  if (activate && shows && !activate_now) {
    s.Activate(*w);  // also shows a minimized window
    sent = true;
  }
  if (sent) {
    s.Barrier(*w);
    s.WaitForFrame(*w);
  }
  return !trap.Failed();
}

HWND TX11WindowSystem::ActiveWindow() {
  TState& s = *d_;
  TErrorTrap trap(s.dpy);
  s.BeginCall();
  if (!s.ManagerRunning()) return nullptr;  // a quit manager's property is stale
  const std::vector<long> v = s.ReadLongs(s.root, s.atoms.net_active_window, XA_WINDOW, 1);
  if (v.empty() || v[0] == 0 || static_cast<Window>(v[0]) == s.root) return nullptr;
  // KWin 6.7 under Wayland points the property at a 1x1 helper of its own at -1,-1.
  const std::optional<TWindowInfo> info = s.ReadInfo(static_cast<Window>(v[0]), true);
  if (!info || IsHelperFrame(info->Outer())) return nullptr;
  return s.HandleFor(static_cast<Window>(v[0]), trap);
}

TX11WindowSystem::TPickResult TX11WindowSystem::PickPoint(TPoint* point, void (*grabbed)(void*),
                                                          void* context) {
  TState& s = *d_;
  const Cursor cross = XCreateFontCursor(s.dpy, XC_crosshair);
  // Another client may hold a grab for a moment (a menu closing, a key being released): try
  // again for a short, bounded while before giving up.
  int status = GrabNotViewable;
  for (int i = 0; i < 50; ++i) {
    status = XGrabPointer(s.dpy, s.root, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                          GrabModeAsync, None, cross, CurrentTime);
    if (status == GrabSuccess) break;
    pollfd p{-1, 0, 0};
    poll(&p, 0, 20);
  }
  if (status != GrabSuccess) {
    XFreeCursor(s.dpy, cross);
    return TPickResult::GrabFailed;
  }
  // Without the keyboard Escape cannot cancel, but the right button still does.
  const bool keyboard =
      XGrabKeyboard(s.dpy, s.root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  XSync(s.dpy, False);
  if (grabbed) grabbed(context);
  TPickResult result = TPickResult::Cancelled;
  bool pressed = false;
  for (bool done = false; !done;) {
    XEvent e;
    XNextEvent(s.dpy, &e);
    s.Dispatch(e);
    if (e.type == ButtonPress && e.xbutton.button == Button1) {
      *point = {e.xbutton.x_root, e.xbutton.y_root};
      pressed = true;
    } else if (e.type == ButtonPress && e.xbutton.button == Button3) {
      done = true;
    } else if (e.type == ButtonRelease && e.xbutton.button == Button1 && pressed) {
      // Held until the release, so that the click does not reach the window picked.
      result = TPickResult::Picked;
      done = true;
    } else if (e.type == KeyPress && XLookupKeysym(&e.xkey, 0) == XK_Escape) {
      done = true;
    }
  }
  if (keyboard) XUngrabKeyboard(s.dpy, CurrentTime);
  XUngrabPointer(s.dpy, CurrentTime);
  XFreeCursor(s.dpy, cross);
  XSync(s.dpy, False);
  return result;
}

namespace {

void (*gConnectionLost)() = nullptr;

int OnConnectionLost(Display*) {
  if (auto handler = std::exchange(gConnectionLost, nullptr)) handler();
  return 0;  // Xlib ends the process after this
}

}  // namespace

void TX11WindowSystem::SetConnectionLostHandler(void (*handler)()) {
  gConnectionLost = handler;
  XSetIOErrorHandler(handler ? &OnConnectionLost : nullptr);
}

TX11WindowSystem::TPickResult TX11WindowSystem::PickWindow(HWND* window, TPoint* point,
                                                           void (*ready)(void*), void* context) {
  *window = nullptr;
  const TPickResult r = PickPoint(point, ready, context);
  if (r == TPickResult::Picked) *window = WindowFromPoint(*point);
  return r;
}

}  // namespace morvik
