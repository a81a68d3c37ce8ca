// The hand-over of frames between the capture thread and the stream threads.
// Both directions copy under the FrameBuffer lock; the stored bytes keep
// their storage from frame to frame.
#include <algorithm>

#include "capture/capture_commands.h"
#include "capture/capture_session.h"

namespace kestova {

bool put_frame(FrameBuffer& frames, std::uint64_t generation, std::span<const std::uint8_t> bytes, std::uint32_t width,
               std::uint32_t height) {
  return frames.shared->with_locked([&](FrameBufferState& s) {
    if (s.generation != generation || !s.running) return false;
    s.bytes.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), s.bytes.begin());
    s.width = width;
    s.height = height;
    ++s.sequence;
    return true;
  });
}

std::optional<TakenFrame> take_frame(FrameBuffer& frames, std::vector<std::uint8_t>& buffer) {
  return frames.shared->with_locked([&](FrameBufferState& s) -> std::optional<TakenFrame> {
    if (s.sequence == 0 || s.bytes.empty()) return std::nullopt;
    buffer.resize(s.bytes.size());
    std::copy(s.bytes.begin(), s.bytes.end(), buffer.begin());
    return TakenFrame{s.sequence, s.width, s.height};
  });
}

void end_capture_session(FrameBuffer& frames) {
  frames.shared->with_locked([](FrameBufferState& s) {
    s.running = false;
    ++s.generation;
    s.sequence = 0;
    s.monitor = kNoMonitor;
  });
}

std::array<std::uint32_t, 2> get_frame_metrics(FrameBuffer& frames) {
  return frames.shared->with_locked([](FrameBufferState& s) {
    return std::array<std::uint32_t, 2>{s.width, s.height};
  });
}

}  // namespace kestova
