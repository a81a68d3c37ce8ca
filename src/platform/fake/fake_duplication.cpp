/*
 * Scripts a desktop duplication for tests: FakeDuplication and every FakeSession it opens share
 * one State through a shared_ptr, so test-side setters and session calls meet under one mutex and
 * condition variable, and each call is logged as text in calls. acquire_next_frame takes steps
 * from the monitor's own script, or from the shared script when that is empty. With no steps left
 * it idles: a still screen times out, and a live one produces a moving square. Gates let a test
 * hold a capture thread at a chosen step and let it go later.
 */
#include "platform/fake/fake_duplication.h"

#include <algorithm>
#include <stdexcept>

namespace kestova::platform::fake {

// Byte i is (seed + i) % 251; for seed 0 the bytes run 0..250, then start again at 0.
std::vector<std::uint8_t> fake_pattern(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::uint8_t>((seed + i) % 251);
  return v;
}

struct FakeDuplication::State {
  Options options;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<FakeStep> shared_script;
  std::map<std::uint64_t, std::deque<FakeStep>> scripts;
  std::deque<std::string> open_errors;
  std::map<std::uint64_t, std::deque<std::string>> open_errors_for;
  std::deque<std::string> recreate_errors;
  std::deque<std::string> staging_errors;
  std::vector<std::string> calls;
  std::vector<PixelFormat> last_formats;
  int gate_waiting = 0;
  int gate_tickets = 0;
  bool gates_released = false;

  Clock& clock() { return options.clock ? *options.clock : real_clock(); }
  // Takes the lock itself, so methods that already hold it push onto calls directly; the notify
  // wakes threads waiting on changed so they can recheck.
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    changed.notify_all();
  }
};

namespace {

class FakeSession final : public DuplicationSession {
 public:
  FakeSession(std::shared_ptr<FakeDuplication::State> state, MonitorHandle monitor)
      : state_(std::move(state)), monitor_(monitor) {}
  // The session holds State through a shared_ptr, so this log entry works even after the
  // FakeDuplication is gone.
  ~FakeSession() override { state_->record("close"); }

  Status recreate() override {
    std::lock_guard lock(state_->mutex);
    state_->calls.push_back("recreate");
    // Queued errors are used one per call in push order; an empty queue means success.
    if (!state_->recreate_errors.empty()) {
      std::string text = std::move(state_->recreate_errors.front());
      state_->recreate_errors.pop_front();
      return error(std::move(text));
    }
    return {};
  }

  Result<AcquiredFrame> acquire_next_frame(std::uint32_t timeout_ms) override {
    FakeStep step = FakeGate{};
    bool scripted = false;
    {
      std::unique_lock lock(state_->mutex);
      state_->calls.push_back("acquire");
      // Clearing held_ before any wait means a gated session holds no frame, and a later copy
      // without a new frame fails.
      held_.reset();  // the frame acquired before is released first
      // A gate holds the thread; once opened, the step after it is taken.
      for (;;) {
        // The script choice is redone on every pass, because a test can push steps while this
        // thread waits at a gate.
        auto& own = state_->scripts[monitor_.value];
        auto& queue = own.empty() ? state_->shared_script : own;
        scripted = !queue.empty();
        if (!scripted) break;
        step = std::move(queue.front());
        queue.pop_front();
        if (!std::holds_alternative<FakeGate>(step)) break;
        // After release_all_gates, gates are skipped and the next step is taken at once.
        if (state_->gates_released) continue;
        ++state_->gate_waiting;
        state_->changed.notify_all();
        state_->changed.wait(lock, [&] { return state_->gate_tickets > 0 || state_->gates_released; });
        // A ticket is used only if one exists; waking by release_all_gates uses none, and a ticket
        // given before any thread waits is spent by the next gate.
        if (state_->gate_tickets > 0) --state_->gate_tickets;
        --state_->gate_waiting;
      }
    }
    // The lock is released before idling, so a sleeping session does not block the test thread.
    if (!scripted) return idle(timeout_ms);
    if (const auto* e = std::get_if<FakeError>(&step)) return error(e->text);
    // The exception leaves the session and propagates to its caller.
    if (const auto* t = std::get_if<FakeThrow>(&step)) throw std::runtime_error(t->what);
    FakeFrame f = std::get<FakeFrame>(std::move(step));
    if (f.pixels.empty()) {
      // An empty pixel list gets a pattern of 8 bytes per pixel for Rgba16F and 4 otherwise, e.g.
      // a 2x2 Bgra8 frame gets bytes 0..15.
      const std::size_t bpp = f.format == PixelFormat::Rgba16F ? 8 : 4;
      f.pixels = fake_pattern(std::size_t{f.width} * f.height * bpp, 0);
    }
    AcquiredFrame answer{f.width, f.height, f.format};
    held_ = std::move(f);
    return answer;
  }

