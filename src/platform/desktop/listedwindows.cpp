/*
 * Turns a compositor helper's JSON reply into a TListReply and finds the window under a point in
 * such a list. ParseListReply parses the text through json::Parse and then tells the reply's kind
 * by the key it carries, checked in the order windows, error, gone, ok. Each window and output
 * object goes through ReadWindow or ReadOutput. These read every field with the json:: readers and
 * their range checks, so one bad entry fails the whole reply with a reason. ListedWindowAt works
 * on the parsed list alone.
 */
#include "platform/desktop/listedwindows.h"

#include <cmath>
#include <limits>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace morvik {

namespace json {

std::optional<QJsonDocument> Parse(std::string_view text, std::string* error) {
  // QByteArray takes an int size, so a longer text is refused here rather than letting the cast
  // below wrap.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    if (error) *error = "reply too large";
    return std::nullopt;
  }
  QJsonParseError e{};
  QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<int>(text.size())), &e);
  if (e.error != QJsonParseError::NoError) {
    if (error) *error = "not JSON: " + e.errorString().toStdString();
    return std::nullopt;
  }
  return doc;
}

bool Int(const QJsonObject& o, const char* key, int64_t lo, int64_t hi, int64_t* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  // JSON numbers arrive as doubles, so the value must be finite, whole and inside [lo, hi] before
  // the cast. Values like 3.5, NaN or 1e300 are refused rather than truncated, and with lo=0,
  // hi=0xFFFFFFFF an xid of -1 fails.
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) ||
      d > static_cast<double>(hi))
    return false;
  *out = static_cast<int64_t>(d);
  return true;
}

bool Boolean(const QJsonObject& o, const char* key, bool* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isBool()) return false;
  *out = v.toBool();
  return true;
}

bool String(const QJsonObject& o, const char* key, std::string* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isString()) return false;
  *out = v.toString().toStdString();
  return true;
}

}  // namespace json

namespace {

// Coordinates stay far inside int32 so that sums of them cannot overflow.
constexpr int64_t kCoordLimit = 1 << 24;
// Far above any real desktop's window count; a longer list is a broken peer.
constexpr qsizetype kMaxWindows = 100000;

std::optional<TListedWindow> ReadWindow(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  TListedWindow w;
  // Fields are read into int64 and range-checked, then narrowed only after every check has passed.
  int64_t pid = 0, xid = 0, x = 0, y = 0, width = 0, height = 0;
  // X window ids are 29 bits; pids fit in 32.
  if (!json::String(o, "id", &w.id) || w.id.empty() ||
      !json::Int(o, "pid", -1, std::numeric_limits<int32_t>::max(), &pid) ||
      !json::Int(o, "xid", 0, 0xFFFFFFFFLL, &xid) || !json::String(o, "cls", &w.resourceClass) ||
      !json::Int(o, "x", -kCoordLimit, kCoordLimit, &x) ||
      !json::Int(o, "y", -kCoordLimit, kCoordLimit, &y) ||
      !json::Int(o, "w", 0, kCoordLimit, &width) || !json::Int(o, "h", 0, kCoordLimit, &height) ||
      !json::Boolean(o, "min", &w.minimized) || !json::Boolean(o, "normal", &w.normal) ||
      !json::Boolean(o, "shown", &w.shown) ||
      !json::Int(o, "stack", -kCoordLimit, kCoordLimit, &w.stack) ||
      !json::Boolean(o, "active", &w.active))
    return std::nullopt;
  // x11 and max are optional: when absent they keep their defaults (false, unset), but when
  // present with a non-boolean value they reject the window.
  if (o.contains(QLatin1String("x11")) && !json::Boolean(o, "x11", &w.x11)) return std::nullopt;
  if (o.contains(QLatin1String("max"))) {
    bool maximized = false;
    if (!json::Boolean(o, "max", &maximized)) return std::nullopt;
    w.maximized = maximized;
  }
  w.pid = pid;
  w.xid = static_cast<uint64_t>(xid);
  // The bounds of ±2^24 on x and y and 0..2^24 on w and h keep x+width inside int32. For example,
  // x=490, w=300 gives Left 490 and Right 790.
  w.frame = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + width),
             static_cast<int32_t>(y + height)};
  // Either a true x11 field or a nonzero xid marks the window as an X11 client.
  w.x11 = w.x11 || w.xid != 0;
  // A compositor's own helper (KWin 6.7's, Mutter's) is listed like a window: it is never
  // the user's, so neither a target nor the active window.
  if (IsHelperFrame(w.frame)) w.normal = w.active = false;
  return w;
}

