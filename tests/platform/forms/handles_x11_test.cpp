// Window handles on a real X display: there, unlike on the offscreen platform, the toolkit
// gives a re-created native window a new id.
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/forms/messages.h"
#include "support/xsession.h"
#include "testform.h"

namespace morvik::testing {
namespace {

constexpr uint32_t WM_ADLIST = WM_USER + 102;

TEST(Handles, AHandleTakenBeforeTheWindowIsRecreatedStillReachesTheForm) {
  // A worker keeps the handle it was given at its start while the user toggles the form
  // style, which re-creates the native window, twice.
  FormPtr f(new TTestForm(nullptr));
  f->SetFormStyle(TFormStyle::fsStayOnTop);
  f->Show();
  const TWindowHandle before = f->Handle();
  f->SetFormStyle(TFormStyle::fsNormal);
  const TWindowHandle between = f->Handle();
  f->SetFormStyle(TFormStyle::fsStayOnTop);
  ASSERT_NE(between, before) << "the style change re-creates the native window";
  ASSERT_NE(f->Handle(), between);
  std::vector<int> received;
  f->SetMessageHandler(WM_ADLIST,
                       [&](TMessage& m) { received.push_back(static_cast<int>(m.WParam)); });
  bool postedBefore = false;
  bool postedBetween = false;
  std::thread worker([&] {
    postedBefore = PostMessage(before, WM_ADLIST, 1, 0);
    postedBetween = PostMessage(between, WM_ADLIST, 2, 0);
  });
  worker.join();
  EXPECT_TRUE(postedBefore);
  EXPECT_TRUE(postedBetween);
  EXPECT_TRUE(WaitUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received, (std::vector<int>{1, 2}));

  // Once the form is gone, none of its handles takes a message.
  f.reset();
  EXPECT_FALSE(PostMessage(before, WM_ADLIST, 1, 0));
  EXPECT_FALSE(PostMessage(between, WM_ADLIST, 1, 0));
}

}  // namespace
}  // namespace morvik::testing
