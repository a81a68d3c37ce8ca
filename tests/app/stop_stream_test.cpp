/*
 * Tests for stop_stream, which resets the stream control, the frame buffer state and the input
 * target together. Each call adds one to both generations, zeroes in_flight and the frame
 * sequence, clears running and the monitor, and drops the target area. It leaves the congested and
 * keyframe flags and the last frame's size and bytes as they were.
 */
#include "app/stop_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestova {
namespace {

// Even on freshly built objects, both generations move from 0 to 1 and a target area that was set
// is dropped.
TEST(StopStream, BeforeAnythingStartedMovesBothGenerations) {
  FrameBuffer frames;
  StreamControl control;
  InputTarget target;
  target.area.replace(MonitorRect{10, 20, 300, 200});
  stop_stream(frames, control, target);
  EXPECT_EQ(control.generation.load(), 1u);
  EXPECT_EQ(control.in_flight.load(), 0);
  EXPECT_EQ(target.area.copy(), std::nullopt);
  const FrameBufferState s = frames.shared->copy();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.generation, 1u);
  EXPECT_EQ(s.sequence, 0u);
  EXPECT_EQ(s.monitor, kNoMonitor);
}

// Starting from generations 3 and 7, two calls give 5 and 9, so each call adds exactly one.
TEST(StopStream, TwiceMovesTwiceAndKeepsTheLastFrameAndTheFlags) {
  FrameBuffer frames;
  frames.shared->with_locked([](FrameBufferState& s) {
    s.running = true;
    s.generation = 7;
    s.sequence = 42;
    s.monitor = 1;
    s.width = 2;
    s.height = 1;
    s.bytes.assign(8, 9);
  });
  StreamControl control;
  control.generation = 3;
  control.in_flight = 5;
  control.congested = true;
  control.keyframe_requested = true;
  InputTarget target;
  stop_stream(frames, control, target);
  stop_stream(frames, control, target);
  EXPECT_EQ(control.generation.load(), 5u);
  EXPECT_EQ(control.in_flight.load(), 0);
  EXPECT_TRUE(control.congested.load());
  EXPECT_TRUE(control.keyframe_requested.load());
  const FrameBufferState s = frames.shared->copy();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.generation, 9u);
  EXPECT_EQ(s.sequence, 0u);
  EXPECT_EQ(s.monitor, kNoMonitor);
  EXPECT_EQ(s.width, 2u);
  EXPECT_EQ(s.bytes, std::vector<std::uint8_t>(8, 9));
}

}  // namespace
}  // namespace kestova
