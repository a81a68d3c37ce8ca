#pragma once
// Waits in real time until a condition that another thread makes true holds.
// For the tests of background threads (capture sessions, stream threads) and
// of real systems (X server, Wine): polls every millisecond and answers false
// after a generous limit, so that a broken thread fails the test instead of
// hanging it. Tests of timing rules use TestClock instead.
#include <chrono>
#include <functional>
#include <thread>

namespace kestova::testing {

inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kestova::testing
