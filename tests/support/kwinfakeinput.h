// A hand of KWin's own: pointer and keys through KWin's fake-input protocol
// (org_kde_kwin_fake_input, from plasma-wayland-protocols), which KWin feeds into its input like
// a real device's events. They reach KWin itself (its window picker) and every client, Xwayland
// ones included, as a user's would; XTest on Xwayland reaches only the X clients.
//
//   KWinFakeInputHand hand(dir + "/wayland-kwin");   // KWin's socket; KWin must allow fake
//   hand.Drag(from, to);                              // input (no permission checks in tests)
#pragma once

#include <string>

#include "support/hand.h"

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

namespace morvik::testing {

class KWinFakeInputHand final : public Hand {
 public:
  // Connects to the compositor at `socket` and asks for fake input; Ready() says whether it got
  // it.
  explicit KWinFakeInputHand(const std::string& socket);
  ~KWinFakeInputHand() override;
  KWinFakeInputHand(const KWinFakeInputHand&) = delete;
  KWinFakeInputHand& operator=(const KWinFakeInputHand&) = delete;

  bool Ready() const { return input_ != nullptr; }
  void Drag(TPoint from, TPoint to) override;
  void Click(TPoint at) override;
  void CtrlZ() override;
  void Escape() override;

 private:
  void Move(TPoint p);
  void Button(bool pressed);
  void Key(unsigned code, bool pressed);
  // Sends what is queued and waits for KWin to have read it, then lets a hand's moment pass.
  void Step();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  org_kde_kwin_fake_input* input_ = nullptr;

  friend struct KWinFakeInputGlobals;
};

}  // namespace morvik::testing
