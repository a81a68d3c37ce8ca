// The harness's platforms on Windows: the fakes and the Win32 backend.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "harness_platform.h"
#include "platform/win32/scripted/scripted_duplication.h"
#include "platform/win32/win32_duplication.h"
#include "platform/win32/win32_services.h"

namespace kestova::harness {
namespace {

Result<platform::Services> make_win32_platform(const InputObserver&) { return platform::win32::make_win32_services(); }

// Wine cannot duplicate the desktop: the Win32 backend whole, but with the
// tests' stand-in at the DPI call and DuplicateOutput1, serving a live
// desktop (a square that moves on every 33 ms) through the real session.
Result<platform::Services> make_win32_scripted_platform(const InputObserver&) {
  platform::Services services = platform::win32::make_win32_services();
  auto calls = std::make_shared<platform::win32::scripted::ScriptedDuplicationCalls>();
  calls->live_desktop(33);
  services.duplication = platform::win32::make_win32_duplication(std::move(calls));
  return services;
}

constexpr HarnessPlatform kPlatforms[] = {
    {"fake", "scriptable fakes", make_fake_platform},
    {"win32", "the Windows backend", make_win32_platform},
    {"win32-scripted", "the Windows backend with a scripted desktop duplication", make_win32_scripted_platform},
};

}  // namespace

std::span<const HarnessPlatform> harness_platforms() { return kPlatforms; }

// The C runtime opens the standard streams in text mode, which writes "\n"
// as "\r\n" (and reads "\r\n" as "\n", and Ctrl-Z as the end of input).
void use_binary_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace kestova::harness
