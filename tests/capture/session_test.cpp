// start_capture / ensure_capture and the life of capture sessions.
#include "session_fixture.h"
#include "support/test_clock.h"

namespace kestova::testing {
namespace {

using platform::PixelFormat;
using platform::fake::FakeDisplay;
using platform::fake::FakeError;
using platform::fake::FakeFrame;
using platform::fake::FakeGate;

const platform::MonitorHandle kFirst = FakeDisplay::handle_at(0);
const platform::MonitorHandle kSecond = FakeDisplay::handle_at(1);

FakeFrame frame(std::uint32_t w, std::uint32_t h, std::uint8_t fill) {
  return FakeFrame{w, h, PixelFormat::Bgra8, std::vector<std::uint8_t>(std::size_t{w} * h * 4, fill)};
}

TEST_F(SessionTest, StoresFramesAndOpensWithBgra8Alone) {
  dup->push(frame(4, 2, 7));
  dup->push(frame(4, 2, 8));
  dup->push(FakeGate{});
  start_capture(frames, target, 0, recorder);
  ASSERT_TRUE(wait_for_sequence(2));
  EXPECT_EQ(dup->last_formats(), std::vector<PixelFormat>{PixelFormat::Bgra8});
  std::vector<std::uint8_t> out;
  auto taken = take_frame(frames, out);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->sequence, 2u);
  EXPECT_EQ(out, std::vector<std::uint8_t>(32, 8));
  EXPECT_EQ(get_frame_metrics(frames), (std::array<std::uint32_t, 2>{4, 2}));
  EXPECT_EQ(target.area.copy(), (MonitorRect{0, 0, 1920, 1080}));
  // One staging texture for frames of the same size; no pause between frames.
  EXPECT_EQ(dup->count("staging 4x2 Bgra8"), 1);
  EXPECT_TRUE(recorder.pauses().empty());
  dup->open_gate();
}

TEST_F(SessionTest, SameIdTwiceKeepsTheSessionButRetargetsInput) {
  dup->push(frame(2, 2, 1));
  dup->push(FakeGate{});
  dup->push(frame(2, 2, 2));
  dup->push(FakeGate{});
  start_capture(frames, target, 1, recorder);
  ASSERT_TRUE(wait_for_sequence(1));
  dup->wait_for_gate();
  const std::uint64_t generation = state().generation;

  auto moved = two_monitors();
  moved[1].left = -1280;
  display->set_monitors(moved);
  start_capture(frames, target, 1, recorder);
  EXPECT_EQ(target.area.copy(), (MonitorRect{-1280, 0, 1280, 1024}));
  EXPECT_EQ(state().generation, generation);
  EXPECT_EQ(state().sequence, 1u);

  dup->open_gate();
  ASSERT_TRUE(wait_for_sequence(2));
  EXPECT_EQ(state().generation, generation);
  EXPECT_EQ(dup->count("open 2"), 1);
  dup->wait_for_gate();
  dup->open_gate();
}

TEST_F(SessionTest, AnotherIdSupersedesAndDropsTheOldSessionsFrames) {
  dup->push_for(kFirst, frame(2, 2, 1));
  dup->push_for(kFirst, FakeGate{});
  dup->push_for(kFirst, frame(2, 2, 99));  // acquired after the switch: dropped
  start_capture(frames, target, 0, recorder);
  ASSERT_TRUE(wait_for_sequence(1));
  dup->wait_for_gate();
  const std::uint64_t generation = state().generation;

  dup->push_for(kSecond, FakeGate{});
  dup->push_for(kSecond, frame(3, 1, 5));  // then a still screen
  start_capture(frames, target, 1, recorder);
  EXPECT_EQ(state().generation, generation + 1);
  EXPECT_EQ(state().sequence, 0u);
  EXPECT_EQ(state().monitor, 1u);
  EXPECT_TRUE(state().running);
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(take_frame(frames, out));
  EXPECT_EQ(target.area.copy(), (MonitorRect{1920, 0, 1280, 1024}));

  dup->wait_for_gate(2);  // both sessions are held
  dup->open_gate();
  dup->open_gate();
  ASSERT_TRUE(wait_for_sequence(1));
  // The old session ends at its check, after its frame was dropped.
  ASSERT_TRUE(wait_until([&] { return dup->count("close") == 1; })) << ::testing::PrintToString(dup->calls());
  auto taken = take_frame(frames, out);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->sequence, 1u);
  EXPECT_EQ(out, std::vector<std::uint8_t>(12, 5));
  EXPECT_TRUE(state().running);
  stop_stream_frames();
  dup->release_all_gates();
  EXPECT_EQ(finished_stderr(), "");
}

