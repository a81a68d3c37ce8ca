// The harness's platforms on Windows: the fakes and the Win32 backend.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "harness_platform.h"
#include "platform/win32/win32_services.h"

namespace kestova::harness {
namespace {

Result<platform::Services> make_win32_platform(const InputObserver&) {
  return platform::win32::make_win32_services();
}

constexpr HarnessPlatform kPlatforms[] = {
    {"fake", "scriptable fakes", make_fake_platform},
    {"win32", "the Windows backend", make_win32_platform},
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
