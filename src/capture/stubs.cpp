// Placeholders until the capture subsystem lands; each is removed as its real
// definition is written.
#include "capture/capture_commands.h"
#include "capture/monitors.h"

namespace kestova {

Json to_json(const MonitorInfo& m) {
  return Json{{"id", m.id},       {"name", m.name},     {"left", m.left},          {"top", m.top},
              {"width", m.width}, {"height", m.height}, {"is_primary", m.is_primary}};
}
Json to_json(const VirtualDesktopMetrics& v) {
  return Json{{"left", v.left}, {"top", v.top}, {"width", v.width}, {"height", v.height}};
}
Result<std::vector<MonitorInfo>> get_monitors() { return error("capture is not built yet"); }
TargetArea find_monitor_rect(std::uint32_t) { return std::nullopt; }
VirtualDesktopMetrics get_virtual_desktop_metrics() { return {}; }
void start_capture(FrameBuffer&, InputTarget&, std::uint32_t) {}

}  // namespace kestova
