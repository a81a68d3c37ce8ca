#pragma once
#include <string>

#include "platform/system.h"

// Ratios measured inside the real encoding pass (FrameEncoder::encode), with
// the encoder's own TurboJPEG calls timed where they happen.

namespace kestova::bench {

// (b) key frames of flat, text-like and photo-like content at 1280 x 720,
// 1920 x 1080 and 3840 x 2160; (c) one changed tile inside full 1080p and 4K
// frames. Each figure is the median of `rounds` passes. `part` "key" or
// "tile" runs only that part; empty runs both.
void in_pass_ratios(int rounds, const std::string& part);

// The services the benchmarks' encoders start their helper threads through
// (real threads, with the default stack).
platform::System& bench_system();

}  // namespace kestova::bench
