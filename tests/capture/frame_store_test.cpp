// put_frame / take_frame / get_frame_metrics against FrameBuffer's rules.
#include <gtest/gtest.h>

#include <thread>

#include "capture/capture_commands.h"
#include "capture/capture_session.h"

namespace kestova {
namespace {

// A session that ensure_capture would have started: running, generation g.
FrameBuffer running_buffer(std::uint64_t generation, std::uint32_t monitor = 0) {
  // Sets the state under the shared lock so the fields change together. The sequence and the bytes
  // keep their initial values.
  FrameBuffer fb;
  fb.shared->with_locked([&](FrameBufferState& s) {
    s.running = true;
    s.generation = generation;
    s.monitor = monitor;
  });
  return fb;
}

// Gives count pixels of 4 bytes, each byte seed + i wrapping at 256, so neighbouring bytes differ.
std::vector<std::uint8_t> pixels(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> v(count * 4);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(seed + i);
  return v;
}

// Nothing stored yet: take_frame gives nullopt and leaves the caller's buffer as it was.
TEST(TakeFrame, NoneBeforeTheFirstFrameAndMetricsAreZero) {
  FrameBuffer fb = running_buffer(1);
  std::vector<std::uint8_t> out{1, 2, 3};
  EXPECT_FALSE(take_frame(fb, out).has_value());
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));  // untouched
  EXPECT_EQ(get_frame_metrics(fb), (std::array<std::uint32_t, 2>{0, 0}));
}

TEST(TakeFrame, CopiesTheStoredFrameAndResizesTheCallersBuffer) {
  FrameBuffer fb = running_buffer(3);
  const auto a = pixels(6, 10);
  // put_frame's result is tested as a bool here; 3 × 2 pixels are the 24 bytes of `a`.
  ASSERT_TRUE(put_frame(fb, 3, a, 3, 2));
  // Taking does not consume the frame: every take returns sequence 1, and `out` is resized to 24
  // bytes from any starting length.
  for (std::size_t start : {0u, 5u, 1000u}) {  // shorter, longer, much longer
    std::vector<std::uint8_t> out(start, 0xEE);
    auto taken = take_frame(fb, out);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->sequence, 1u);
    EXPECT_EQ(taken->width, 3u);
    EXPECT_EQ(taken->height, 2u);
    EXPECT_EQ(out, a);
  }
  EXPECT_EQ(get_frame_metrics(fb), (std::array<std::uint32_t, 2>{3, 2}));
}

// The second put replaces both the bytes and the dimensions, and the sequence counts stored
// frames: 2 after two puts.
TEST(PutFrame, EachStoredFrameCountsAndReplacesTheBytes) {
  FrameBuffer fb = running_buffer(1);
  const auto a = pixels(4, 1), b = pixels(2, 50);
  ASSERT_TRUE(put_frame(fb, 1, a, 2, 2));
  ASSERT_TRUE(put_frame(fb, 1, b, 2, 1));
  std::vector<std::uint8_t> out;
  auto taken = take_frame(fb, out);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->sequence, 2u);
  EXPECT_EQ(out, b);
  EXPECT_EQ(get_frame_metrics(fb), (std::array<std::uint32_t, 2>{2, 1}));
}

// One way a put is refused: the running flag at the time of the put, and the generations of the
// session and of the frame.
struct DropCase {
  const char* name;
  bool running;
  std::uint64_t current_generation;
  std::uint64_t frame_generation;
};

class PutFrameDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(PutFrameDrops, LeavesTheRecordAsItWas) {
  const DropCase& c = GetParam();
  FrameBuffer fb = running_buffer(c.current_generation);
  const auto kept = pixels(1, 7);
  // The first put succeeds at the current generation, before the running flag changes.
  ASSERT_TRUE(put_frame(fb, c.current_generation, kept, 1, 1));
  fb.shared->with_locked([&](FrameBufferState& s) { s.running = c.running; });

  // The refused put changes nothing, not even the sequence, which stays at 1.
  EXPECT_FALSE(put_frame(fb, c.frame_generation, pixels(4, 99), 2, 2));
  const FrameBufferState s = fb.shared->copy();
  EXPECT_EQ(s.bytes, kept);
  EXPECT_EQ(s.width, 1u);
  EXPECT_EQ(s.height, 1u);
  EXPECT_EQ(s.sequence, 1u);
}

// A generation one lower and one higher are both refused, so a put needs an exact match. A stopped
// session refuses even a matching generation.
INSTANTIATE_TEST_SUITE_P(Cases, PutFrameDrops,
                         ::testing::Values(DropCase{"older_session", true, 5, 4}, DropCase{"newer_number", true, 5, 6},
                                           DropCase{"stopped_same_generation", false, 5, 5},
                                           DropCase{"stopped_older_generation", false, 5, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TakeFrame, NoneWhenTheSessionHasStoredNothingEvenIfBytesRemain) {
  // After stop_stream or a new session the sequence is 0 while the old
  // bytes stay for get_frame_metrics.
  FrameBuffer fb = running_buffer(1);
  ASSERT_TRUE(put_frame(fb, 1, pixels(4, 3), 2, 2));
  end_capture_session(fb);
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(take_frame(fb, out).has_value());
  EXPECT_EQ(get_frame_metrics(fb), (std::array<std::uint32_t, 2>{2, 2}));
}

TEST(TakeFrame, NoneWhenSequenceCountsButBytesAreEmpty) {
  FrameBuffer fb = running_buffer(1);
  // A counting sequence alone is not enough: take_frame also needs stored bytes.
  fb.shared->with_locked([](FrameBufferState& s) { s.sequence = 3; });
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(take_frame(fb, out).has_value());
}

// A writer and a reader at once: every taken frame is one whole stored frame
// (all bytes of one fill value) and sequences never go back.
TEST(FrameHandOver, ConcurrentPutAndTakeSeeWholeFrames) {
  // Generation 9 matches the writer's puts, so every one of them is stored.
  FrameBuffer fb = running_buffer(9);
  constexpr int kFrames = 300;
  std::thread writer([&] {
    std::vector<std::uint8_t> frame(64 * 64 * 4);
    for (int i = 1; i <= kFrames; ++i) {
      std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(i));
      ASSERT_TRUE(put_frame(fb, 9, frame, 64, 64));
    }
  });
  std::uint64_t last = 0;
  std::vector<std::uint8_t> out;
  while (last < kFrames) {
    auto taken = take_frame(fb, out);
    // Spin until the writer has stored its first frame.
    if (!taken) continue;
    // The comparison is >= rather than >, because the reader may take the same stored frame twice.
    ASSERT_GE(taken->sequence, last);
    last = taken->sequence;
    ASSERT_EQ(out.size(), 64u * 64u * 4u);
    // Frame i is filled with i and stored as sequence i. Past 255, both sides wrap the same way
    // when cast to uint8, so 256 compares as 0.
    const std::uint8_t v = static_cast<std::uint8_t>(taken->sequence);
    ASSERT_TRUE(std::all_of(out.begin(), out.end(), [v](std::uint8_t b) { return b == v; }));
  }
  writer.join();
}

}  // namespace
}  // namespace kestova
