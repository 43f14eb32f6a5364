/*
 * Turns sway's IPC bytes into typed values. EncodeSwayMessage builds a frame, and TSwayFrameReader
 * buffers the bytes it is fed and cuts whole frames off the front. ParseSwayTree checks the root
 * and hands it to TTreeReader, which walks nodes recursively, carrying whether an ancestor floats.
 * The reader appends one TSwayView, in visit order, for each node that has a shell string.
 * SwayViewAt hit-tests those views, and the other Parse functions check reply and event JSON field
 * by field. Only the frame reader keeps state between calls.
 */
#include "platform/desktop/sway/swayipc.h"

#include <cstring>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "platform/desktop/listedwindows.h"

namespace morvik {

namespace {

// Six bytes with no terminating NUL, so sizeof gives 6, the magic's length on the wire.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kMagicSize = sizeof kMagic;
// Containers nest a few levels per split; far deeper is no tree sway sends.
constexpr int kMaxDepth = 200;

// memcpy reads from any alignment without type punning; the value stays in host byte order, the
// order EncodeSwayMessage writes.
uint32_t ReadU32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Coordinates stay far inside int32 so that sums of them cannot overflow.
constexpr int64_t kCoordLimit = 1 << 24;

// Held as int64_t so the bounds checks and the x + width sums happen before any narrowing to
// int32.
struct TBox {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

// False when `key` is not an object or any of its four members fails its bounds; width and height
// may not be negative.
bool ReadBox(const QJsonObject& o, const char* key, TBox* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isObject()) return false;
  const QJsonObject b = v.toObject();
  return json::Int(b, "x", -kCoordLimit, kCoordLimit, &out->x) &&
         json::Int(b, "y", -kCoordLimit, kCoordLimit, &out->y) &&
         json::Int(b, "width", 0, kCoordLimit, &out->width) &&
         json::Int(b, "height", 0, kCoordLimit, &out->height);
}

// Turns sizes into right and bottom edges: x 10 with width 100 gives Left 10 and Right 110. With
// each part within 2^24, the sum stays inside int32.
TRect RectOf(const TBox& b) {
  return {static_cast<int32_t>(b.x), static_cast<int32_t>(b.y), static_cast<int32_t>(b.x + b.width),
          static_cast<int32_t>(b.y + b.height)};
}

// Walks get_tree's nodes depth first and appends views to tree_. The first failure stops the whole
// walk and leaves its reason in `error`.
class TTreeReader {
 public:
  explicit TTreeReader(TSwayTree* tree) : tree_(tree) {}
  std::string error;

  bool Node(const QJsonObject& n, bool floating, int depth) {
    // Bounds the recursion so that a deeply nested payload cannot exhaust the stack.
    if (depth > kMaxDepth) return Fail("tree nested too deep");
    int64_t id = 0;
    TBox rect;
    if (!json::Int(n, "id", 0, std::numeric_limits<int64_t>::max() / 2, &id))
      return Fail("a node without a valid id");
    if (!n.value(QLatin1String("type")).isString()) return Fail("a node without a type");
    if (!ReadBox(n, "rect", &rect)) return Fail("a node without a valid rect");
    const QString type = n.value(QLatin1String("type")).toString();
    // Once set, floating is passed down to every descendant, so any view inside a floating_con
    // counts as floating.
    if (type == QLatin1String("floating_con")) floating = true;
    // A view is a container holding a client: sway names the client's shell.
    if (n.value(QLatin1String("shell")).isString() && !View(n, id, rect, floating)) return false;
    // "nodes" is walked before "floating_nodes", so the floating children of a parent are appended
    // after its tiled ones, in list order. SwayViewAt relies on that order.
    for (const char* key : {"nodes", "floating_nodes"}) {
      const QJsonValue children = n.value(QLatin1String(key));
      // A missing list is allowed (a leaf); a list of any other type is an error.
      if (children.isUndefined()) continue;
      if (!children.isArray()) return Fail(std::string(key) + " is not a list");
      const bool floatingChildren = floating || std::strcmp(key, "floating_nodes") == 0;
      for (const QJsonValue& c : children.toArray()) {
        if (!c.isObject()) return Fail(std::string(key) + " holds a non-object");
        if (!Node(c.toObject(), floatingChildren, depth + 1)) return false;
      }
    }
    return true;
  }

 private:
  bool Fail(std::string why) {
    error = std::move(why);
    return false;
  }

