#pragma once
// The body of a stream thread: paces the latest captured frames into frame
// packets on one frame channel while its stream is current.
#include <cstdint>
#include <memory>

#include "capture/frame_buffer.h"
#include "host/channel.h"
#include "platform/system.h"
#include "stream/stream_control.h"
#include "util/clock.h"

namespace kestova {

// Waits and reads time only through `clock`; starts its encode helpers
// through `system`. Returns when the stream stops
// being current, the capture stops or is not running 5 s after the start,
// or a send fails (which moves the generation on and so ends every stream).
void stream_loop(FrameBuffer frames, SharedStreamControl control, std::shared_ptr<host::FrameChannel> channel,
                 std::uint64_t id, platform::System& system, Clock& clock = real_clock());

}  // namespace kestova
