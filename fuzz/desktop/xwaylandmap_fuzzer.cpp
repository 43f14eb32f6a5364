// The map from Xwayland's X root to a compositor's logical layout (platform/desktop/
// xwaylandmap.h), fed outputs as a compositor and the X server might describe them (any
// rectangles, empty, overlapping, far apart), and the X resources text Xft.dpi is read from:
// both arrive from other processes. Checks that with one output on each side, a point on the X
// output maps onto the logical one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/desktop/xwaylandmap.h"

namespace {

using namespace morvik;

void Check(bool ok) {
  if (!ok) std::abort();
}

int32_t Take(const uint8_t*& p, const uint8_t* end) {
  int32_t v = 0;
  if (end - p >= 4) {
    std::memcpy(&v, p, 4);
    p += 4;
  } else {
    p = end;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseXftDpi(std::string_view(reinterpret_cast<const char*>(data), size));
  if (size < 2) return 0;
  const uint8_t* p = data + 2;
  const uint8_t* end = data + size;
  std::vector<TOutputArea> x, logical;
  for (int i = 0; i < data[0] % 4; ++i) {
    const int32_t a = Take(p, end), b = Take(p, end), c = Take(p, end), d = Take(p, end);
    x.push_back({i % 2 ? "A" : "", {a, b, c, d}});
  }
  for (int i = 0; i < data[1] % 4; ++i) {
    const int32_t a = Take(p, end), b = Take(p, end), c = Take(p, end), d = Take(p, end);
    logical.push_back({i % 2 ? "A" : "", {a, b, c, d}});
  }
  const TXwaylandMap map(x, logical);
  auto inside = [](const TRect& r, TPoint q) {
    return int64_t{r.Right} > r.Left && int64_t{r.Bottom} > r.Top && q.X >= r.Left &&
           q.X < r.Right && q.Y >= r.Top && q.Y < r.Bottom;
  };
  while (end - p >= 8) {
    const TPoint point{Take(p, end), Take(p, end)};
    const TPoint l = map.ToLogical(point);
    map.ToX(point);
    if (x.size() == 1 && logical.size() == 1 && inside(x[0].rect, point) &&
        int64_t{logical[0].rect.Right} > logical[0].rect.Left &&
        int64_t{logical[0].rect.Bottom} > logical[0].rect.Top)
      Check(inside(logical[0].rect, l));
  }
  return 0;
}