  bool View(const QJsonObject& n, int64_t id, const TBox& rect, bool floating) {
    TSwayView v;
    v.id = id;
    v.floating = floating;
    int64_t pid = 0;
    // pid is optional and stays 0 when absent; when present, it must fit in int32.
    if (n.contains(QLatin1String("pid")) &&
        !json::Int(n, "pid", 0, std::numeric_limits<int32_t>::max(), &pid))
      return Fail("a view with an invalid pid");
    v.pid = pid;
    const QJsonValue window = n.value(QLatin1String("window"));
    // A number must be a nonzero 32-bit X id. Absent or null leaves xwindow at 0, and any other
    // type fails.
    if (window.isDouble()) {
      int64_t x = 0;
      if (!json::Int(n, "window", 1, 0xFFFFFFFF, &x)) return Fail("a view with an invalid window");
      v.xwindow = static_cast<uint64_t>(x);
    } else if (!window.isUndefined() && !window.isNull()) {
      return Fail("a view with an invalid window");
    }
    const QJsonValue app = n.value(QLatin1String("app_id"));
    // app_id is preferred; otherwise the X class from window_properties is used, and with neither,
    // appId stays empty.
    if (app.isString()) {
      v.appId = app.toString().toStdString();
    } else {
      const QJsonValue props = n.value(QLatin1String("window_properties"));
      if (props.isObject() && props.toObject().value(QLatin1String("class")).isString())
        v.appId = props.toObject().value(QLatin1String("class")).toString().toStdString();
    }
    int64_t fullscreen = 0;
    // Only 0, 1 and 2 are accepted, and any nonzero mode counts as fullscreen.
    if (!json::Int(n, "fullscreen_mode", 0, 2, &fullscreen))
      return Fail("a view without a valid fullscreen_mode");
    v.fullscreen = fullscreen != 0;
    const QJsonValue focused = n.value(QLatin1String("focused"));
    const QJsonValue visible = n.value(QLatin1String("visible"));
    if (!focused.isBool() || !visible.isBool()) return Fail("a view without focused/visible");
    v.focused = focused.toBool();
    v.visible = visible.toBool();
    const QJsonValue marks = n.value(QLatin1String("marks"));
    if (marks.isArray()) {
      for (const QJsonValue m : marks.toArray()) {
        if (!m.isString()) return Fail("a view with an invalid mark");
        v.marks.push_back(m.toString().toStdString());
      }
    } else if (!marks.isUndefined()) {
      return Fail("a view with invalid marks");
    }
    // rect holds the borders but not the title bar, which sits right above it (deco_rect's
    // height; 0 without a title).
    TBox deco;
    if (!ReadBox(n, "deco_rect", &deco)) return Fail("a view without a valid deco_rect");
    TBox outer = rect;
    // The deco height is added only when the view is not fullscreen. For example, rect y 40,
    // height 300 with deco height 20 gives y 20, height 320.
    if (!v.fullscreen) {
      outer.y -= deco.height;
      outer.height += deco.height;
    }
    v.outer = RectOf(outer);
    tree_->views.push_back(std::move(v));
    return true;
  }

