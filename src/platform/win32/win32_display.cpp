/*
 * Implements Display on Win32, with each MonitorHandle carrying the HMONITOR value as an integer
 * and converted back for each query. Device names come from GetMonitorInfoW and are turned into
 * UTF-8; the width, height and position are read afresh on every call from the device's current
 * display settings. A friendly name is found by asking the active display configuration for each
 * path's source name and taking the target name of the first path whose source matches the
 * monitor's GDI device name.
 */
#include "platform/win32/win32_display.h"

#include <windows.h>

#include <vector>

#include "platform/win32/win32_error.h"

namespace kestova::platform::win32 {
namespace {

HMONITOR to_hmonitor(MonitorHandle h) { return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(h.value)); }
MonitorHandle to_handle(HMONITOR m) { return MonitorHandle{reinterpret_cast<std::uintptr_t>(m)}; }

// Called once per monitor; returning TRUE keeps the enumeration going, and the list pointer
// arrives through the LPARAM.
BOOL CALLBACK collect(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<MonitorHandle>*>(list)->push_back(to_handle(monitor));
  return TRUE;
}

// Fails with nullopt when the handle is no longer a monitor.
std::optional<std::wstring> wide_device_name(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return std::wstring(info.szDevice);  // up to the terminating NUL
}

// Each mode query calls this anew, so the width, height and position can come from different
// moments if the settings change between calls.
std::optional<DEVMODEW> current_mode(const std::string& device) {
  const std::wstring name = to_wide(device);
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (!EnumDisplaySettingsW(name.c_str(), ENUM_CURRENT_SETTINGS, &mode)) return std::nullopt;
  return mode;
}

class Win32Display final : public Display {
 public:
  Result<std::vector<MonitorHandle>> enumerate_monitors() override {
    std::vector<MonitorHandle> list;
    // Monitors are collected in the order the system gives them; a failed enumeration becomes an
    // error with the last Windows error described.
    if (!EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&list))) {
      return error(describe_error(GetLastError()));
    }
    return list;
  }

  std::optional<MonitorHandle> monitor_from_point(std::int32_t x, std::int32_t y) override {
    // A point outside every monitor gives nullopt rather than the nearest monitor.
    HMONITOR m = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL);
    if (!m) return std::nullopt;
    return to_handle(m);
  }

  std::optional<std::string> device_name(MonitorHandle monitor) override {
    auto name = wide_device_name(to_hmonitor(monitor));
    if (!name) return std::nullopt;
    return to_utf8(name->c_str(), name->size());
  }

  std::optional<std::uint32_t> mode_width(const std::string& device) override {
    auto mode = current_mode(device);
    if (!mode) return std::nullopt;
    return mode->dmPelsWidth;
  }

  std::optional<std::uint32_t> mode_height(const std::string& device) override {
    auto mode = current_mode(device);
    if (!mode) return std::nullopt;
    return mode->dmPelsHeight;
  }

  std::optional<Position> mode_position(const std::string& device) override {
    auto mode = current_mode(device);
    if (!mode) return std::nullopt;
    return Position{mode->dmPosition.x, mode->dmPosition.y};
  }

  // The target name of the first active display path whose source is the
  // monitor's display device.
  std::optional<std::string> friendly_name(MonitorHandle monitor) override {
    auto device = wide_device_name(to_hmonitor(monitor));
    if (!device) return std::nullopt;
    UINT32 path_count = 0, mode_count = 0;
    // The sizes come first so the buffers below can hold every active path and mode.
    if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::vector<DISPLAYCONFIG_PATH_INFO> paths(path_count);
    std::vector<DISPLAYCONFIG_MODE_INFO> modes(mode_count);
    // The configuration can change between the two calls; a failure of either gives nullopt.
    if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count, modes.data(), nullptr) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The query may give fewer paths than the sizes allowed, so only those it filled are searched.
    paths.resize(path_count);
    for (const auto& path : paths) {
      DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
      source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
      source.header.size = sizeof source;
      source.header.adapterId = path.sourceInfo.adapterId;
      source.header.id = path.sourceInfo.id;
      // A path whose source cannot be described is skipped rather than ending the search.
      if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
      // Compares the monitor's GDI device name with the source's, both wide strings.
      if (*device != source.viewGdiDeviceName) continue;
      DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
      target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
      target.header.size = sizeof target;
      target.header.adapterId = path.targetInfo.adapterId;
      target.header.id = path.targetInfo.id;
      // A matching path whose target cannot be named is passed over, and the search goes on with
      // the next.
      if (DisplayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS) continue;
      return to_utf8(target.monitorFriendlyDeviceName);
    }
    return std::nullopt;
  }

  // The index and the answer are those of GetSystemMetrics, passed through unchanged.
  std::int32_t system_metric(int index) override { return GetSystemMetrics(index); }
};

}  // namespace

std::shared_ptr<Display> make_win32_display() { return std::make_shared<Win32Display>(); }

}  // namespace kestova::platform::win32
