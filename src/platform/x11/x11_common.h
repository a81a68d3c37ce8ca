#pragma once
// Shared pieces of the X11 display and capture code. Includes Xlib, so only
// the backend's own sources include it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>
#undef Status  // Xlib's macro would hide kestova::Status

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestova::platform::x11 {

struct X11Monitor {
  std::string name;  // the monitor's RandR name
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool primary = false;
  std::vector<RROutput> outputs;
};

// XRRGetMonitors' active monitors in its order; none when the call fails.
std::optional<std::vector<X11Monitor>> query_monitors(::Display* dpy);

// Installs (once) an X error handler that records instead of ending the
// process, and answers the last recorded error code since the mark.
void install_error_recorder();
int error_mark();
int errors_since(int mark);

}  // namespace kestova::platform::x11
