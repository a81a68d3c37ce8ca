// The fake capture library: scripts, failures, recording, the live screen.
#include "platform/fake/fake_duplication.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/fake/fake_services.h"

namespace kestova::platform::fake {
namespace {

// The one format list passed to every open in this file.
const std::array<PixelFormat, 1> kBgra{PixelFormat::Bgra8};

TEST(FakeDuplication, FollowsItsScriptThenTheStillScreen) {
  FakeDuplication dup;
  dup.push(FakeFrame{2, 1, PixelFormat::Rgba16F, {}});
  dup.push(FakeError{"Duplication access lost; the duplication must be recreated"});
  // fail_next_open spoils only the next open, so the second open below succeeds. The two scripted
  // items wait for the session that opens.
  dup.fail_next_open("Failed to find DXGI output for the specified monitor");
  auto failed = dup.open(MonitorHandle{1}, kBgra);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to find DXGI output for the specified monitor");
  auto session = dup.open(MonitorHandle{1}, kBgra);
  ASSERT_TRUE(session.ok());
  auto& s = *session.value();

  // The first scripted item is the frame, and its format comes back exactly as it was pushed.
  auto f = s.acquire_next_frame(200);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->format, PixelFormat::Rgba16F);
  std::vector<std::uint8_t> packing;
  // A copy before any staging texture fails, yet calls() still records it as "copy". Failed calls
  // are logged like successful ones.
  EXPECT_FALSE(s.copy_and_map(packing).ok());  // no staging texture yet
  ASSERT_TRUE(s.create_staging(2, 1, PixelFormat::Rgba16F).ok());
  auto rows = s.copy_and_map(packing);
  ASSERT_TRUE(rows.ok());
  // A 2 x 1 frame holds 2 pixels.
  EXPECT_EQ(rows->size(), 16u);  // 8 bytes a pixel
  s.unmap();
  // The second scripted item is the error, and its text becomes acquire's error.
  EXPECT_EQ(s.acquire_next_frame(200).error(), "Duplication access lost; the duplication must be recreated");
  EXPECT_FALSE(s.copy_and_map(packing).ok());  // nothing held after a failure
  // The script is now used up, so acquire answers with the timeout text.
  EXPECT_EQ(s.acquire_next_frame(200).error(), "AcquireNextFrame timed out");

