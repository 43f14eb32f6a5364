// The compositor's logical layout read as a Wayland client, from a real sway at a fractional
// scale, against its Xwayland's X root.
#include <gtest/gtest.h>

#include "platform/desktop/ownscale.h"
#include "support/swaysession.h"

namespace morvik {
namespace {

TEST(OwnScaleSway, ReadsTheLogicalLayoutAndLeavesAnUnscaledXRootAlone) {
  testing::SwaySession sway;
  ASSERT_TRUE(sway.Command("output HEADLESS-1 resolution 1920x1080 position 0 0 scale 1.5"));
  const std::string socket = sway.RuntimeDir() + "/" + sway.WaylandDisplay();
  std::optional<std::vector<TOutputArea>> logical;
  // sway applies the scale at once; the first frame at it may come a little later.
  ASSERT_TRUE(sway.WaitForTree(
      [&](const TSwayTree&) {
        logical = WaylandLogicalOutputs(socket.c_str());
        return logical && logical->size() == 1 && logical->at(0).rect == TRect{0, 0, 1280, 720};
      },
      5000))
      << (logical ? std::to_string(logical->size()) + " outputs" : std::string("no answer"));
  EXPECT_EQ(logical->at(0).name, "HEADLESS-1");
  // sway gives Xwayland its logical layout: nothing for Qt to correct.
  const TXwaylandMap map(XRootOutputs(sway.XDisplay().c_str()), *logical);
  EXPECT_TRUE(map.IsIdentity());
  EXPECT_EQ(QtScaleFactor(map, 0), 1.0);
}

}  // namespace
}  // namespace morvik
