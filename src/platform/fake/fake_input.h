#pragma once
// A recording input service for tests and the harness.
#include <functional>
#include <vector>

#include "platform/input.h"

namespace kestova::platform::fake {

class FakeInput : public Input {
 public:
  std::uint32_t send_input(const InputRecord& record) override;
  std::optional<WindowHandle> window_from_point(std::int32_t x, std::int32_t y) override;
  std::uint32_t window_process_id(WindowHandle window) override;
  std::uint32_t current_process_id() override;

  // Called with every record sent (accepted or refused), in order.
  void set_observer(std::function<void(const InputRecord&)> observer);

  std::vector<InputRecord> sent;

 private:
  std::function<void(const InputRecord&)> observer_;
};

}  // namespace kestova::platform::fake
