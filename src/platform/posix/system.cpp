// Placeholder until start-up lands.
#include "platform/system.h"

namespace kestova::platform {

Result<std::string> current_executable_path() { return error("not built yet"); }

Status run_on_thread_with_stack(std::size_t, const std::string&, std::function<void()> body) {
  body();
  return {};
}

}  // namespace kestova::platform
