#pragma once
// The X11 stand-in: XRandR monitors, MIT-SHM + XDamage capture, XTest input,
// on the display named by DISPLAY; the process services of Linux.
#include "platform/platform.h"
#include "util/result.h"

namespace kestova::platform::x11 {

Result<Services> make_x11_services();

}  // namespace kestova::platform::x11
