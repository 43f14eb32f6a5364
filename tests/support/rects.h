// Frame rectangles as the compositor tests compare and show them: sizes, the "WxH+X+Y" text of a
// failure message, and a point of one frame that another leaves free to drop on.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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

// A point of `target` that none of `others` covers, at least `below` pixels under its top edge
// (past the title bar, where a drop lands on the window itself), on a 10-pixel grid.
inline std::optional<TPoint> FreePoint(const TRect& target, const std::vector<TRect>& others,
                                       int below) {
  for (int y = target.Top + below; y < target.Bottom - 5; y += 10)
    for (int x = target.Left + 10; x < target.Right - 5; x += 10)
      if (std::none_of(others.begin(), others.end(), [&](const TRect& o) {
            return x >= o.Left && x < o.Right && y >= o.Top && y < o.Bottom;
          }))
        return TPoint{x, y};
  return std::nullopt;
}
inline std::optional<TPoint> FreePoint(const TRect& target, const TRect& other, int below) {
  return FreePoint(target, std::vector<TRect>{other}, below);
}

}  // namespace morvik::testing
