#pragma once
// Assembles the desktop application and hands it to the host: plugins,
// managed state, command handler, setup hook, context. Does not return once
// the event loop runs; start-up failures end the process with exit code 101.
#include <functional>
#include <map>
#include <string>

#include "host/builder.h"
#include "host/context.h"
#include "platform/platform.h"
#include "util/result.h"

namespace kestova {

[[noreturn]] void run(const platform::Services& services);

// The application as run() assembles it before the context is built: the
// single-instance, opener and deep-link plugins; JoinTicket, FrameBuffer,
// InputTarget, StreamControl (as SharedStreamControl) and a copy of
// `services` (as platform::Services); invoke_handler; setup_app.
host::Builder assemble_app(const platform::Services& services);

// Where the embedded page assets come from. The desktop executable installs
// its embedded table before calling run(); without a source the context has
// no assets (the command harness). A source that fails (or throws) is a
// failure of building the context: run() writes one line to standard error
// and ends the process at once with exit code 101.
using AssetMap = std::map<std::string, host::Asset>;
using AssetSource = std::function<Result<AssetMap>()>;
void set_asset_source(AssetSource source);

// Builds the context (configuration and assets) on a thread with an 8 MiB
// stack. Exits 101 on the failures named above.
host::Context build_context_on_thread(const platform::Services& services);

// Writes the message as one line to standard error and exits with 101.
[[noreturn]] void fatal_start_error(const std::string& message);

// Ends start-up with 101 when a managed type was registered twice.
void check_state_registrations(const host::AppSpec& spec);

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

}  // namespace kestova
