#pragma once
// The system services the harness runs on, chosen with --platform. Each
// build lists its own (platforms_linux.cpp, platforms_windows.cpp); another
// choice is one more row of that list.
#include <functional>
#include <span>

#include "platform/input.h"
#include "platform/platform.h"
#include "util/result.h"

namespace kestova::harness {

// Told every input record that a recording platform sends.
using InputObserver = std::function<void(const platform::InputRecord&)>;

struct HarnessPlatform {
  const char* name;
  const char* help;  // one line of --help
  Result<platform::Services> (*make)(const InputObserver& observe_input);
};

// The choices of this build; the first one is the default.
std::span<const HarnessPlatform> harness_platforms();

// The scriptable fakes, every input record reported to `observe_input`.
Result<platform::Services> make_fake_platform(const InputObserver& observe_input);

// Standard input and output carry their bytes unchanged, so every output
// line ends in exactly "\n" on every system.
void use_binary_standard_streams();

}  // namespace kestova::harness
