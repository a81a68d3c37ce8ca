/*
 * Unit-tests the stream control commands on a bare StreamControl: frame_ack counting in-flight
 * packets down and recording the congestion flag, request_keyframe, end_streams, and
 * attach_frame_channel dying when no thread can start. Each test also checks that the command
 * leaves the other control fields alone.
 */
#include "stream/stream_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stream_test_support.h"

namespace kestova {
namespace {

// in_flight is the starting count. One frame_ack runs per entry of acks, with that entry's
// congestion flag. The two after fields are the expected end state.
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
  // Starts with the opposite flag, so the expectation proves an ack wrote the flag rather than
  // that it was never touched.
  control.congested = !c.congested_after;
  for (bool congested : c.acks) frame_ack(control, congested);
  EXPECT_EQ(control.in_flight.load(), c.in_flight_after);
  EXPECT_EQ(control.congested.load(), c.congested_after);
  EXPECT_EQ(control.generation.load(), 0u);
  EXPECT_FALSE(control.keyframe_requested.load());
}

// Worked values: OneOfThree goes from 3 to 2. LatestFlagWins goes from 5 to 3 and keeps the second
// ack's false. NegativeIsFloored expects -4 to end at 0, not -5.
INSTANTIATE_TEST_SUITE_P(Cases, FrameAck,
                         ::testing::Values(AckCase{"AtZeroStaysZero", 0, {false}, 0, false},
                                           AckCase{"ThreeAcksForTwoPackets", 2, {false, false, false}, 0, false},
                                           AckCase{"OneOfThree", 3, {true}, 2, true},
                                           AckCase{"LatestFlagWins", 5, {true, false}, 3, false},
                                           AckCase{"CongestedLast", 5, {false, true}, 3, true},
                                           AckCase{"NegativeIsFloored", -4, {false}, 0, false}),
                         [](const auto& info) { return info.param.name; });

// A stream thread the system refuses to start ends the process with one
// line that carries the system's error.
TEST(AttachFrameChannelDeathTest, ARefusedStreamThreadIsFatal) {
  auto system = std::make_shared<platform::fake::FakeSystem>();
  // Every thread start through this system fails with this text, which the death message must
  // carry.
  system->refuse_threads("Resource temporarily unavailable");
  FrameBuffer frames;
  const SharedStreamControl control = std::make_shared<StreamControl>();
  EXPECT_DEATH(attach_frame_channel(frames, control, std::make_shared<stream_test::FakeChannel>(), system),
               "failed to spawn thread: Resource temporarily unavailable\n");
}

TEST(RequestKeyframe, SetsOnlyTheRequest) {
  StreamControl control;
  control.in_flight = 2;
  // The second call shows that a repeat leaves the request set and changes nothing else.
  request_keyframe(control);
  request_keyframe(control);
  EXPECT_TRUE(control.keyframe_requested.load());
  EXPECT_EQ(control.in_flight.load(), 2);
  EXPECT_EQ(control.generation.load(), 0u);
}

TEST(EndStreams, MovesTheGenerationAndWritesOffWhatIsInFlight) {
  StreamControl control;
  control.generation = 3;
  control.in_flight = 5;
  control.congested = true;
  control.keyframe_requested = true;
  // Two calls move the generation from 3 to 5, one step per call, and zero in_flight each time.
  // congested and keyframe_requested keep their values.
  end_streams(control);
  end_streams(control);
  EXPECT_EQ(control.generation.load(), 5u);
  EXPECT_EQ(control.in_flight.load(), 0);
  EXPECT_TRUE(control.congested.load());
  EXPECT_TRUE(control.keyframe_requested.load());
}

}  // namespace
}  // namespace kestova
