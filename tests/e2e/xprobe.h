// A connection of the test's own to the session's display, for what the harness does not
// look at: the pixels of a window's strip, the bell, closing a window as its close box does,
// and the end of a process.
//
//   TXProbe probe(x.DisplayName());          // before the program starts: it counts bells
//   auto strip = probe.BottomRows(mainWindow, 12);
//   probe.CloseWindow(mainWindow);            // WM_DELETE_WINDOW
//   int status = WaitForExit(pid, 10000);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvik::testing {

class TXProbe {
 public:
  // Throws std::runtime_error when the display cannot be opened or has no XKB (no bells).
  explicit TXProbe(const std::string& display);
  ~TXProbe();
  TXProbe(const TXProbe&) = delete;
  TXProbe& operator=(const TXProbe&) = delete;

  // The bells rung on the display since the probe was made (reads what has arrived).
  int Bells();
  // The last `rows` rows of the window's client area, pixel by pixel, as far as they are on
  // the screen; nullopt when the window is gone, not viewable or those rows are off screen.
  std::optional<std::vector<uint32_t>> BottomRows(uint64_t window, int rows);
  // The window exists and is mapped with all its ancestors.
  bool Viewable(uint64_t window);
  // The client area's top-left corner in root coordinates.
  std::optional<std::pair<int, int>> ClientOrigin(uint64_t window);
  // Asks the window manager, as a pager would, to put the window's frame at (x, y).
  void MoveWindow(uint64_t window, int x, int y);
  // A mapped override-redirect window larger than 20 x 20 (a popup menu) is on the screen.
  bool PopupShown();
  // Asks the window to close, as its close box does (WM_DELETE_WINDOW).
  void CloseWindow(uint64_t window);

  struct TImpl;

 private:
  std::unique_ptr<TImpl> d_;
};

// Waits until the child process ends (woken by its end, not by polling); its exit status,
// 128 + the signal when killed, or -1 when it did not end within the time-out.
int WaitForExit(pid_t pid, int timeout_ms);

}  // namespace morvik::testing
