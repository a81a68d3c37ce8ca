#pragma once
// Input through XTest on the display named by DISPLAY.
#include <memory>

#include "platform/input.h"
#include "util/result.h"

namespace kestova::platform::x11 {

Result<std::shared_ptr<Input>> make_x11_input();

}  // namespace kestova::platform::x11
