/*
 * Answers monitor queries for the X display through RandR 1.5 on one connection opened by connect.
 * Each public method takes the mutex and then queries the server again through Impl, so no monitor
 * state is cached. A handle is a 1-based position in the current XRRGetMonitors list, and a device
 * name is resolved to a CRTC or a monitor rectangle on each call.
 */
#include "platform/x11/x11_display.h"

#include "platform/x11/edid.h"
#include "platform/x11/x11_common.h"
#include "platform/x11/x11_handles.h"

namespace kestova::platform::x11 {

struct X11Display::Impl {
  // connection is declared before dpy, so it is initialized first and dpy borrows a live pointer.
  explicit Impl(Connection c) : connection(std::move(c)), dpy(connection.get()) {}

  Connection connection;
  ::Display* dpy;

  std::optional<X11Monitor> monitor(MonitorHandle h) {
    auto list = query_monitors(dpy);
    // Handle n picks entry n-1 of the list as it is now, and 0 or a value past the end gives none.
    // If the list changes, an old handle can pick another monitor.
    if (!list || h.value == 0 || h.value > list->size()) return std::nullopt;
    return (*list)[h.value - 1];
  }

  // A monitor that is exactly its first output's CRTC is named after the
  // output; a monitor defined apart from the outputs (a part of one, or
  // several) after itself, and its mode is its own rectangle.
  std::string device_of(const X11Monitor& m) {
    if (m.outputs.empty()) return m.name;
    std::string name;
    const ScreenResources res(XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy)));
    if (!res) return m.name;
    if (const OutputInfo out{XRRGetOutputInfo(dpy, res.get(), m.outputs.front())}; out && out->crtc) {
      if (const CrtcInfo crtc{XRRGetCrtcInfo(dpy, res.get(), out->crtc)}) {
        // The rectangles must match exactly: a monitor at 0,0 of 1920x1080 on a CRTC at 0,0 of
        // 1920x1080 takes the output's name, while a monitor covering half of that CRTC keeps its
        // own name.
        if (crtc->x == m.x && crtc->y == m.y && static_cast<std::int32_t>(crtc->width) == m.width &&
            static_cast<std::int32_t>(crtc->height) == m.height) {
          name.assign(out->name, out->nameLen);
        }
      }
    }
    return name.empty() ? m.name : name;
  }

  struct Mode {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
  };

  // The current mode of the output with this name (its CRTC), or of the
  // output-less monitor with this name (its rectangle).
  std::optional<Mode> mode(const std::string& device) {
    if (const ScreenResources res{XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy))}) {
      for (int i = 0; i < res->noutput; ++i) {
        const OutputInfo out(XRRGetOutputInfo(dpy, res.get(), res->outputs[i]));
        // Outputs are searched first, so an output wins over a monitor of the same name; outputs
        // without a CRTC are skipped.
        if (!out || !out->crtc || std::string(out->name, out->nameLen) != device) continue;
        // A CRTC with mode 0 is passed over and the search continues.
        if (const CrtcInfo crtc{XRRGetCrtcInfo(dpy, res.get(), out->crtc)}; crtc && crtc->mode != 0) {
          return Mode{crtc->x, crtc->y, crtc->width, crtc->height};
        }
      }
    }
    if (auto list = query_monitors(dpy)) {
      for (const auto& m : *list) {
        if (m.name == device) {
          return Mode{m.x, m.y, static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height)};
        }
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> edid_name(RROutput output) {
    // With only_if_exists True, an atom the server never interned gives None, so no output can
    // carry that property and none is answered.
    Atom edid = XInternAtom(dpy, RR_PROPERTY_RANDR_EDID, True);
    if (edid == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for at most 64 32-bit units, which is 256 bytes; with format 8, count is the number of
    // bytes handed to the parser.
    const int answered = XRRGetOutputProperty(dpy, output, edid, 0, 64, False, False, AnyPropertyType, &type, &format,
                                              &count, &after, &data);
    // Owns the returned data on every path, including when the call failed.
    const XMemory<unsigned char> owned(data);
    if (answered != Success || !owned || format != 8) return std::nullopt;
    return edid_monitor_name(std::span<const std::uint8_t>(owned.get(), count));
  }
};

Result<std::shared_ptr<X11Display>> X11Display::connect() {
  Connection dpy(XOpenDisplay(nullptr));
  if (!dpy) return error("cannot open the X display");
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy.get(), &event_base, &error_base) || !XRRQueryVersion(dpy.get(), &major, &minor) ||
      major * 100 + minor < 105) {
    return error("the X display has no RandR 1.5");
  }
  // The constructor is private, so make_shared cannot reach it.
  return std::shared_ptr<X11Display>(new X11Display(std::make_unique<Impl>(std::move(dpy))));
}

