// A private headless GNOME Shell for end-to-end tests (GNOME 43 to 51): gnome-shell --headless
// --wayland on a virtual monitor, with Xwayland, a session bus and a system bus of its own
// (without one GNOME Shell dies in its login-manager code), settings in a key file, the
// program's extension enabled (or not), and the tests' own probe extension
// (tests/support/gnome-probe), through which the test reads and changes windows by the shell's
// own hand. Ids are Mutter's window stamps. Inside a desktop root under scripts/desktops.sh (GNOME
// 48, 51), with the extensions' form of that shell; at the scale MORVIK_GNOME_SCALE (e.g. 1.5,
// with Xwayland's own scaling) when it is set.
#pragma once

#include <optional>
#include <string>

#include "support/shellsession.h"

namespace morvik::testing {

class GnomeSession final : public ShellSession {
 public:
  // With `programExtension` false the program's extension is installed but not enabled; with
  // `outOfDate` it is enabled but names no version of GNOME Shell that exists (refused).
  // Throws std::runtime_error when GNOME Shell or its buses do not come up in time.
  explicit GnomeSession(int start_timeout_ms = 30000, bool programExtension = true,
                        bool outOfDate = false);

  std::optional<Info> WindowInfo(const std::string& id) override;
  bool Activate(const std::string& id, int timeout_ms = 5000) override;
  bool Maximize(const std::string& id) override;
  bool Minimize(const std::string& id) override;
  std::string ToolId(const std::string& id) const override { return id; }
  // Plays those devices, an event each 30 ms, as a hand makes them (the devices made and
  // used once first: their very first events reach no client).
  std::unique_ptr<Hand> CompositorHand() override;

  // One event of the virtual input devices made inside the shell: the pointer to `point` (sent
  // until the shell's pointer is there), the first button, a key (a Clutter key symbol). They
  // reach the shell itself (its grabs, its pickers), which XTest on Xwayland does not.
  bool Move(TPoint point);
  bool Button(bool pressed);
  bool KeyEvent(unsigned keyval, bool pressed);

  // Evaluates `js` in the shell (the probe's Eval); its value as JSON, nothing when the probe
  // does not answer. `find(id)` in it is the window with that stamp.
  std::optional<std::string> Eval(const std::string& js);

  // The shell's screen as GNOME Shell draws it (its own screenshot, at the monitor's pixels), as
  // a PNG file at `path`; false when the shell does not make it in time.
  bool Screenshot(const std::string& path, int timeout_ms = 10000);

 private:
  void Start(int start_timeout_ms, bool programExtension, bool outOfDate);
  // MORVIK_GNOME_SCALE, or 1.
  static double Scale();
  // The value of the probe's `this.<name>`, which an asynchronous step evaluated in the shell
  // sets to 'asked' and then to 'done' or an error: its last value, once it is no longer
  // 'asked' or `timeout_ms` have passed (as JSON).
  std::string Settled(const std::string& name, int timeout_ms);
  // Puts the monitor at `scale`; throws when the shell does not take it in time.
  void SetScale(double scale, int timeout_ms);
};

}  // namespace morvik::testing
