/*
 * Stands in for process services behind one mutex: each thread request is recorded before the
 * refusal is checked, so refused requests are recorded too, and bodies really run on new threads.
 */
#include "platform/fake/fake_system.h"

#include <exception>
#include <system_error>
#include <thread>

namespace kestova::platform::fake {

Result<std::string> FakeSystem::current_executable_path() {
  std::lock_guard lock(mutex_);
  return path_;
}

Status FakeSystem::run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                            std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    threads_.push_back({stack_bytes, name});
    if (refusal_) return error(*refusal_);
  }
  // A thread of its own, as the real services give: what the body keeps
  // per thread stays apart from the caller's.
  std::exception_ptr failure;
  // The lambda captures failure by reference; joining before it is read ensures the body's write
  // has finished.
  std::thread thread([&] {
    try {
      body();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  thread.join();
  // Rethrowing here gives the interface's behaviour; an exception left to escape the thread would
  // end the process instead.
  if (failure) std::rethrow_exception(failure);
  return {};
}

Result<std::thread> FakeSystem::start_thread(std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    ++asked_;
    if (refusal_) return error(*refusal_);
  }
  try {
    // A std::system_error from std::thread's constructor becomes an error result, as the real
    // services give.
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return error(e.what());
  }
}

void FakeSystem::set_executable_path(Result<std::string> path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

void FakeSystem::refuse_threads(std::string error_text) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(error_text);
}

std::vector<ThreadRequest> FakeSystem::threads() {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t FakeSystem::threads_asked() {
  std::lock_guard lock(mutex_);
  return asked_;
}

}  // namespace kestova::platform::fake
