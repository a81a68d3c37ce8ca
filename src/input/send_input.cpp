#include "input/send_input.h"

#include <memory>

#include "platform/platform.h"

namespace kestova {

Status send_one_input(const platform::InputRecord& record) {
  // Without an input service the record is refused, as by the system.
  const std::shared_ptr<platform::Input> input = platform::services().input;
  if (!input || input->send_input(record) != 1) return error("SendInput 실패");
  return {};
}

}  // namespace kestova
