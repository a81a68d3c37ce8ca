#pragma once
// A value reachable only under its lock: the lock cannot be forgotten, and
// it is held exactly as long as the callback runs.
#include <mutex>
#include <utility>

namespace kestova {

template <class T>
class MutexProtected {
 public:
  MutexProtected() = default;
  explicit MutexProtected(T value) : value_(std::move(value)) {}

  template <class F>
  decltype(auto) with_locked(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  // Copies the value out under the lock.
  T copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }

  // Replaces the value under the lock.
  void replace(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace kestova
