#pragma once
// The in-memory desktop host: windows from the configuration with their
// visible / minimized / focused / title / position / size state, events,
// channels, the opener and the deep-link start links, all recorded in order.
// Any window operation, emit, opener call or channel send can be made to fail
// with a given error text. Used by the unit tests and the command harness.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/version.h"
#include "host/app.h"
#include "host/channel_reference.h"
#include "host/command.h"
#include "host/context.h"
#include "host/plugins.h"
#include "host/state_registry.h"

namespace kestova::host::memory {

// One recorded operation. `window` is a window label; "*" for an event to
// every page and for the opener. Events have op "emit" and args [name,
// payload]; the opener has op "open_with_system" and args [path].
struct Operation {
  std::string window;
  std::string op;
  Json args = Json::array();
  std::optional<std::string> error;  // the failure it answered, if any
};

struct ChannelMessage {
  std::uint64_t channel = 0;
  std::string window;  // the page the channel belongs to
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> error;
};

// State of one window as the operations left it.
struct WindowState {
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool ignore_cursor_events = false;
  bool always_on_top = false;
  std::string title;
  PhysicalPosition position;
  PhysicalSize size;
  std::optional<Attention> attention;
};

// What a call answered, as the page would receive it.
struct CallResult {
  bool answered = false;
  bool ok = false;
  Json value;  // the answer, or the failure (a JSON string)
};

class Recorder;

class MemoryApp final : public App {
 public:
  MemoryApp(const std::vector<WindowConfig>& windows, StateRegistry states,
            std::string version = std::string(config::kVersion));
  ~MemoryApp() override;
  MemoryApp(const MemoryApp&) = delete;
  MemoryApp& operator=(const MemoryApp&) = delete;

  // App
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Status emit(std::string_view event, const Json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  StateRegistry& states() override { return states_; }
  std::string package_version() override { return version_; }
  [[noreturn]] void restart() override;
  Status open_with_system(std::string_view path_or_url) override;
  Result<std::optional<UrlList>> deep_link_current() override;
  void deep_link_on_open_url(DeepLinkHandler handler) override;
  Result<std::shared_ptr<FrameChannel>> channel_from_arg(const Json& value, std::string_view caller_label) override;

  // Drives the application like the host's plugins and pages would.
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  void set_second_instance_callback(SecondInstanceCallback cb) { second_instance_ = std::move(cb); }
  // A page's command call from window `from`; args nullptr is a raw-bytes
  // payload. Unknown names answer "Command NAME not found".
  CallResult call(std::string_view name, const Json* args, std::string_view from = "main");
  CallResult call(std::string_view name, const Json& args, std::string_view from = "main") {
    return call(name, &args, from);
  }
  // The page in window `from` made channel `id` (the real page tells its host
  // before it passes the channel as {"__kestovaChannel":ID}); refused past
  // the channels a page may hold open at once, as the real host refuses it.
  Status channel_created(std::string_view from, std::uint32_t id);
  // The page in window `from` closed channel `id`: it is forgotten, and what
  // its native ends send from then on succeeds and is not delivered.
  void channel_closed(std::string_view from, std::uint32_t id);
  // A second start of the agent with its raw arguments and working directory.
  void second_start(const std::vector<std::string>& args, const std::string& cwd);
  // A report of the deep-link plugin on links opened while running.
  void open_urls(const UrlList& urls);
  bool has_deep_link_handler() const { return static_cast<bool>(deep_link_handler_); }

  // Creates a window from its record (recorded as "create" with [url,
  // title, visible]).
  void create_window(const WindowConfig& config);

  // Test controls.
  void fail(std::string window, std::string op, std::string error);
  void fail_channel(std::uint64_t channel, std::string error);
  void set_start_links(Result<std::optional<UrlList>> links);
  void remove_window(std::string_view label);
  // Called with the command line before the process ends for a restart.
  void set_restart_handler(std::function<void(const std::vector<std::string>&)> handler, std::vector<std::string> args);

  // What happened, in order.
  std::vector<Operation> operations() const;
  std::vector<ChannelMessage> channel_messages() const;
  void clear_log();
  // Observers see each record as it is made (the channel one from the
  // sending thread); they must not call back into the app.
  void set_observer(std::function<void(const Operation&)> observer);
  void set_channel_observer(std::function<void(const ChannelMessage&)> observer);

  // A window's current state; nullptr when there is no such window.
  WindowState* window_state(std::string_view label);

 private:
  class MemoryWindow;

  std::shared_ptr<Recorder> recorder_;
  std::vector<std::shared_ptr<MemoryWindow>> windows_;
  std::map<std::string, PageChannels> page_channels_;  // by window label
  // The native ends opened on each page channel, by window label and id;
  // set when the page closes the channel.
  std::map<std::pair<std::string, std::uint32_t>, std::vector<std::weak_ptr<std::atomic<bool>>>> channel_ends_;
  StateRegistry states_;
  std::string version_;
  CommandHandler command_handler_;
  SecondInstanceCallback second_instance_;
  DeepLinkHandler deep_link_handler_;
  Result<std::optional<UrlList>> start_links_{std::optional<UrlList>{}};
  std::function<void(const std::vector<std::string>&)> restart_handler_;
  std::vector<std::string> restart_args_;
};

}  // namespace kestova::host::memory
