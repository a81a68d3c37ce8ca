#pragma once
// Process services on Windows: the executable's path (GetModuleFileNameW) and
// threads with a chosen stack size and name (CreateThread).
#include <memory>

#include "platform/system.h"

namespace kestova::platform::win32 {

std::shared_ptr<System> make_win32_system();

}  // namespace kestova::platform::win32
