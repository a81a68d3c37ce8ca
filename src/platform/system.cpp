/*
 * Wraps System::start_thread for the core, giving every refusal the same prefix.
 */
#include "platform/system.h"

#include <cstdlib>
#include <utility>

#include "util/error_line.h"

namespace kestova::platform {

Result<std::thread> spawn_joinable(System& system, std::function<void()> body) {
  Result<std::thread> started = system.start_thread(std::move(body));
  if (!started) return error("failed to spawn thread: " + started.error());
  return started;
}

void spawn_detached(System& system, std::function<void()> body) {
  Result<std::thread> started = spawn_joinable(system, std::move(body));
  if (!started) {
    write_error_line(started.error());
    // Nothing can receive a detached thread's failure, so the error line is written before the
    // process ends.
    std::abort();
  }
  started.value().detach();
}

}  // namespace kestova::platform
