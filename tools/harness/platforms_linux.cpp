// The harness's platforms on Linux: the fakes and the X display.
#include "harness_platform.h"
#include "platform/x11/x11_services.h"

namespace kestova::harness {
namespace {

Result<platform::Services> make_x11_platform(const InputObserver&) {
  auto services = platform::x11::make_x11_services();
  if (!services) return error("cannot open the X display: " + services.error());
  return std::move(services.value());
}

constexpr HarnessPlatform kPlatforms[] = {
    {"fake", "scriptable fakes", make_fake_platform},
    {"x11", "the X display named by DISPLAY", make_x11_platform},
};

}  // namespace

std::span<const HarnessPlatform> harness_platforms() { return kPlatforms; }

// Linux streams carry bytes unchanged already.
void use_binary_standard_streams() {}

}  // namespace kestova::harness
