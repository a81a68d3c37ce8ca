// The capture session over the real Win32 duplication session under Wine,
// with the scripted stand-in at the DPI call and DuplicateOutput1: what
// reaches FrameBuffer, the pauses, the recovery after a loss of access and
// the lines on the standard error stream. Where pauses are checked, the
// whole script is there before the session starts: idle time-outs (4 ms
// pauses) only come after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_commands.h"
#include "capture/capture_session.h"
#include "capture/session_fixture.h"
#include "platform/platform.h"
#include "platform/win32/win32_display.h"
#include "platform/win32/win32_duplication.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/win32_system.h"

// Last: they bring <windows.h>, whose macros clash with names above.
#include "platform/win32/scripted/scripted_duplication.h"
#include "scripted_frames.h"

namespace kestova::testing {
namespace {

using platform::win32::describe_error;
using platform::win32::scripted::ScriptedDuplicationCalls;

std::string api_error(std::uint32_t code) { return "Windows API error: " + describe_error(code); }

class Win32CaptureSession : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = std::make_shared<ScriptedDuplicationCalls>();
    platform::install({platform::win32::make_win32_display(), platform::win32::make_win32_duplication(calls), nullptr,
                       platform::win32::make_win32_system()});
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    if (!stderr_taken) (void)finished_stderr();
    platform::install({});
    const auto r = calls->record();
    EXPECT_EQ(r.duplications_alive, 0) << "the session ended without releasing its duplication";
    EXPECT_EQ(r.frames_released, r.frames_acquired) << "a frame was never released";
    EXPECT_EQ(r.acquires_while_held, 0);
  }

  void start() { start_capture(frames, target, 0, clock); }
  void stop() { end_capture_session(frames); }
  // Stops the session if it still runs, waits for its thread, answers what it wrote.
  std::string finished_stderr() {
    stop();
    EXPECT_TRUE(wait_until([] { return capture_threads_alive() == 0; }));
    stderr_taken = true;
    return ::testing::internal::GetCapturedStderr();
  }
  // Until the session's DuplicateOutput1 went through: failures scripted
  // from then on are the recreation's.
  bool wait_until_opened() {
    return wait_until([&] { return calls->record().duplications_alive == 1; });
  }
  bool wait_for_sequence(std::uint64_t n) {
    return wait_until([&] { return frames.shared->copy().sequence >= n; });
  }
  // Waits for the frame numbered `n` of the session and checks it.
  void expect_stored(std::uint64_t n, const FrameImage& f) {
    ASSERT_TRUE(wait_for_sequence(n)) << "frame " << n << " never stored";
    const FrameBufferState s = frames.shared->copy();
    EXPECT_EQ(s.sequence, n);
    EXPECT_EQ(s.width, f.width);
    EXPECT_EQ(s.height, f.height);
    EXPECT_TRUE(s.bytes == stored_bytes(f)) << "frame " << n << " differs from the desktop image";
  }

  RecordingClock clock;
  FrameBuffer frames;
  InputTarget target;
  std::shared_ptr<ScriptedDuplicationCalls> calls;
  bool stderr_taken = false;
};

// Each frame is scripted once the one before is stored, so every one is
// seen: Rgba8 lands with red and blue swapped, Rgba16F is skipped with its
// size, and each change of size or format gets its own staging texture.
TEST_F(Win32CaptureSession, FramesReachFrameBufferAsBgra) {
  const std::vector<FrameImage> script = {
      image(64, 32, DXGI_FORMAT_B8G8R8A8_UNORM, 1), image(64, 32, DXGI_FORMAT_B8G8R8A8_UNORM, 2),
      image(40, 24, DXGI_FORMAT_B8G8R8A8_UNORM, 3), image(40, 24, DXGI_FORMAT_R8G8B8A8_UNORM, 4),
      image(33, 7, DXGI_FORMAT_R8G8B8A8_UNORM, 5),  image(64, 32, DXGI_FORMAT_B8G8R8A8_UNORM, 6)};
  start();
  for (std::size_t i = 0; i < script.size(); ++i) {
    calls->frame(script[i]);
    expect_stored(i + 1, script[i]);
  }
  calls->frame(image(33, 7, DXGI_FORMAT_R16G16B16A16_FLOAT, 7));
  const FrameImage after = image(33, 7, DXGI_FORMAT_B8G8R8A8_UNORM, 8);
  calls->frame(after);
  expect_stored(script.size() + 1, after);
  EXPECT_EQ(finished_stderr(), "capture skipped: 33x7 format=Rgba16F\n");
}

TEST_F(Win32CaptureSession, TimeoutsAndOtherErrorsPauseBriefly) {
  calls->timeout();
  calls->failure(DXGI_ERROR_INVALID_CALL);
  calls->no_resource();
  const FrameImage f = image(16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, 1);
  calls->frame(f);
  start();
  expect_stored(1, f);
  const std::vector<long> pauses = clock.pauses();
  ASSERT_GE(pauses.size(), 3u);
  // Also the idle time-outs after the script: 4 ms each, never a recovery.
  EXPECT_TRUE(std::all_of(pauses.begin(), pauses.end(), [](long p) { return p == 4; }));
  EXPECT_EQ(calls->record().duplicate_calls, 1);
  EXPECT_EQ(finished_stderr(), "");
}

