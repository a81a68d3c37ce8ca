#pragma once
// The agent as start-up assembles it, on the in-memory host: the real
// plugins, managed states, command handler and setup hook over the windows
// of the built-in configuration. Installs the fake services (a 1920 x 1080
// primary screen, process services with a chosen executable path) for the
// duration of a test.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/run.h"
#include "config/app_config.h"
#include "host/memory/memory_app.h"
#include "platform/fake/fake_display.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_system.h"
#include "platform/platform.h"

namespace kestova::testing {

class AgentFixture : public ::testing::Test {
 protected:
  AgentFixture() {
    platform::Services services = platform::fake::make_fake_services();
    builder_ = std::make_unique<host::Builder>(assemble_app(services));
    app_ = std::make_unique<host::memory::MemoryApp>(config::windows(), std::move(builder_->spec().states));
    app_->set_command_handler(builder_->spec().command_handler);
    for (const auto& plugin : builder_->spec().plugins) {
      if (const auto* single = std::get_if<host::SingleInstancePlugin>(&plugin)) {
        app_->set_second_instance_callback(single->on_second_instance);
      }
    }
    display_ = std::dynamic_pointer_cast<platform::fake::FakeDisplay>(services.display);
    system_ = std::dynamic_pointer_cast<platform::fake::FakeSystem>(services.system);
    platform::install(std::move(services));  // for the input and capture reads
    app_->clear_log();                       // the window creations are not part of any case
  }
  ~AgentFixture() override { platform::install({}); }

  host::memory::MemoryApp& app() { return *app_; }
  // The services registered by assemble_app, as the commands see them.
  const platform::Services& services() { return app_->state<platform::Services>(); }
  host::AppSpec& spec() { return builder_->spec(); }
  platform::fake::FakeDisplay& display() { return *display_; }
  platform::fake::FakeSystem& system() { return *system_; }

  Status run_setup() { return spec().setup(*app_); }

  // The operations recorded since the fixture was made, as "window op args"
  // lines with " !error" after failed ones.
  std::vector<std::string> ops() {
    std::vector<std::string> out;
    for (const auto& op : app_->operations()) {
      std::string line = op.window + " " + op.op + " " + op.args.dump();
      if (op.error) line += " !" + *op.error;
      out.push_back(line);
    }
    return out;
  }

 private:
  std::unique_ptr<host::Builder> builder_;
  std::unique_ptr<host::memory::MemoryApp> app_;
  std::shared_ptr<platform::fake::FakeDisplay> display_;
  std::shared_ptr<platform::fake::FakeSystem> system_;
};

}  // namespace kestova::testing
