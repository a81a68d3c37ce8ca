#pragma once
// A recording input service for tests and the harness: keeps every record
// handed to send_input, can refuse chosen calls, and answers window queries
// from a map of windows with their process ids. Used from one thread.
#include <cstddef>
#include <functional>
#include <set>
#include <vector>

#include "platform/input.h"

namespace kestova::platform::fake {

// A window of the map, in virtual-desktop pixels: it covers the columns
// left .. left + width - 1 and the rows top .. top + height - 1.
struct FakeWindow {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t process_id = 0;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

class FakeInput : public Input {
 public:
  // The process id this fake reports as the current one.
  static constexpr std::uint32_t kDefaultProcessId = 4242;

  std::uint32_t send_input(const InputRecord& record) override;
  std::optional<WindowHandle> window_from_point(std::int32_t x, std::int32_t y) override;
  std::uint32_t window_process_id(WindowHandle window) override;
  std::uint32_t current_process_id() override;

  // Called with every record sent (accepted or refused), in order.
  void set_observer(std::function<void(const InputRecord&)> observer);

  // Makes the n-th call of send_input (1-based, counted over the fake's
  // life) answer 0 instead of 1.
  void refuse_call(std::size_t n);
  // Windows from the top of the stack down; the first one that covers a
  // point is the window there.
  void set_windows(std::vector<FakeWindow> windows);
  void set_current_process_id(std::uint32_t id);

  // Every record handed to send_input, accepted or refused, in order.
  std::vector<InputRecord> sent;
  // Every point asked of window_from_point, in order.
  std::vector<Point> probes;

 private:
  std::function<void(const InputRecord&)> observer_;
  std::set<std::size_t> refused_;
  std::size_t calls_ = 0;
  std::vector<FakeWindow> windows_;
  std::uint32_t process_id_ = kDefaultProcessId;
};

}  // namespace kestova::platform::fake
