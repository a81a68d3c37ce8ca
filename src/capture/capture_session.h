#pragma once
// The capture session: one thread per session that duplicates a monitor and
// stores each frame in FrameBuffer, and the two hand-over steps around it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "capture/frame_buffer.h"
#include "capture/monitors.h"  // kMonitorNotFound, its failure text
#include "platform/duplication.h"
#include "platform/platform.h"
#include "util/clock.h"
#include "util/result.h"

namespace kestova {

// Stores a frame when `generation` is the current, running session; drops it
// otherwise. Answers whether it was stored.
bool put_frame(FrameBuffer& frames, std::uint64_t generation, std::span<const std::uint8_t> bytes, std::uint32_t width,
               std::uint32_t height);

// What the caller knows of a frame against the one it stored before: when
// the record still holds the frame that the caller stored as version `base`
// (same size), only the rows in `changed` differ from it.
struct FrameDelta {
  std::uint64_t base = 0;  // 0: nothing known, the whole frame is copied
  std::span<const RowRange> changed;
};
// put_frame that copies only the changed rows when `delta` holds; answers
// the stored frame's version, 0 when the frame was dropped.
std::uint64_t put_frame(FrameBuffer& frames, std::uint64_t generation, std::span<const std::uint8_t> bytes,
                        std::uint32_t width, std::uint32_t height, const FrameDelta& delta);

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
