// put_frame / take_frame / get_frame_metrics against FrameBuffer's rules.
#include "capture/frame_buffer.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestova {
namespace {

// A session that ensure_capture would have started: running, generation g.
FrameBuffer running_buffer(std::uint64_t generation, std::uint32_t monitor = 0) {
  FrameBuffer fb;
  fb.shared->with_locked([&](FrameBufferState& s) {
    s.running = true;
    s.generation = generation;
    s.monitor = monitor;
  });
  return fb;
}

std::vector<std::uint8_t> pixels(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> v(count * 4);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(seed + i);
  return v;
}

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
  ASSERT_TRUE(put_frame(fb, 3, a, 3, 2));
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
  ASSERT_TRUE(put_frame(fb, c.current_generation, kept, 1, 1));
  fb.shared->with_locked([&](FrameBufferState& s) { s.running = c.running; });

  EXPECT_FALSE(put_frame(fb, c.frame_generation, pixels(4, 99), 2, 2));
  const FrameBufferState s = fb.shared->copy();
  EXPECT_EQ(s.bytes, kept);
  EXPECT_EQ(s.width, 1u);
  EXPECT_EQ(s.height, 1u);
  EXPECT_EQ(s.sequence, 1u);
}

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
  fb.shared->with_locked([](FrameBufferState& s) { s.sequence = 3; });
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(take_frame(fb, out).has_value());
}

// A writer and a reader at once: every taken frame is one whole stored frame
// (all bytes of one fill value) and sequences never go back.
TEST(FrameHandOver, ConcurrentPutAndTakeSeeWholeFrames) {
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
    if (!taken) continue;
    ASSERT_GE(taken->sequence, last);
    last = taken->sequence;
    ASSERT_EQ(out.size(), 64u * 64u * 4u);
    const std::uint8_t v = static_cast<std::uint8_t>(taken->sequence);
    ASSERT_TRUE(std::all_of(out.begin(), out.end(), [v](std::uint8_t b) { return b == v; }));
  }
  writer.join();
}

// A 4 x 6 frame whose row r holds `rows[r]` in every byte.
std::vector<std::uint8_t> striped(const std::vector<std::uint8_t>& rows) {
  std::vector<std::uint8_t> v;
  for (std::uint8_t r : rows) v.insert(v.end(), 16, r);
  return v;
}

std::uint64_t stored_version(FrameBuffer& fb) { return fb.shared->copy().version; }

// A reader's FrameCopy ends equal to the stored bytes after every take, and
// copies only the rows that frames stored since its last take wrote.
TEST(TakeFrameCopy, CopiesOnlyTheRowsStoredSinceItsLastTake) {
  FrameBuffer fb = running_buffer(1);
  const auto a = striped({1, 1, 1, 1, 1, 1});
  const auto b = striped({1, 2, 2, 1, 1, 1});
  const auto c = striped({1, 2, 2, 1, 3, 1});
  const auto d = striped({4, 2, 2, 1, 3, 1});
  const std::uint64_t va = put_frame(fb, 1, a, 4, 6, {});
  ASSERT_NE(va, 0u);
  FrameCopy copy;
  ASSERT_TRUE(take_frame(fb, copy));
  EXPECT_EQ(copy.bytes, a);
  EXPECT_EQ(copy.copied, (std::vector<RowRange>{{0, 6}}));

  const RowRange b_rows[] = {{1, 3}};
  const std::uint64_t vb = put_frame(fb, 1, b, 4, 6, FrameDelta{va, b_rows});
  ASSERT_NE(vb, 0u);
  auto taken = take_frame(fb, copy);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->sequence, 2u);
  EXPECT_EQ(copy.bytes, b);
  EXPECT_EQ(copy.copied, (std::vector<RowRange>{{1, 3}}));

  ASSERT_TRUE(take_frame(fb, copy));  // nothing new: nothing copied
  EXPECT_EQ(copy.bytes, b);
  EXPECT_TRUE(copy.copied.empty());

  const RowRange c_rows[] = {{4, 5}}, d_rows[] = {{0, 1}};
  const std::uint64_t vc = put_frame(fb, 1, c, 4, 6, FrameDelta{vb, c_rows});
  ASSERT_NE(put_frame(fb, 1, d, 4, 6, FrameDelta{vc, d_rows}), 0u);
  ASSERT_TRUE(take_frame(fb, copy));
  EXPECT_EQ(copy.bytes, d);
  EXPECT_EQ(copy.copied, (std::vector<RowRange>{{0, 1}, {4, 5}}));
  std::vector<std::uint8_t> whole;
  ASSERT_TRUE(take_frame(fb, whole));
  EXPECT_EQ(whole, d);
}

