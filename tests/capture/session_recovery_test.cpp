// The capture session's failure handling: acquisition errors and the
// recovery after a loss of access, frame formats, sizes, staging and copy.
#include "session_fixture.h"

namespace kestova::testing {
namespace {

using platform::PixelFormat;
using platform::fake::FakeDisplay;
using platform::fake::FakeError;
using platform::fake::FakeFrame;
using platform::fake::FakeGate;
using platform::fake::FakeThrow;

// Error text of a lost duplication; the AcquisitionError cases show that texts with "ACCESS" or
// "LOST" in capitals take the same recovery path.
constexpr const char* kLost = "Duplication access lost; the duplication must be recreated";

// Every byte of the frame is fill, four bytes a pixel whatever the format, and the size is
// multiplied as std::size_t; frame(2, 2, 1) gives 16 bytes of 1.
FakeFrame frame(std::uint32_t w, std::uint32_t h, std::uint8_t fill, PixelFormat format = PixelFormat::Bgra8) {
  return FakeFrame{w, h, format, std::vector<std::uint8_t>(std::size_t{w} * h * 4, fill)};
}

// Pauses the session made between the calls, in order (the still screen of
// the fake is not involved: every script ends in a gate).
struct ErrorCase {
  // Becomes the suffix of the instantiated test's name, so it must stay a valid gtest name:
  // letters, digits and underscores.
  const char* name;
  const char* text;
  bool recovers;  // handled as a loss of access
};

class AcquisitionError : public SessionTest, public ::testing::WithParamInterface<ErrorCase> {};

// Script: a frame, an error, a frame, then a gate that holds the thread, so the counts below are
// final once wait_for_gate returns.
TEST_P(AcquisitionError, PausesAndRecoversOnTheLowerCasedText) {
  dup->push(frame(2, 2, 1));
  dup->push(FakeError{GetParam().text});
  dup->push(frame(2, 2, 2));
  dup->push(FakeGate{});
  start_capture(frames, target, 0, recorder);
  ASSERT_TRUE(wait_for_sequence(2));
  dup->wait_for_gate();
  // A loss costs one 200 ms pause, a release and a recreation, and the 2x2 staging texture is made
  // again; any other error costs a 4 ms pause and the texture is kept.
  if (GetParam().recovers) {
    EXPECT_EQ(recorder.pauses(), std::vector<long>{200});
    EXPECT_EQ(dup->count("release_staging"), 1);
    EXPECT_EQ(dup->count("recreate"), 1);
    EXPECT_EQ(dup->count("staging 2x2 Bgra8"), 2);  // made anew after the loss
  } else {
    EXPECT_EQ(recorder.pauses(), std::vector<long>{4});
    EXPECT_EQ(dup->count("recreate"), 0);
    EXPECT_EQ(dup->count("staging 2x2 Bgra8"), 1);
  }
  // The monitor is opened once in every case: neither path reopens it when recreation works.
  EXPECT_EQ(dup->count("open 1"), 1);
  EXPECT_EQ(finished_stderr_after_stop(), "");
}

// The lambda names each instance after ErrorCase::name.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcquisitionError,
    ::testing::Values(ErrorCase{"access_lost", kLost, true},
                      ErrorCase{"access_in_a_system_text", "Windows API error: ACCESS denied (0x80070005)", true},
                      ErrorCase{"lost_in_capitals", "Windows API error: Device LOST (0x887A0005)", true},
                      ErrorCase{"timed_out", "AcquireNextFrame timed out", false},
                      ErrorCase{"other_windows_error", "Windows API error: Invalid call (0x887A0001)", false},
                      ErrorCase{"no_frame_resource",
                                "Windows API succeeded but did not return an acquired DXGI frame resource", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LossCase {
  const char* name;
  const char* recreate_error;  // none: recreation succeeds
  const char* reopen_error;    // none: reopening succeeds
  // Expected count of "open 1": 1 when recreation works, 2 when the session falls back to
  // reopening.
  int opens;
  // Empty means the session survives; otherwise the exact stderr text at its end.
  const char* line;  // written when the session ends
};

class AccessLoss : public SessionTest, public ::testing::WithParamInterface<LossCase> {};

// The loss comes after the first gate, so the frame of sequence 1 is stored before recovery
// begins.
TEST_P(AccessLoss, RecreatesElseReopensElseEnds) {
  const LossCase& c = GetParam();
  dup->push(frame(2, 2, 1));
  dup->push(FakeGate{});
  dup->push(FakeError{kLost});
  dup->push(frame(3, 3, 2));  // a new display mode
  dup->push(FakeGate{});
  if (c.recreate_error) dup->fail_next_recreate(c.recreate_error);
  start_capture(frames, target, 0, recorder);
  dup->wait_for_gate();
  // Only the reopening fails; the opening at start went through already.
  if (c.reopen_error) dup->fail_next_open(c.reopen_error);
  dup->open_gate();
  // A session that ended keeps its last frame: sequence 1 and the 2x2 size of the first frame.
  if (*c.line) {
    EXPECT_EQ(finished_stderr(), c.line);
    EXPECT_FALSE(state().running);
    EXPECT_EQ(state().sequence, 1u);
    EXPECT_EQ(get_frame_metrics(frames), (std::array<std::uint32_t, 2>{2, 2}));
  } else {
    // The 3x3 frame after recovery is a new mode and gets its own staging texture.
    ASSERT_TRUE(wait_for_sequence(2));
    dup->wait_for_gate();
    EXPECT_EQ(get_frame_metrics(frames), (std::array<std::uint32_t, 2>{3, 3}));
    EXPECT_EQ(dup->count("staging 3x3 Bgra8"), 1);
    EXPECT_EQ(recorder.pauses(), std::vector<long>{200});
    EXPECT_EQ(finished_stderr_after_stop(), "");
  }
  EXPECT_EQ(dup->count("open 1"), c.opens);
  EXPECT_EQ(dup->count("recreate"), 1);
  if (*c.line) {
    // The failed reopening ends the session with no second pause.
    EXPECT_EQ(recorder.pauses(), std::vector<long>{200});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessLoss,
    ::testing::Values(LossCase{"recreated", nullptr, nullptr, 1, ""},
                      LossCase{"reopened", "Windows API error: gone (0x887A0026)", nullptr, 2, ""},
                      LossCase{"both_fail", "Windows API error: gone (0x887A0026)",
                               "Failed to find DXGI output for the specified monitor", 2,
                               "capture error: Failed to find DXGI output for the specified monitor\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Monitor 1, recreation fails and only one monitor remains, so reopening by position 1 finds no
// monitor and the session ends with that line.
TEST_F(SessionTest, UnpluggedMonitorEndsTheSessionWhenItsPositionIsGone) {
  dup->push(frame(2, 2, 1));
  dup->push(FakeGate{});
  dup->push(FakeError{kLost});
  dup->fail_next_recreate("Windows API error: gone (0x887A0026)");
  start_capture(frames, target, 1, recorder);
  dup->wait_for_gate();
  display->set_monitors({two_monitors()[0]});
  dup->open_gate();
  EXPECT_EQ(finished_stderr(), "capture error: 모니터를 찾을 수 없습니다.\n");
  EXPECT_FALSE(state().running);
  // The state keeps the monitor id and the input target keeps its rectangle after the failure.
  EXPECT_EQ(state().monitor, 1u);
  EXPECT_EQ(target.area.copy(), (MonitorRect{1920, 0, 1280, 1024}));  // untouched
}

// The third monitor copies the second's size at left 3200; after the unplug, reopening position 1
// reaches it.
TEST_F(SessionTest, UnpluggedMonitorsPositionMayNameAnotherMonitor) {
  auto three = two_monitors();
  three.push_back(three[1]);
  three[2].device = "\\\\.\\DISPLAY3";
  three[2].left = 3200;
  display->set_monitors(three);
  dup->push(FakeGate{});
  dup->push(FakeError{kLost});
  dup->push(frame(2, 1, 9));
  dup->push(FakeGate{});
  dup->fail_next_recreate("Windows API error: gone (0x887A0026)");
  start_capture(frames, target, 1, recorder);
  dup->wait_for_gate();
  // The second monitor is unplugged: position 1 now names the former third.
  display->set_monitors({three[0], three[2]});
  dup->open_gate();
  ASSERT_TRUE(wait_for_sequence(1));
  dup->wait_for_gate();
  // The second "open 2" is the reopening at the same position, now a different device.
  EXPECT_EQ(dup->count("open 2"), 2);  // reopened by position
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(take_frame(frames, out));
  // The 2x1 frame filled with 9 gives 8 bytes.
  EXPECT_EQ(out, std::vector<std::uint8_t>(8, 9));
  EXPECT_TRUE(state().running);
  // The input target keeps the rectangle found by start_capture.
  EXPECT_EQ(target.area.copy(), (MonitorRect{1920, 0, 1280, 1024}));
  EXPECT_EQ(finished_stderr_after_stop(), "");
}

struct FormatCase {
  const char* name;
  PixelFormat format;
  std::vector<std::uint8_t> pixels;  // 2 x 1
  // Also compared to a single frame's bytes when a frame is stored.
  std::vector<std::uint8_t> stored;  // empty: not stored
  const char* line;
};

class FrameFormats : public SessionTest, public ::testing::WithParamInterface<FormatCase> {};

// Two equal frames: each is unmapped even when skipped, and a stored result has sequence 2 because
// both were stored.
TEST_P(FrameFormats, StoresBgraOrSkipsWithTheMessage) {
  const FormatCase& c = GetParam();
  dup->push(FakeFrame{2, 1, c.format, c.pixels});
  dup->push(FakeFrame{2, 1, c.format, c.pixels});
  dup->push(FakeGate{});
  start_capture(frames, target, 0, recorder);
  dup->wait_for_gate();
  EXPECT_EQ(dup->count("unmap"), 2);
  std::vector<std::uint8_t> out;
  auto taken = take_frame(frames, out);
  if (c.stored.empty()) {
    EXPECT_FALSE(taken);
  } else {
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->sequence, 2u);
    EXPECT_EQ(out, c.stored);
  }
  // Neither skipping nor storing a frame pauses.
  EXPECT_TRUE(recorder.pauses().empty());
  EXPECT_EQ(finished_stderr_after_stop(), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameFormats,
    ::testing::Values(
        FormatCase{"bgra8_as_is", PixelFormat::Bgra8, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, ""},
        FormatCase{"rgba8_swapped", PixelFormat::Rgba8, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}, ""},
        FormatCase{"rgba16f_skipped",
                   PixelFormat::Rgba16F,
                   {},  // 8 bytes a pixel
                   {},
                   "capture skipped: 2x1 format=Rgba16F\ncapture skipped: 2x1 format=Rgba16F\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames of zero width or height are skipped before any staging or copy; the four acquisitions are
// the three frames and the gate.
TEST_F(SessionTest, ZeroSizedFramesAreSkippedWithoutPause) {
  dup->push(FakeFrame{0, 5, PixelFormat::Bgra8, {}});
  dup->push(FakeFrame{5, 0, PixelFormat::Bgra8, {}});
  dup->push(frame(1, 1, 3));
  dup->push(FakeGate{});
  start_capture(frames, target, 0, recorder);
  ASSERT_TRUE(wait_for_sequence(1));
  dup->wait_for_gate();
  EXPECT_EQ(dup->count("copy"), 1);
  EXPECT_EQ(dup->count("staging 1x1 Bgra8"), 1);
  EXPECT_EQ(dup->count("acquire"), 4);
  EXPECT_TRUE(recorder.pauses().empty());
}

// The first frame's staging fails: one line, a 200 ms pause, no frame stored; the second frame
// tries again, so two staging calls and sequence 1 holds bytes of 2.
TEST_F(SessionTest, StagingFailureWritesPausesAndSkipsTheFrame) {
  dup->fail_next_staging("Windows API error: out of memory (0x8007000E)");
  dup->push(frame(2, 2, 1));
  dup->push(frame(2, 2, 2));
  dup->push(FakeGate{});
  start_capture(frames, target, 0, recorder);
  ASSERT_TRUE(wait_for_sequence(1));
  dup->wait_for_gate();
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(take_frame(frames, out));
  EXPECT_EQ(out, std::vector<std::uint8_t>(16, 2));
  EXPECT_EQ(dup->count("staging 2x2 Bgra8"), 2);
  EXPECT_EQ(recorder.pauses(), std::vector<long>{200});
  EXPECT_EQ(finished_stderr_after_stop(), "staging texture failed: Windows API error: out of memory (0x8007000E)\n");
}

// A staging texture that cannot be made for a new size leaves the old one:
// the next frame of the old size is copied through it, with no new texture.
TEST_F(SessionTest, FailedStagingForANewSizeKeepsTheOldTextureForTheOldSize) {
  dup->push(frame(2, 2, 1));
  dup->push(FakeGate{});
  dup->push(frame(3, 3, 2));  // its staging texture fails
  dup->push(frame(2, 2, 3));
  dup->push(FakeGate{});
  start_capture(frames, target, 0, recorder);
  dup->wait_for_gate();
  dup->fail_next_staging("Windows API error: out of memory (0x8007000E)");
  dup->open_gate();
  // Acquisitions: 2x2, the held gate which once opened hands out 3x3, then 2x2, then the fourth
  // waits in the last gate.
  ASSERT_TRUE(wait_until([&] { return dup->count("acquire") == 4; }));
  dup->wait_for_gate();
  EXPECT_EQ(dup->count("staging 2x2 Bgra8"), 1) << ::testing::PrintToString(dup->calls());
  EXPECT_EQ(dup->count("staging 3x3 Bgra8"), 1);
  // Sequence 2 means the 3x3 frame was dropped and the final 2x2 frame was stored.
  EXPECT_EQ(state().sequence, 2u) << ::testing::PrintToString(dup->calls());
  EXPECT_EQ(state().bytes, std::vector<std::uint8_t>(16, 3));
  EXPECT_EQ(finished_stderr_after_stop(), "staging texture failed: Windows API error: out of memory (0x8007000E)\n");
}

// An exception out of the library ends the session as an error would: one
// line, FrameBuffer.running cleared, the last frame kept, the thread gone.
TEST_F(SessionTest, ExceptionEndsTheSessionWithOneCaptureErrorLine) {
  dup->push(frame(2, 2, 5));
  dup->push(FakeThrow{"std::bad_alloc"});
  start_capture(frames, target, 0, recorder);
  // No stop is needed: the thrown exception ends the session by itself.
  EXPECT_EQ(finished_stderr(), "capture error: std::bad_alloc\n");
  EXPECT_FALSE(state().running);
  EXPECT_EQ(state().sequence, 1u);
  EXPECT_EQ(state().bytes, std::vector<std::uint8_t>(16, 5));
  EXPECT_EQ(dup->count("close"), 1);  // the duplication was released
}

// A failed copy writes nothing and does not pause; only the second frame is stored, so sequence is
// 1.
TEST_F(SessionTest, CopyFailureSkipsSilentlyWithoutPause) {
  FakeFrame broken = frame(2, 2, 1);
  broken.copy_fails = true;
  dup->push(broken);
  dup->push(frame(2, 2, 2));
  dup->push(FakeGate{});
  start_capture(frames, target, 0, recorder);
  ASSERT_TRUE(wait_for_sequence(1));
  dup->wait_for_gate();
  EXPECT_EQ(state().sequence, 1u);
  EXPECT_EQ(state().bytes, std::vector<std::uint8_t>(16, 2));
  EXPECT_TRUE(recorder.pauses().empty());
  EXPECT_EQ(finished_stderr_after_stop(), "");
}

// Trace: 2x2 twice shares one texture, 4x1 Bgra8 needs a new one, and 4x1 Rgba8 another one
// because only the format changed.
TEST_F(SessionTest, NewSizeOrFormatGetsANewStagingTexture) {
  dup->push(frame(2, 2, 1));
  dup->push(frame(2, 2, 1));
  dup->push(frame(4, 1, 1));
  dup->push(frame(4, 1, 1, PixelFormat::Rgba8));
  dup->push(FakeGate{});
  start_capture(frames, target, 0, recorder);
  dup->wait_for_gate();
  const std::vector<std::string> expected{"staging 2x2 Bgra8", "staging 4x1 Bgra8", "staging 4x1 Rgba8"};
  std::vector<std::string> made;
  for (const auto& call : dup->calls()) {
    // rfind with position 0 is a prefix test: the calls that start with "staging".
    if (call.rfind("staging", 0) == 0) made.push_back(call);
  }
  EXPECT_EQ(made, expected);
  // Every frame is stored, including the one in the other format.
  EXPECT_EQ(state().sequence, 4u);
}

// With no script the fake shows a still screen: each acquisition times out after 200 ms and then
// the session pauses 4 ms before trying again.
TEST_F(SessionTest, StillScreenWaitsTheTimeOutThenFourMilliseconds) {
  start_capture(frames, target, 0, recorder);
  // More than six pauses may be recorded before the stop; the loop checks the alternation over all
  // of them.
  ASSERT_TRUE(wait_until([&] { return recorder.pauses().size() >= 6; }));
  stop_stream_frames();
  EXPECT_EQ(finished_stderr(), "");
  const std::vector<long> pauses = recorder.pauses();
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    EXPECT_EQ(pauses[i], i % 2 == 0 ? 200 : 4) << "pause " << i;  // time-out, then retry pause
  }
  // A still screen never stores a frame.
  EXPECT_EQ(state().sequence, 0u);
  EXPECT_TRUE(state().bytes.empty());
}

}  // namespace
}  // namespace kestova::testing
