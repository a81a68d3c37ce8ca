// Placeholder until the fake input lands.
#include "platform/fake/fake_input.h"

namespace kestova::platform::fake {

std::uint32_t FakeInput::send_input(const InputRecord& record) {
  sent.push_back(record);
  if (observer_) observer_(record);
  return 1;
}
std::optional<WindowHandle> FakeInput::window_from_point(std::int32_t, std::int32_t) {
  return std::nullopt;
}
std::uint32_t FakeInput::window_process_id(WindowHandle) { return 0; }
std::uint32_t FakeInput::current_process_id() { return 1; }
void FakeInput::set_observer(std::function<void(const InputRecord&)> observer) {
  observer_ = std::move(observer);
}

}  // namespace kestova::platform::fake
