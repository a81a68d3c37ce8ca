#pragma once
// start_capture: points the input at a monitor and starts its capture.
#include <cstdint>

#include "capture/frame_buffer.h"
#include "capture/input_target.h"
#include "util/clock.h"

namespace kestova {

// Points InputTarget at the monitor and makes sure a capture session runs for it.
void start_capture(FrameBuffer& frames, InputTarget& target, std::uint32_t monitor_id);
// The same, with the clock the session pauses on (tests pass a test clock).
void start_capture(FrameBuffer& frames, InputTarget& target, std::uint32_t monitor_id, Clock& clock);

}  // namespace kestova
