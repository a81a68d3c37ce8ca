// The stream loop run on the test's own thread with a scripted clock: every
// wait is virtual and the scripted steps run between the loop's sleeps.
#include "stream/stream_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_session.h"
#include "stream/frame_encoder.h"
#include "stream/stream_commands.h"
#include "stream_test_support.h"

namespace kestova {
namespace {

using namespace stream_test;
using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// Each test scripts steps on the clock, runs the loop until it returns, then reads what the
// channel recorded.
class StreamLoop : public ::testing::Test {
 protected:
  StreamLoop() {
    // What attach_frame_channel does to the control block.
    id = control->generation.fetch_add(1) + 1;
    control->in_flight = 0;
    control->congested = false;
    control->keyframe_requested = true;
    // Send times are read from the scripted clock, so since_start measures virtual time.
    channel->clock = &clock;
    // When the clock's 60 s guard trips, capture stops running, which ends the loop. hit_limit
    // then shows that the script itself never ended it.
    clock.stop = [this] { set_running(frames, false); };
  }

  // Runs the loop on the calling thread and returns only when it ends. All waiting happens inside
  // the clock's sleeps.
  void run() { stream_loop(frames, control, channel, id, *test_system(), clock); }
  // Acknowledges each packet from inside send, so in_flight drops back before the loop reads it
  // again. Tests without this keep every packet in flight.
  void ack_each(bool congested = false) {
    channel->on_send = [this, congested](std::size_t) { frame_ack(*control, congested); };
  }
  // Parses every recorded message. A malformed one fails the test and is dropped from the result.
  std::vector<Packet> packets() {
    std::vector<Packet> v;
    for (const auto& bytes : channel->sent()) {
      auto p = read_packet(bytes);
      EXPECT_TRUE(p) << "malformed packet";
      if (p) v.push_back(std::move(*p));
    }
    return v;
  }
  Ms since_start(std::size_t send) {
    return std::chrono::duration_cast<Ms>(channel->times.at(send) - Clock::time_point{});
  }
  // Identifies the encode quality by comparing the first quantization table with the IJG luma
  // tables for 62 and 42. It returns -1 when no table could be read and 0 when neither table
  // matches.
  static int quality_of(const Packet& p) {
    const auto info = inspect_jpeg(p.entries.at(0).jpeg);
    if (!info || info->quant_tables.empty()) return -1;
    for (int q : {62, 42}) {
      if (info->quant_tables[0] == ijg_table(false, q)) return q;
    }
    return 0;
  }

