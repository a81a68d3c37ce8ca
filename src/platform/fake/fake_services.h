#pragma once
// The scriptable fakes assembled as one set of services: a default fake
// screen whose picture changes a little every frame, and a recording input.
#include "platform/platform.h"

namespace kestova::platform::fake {

Services make_fake_services();

}  // namespace kestova::platform::fake
