#pragma once
// A scriptable screen-capture library for tests and the harness. Each
// acquisition takes the next step of the script kept for the opened
// monitor's handle (or of the shared script): a frame, an error text, or a
// gate that holds the acquiring thread until the test opens it. When the
// script is empty the screen is either still (the time-out is slept on the
// clock and "AcquireNextFrame timed out" answered) or live (a frame of the
// monitor's size whose picture changes a small square every frame).
// Openings, recreations and staging textures can be made to fail; every call
// is recorded in order.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/duplication.h"
#include "platform/fake/fake_display.h"
#include "util/clock.h"

namespace kestova::platform::fake {

struct FakeFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormat::Bgra8;
  // The packed rows copy_and_map gives; when empty, a pattern of
  // width * height * (8 for Rgba16F, else 4) bytes.
  std::vector<std::uint8_t> pixels;
  bool copy_fails = false;
  // What changed_rows answers after this frame's copy; none: unknown.
  std::optional<std::vector<RowRange>> changed{};
};
struct FakeError {
  std::string text;
};
struct FakeGate {};
// The acquisition throws std::runtime_error with this text, as a library
// call that runs out of memory throws std::bad_alloc.
struct FakeThrow {
  std::string what;
};
using FakeStep = std::variant<FakeFrame, FakeError, FakeGate, FakeThrow>;

enum class IdleScreen { Still, Live };

// The pattern an empty FakeFrame gets: byte i is (seed + i) mod 251.
std::vector<std::uint8_t> fake_pattern(std::size_t bytes, std::uint8_t seed);

class FakeDuplication : public Duplication {
 public:
  struct Options {
    IdleScreen idle = IdleScreen::Still;
    Clock* clock = nullptr;                       // none: the real clock
    std::chrono::milliseconds live_interval{33};  // pause before each live frame
    std::shared_ptr<FakeDisplay> display;         // sizes of live frames
  };
  FakeDuplication();
  explicit FakeDuplication(Options options);
  ~FakeDuplication() override;

  // Scripts: shared, or for the monitor with this handle.
  void push(FakeStep step);
  void push_for(MonitorHandle monitor, FakeStep step);
  // The next opening of the monitor (any monitor when none) fails with text.
  void fail_next_open(std::string text, std::optional<MonitorHandle> monitor = std::nullopt);
  void fail_next_recreate(std::string text);
  void fail_next_staging(std::string text);

  // Gates: block until n threads wait in one; let one of them go on.
  void wait_for_gate(int waiting = 1);
  void open_gate();
  // From now on every gate lets its thread through (for teardown).
  void release_all_gates();

  // Every call in order: "open <handle>", "recreate", "acquire", "staging
  // WxH <format>", "release_staging", "copy", "unmap", "close".
  std::vector<std::string> calls();
  int count(const std::string& call);
  // The formats of the last opening.
  std::vector<PixelFormat> last_formats();

  Result<std::unique_ptr<DuplicationSession>> open(MonitorHandle monitor,
                                                   std::span<const PixelFormat> formats) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kestova::platform::fake
