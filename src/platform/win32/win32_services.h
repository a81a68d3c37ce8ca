#pragma once
// The Windows backend: the real display, duplication and input calls.
#include "platform/platform.h"

namespace kestova::platform::win32 {

Services make_win32_services();

}  // namespace kestova::platform::win32