std::optional<TOutputArea> ReadOutput(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  TOutputArea area;
  int64_t x = 0, y = 0, width = 0, height = 0;
  // Unlike windows, which may be 0 across, an output must be at least 1 wide and 1 high.
  if (!json::String(o, "name", &area.name) || !json::Int(o, "x", -kCoordLimit, kCoordLimit, &x) ||
      !json::Int(o, "y", -kCoordLimit, kCoordLimit, &y) ||
      !json::Int(o, "w", 1, kCoordLimit, &width) || !json::Int(o, "h", 1, kCoordLimit, &height))
    return std::nullopt;
  area.rect = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + width),
               static_cast<int32_t>(y + height)};
  return area;
}

}  // namespace

std::optional<TListReply> ParseListReply(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<TListReply> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string why;
  const std::optional<QJsonDocument> doc = json::Parse(text, &why);
  if (!doc) return fail(why);
  if (!doc->isObject()) return fail("not an object");
  const QJsonObject o = doc->object();
  TListReply r;
  // The windows key is checked before error, gone and ok, so an object carrying several of them
  // reads as a list.
  if (o.contains(QLatin1String("windows"))) {
    const QJsonValue list = o.value(QLatin1String("windows"));
    if (!list.isArray()) return fail("bad window list");
    const QJsonArray windows = list.toArray();
    // The count is capped before any window is read, so an oversized list fails at once.
    if (windows.size() > kMaxWindows) return fail("bad window list");
    r.kind = TListReply::TKind::Windows;
    for (const QJsonValue v : windows) {
      std::optional<TListedWindow> w = ReadWindow(v);
      // One malformed window fails the whole reply; it is not skipped.
      if (!w) return fail("bad window in the list");
      r.windows.push_back(std::move(*w));
    }
    // outputs is read only inside a window list; in any other reply it is ignored.
    if (o.contains(QLatin1String("outputs"))) {
      const QJsonValue outputs = o.value(QLatin1String("outputs"));
      // Far above any real desktop's outputs.
      if (!outputs.isArray() || outputs.toArray().size() > 1000) return fail("bad output list");
      for (const QJsonValue v : outputs.toArray()) {
        std::optional<TOutputArea> area = ReadOutput(v);
        if (!area) return fail("bad output in the list");
        r.outputs.push_back(std::move(*area));
      }
    }
    return r;
  }
  if (o.contains(QLatin1String("error"))) {
    r.kind = TListReply::TKind::Error;
    if (!json::String(o, "error", &r.error)) return fail("bad error text");
    return r;
  }
  bool flag = false;
  // gone and ok count only when present and true, so {"ok": false} falls through to "unknown
  // reply".
  if (json::Boolean(o, "gone", &flag) && flag) {
    r.kind = TListReply::TKind::Gone;
    return r;
  }
  if (json::Boolean(o, "ok", &flag) && flag) {
    r.kind = TListReply::TKind::Ok;
    return r;
  }
  return fail("unknown reply");
}

const TListedWindow* ListedWindowAt(const std::vector<TListedWindow>& windows, TPoint point,
                                    int64_t excludedPid) {
  const TListedWindow* top = nullptr;
  for (const TListedWindow& w : windows) {
    // Only normal, shown, unminimized windows are candidates. Edges are half-open: for a frame
    // spanning 490..790, x=789 is inside and x=790 is not.
    if (!w.normal || !w.shown || w.minimized) continue;
    const TRect& f = w.frame;
    if (point.X < f.Left || point.X >= f.Right || point.Y < f.Top || point.Y >= f.Bottom) continue;
    // The highest stack wins. On equal stack the earlier entry stays, since the test is strictly
    // greater.
    if (!top || w.stack > top->stack) top = &w;
  }
  // Over one of our own windows there is nothing to resize (not the window behind it).
  if (top && top->pid == excludedPid) return nullptr;
  return top;
}

}  // namespace morvik
