/*
 * Reads the Wayland compositor's logical output layout over xdg-output and turns it into a
 * QT_SCALE_FACTOR value for this Qt program, which draws as an X11 client. Registry events fill a
 * TGlobals with every wl_output and one xdg-output manager. A second bounded roundtrip then has
 * each output's xdg-output listener write its position, size and name into that output's
 * TOutputArea. OwnScaleSetting first checks the environment and only then asks for the X/Wayland
 * map and Xft.dpi. ScaleOwnWindowToCompositor wires it to the real environment and sets the
 * variable.
 */
#include "platform/desktop/ownscale.h"

#include <poll.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <wayland-client.h>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace morvik {

namespace {

// Qt's own variables for its scale: any of them set means the user chose.
constexpr std::array<const char*, 6> kQtScaleVariables = {
    "QT_SCALE_FACTOR",           "QT_SCREEN_SCALE_FACTORS",
    "QT_ENABLE_HIGHDPI_SCALING", "QT_AUTO_SCREEN_SCALE_FACTOR",
    "QT_USE_PHYSICAL_DPI",       "QT_FONT_DPI"};

// One bound wl_output and its xdg-output; the listeners below get this object as their data and
// write into area.
struct TOutput {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  TOutputArea area;
};

struct TGlobals {
  zxdg_output_manager_v1* manager = nullptr;
  std::vector<std::unique_ptr<TOutput>> outputs;
};

// Registry listener: binds every wl_output at version 1, and only the first xdg-output manager
// offered, at most at version 2.
void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
  auto* g = static_cast<TGlobals*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    // No listener: only its xdg-output is read.
    auto o = std::make_unique<TOutput>();
    o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    g->outputs.push_back(std::move(o));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !g->manager) {
    // Version 2 names the outputs as Xwayland names its RandR outputs.
    g->manager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
        registry, name, &zxdg_output_manager_v1_interface, version < 2 ? version : 2));
  }
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry = {Global, GlobalRemove};

// Moves the origin but keeps the current width and height, so Position and Size give the same rect
// in either order: {0,0,1920,1080} then (100,50) gives {100,50,2020,1130}.
void Position(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
  TRect& r = static_cast<TOutput*>(data)->area.rect;
  r = {x, y, x + (r.Right - r.Left), y + (r.Bottom - r.Top)};
}

// Keeps the origin and sets the extent from it: with Left 100 and width 1920, Right becomes 2020.
void Size(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
  TRect& r = static_cast<TOutput*>(data)->area.rect;
  r.Right = r.Left + width;
  r.Bottom = r.Top + height;
}

void Done(void*, zxdg_output_v1*) {}

void Name(void* data, zxdg_output_v1*, const char* name) {
  static_cast<TOutput*>(data)->area.name = name ? name : "";
}

void Description(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutput = {Position, Size, Done, Name, Description};

void Synced(void* data, wl_callback*, uint32_t) {
  *static_cast<bool*>(data) = true;
}

const wl_callback_listener kSync = {Synced};

// Everything asked so far answered (wl_display_roundtrip, bounded in time).
bool Roundtrip(wl_display* d, std::chrono::steady_clock::time_point deadline) {
  bool done = false;
  wl_callback* callback = wl_display_sync(d);
  wl_callback_add_listener(callback, &kSync, &done);
  while (!done) {
    if (wl_display_prepare_read(d) != 0) {
      if (wl_display_dispatch_pending(d) < 0) break;
      continue;
    }
    wl_display_flush(d);
    pollfd p{wl_display_get_fd(d), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      wl_display_cancel_read(d);
      break;
    }
    if (wl_display_read_events(d) < 0 || wl_display_dispatch_pending(d) < 0) break;
  }
  wl_callback_destroy(callback);
  return done;
}

bool Set(const std::function<const char*(const char*)>& env, const char* name) {
  const char* v = env(name);
  return v && *v;
}

}  // namespace

// Needs two roundtrips against one shared deadline: the first delivers the globals, the second the
// xdg-output events requested for each output. The result is null unless both answered and a
// manager was bound. Every proxy is destroyed and the display disconnected on every path.
std::optional<std::vector<TOutputArea>> WaylandLogicalOutputs(const char* display, int timeoutMs) {
  wl_display* d = wl_display_connect(display);
  if (!d) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  TGlobals g;
  wl_registry* registry = wl_display_get_registry(d);
  wl_registry_add_listener(registry, &kRegistry, &g);
  bool answered = Roundtrip(d, deadline);
  // xdg-outputs can only be asked for once the manager and all wl_outputs are known from the first
  // roundtrip.
  if (answered && g.manager) {
    for (const auto& o : g.outputs) {
      o->xdg = zxdg_output_manager_v1_get_xdg_output(g.manager, o->output);
      zxdg_output_v1_add_listener(o->xdg, &kXdgOutput, o.get());
    }
    answered = Roundtrip(d, deadline);
  }
  std::optional<std::vector<TOutputArea>> result;
  if (answered && g.manager) {
    result.emplace();
    for (const auto& o : g.outputs) result->push_back(o->area);
  }
  for (const auto& o : g.outputs) {
    if (o->xdg) zxdg_output_v1_destroy(o->xdg);
    wl_output_destroy(o->output);
  }
  if (g.manager) zxdg_output_manager_v1_destroy(g.manager);
  wl_registry_destroy(registry);
  wl_display_disconnect(d);
  return result;
}

// The checks run in a fixed order: a Wayland session, QT_QPA_PLATFORM exactly "xcb" (unset does
// not count), then none of Qt's own scale variables set. Only after these are map() and xftDpi()
// called, so a non-Wayland or non-xcb run never touches X or Wayland.
std::optional<std::string> OwnScaleSetting(const std::function<const char*(const char*)>& env,
                                           const std::function<TXwaylandMap()>& map,
                                           const std::function<int()>& xftDpi) {
  if (!Set(env, "WAYLAND_DISPLAY")) return std::nullopt;
  const char* platform = env("QT_QPA_PLATFORM");
  if (!platform || std::strcmp(platform, "xcb") != 0) return std::nullopt;
  for (const char* name : kQtScaleVariables)
    if (Set(env, name)) return std::nullopt;
  const double factor = QtScaleFactor(map(), xftDpi());
  // An exact 1.0 means there is nothing to change, so the variable is left unset.
  if (factor == 1.0) return std::nullopt;
  // Qt reads the number in the C locale; to_chars ignores the user's.
  std::array<char, 32> text{};
  // Six significant digits in general format: 1.5 gives "1.5" and 2.0 gives "2".
  const auto [end, ec] =
      std::to_chars(text.data(), text.data() + text.size(), factor, std::chars_format::general, 6);
  if (ec != std::errc()) return std::nullopt;
  return std::string(text.data(), end);
}

// Passes std::getenv and the real X root and Wayland layout to OwnScaleSetting. A null display
// means the connection comes from $WAYLAND_DISPLAY.
std::string ScaleOwnWindowToCompositor() {
  const std::optional<std::string> setting = OwnScaleSetting(
      [](const char* name) { return std::getenv(name); },
      [] {
        const std::optional<std::vector<TOutputArea>> logical = WaylandLogicalOutputs(nullptr);
        // When the compositor gives no logical layout, a default-built map is passed on.
        return logical ? TXwaylandMap(XRootOutputs(nullptr), *logical) : TXwaylandMap();
      },
      [] { return XftDpi(nullptr); });
  if (!setting) return {};
  ::setenv("QT_SCALE_FACTOR", setting->c_str(), 1);
  return *setting;
}

}  // namespace morvik
