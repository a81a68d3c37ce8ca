#pragma once
// Monitors as the pages see them, lookup of one monitor's rectangle by id,
// and the virtual screen's bounding rectangle.
#include <cstdint>
#include <string>
#include <vector>

#include "capture/monitor_rect.h"
#include "util/json.h"
#include "util/result.h"

namespace kestova {

// The text of a monitor id that names no monitor (capture, overlay).
inline constexpr const char* kMonitorNotFound = "모니터를 찾을 수 없습니다.";

struct MonitorInfo {
  std::uint32_t id = 0;
  std::string name;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_primary = false;
};
Json to_json(const MonitorInfo& info);

struct VirtualDesktopMetrics {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 1;
  std::int32_t height = 1;
};
Json to_json(const VirtualDesktopMetrics& metrics);

Result<std::vector<MonitorInfo>> get_monitors();
TargetArea find_monitor_rect(std::uint32_t monitor_id);
VirtualDesktopMetrics get_virtual_desktop_metrics();

}  // namespace kestova
