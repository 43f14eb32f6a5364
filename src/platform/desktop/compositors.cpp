/*
 * Opens the compositor backend that the session's kind names, and reports in problem and detail
 * why none opened. Each case only tries its backend and fills detail. The tail then treats a set
 * ws as success: it records kind and NoProblem and clears detail, so nothing a backend wrote while
 * opening is kept.
 */
#include "platform/desktop/compositors.h"

#include "platform/desktop/gnome/gnomewindowsystem.h"
#include "platform/desktop/kwin/kwinwindowsystem.h"
#include "platform/desktop/sway/swaywindowsystem.h"

namespace morvik {

TOpenedWindowSystem OpenCompositorWindowSystem(const TWindowSystemChoice& choice) {
  TOpenedWindowSystem r;
  // Stays Unreachable unless GNOME reports an extension fault or a backend opens.
  r.problem = TWindowSystemProblem::Unreachable;
  switch (choice.kind) {
    case TWindowSystemKind::Sway: {
      const std::string& socket = choice.socket;
      if (socket.empty()) {
        r.detail = "SWAYSOCK is not set";
        break;
      }
      std::string why;
      if ((r.ws = TSwayWindowSystem::Open(socket, &why))) break;
      r.detail = socket + ": " + why;
      break;
    }
    case TWindowSystemKind::KWin:
      r.ws = TKWinWindowSystem::Open(&r.detail);
      break;
    case TWindowSystemKind::Gnome: {
      TGnomeTrouble trouble = TGnomeTrouble::None;
      r.ws = TGnomeWindowSystem::Open(&r.detail, &trouble);
      if (trouble == TGnomeTrouble::ExtensionMissing) {
        r.problem = TWindowSystemProblem::ExtensionMissing;
      } else if (trouble == TGnomeTrouble::ExtensionOutOfDate) {
        r.problem = TWindowSystemProblem::ExtensionOutOfDate;
      }
      break;
    }
    default:
      r.detail = "no compositor backend for this session";
      break;
  }
  if (r.ws) {
    r.kind = choice.kind;
    r.problem = TWindowSystemProblem::NoProblem;
    r.detail.clear();
  }
  return r;
}

}  // namespace morvik
