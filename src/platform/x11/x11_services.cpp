// The X11 stand-in assembled: RandR monitors, MIT-SHM + XDamage capture, the
// XTest input and the Linux process services.
#include "platform/x11/x11_services.h"

#include <X11/Xlib.h>
#undef Status

#include "platform/posix/posix_system.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_duplication.h"
#include "platform/x11/x11_input.h"

namespace kestova::platform::x11 {

Result<Services> make_x11_services() {
  // Several threads use Xlib (each with its own connection).
  XInitThreads();
  KESTOVA_TRY_ASSIGN(auto display, X11Display::connect());
  KESTOVA_TRY_ASSIGN(auto input, make_x11_input());
  Services s;
  s.display = std::move(display);
  s.duplication = std::make_shared<X11Duplication>();
  s.input = std::move(input);
  s.system = posix::make_posix_system();
  return s;
}

}  // namespace kestova::platform::x11
