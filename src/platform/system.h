#pragma once
// Process-level services.
#include <cstddef>
#include <functional>
#include <string>

#include "util/result.h"

namespace kestova::platform {

// Full path of the running executable as text (invalid parts as U+FFFD).
Result<std::string> current_executable_path();

// Starts a thread with the given stack size and waits for it to end.
// Fails with the system's error text when the thread cannot be started.
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                std::function<void()> body);

}  // namespace kestova::platform
