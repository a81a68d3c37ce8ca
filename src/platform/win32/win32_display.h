#pragma once
// Monitors through EnumDisplayMonitors, MonitorFromPoint, GetMonitorInfoW,
// EnumDisplaySettingsW, the display configuration's target names and
// GetSystemMetrics. A handle is the HMONITOR.
#include <memory>

#include "platform/display.h"

namespace kestova::platform::win32 {

std::shared_ptr<Display> make_win32_display();

}  // namespace kestova::platform::win32
