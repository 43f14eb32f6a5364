// Where a point of Xwayland's X root lies in a Wayland compositor's own layout, and back.
//
// The program is an X11 client in every Wayland session, so its pointer and its own window are
// in X root coordinates; the compositors list, place and pick windows in their logical
// coordinates. The two agree only when the compositor keeps Xwayland unscaled (sway). GNOME
// with Xwayland's native scaling gives the X root 2x the logical size at a scale of 1.5; KWin
// keeps the X root at the physical size (scale x logical). Each output is mapped on its own:
// outputs of different scales sit side by side in both layouts.
//
//   TXwaylandMap map({{"XWAYLAND0", {0, 0, 1710, 1368}}},        // the X root's outputs
//                    {{"Meta-0", {0, 0, 855, 684}}});           // the compositor's
//   TPoint logical = map.ToLogical({1000, 700});                  // {500, 350}
//
// Outputs are paired by name when every logical output has an X output of the same name, else
// in reading order (top, then left) when both lists are as long, else the bounding boxes of
// both layouts make one pair. A map of no pair is the identity. Plain data: no Qt, no Xlib.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace morvik {

// One output: its name where the side knows it (empty otherwise) and its rectangle.
struct TOutputArea {
  std::string name;
  TRect rect;
};

class TXwaylandMap {
 public:
  TXwaylandMap() = default;  // the identity
  TXwaylandMap(const std::vector<TOutputArea>& xOutputs,
               const std::vector<TOutputArea>& logicalOutputs);

  // The logical point of an X root point: that of the output holding it, or of the nearest one.
  TPoint ToLogical(TPoint x) const;
  // The X root point of a logical point (the first X pixel of that logical pixel).
  TPoint ToX(TPoint logical) const;
  // X pixels per logical pixel, the largest over the outputs (1 for the identity): the factor
  // at which an X client must draw to show at the compositor's logical size.
  double Scale() const;
  bool IsIdentity() const;

 private:
  struct TPair {
    TRect x;
    TRect logical;
  };
  std::vector<TPair> pairs_;
};

// The X root's outputs as RandR shows them (active CRTCs) on `display` (null: $DISPLAY), or the
// whole root as one output when RandR shows none; empty when the display cannot be opened.
std::vector<TOutputArea> XRootOutputs(const char* display);

}  // namespace morvik
