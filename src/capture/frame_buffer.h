#pragma once
// The latest captured frame and the state of the capture session, shared by
// reference counting between the commands, the capture thread and the stream
// threads, and the steps that hand frames in and out. One mutex guards every
// field.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/duplication.h"  // RowRange
#include "util/mutex_protected.h"

namespace kestova {

inline constexpr std::uint32_t kNoMonitor = std::numeric_limits<std::uint32_t>::max();

struct FrameBufferState {
  std::vector<std::uint8_t> bytes;  // packed BGRX rows, width * height * 4 bytes
  std::uint64_t sequence = 0;       // frames stored by the current session
  std::uint64_t generation = 0;     // capture-session counter
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t monitor = kNoMonitor;
  bool running = false;
  // Which parts each stored frame changed, so that a hand-over copies only
  // those: every stored frame takes the next version (never reset), and each
  // row's blocks of kVersionBlock columns keep the version of the frame that
  // last wrote them (row by row, blocks left to right). Empty when that is
  // not known (then everything is copied).
  static constexpr std::uint32_t kVersionBlock = 64;
  std::uint64_t version = 0;
  std::vector<std::uint64_t> versions;
};

using RowRange = platform::RowRange;

using SharedFrameState = MutexProtected<FrameBufferState>;

// A handle; every copy reaches the same state.
struct FrameBuffer {
  std::shared_ptr<SharedFrameState> shared = std::make_shared<SharedFrameState>();
};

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
