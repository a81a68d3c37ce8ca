/*
 * Steers stream threads through the shared control block. A thread runs while the generation
 * equals the id it started with, so moving the generation on ends it. attach_frame_channel moves
 * it on and uses the new value as the new thread's id. frame_ack counts the packets in flight down
 * and records congestion.
 */
#include "stream/stream_commands.h"

#include <optional>
#include <utility>

#include "stream/stream_loop.h"
#include "util/error_line.h"

namespace kestova {

void end_streams(StreamControl& control) {
  control.generation.fetch_add(1);
  control.in_flight.exchange(0);
}

void frame_ack(StreamControl& control, bool congested) {
  control.congested.exchange(congested);
  // An acknowledgement that arrives after the count was written off would make it negative (0 - 1
  // = -1), so it is set back to 0.
  if (control.in_flight.fetch_sub(1) - 1 <= 0) control.in_flight.store(0);
}

void request_keyframe(StreamControl& control) { control.keyframe_requested.exchange(true); }

void stream_thread_main(FrameBuffer frames, SharedStreamControl control, std::shared_ptr<host::FrameChannel> channel,
                        std::uint64_t id, platform::System& system, Clock& clock) noexcept {
  // Nothing may escape the thread entry; a stream that cannot go on ends
  // with one line.
  guarded("stream thread",
          [&] { stream_loop(std::move(frames), std::move(control), std::move(channel), id, system, clock); });
}

void attach_frame_channel(FrameBuffer& frames, const SharedStreamControl& control,
                          std::shared_ptr<host::FrameChannel> channel, std::shared_ptr<platform::System> system,
                          Clock& clock) {
  // Any older thread now sees a mismatching id and returns. The new stream starts with nothing in
  // flight and with a key frame requested.
  const std::uint64_t id = control->generation.fetch_add(1) + 1;
  control->in_flight.exchange(0);
  control->congested.exchange(false);
  control->keyframe_requested.exchange(true);

  FrameBuffer frames_ref = frames;
  SharedStreamControl control_ref = control;
  platform::System& starter = *system;
  // The thread keeps the services it starts its helpers through.
  platform::spawn_detached(starter, [frames_ref = std::move(frames_ref), control_ref = std::move(control_ref),
                                     channel = std::move(channel), system = std::move(system), id, &clock]() mutable {
    stream_thread_main(std::move(frames_ref), std::move(control_ref), std::move(channel), id, *system, clock);
  });
}

void attach_frame_channel(FrameBuffer& frames, const SharedStreamControl& control,
                          std::shared_ptr<host::FrameChannel> channel, std::shared_ptr<platform::System> system) {
  attach_frame_channel(frames, control, std::move(channel), std::move(system), real_clock());
}

}  // namespace kestova