// Each kind of loss in turn, on one session: a pause of 200 ms, the
// duplication recreated on the same device (no new opening), and the next
// frame, of a new size, captured.
TEST_F(Win32CaptureSession, AccessLossesRecreateTheDuplication) {
  struct Loss {
    const char* name;
    void (*script)(ScriptedDuplicationCalls&);
  };
  const Loss losses[] = {
      {"AcquireAccessLost", [](ScriptedDuplicationCalls& c) { c.access_lost(); }},
      {"ReleaseAccessLost", [](ScriptedDuplicationCalls& c) { c.fail_release(DXGI_ERROR_ACCESS_LOST); }},
      // The system's text for E_ACCESSDENIED says "access".
      {"AccessDeniedText", [](ScriptedDuplicationCalls& c) { c.failure(E_ACCESSDENIED); }},
  };
  calls->frame(image(64, 32, DXGI_FORMAT_B8G8R8A8_UNORM, 1));
  std::uint32_t width = 64;
  for (const Loss& loss : losses) {
    loss.script(*calls);
    width -= 8;
    calls->frame(image(width, 24, DXGI_FORMAT_B8G8R8A8_UNORM, static_cast<std::uint8_t>(width)));
  }
  start();
  ASSERT_TRUE(wait_for_sequence(4));
  expect_stored(4, image(width, 24, DXGI_FORMAT_B8G8R8A8_UNORM, static_cast<std::uint8_t>(width)));
  const auto r = calls->record();
  EXPECT_EQ(r.duplicate_calls, 4);
  EXPECT_EQ(r.dpi_calls, 1);
  EXPECT_EQ(r.duplications_alive, 1);
  const std::vector<long> pauses = clock.pauses();
  ASSERT_GE(pauses.size(), 3u);
  EXPECT_EQ(std::vector<long>(pauses.begin(), pauses.begin() + 3), (std::vector<long>{200, 200, 200}));
  EXPECT_EQ(finished_stderr(), "");
}

TEST_F(Win32CaptureSession, FailedRecreationReopensByPosition) {
  const FrameImage after = image(40, 24, DXGI_FORMAT_B8G8R8A8_UNORM, 2);
  start();
  ASSERT_TRUE(wait_until_opened());
  calls->fail_duplicate_output(DXGI_ERROR_UNSUPPORTED);  // the recreation
  calls->access_lost();
  calls->frame(after);
  expect_stored(1, after);
  const auto r = calls->record();
  EXPECT_EQ(r.duplicate_calls, 3);
  EXPECT_EQ(r.dpi_calls, 2);  // opened anew
  EXPECT_EQ(r.duplications_alive, 1);
  EXPECT_EQ(finished_stderr(), "");
}

TEST_F(Win32CaptureSession, FailedRecreationAndReopeningEndTheSession) {
  start();
  ASSERT_TRUE(wait_until_opened());
  calls->fail_duplicate_output(DXGI_ERROR_UNSUPPORTED);
  calls->fail_duplicate_output(E_NOTIMPL);
  calls->access_lost();
  ASSERT_TRUE(wait_until([] { return capture_threads_alive() == 0; }));
  EXPECT_FALSE(frames.shared->copy().running);
  EXPECT_EQ(calls->record().duplicate_calls, 3);
  const std::vector<long> pauses = clock.pauses();
  ASSERT_FALSE(pauses.empty());
  EXPECT_EQ(pauses.back(), 200);  // before it: idle time-outs while the test scripted
  EXPECT_EQ(finished_stderr(), "capture error: " + api_error(E_NOTIMPL) + "\n");
}

TEST_F(Win32CaptureSession, OpeningRefusedByTheDpiCallEndsTheSession) {
  calls->answer_dpi(ERROR_INVALID_PARAMETER);
  start();
  ASSERT_TRUE(wait_until([] { return capture_threads_alive() == 0; }));
  EXPECT_FALSE(frames.shared->copy().running);
  EXPECT_EQ(finished_stderr(), "capture error: " + api_error(ERROR_INVALID_PARAMETER) + "\n");
}

TEST_F(Win32CaptureSession, FailedStagingIsReportedAndTheNextFrameStored) {
  const FrameImage before = image(24, 10, DXGI_FORMAT_B8G8R8A8_UNORM, 1);
  const FrameImage after = image(24, 10, DXGI_FORMAT_B8G8R8A8_UNORM, 2);
  calls->frame(before);
  calls->unstageable_frame();
  calls->frame(after);
  start();
  expect_stored(2, after);
  EXPECT_EQ(clock.pauses().at(0), 200);
  EXPECT_EQ(finished_stderr(), "staging texture failed: " + api_error(E_INVALIDARG) + "\n");
}

}  // namespace
}  // namespace kestova::testing
