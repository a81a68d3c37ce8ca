#pragma once
// The capture session: one thread per session that duplicates a monitor and
// stores each frame in FrameBuffer.
#include <cstdint>
#include <memory>
#include <string>

#include "capture/frame_buffer.h"
#include "capture/monitors.h"  // kMonitorNotFound, its failure text
#include "platform/duplication.h"
#include "platform/platform.h"
#include "util/clock.h"
#include "util/result.h"

namespace kestova {

// Starts a session for the monitor unless one runs for it.
void ensure_capture(FrameBuffer& frames, std::uint32_t monitor_id, Clock& clock = real_clock());

// A duplication of the monitor at position `monitor_id` of the enumeration.
Result<std::unique_ptr<platform::DuplicationSession>> open_duplication(const platform::Services& platform,
                                                                       std::uint32_t monitor_id);

// The session's loop; success when it was stopped or superseded.
Status run_capture_session(FrameBuffer& frames, const platform::Services& platform, std::uint32_t monitor_id,
                           std::uint64_t generation, Clock& clock);

// The capture thread's body: runs the session, reports its failure and
// clears FrameBuffer.running when the session is still the current one.
void capture_thread_main(FrameBuffer frames, platform::Services platform, std::uint32_t monitor_id,
                         std::uint64_t generation, Clock& clock);

// Number of capture threads that have not finished yet (for orderly teardown).
int capture_threads_alive();

}  // namespace kestova
