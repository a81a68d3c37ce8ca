#pragma once
// Shared set-up of the capture session tests: two fake monitors, a scripted
// duplication, a clock that records every pause, the standard error stream
// captured, and a teardown that stops the session and waits for every
// capture thread to end before the fakes go away.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/capture_commands.h"
#include "capture/capture_session.h"
#include "platform/fake/fake_display.h"
#include "platform/fake/fake_duplication.h"
#include "platform/fake/fake_system.h"
#include "support/wait_until.h"

namespace kestova::testing {

// Virtual time; every pause is recorded in milliseconds and returns at once.
class RecordingClock final : public Clock {
 public:
  time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_for(duration d) override {
    {
      std::lock_guard lock(mutex_);
      now_ += d;
      pauses_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    std::this_thread::yield();
  }
  std::vector<long> pauses() {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  std::mutex mutex_;
  time_point now_{};
  std::vector<long> pauses_;
};

inline std::vector<platform::fake::FakeMonitor> two_monitors() {
  platform::fake::FakeMonitor a;
  a.device = "\\\\.\\DISPLAY1";
  a.friendly_name = "Main";
  platform::fake::FakeMonitor b;
  b.device = "\\\\.\\DISPLAY2";
  b.friendly_name = "Side";
  b.left = 1920;
  b.width = 1280;
  b.height = 1024;
  return {a, b};
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { install(); }
  void install(Clock* clock = nullptr) {
    display = std::make_shared<platform::fake::FakeDisplay>(two_monitors());
    platform::fake::FakeDuplication::Options options;
    options.clock = clock ? clock : &recorder;
    options.display = display;
    dup = std::make_shared<platform::fake::FakeDuplication>(options);
    platform::install(platform::Services{display, dup, nullptr, system});
    ::testing::internal::CaptureStderr();
    capturing_ = true;
  }
  void TearDown() override {
    stop_stream_frames();
    if (dup) dup->release_all_gates();
    EXPECT_TRUE(wait_until([] { return capture_threads_alive() == 0; }));
    if (capturing_) ::testing::internal::GetCapturedStderr();
    platform::install({});
  }
  // The FrameBuffer step of stop_stream.
  void stop_stream_frames() { end_capture_session(frames); }
  // Waits for every capture thread to end, then answers what they wrote.
  std::string finished_stderr() {
    EXPECT_TRUE(wait_until([] { return capture_threads_alive() == 0; }));
    capturing_ = false;
    return ::testing::internal::GetCapturedStderr();
  }
  // Stops the session first (for sessions held in a gate).
  std::string finished_stderr_after_stop() {
    stop_stream_frames();
    dup->release_all_gates();
    return finished_stderr();
  }
  FrameBufferState state() { return frames.shared->copy(); }
  bool wait_for_sequence(std::uint64_t n) {
    return wait_until([&] { return state().sequence >= n; });
  }

  RecordingClock recorder;
  FrameBuffer frames;
  InputTarget target;
  std::shared_ptr<platform::fake::FakeDisplay> display;
  std::shared_ptr<platform::fake::FakeDuplication> dup;
  std::shared_ptr<platform::fake::FakeSystem> system = std::make_shared<platform::fake::FakeSystem>();

 private:
  bool capturing_ = false;
};

}  // namespace kestova::testing
