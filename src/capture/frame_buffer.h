#pragma once
// The latest captured frame and the state of the capture session, shared by
// reference counting between the commands, the capture thread and the stream
// threads. One mutex guards every field.
#include <cstdint>
#include <limits>
#include <memory>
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

}  // namespace kestova
