// The readers of sway's IPC bytes (platform/desktop/sway/swayipc.h): the compositor's socket
// is outside input. The first byte picks the size of the pieces the stream arrives in. Checks
// that the framing does not depend on the pieces, that a failed stream stays failed, and that
// every frame's payload read as a tree gives views whose rectangles are sane and whose window
// at a point is one of them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/sway/swayipc.h"

namespace {

using namespace morvik;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 32 + 1u;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  TSwayFrameReader whole(1u << 20);
  whole.Feed(bytes);
  std::vector<TSwayMessage> once;
  while (auto m = whole.Next()) once.push_back(*m);

  TSwayFrameReader pieces(1u << 20);
  std::vector<TSwayMessage> got;
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    pieces.Feed(bytes.substr(i, piece));
    while (auto m = pieces.Next()) got.push_back(*m);
  }
  Check(got.size() == once.size() && pieces.Failed() == whole.Failed());
  Check(pieces.Pending() == whole.Pending());
  if (whole.Failed()) {
    whole.Feed(EncodeSwayMessage(kSwayGetTree, ""));
    Check(!whole.Next());
  }

  std::size_t framed = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const TSwayMessage& m = got[i];
    Check(m.type == once[i].type && m.payload == once[i].payload);
    framed += kSwayHeaderSize + m.payload.size();
    std::string error;
    if (const auto tree = ParseSwayTree(m.payload, &error)) {
      for (const TSwayView& v : tree->views) {
        Check(v.outer.Right >= v.outer.Left && v.outer.Bottom >= v.outer.Top);
        Check(v.id >= 0 && v.pid >= 0);
      }
      const TPoint p{tree->root.Left + tree->root.Right / 2,
                     tree->root.Top + tree->root.Bottom / 2};
      if (const TSwayView* at = SwayViewAt(*tree, p)) {
        Check(at >= tree->views.data() && at < tree->views.data() + tree->views.size());
        Check(at->visible);
      }
    } else {
      Check(!error.empty());
    }
    std::string cmdError;
    ParseSwayCommandReply(m.payload, &cmdError);
    ParseSwaySuccess(m.payload);
    ParseSwayWindowEvent(m.payload);
  }
  if (!whole.Failed()) Check(framed + whole.Pending() == bytes.size());
  return 0;
}
