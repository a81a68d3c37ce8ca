#pragma once
// The scriptable fakes assembled as one set of services: a default fake
// screen whose picture changes a little every frame, a recording input and
// process services with a chosen executable path.
#include "platform/platform.h"

namespace kestova::platform::fake {

Services make_fake_services();

}  // namespace kestova::platform::fake
