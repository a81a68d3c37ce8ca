// Monitor enumeration as the pages see it. Every call asks the display anew;
// only the enumeration itself can fail, every later read degrades.
#include "capture/monitors.h"

#include "platform/platform.h"

namespace kestova {

Json to_json(const MonitorInfo& m) {
  return Json{{"id", m.id},
              {"name", m.name},
              {"left", m.left},
              {"top", m.top},
              {"width", m.width},
              {"height", m.height},
              {"is_primary", m.is_primary}};
}

Json to_json(const VirtualDesktopMetrics& v) {
  return Json{{"left", v.left}, {"top", v.top}, {"width", v.width}, {"height", v.height}};
}

Result<std::vector<MonitorInfo>> get_monitors() {
  const std::shared_ptr<platform::Display> display = platform::services().display;
  if (!display) return platform::api_call_failed("no display service");
  auto handles = display->enumerate_monitors();
  if (!handles) return platform::api_call_failed(handles.error());

  std::optional<std::string> primary_name;
  if (auto primary = display->monitor_from_point(0, 0)) primary_name = display->friendly_name(*primary);

  std::vector<MonitorInfo> list;
  list.reserve(handles->size());
  for (std::size_t i = 0; i < handles->size(); ++i) {
    const platform::MonitorHandle h = (*handles)[i];
    MonitorInfo info;
    info.id = static_cast<std::uint32_t>(i);
    if (auto name = display->friendly_name(h)) {
      info.name = std::move(*name);  // an empty friendly name stays empty
    } else {
      info.name = "Monitor " + std::to_string(i + 1);
    }
    if (auto device = display->device_name(h)) {
      info.width = display->mode_width(*device).value_or(0);
      info.height = display->mode_height(*device).value_or(0);
      if (auto pos = display->mode_position(*device)) {
        info.left = pos->x;
        info.top = pos->y;
      }
    }
    info.is_primary = primary_name.has_value() && *primary_name == info.name;
    list.push_back(std::move(info));
  }
  return list;
}

TargetArea find_monitor_rect(std::uint32_t monitor_id) {
  auto monitors = get_monitors();
  if (!monitors) return std::nullopt;
  for (const MonitorInfo& m : *monitors) {
    if (m.id == monitor_id) {
      return MonitorRect{m.left, m.top, static_cast<std::int32_t>(m.width), static_cast<std::int32_t>(m.height)};
    }
  }
  return std::nullopt;
}

VirtualDesktopMetrics get_virtual_desktop_metrics() {
  const std::shared_ptr<platform::Display> display = platform::services().display;
  VirtualDesktopMetrics v;
  if (!display) return v;
  // Asked in this order: left, top, width, height.
  v.left = display->system_metric(platform::SM_XVIRTUALSCREEN);
  v.top = display->system_metric(platform::SM_YVIRTUALSCREEN);
  const std::int32_t w = display->system_metric(platform::SM_CXVIRTUALSCREEN);
  const std::int32_t h = display->system_metric(platform::SM_CYVIRTUALSCREEN);
  v.width = w >= 2 ? w : 1;
  v.height = h >= 2 ? h : 1;
  return v;
}

}  // namespace kestova
