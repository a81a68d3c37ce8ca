#pragma once
// A scriptable display for tests and the harness: monitors in a given order,
// each with its real geometry (used for monitor_from_point) and with every
// read able to fail on its own; an enumeration that can fail; system
// metrics that can be set one by one (unset ones follow the monitors).
// Thread-safe: the capture thread enumerates while a test changes the set.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"

namespace kestova::platform::fake {

struct FakeMonitor {
  // Real geometry on the virtual desktop.
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  std::string device = "\\\\.\\DISPLAY1";
  std::optional<std::string> friendly_name;  // none: cannot be read
  bool device_name_fails = false;
  bool width_fails = false;
  bool height_fails = false;
  bool position_fails = false;
};

class FakeDisplay : public Display {
 public:
  FakeDisplay() = default;
  explicit FakeDisplay(std::vector<FakeMonitor> monitors) : monitors_(std::move(monitors)) {}

  void set_monitors(std::vector<FakeMonitor> monitors);
  std::vector<FakeMonitor> monitors();
  // Makes enumerate_monitors fail with the text (none: succeed again).
  void set_enumeration_error(std::optional<std::string> text);
  void set_system_metric(int index, std::int32_t value);
  // The monitor a handle of the present layout names, if any.
  std::optional<FakeMonitor> monitor_for(MonitorHandle handle);
  // Handle of the monitor at a position of the present layout.
  static MonitorHandle handle_at(std::size_t index) { return MonitorHandle{index + 1}; }

  Result<std::vector<MonitorHandle>> enumerate_monitors() override;
  std::optional<MonitorHandle> monitor_from_point(std::int32_t x, std::int32_t y) override;
  std::optional<std::string> device_name(MonitorHandle monitor) override;
  std::optional<std::uint32_t> mode_width(const std::string& device) override;
  std::optional<std::uint32_t> mode_height(const std::string& device) override;
  std::optional<Position> mode_position(const std::string& device) override;
  std::optional<std::string> friendly_name(MonitorHandle monitor) override;
  std::int32_t system_metric(int index) override;

 private:
  const FakeMonitor* by_handle(MonitorHandle handle) const;
  const FakeMonitor* by_device(const std::string& device) const;

  std::mutex mutex_;
  std::vector<FakeMonitor> monitors_;
  std::optional<std::string> enumeration_error_;
  std::map<int, std::int32_t> metrics_;
};

}  // namespace kestova::platform::fake
