#pragma once
// The control block through which the commands steer the stream thread and
// the page's acknowledgements pace it. Four independent atomics, no lock.
#include <atomic>
#include <cstdint>
#include <memory>

namespace kestova {

struct StreamControl {
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::int64_t> in_flight{0};
  std::atomic<bool> congested{false};
  std::atomic<bool> keyframe_requested{false};
};

// Registered as managed state; stream threads keep further references.
using SharedStreamControl = std::shared_ptr<StreamControl>;

}  // namespace kestova
