#pragma once
// A clock for tests of the background threads, in virtual time.
//  - AutoAdvance: sleep_for moves virtual time on by the slept duration at
//    once (and yields), so timing rules run without real waiting.
//  - Manual: sleep_for blocks until the test moves time past the sleeper's
//    wake-up point with advance(); sleepers() tells how many wait.
#include <condition_variable>
#include <mutex>

#include "util/clock.h"

namespace kestova::testing {

class TestClock final : public Clock {
 public:
  enum class Mode { AutoAdvance, Manual };
  explicit TestClock(Mode mode = Mode::AutoAdvance) : mode_(mode) {}

  time_point now() override;
  void sleep_for(duration d) override;

  // Manual mode: moves virtual time on and wakes the sleepers that are due.
  void advance(duration d);
  // Manual mode: blocks (really) until at least n threads sleep.
  void wait_for_sleepers(int n);
  int sleepers();
  // Total virtual time slept by all threads.
  duration total_slept();

 private:
  Mode mode_;
  std::mutex mutex_;
  std::condition_variable changed_;
  time_point now_{};
  duration slept_{};
  int sleepers_ = 0;
};

}  // namespace kestova::testing
