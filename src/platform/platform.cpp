/*
 * A function-local static holds the services; install replaces them whole.
 */
#include "platform/platform.h"

namespace kestova::platform {
namespace {
Services& installed() {
  static Services s;
  return s;
}
}  // namespace

Services& services() { return installed(); }

void install(Services s) { installed() = std::move(s); }

}  // namespace kestova::platform
