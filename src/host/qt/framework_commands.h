#pragma once
// The host's own commands that pages call through the bridge
// ("plugin:event|listen", "plugin:window|title", …): one table of command
// name → handler, behind the page grant.
#include <string>

#include "host/command.h"
#include "util/json.h"

namespace kestova::host::qt {

class PageBridge;
class QtApp;

// Answers one call exactly once: a command this host does not have is
// refused as not found, one the page grant does not give the calling window
// as not allowed; any other runs its handler.
void answer_framework_call(QtApp& app, PageBridge& from, CallAnswer& answer, const std::string& command,
                           const Json& args);

}  // namespace kestova::host::qt