// A delta may name columns too: the blocks of 64 columns that hold them are
// copied, in the put and in the next take, and the copy still ends equal to
// the stored frame.
TEST(TakeFrameCopy, CopiesOnlyTheColumnBlocksThatChanged) {
  FrameBuffer fb = running_buffer(1);
  auto frame = pixels(130 * 4, 3);  // 130 x 4: blocks of 64, 64 and 2 columns
  const std::uint64_t first = put_frame(fb, 1, frame, 130, 4, {});
  FrameCopy copy;
  ASSERT_TRUE(take_frame(fb, copy));
  auto at = [&](std::uint32_t x, std::uint32_t y) { return frame.begin() + (std::ptrdiff_t{y} * 130 + x) * 4; };
  std::fill_n(at(70, 2), 6 * 4, 0xAB);
  *at(129, 0) = 0xCD;
  const RowRange changed[] = {{0, 1, 129, 130}, {2, 3, 70, 76}};
  ASSERT_NE(put_frame(fb, 1, frame, 130, 4, FrameDelta{first, changed}), 0u);
  EXPECT_EQ(fb.shared->copy().bytes, frame);
  ASSERT_TRUE(take_frame(fb, copy));
  EXPECT_EQ(copy.bytes, frame);
  EXPECT_EQ(copy.copied, (std::vector<RowRange>{{0, 1}, {2, 3}}));
}

// Cases where the rows held cannot be trusted: everything is copied.
TEST(TakeFrameCopy, CopiesEverythingFromAnotherRecordOrAfterASizeChange) {
  FrameBuffer first = running_buffer(1), second = running_buffer(1);
  ASSERT_TRUE(put_frame(first, 1, striped({1, 1, 1, 1, 1, 1}), 4, 6));
  ASSERT_TRUE(put_frame(second, 1, striped({7, 7, 7, 7, 7, 7}), 4, 6));  // the same version number
  FrameCopy copy;
  ASSERT_TRUE(take_frame(first, copy));
  ASSERT_TRUE(take_frame(second, copy));
  EXPECT_EQ(copy.bytes, striped({7, 7, 7, 7, 7, 7}));
  EXPECT_EQ(copy.copied, (std::vector<RowRange>{{0, 6}}));

  // 6 x 4: as many bytes, other rows.
  const auto turned = pixels(24, 40);
  const RowRange none[] = {{0, 1}};
  ASSERT_NE(put_frame(second, 1, turned, 6, 4, FrameDelta{stored_version(second), none}), 0u);
  ASSERT_TRUE(take_frame(second, copy));
  EXPECT_EQ(copy.bytes, turned);
  EXPECT_EQ(copy.copied, (std::vector<RowRange>{{0, 4}}));
}

// A delta counts only against the frame that it names, when that is still
// the stored one; otherwise the frame is stored whole.
TEST(PutFrameDelta, StoresTheWholeFrameWhenItsBaseIsNoLongerStored) {
  struct Case {
    const char* name;
    bool other_frame_between;
    std::vector<RowRange> changed;
  };
  const Case cases[] = {
      {"another_frame_stored_between", true, {{0, 1}}},
      {"rows_out_of_order", false, {{3, 4}, {0, 1}}},
      {"rows_past_the_frame", false, {{5, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameBuffer fb = running_buffer(1);
    const std::uint64_t base = put_frame(fb, 1, striped({1, 1, 1, 1, 1, 1}), 4, 6, {});
    if (c.other_frame_between) {
      ASSERT_TRUE(put_frame(fb, 1, striped({5, 5, 5, 5, 5, 5}), 4, 6));
    }
    const auto next = striped({2, 1, 1, 9, 1, 9});
    ASSERT_NE(put_frame(fb, 1, next, 4, 6, FrameDelta{base, c.changed}), 0u);
    EXPECT_EQ(fb.shared->copy().bytes, next);
  }
}

// A writer that names the rows it changed and a reader with a FrameCopy at
// once: every taken copy is exactly the frame of its sequence.
TEST(FrameHandOver, ConcurrentDeltaPutsAndCopyTakesSeeExactFrames) {
  FrameBuffer fb = running_buffer(9);
  constexpr std::uint32_t kW = 64, kH = 32;
  constexpr int kFrames = 400;
  // Frame n (from 1) writes the value n into row n % kH of the frame before.
  auto expected = [&](std::uint64_t n) {
    std::vector<std::uint8_t> v(std::size_t{kW} * kH * 4, 0);
    for (std::uint64_t k = 1; k <= n; ++k) {
      std::fill_n(v.begin() + static_cast<std::ptrdiff_t>((k % kH) * kW * 4), kW * 4, static_cast<std::uint8_t>(k));
    }
    return v;
  };
  std::thread writer([&] {
    std::vector<std::uint8_t> frame(std::size_t{kW} * kH * 4, 0);
    std::uint64_t base = 0;
    for (int i = 1; i <= kFrames; ++i) {
      const std::uint32_t row = static_cast<std::uint32_t>(i) % kH;
      std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(row * kW * 4), kW * 4, static_cast<std::uint8_t>(i));
      const RowRange changed[] = {{row, row + 1}};
      base = put_frame(fb, 9, frame, kW, kH, FrameDelta{base, changed});
      ASSERT_NE(base, 0u);
    }
  });
  FrameCopy copy;
  std::uint64_t last = 0;
  while (last < kFrames) {
    auto taken = take_frame(fb, copy);
    if (!taken || taken->sequence == last) continue;
    last = taken->sequence;
    ASSERT_EQ(copy.bytes, expected(last)) << "sequence " << last;
  }
  writer.join();
}

}  // namespace
}  // namespace kestova
