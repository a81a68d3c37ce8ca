#pragma once
// The application handle of the Qt host: windows by label, events, managed
// state, the plugins' operations, and the page bridge's dispatch of command
// calls (agent commands to the command handler, the host's own commands
// through the page grant).
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/builder.h"
#include "host/qt/qt_window.h"

class QWebEngineProfile;
class QWebEngineUrlRequestJob;

namespace kestova::host::qt {

class QtApp final : public App {
 public:
  QtApp(AppSpec& spec, const Config& config, std::vector<std::string> args);
  ~QtApp() override;

  // Creates the windows of the configuration in order and loads their pages:
  // those shown at start first, the hidden ones once the first has loaded.
  void create_windows(QWebEngineProfile* profile, const QUrl& base, bool opener_links);
  void destroy_windows();
  void set_restart(std::function<void()> restart) { restart_ = std::move(restart); }

  // App
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Status emit(std::string_view event, const Json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  StateRegistry& states() override { return spec_.states; }
  std::string package_version() override { return config_.identity.version; }
  [[noreturn]] void restart() override;
  Status open_with_system(std::string_view path_or_url) override;
  Result<std::optional<UrlList>> deep_link_current() override;
  void deep_link_on_open_url(DeepLinkHandler handler) override { deep_link_handler_ = std::move(handler); }
  Result<std::shared_ptr<FrameChannel>> channel_from_arg(const Json& value, std::string_view caller_label) override;

  // Links opened while running, for platforms that deliver them to the
  // running process.
  void deliver_open_urls(const UrlList& urls);

  // Hands a pull to the page with that pull token; false for none.
  bool pull(const std::string& token, bool wait, QWebEngineUrlRequestJob* job);

  void handle_call(PageBridge& from, std::uint64_t id, const std::string& command, const Json& args);

  // For the host's own commands (framework_commands.h).
  const Config& config() const { return config_; }
  // The live window with that label, or nullptr.
  std::shared_ptr<QtWindow> window(std::string_view label) const;
  // Opens the URL with the system when the opener's scope allows it.
  Status open_url_in_scope(const std::string& url);

 private:
  AppSpec& spec_;
  const Config& config_;
  std::vector<std::string> args_;  // the raw command line, program first
  std::vector<std::shared_ptr<QtWindow>> windows_;
  DeepLinkHandler deep_link_handler_;
  std::function<void()> restart_;
};

}  // namespace kestova::host::qt
