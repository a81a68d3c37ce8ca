#pragma once
// Mapping of normalised input positions (0..1 over the target) onto the
// absolute space of the virtual desktop and onto whole pixels.
#include <cstdint>

#include "capture/monitor_rect.h"

namespace kestova {

// A point of the normalised absolute space of the whole virtual desktop:
// 0 is its left or top edge, 65535 its right or bottom edge.
struct AbsolutePoint {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const AbsolutePoint&) const = default;
};

// Reads the virtual-screen metrics afresh on every call.
AbsolutePoint to_absolute_coords(double x, double y, const TargetArea& target);

// Whether the window at the point's pixel belongs to this process. The
// pixel for x = 1 is the first column right of the target (likewise y).
bool is_own_window_at(double x, double y, const TargetArea& target);

// Rounds half away from zero and converts to 32 bits, saturating at the
// bounds; NaN gives 0.
std::int32_t round_saturating(double value);

}  // namespace kestova
