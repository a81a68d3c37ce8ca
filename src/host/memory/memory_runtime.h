#pragma once
// The in-memory host's runtime: what make_runtime() answers in executables
// that link the memory host (the command harness, the start-up tests). It
// sets up the plugins, creates the windows of the configuration, runs the
// setup hook and then hands the app to an event loop supplied by the driver.
#include <functional>
#include <string>
#include <vector>

#include "host/builder.h"
#include "host/memory/memory_app.h"

namespace kestova::host::memory {

struct RuntimeOptions {
  // The agent's command line after the program name; the deep-link plugin
  // takes its start links from it and a restart starts with it again.
  std::vector<std::string> args;
  std::string cwd;
  // The single-instance plugin finds an instance of the identifier running:
  // the arguments are handed over through `forward` and run ends with no
  // window created.
  bool another_instance_running = false;
  std::function<void(const std::vector<std::string>& args, const std::string& cwd)> forward;
  // Called before the windows of the configuration are created and the setup
  // hook runs (to attach observers).
  std::function<void(MemoryApp&)> on_created;
  // The event loop: runs until the application exits. Without one the
  // application exits as soon as it is set up.
  std::function<void(MemoryApp&)> event_loop;
  // Told the command line when the app restarts (the process then ends).
  std::function<void(const std::vector<std::string>&)> on_restart;
};

// Installs the options that the next make_runtime() uses.
void set_runtime_options(RuntimeOptions options);

class MemoryRuntime final : public Runtime {
 public:
  explicit MemoryRuntime(RuntimeOptions options) : options_(std::move(options)) {}
  Status run(AppSpec spec, Context context) override;

 private:
  RuntimeOptions options_;
};

}  // namespace kestova::host::memory
