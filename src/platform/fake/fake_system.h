#pragma once
// Process services for tests and the harness: an executable path that a test
// chooses (or a failure to read it), and threads that really start (with the
// default stack) unless a test makes the start fail. Every thread asked for
// is recorded or counted.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace kestova::platform::fake {

struct ThreadRequest {
  std::size_t stack_bytes = 0;
  std::string name;
  bool operator==(const ThreadRequest&) const = default;
};

class FakeSystem : public System {
 public:
  // The path this fake reports until a test sets another.
  static constexpr const char* kDefaultExecutablePath = "/opt/kestova/kestova-agent";

  Result<std::string> current_executable_path() override;
  Status run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                  std::function<void()> body) override;
  Result<std::thread> start_thread(std::function<void()> body) override;

  // The answer of current_executable_path: a path, or an error text.
  void set_executable_path(Result<std::string> path);
  // Every later thread start fails with this text (the body does not run).
  void refuse_threads(std::string error_text);

  // Every thread asked for with a stack size, started or refused, in order.
  std::vector<ThreadRequest> threads();
  // How many threads start_thread was asked for, started or refused.
  std::size_t threads_asked();

 private:
  std::mutex mutex_;
  Result<std::string> path_ = std::string(kDefaultExecutablePath);
  std::optional<std::string> refusal_;
  std::vector<ThreadRequest> threads_;
  std::size_t asked_ = 0;
};

}  // namespace kestova::platform::fake
