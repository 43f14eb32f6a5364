// TWindowSystem under GNOME Shell (Wayland), through Brelvane's GNOME Shell extension
// (gnome/extension/): the extension lists the windows, places one and lets the user pick one,
// over the session bus at org.gnome.Shell kGnomeWindowsPath. GNOME Shell gives programs no
// other way to see or move another program's window under Wayland.
//
//   std::string why;
//   bool missing = false;
//   auto ws = TGnomeWindowSystem::Open(&why, &missing);   // null: why says; missing: the
//                                                         // extension is not enabled
//   HWND w = ws->WindowFromPoint({x, y});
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
#include <vector>

#include "platform/desktop/listedwindowsystem.h"

namespace morvik {

inline constexpr char kGnomeShellService[] = "org.gnome.Shell";
inline constexpr char kGnomeWindowsPath[] = "/org/brelvane/Windows";
inline constexpr char kGnomeWindowsInterface[] = "org.brelvane.Windows";
// The extension's folder name under gnome-shell/extensions, and what `gnome-extensions enable`
// takes.
inline constexpr char kGnomeExtensionUuid[] = "brelvane@velmarin.example";

class TGnomeWindowSystem final : public TListedWindowSystem {
 public:
  // Connects to the session bus (or the bus at `busAddress` when it is not empty) and checks
  // that the extension answers. Null (with *error) otherwise; *extensionMissing is then true
  // when GNOME Shell runs but the extension does not answer (not installed or not enabled).
  static std::unique_ptr<TGnomeWindowSystem> Open(std::string* error, bool* extensionMissing,
                                                  const std::string& busAddress = {});
  ~TGnomeWindowSystem() override;
  TGnomeWindowSystem(const TGnomeWindowSystem&) = delete;
  TGnomeWindowSystem& operator=(const TGnomeWindowSystem&) = delete;

  // The extension's picker: a cross pointer over the whole screen, the window under the click;
  // Escape cancels.
  TPickResult PickWindow(HWND* window, TPoint* point, void (*ready)(void*), void* context) override;
  // How long PickWindow waits for a click (default 30 s).
  void SetPickTimeoutMs(int ms) { pickMs_ = ms; }

  std::optional<std::vector<TListedWindow>> Windows() override;

 protected:
  std::optional<TListReply> Place(const TListedWindow& window, const TRect& frame,
                                  const char* state, bool activate) override;
  uint64_t ShortId(std::string_view id) const override;

 private:
  explicit TGnomeWindowSystem(std::string connection);

  std::string connection_;  // the name of our Qt D-Bus connection
  int pickMs_ = 30000;
};

// The tool's number for a window stamp ("4177" -> 4177); 0 when `id` is not a decimal number
// of at most 15 digits.
uint64_t GnomeShortId(std::string_view id);

}  // namespace morvik
