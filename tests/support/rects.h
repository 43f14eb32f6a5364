// Frame rectangles as the compositor tests compare and show them: sizes, the "WxH+X+Y" text of a
// failure message, and a point of one frame that another leaves free to drop on.
#pragma once

#include <optional>
#include <string>

#include "platform/desktop/desktop.h"

namespace morvik::testing {

inline int Width(const TRect& r) {
  return r.Right - r.Left;
}
inline int Height(const TRect& r) {
  return r.Bottom - r.Top;
}
// "WxH", as the tool prints a size.
inline std::string Size(const TRect& r) {
  return std::to_string(Width(r)) + "x" + std::to_string(Height(r));
}
// "WxH+X+Y", as X geometry.
inline std::string Describe(const TRect& r) {
  return Size(r) + "+" + std::to_string(r.Left) + "+" + std::to_string(r.Top);
}

// A point of `target` that `other` does not cover, at least `below` pixels under its top edge
// (past the title bar, where a drop lands on the window itself), on a 10-pixel grid.
inline std::optional<TPoint> FreePoint(const TRect& target, const TRect& other, int below) {
  for (int y = target.Top + below; y < target.Bottom - 5; y += 10)
    for (int x = target.Left + 10; x < target.Right - 5; x += 10)
      if (x < other.Left || x >= other.Right || y < other.Top || y >= other.Bottom)
        return TPoint{x, y};
  return std::nullopt;
}

}  // namespace morvik::testing
