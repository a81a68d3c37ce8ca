#include "host/memory/memory_runtime.h"

#include <exception>
#include <variant>

#include "host/command_line.h"
#include "util/error_line.h"

namespace kestova::host {

namespace memory {
namespace {
RuntimeOptions& installed_options() {
  static RuntimeOptions options;
  return options;
}
}  // namespace

void set_runtime_options(RuntimeOptions options) { installed_options() = std::move(options); }

Status MemoryRuntime::run(AppSpec spec, Context context) {
  if (!spec.state_errors.empty()) return error(spec.state_errors.front());

  // Plugins in the order added. The single-instance plugin comes first: with
  // another instance running, the arguments go there and this start ends
  // before any window exists.
  SecondInstanceCallback on_second_instance;
  bool deep_link = false;
  for (auto& plugin : spec.plugins) {
    if (auto* single = std::get_if<SingleInstancePlugin>(&plugin)) {
      if (options_.another_instance_running) {
        if (options_.forward) options_.forward(options_.args, options_.cwd);
        return {};
      }
      on_second_instance = single->on_second_instance;
    } else if (std::holds_alternative<DeepLinkPlugin>(plugin)) {
      deep_link = true;
    }
  }

  MemoryApp app({}, std::move(spec.states), context.config.identity.version);
  app.set_command_handler(std::move(spec.command_handler));
  app.set_second_instance_callback(std::move(on_second_instance));
  app.set_restart_handler(options_.on_restart, options_.args);
  if (deep_link) {
    app.set_start_links(start_links(options_.args, context.config.deep_link_schemes));
  }
  if (options_.on_created) options_.on_created(app);
  for (const auto& window : context.config.windows) app.create_window(window);
  if (spec.setup) {
    // A hook that throws fails as one that answers an error.
    Status s;
    try {
      s = spec.setup(app);
    } catch (...) {
      s = error(describe_exception(std::current_exception()));
    }
    if (!s) return error("failed to set up the application: " + s.error());
  }
  if (options_.event_loop) options_.event_loop(app);
  return {};
}

}  // namespace memory

std::unique_ptr<Runtime> make_runtime() { return std::make_unique<memory::MemoryRuntime>(memory::installed_options()); }

}  // namespace kestova::host
