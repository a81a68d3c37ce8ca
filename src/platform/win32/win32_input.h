#pragma once
// SendInput, WindowFromPoint, GetWindowThreadProcessId, GetCurrentProcessId.
#include <memory>

#include "platform/input.h"

namespace kestova::platform::win32 {

std::shared_ptr<Input> make_win32_input();

}  // namespace kestova::platform::win32
