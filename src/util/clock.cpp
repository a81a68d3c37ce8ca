/*
 * real_clock is one process-wide clock that reads std::chrono::steady_clock and blocks the calling
 * thread to sleep.
 */
#include "util/clock.h"

#include <thread>

namespace kestova {
namespace {

class RealClock final : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(duration d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace kestova
