#pragma once
// The Windows backend: the real display, duplication, input and process
// services.
#include "platform/platform.h"

namespace kestova::platform::win32 {

Services make_win32_services();

}  // namespace kestova::platform::win32
