#pragma once
// Display services, shaped after the Windows calls the monitor code makes:
// EnumDisplayMonitors, MonitorFromPoint, GetMonitorInfoW, EnumDisplaySettingsW,
// the display-configuration friendly name and GetSystemMetrics. A backend only
// translates calls; name fallbacks and primary detection live in the core.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace kestova::platform {

// An opaque monitor handle, valid until the display layout changes.
struct MonitorHandle {
  std::uint64_t value = 0;
  bool operator==(const MonitorHandle&) const = default;
};

// GetSystemMetrics indices used by the agent.
enum SystemMetric : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_XVIRTUALSCREEN = 76,
  SM_YVIRTUALSCREEN = 77,
  SM_CXVIRTUALSCREEN = 78,
  SM_CYVIRTUALSCREEN = 79,
};

class Display {
 public:
  virtual ~Display() = default;

  // Monitors in the system's enumeration order; on failure the system's
  // description of the error ("message (0x...)").
  virtual Result<std::vector<MonitorHandle>> enumerate_monitors() = 0;
  // The monitor containing the point, or none (MONITOR_DEFAULTTONULL).
  virtual std::optional<MonitorHandle> monitor_from_point(std::int32_t x, std::int32_t y) = 0;
  // The display device name (GetMonitorInfoW's szDevice), or none.
  virtual std::optional<std::string> device_name(MonitorHandle monitor) = 0;
  // Fields of the device's current display mode, each read on its own.
  virtual std::optional<std::uint32_t> mode_width(const std::string& device) = 0;
  virtual std::optional<std::uint32_t> mode_height(const std::string& device) = 0;
  struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
  };
  virtual std::optional<Position> mode_position(const std::string& device) = 0;
  // The monitor's friendly name through the display configuration, or none.
  virtual std::optional<std::string> friendly_name(MonitorHandle monitor) = 0;
  // GetSystemMetrics.
  virtual std::int32_t system_metric(int index) = 0;
};

}  // namespace kestova::platform
