// A private headless KWin for end-to-end tests: kwin_wayland (Plasma 5.27, or Plasma 6 in a root
// of scripts/desktops.sh) on its virtual backend with Xwayland, the Oxygen decoration and a
// session bus of its own; MORVIK_KWIN_SCALE=1.5 gives its screen that scale. The installed
// kwin_wayland carries a file capability that makes it fail as root in a container ("Operation
// not permitted"): a copy of it runs instead (its name still ends in kwin_wayland, which KWin
// looks for). KWin's own word on a window is its D-Bus getWindowInfo; ids are KWin's uuids.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/shellsession.h"

namespace morvik::testing {

class KWinSession final : public ShellSession {
 public:
  // Throws std::runtime_error when KWin, its bus or its Xwayland does not come up in time.
  explicit KWinSession(int start_timeout_ms = 30000);

  // The screen's size in KWin's logical pixels, at every scale.
  static constexpr int kScreenWidth = 1280;
  static constexpr int kScreenHeight = 1024;

  std::optional<Info> WindowInfo(const std::string& uuid) override;
  bool Activate(const std::string& uuid, int timeout_ms = 5000) override;
  bool Maximize(const std::string& uuid) override;
  bool Minimize(const std::string& uuid) override;
  std::string ToolId(const std::string& uuid) const override;
  // KWin's fake input where the build has it (see kwinfakeinput.h); null otherwise.
  std::unique_ptr<Hand> CompositorHand() override;

  // Runs `js` as a KWin script and waits until `done` holds; the script is unloaded then.
  bool RunScript(const std::string& js, const std::function<bool()>& done, int timeout_ms = 5000);

 private:
  void Start(int start_timeout_ms);
  // KWin 6 gives the virtual output of --scale its size times the scale but keeps its scale at
  // 1 (a larger screen, Xwayland's root as large): the scale comes from KWin's own output
  // configuration, read at its start. KWin 5.27 scales the output itself and ignores the file.
  void WriteOutputConfig(double scale);
  // Runs `statement` on the client `uuid` (as c) in a script, and waits until `done` holds for
  // KWin's info of it.
  bool OnWindow(const std::string& uuid, const std::string& statement,
                const std::function<bool(const Info&)>& done);

  int scripts_ = 0;
};

}  // namespace morvik::testing
