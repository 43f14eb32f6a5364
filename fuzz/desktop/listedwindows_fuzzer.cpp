// The reader of the window lists and answers that KWin scripts and the GNOME Shell extension
// send (platform/desktop/listedwindows.h): they arrive over the session bus, where any client
// can answer or call, so they are outside input. Checks
// that a reply read gives windows with sane rectangles, that the window at a point is one of
// them, and that a failure always says why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/desktop/kwin/kwinscript.h"

namespace {

using namespace morvik;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<TListReply> r = ParseListReply(json, &error);
  if (!r) {
    Check(!error.empty());
    return 0;
  }
  if (r->kind != TListReply::TKind::Windows) {
    Check(r->windows.empty());
    return 0;
  }
  for (const TListedWindow& w : r->windows) {
    Check(!w.id.empty());
    Check(w.frame.Right >= w.frame.Left && w.frame.Bottom >= w.frame.Top);
    Check(KWinShortId(w.id) < (uint64_t{1} << 52));
    const TPoint inside{w.frame.Left, w.frame.Top};
    if (const TListedWindow* at = ListedWindowAt(r->windows, inside, -2)) {
      Check(at >= r->windows.data() && at < r->windows.data() + r->windows.size());
      Check(at->normal && at->shown && !at->minimized);
    }
  }
  return 0;
}
