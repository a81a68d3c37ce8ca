#pragma once
// A native-to-page binary channel, created by a page and handed to a command
// as an argument. Each message is one byte buffer, delivered once and in order.
#include <cstdint>
#include <span>

#include "util/result.h"

namespace kestova::host {

class FrameChannel {
 public:
  virtual ~FrameChannel() = default;
  // Safe to call from any thread. Fails once the page or the channel is gone.
  virtual Status send(std::span<const std::uint8_t> message) = 0;
};

}  // namespace kestova::host
