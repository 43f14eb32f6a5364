/*
 * Drives pointer and keyboard through KWin's fake-input Wayland protocol. The constructor connects
 * to the socket, binds the fake-input global during a registry roundtrip, then authenticates; when
 * the connection or the global is missing, input_ stays null and Ready() is false. Each gesture
 * asserts Ready() and then sends Move, Button or Key requests, each followed by Step, which
 * flushes them with a roundtrip and pauses so the events arrive spaced apart.
 */
#include "support/kwinfakeinput.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "support/childprocess.h"

namespace morvik::testing {

namespace {

constexpr int kHandMs = 30;  // between two events of the hand, as XTestHand

}  // namespace

struct KWinFakeInputGlobals {
  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* hand = static_cast<KWinFakeInputHand*>(data);
    // Only the first matching global is bound; later ones are ignored.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0 || hand->input_) return;
    // Absolute motion came with version 3, keys with 4.
    if (version < 4) return;
    // Bound at version 4 even when KWin offers more, so only version-4 requests are used.
    hand->input_ = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
  static void GlobalRemove(void*, wl_registry*, uint32_t) {}
};

namespace {

const wl_registry_listener kRegistry = {&KWinFakeInputGlobals::Global,
                                        &KWinFakeInputGlobals::GlobalRemove};

}  // namespace

KWinFakeInputHand::KWinFakeInputHand(const std::string& socket) {
  display_ = wl_display_connect(socket.c_str());
  if (!display_) return;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, this);
  // The roundtrip delivers the registry's globals, so Global has run before input_ is checked.
  wl_display_roundtrip(display_);
  if (!input_) return;
  org_kde_kwin_fake_input_authenticate(input_, "Brelvane tests", "the drag tests' hand");
  // Waits until KWin has the authentication before any event is sent.
  wl_display_roundtrip(display_);
}

KWinFakeInputHand::~KWinFakeInputHand() {
  if (input_) org_kde_kwin_fake_input_destroy(input_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
}

void KWinFakeInputHand::Step() {
  // EXPECT records a lost connection but lets the gesture go on.
  EXPECT_NE(wl_display_roundtrip(display_), -1) << "KWin closed the fake input's connection";
  Pause(kHandMs);
}

void KWinFakeInputHand::Move(TPoint p) {
  org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_int(p.X),
                                                  wl_fixed_from_int(p.Y));
  Step();
}

void KWinFakeInputHand::Button(bool pressed) {
  org_kde_kwin_fake_input_button(input_, BTN_LEFT, pressed ? 1 : 0);
  Step();
}

void KWinFakeInputHand::Key(unsigned code, bool pressed) {
  org_kde_kwin_fake_input_keyboard_key(input_, code, pressed ? 1 : 0);
  Step();
}

void KWinFakeInputHand::Drag(TPoint from, TPoint to) {
  // In a void function ASSERT_TRUE returns on failure, so nothing is sent through a null input_.
  ASSERT_TRUE(Ready()) << "KWin gave no fake input";
  Move(from);
  Button(true);
  // The midpoint uses integer division: from (100,200) to (301,400) it gives (200,300), a motion
  // made while the button is held.
  Move({(from.X + to.X) / 2, (from.Y + to.Y) / 2});
  Move(to);
  Button(false);
}

void KWinFakeInputHand::Click(TPoint at) {
  ASSERT_TRUE(Ready()) << "KWin gave no fake input";
  Move(at);
  Button(true);
  Button(false);
}

void KWinFakeInputHand::Escape() {
  ASSERT_TRUE(Ready()) << "KWin gave no fake input";
  Key(KEY_ESC, true);
  Key(KEY_ESC, false);
}

void KWinFakeInputHand::CtrlZ() {
  ASSERT_TRUE(Ready()) << "KWin gave no fake input";
  Key(KEY_LEFTCTRL, true);
  Key(KEY_Z, true);
  Key(KEY_Z, false);
  Key(KEY_LEFTCTRL, false);
}

}  // namespace morvik::testing
