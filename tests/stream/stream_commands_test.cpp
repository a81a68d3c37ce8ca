#include "stream/stream_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestova {
namespace {

struct AckCase {
  std::string name;
  std::int64_t in_flight;
  std::vector<bool> acks;
  std::int64_t in_flight_after;
  bool congested_after;
};
void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

class FrameAck : public ::testing::TestWithParam<AckCase> {};

TEST_P(FrameAck, CountsDownToZeroAndKeepsTheLatestFlag) {
  const AckCase& c = GetParam();
  StreamControl control;
  control.in_flight = c.in_flight;
  control.congested = !c.congested_after;
  for (bool congested : c.acks) frame_ack(control, congested);
  EXPECT_EQ(control.in_flight.load(), c.in_flight_after);
  EXPECT_EQ(control.congested.load(), c.congested_after);
  EXPECT_EQ(control.generation.load(), 0u);
  EXPECT_FALSE(control.keyframe_requested.load());
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameAck,
                         ::testing::Values(AckCase{"AtZeroStaysZero", 0, {false}, 0, false},
                                           AckCase{"ThreeAcksForTwoPackets", 2, {false, false, false}, 0, false},
                                           AckCase{"OneOfThree", 3, {true}, 2, true},
                                           AckCase{"LatestFlagWins", 5, {true, false}, 3, false},
                                           AckCase{"CongestedLast", 5, {false, true}, 3, true},
                                           AckCase{"NegativeIsFloored", -4, {false}, 0, false}),
                         [](const auto& info) { return info.param.name; });

TEST(RequestKeyframe, SetsOnlyTheRequest) {
  StreamControl control;
  control.in_flight = 2;
  request_keyframe(control);
  request_keyframe(control);
  EXPECT_TRUE(control.keyframe_requested.load());
  EXPECT_EQ(control.in_flight.load(), 2);
  EXPECT_EQ(control.generation.load(), 0u);
}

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
