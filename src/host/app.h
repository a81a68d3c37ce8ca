#pragma once
// The application handle that command bodies, the setup hook and the plugin
// callbacks receive: windows by label, events, managed state, the plugins'
// operations and the application's own operations.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/channel.h"
#include "host/state_registry.h"
#include "host/window.h"
#include "util/json.h"
#include "util/result.h"

namespace kestova::host {

using UrlList = std::vector<std::string>;
using DeepLinkHandler = std::function<void(const UrlList& urls)>;

class App {
 public:
  virtual ~App() = default;

  // Windows belong to the host; nullptr when no window has that label.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;

  // Events: to every page, or to the pages of one window.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Managed state registered at start-up.
  virtual StateRegistry& states() = 0;
  template <class T>
  T& state() {
    return states().get<T>();
  }

  // The application's version (the configuration's identity.version).
  virtual std::string package_version() = 0;

  // Ends this process and starts the executable again with the same
  // command-line arguments. Never returns.
  [[noreturn]] virtual void restart() = 0;

  // Opener plugin: hands a URL or a path to the system's default handler.
  virtual Status open_with_system(std::string_view path_or_url) = 0;

  // Deep-link plugin: the links the process was started with (an error, no
  // list, or the ordered list), and the handler of links opened while running.
  virtual Result<std::optional<UrlList>> deep_link_current() = 0;
  virtual void deep_link_on_open_url(DeepLinkHandler handler) = 0;

  // Turns a page's channel reference (a command argument) into a native
  // channel to the calling window's page; fails with the host's text for
  // values that are not a channel reference of that page.
  virtual Result<std::shared_ptr<FrameChannel>> channel_from_arg(const Json& value, std::string_view caller_label) = 0;
};

}  // namespace kestova::host
