#include "platform/desktop/kwin/kwinscript.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace morvik {

namespace {

// Coordinates stay far inside int32 so that sums of them cannot overflow.
constexpr int64_t kCoordLimit = 1 << 24;
// Far above any real desktop's window count; a longer list is a broken peer.
constexpr qsizetype kMaxWindows = 100000;

bool ReadInt(const QJsonObject& o, const char* key, int64_t lo, int64_t hi, int64_t* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isDouble()) return false;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) ||
      d > static_cast<double>(hi))
    return false;
  *out = static_cast<int64_t>(d);
  return true;
}

bool ReadBool(const QJsonObject& o, const char* key, bool* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isBool()) return false;
  *out = v.toBool();
  return true;
}

bool ReadString(const QJsonObject& o, const char* key, std::string* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isString()) return false;
  *out = v.toString().toStdString();
  return true;
}

std::optional<TKWinWindow> ReadWindow(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  TKWinWindow w;
  int64_t pid = 0, xid = 0, x = 0, y = 0, width = 0, height = 0;
  // X window ids are 29 bits; pids fit in 32.
  if (!ReadString(o, "id", &w.uuid) || w.uuid.empty() ||
      !ReadInt(o, "pid", -1, std::numeric_limits<int32_t>::max(), &pid) ||
      !ReadInt(o, "xid", 0, 0xFFFFFFFFLL, &xid) || !ReadString(o, "cls", &w.resourceClass) ||
      !ReadInt(o, "x", -kCoordLimit, kCoordLimit, &x) ||
      !ReadInt(o, "y", -kCoordLimit, kCoordLimit, &y) || !ReadInt(o, "w", 0, kCoordLimit, &width) ||
      !ReadInt(o, "h", 0, kCoordLimit, &height) || !ReadBool(o, "min", &w.minimized) ||
      !ReadBool(o, "normal", &w.normal) || !ReadBool(o, "shown", &w.shown) ||
      !ReadInt(o, "stack", -kCoordLimit, kCoordLimit, &w.stack) ||
      !ReadBool(o, "active", &w.active))
    return std::nullopt;
  w.pid = pid;
  w.xid = static_cast<uint64_t>(xid);
  w.frame = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + width),
             static_cast<int32_t>(y + height)};
  return w;
}

// A JavaScript string literal holding `text` exactly.
std::string JsString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string Replace(std::string text, std::string_view what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

std::optional<TKWinReply> ParseKWinReply(std::string_view json, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<TKWinReply> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (json.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return fail("reply too large");
  QJsonParseError e{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<int>(json.size())), &e);
  if (e.error != QJsonParseError::NoError)
    return fail("not JSON: " + e.errorString().toStdString());
  if (!doc.isObject()) return fail("not an object");
  const QJsonObject o = doc.object();
  TKWinReply r;
  if (o.contains(QLatin1String("windows"))) {
    const QJsonValue list = o.value(QLatin1String("windows"));
    if (!list.isArray()) return fail("bad window list");
    const QJsonArray windows = list.toArray();
    if (windows.size() > kMaxWindows) return fail("bad window list");
    r.kind = TKWinReply::TKind::Windows;
    for (const QJsonValue v : windows) {
      std::optional<TKWinWindow> w = ReadWindow(v);
      if (!w) return fail("bad window in the list");
      r.windows.push_back(std::move(*w));
    }
    return r;
  }
  if (o.contains(QLatin1String("error"))) {
    r.kind = TKWinReply::TKind::Error;
    if (!ReadString(o, "error", &r.error)) return fail("bad error text");
    return r;
  }
  bool flag = false;
  if (ReadBool(o, "gone", &flag) && flag) {
    r.kind = TKWinReply::TKind::Gone;
    return r;
  }
  if (ReadBool(o, "ok", &flag) && flag) {
    r.kind = TKWinReply::TKind::Ok;
    return r;
  }
  return fail("unknown reply");
}

const TKWinWindow* KWinWindowAt(const std::vector<TKWinWindow>& windows, TPoint point,
                                int64_t excludedPid) {
  const TKWinWindow* top = nullptr;
  for (const TKWinWindow& w : windows) {
    if (!w.normal || !w.shown || w.minimized) continue;
    const TRect& f = w.frame;
    if (point.X < f.Left || point.X >= f.Right || point.Y < f.Top || point.Y >= f.Bottom) continue;
    if (!top || w.stack > top->stack) top = &w;
  }
  // Over one of our own windows there is nothing to resize (not the window behind it).
  if (top && top->pid == excludedPid) return nullptr;
  return top;
}

uint64_t KWinShortId(std::string_view uuid) {
  uint64_t id = 0;
  int digits = 0;
  for (const char c : uuid) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    id = id << 4 | static_cast<uint64_t>(v);
    if (++digits == 13) break;
  }
  return digits == 13 ? id : 0;
}