X11Display::X11Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Display::~X11Display() = default;  // Impl closes its connection

Result<std::vector<MonitorHandle>> X11Display::enumerate_monitors() {
  std::lock_guard lock(mutex_);
  auto list = query_monitors(impl_->dpy);
  if (!list) return error("XRRGetMonitors failed (0x1)");
  std::vector<MonitorHandle> handles;
  for (std::size_t i = 0; i < list->size(); ++i) handles.push_back(MonitorHandle{i + 1});
  return handles;
}

std::optional<MonitorHandle> X11Display::monitor_from_point(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  auto list = query_monitors(impl_->dpy);
  if (!list) return std::nullopt;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto& m = (*list)[i];
    // The rectangles are half-open: a monitor at x 0 that is 1920 wide holds x 1919 but not x
    // 1920. Where monitors overlap, the first in list order wins.
    if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return MonitorHandle{i + 1};
  }
  return std::nullopt;
}

std::optional<std::string> X11Display::device_name(MonitorHandle monitor) {
  std::lock_guard lock(mutex_);
  auto m = impl_->monitor(monitor);
  if (!m) return std::nullopt;
  return impl_->device_of(*m);
}

// Width, height and position come from three separate queries, so a configuration change between
// calls can mix values from two modes.
std::optional<std::uint32_t> X11Display::mode_width(const std::string& device) {
  std::lock_guard lock(mutex_);
  auto mode = impl_->mode(device);
  if (!mode) return std::nullopt;
  return mode->width;
}

std::optional<std::uint32_t> X11Display::mode_height(const std::string& device) {
  std::lock_guard lock(mutex_);
  auto mode = impl_->mode(device);
  if (!mode) return std::nullopt;
  return mode->height;
}

std::optional<Display::Position> X11Display::mode_position(const std::string& device) {
  std::lock_guard lock(mutex_);
  auto mode = impl_->mode(device);
  if (!mode) return std::nullopt;
  return Position{mode->x, mode->y};
}

std::optional<std::string> X11Display::friendly_name(MonitorHandle monitor) {
  std::lock_guard lock(mutex_);
  auto m = impl_->monitor(monitor);
  // Only the first output's EDID is read; a monitor without outputs has no friendly name.
  if (!m || m->outputs.empty()) return std::nullopt;
  return impl_->edid_name(m->outputs.front());
}

std::int32_t X11Display::system_metric(int index) {
  std::lock_guard lock(mutex_);
  ::Display* dpy = impl_->dpy;
  const int screen = DefaultScreen(dpy);
  switch (index) {
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;  // the X screen is the virtual desktop
    case SM_CXVIRTUALSCREEN: return DisplayWidth(dpy, screen);
    case SM_CYVIRTUALSCREEN: return DisplayHeight(dpy, screen);
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      // The primary monitor: RandR's primary, else the one at the origin,
      // else the whole screen.
      std::optional<X11Monitor> primary;
      if (auto list = query_monitors(dpy)) {
        for (const auto& m : *list) {
          // If several monitors are flagged primary, the last one in the list wins.
          if (m.primary) primary = m;
        }
        for (const auto& m : *list) {
          // The origin test looks for a monitor covering the point 0,0: one at x -1920 that is
          // 1920 wide ends at 0 and does not qualify.
          if (!primary && m.x <= 0 && m.y <= 0 && m.x + m.width > 0 && m.y + m.height > 0) primary = m;
        }
      }
      if (index == SM_CXSCREEN) return primary ? primary->width : DisplayWidth(dpy, screen);
      return primary ? primary->height : DisplayHeight(dpy, screen);
    }
    default: return 0;
  }
}

}  // namespace kestova::platform::x11