  Status create_staging(std::uint32_t width, std::uint32_t height, PixelFormat format) override {
    std::lock_guard lock(state_->mutex);
    state_->calls.push_back("staging " + std::to_string(width) + "x" + std::to_string(height) + " " +
                            pixel_format_name(format));
    // A texture that cannot be made leaves the one made before in place.
    if (!state_->staging_errors.empty()) {
      std::string text = std::move(state_->staging_errors.front());
      state_->staging_errors.pop_front();
      return error(std::move(text));
    }
    // Only a successful call replaces staging_, so a queued failure keeps the earlier size and
    // format in place.
    staging_ = AcquiredFrame{width, height, format};
    return {};
  }

  void release_staging() override {
    staging_.reset();
    state_->record("release_staging");
  }

  // Like the real libraries, the copy needs a staging texture of the held
  // frame's size and format.
  Result<std::span<const std::uint8_t>> copy_and_map(std::vector<std::uint8_t>&) override {
    state_->record("copy");
    // Cleared first, so any failed copy leaves the changed rows unknown.
    reported_.reset();
    if (!held_) return windows_api_error("no frame is held");
    if (!staging_) return windows_api_error("no staging texture (0x887A0001)");
    if (staging_->width != held_->width || staging_->height != held_->height || staging_->format != held_->format) {
      return windows_api_error("the frame does not fit the staging texture (0x80070057)");
    }
    if (held_->copy_fails) return windows_api_error("the copy failed (0x887A0001)");
    reported_ = held_->changed;
    // The span points into held_, which is replaced by the next acquire_next_frame.
    return std::span<const std::uint8_t>(held_->pixels);
  }

  void unmap() override { state_->record("unmap"); }

  ChangedRows changed_rows() const override {
    if (!reported_) return {};
    // The ranges point into reported_ and stay valid until the next copy_and_map.
    return ChangedRows{true, *reported_};
  }

 private:
  Result<AcquiredFrame> idle(std::uint32_t timeout_ms) {
    // A still screen waits the full timeout and then times out, while a live screen sleeps
    // live_interval whatever the timeout is.
    if (state_->options.idle == IdleScreen::Still) {
      state_->clock().sleep_for(std::chrono::milliseconds(timeout_ms));
      return error(kAcquireTimedOut);
    }
    state_->clock().sleep_for(state_->options.live_interval);
    return live_frame();
  }

  // A picture of the monitor's size in a colour of its own, with one 32 x 32
  // white square that moves on by one place each frame.
  Result<AcquiredFrame> live_frame() {
    // Falls back to 1920x1080 when there is no display or the handle names no monitor, and never
    // uses a side below 1.
    std::uint32_t w = 1920, h = 1080;
    if (state_->options.display) {
      if (auto m = state_->options.display->monitor_for(monitor_)) {
        w = std::max<std::uint32_t>(m->width, 1);
        h = std::max<std::uint32_t>(m->height, 1);
      }
    }
    const std::size_t bytes = std::size_t{w} * h * 4;
    // The first byte depends on the handle, e.g. 40 for monitor 1 and 80 for monitor 2, so
    // monitors differ in colour.
    const std::uint8_t base[4] = {static_cast<std::uint8_t>(40 * monitor_.value), 0x30, 0x80, 0xFF};
    // The buffer is refilled, and the square restarts at 0, only when the size or the width
    // changes.
    if (live_.size() != bytes || live_w_ != w) {
      live_.resize(bytes);
      for (std::size_t i = 0; i < bytes; ++i) live_[i] = base[i % 4];
      live_w_ = w;
      square_ = 0;
    }
    constexpr std::uint32_t kSide = 32;
    // Squares are placed row by row and wrap to the top, e.g. 1920x1080 gives 60 per row and 33
    // rows, so index 60 starts at (0, 32).
    const std::uint32_t per_row = std::max<std::uint32_t>(w / kSide, 1);
    const std::uint32_t rows = std::max<std::uint32_t>(h / kSide, 1);
    auto paint = [&](std::uint64_t index, bool white) {
      const std::uint32_t x0 = static_cast<std::uint32_t>(index % per_row) * kSide;
      const std::uint32_t y0 = static_cast<std::uint32_t>((index / per_row) % rows) * kSide;
      for (std::uint32_t y = y0; y < std::min(y0 + kSide, h); ++y) {
        for (std::uint32_t x = x0; x < std::min(x0 + kSide, w); ++x) {
          std::uint8_t* p = &live_[(std::size_t{y} * w + x) * 4];
          for (int c = 0; c < 4; ++c) p[c] = white ? 0xFF : base[c];
        }
      }
    };
    // Only the old square is painted back and the next one painted white, so each frame changes at
    // most two squares.
    paint(square_, false);
    ++square_;
    paint(square_, true);
    // held_ gets a copy of live_, laid out as Bgra8.
    held_ = FakeFrame{w, h, PixelFormat::Bgra8, live_, false};
    return AcquiredFrame{w, h, PixelFormat::Bgra8};
  }

