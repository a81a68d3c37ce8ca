#include "input/send_input.h"

#include "platform/platform.h"

namespace kestova {

Status send_one_input(const platform::InputRecord& record) {
  if (platform::services().input->send_input(record) != 1) return error("SendInput 실패");
  return {};
}

}  // namespace kestova