  TSwayTree* tree_;
};

// Half-open: Right and Bottom lie outside, so a point on a shared edge belongs to only one of two
// adjacent windows.
bool Inside(const TRect& r, TPoint p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

}  // namespace

std::string EncodeSwayMessage(uint32_t type, std::string_view payload) {
  // Length and type are appended as raw host-order bytes, matching ReadU32 on the reading side.
  std::string frame(kMagic, kMagicSize);
  const uint32_t length = static_cast<uint32_t>(payload.size());
  frame.append(reinterpret_cast<const char*>(&length), sizeof length);
  frame.append(reinterpret_cast<const char*>(&type), sizeof type);
  frame.append(payload);
  return frame;
}

void TSwayFrameReader::Feed(std::string_view bytes) {
  // After a failure, new bytes are dropped, so buffer_ stays empty.
  if (Failed()) return;
  buffer_.append(bytes);
}

std::optional<TSwayMessage> TSwayFrameReader::Next() {
  if (Failed()) return std::nullopt;
  // With fewer than six bytes, only the prefix is compared, so a wrong first byte fails at once
  // instead of waiting. An empty buffer compares zero bytes and just waits.
  if (buffer_.size() < kMagicSize) {
    // Even a short start must be the magic's start.
    if (std::memcmp(buffer_.data(), kMagic, buffer_.size()) != 0) {
      error_ = "not an IPC frame (bad magic)";
      buffer_.clear();
    }
    return std::nullopt;
  }
  if (std::memcmp(buffer_.data(), kMagic, kMagicSize) != 0) {
    error_ = "not an IPC frame (bad magic)";
    buffer_.clear();
    return std::nullopt;
  }
  // The magic is good here; the length and type still need the rest of the 14-byte header.
  if (buffer_.size() < kSwayHeaderSize) return std::nullopt;
  const uint32_t length = ReadU32(buffer_.data() + kMagicSize);
  // Checked from the header alone, so an oversized frame fails before its payload is buffered.
  if (length > max_) {
    error_ = "IPC frame of " + std::to_string(length) + " bytes is over the limit";
    buffer_.clear();
    return std::nullopt;
  }
  // The size is at least kSwayHeaderSize here, so the subtraction cannot wrap.
  if (buffer_.size() - kSwayHeaderSize < length) return std::nullopt;
  TSwayMessage m;
  m.type = ReadU32(buffer_.data() + kMagicSize + 4);
  m.payload.assign(buffer_, kSwayHeaderSize, length);
  // Only this frame is erased; any bytes after it stay buffered for the next call.
  buffer_.erase(0, kSwayHeaderSize + length);
  return m;
}

std::optional<TSwayTree> ParseSwayTree(std::string_view json, std::string* error) {
  const std::optional<QJsonDocument> doc = json::Parse(json, error);
  if (!doc) return std::nullopt;
  if (!doc->isObject()) {
    if (error) *error = "the tree is not an object";
    return std::nullopt;
  }
  const QJsonObject root = doc->object();
  // A type that is not a string reads as an empty string and fails this check too.
  if (root.value(QLatin1String("type")).toString() != QLatin1String("root")) {
    if (error) *error = "the tree does not start at its root";
    return std::nullopt;
  }
  TSwayTree tree;
  TTreeReader reader(&tree);
  TBox box;
  // If ReadBox fails, Node never runs and reader.error stays empty, which tells the two failures
  // apart. Node then reads the same rect again along with its other checks.
  if (!ReadBox(root, "rect", &box) || !reader.Node(root, false, 0)) {
    if (error) *error = reader.error.empty() ? "the root has no valid rect" : reader.error;
    return std::nullopt;
  }
  tree.root = RectOf(box);
  return tree;
}

const TSwayView* SwayViewAt(const TSwayTree& tree, TPoint point) {
  const auto& v = tree.views;
  // A fullscreen view wins wherever it covers the point; among several, the first in tree order is
  // taken.
  for (const TSwayView& view : v)
    if (view.visible && view.fullscreen && Inside(view.outer, point)) return &view;
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if (it->visible && it->floating && Inside(it->outer, point)) return &*it;
  for (const TSwayView& view : v)
    if (view.visible && !view.floating && Inside(view.outer, point)) return &view;
  return nullptr;
}

bool ParseSwayCommandReply(std::string_view json, std::string* error) {
  const std::optional<QJsonDocument> doc = json::Parse(json, error);
  if (!doc) return false;
  // An empty list is refused, since it reports no result for any command.
  if (!doc->isArray() || doc->array().isEmpty()) {
    if (error) *error = "the reply is not a list of results";
    return false;
  }
  for (const QJsonValue& r : doc->array()) {
    // A non-object element becomes an empty object and then fails the success check.
    const QJsonObject o = r.toObject();
    const QJsonValue success = o.value(QLatin1String("success"));
    if (!success.isBool()) {
      if (error) *error = "a result without success";
      return false;
    }
    if (!success.toBool()) {
      if (error) {
        const QJsonValue e = o.value(QLatin1String("error"));
        *error = e.isString() ? e.toString().toStdString() : "the command failed";
      }
      return false;
    }
  }
  return true;
}

bool ParseSwaySuccess(std::string_view json) {
  // No reason is reported; any parse or shape problem just gives false.
  const std::optional<QJsonDocument> doc = json::Parse(json, nullptr);
  if (!doc || !doc->isObject()) return false;
  const QJsonValue success = doc->object().value(QLatin1String("success"));
  return success.isBool() && success.toBool();
}

std::optional<TSwayWindowEvent> ParseSwayWindowEvent(std::string_view json) {
  const std::optional<QJsonDocument> doc = json::Parse(json, nullptr);
  if (!doc || !doc->isObject()) return std::nullopt;
  const QJsonObject o = doc->object();
  const QJsonValue change = o.value(QLatin1String("change"));
  const QJsonValue con = o.value(QLatin1String("container"));
  if (!change.isString() || !con.isObject()) return std::nullopt;
  TSwayWindowEvent e;
  e.change = change.toString().toStdString();
  // Only change and container.id are read, and an id out of range rejects the whole event.
  if (!json::Int(con.toObject(), "id", 0, std::numeric_limits<int64_t>::max() / 2, &e.id))
    return std::nullopt;
  return e;
}

// The trailing space lets a command follow directly: 5 gives "[con_id=5] " and then the command
// text.
std::string SwayCriteria(int64_t id) {
  return "[con_id=" + std::to_string(id) + "] ";
}

}  // namespace morvik
