// The default fake screen the harness streams from: one 1920 x 1080 monitor
// at the origin whose picture changes a small area every frame, a recording
// input and the fake process services.
#include "platform/fake/fake_services.h"

#include "platform/fake/fake_display.h"
#include "platform/fake/fake_duplication.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_system.h"

namespace kestova::platform::fake {

Services make_fake_services() {
  FakeMonitor monitor;
  monitor.friendly_name = "Fake Monitor";
  auto display = std::make_shared<FakeDisplay>(std::vector<FakeMonitor>{monitor});
  FakeDuplication::Options options;
  options.idle = IdleScreen::Live;
  options.display = display;
  Services s;
  s.display = display;
  s.duplication = std::make_shared<FakeDuplication>(options);
  s.input = std::make_shared<FakeInput>();
  s.system = std::make_shared<FakeSystem>();
  return s;
}

}  // namespace kestova::platform::fake