  std::shared_ptr<FakeDuplication::State> state_;
  MonitorHandle monitor_;
  std::optional<FakeFrame> held_;
  std::optional<std::vector<RowRange>> reported_;  // rows the latest copy changed, when scripted
  std::optional<AcquiredFrame> staging_;           // the staging texture's size and format
  std::vector<std::uint8_t> live_;
  std::uint32_t live_w_ = 0;
  std::uint64_t square_ = 0;
};

}  // namespace

FakeDuplication::FakeDuplication() : FakeDuplication(Options{}) {}
FakeDuplication::FakeDuplication(Options options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}
FakeDuplication::~FakeDuplication() = default;

void FakeDuplication::push(FakeStep step) {
  std::lock_guard lock(state_->mutex);
  state_->shared_script.push_back(std::move(step));
}

// A monitor's own script takes priority over the shared one until it runs out.
void FakeDuplication::push_for(MonitorHandle monitor, FakeStep step) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[monitor.value].push_back(std::move(step));
}

// open checks the monitor's own queue first and uses the general queue only when that queue is
// empty.
void FakeDuplication::fail_next_open(std::string text, std::optional<MonitorHandle> monitor) {
  std::lock_guard lock(state_->mutex);
  if (monitor) {
    state_->open_errors_for[monitor->value].push_back(std::move(text));
  } else {
    state_->open_errors.push_back(std::move(text));
  }
}

void FakeDuplication::fail_next_recreate(std::string text) {
  std::lock_guard lock(state_->mutex);
  state_->recreate_errors.push_back(std::move(text));
}

void FakeDuplication::fail_next_staging(std::string text) {
  std::lock_guard lock(state_->mutex);
  state_->staging_errors.push_back(std::move(text));
}

// Blocks until at least `waiting` sessions sit at gates, so a test knows its capture threads
// reached the chosen step.
void FakeDuplication::wait_for_gate(int waiting) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->gate_waiting >= waiting; });
}

// Each ticket lets exactly one gate through.
void FakeDuplication::open_gate() {
  std::lock_guard lock(state_->mutex);
  ++state_->gate_tickets;
  state_->changed.notify_all();
}

// This is permanent: gates already waiting open, and later gates in any script are skipped.
void FakeDuplication::release_all_gates() {
  std::lock_guard lock(state_->mutex);
  state_->gates_released = true;
  state_->changed.notify_all();
}

std::vector<std::string> FakeDuplication::calls() {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

// Counts exact matches of the logged text, such as "open 1" or "acquire".
int FakeDuplication::count(const std::string& call) {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(std::count(state_->calls.begin(), state_->calls.end(), call));
}

std::vector<PixelFormat> FakeDuplication::last_formats() {
  std::lock_guard lock(state_->mutex);
  return state_->last_formats;
}

Result<std::unique_ptr<DuplicationSession>> FakeDuplication::open(MonitorHandle monitor,
                                                                  std::span<const PixelFormat> formats) {
  std::lock_guard lock(state_->mutex);
  state_->calls.push_back("open " + std::to_string(monitor.value));
  // The formats and the "open N" entry are recorded even when this open then fails.
  state_->last_formats.assign(formats.begin(), formats.end());
  auto take = [](std::deque<std::string>& q) -> std::optional<std::string> {
    if (q.empty()) return std::nullopt;
    std::string t = std::move(q.front());
    q.pop_front();
    return t;
  };
  std::optional<std::string> failure = take(state_->open_errors_for[monitor.value]);
  if (!failure) failure = take(state_->open_errors);
  if (failure) return error(std::move(*failure));
  // The new session shares state_, so its script, gates and error queues are the ones the test
  // drives.
  return std::unique_ptr<DuplicationSession>(std::make_unique<FakeSession>(state_, monitor));
}

}  // namespace kestova::platform::fake
