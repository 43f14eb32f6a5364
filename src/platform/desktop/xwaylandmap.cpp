/*
 * Builds TXwaylandMap's pairs of output rectangles (X side against logical side) and maps points
 * between the two layouts with integer, per-axis scaling inside one chosen pair. The constructor
 * drops empty outputs, pairs them by unique name, else by reading order when both lists are as
 * long, else as one pair of bounding boxes. It clears the list when no pair changes anything, so
 * the map is the identity. ToLogical and ToX pick the pair whose source rectangle holds the point
 * or lies nearest, then scale each axis. XRootOutputs reads the active RandR CRTCs over a
 * connection it opens and closes itself.
 */
#include "platform/desktop/xwaylandmap.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace morvik {

namespace {

int64_t Width(const TRect& r) {
  return int64_t{r.Right} - r.Left;
}
int64_t Height(const TRect& r) {
  return int64_t{r.Bottom} - r.Top;
}
bool Empty(const TRect& r) {
  return Width(r) <= 0 || Height(r) <= 0;
}

// floor(a / b) for b > 0: points left of or above an output stay on their side.
int64_t FloorDiv(int64_t a, int64_t b) {
  // Plain division truncates toward zero, so negatives are rounded down by hand: a=-3, b=2 gives
  // -((3+1)/2) = -2 = floor(-1.5).
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int32_t Clamp32(int64_t v) {
  // The result of scaling plus a start can leave the int32 range, so it is clamped rather than
  // wrapped.
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The point's coordinate on `to` for its coordinate on `from` (one axis): the pixel holding
// it, or with `first` the first pixel that maps back into it.
int32_t MapAxis(int32_t v, int32_t fromStart, int64_t fromLength, int32_t toStart, int64_t toLength,
                bool first = false) {
  // With `first`, -floor(-s/l) is the ceiling. For example, logical width 855 maps to X width
  // 1282, and logical 1 gives ceil(1282/855) = 2. X pixel 2 maps back to floor(2*855/1282) = 1,
  // while X pixel 1 maps back to 0.
  const int64_t scaled = (int64_t{v} - fromStart) * toLength;
  return Clamp32(toStart + (first ? -FloorDiv(-scaled, fromLength) : FloorDiv(scaled, fromLength)));
}

// How far a point is outside a rectangle (0 inside), squared.
int64_t Distance2(const TRect& r, TPoint p) {
  // Right and Bottom are exclusive, so the last pixel is Right-1. With a rect from 0 to 100, X=105
  // lies 6 pixels out.
  const int64_t dx = p.X < r.Left     ? int64_t{r.Left} - p.X
                     : p.X >= r.Right ? p.X - (r.Right - 1)
                                      : 0;
  const int64_t dy = p.Y < r.Top       ? int64_t{r.Top} - p.Y
                     : p.Y >= r.Bottom ? p.Y - (r.Bottom - 1)
                                       : 0;
  return dx * dx + dy * dy;
}

TRect Bounds(const std::vector<TOutputArea>& outputs) {
  // Starts inverted so the first output sets each edge. The constructor only calls this with
  // non-empty lists.
  TRect b{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
          std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  for (const TOutputArea& o : outputs) {
    b.Left = std::min(b.Left, o.rect.Left);
    b.Top = std::min(b.Top, o.rect.Top);
    b.Right = std::max(b.Right, o.rect.Right);
    b.Bottom = std::max(b.Bottom, o.rect.Bottom);
  }
  return b;
}

std::vector<TOutputArea> NonEmpty(const std::vector<TOutputArea>& outputs) {
  std::vector<TOutputArea> out;
  for (const TOutputArea& o : outputs)
    if (!Empty(o.rect)) out.push_back(o);
  return out;
}

std::vector<TOutputArea> InReadingOrder(std::vector<TOutputArea> outputs) {
  // A stable sort keeps the input order of outputs that share both top and left.
  std::stable_sort(outputs.begin(), outputs.end(), [](const TOutputArea& a, const TOutputArea& b) {
    return a.rect.Top != b.rect.Top ? a.rect.Top < b.rect.Top : a.rect.Left < b.rect.Left;
  });
  return outputs;
}

}  // namespace

TXwaylandMap::TXwaylandMap(const std::vector<TOutputArea>& xOutputs,
                           const std::vector<TOutputArea>& logicalOutputs) {
  const std::vector<TOutputArea> xs = NonEmpty(xOutputs);
  const std::vector<TOutputArea> ls = NonEmpty(logicalOutputs);
  // If either side has no usable output, pairs_ stays empty and the map is the identity.
  if (xs.empty() || ls.empty()) return;
  // Naming holds only if every logical output has a non-empty name matched by exactly one X
  // output. A duplicated X name falls back to the other rules. X outputs that no logical output
  // names stay unpaired.
  const bool named = std::all_of(ls.begin(), ls.end(), [&](const TOutputArea& l) {
    return !l.name.empty() && std::count_if(xs.begin(), xs.end(), [&](const TOutputArea& x) {
                                return x.name == l.name;
                              }) == 1;
  });
  if (named) {
    for (const TOutputArea& l : ls)
      for (const TOutputArea& x : xs)
        if (x.name == l.name) pairs_.push_back({x.rect, l.rect});
  } else if (xs.size() == ls.size()) {
    // The i-th pair takes each side's i-th output in reading order. For example, X outputs at left
    // 0 and 1710 pair with logical outputs at left 0 and 855.
    const std::vector<TOutputArea> sx = InReadingOrder(xs);
    const std::vector<TOutputArea> sl = InReadingOrder(ls);
    for (std::size_t i = 0; i < sx.size(); ++i) pairs_.push_back({sx[i].rect, sl[i].rect});
  } else {
    // One pair scales the whole layout with a single factor per axis.
    pairs_.push_back({Bounds(xs), Bounds(ls)});
  }
  // Pairs whose rectangles are equal map every point to itself, so the map is reduced to the
  // identity.
  if (std::all_of(pairs_.begin(), pairs_.end(), [](const TPair& p) { return p.x == p.logical; }))
    pairs_.clear();
}

TPoint TXwaylandMap::ToLogical(TPoint x) const {
  if (pairs_.empty()) return x;
  const TPair* best = &pairs_.front();
  int64_t bestDistance = Distance2(best->x, x);
  // The strict < keeps the earliest pair on a tie. A point inside a rectangle has distance 0, and
  // a point outside every output is extrapolated with the nearest pair's scale.
  for (const TPair& p : pairs_) {
    const int64_t d = Distance2(p.x, x);
    if (d < bestDistance) best = &p, bestDistance = d;
  }
  // Floors, giving the logical pixel that holds the X pixel: with 1710 to 855, X 1001 gives 500.
  return {MapAxis(x.X, best->x.Left, Width(best->x), best->logical.Left, Width(best->logical)),
          MapAxis(x.Y, best->x.Top, Height(best->x), best->logical.Top, Height(best->logical))};
}

TPoint TXwaylandMap::ToX(TPoint logical) const {
  if (pairs_.empty()) return logical;
  const TPair* best = &pairs_.front();
  int64_t bestDistance = Distance2(best->logical, logical);
  for (const TPair& p : pairs_) {
    const int64_t d = Distance2(p.logical, logical);
    if (d < bestDistance) best = &p, bestDistance = d;
  }
  // `first` rounds up, giving the lowest X pixel whose ToLogical lands in this logical pixel.
  return {MapAxis(logical.X, best->logical.Left, Width(best->logical), best->x.Left, Width(best->x),
                  true),
          MapAxis(logical.Y, best->logical.Top, Height(best->logical), best->x.Top, Height(best->x),
                  true)};
}

double TXwaylandMap::Scale() const {
  // Starting at 1.0 keeps the result at or above 1. The header example gives 1710/855 = 2. The
  // logical widths are non-zero because empty outputs were dropped.
  double scale = 1.0;
  for (const TPair& p : pairs_) {
    scale =
        std::max(scale, static_cast<double>(Width(p.x)) / static_cast<double>(Width(p.logical)));
    scale =
        std::max(scale, static_cast<double>(Height(p.x)) / static_cast<double>(Height(p.logical)));
  }
  return scale;
}

bool TXwaylandMap::IsIdentity() const {
  return pairs_.empty();
}

std::vector<TOutputArea> XRootOutputs(const char* display) {
  Display* d = XOpenDisplay(display);
  if (!d) return {};
  std::vector<TOutputArea> out;
  const Window root = DefaultRootWindow(d);
  int eventBase = 0;
  int errorBase = 0;
  if (XRRQueryExtension(d, &eventBase, &errorBase)) {
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root)) {
      for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(d, res, res->outputs[i]);
        if (!info) continue;
        // An output whose crtc is 0 drives no CRTC and is not shown on the root.
        if (info->crtc != 0) {
          if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, info->crtc)) {
            // The name is built with nameLen as its length.
            if (crtc->width > 0 && crtc->height > 0)
              out.push_back({std::string(info->name, static_cast<std::size_t>(info->nameLen)),
                             {crtc->x, crtc->y, crtc->x + static_cast<int32_t>(crtc->width),
                              crtc->y + static_cast<int32_t>(crtc->height)}});
            XRRFreeCrtcInfo(crtc);
          }
        }
        XRRFreeOutputInfo(info);
      }
      XRRFreeScreenResources(res);
    }
  }
  // The fallback output has an empty name, so name pairing never holds for it.
  if (out.empty())
    out.push_back(
        {"", {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))}});
  XCloseDisplay(d);
  return out;
}

}  // namespace morvik
