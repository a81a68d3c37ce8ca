#include "host/memory/memory_runtime.h"

#include <cctype>
#include <variant>

namespace kestova::host {

namespace memory {
namespace {
RuntimeOptions& installed_options() {
  static RuntimeOptions options;
  return options;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}
}  // namespace

void set_runtime_options(RuntimeOptions options) { installed_options() = std::move(options); }

std::optional<UrlList> links_with_scheme(const std::vector<std::string>& args,
                                         const std::vector<std::string>& schemes) {
  UrlList links;
  for (const auto& arg : args) {
    const auto colon = arg.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view scheme(arg.data(), colon);
    for (const auto& s : schemes) {
      if (iequals(scheme, s)) {
        links.push_back(arg);
        break;
      }
    }
  }
  if (links.empty()) return std::nullopt;
  return links;
}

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
    app.set_start_links(links_with_scheme(options_.args, context.config.deep_link_schemes));
  }
  if (options_.on_created) options_.on_created(app);
  for (const auto& window : context.config.windows) app.create_window(window);
  if (spec.setup) {
    if (Status s = spec.setup(app); !s) {
      return error("failed to set up the application: " + s.error());
    }
  }
  if (options_.event_loop) options_.event_loop(app);
  return {};
}

}  // namespace memory

std::unique_ptr<Runtime> make_runtime() {
  return std::make_unique<memory::MemoryRuntime>(memory::installed_options());
}

}  // namespace kestova::host
