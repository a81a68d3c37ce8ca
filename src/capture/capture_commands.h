#pragma once
// The capture commands and the frame hand-over to the stream thread.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/frame_buffer.h"
#include "capture/input_target.h"
#include "util/clock.h"

namespace kestova {

// Points InputTarget at the monitor and makes sure a capture session runs for it.
void start_capture(FrameBuffer& frames, InputTarget& target, std::uint32_t monitor_id);
// The same, with the clock the session pauses on (tests pass a test clock).
void start_capture(FrameBuffer& frames, InputTarget& target, std::uint32_t monitor_id, Clock& clock);

// Ends the capture session: its thread stops at its next generation check,
// and until a new session stores a frame none can be taken (the old size
// stays for get_frame_metrics).
void end_capture_session(FrameBuffer& frames);

// [width, height] of the stored frame.
std::array<std::uint32_t, 2> get_frame_metrics(FrameBuffer& frames);

struct TakenFrame {
  std::uint64_t sequence = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Copies the latest frame of the current session into `buffer`; none before
// the session has stored one.
std::optional<TakenFrame> take_frame(FrameBuffer& frames, std::vector<std::uint8_t>& buffer);

// A reader's copy of the stored frame that remembers which stored frame it
// is, so that the next take copies only the rows stored since. The bytes
// are the reader's to read; it must not change them.
struct FrameCopy {
  std::vector<std::uint8_t> bytes;
  const void* record = nullptr;  // the FrameBuffer state the bytes came from
  std::uint64_t version = 0;     // FrameBufferState::version of those bytes
  // The rows the latest take_frame wrote (every row after a whole copy);
  // the other rows kept the bytes they had.
  std::vector<RowRange> copied;
};
// The same hand-over into a FrameCopy: afterwards `copy.bytes` equal the
// stored bytes exactly as with the plain form, but rows the copy already
// held unchanged are not copied again.
std::optional<TakenFrame> take_frame(FrameBuffer& frames, FrameCopy& copy);

}  // namespace kestova
