// The entry point of brelvane-compositors.so (compositors.h): the compositor backends for a
// process that loads them, with the application object Qt's D-Bus needs when it has none.
#include <errno.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <QCoreApplication>

#include "platform/desktop/compositors.h"

namespace morvik {

namespace {

// A backend together with the application object made for it, which must outlive it: Qt
// delivers the backend's D-Bus answers through that object's event loop.
class TWithApplication final : public TSessionWindowSystem {
 public:
  TWithApplication(std::unique_ptr<QCoreApplication> app, std::unique_ptr<TSessionWindowSystem> ws)
      : app_(std::move(app)), ws_(std::move(ws)) {}

  HWND WindowFromPoint(TPoint point) override { return ws_->WindowFromPoint(point); }
  HWND GetParent(HWND window) override { return ws_->GetParent(window); }
  HWND GetDesktopWindow() override { return ws_->GetDesktopWindow(); }
  bool IsWindow(HWND window) override { return ws_->IsWindow(window); }
  bool GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) override {
    return ws_->GetWindowPlacement(window, placement);
  }
  bool SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) override {
    return ws_->SetWindowPlacement(window, placement);
  }
  HWND HandleOfNativeWindow(uint64_t native_id) override {
    return ws_->HandleOfNativeWindow(native_id);
  }
  HWND HandleOfWindowId(uint64_t id) override { return ws_->HandleOfWindowId(id); }
  uint64_t WindowIdOfHandle(HWND window) override { return ws_->WindowIdOfHandle(window); }
  HWND ActiveWindow() override { return ws_->ActiveWindow(); }
  TPickResult PickWindow(HWND* window, TPoint* point, void (*ready)(void*),
                         void* context) override {
    return ws_->PickWindow(window, point, ready, context);
  }
  int ConnectionFd() const override { return ws_->ConnectionFd(); }
  void ProcessPendingEvents() override { ws_->ProcessPendingEvents(); }
  void SetWaitTimeoutMs(int ms) override { ws_->SetWaitTimeoutMs(ms); }
  bool LastWaitTimedOut() const override { return ws_->LastWaitTimedOut(); }

 private:
  std::unique_ptr<QCoreApplication> app_;  // destroyed after ws_ (members end in reverse)
  std::unique_ptr<TSessionWindowSystem> ws_;
};

// Qt keeps a reference to argc and argv for the application object's life.
int gArgc = 1;
char* gArgv[] = {program_invocation_short_name, nullptr};

}  // namespace

}  // namespace morvik

extern "C" __attribute__((visibility("default"))) void morvik_open_compositor_v1(
    const morvik::TWindowSystemChoice* choice, morvik::TOpenedWindowSystem* out) {
  using namespace morvik;
  static_assert(std::is_same_v<decltype(&morvik_open_compositor_v1), TCompositorEntry>);
  try {
    std::unique_ptr<QCoreApplication> app;
    const bool bus =
        choice->kind == TWindowSystemKind::KWin || choice->kind == TWindowSystemKind::Gnome;
    if (bus && !QCoreApplication::instance())
      app = std::make_unique<QCoreApplication>(gArgc, gArgv);
    TOpenedWindowSystem opened = OpenCompositorWindowSystem(*choice);
    if (opened.ws && app)
      opened.ws = std::make_unique<TWithApplication>(std::move(app), std::move(opened.ws));
    *out = std::move(opened);
  } catch (const std::exception& e) {
    // Nothing may unwind into a caller built apart from this module.
    out->ws.reset();
    out->problem = TWindowSystemProblem::Unreachable;
    out->detail = e.what();
  } catch (...) {
    out->ws.reset();
    out->problem = TWindowSystemProblem::Unreachable;
    out->detail = "the compositor backend failed";
  }
}
