#pragma once
// A monitor's rectangle in virtual-desktop pixels, and the area that input
// and the overlay are mapped to: one monitor, or the whole virtual desktop.
#include <cstdint>
#include <optional>

namespace kestova {

struct MonitorRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;   // may be 0 when the display mode could not be read
  std::int32_t height = 0;  // users take at least 1 wherever they scale or size
  bool operator==(const MonitorRect&) const = default;
};

// std::nullopt is the whole virtual desktop.
using TargetArea = std::optional<MonitorRect>;

}  // namespace kestova
