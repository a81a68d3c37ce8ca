/*
 * Answers input calls from in-memory state: each sent record is kept and shown to the observer,
 * and window queries are resolved against the window list, whose 1-based positions serve as
 * handles.
 */
#include "platform/fake/fake_input.h"

#include <cstdint>

namespace kestova::platform::fake {

std::uint32_t FakeInput::send_input(const InputRecord& record) {
  ++calls_;
  sent.push_back(record);
  if (observer_) observer_(record);
  // calls_ counts every call, so refusing call 2 answers 0 only on the second send, whatever
  // record it carries.
  return refused_.count(calls_) ? 0 : 1;
}

std::optional<WindowHandle> FakeInput::window_from_point(std::int32_t x, std::int32_t y) {
  probes.push_back({x, y});
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    const FakeWindow& w = windows_[i];
    // 64-bit so that windows near the coordinate limits do not overflow.
    const std::int64_t right = std::int64_t{w.left} + w.width;
    const std::int64_t bottom = std::int64_t{w.top} + w.height;
    // Handle i + 1 keeps 0 free for window_process_id's unknown case; the first covering window in
    // the list wins.
    if (x >= w.left && x < right && y >= w.top && y < bottom) return WindowHandle{i + 1};
  }
  return std::nullopt;
}

std::uint32_t FakeInput::window_process_id(WindowHandle window) {
  // Handle 0 and handles past the list's end both answer 0, the unknown process id.
  if (window.value == 0 || window.value > windows_.size()) return 0;
  return windows_[window.value - 1].process_id;
}

std::uint32_t FakeInput::current_process_id() { return process_id_; }

void FakeInput::set_observer(std::function<void(const InputRecord&)> observer) { observer_ = std::move(observer); }

void FakeInput::refuse_call(std::size_t n) { refused_.insert(n); }

void FakeInput::set_windows(std::vector<FakeWindow> windows) { windows_ = std::move(windows); }

void FakeInput::set_current_process_id(std::uint32_t id) { process_id_ = id; }

}  // namespace kestova::platform::fake
