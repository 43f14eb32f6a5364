// The e2e harness itself: what other tests rely on when they start a display.
#include "support/xsession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace morvik::testing {
namespace {

// Combines four bytes, most significant first, which is how PNG stores its integers: the bytes 00
// 00 02 80 give 640.
uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Uses the default options, so openbox manages the screen and draws a frame around xclock's
// 100-pixel-wide client.
TEST(XSessionTest, StartsOpenboxAndStopsIt) {
  XSession x;
  EXPECT_TRUE(x.HasWindowManager());
  EXPECT_NE(x.DisplayName(), "");
  const uint64_t id = x.SpawnWindow({"xclock", "-name", "hs", "-geometry", "100x100+50+60"}, "hs");
  ASSERT_NE(id, 0u);
  auto outer = x.OuterGeometry(id);
  ASSERT_TRUE(outer.has_value());
  EXPECT_GT(outer->width, 100);  // the frame is included
  EXPECT_TRUE(x.StopWindowManager());
  EXPECT_FALSE(x.HasWindowManager());
  EXPECT_TRUE(x.WindowExists(id));  // the client outlives the manager
}

TEST(XSessionTest, TwoSessionsGetTheirOwnDisplays) {
  XSessionOptions bare;
  bare.window_manager = false;
  XSession a(bare), b(bare);
  EXPECT_NE(a.DisplayName(), b.DisplayName());
  // A 50 ms wait for a name no window has must run out and return 0 rather than block.
  EXPECT_EQ(a.WaitForWindow("nothing-of-that-name", 50), 0u);
}

TEST(XSessionTest, PointerMovesWhereAsked) {
  XSessionOptions bare;
  bare.window_manager = false;
  XSession x(bare);
  const int points[][2] = {{10, 20}, {500, 400}, {0, 0}};
  for (const auto& p : points) {
    x.PointerMove(p[0], p[1]);
    EXPECT_EQ(x.PointerPosition(), std::make_pair(p[0], p[1]));
  }
}

TEST(XSessionTest, ScreenshotIsAPngOfTheWholeScreen) {
  XSessionOptions options;
  options.window_manager = false;
  options.width = 640;
  options.height = 480;
  XSession x(options);
  const std::string path = ::testing::TempDir() + "xsession_shot.png";
  // Deleting first keeps a file left over from an earlier run from passing the test.
  std::remove(path.c_str());
  ASSERT_TRUE(x.Screenshot(path));
  std::ifstream in(path, std::ios::binary);
  // Covers the 8-byte signature, the first chunk's 4-byte length and 4-byte type, then IHDR's
  // width at offset 16 and height at offset 20.
  std::vector<unsigned char> head(24);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // Fails when the file holds fewer than 24 bytes.
  ASSERT_TRUE(in);
  const unsigned char magic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(std::begin(magic), std::end(magic), head.begin()));
  EXPECT_EQ(BigEndian32(&head[16]), 640u);  // IHDR width
  EXPECT_EQ(BigEndian32(&head[20]), 480u);  // IHDR height
  std::remove(path.c_str());
}

}  // namespace
}  // namespace morvik::testing
