/*
 * Builds the fake platform services and hooks the harness's input observer onto their input fake,
 * so every input record it reports reaches the caller.
 */
#include "harness_platform.h"

#include "platform/fake/fake_input.h"
#include "platform/fake/fake_services.h"

namespace kestova::harness {

Result<platform::Services> make_fake_platform(const InputObserver& observe_input) {
  platform::Services services = platform::fake::make_fake_services();
  if (auto input = std::dynamic_pointer_cast<platform::fake::FakeInput>(services.input)) {
    input->set_observer(observe_input);
  }
  return services;
}

}  // namespace kestova::harness
