// Reports when top-level windows are mapped: after "ready", one line
//   map WINDOW PID EPOCH_MS
// for every MapNotify on the root window (PID from _NET_WM_PID, 0 when the
// window has none; EPOCH_MS the wall clock with microseconds, the clock the
// benchmark's other times are read on). Without a window manager the
// top-level windows are the root's children, so this sees their mapping.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

namespace {

double epoch_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

unsigned long window_pid(Display* d, Window w, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  unsigned long pid = 0;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return pid;
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "map_watch: cannot open the X display\n");
    return 1;
  }
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != MapNotify) continue;
    const double at = epoch_ms();
    std::printf("map 0x%lx %lu %.3f\n", e.xmap.window, window_pid(d, e.xmap.window, pid_atom), at);
    std::fflush(stdout);
  }
}
