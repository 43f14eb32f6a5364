#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "testform.h"
#include "x11_session.h"

namespace morvik::testing {
namespace {
std::unique_ptr<XSession> session;
}  // namespace

XSession& Session() {
  return *session;
}

}  // namespace morvik::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  morvik::testing::session =
      std::make_unique<morvik::testing::XSession>(morvik::testing::XSessionOptions{});
  ::setenv("DISPLAY", morvik::testing::Session().DisplayName().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  morvik::testing::App();
  const int status = RUN_ALL_TESTS();
  // Before the exit handlers: the display's library is not usable from them.
  morvik::testing::session.reset();
  return status;
}
