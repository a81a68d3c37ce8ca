#pragma once
// The operating-system services the core uses, chosen at start: the Windows
// backend, the X11 stand-in, or the scriptable fakes of the tests.
#include <memory>

#include "platform/display.h"
#include "platform/duplication.h"
#include "platform/input.h"
#include "platform/system.h"

namespace kestova::platform {

// A test installs only the services it uses; the others stay empty.
struct Services {
  std::shared_ptr<Display> display = nullptr;
  std::shared_ptr<Duplication> duplication = nullptr;
  std::shared_ptr<Input> input = nullptr;
  std::shared_ptr<System> system = nullptr;
};

// The services in use. Installed once before the application runs (and by
// tests before each case); reading them is safe from any thread.
Services& services();
void install(Services services);

}  // namespace kestova::platform
