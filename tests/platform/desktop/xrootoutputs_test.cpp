// The X root's outputs read from a real X server.
#include <gtest/gtest.h>

#include "platform/desktop/xwaylandmap.h"
#include "support/xsession.h"

namespace morvik {
namespace {

TEST(XRootOutputs, ReadsTheScreenOfARealServer) {
  testing::XSessionOptions o;
  o.window_manager = false;
  o.width = 1710;
  o.height = 1368;
  testing::XSession x(o);
  const std::vector<TOutputArea> outputs = XRootOutputs(x.DisplayName().c_str());
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].rect, (TRect{0, 0, 1710, 1368}));
  // Against a logical layout half that size, the middle of the X root is the logical middle.
  const TXwaylandMap map(outputs, {{"", {0, 0, 855, 684}}});
  EXPECT_EQ(map.ToLogical({855, 684}), (TPoint{427, 342}));
  EXPECT_TRUE(XRootOutputs(":999999").empty());
}

}  // namespace
}  // namespace morvik