  FrameBuffer frames;
  SharedStreamControl control = std::make_shared<StreamControl>();
  std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
  ScriptedClock clock;
  std::uint64_t id = 0;
};

TEST_F(StreamLoop, FirstPacketIsAKeyFrameOfTheWholeFrame) {
  const Frame f = gradient_frame(200, 130);
  store_frame(frames, f);
  clock.at(200ms, [&] { set_running(frames, false); });
  run();
  const auto p = packets();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(p[0].keyframe);
  EXPECT_EQ(p[0].width, 200);
  EXPECT_EQ(p[0].height, 130);
  ASSERT_EQ(p[0].entries.size(), 1u);
  EXPECT_EQ(p[0].entries[0].region, (Region{0, 0, 200, 130}));
  EXPECT_EQ(quality_of(p[0]), 62);
  EXPECT_EQ(since_start(0), 0ms);
  // Nothing acknowledges here, so the single packet is still counted in flight.
  EXPECT_EQ(control->in_flight.load(), 1);
  EXPECT_FALSE(control->keyframe_requested.load());
  EXPECT_FALSE(clock.hit_limit);
}

TEST_F(StreamLoop, IdenticalFramesSendNothingAndWait4Ms) {
  const Frame f = gradient_frame(200, 130);
  store_frame(frames, f);
  ack_each();
  clock.at(100ms, [&] { store_frame(frames, f); });  // new sequence, same pixels
  clock.at(300ms, [&] { set_running(frames, false); });
  run();
  EXPECT_EQ(channel->count(), 1u);
  ASSERT_FALSE(clock.sleeps.empty());
  // Each poll that finds no new content waits 4 ms. The store at 100 ms changes only the sequence.
  for (auto d : clock.sleeps) EXPECT_EQ(d, 4ms);
  EXPECT_EQ(control->in_flight.load(), 0);
}

TEST_F(StreamLoop, UnacknowledgedPacketsHoldTheNextFrameFor600Ms) {
  store_frame(frames, gradient_frame(200, 130));
  clock.at(100ms, [&] { store_frame(frames, gradient_frame(200, 130, 50)); });
  // Without acks, in_flight stays at 1 after the first packet, which holds back the frame stored
  // at 100 ms.
  clock.at(1000ms, [&] { set_running(frames, false); });
  run();
  const auto p = packets();
  ASSERT_EQ(p.size(), 2u);
  // 600 ms exactly still holds; the first 2 ms poll after it takes the frame.
  EXPECT_EQ(since_start(1) - since_start(0), 602ms);
  EXPECT_FALSE(p[1].keyframe);
  EXPECT_EQ(control->in_flight.load(), 1);
  // 301 polls of 2 ms each make up the 602 ms gap between the two sends.
  for (std::size_t i = 0; i < 301; ++i) EXPECT_EQ(clock.sleeps.at(i), 2ms);
}

TEST_F(StreamLoop, KeyFrameRequestWaitsBehindTheHold) {
  store_frame(frames, gradient_frame(200, 130));
  // The request arrives while the first packet is still unacknowledged, so it also waits for the
  // 602 ms release.
  clock.at(100ms, [&] { request_keyframe(*control); });
  clock.at(1000ms, [&] { set_running(frames, false); });
  run();
  const auto p = packets();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(since_start(1), 602ms);
  EXPECT_TRUE(p[1].keyframe);
  EXPECT_EQ(p[1].entries.at(0).region, (Region{0, 0, 200, 130}));
}

TEST_F(StreamLoop, KeyFrameRequestResendsTheSameFrameWhole) {
  store_frame(frames, gradient_frame(200, 130));
  ack_each();
  clock.at(50ms, [&] { request_keyframe(*control); });
  clock.at(300ms, [&] { set_running(frames, false); });
  run();
  const auto p = packets();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(p[1].keyframe);
  EXPECT_EQ(p[1].entries.at(0).region, (Region{0, 0, 200, 130}));
  // The same pixels at the same quality give byte-identical JPEG data.
  EXPECT_EQ(p[1].entries.at(0).jpeg, p[0].entries.at(0).jpeg);
}

TEST_F(StreamLoop, CongestionLowersQualityAndPausesAfterTheSend) {
  store_frame(frames, gradient_frame(200, 130));
  std::vector<std::size_t> sleep_index;
  // Records how many sleeps came before each send, so sleeps.at(sleep_index[k]) is the first sleep
  // after send k + 1.
  channel->on_send = [&](std::size_t n) {
    sleep_index.push_back(clock.sleeps.size());
    frame_ack(*control, n == 1);  // only the first acknowledgement is congested
  };
  clock.at(20ms, [&] { store_frame(frames, gradient_frame(200, 130, 60)); });
  clock.at(200ms, [&] { store_frame(frames, gradient_frame(200, 130, 120)); });
  clock.at(400ms, [&] { set_running(frames, false); });
  run();
  const auto p = packets();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(quality_of(p[0]), 62);
  EXPECT_EQ(quality_of(p[1]), 42);
  EXPECT_EQ(quality_of(p[2]), 62);
  ASSERT_EQ(sleep_index.size(), 3u);
  EXPECT_NE(clock.sleeps.at(sleep_index[0]), 60ms);
  // The congested ack of packet 1 shows in packet 2: quality 42 and a 60 ms pause right after that
  // send. Packet 2's ack is not congested, so packet 3 returns to quality 62 with no pause.
  EXPECT_EQ(clock.sleeps.at(sleep_index[1]), 60ms);
  EXPECT_NE(clock.sleeps.at(sleep_index[2]), 60ms);
}

TEST_F(StreamLoop, SizeChangeSendsAKeyFrameWithTheNewSize) {
  store_frame(frames, gradient_frame(200, 130));
  ack_each();
  clock.at(50ms, [&] { store_frame(frames, gradient_frame(130, 90)); });
  clock.at(200ms, [&] { set_running(frames, false); });
  run();
  const auto p = packets();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(p[1].keyframe);
  EXPECT_EQ(p[1].width, 130);
  EXPECT_EQ(p[1].height, 90);
  EXPECT_EQ(p[1].entries.at(0).region, (Region{0, 0, 130, 90}));
}

TEST_F(StreamLoop, ChangedTileGoesOutAsADelta) {
  Frame f = gradient_frame(200, 130);
  store_frame(frames, f);
  ack_each();
  // A 3 x 3 patch at (70, 70) lies inside tile (1, 1), so the delta is that whole 64 px tile.
  fill(f, {70, 70, 3, 3}, 0);
  clock.at(50ms, [&] { store_frame(frames, f); });
  clock.at(200ms, [&] { set_running(frames, false); });
  run();
  const auto p = packets();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_FALSE(p[1].keyframe);
  ASSERT_EQ(p[1].entries.size(), 1u);
  EXPECT_EQ(p[1].entries[0].region, (Region{64, 64, 64, 64}));
}

// Rows that a take writes into the stream's copy are hashed again even when
// that frame itself is not sent (its sequence number is one already
// handled): the next frame's regions cover the changes of both.
TEST_F(StreamLoop, RowsTakenWithAnUnsentFrameAreHashedWithTheNextOne) {
  Frame f = gradient_frame(256, 256);
  // Marks the capture running and reads its generation, so put_frame can be called directly with a
  // delta argument.
  std::uint64_t generation = frames.shared->with_locked([](FrameBufferState& s) {
    s.running = true;
    return s.generation;
  });
  // The first frame has an empty delta. The returned version is what the next delta is relative
  // to.
  std::uint64_t version = put_frame(frames, generation, f.bytes, 256, 256, FrameDelta{});
  ack_each();
  clock.at(50ms, [&] {
    // A new session whose first frame (sequence 1 again) changes tile (2, 2).
    generation = frames.shared->with_locked([](FrameBufferState& s) {
      s.sequence = 0;
      return ++s.generation;
    });
    f.pixel(140, 140)[0] ^= 0xff;
    // The rows changed since `version`, which put_frame uses to know which rows of the stream's
    // copy were rewritten.
    const RowRange rows[] = {{140, 141}};
    version = put_frame(frames, generation, f.bytes, 256, 256, FrameDelta{version, rows});
  });
  clock.at(80ms, [&] {
    f.pixel(10, 10)[1] ^= 0xff;  // tile (0, 0)
    const RowRange rows[] = {{10, 11}};
    version = put_frame(frames, generation, f.bytes, 256, 256, FrameDelta{version, rows});
  });
  clock.at(200ms, [&] { set_running(frames, false); });
  run();
  const auto p = packets();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(p[0].keyframe);
  ASSERT_EQ(p[1].entries.size(), 2u);
  // Entries come out top-left first: tile (0, 0) from the 80 ms frame, then tile (2, 2) at 128 px
  // from the unsent 50 ms frame.
  EXPECT_EQ(p[1].entries[0].region, (Region{0, 0, 64, 64}));
  EXPECT_EQ(p[1].entries[1].region, (Region{128, 128, 64, 64}));
}

// Returns the number of pieces FrameEncoder makes of this frame at quality 62. The tests compare
// this count with packets sent and with in_flight.
std::size_t packets_for(const Frame& f) {
  FrameEncoder enc(*test_system());
  return enc.encode(f.bytes, f.width, f.height, 62).size();
}

TEST_F(StreamLoop, FailedSendMovesTheGenerationOnAndEnds) {
  const Frame f = noise_frame(640, 480);
  const std::size_t total = packets_for(f);
  ASSERT_GE(total, 3u);
  store_frame(frames, f);
  // Sends fail from the second one on, so only the first is recorded. in_flight is still expected
  // to hold the whole frame's packet count, and the generation to move one past id.
  channel->fail_from(2);
  run();
  EXPECT_FALSE(clock.hit_limit);
  EXPECT_EQ(channel->count(), 1u);
  EXPECT_EQ(control->generation.load(), id + 1);
  EXPECT_EQ(control->in_flight.load(), static_cast<std::int64_t>(total));
}

TEST_F(StreamLoop, StopStreamDuringThePassStillSendsThatFrame) {
  const Frame f = noise_frame(640, 480);
  const std::size_t total = packets_for(f);
  ASSERT_GE(total, 3u);
  store_frame(frames, f);
  channel->on_send = [&](std::size_t n) {
    // Stopping at the first send still lets the rest of the frame go out, and the loop then ends
    // without sleeping.
    if (n == 1) stop_streaming(frames, *control);
  };
  run();
  EXPECT_FALSE(clock.hit_limit);
  EXPECT_EQ(channel->count(), total);
  EXPECT_EQ(control->generation.load(), id + 1);
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(StreamLoop, NoCaptureWithinFiveSecondsEndsQuietly) {
  run();
  EXPECT_FALSE(clock.hit_limit);
  // 250 sleeps of 20 ms make up the 5 s start wait, after which the loop gives up and leaves the
  // generation unchanged.
  EXPECT_EQ(clock.elapsed(), 5s);
  ASSERT_EQ(clock.sleeps.size(), 250u);
  for (auto d : clock.sleeps) EXPECT_EQ(d, 20ms);
  EXPECT_EQ(channel->count(), 0u);
  EXPECT_EQ(control->generation.load(), id);
}

TEST_F(StreamLoop, CaptureStartingDuringTheStartWaitStreams) {
  clock.at(1000ms, [&] { store_frame(frames, gradient_frame(64, 64)); });
  clock.at(1500ms, [&] { set_running(frames, false); });
  run();
  ASSERT_EQ(channel->count(), 1u);
  EXPECT_EQ(since_start(0), 1000ms);
}

TEST_F(StreamLoop, NewerStreamDuringTheStartWaitEndsIt) {
  // Bumping the generation past id ends the start wait at the next sleep, at 100 ms.
  clock.at(100ms, [&] { control->generation.fetch_add(1); });
  run();
  EXPECT_EQ(clock.elapsed(), 100ms);
  EXPECT_FALSE(clock.hit_limit);
}

TEST_F(StreamLoop, NoFrameYetPollsEvery10Ms) {
  set_running(frames, true);
  clock.at(100ms, [&] { set_running(frames, false); });
  run();
  EXPECT_EQ(channel->count(), 0u);
  // Running with no frame stored polls every 10 ms, so 10 sleeps reach the stop at 100 ms.
  ASSERT_EQ(clock.sleeps.size(), 10u);
  for (auto d : clock.sleeps) EXPECT_EQ(d, 10ms);
}

// Size fields and a byte count the loop must refuse. 65536 does not fit the packets' 16-bit size
// fields, and a 10 x 10 BGRX frame needs exactly 400 bytes.
struct BadFrame {
  std::string name;
  std::uint32_t width, height;
  std::size_t length;
};
void PrintTo(const BadFrame& c, std::ostream* os) { *os << c.name; }

class StreamLoopBadFrame : public StreamLoop, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(StreamLoopBadFrame, IsSkippedOnceAndTheNextFrameIsSent) {
  const BadFrame b = GetParam();
  // Writes the buffer state directly rather than through store_frame, so the mismatched size
  // reaches the loop.
  frames.shared->with_locked([&](FrameBufferState& s) {
    s.running = true;
    s.bytes.assign(b.length, 0x33);
    s.width = b.width;
    s.height = b.height;
    ++s.sequence;
  });
  ack_each();
  clock.at(100ms, [&] { store_frame(frames, gradient_frame(70, 60)); });
  clock.at(300ms, [&] { set_running(frames, false); });
  run();
  const auto p = packets();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].width, 70);
  EXPECT_TRUE(p[0].keyframe);
  EXPECT_EQ(since_start(0), 100ms);
  // The bad frame costs only idle polls of 4 ms, 25 of them up to the good frame at 100 ms. That
  // frame goes out as the first packet and as a keyframe.
  for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(clock.sleeps.at(i), 4ms);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StreamLoopBadFrame,
                         ::testing::Values(BadFrame{"TooWide", 65536, 1, 65536 * 4},
                                           BadFrame{"TooHigh", 1, 65536, 65536 * 4}, BadFrame{"ZeroWidth", 0, 5, 20},
                                           BadFrame{"ShortBytes", 10, 10, 399}, BadFrame{"LongBytes", 10, 10, 401}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestova
