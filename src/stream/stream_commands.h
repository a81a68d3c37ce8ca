#pragma once
// The commands that steer the stream thread.
#include <cstdint>
#include <memory>

#include "capture/frame_buffer.h"
#include "host/channel.h"
#include "platform/system.h"
#include "stream/stream_control.h"
#include "util/clock.h"

namespace kestova {

// Moves the generation on, so that every stream thread ends, and writes off
// the packets in flight. The congestion and key-frame flags stay as they are.
void end_streams(StreamControl& control);
// Takes no lock and allocates nothing.
void frame_ack(StreamControl& control, bool congested);
void request_keyframe(StreamControl& control);
// Starts a stream thread under a new generation, sending on `channel`. The
// thread and its encode helpers are started through `system`; the system
// refusing the stream thread is fatal.
void attach_frame_channel(FrameBuffer& frames, const SharedStreamControl& control,
                          std::shared_ptr<host::FrameChannel> channel, std::shared_ptr<platform::System> system);
// The same, with the stream thread waiting and reading time through `clock`,
// which must outlive the thread.
void attach_frame_channel(FrameBuffer& frames, const SharedStreamControl& control,
                          std::shared_ptr<host::FrameChannel> channel, std::shared_ptr<platform::System> system,
                          Clock& clock);

// The stream thread's body: the stream loop, and one line on standard error
// if anything was thrown out of it.
void stream_thread_main(FrameBuffer frames, SharedStreamControl control, std::shared_ptr<host::FrameChannel> channel,
                        std::uint64_t id, platform::System& system, Clock& clock) noexcept;

}  // namespace kestova