  // fail_next_recreate and fail_next_staging each fail one call only; the retry right after
  // succeeds.
  dup.fail_next_recreate("Windows API error: gone (0x887A0026)");
  EXPECT_FALSE(s.recreate().ok());
  EXPECT_TRUE(s.recreate().ok());
  dup.fail_next_staging("Windows API error: no memory");
  EXPECT_FALSE(s.create_staging(2, 1, PixelFormat::Bgra8).ok());
  EXPECT_TRUE(s.create_staging(2, 1, PixelFormat::Bgra8).ok());
  // clang-format off
  const std::vector<std::string> expected{
      "open 1",   "open 1",   "acquire",           "copy",          "staging 2x1 Rgba16F",
      "copy",     "unmap",    "acquire",           "copy",          "acquire",
      "recreate", "recreate", "staging 2x1 Bgra8", "staging 2x1 Bgra8"};
  // clang-format on
  EXPECT_EQ(dup.calls(), expected);
}

// The staging texture is replaced only by one that was made: after a failed
// creation for another size the old texture still copies frames of its own
// size; released, it copies nothing.
TEST(FakeDuplication, FailedStagingKeepsTheOldTexture) {
  FakeDuplication dup;
  dup.push(FakeFrame{2, 2, PixelFormat::Bgra8, {}});
  dup.push(FakeFrame{3, 3, PixelFormat::Bgra8, {}});
  dup.push(FakeFrame{2, 2, PixelFormat::Bgra8, {}});
  dup.push(FakeFrame{2, 2, PixelFormat::Bgra8, {}});
  auto session = dup.open(MonitorHandle{1}, kBgra);
  ASSERT_TRUE(session.ok());
  auto& s = *session.value();
  std::vector<std::uint8_t> packing;
  // A timeout of 0 still yields scripted frames.
  ASSERT_TRUE(s.acquire_next_frame(0).ok());
  ASSERT_TRUE(s.create_staging(2, 2, PixelFormat::Bgra8).ok());
  EXPECT_TRUE(s.copy_and_map(packing).ok());
  ASSERT_TRUE(s.acquire_next_frame(0).ok());
  EXPECT_FALSE(s.copy_and_map(packing).ok());  // 3 x 3 does not fit
  dup.fail_next_staging("Windows API error: no memory");
  // The 3 x 3 creation fails, so the 2 x 2 texture stays in place and the next 2 x 2 frame copies.
  EXPECT_FALSE(s.create_staging(3, 3, PixelFormat::Bgra8).ok());
  ASSERT_TRUE(s.acquire_next_frame(0).ok());
  EXPECT_TRUE(s.copy_and_map(packing).ok());
  // After release, even a frame that matches the old size copies nothing.
  s.release_staging();
  ASSERT_TRUE(s.acquire_next_frame(0).ok());
  EXPECT_FALSE(s.copy_and_map(packing).ok());
}

TEST(FakeDuplication, PerMonitorScriptsComeBeforeTheSharedOne) {
  FakeDuplication dup;
  dup.push(FakeFrame{1, 1, PixelFormat::Bgra8, {}});
  // push_for queues a frame for monitor 2 alone, beside the shared queue.
  dup.push_for(MonitorHandle{2}, FakeFrame{7, 7, PixelFormat::Bgra8, {}});
  auto second = dup.open(MonitorHandle{2}, kBgra);
  auto first = dup.open(MonitorHandle{1}, kBgra);
  // Monitor 2 drains its own queue first and then takes the shared frame.
  EXPECT_EQ(second.value()->acquire_next_frame(0)->width, 7u);
  EXPECT_EQ(second.value()->acquire_next_frame(0)->width, 1u);  // then the shared one
  // The shared frame is consumed once across all sessions: monitor 2 already took it, so monitor 1
  // times out.
  EXPECT_EQ(first.value()->acquire_next_frame(0).error(), "AcquireNextFrame timed out");
}

// The harness's default screen: one 1920 x 1080 monitor at the origin whose
// picture changes a small area from one frame to the next.
TEST(FakeServices, DefaultScreenIsOneLiveMonitor) {
  // make_fake_services fills all three service pointers.
  Services s = make_fake_services();
  ASSERT_TRUE(s.display && s.duplication && s.input);
  auto handles = s.display->enumerate_monitors();
  ASSERT_TRUE(handles.ok());
  ASSERT_EQ(handles->size(), 1u);
  EXPECT_EQ(s.display->monitor_from_point(0, 0), (*handles)[0]);
  auto device = s.display->device_name((*handles)[0]);
  ASSERT_TRUE(device);
  // Mode queries take the device name read from the handle, not the handle itself.
  EXPECT_EQ(s.display->mode_width(*device), 1920u);
  EXPECT_EQ(s.display->mode_height(*device), 1080u);

  auto session = s.duplication->open((*handles)[0], kBgra);
  ASSERT_TRUE(session.ok());
  std::vector<std::uint8_t> packing;
  std::vector<std::vector<std::uint8_t>> pictures;
  // The staging texture is made once, on the first frame, and reused for all three because the
  // size never changes.
  for (int i = 0; i < 3; ++i) {
    auto f = session.value()->acquire_next_frame(200);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->width, 1920u);
    EXPECT_EQ(f->height, 1080u);
    if (i == 0) {
      ASSERT_TRUE(session.value()->create_staging(1920, 1080, PixelFormat::Bgra8).ok());
    }
    auto rows = session.value()->copy_and_map(packing);
    ASSERT_TRUE(rows.ok());
    // 1920 × 1080 pixels × 4 bytes is 8,294,400 bytes, one BGRA picture.
    ASSERT_EQ(rows->size(), 1920u * 1080u * 4u);
    pictures.emplace_back(rows->begin(), rows->end());
    session.value()->unmap();
  }
  // Only the first byte of each 4-byte pixel is compared, so `changed` counts pixels, not bytes.
  for (int i = 1; i < 3; ++i) {
    std::size_t changed = 0;
    for (std::size_t b = 0; b < pictures[i].size(); b += 4) {
      if (pictures[i][b] != pictures[i - 1][b]) ++changed;
    }
    EXPECT_GT(changed, 0u) << "frame " << i;
    // 2 × 32 × 32 = 2048 pixels.
    EXPECT_LE(changed, 2u * 32u * 32u) << "frame " << i;  // old square off, new one on
  }
}

}  // namespace
}  // namespace kestova::platform::fake
