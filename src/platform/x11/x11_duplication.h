#pragma once
// Screen capture of one RandR monitor's rectangle: MIT-SHM images of the
// root window, XDamage to wait for a change inside the rectangle (the wait's
// time-out answers "AcquireNextFrame timed out"), Bgra8 frames from a 24- or
// 32-bit TrueColor screen. A change of the screen's layout answers the loss
// of access, after which recreate() finds the monitor again by its name.
// Each opened session has an X connection of its own.
#include "platform/duplication.h"

namespace kestova::platform::x11 {

class X11Duplication : public Duplication {
 public:
  Result<std::unique_ptr<DuplicationSession>> open(MonitorHandle monitor,
                                                   std::span<const PixelFormat> formats) override;
};

}  // namespace kestova::platform::x11
