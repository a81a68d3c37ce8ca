#pragma once
// Process-level services: the running executable's path and threads with a
// chosen stack size. A member of Services like display, duplication and
// input, so that the backend is chosen at run time with the others.
#include <cstddef>
#include <functional>
#include <string>

#include "util/result.h"

namespace kestova::platform {

class System {
 public:
  virtual ~System() = default;

  // Full path of the running executable as text (invalid parts as U+FFFD).
  virtual Result<std::string> current_executable_path() = 0;

  // Starts a thread with the given stack size and name and waits for it to
  // end. Fails with the system's error text when the thread cannot be
  // started; an exception of `body` is thrown again on the calling thread.
  virtual Status run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                          std::function<void()> body) = 0;
};

}  // namespace kestova::platform
