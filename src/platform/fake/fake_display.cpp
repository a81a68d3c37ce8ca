/*
 * Answers the Display calls from an in-memory monitor list, each public method under mutex_, while
 * the private lookups assume that lock is already held. A handle is a monitor's 1-based position
 * (handle_at), so after set_monitors it names whatever monitor now sits there. The mode reads find
 * their monitor by device name instead. Per-monitor flags make each read fail on its own.
 */
#include "platform/fake/fake_display.h"

#include <algorithm>
#include <limits>

namespace kestova::platform::fake {

void FakeDisplay::set_monitors(std::vector<FakeMonitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

std::vector<FakeMonitor> FakeDisplay::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

void FakeDisplay::set_enumeration_error(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  enumeration_error_ = std::move(text);
}

void FakeDisplay::set_system_metric(int index, std::int32_t value) {
  std::lock_guard lock(mutex_);
  metrics_[index] = value;
}

// Handle 0 and handles past the list give null; handle 1 is monitors_[0].
const FakeMonitor* FakeDisplay::by_handle(MonitorHandle handle) const {
  if (handle.value == 0 || handle.value > monitors_.size()) return nullptr;
  return &monitors_[handle.value - 1];
}

// The first monitor with this device name wins; a monitor whose device name fails is never found,
// so its mode reads fail too.
const FakeMonitor* FakeDisplay::by_device(const std::string& device) const {
  for (const auto& m : monitors_) {
    if (!m.device_name_fails && m.device == device) return &m;
  }
  return nullptr;
}

std::optional<FakeMonitor> FakeDisplay::monitor_for(MonitorHandle handle) {
  std::lock_guard lock(mutex_);
  const FakeMonitor* m = by_handle(handle);
  if (!m) return std::nullopt;
  return *m;
}

Result<std::vector<MonitorHandle>> FakeDisplay::enumerate_monitors() {
  std::lock_guard lock(mutex_);
  if (enumeration_error_) return error(*enumeration_error_);
  std::vector<MonitorHandle> handles;
  for (std::size_t i = 0; i < monitors_.size(); ++i) handles.push_back(handle_at(i));
  return handles;
}

// Rectangles are half-open and their edges are computed in 64 bits, since an int32 left plus a
// uint32 width can exceed int32. Where rectangles overlap, the first monitor in list order wins,
// and a monitor of width or height 0 contains no point.
std::optional<MonitorHandle> FakeDisplay::monitor_from_point(std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < monitors_.size(); ++i) {
    const auto& m = monitors_[i];
    const std::int64_t right = std::int64_t{m.left} + m.width;
    const std::int64_t bottom = std::int64_t{m.top} + m.height;
    if (x >= m.left && x < right && y >= m.top && y < bottom) return handle_at(i);
  }
  return std::nullopt;
}

std::optional<std::string> FakeDisplay::device_name(MonitorHandle monitor) {
  std::lock_guard lock(mutex_);
  const FakeMonitor* m = by_handle(monitor);
  if (!m || m->device_name_fails) return std::nullopt;
  return m->device;
}

std::optional<std::uint32_t> FakeDisplay::mode_width(const std::string& device) {
  std::lock_guard lock(mutex_);
  const FakeMonitor* m = by_device(device);
  if (!m || m->width_fails) return std::nullopt;
  return m->width;
}

std::optional<std::uint32_t> FakeDisplay::mode_height(const std::string& device) {
  std::lock_guard lock(mutex_);
  const FakeMonitor* m = by_device(device);
  if (!m || m->height_fails) return std::nullopt;
  return m->height;
}

std::optional<Display::Position> FakeDisplay::mode_position(const std::string& device) {
  std::lock_guard lock(mutex_);
  const FakeMonitor* m = by_device(device);
  if (!m || m->position_fails) return std::nullopt;
  return Position{m->left, m->top};
}

std::optional<std::string> FakeDisplay::friendly_name(MonitorHandle monitor) {
  std::lock_guard lock(mutex_);
  const FakeMonitor* m = by_handle(monitor);
  // A monitor whose device name fails also has no friendly name.
  if (!m || m->device_name_fails) return std::nullopt;
  return m->friendly_name;
}

std::int32_t FakeDisplay::system_metric(int index) {
  std::lock_guard lock(mutex_);
  // A metric set through set_system_metric always wins; with no monitors every unset metric is 0.
  if (auto it = metrics_.find(index); it != metrics_.end()) return it->second;
  if (monitors_.empty()) return 0;
  // Unset metrics follow the monitors' geometry, like the system's.
  std::int64_t left = std::numeric_limits<std::int32_t>::max(), top = left;
  std::int64_t right = std::numeric_limits<std::int32_t>::min(), bottom = right;
  for (const auto& m : monitors_) {
    left = std::min<std::int64_t>(left, m.left);
    top = std::min<std::int64_t>(top, m.top);
    right = std::max<std::int64_t>(right, std::int64_t{m.left} + m.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{m.top} + m.height);
  }
  // The primary is a monitor at the origin, the last one if several sit there; with none, the
  // screen-size metrics are 0.
  const FakeMonitor* primary = nullptr;
  for (const auto& m : monitors_) {
    if (m.left == 0 && m.top == 0) primary = &m;
  }
  // E.g. 1920x1080 at (0,0) and 1280x1024 at (-1280,0) give virtual x -1280, virtual width 3200,
  // virtual height 1080 and screen width 1920; other indices give 0.
  switch (index) {
    case SM_CXSCREEN: return primary ? static_cast<std::int32_t>(primary->width) : 0;
    case SM_CYSCREEN: return primary ? static_cast<std::int32_t>(primary->height) : 0;
    case SM_XVIRTUALSCREEN: return static_cast<std::int32_t>(left);
    case SM_YVIRTUALSCREEN: return static_cast<std::int32_t>(top);
    case SM_CXVIRTUALSCREEN: return static_cast<std::int32_t>(right - left);
    case SM_CYVIRTUALSCREEN: return static_cast<std::int32_t>(bottom - top);
    default: return 0;
  }
}

}  // namespace kestova::platform::fake
