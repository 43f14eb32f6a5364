// Xwayland's X root coordinates against a compositor's logical layout, per output.
#include "platform/desktop/xwaylandmap.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvik {
namespace {

// One sample point: an X root coordinate and the logical coordinate the map must give for it.
struct Probe {
  TPoint x;
  TPoint logical;
};

// Rectangles are left, top, right, bottom: in the two-output case, B is 1280 x 800 in X and 640 x
// 400 logical, so 2558,798 maps to 1280 + 1278 / 2 = 1919 and 399. The division rounds down, even
// below zero: 1,1 gives 0,0 at scale 2 and -3,-3 gives -2,-2. Unnamed outputs pair after sorting
// by position, so the X output at 0,0 pairs with the logical one at 0,0. That case and the
// two-output case expect a scale of 2.0 although one pair maps at 1.
TEST(XwaylandMap, MapsEachOutputAtItsScale) {
  struct Case {
    const char* name;
    std::vector<TOutputArea> x;
    std::vector<TOutputArea> logical;
    double scale;
    std::vector<Probe> probes;  // X root point and the logical point it lies on
  };
  const std::vector<Case> cases = {
      {"unscaled Xwayland (sway): the identity",
       {{"HEADLESS-1", {0, 0, 1280, 720}}},
       {{"HEADLESS-1", {0, 0, 1280, 720}}},
       1.0,
       {{{0, 0}, {0, 0}}, {{1279, 719}, {1279, 719}}, {{640, 360}, {640, 360}}}},
      {"GNOME at 1.5 with native scaling: the X root twice the logical size",
       {{"XWAYLAND0", {0, 0, 1710, 1368}}},
       {{"Meta-0", {0, 0, 855, 684}}},
       2.0,
       {{{0, 0}, {0, 0}}, {{1, 1}, {0, 0}}, {{1000, 700}, {500, 350}}, {{1709, 1367}, {854, 683}}}},
      {"KWin at 1.5: the X root at the physical size",
       {{"Virtual-1", {0, 0, 1920, 1080}}},
       {{"Virtual-1", {0, 0, 1280, 720}}},
       1.5,
       {{{3, 3}, {2, 2}}, {{960, 540}, {640, 360}}, {{1919, 1079}, {1279, 719}}}},
      {"two outputs of different scales, paired by name whatever the order",
       {{"B", {1280, 0, 2560, 800}}, {"A", {0, 0, 1280, 720}}},
       {{"A", {0, 0, 1280, 720}}, {"B", {1280, 0, 1920, 400}}},
       2.0,
       {{{100, 100}, {100, 100}}, {{1280, 0}, {1280, 0}}, {{2558, 798}, {1919, 399}}}},
      {"unnamed outputs paired in reading order",
       {{"", {0, 768, 2048, 2304}}, {"", {0, 0, 1024, 768}}},
       {{"", {0, 0, 1024, 768}}, {"", {0, 768, 1024, 1536}}},
       2.0,
       {{{10, 10}, {10, 10}}, {{1024, 1536}, {512, 1152}}}},
      {"different counts: the bounding boxes",
       {{"X", {0, 0, 2000, 1000}}},
       {{"L", {0, 0, 500, 500}}, {"R", {500, 0, 1000, 500}}},
       2.0,
       {{{1200, 600}, {600, 300}}}},
      {"a point off every output follows the nearest one",
       {{"X", {0, 0, 1710, 1368}}},
       {{"L", {0, 0, 855, 684}}},
       2.0,
       {{{-3, -3}, {-2, -2}}, {{1720, 10}, {860, 5}}}},
      {"no compositor layout: the identity",
       {{"X", {0, 0, 1710, 1368}}},
       {},
       1.0,
       {{{1000, 700}, {1000, 700}}}},
      {"empty outputs are left out",
       {{"X", {0, 0, 1710, 1368}}, {"off", {0, 0, 0, 0}}},
       {{"L", {0, 0, 855, 684}}},
       2.0,
       {{{1000, 700}, {500, 350}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TXwaylandMap map(c.x, c.logical);
    EXPECT_DOUBLE_EQ(map.Scale(), c.scale);
    // A map counts as the identity exactly when the case's scale is 1.0.
    EXPECT_EQ(map.IsIdentity(), c.scale == 1.0);
    for (const Probe& p : c.probes) {
      const TPoint got = map.ToLogical(p.x);
      EXPECT_EQ(got.X, p.logical.X) << "x " << p.x.X << "," << p.x.Y;
      EXPECT_EQ(got.Y, p.logical.Y) << "x " << p.x.X << "," << p.x.Y;
      // Back again: the first X pixel of that logical pixel, which maps to it once more.
      const TPoint back = map.ToX(got);
      EXPECT_EQ(map.ToLogical(back).X, got.X);
      EXPECT_EQ(map.ToLogical(back).Y, got.Y);
    }
  }
}

// A 3-pixel X root against a 2000000000-pixel logical layout makes the ratio so large that
// ToLogical must clamp to the int limits rather than overflow.
TEST(XwaylandMap, ExtremeCoordinatesStayInRange) {
  const TXwaylandMap map({{"X", {0, 0, 3, 3}}}, {{"L", {0, 0, 2000000000, 2000000000}}});
  const TPoint far = map.ToLogical({2000000000, -2000000000});
  EXPECT_EQ(far.X, 2147483647);
  // Written as -2147483647 - 1 because 2147483648 on its own does not fit in an int, so negating
  // it would not give an int.
  EXPECT_EQ(far.Y, -2147483647 - 1);
}

}  // namespace
}  // namespace morvik
