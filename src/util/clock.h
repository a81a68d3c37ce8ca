#pragma once
// The time seam of the background threads. The capture session and the
// stream loop sleep and read time only through a Clock, so tests can run
// their timing rules on a test clock without real waiting.
#include <chrono>

namespace kestova {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(duration d) = 0;
};

// The process's real steady clock.
Clock& real_clock();

}  // namespace kestova
