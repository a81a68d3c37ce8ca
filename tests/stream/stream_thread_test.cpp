// Stream threads started by attach_frame_channel, against the commands on
// the test's thread. Waits here are for events (a packet, a released
// channel), bounded only so that a broken build fails instead of hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "stream/frame_encoder.h"
#include "stream/stream_commands.h"
#include "stream_test_support.h"
#include "support/test_clock.h"
#include "support/wait_until.h"

namespace kestova {
namespace {

using namespace stream_test;
using testing::wait_until;

// Outlives every detached stream thread of the test program.
testing::TestClock& shared_clock() {
  static auto* clock = new testing::TestClock(testing::TestClock::Mode::AutoAdvance);
  return *clock;
}

class StreamThread : public ::testing::Test {
 protected:
  // Starts a stream on a new channel; the test keeps only a weak reference,
  // so the channel's release tells that the thread has ended.
  std::weak_ptr<FakeChannel> attach(std::shared_ptr<FakeChannel> channel) {
    std::weak_ptr<FakeChannel> weak = channel;
    attach_frame_channel(frames, control, std::move(channel), test_system(), shared_clock());
    return weak;
  }
  static std::size_t count(const std::weak_ptr<FakeChannel>& weak) {
    auto c = weak.lock();
    return c ? c->count() : 0;
  }

  FrameBuffer frames;
  SharedStreamControl control = std::make_shared<StreamControl>();
};

TEST_F(StreamThread, AttachStreamsAKeyFrameAndStopStreamEndsTheThread) {
  store_frame(frames, gradient_frame(200, 130));
  control->congested = true;
  control->in_flight = 9;
  auto channel = std::make_shared<FakeChannel>();
  auto weak = attach(channel);
  EXPECT_EQ(control->generation.load(), 1u);
  ASSERT_TRUE(wait_until([&] { return channel->count() >= 1; }));
  const auto first = read_packet(channel->sent().at(0));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->keyframe);
  EXPECT_EQ(first->entries.at(0).jpeg.size() > 0, true);
  EXPECT_FALSE(control->congested.load());  // attach reset it before the pass

  stop_streaming(frames, *control);
  channel.reset();
  EXPECT_TRUE(wait_until([&] { return weak.expired(); }));
  EXPECT_EQ(control->generation.load(), 2u);
}

TEST_F(StreamThread, NewerAttachEndsTheOlderStream) {
  store_frame(frames, gradient_frame(200, 130));
  auto first = std::make_shared<FakeChannel>();
  auto weak_first = attach(first);
  ASSERT_TRUE(wait_until([&] { return first->count() >= 1; }));
  first.reset();

  auto second = std::make_shared<FakeChannel>();
  auto weak_second = attach(second);
  EXPECT_TRUE(wait_until([&] { return weak_first.expired(); }));
  ASSERT_TRUE(wait_until([&] { return second->count() >= 1; }));
  const auto p = read_packet(second->sent().at(0));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->keyframe);

  stop_streaming(frames, *control);
  second.reset();
  EXPECT_TRUE(wait_until([&] { return weak_second.expired(); }));
}

TEST_F(StreamThread, FailedSendEndsTheStreamUntilTheNextAttach) {
  store_frame(frames, gradient_frame(200, 130));
  auto failing = std::make_shared<FakeChannel>();
  failing->fail_from(1);
  auto weak = attach(failing);
  failing.reset();
  ASSERT_TRUE(wait_until([&] { return weak.expired(); }));
  EXPECT_EQ(control->generation.load(), 2u);  // attach, then the failed send

  auto next = std::make_shared<FakeChannel>();
  auto weak_next = attach(next);
  EXPECT_TRUE(wait_until([&] { return next->count() >= 1; }));
  stop_streaming(frames, *control);
  next.reset();
  EXPECT_TRUE(wait_until([&] { return weak_next.expired(); }));
}

TEST_F(StreamThread, StopStreamAtAnyPointSendsWholeFramesOnly) {
  const Frame f = noise_frame(640, 480);
  FrameEncoder enc(*test_system());
  const std::size_t per_frame = enc.encode(f.bytes, 640, 480, 62).size();
  ASSERT_GE(per_frame, 2u);
  for (int round = 0; round < 5; ++round) {
    store_frame(frames, f);
    auto channel = std::make_shared<FakeChannel>();
    auto weak = attach(channel);
    // Acknowledge from the page's side while the stream runs.
    std::atomic<bool> stop_acks{false};
    std::thread page([&] {
      while (!stop_acks) {
        frame_ack(*control, false);
        std::this_thread::yield();
      }
    });
    for (int i = 0; i < round * 50; ++i) std::this_thread::yield();
    stop_streaming(frames, *control);
    stop_acks = true;
    page.join();
    ASSERT_TRUE(wait_until([&] { return weak.use_count() == 1; }));
    const std::size_t sent = channel->count();
    EXPECT_EQ(sent % per_frame, 0u) << "round " << round;
    channel.reset();
  }
}

TEST_F(StreamThread, AttachResetsTheControlBlockForTheNewStream) {
  // No capture runs, so the thread ends after its start wait without taking
  // the key-frame request: what attach wrote stays visible.
  control->generation = 41;
  control->in_flight = 3;
  control->congested = true;
  control->keyframe_requested = false;
  auto channel = std::make_shared<FakeChannel>();
  auto weak = attach(channel);
  EXPECT_EQ(control->generation.load(), 42u);
  EXPECT_EQ(control->in_flight.load(), 0);
  EXPECT_FALSE(control->congested.load());
  EXPECT_TRUE(control->keyframe_requested.load());
  channel.reset();
  EXPECT_TRUE(wait_until([&] { return weak.expired(); }));
  EXPECT_TRUE(control->keyframe_requested.load());
}

TEST_F(StreamThread, NoCaptureEndsTheThreadAndALaterCaptureSendsNothing) {
  auto channel = std::make_shared<FakeChannel>();
  auto weak = attach(channel);
  ASSERT_TRUE(wait_until([&] { return weak.use_count() == 1; }));
  store_frame(frames, gradient_frame(64, 64));
  EXPECT_EQ(channel->count(), 0u);
  EXPECT_EQ(control->generation.load(), 1u);
}

// The thread's entry catches whatever the loop throws (here from the
// channel's send) and writes one line; run on the test's thread.
TEST_F(StreamThread, AnythingThrownEndsTheStreamWithOneLine) {
  struct Case {
    std::function<void()> raise;
    std::string line;
  };
  for (const Case& c : {Case{[] { throw std::runtime_error("send broke"); }, "stream thread: send broke\n"},
                        Case{[] { throw 42; }, "stream thread: an exception that is no std::exception\n"}}) {
    store_frame(frames, gradient_frame(200, 130));
    const std::uint64_t id = control->generation.fetch_add(1) + 1;
    auto channel = std::make_shared<FakeChannel>();
    channel->on_send = [&](std::size_t) { c.raise(); };
    ::testing::internal::CaptureStderr();
    stream_thread_main(frames, control, channel, id, *test_system(), shared_clock());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(channel->count(), 1u) << "the stream ended at the throwing send";
  }
}

}  // namespace
}  // namespace kestova
