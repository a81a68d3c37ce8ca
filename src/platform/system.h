#pragma once
// Process-level services: the running executable's path and threads. A
// member of Services like display, duplication and input, so that the backend
// is chosen at run time with the others.
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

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

  // Starts `body` on a new thread with the default stack size and hands the
  // thread over. Fails with the system's error text when the system cannot
  // start one; the body then never runs. The body must not throw.
  virtual Result<std::thread> start_thread(std::function<void()> body) = 0;
};

// The core's two ways of starting a thread, with one text for a refusal:
// "failed to spawn thread: " and the system's error.

// A thread the caller joins. A refusal is answered with that text.
Result<std::thread> spawn_joinable(System& system, std::function<void()> body);

// A detached thread, which ends by itself. A refusal is fatal: the text is
// written as one line and the process ends.
void spawn_detached(System& system, std::function<void()> body);

}  // namespace kestova::platform
