/*
 * Provides the X11 code with a RandR monitor list copied into owned values, and a process-wide X
 * error counter that replaces Xlib's default handler.
 */
#include "platform/x11/x11_common.h"

#include <atomic>
#include <mutex>

#include "platform/x11/x11_handles.h"

namespace kestova::platform::x11 {
namespace {
// One counter serves every connection and thread, since Xlib's handler is process-wide; callers
// compare its value before and after a request.
std::atomic<int> g_errors{0};
int record_error(::Display*, XErrorEvent*) {
  g_errors.fetch_add(1);
  return 0;
}
}  // namespace

std::optional<std::vector<X11Monitor>> query_monitors(::Display* dpy) {
  int count = 0;
  const MonitorList monitors(XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count));
  if (!monitors) return std::nullopt;
  const XRRMonitorInfo* info = monitors.get();
  std::vector<X11Monitor> list;
  for (int i = 0; i < count; ++i) {
    X11Monitor m;
    // An atom name that cannot be read leaves the monitor's name empty.
    if (const XMemory<char> n{XGetAtomName(dpy, info[i].name)}) m.name = n.get();
    m.x = info[i].x;
    m.y = info[i].y;
    m.width = info[i].width;
    m.height = info[i].height;
    m.primary = info[i].primary != 0;
    m.outputs.assign(info[i].outputs, info[i].outputs + info[i].noutput);
    list.push_back(std::move(m));
  }
  return list;
}

void install_error_recorder() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(record_error); });
}

int error_mark() { return g_errors.load(); }
int errors_since(int mark) { return g_errors.load() - mark; }

}  // namespace kestova::platform::x11
