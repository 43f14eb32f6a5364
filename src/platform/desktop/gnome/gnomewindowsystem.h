// TWindowSystem under GNOME Shell (Wayland), through Brelvane's GNOME Shell extension
// (gnome/extension/): the extension lists the windows, places one and lets the user pick one,
// over the session bus at org.gnome.Shell kGnomeWindowsPath. GNOME Shell gives programs no
// other way to see or move another program's window under Wayland.
//
//   std::string why;
//   TGnomeTrouble trouble = TGnomeTrouble::None;
//   auto ws = TGnomeWindowSystem::Open(&why, &trouble);   // null: why and trouble say
//   HWND w = ws->WindowFromPoint({x, y});                  // X root coordinates
//
// Points given to WindowFromPoint are the program's own, X root coordinates of Xwayland; they are
// mapped to the shell's logical layout (TXwaylandMap, from the X root's outputs and the
// extension's monitors) before the shell is asked. Every other rectangle and point is logical.
// When the extension stops answering while the program runs (switched off), the lost handler
// is called once.
//
// Window ids are Mutter's window stamps (decimal), never given twice in a session; the tool
// takes and prints them as they are. States: normal, maximized (both directions) and
// minimized; the normal rectangle of a maximized window is its frame (Mutter does not show the
// rectangle it will restore). Placements wait inside the shell for a Wayland client's commit;
// an X11 client's own answer to the size is waited for a bounded while there too
// (SetWaitTimeoutMs, 250 ms by default). Needs a QCoreApplication for Qt's D-Bus. Not
// thread-safe: use it from the thread of the application object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/listedwindowsystem.h"
#include "platform/desktop/xwaylandmap.h"

class QDBusMessage;

namespace morvik {

inline constexpr char kGnomeShellService[] = "org.gnome.Shell";
inline constexpr char kGnomeWindowsPath[] = "/org/brelvane/Windows";
inline constexpr char kGnomeWindowsInterface[] = "org.brelvane.Windows";
// The extension's folder name under gnome-shell/extensions, and what `gnome-extensions enable`
// takes.
inline constexpr char kGnomeExtensionUuid[] = "brelvane@velmarin.example";

// Why Open found no extension to talk to.
enum class TGnomeTrouble {
  None,
  ShellUnreachable,    // no GNOME Shell on the bus, or it does not answer
  ExtensionMissing,    // GNOME Shell runs; the extension is not installed, or not enabled
  ExtensionOutOfDate,  // installed, but refused by this GNOME Shell's version
  ExtensionFailed,     // installed and enabled, but it failed to start (its error in why)
};

class TGnomeWindowSystem final : public TListedWindowSystem {
 public:
  // Connects to the session bus (or the bus at `busAddress` when it is not empty) and checks
  // that the extension answers. Null (with *error and *trouble) otherwise.
  static std::unique_ptr<TGnomeWindowSystem> Open(std::string* error, TGnomeTrouble* trouble,
                                                  const std::string& busAddress = {});
  ~TGnomeWindowSystem() override;
  TGnomeWindowSystem(const TGnomeWindowSystem&) = delete;
  TGnomeWindowSystem& operator=(const TGnomeWindowSystem&) = delete;

  // The extension's picker: a cross pointer over the whole screen, the window under the click;
  // Escape cancels.
  TPickResult PickWindow(HWND* window, TPoint* point, void (*ready)(void*), void* context) override;
  // How long PickWindow waits for a click (default 30 s).
  void SetPickTimeoutMs(int ms) { pickMs_ = ms; }
  // The Xwayland display whose root WindowFromPoint's points are on ("" by default: $DISPLAY).
  void SetXDisplay(std::string display) { xDisplay_ = std::move(display); }

  std::optional<std::vector<TListedWindow>> Windows() override;
  // The window under a point of the X root (see above).
  HWND WindowFromPoint(TPoint point) override;
  // The monitors in the shell's logical layout; nothing when the extension does not say.
  std::optional<std::vector<TOutputArea>> Monitors();

 protected:
  std::optional<TListReply> Place(const TListedWindow& window, const TRect& frame,
                                  const char* state, bool activate) override;
  uint64_t ShortId(std::string_view id) const override;

 private:
  explicit TGnomeWindowSystem(std::string connection);

  // Notes an answer (or its absence) from the extension: an error saying the object is gone
  // calls the lost handler, once until the extension answers again.
  void Heard(const QDBusMessage& reply);

  std::string connection_;  // the name of our Qt D-Bus connection
  int pickMs_ = 30000;
  bool lost_ = false;  // the extension's object was gone at the last call
  std::string xDisplay_;
};

// The tool's number for a window stamp ("4177" -> 4177); 0 when `id` is not a decimal number
// of at most 15 digits.
uint64_t GnomeShortId(std::string_view id);

}  // namespace morvik