std::string KWinScript(std::string_view body, std::string_view service, std::string_view token) {
  std::string js = R"JS((function () {
  function reply(r) {
    callDBus(@SERVICE@, @PATH@, @INTERFACE@, @METHOD@, @TOKEN@, JSON.stringify(r));
  }
  function find(id) {
    var cs = workspace.clientList();
    for (var i = 0; i < cs.length; ++i)
      if (cs[i].internalId.toString() == id) return cs[i];
    return null;
  }
  try {
@BODY@
  } catch (e) {
    reply({error: String(e)});
  }
})();
)JS";
  js = Replace(js, "@SERVICE@", JsString(service));
  js = Replace(js, "@PATH@", JsString(kKWinReplyPath));
  js = Replace(js, "@INTERFACE@", JsString(kKWinReplyInterface));
  js = Replace(js, "@METHOD@", JsString(kKWinReplyMethod));
  js = Replace(js, "@TOKEN@", JsString(token));
  return Replace(js, "@BODY@", std::string(body));
}

std::string KWinListBody() {
  return R"JS(
    // The desktop, panels, menus, tooltips, notifications and the like: not windows to size.
    function special(c) {
      return !!(c.desktopWindow || c.dock || c.splash || c.popupMenu || c.dropdownMenu ||
                c.tooltip || c.comboBox || c.dndIcon || c.notification ||
                c.criticalNotification || c.onScreenDisplay);
    }
    var out = [], cs = workspace.clientList(), a = workspace.activeClient;
    var active = a ? a.internalId.toString() : "";
    for (var i = 0; i < cs.length; ++i) {
      var c = cs[i], g = c.frameGeometry, id = c.internalId.toString();
      out.push({id: id, pid: c.pid, xid: c.windowId ? c.windowId : 0,
                cls: String(c.resourceClass), x: g.x, y: g.y, w: g.width, h: g.height,
                min: c.minimized, normal: !special(c),
                shown: !!(c.onAllDesktops || c.desktop == workspace.currentDesktop),
                stack: c.stackingOrder, active: id == active});
    }
    reply({windows: out});
)JS";
}

std::string KWinPlaceBody(std::string_view uuid, const TRect& frame, bool maximized,
                          std::string_view state, bool activate) {
  // A Wayland client takes a new size (or leaves maximized) when it commits its next frame,
  // after the script has returned: each step waits for frameGeometryChanged before the next.
  // An X11 client's frame follows at once, and the signal has already fired when the step's
  // call returns: follow() checks right after the call too.
  std::string js = R"JS(
    var c = find(@UUID@);
    if (!c) { reply({gone: true}); return; }
    var want = {x: @X@, y: @Y@, width: @W@, height: @H@};
    // A copy: the frameGeometry read from a window follows the window's later changes.
    function frame() {
      var g = c.frameGeometry;
      return {x: g.x, y: g.y, width: g.width, height: g.height};
    }
    function follow(change, done, next) {
      var finished = false;
      var check = function () {
        if (finished || !done(frame())) return;
        finished = true;
        c.frameGeometryChanged.disconnect(check);
        // Outside the script's own try: a handler's exception would otherwise be lost.
        try {
          next();
        } catch (e) {
          reply({error: String(e)});
        }
      };
      c.frameGeometryChanged.connect(check);
      change();
      check();
    }
    // Maximizes or restores, then runs next() once the client has taken the new state (its
    // frame with it): at once for an X11 client, at its next commit for a Wayland one.
    function whenMaximizeSet(on, next) {
      var finished = false;
      var set = function () {
        if (finished) return;
        finished = true;
        c.clientMaximizedStateChanged.disconnect(set);
        try {
          next();
        } catch (e) {
          reply({error: String(e)});
        }
      };
      c.clientMaximizedStateChanged.connect(set);
      c.setMaximize(on, on);
    }
    function finish() {
      if (@ACTIVATE@ && !c.minimized) workspace.activeClient = c;
      reply({ok: true});
      // An X11 client answers a size it does not take (size steps) with a size of its own,
      // later: each change is told again, for as long as the caller keeps the script.
      if (c.windowId) c.frameGeometryChanged.connect(function () { reply({ok: true}); });
    }
    function stateStep() {
      if (@STATE@ == "maximized") {
        whenMaximizeSet(true, finish);
        return;
      }
      if (@STATE@ == "minimized") c.minimized = true;
      finish();
    }
    function frameStep() {
      var g0 = frame();
      follow(function () { c.frameGeometry = want; }, function (g) {
        return (g.width == want.width && g.height == want.height) ||
               g.width != g0.width || g.height != g0.height;
      }, stateStep);
    }
    c.minimized = false;
    if (@MAXIMIZED@)
      whenMaximizeSet(false, frameStep);
    else
      frameStep();
)JS";
  js = Replace(js, "@UUID@", JsString(uuid));
  js = Replace(js, "@X@", std::to_string(frame.Left));
  js = Replace(js, "@Y@", std::to_string(frame.Top));
  js = Replace(js, "@W@", std::to_string(frame.Right - frame.Left));
  js = Replace(js, "@H@", std::to_string(frame.Bottom - frame.Top));
  js = Replace(js, "@MAXIMIZED@", maximized ? "true" : "false");
  js = Replace(js, "@STATE@", JsString(state));
  return Replace(js, "@ACTIVATE@", activate ? "true" : "false");
}

}  // namespace morvik
