#pragma once
// Process services on Linux: the executable's path from /proc/self/exe and
// threads with a chosen stack size and name (pthreads).
#include <memory>

#include "platform/system.h"

namespace kestova::platform::posix {

std::shared_ptr<System> make_posix_system();

}  // namespace kestova::platform::posix
