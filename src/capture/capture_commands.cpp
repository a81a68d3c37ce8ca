#include "capture/capture_commands.h"
#include "capture/capture_session.h"
#include "capture/monitors.h"

namespace kestova {

void start_capture(FrameBuffer& frames, InputTarget& target, std::uint32_t monitor_id) {
  start_capture(frames, target, monitor_id, real_clock());
}

void start_capture(FrameBuffer& frames, InputTarget& target, std::uint32_t monitor_id, Clock& clock) {
  // The enumeration runs before any lock; the InputTarget lock is released
  // before ensure_capture takes the FrameBuffer lock.
  TargetArea area = find_monitor_rect(monitor_id);
  target.area.replace(area);
  ensure_capture(frames, monitor_id, clock);
}

}  // namespace kestova
