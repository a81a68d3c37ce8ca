#include "app/run.h"

#include <cstdlib>
#include <optional>

#include "app/dispatcher.h"
#include "app/join_ticket.h"
#include "app/ticket.h"
#include "capture/frame_buffer.h"
#include "capture/input_target.h"
#include "config/app_config.h"
#include "platform/platform.h"
#include "stream/stream_control.h"
#include "util/error_line.h"

namespace kestova {
namespace {

AssetSource& asset_source() {
  static AssetSource source;
  return source;
}

}  // namespace

void set_asset_source(AssetSource source) { asset_source() = std::move(source); }

void fatal_start_error(const std::string& message) {
  write_error_line(message);
  std::fflush(nullptr);
  std::_Exit(101);
}

host::Builder assemble_app(const platform::Services& services) {
  host::Builder builder;
  std::vector<host::Plugin> plugins;
  plugins.reserve(3);
  plugins.emplace_back(host::SingleInstancePlugin{on_second_instance});
  plugins.emplace_back(host::OpenerPlugin{true});
  plugins.emplace_back(host::DeepLinkPlugin{});
  for (auto& plugin : plugins) builder.plugin(std::move(plugin));
  builder.manage<JoinTicket>();
  builder.manage<FrameBuffer>();  // the shared inner state is made with the handle
  builder.manage<InputTarget>();  // the whole virtual desktop
  builder.manage<SharedStreamControl>(std::make_shared<StreamControl>());
  builder.manage<platform::Services>(services);  // the commands' view of the system
  builder.invoke_handler(invoke_handler);
  builder.setup(setup_app);
  return builder;
}

void check_state_registrations(const host::AppSpec& spec) {
  if (!spec.state_errors.empty()) fatal_start_error(spec.state_errors.front());
}

host::Context build_context_on_thread(const platform::Services& services) {
  std::optional<host::Context> context;
  std::string failure;
  const std::shared_ptr<platform::System>& system = services.system;
  if (!system) fatal_start_error("unable to create thread with 8MiB stack: no process services");
  Status started = system->run_on_thread_with_stack(kContextThreadStack, "generated-app-context", [&] {
    try {
      AssetMap assets;
      if (const auto& source = asset_source()) {
        Result<AssetMap> loaded = source();
        if (!loaded) {
          failure = loaded.error();
          return;
        }
        assets = std::move(loaded.value());
      }
      context = host::Context{config::builtin_config(), std::move(assets)};
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
  });
  if (!started) fatal_start_error("unable to create thread with 8MiB stack: " + started.error());
  if (!context) {
    // Ends at once, without further clean-up.
    write_error_line("the generated application context failed during creation: " + failure);
    std::_Exit(101);
  }
  return std::move(*context);
}

void run(const platform::Services& services) {
  host::Builder builder = assemble_app(services);
  check_state_registrations(builder.spec());
  host::Context context = build_context_on_thread(services);
  Status ran = host::make_runtime()->run(std::move(builder.spec()), std::move(context));
  if (!ran) fatal_start_error("error while running the application: " + ran.error());
  // Capture and stream threads are detached and may still be running. They
  // hold their own references to the platform services, but a normal exit
  // would still destroy the statics they use (the services installed for
  // the input and capture reads, the clock) under them. So the streams are
  // flushed and the process ends at once with 0, running no destructors.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace kestova
