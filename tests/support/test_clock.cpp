/*
 * Implements TestClock with one mutex that guards virtual now, the total slept time and the
 * sleeper count, plus one condition variable notified on every change. Manual sleepers wake on
 * advance, and wait_for_sleepers sees each new sleeper.
 */
#include "support/test_clock.h"

#include <thread>

namespace kestova::testing {

Clock::time_point TestClock::now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void TestClock::sleep_for(duration d) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counted in both modes.
  slept_ += d;
  if (mode_ == Mode::AutoAdvance) {
    now_ += d;
    lock.unlock();
    std::this_thread::yield();
    return;
  }
  const time_point wake = now_ + d;
  ++sleepers_;
  changed_.notify_all();
  // The wake point is fixed before waiting, and each wake rechecks against it.
  changed_.wait(lock, [&] { return now_ >= wake; });
  --sleepers_;
  changed_.notify_all();
}

void TestClock::advance(duration d) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += d;
  changed_.notify_all();
}

void TestClock::wait_for_sleepers(int n) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return sleepers_ >= n; });
}

int TestClock::sleepers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleepers_;
}

Clock::duration TestClock::total_slept() {
  std::lock_guard<std::mutex> lock(mutex_);
  return slept_;
}

}  // namespace kestova::testing
