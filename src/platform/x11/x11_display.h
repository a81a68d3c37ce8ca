#pragma once
// Monitors of the X display through RandR 1.5: the enumeration is
// XRRGetMonitors' list (handle = position + 1 in it); the device name is the
// name of the monitor's output and the display mode and position are its
// CRTC's, or, for a monitor defined apart from the outputs' CRTCs (with
// `xrandr --setmonitor`), the monitor's own name and rectangle; the friendly
// name comes from the first output's EDID. One connection, used under a lock.
#include <memory>
#include <mutex>

#include "platform/display.h"
#include "util/result.h"

namespace kestova::platform::x11 {

class X11Display : public Display {
 public:
  // Connects to the display named by DISPLAY.
  static Result<std::shared_ptr<X11Display>> connect();
  ~X11Display() override;

  Result<std::vector<MonitorHandle>> enumerate_monitors() override;
  std::optional<MonitorHandle> monitor_from_point(std::int32_t x, std::int32_t y) override;
  std::optional<std::string> device_name(MonitorHandle monitor) override;
  std::optional<std::uint32_t> mode_width(const std::string& device) override;
  std::optional<std::uint32_t> mode_height(const std::string& device) override;
  std::optional<Position> mode_position(const std::string& device) override;
  std::optional<std::string> friendly_name(MonitorHandle monitor) override;
  std::int32_t system_metric(int index) override;

  struct Impl;

 private:
  explicit X11Display(std::unique_ptr<Impl> impl);
  std::mutex mutex_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestova::platform::x11
