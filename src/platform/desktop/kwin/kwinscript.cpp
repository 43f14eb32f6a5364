/*
 * Builds the JavaScript texts loaded into KWin, plus two pure helpers for window ids and frame
 * checks. KWinScript wraps a body in a function that has reply, find, whole and version-switching
 * helpers, filling the callback's service, path, interface, method and token as escaped string
 * literals. KWinListBody and KWinPlaceBody supply the bodies. Placeholders are plain text swapped
 * by Replace, so a place body is filled in first and then handed to KWinScript, which inserts the
 * body last.
 */
#include "platform/desktop/kwin/kwinscript.h"

#include <cmath>
#include <cstdio>

namespace morvik {

namespace {

// A JavaScript string literal holding `text` exactly.
std::string JsString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Unsigned, so bytes from 0x80 up pass through unchanged and UTF-8 sequences stay whole; as
    // plain char they would be negative and fall into the escape branch below.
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
  // The search resumes after the inserted text, so a `with` containing `what` is not replaced
  // again and the loop ends; Replace("@X@-@X@", "@X@", "7") gives "7-7".
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

uint64_t KWinShortId(std::string_view uuid) {
  uint64_t id = 0;
  int digits = 0;
  // Braces, dashes and other non-hex characters are skipped, and both cases give the same digit:
  // "{0A1b2c3d-4e5f-6071-...}" reads 0a1b2c3d4e5f6 and gives 0x0a1b2c3d4e5f6.
  for (const char c : uuid) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    id = id << 4 | static_cast<uint64_t>(v);
    // Stops at 13 digits, which is 52 bits; a text with fewer hex digits gives 0, the same as no
    // uuid.
    if (++digits == 13) break;
  }
  return digits == 13 ? id : 0;
}

bool KWinFrameIsAsked(const TKWinFrame& frame, const TRect& asked, double scale) {
  // KWin's arithmetic leaves traces (480.00000000000006): a whole X pixel away is not within.
  constexpr double kTrace = 1e-6;
  // got and want are logical, and scaling their gap gives it in X pixels. At 1.5, asking 641 and
  // getting 641.33 gives 0.5, which is within; getting 642 gives 1.5, which is not. A gap of
  // exactly one X pixel fails too, while 480.00000000000006 against 480 passes.
  auto near = [&](double got, int32_t want) { return std::abs(got - want) * scale < 1.0 - kTrace; };
  // The place and the size each: KWin puts a place that falls between X pixels on one of
  // them, and the size from there, so that the far edges may be a whole X pixel off.
  return near(frame.x, asked.Left) && near(frame.y, asked.Top) &&
         near(frame.width, asked.Right - asked.Left) &&
         near(frame.height, asked.Bottom - asked.Top);
}

std::string KWinScript(std::string_view body, std::string_view service, std::string_view token) {
  // whole() rounds each edge rather than the size: x 100.4 with width 200.3 gives x 100 and a
  // right edge of round(300.7) = 301, so width 201, and a neighbour starting at 300.7 also starts
  // at 301.
  std::string js = R"JS((function () {
  function reply(r) {
    callDBus(@SERVICE@, @PATH@, @INTERFACE@, @METHOD@, @TOKEN@, JSON.stringify(r));
  }
  // Plasma 6 renamed what these scripts use (clientList, activeClient, desktop,
  // clientMaximizedStateChanged): the names of the KWin that runs the script are taken.
  var six = typeof workspace.windowList == "function";
  function windows() {
    return six ? workspace.windowList() : workspace.clientList();
  }
  function activeWindow() {
    return six ? workspace.activeWindow : workspace.activeClient;
  }
  function activate(c) {
    if (six) workspace.activeWindow = c;
    else workspace.activeClient = c;
  }
  function maximizedChanged(c) {
    return six ? c.maximizedChanged : c.clientMaximizedStateChanged;
  }
  function onCurrentDesktop(c) {
    if (c.onAllDesktops) return true;
    if (!six) return c.desktop == workspace.currentDesktop;
    var ds = c.desktops, now = workspace.currentDesktop;
    for (var i = 0; i < ds.length; ++i)
      if (ds[i] == now || ds[i].id == now.id) return true;
    return false;
  }
  // An Xwayland client: KWin 5 gives its X window; KWin 6 gives none, but names the client's
  // class when the client is shown as text ("KWin::X11Window(0x...)").
  function xwindow(c) {
    return c.windowId ? c.windowId : 0;
  }
  function x11(c) {
    return !!xwindow(c) || String(c).indexOf("X11") >= 0;
  }
  // Whole pixels: at fractional scales KWin's geometry is fractional (480.00000000000006).
  // Each edge is rounded, so that neighbouring frames still meet.
  function whole(g) {
    var x = Math.round(g.x), y = Math.round(g.y);
    return {x: x, y: y, width: Math.round(g.x + g.width) - x,
            height: Math.round(g.y + g.height) - y};
  }
  function find(id) {
    var cs = windows();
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
  // Each value becomes an escaped JS string literal, so a quote or control byte in a name or token
  // cannot end the literal early.
  js = Replace(js, "@SERVICE@", JsString(service));
  js = Replace(js, "@PATH@", JsString(kKWinReplyPath));
  js = Replace(js, "@INTERFACE@", JsString(kKWinReplyInterface));
  js = Replace(js, "@METHOD@", JsString(kKWinReplyMethod));
  js = Replace(js, "@TOKEN@", JsString(token));
  // The body goes in last, so any text inside it that looks like a placeholder is left as it is.
  return Replace(js, "@BODY@", std::string(body));
}

// Every client is reported, special ones included with normal false, and each frame passes through
// whole(). The active flag compares id strings, and a failure while reading outputs gives an empty
// list instead of an error reply.
std::string KWinListBody() {
  return R"JS(
    // The desktop, panels, menus, tooltips, notifications and the like: not windows to size.
    function special(c) {
      return !!(c.desktopWindow || c.dock || c.splash || c.popupMenu || c.dropdownMenu ||
                c.tooltip || c.comboBox || c.dndIcon || c.notification ||
                c.criticalNotification || c.onScreenDisplay);
    }
    var out = [], cs = windows(), a = activeWindow();
    var active = a ? a.internalId.toString() : "";
    for (var i = 0; i < cs.length; ++i) {
      var c = cs[i], g = whole(c.frameGeometry), id = c.internalId.toString();
      out.push({id: id, pid: c.pid, xid: xwindow(c), x11: x11(c),
                cls: String(c.resourceClass), x: g.x, y: g.y, w: g.width, h: g.height,
                min: c.minimized, normal: !special(c), shown: onCurrentDesktop(c),
                stack: c.stackingOrder, active: id == active});
    }
    // The outputs' logical layout: Xwayland's X root is at the physical size on scaled
    // outputs, and a point of it is mapped to this layout before it is looked up.
    var outputs = [];
    try {
      if (six) {
        var ss = workspace.screens;
        for (var s = 0; s < ss.length; ++s) {
          var o = whole(ss[s].geometry);
          outputs.push({name: String(ss[s].name), x: o.x, y: o.y, w: o.width, h: o.height});
        }
      } else {
        for (var s = 0; s < workspace.numScreens; ++s) {
          var o = whole(workspace.clientArea(KWin.ScreenArea, s, workspace.currentDesktop));
          outputs.push({name: "", x: o.x, y: o.y, w: o.width, h: o.height});
        }
      }
    } catch (e) {
      outputs = [];  // no layout: points are taken as they are
    }
    reply({windows: out, outputs: outputs});
)JS";
}

// The frame step finishes when the client's size is the one asked, or differs at all from before
// the change. Asking 640×480 of an 800×600 window, an answer of 642×480 counts, so a client with
// size steps does not stall the chain. Each step runs its successor inside its own try, so an
// exception there still comes back as {error: ...}.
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
      return whole(c.frameGeometry);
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
        maximizedChanged(c).disconnect(set);
        try {
          next();
        } catch (e) {
          reply({error: String(e)});
        }
      };
      maximizedChanged(c).connect(set);
      c.setMaximize(on, on);
    }
    function finish() {
      if (@ACTIVATE@ && !c.minimized) activate(c);
      reply({ok: true});
      // An X11 client answers a size it does not take (size steps) with a size of its own,
      // later: each change is told again, for as long as the caller keeps the script.
      if (x11(c)) c.frameGeometryChanged.connect(function () { reply({ok: true}); });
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
  // The uuid and state go in as escaped string literals and the edges as decimal numbers, with
  // width and height from the rect ({100, 50, 740, 530} gives 640 and 480); the two flags go in as
  // bare true or false.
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
