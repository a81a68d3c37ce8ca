// Placeholder until the X11 display and capture land.
#include "platform/x11/x11_services.h"

#include "platform/x11/x11_input.h"

namespace kestova::platform::x11 {

Result<Services> make_x11_services() {
  Services s;
  auto input = make_x11_input();
  if (!input) return error(input.error());
  s.input = std::move(input.value());
  return s;
}

}  // namespace kestova::platform::x11
