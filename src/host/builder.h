#pragma once
// The application builder: plugins, managed state, command handler and setup
// hook, handed with the context to the host runtime that this executable
// links (Qt, or the in-memory host of the tests).
#include <functional>
#include <memory>
#include <vector>

#include "host/command.h"
#include "host/context.h"
#include "host/plugins.h"
#include "host/state_registry.h"
#include "util/result.h"

namespace kestova::host {

using SetupHook = std::function<Status(App& app)>;

struct AppSpec {
  std::vector<Plugin> plugins;
  StateRegistry states;
  std::vector<std::string> state_errors;  // second registrations; fatal at run
  CommandHandler command_handler;
  SetupHook setup;
};

class Builder {
 public:
  Builder& plugin(Plugin p) {
    spec_.plugins.push_back(std::move(p));
    return *this;
  }

  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    Status s = spec_.states.manage<T>(std::forward<Args>(args)...);
    if (!s) spec_.state_errors.push_back(s.error());
    return *this;
  }

  Builder& invoke_handler(CommandHandler handler) {
    spec_.command_handler = std::move(handler);
    return *this;
  }

  Builder& setup(SetupHook hook) {
    spec_.setup = std::move(hook);
    return *this;
  }

  AppSpec& spec() { return spec_; }

 private:
  AppSpec spec_;
};

// A host backend: sets up the plugins, creates the windows of the
// configuration, runs the setup hook and the event loop on the calling
// thread. Returns only on failure or at exit.
class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual Status run(AppSpec spec, Context context) = 0;
};

// Defined once per executable by the backend it links.
std::unique_ptr<Runtime> make_runtime();

}  // namespace kestova::host
