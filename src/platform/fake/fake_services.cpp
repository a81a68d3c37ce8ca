// Placeholder until the fake display and duplication land.
#include "platform/fake/fake_services.h"

#include "platform/fake/fake_input.h"

namespace kestova::platform::fake {

Services make_fake_services() {
  Services s;
  s.input = std::make_shared<FakeInput>();
  return s;
}

}  // namespace kestova::platform::fake