TEST_F(SessionTest, AfterStopTheSameIdStartsANewSession) {
  dup->push(frame(2, 2, 1));
  start_capture(frames, target, 0, recorder);
  ASSERT_TRUE(wait_for_sequence(1));
  stop_stream_frames();
  ASSERT_TRUE(wait_until([] { return capture_threads_alive() == 0; }));
  EXPECT_EQ(get_frame_metrics(frames), (std::array<std::uint32_t, 2>{2, 2}));  // last frame kept
  const std::uint64_t generation = state().generation;
  dup->push(frame(5, 1, 3));
  start_capture(frames, target, 0, recorder);
  EXPECT_EQ(state().generation, generation + 1);
  EXPECT_TRUE(state().running);
  ASSERT_TRUE(wait_for_sequence(1));
  EXPECT_EQ(dup->count("open 1"), 2);
  EXPECT_EQ(get_frame_metrics(frames), (std::array<std::uint32_t, 2>{5, 1}));
}

TEST_F(SessionTest, FrameAcquiredBeforeStopIsDroppedAndNothingIsWritten) {
  dup->push(FakeGate{});
  dup->push(frame(2, 2, 4));
  start_capture(frames, target, 0, recorder);
  dup->wait_for_gate();
  stop_stream_frames();
  dup->open_gate();
  EXPECT_EQ(finished_stderr(), "");
  EXPECT_EQ(dup->count("copy"), 1);  // it was processed
  const FrameBufferState s = state();
  EXPECT_EQ(s.sequence, 0u);
  EXPECT_TRUE(s.bytes.empty());
  EXPECT_FALSE(s.running);
}

struct FailedStart {
  const char* name;
  std::uint32_t id;
  const char* open_error;  // scripted failure of the opening, if any
  bool enumeration_fails;
  const char* line;
};

