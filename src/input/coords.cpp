#include "input/coords.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/platform.h"

namespace kestova {
namespace {

struct VirtualScreen {
  std::int32_t vx, vy, cx, cy;
};

// Asked in this order on every mapping and never cached: the desktop may
// change between two events. Without a display service every metric reads 0,
// as a failed system read does.
VirtualScreen read_virtual_screen() {
  const std::shared_ptr<platform::Display> display = platform::services().display;
  VirtualScreen s{};
  if (!display) return s;
  s.vx = display->system_metric(platform::SM_XVIRTUALSCREEN);
  s.vy = display->system_metric(platform::SM_YVIRTUALSCREEN);
  s.cx = display->system_metric(platform::SM_CXVIRTUALSCREEN);
  s.cy = display->system_metric(platform::SM_CYVIRTUALSCREEN);
  return s;
}

// std::clamp keeps NaN as NaN, which round_saturating then turns into 0.
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

double at_least_one(std::int32_t v) { return static_cast<double>(std::max(v, 1)); }

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int32_t round_saturating(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(r);
}

AbsolutePoint to_absolute_coords(double x, double y, const TargetArea& target) {
  const VirtualScreen s = read_virtual_screen();
  const double xc = clamp01(x);
  const double yc = clamp01(y);
  if (!target) return {round_saturating(xc * 65535.0), round_saturating(yc * 65535.0)};

  // The monitor pixel stays fractional so that neighbouring normalised
  // positions do not collapse onto one pixel before scaling.
  const double px = xc * at_least_one(target->width) + target->left;
  const double py = yc * at_least_one(target->height) + target->top;
  const double nx = clamp01((px - s.vx) / at_least_one(s.cx));
  const double ny = clamp01((py - s.vy) / at_least_one(s.cy));
  return {round_saturating(nx * 65535.0), round_saturating(ny * 65535.0)};
}

bool is_own_window_at(double x, double y, const TargetArea& target) {
  const VirtualScreen s = read_virtual_screen();
  const double xc = clamp01(x);
  const double yc = clamp01(y);
  std::int32_t px, py;
  if (target) {
    px = saturate(std::int64_t{target->left} + round_saturating(xc * at_least_one(target->width)));
    py = saturate(std::int64_t{target->top} + round_saturating(yc * at_least_one(target->height)));
  } else {
    px = saturate(std::int64_t{s.vx} + round_saturating(xc * at_least_one(s.cx)));
    py = saturate(std::int64_t{s.vy} + round_saturating(yc * at_least_one(s.cy)));
  }
  // Without an input service no window is found there.
  const std::shared_ptr<platform::Input> input = platform::services().input;
  if (!input) return false;
  auto window = input->window_from_point(px, py);
  if (!window) return false;
  return input->window_process_id(*window) == input->current_process_id();
}

}  // namespace kestova
