// Every command through the real dispatcher, on the in-memory host with the
// fake platform, as a page would call it: the first byte of the input picks
// the command, the rest is the JSON text of its arguments (text that is not
// JSON goes as a raw-bytes payload). Every call must be answered, with a
// value or a failure text, and nothing may throw. restart_app is left out:
// it ends the process by design.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <variant>

#include "app/dispatcher.h"
#include "app/run.h"
#include "capture/capture_session.h"
#include "config/app_config.h"
#include "host/memory/memory_app.h"
#include "platform/fake/fake_display.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_system.h"
#include "platform/platform.h"
#include "support/check.h"

namespace {

using namespace kestova;

struct Agent {
  std::unique_ptr<host::Builder> builder;
  std::unique_ptr<host::memory::MemoryApp> app;

  Agent() {
    // No capture library: a capture session ends at once with its error
    // line instead of running threads across inputs.
    platform::fake::FakeMonitor monitor;
    monitor.friendly_name = "Fake Monitor";
    const platform::Services services{
        std::make_shared<platform::fake::FakeDisplay>(std::vector<platform::fake::FakeMonitor>{monitor}), nullptr,
        std::make_shared<platform::fake::FakeInput>(), std::make_shared<platform::fake::FakeSystem>()};
    builder = std::make_unique<host::Builder>(assemble_app(services));
    app = std::make_unique<host::memory::MemoryApp>(config::windows(), std::move(builder->spec().states));
    app->set_command_handler(builder->spec().command_handler);
    platform::install(services);  // for the input and capture reads
  }
};

Agent& agent() {
  static Agent* a = new Agent();  // lives for the whole run
  return *a;
}

}  // namespace

// The capture sessions' error lines go to standard error: run with
// -close_fd_mask=2 (libFuzzer keeps its own copy for its reports).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  agent();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& names = command_names();
  const std::string_view name = names[data[0] % names.size()];
  if (name == "restart_app") return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);

  auto& app = *agent().app;
  const host::memory::CallResult result = args.is_discarded() ? app.call(name, nullptr) : app.call(name, args);
  KESTOVA_FUZZ_CHECK(result.answered);
  KESTOVA_FUZZ_CHECK(result.ok || result.value.is_string());

  // Back to a quiet agent: threads a call started end, and the logs do not
  // grow from one input to the next.
  KESTOVA_FUZZ_CHECK(app.call("stop_stream", Json::object()).ok);
  while (capture_threads_alive() > 0) std::this_thread::yield();
  app.clear_log();
  return 0;
}