class SessionStartFails : public SessionTest, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(SessionStartFails, WritesOneLineAndClearsRunning) {
  const FailedStart& c = GetParam();
  target.area.replace(MonitorRect{1, 2, 3, 4});  // held a monitor before
  if (c.open_error) dup->fail_next_open(c.open_error);
  if (c.enumeration_fails) display->set_enumeration_error("The device is not ready. (0x15)");
  start_capture(frames, target, c.id, recorder);
  EXPECT_EQ(finished_stderr(), c.line);
  const FrameBufferState s = state();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.monitor, c.id);  // kept after an error
  EXPECT_EQ(s.generation, 1u);
  if (c.open_error) {
    EXPECT_EQ(target.area.copy(), (MonitorRect{0, 0, 1920, 1080}));
  } else {
    EXPECT_EQ(target.area.copy(), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionStartFails,
    ::testing::Values(
        FailedStart{"id_names_no_monitor", 2, nullptr, false, "capture error: 모니터를 찾을 수 없습니다.\n"},
        FailedStart{"no_output_shows_the_monitor", 0, "Failed to find DXGI output for the specified monitor", false,
                    "capture error: Failed to find DXGI output for the specified monitor\n"},
        FailedStart{"duplication_refused", 0, "Windows API error: Not implemented (0x80004001)", false,
                    "capture error: Windows API error: Not implemented (0x80004001)\n"},
        FailedStart{"enumeration_fails", 0, nullptr, true,
                    "capture error: A Windows API call failed: The device is not ready. (0x15)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, SupersededSessionEndingOnErrorLeavesTheNewOneRunning) {
  dup->push_for(kFirst, FakeGate{});
  dup->push_for(kFirst, FakeError{"Duplication access lost; the duplication must be recreated"});
  start_capture(frames, target, 0, recorder);
  dup->wait_for_gate();
  // One gate each: a thread that came back to a gate could take the other's
  // ticket. Afterwards the newer session sees a still screen.
  dup->push_for(kSecond, FakeGate{});
  start_capture(frames, target, 1, recorder);
  dup->wait_for_gate(2);
  dup->fail_next_recreate("Windows API error: gone (0x887A0026)");
  dup->fail_next_open("Failed to find DXGI output for the specified monitor", kFirst);
  dup->open_gate();
  dup->open_gate();
  ASSERT_TRUE(wait_until([&] { return dup->count("open 1") == 2; }));
  ASSERT_TRUE(wait_until([&] { return capture_threads_alive() == 1; }));
  EXPECT_TRUE(state().running);
  EXPECT_EQ(state().monitor, 1u);
  stop_stream_frames();
  dup->release_all_gates();
  EXPECT_EQ(finished_stderr(), "capture error: Failed to find DXGI output for the specified monitor\n");
}

// Switching monitors back and forth while both screens change all the
// time: whatever take_frame hands out belongs to the monitor asked for last.
TEST_F(SessionTest, RapidSwitchesNeverHandOutAnOldSessionsFrame) {
  TearDown();
  TestClock clock;  // live frames and pauses in virtual time
  display = std::make_shared<FakeDisplay>(two_monitors());
  auto small = two_monitors();
  for (auto& m : small) {
    m.width = 100;  // the 32-pixel squares never reach the last pixel
    m.height = 40;
  }
  small[1].left = 100;
  display->set_monitors(small);
  platform::fake::FakeDuplication::Options options;
  options.idle = platform::fake::IdleScreen::Live;
  options.clock = &clock;
  options.display = display;
  dup = std::make_shared<platform::fake::FakeDuplication>(options);
  platform::install(platform::Services{display, dup, nullptr, system});
  ::testing::internal::CaptureStderr();

  std::vector<std::uint8_t> out;
  for (int i = 0; i < 40; ++i) {
    const std::uint32_t id = static_cast<std::uint32_t>(i % 2);
    start_capture(frames, target, id, clock);
    const std::uint64_t generation = state().generation;
    ASSERT_TRUE(wait_until([&] { return take_frame(frames, out).has_value(); }));
    // The live picture's blue channel tells the monitor: 40 * handle.
    ASSERT_EQ(out.size(), 100u * 40u * 4u);
    EXPECT_EQ(out[out.size() - 4], 40 * (id + 1)) << "switch " << i;
    EXPECT_EQ(state().generation, generation);
  }
  stop_stream_frames();
  EXPECT_EQ(finished_stderr(), "");
}

// A pause under way ends before the check: stop during the 200 ms pause after
// a failed staging texture, and the session ends without acquiring again.
TEST_F(SessionTest, StopDuringAPauseEndsTheSessionAtTheNextCheck) {
  TearDown();
  TestClock manual(TestClock::Mode::Manual);
  install(&manual);
  dup->push(frame(2, 2, 1));
  dup->fail_next_staging("Windows API error: out of memory (0x8007000E)");
  ensure_capture(frames, 0, manual);
  manual.wait_for_sleepers(1);
  stop_stream_frames();
  manual.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(finished_stderr(), "staging texture failed: Windows API error: out of memory (0x8007000E)\n");
  EXPECT_EQ(dup->count("acquire"), 1);
  EXPECT_EQ(state().sequence, 0u);
}

// Rows the backend reports unchanged are not copied again, and the stored
// bytes are those of the frame all the same, in BGRA order for Rgba8 too. A
// report counts only against the frame stored from the copy before it: after
// a failed copy the next frame is stored whole.
TEST_F(SessionTest, ChangedRowsFromTheBackendStoreTheFramesExactly) {
  for (const PixelFormat format : {PixelFormat::Bgra8, PixelFormat::Rgba8}) {
    SCOPED_TRACE(pixel_format_name(format));
    auto rows = [&](std::vector<std::uint8_t> values, std::optional<std::vector<platform::RowRange>> changed,
                    bool copy_fails = false) {
      std::vector<std::uint8_t> px;
      for (std::uint8_t v : values) {
        for (int i = 0; i < 4; ++i) px.insert(px.end(), {v, static_cast<std::uint8_t>(v + 1), 0, 0});
      }
      return FakeFrame{4, 3, format, px, copy_fails, std::move(changed)};
    };
    auto bgra = [&](const FakeFrame& f) {
      std::vector<std::uint8_t> v = f.pixels;
      if (format == PixelFormat::Rgba8) {
        for (std::size_t i = 0; i < v.size(); i += 4) std::swap(v[i], v[i + 2]);
      }
      return v;
    };
    const FakeFrame a = rows({1, 1, 1}, std::nullopt);
    const FakeFrame b = rows({1, 2, 1}, std::vector<platform::RowRange>{{1, 2}});
    const FakeFrame lost = rows({1, 3, 1}, std::vector<platform::RowRange>{{1, 2}}, true);
    // Against the image of the failed copy, only row 2 changed.
    const FakeFrame c = rows({1, 3, 4}, std::vector<platform::RowRange>{{2, 3}});
    const FakeFrame d = rows({5, 3, 4}, std::vector<platform::RowRange>{{0, 1}});
    const std::pair<const FakeFrame*, std::uint64_t> script[] = {{&a, 1}, {&b, 2}, {&lost, 2}, {&c, 3}, {&d, 4}};
    const int acquired = dup->count("acquire");
    int handled = 0;
    for (const auto& [f, sequence] : script) {
      dup->push(*f);
      dup->push(FakeGate{});
      if (f == &a) {
        start_capture(frames, target, 0, recorder);
      } else {
        dup->open_gate();
      }
      // The thread has handled the frame once its next acquisition waits in
      // the gate (an opened gate hands out the step after it in the same call).
      ++handled;
      ASSERT_TRUE(wait_until([&] { return dup->count("acquire") == acquired + handled + 1; }));
      dup->wait_for_gate();
      EXPECT_EQ(state().sequence, sequence);
      if (!f->copy_fails) {
        EXPECT_EQ(state().bytes, bgra(*f)) << "sequence " << sequence;
      }
    }
    EXPECT_EQ(state().bytes, bgra(d));
    end_capture_session(frames);
    dup->open_gate();
    ASSERT_TRUE(wait_until([] { return capture_threads_alive() == 0; }));
  }
}

// A capture thread the system refuses to start ends the process with one
// line that carries the system's error.
TEST(CaptureThreadDeathTest, ARefusedCaptureThreadIsFatal) {
  auto display = std::make_shared<FakeDisplay>(two_monitors());
  auto system = std::make_shared<platform::fake::FakeSystem>();
  system->refuse_threads("Resource temporarily unavailable");
  platform::install(platform::Services{display, nullptr, nullptr, system});
  FrameBuffer frames;
  EXPECT_DEATH(ensure_capture(frames, 0), "failed to spawn thread: Resource temporarily unavailable\n");
  platform::install({});
}

}  // namespace
}  // namespace kestova::testing
