// sway's IPC (the i3 protocol over the UNIX socket named by $SWAYSOCK): the framing of its
// messages and the few replies the window layer reads. Pure functions over bytes, so tests and
// the fuzzer run them without a compositor; the socket lives in swaywindowsystem.cpp.
//
//   TSwayFrameReader reader;
//   reader.Feed(bytesFromSocket);
//   while (auto m = reader.Next()) Handle(m->type, m->payload);   // reader.Failed(): drop it
//
// Every message, request or reply or event, is one frame:
//
//   offset  size  meaning
//   0       6     magic "i3-ipc"
//   6       4     payload length n, host byte order (the peer runs on this machine)
//   10      4     message type, host byte order; events have bit 31 set
//   14      n     payload: JSON text (requests may be empty)
//
// Example: the request GET_TREE is "i3-ipc" 00 00 00 00 04 00 00 00 on a little-endian
// machine (length 0, type 4, no payload); its reply has type 4 and a JSON object as payload.
//
// Errors: malformed bytes from the compositor (bad magic, a frame over the cap, JSON that is
// not what sway sends) are a returned failure with a reason, never an assert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.h"

namespace morvik {

// Message types used here (the protocol has more).
inline constexpr uint32_t kSwayRunCommand = 0;
inline constexpr uint32_t kSwaySubscribe = 2;
inline constexpr uint32_t kSwayGetTree = 4;
inline constexpr uint32_t kSwayGetVersion = 7;
inline constexpr uint32_t kSwayEventBit = 0x80000000u;
inline constexpr uint32_t kSwayWindowEvent = kSwayEventBit | 3u;

inline constexpr std::size_t kSwayHeaderSize = 14;
// Far above any real tree (a few KiB per window); a larger length is a broken peer.
inline constexpr std::size_t kSwayMaxPayload = 64u << 20;

struct TSwayMessage {
  uint32_t type = 0;
  std::string payload;
};

std::string EncodeSwayMessage(uint32_t type, std::string_view payload);

// Splits a byte stream into frames. Invariants:
//  1. buffer_ holds the bytes fed and not yet returned by Next(), never a whole frame that
//     Next() could return (Next() is called until it returns nothing).
//  2. Once error_ is set (Failed()), it stays set, buffer_ is empty and Next() returns nothing:
//     the stream has lost its framing and cannot be read further.
class TSwayFrameReader {
 public:
  explicit TSwayFrameReader(std::size_t maxPayload = kSwayMaxPayload) : max_(maxPayload) {}
  void Feed(std::string_view bytes);
  // The next whole frame, or nothing (more bytes needed, or Failed()).
  std::optional<TSwayMessage> Next();
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  // Bytes of an unfinished frame held (0 at a frame boundary).
  std::size_t Pending() const { return buffer_.size(); }

 private:
  std::size_t max_;     // largest payload accepted
  std::string buffer_;  // bytes fed, not yet returned (invariant 1)
  std::string error_;   // why the stream was given up (invariant 2); empty while it is sound
};

// One window (a view: a container holding a client) of get_tree's reply.
struct TSwayView {
  int64_t id = 0;        // con_id: sway never gives the same id to two containers in a run
  int64_t pid = 0;       // the client's process (0 when sway does not know it)
  uint64_t xwindow = 0;  // X window id of an Xwayland client; 0 for a Wayland client
  std::string appId;     // Wayland app_id, or the X class
  TRect outer;           // frame included: borders and the title bar above the content
  bool floating = false;
  bool fullscreen = false;  // fullscreen on its workspace or on every output
  bool focused = false;
  bool visible = false;  // on a visible workspace and not hidden behind a tab
  std::vector<std::string> marks;
};

struct TSwayTree {
  TRect root;                    // the whole layout (every output)
  std::vector<TSwayView> views;  // in tree order: floating ones in their stacking order
};

// Reads get_tree's reply. Nothing (with *error set) when it is not such a reply.
std::optional<TSwayTree> ParseSwayTree(std::string_view json, std::string* error);

// The topmost visible view at a point: a fullscreen one first, then the floating ones from
// the last in the list (the top of the stack) down, then the tiled ones. Null over nothing.
const TSwayView* SwayViewAt(const TSwayTree& tree, TPoint point);

// Reads run_command's reply (one result per command): true when every command succeeded;
// otherwise *error gets sway's first error text.
bool ParseSwayCommandReply(std::string_view json, std::string* error);

// Reads the reply of subscribe (and of other requests answered by one object):
// {"success": true}.
bool ParseSwaySuccess(std::string_view json);

// The "change" of a window event ("new", "focus", "close", ...) and the id of its container;
// nothing when the payload is not a window event.
struct TSwayWindowEvent {
  std::string change;
  int64_t id = 0;
};
std::optional<TSwayWindowEvent> ParseSwayWindowEvent(std::string_view json);

// A command's criteria naming one container: "[con_id=5] ".
std::string SwayCriteria(int64_t id);

}  // namespace morvik
