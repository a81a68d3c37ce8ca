#include "host/qt/qt_app.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <exception>

#include "host/command_line.h"
#include "host/qt/opener_scope.h"
#include "util/error_line.h"

namespace kestova::host::qt {
namespace {

// The host's commands that exist but that the page grant may leave out.
const char* const kWithheld[] = {
    "plugin:window|show",          "plugin:window|hide",           "plugin:window|close",
    "plugin:window|destroy",       "plugin:window|set_position",   "plugin:window|set_size",
    "plugin:window|set_title",     "plugin:window|set_focus",      "plugin:window|unminimize",
    "plugin:window|minimize",      "plugin:window|maximize",       "plugin:window|set_always_on_top",
    "plugin:window|set_ignore_cursor_events", "plugin:webview|create_webview_window",
    "plugin:webview|create_webview", "plugin:deep-link|get_current", "plugin:deep-link|register",
    "plugin:deep-link|unregister", "plugin:deep-link|is_registered", "plugin:app|restart",
    "plugin:app|exit",
};

class BridgeAnswer final : public CallAnswer {
 public:
  BridgeAnswer(PageBridge& bridge, std::uint64_t id) : bridge_(&bridge), id_(id) {}
  void resolve(const Json& value) override { finish(true, value); }
  void reject(const Json& failure) override { finish(false, failure); }

 private:
  void finish(bool ok, const Json& value) {
    if (done_) return;
    done_ = true;
    if (bridge_) bridge_->answer(id_, ok, value);
  }
  QPointer<PageBridge> bridge_;
  std::uint64_t id_;
  bool done_ = false;
};

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string string_arg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return {};
  return args[key].get<std::string>();
}

}  // namespace

QtApp::QtApp(AppSpec& spec, const Config& config, std::vector<std::string> args)
    : spec_(spec), config_(config), args_(std::move(args)) {}

QtApp::~QtApp() { destroy_windows(); }

void QtApp::create_windows(QWebEngineProfile* profile, const QUrl& base, bool opener_links) {
  for (const auto& record : config_.windows) {
    QtWindow::Hooks hooks;
    hooks.on_call = [this](PageBridge& from, std::uint64_t id, const std::string& command, const Json& args) {
      handle_call(from, id, command, args);
    };
    if (opener_links) {
      hooks.opener = [this](const QUrl& url) { (void)open_with_system(url.toString().toStdString()); };
    }
    // Closing the main window ends the application once its page is down.
    if (record.label == "main") hooks.closed = [] { QCoreApplication::quit(); };
    windows_.push_back(std::make_shared<QtWindow>(record, profile, std::move(hooks)));
  }
  for (auto& w : windows_) w->start(base);
}

void QtApp::destroy_windows() { windows_.clear(); }

std::shared_ptr<QtWindow> QtApp::find(std::string_view label) const {
  for (const auto& w : windows_) {
    if (w->label() == label && w->alive()) return w;
  }
  return nullptr;
}

std::shared_ptr<Window> QtApp::get_window(std::string_view label) { return find(label); }

Status QtApp::emit(std::string_view event, const Json& payload) {
  const std::string name(event);
  for (const auto& w : windows_) {
    if (w->alive() && w->bridge()->listens(name)) w->bridge()->event(name, payload);
  }
  return {};
}

Status QtApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  auto w = find(label);
  if (!w) return error("no window labelled \"" + std::string(label) + "\"");
  const std::string name(event);
  if (w->bridge()->listens(name)) w->bridge()->event(name, payload);
  return {};
}

void QtApp::restart() {
  if (restart_) restart_();
  std::_Exit(0);
}

Status QtApp::open_with_system(std::string_view path_or_url) {
  const QString text = QString::fromUtf8(path_or_url.data(), static_cast<qsizetype>(path_or_url.size()));
  QUrl url;
  if (QFileInfo::exists(text)) {
    url = QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
  } else {
    url = QUrl(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return error("\"" + text.toStdString() + "\" is neither a URL nor an existing path");
  }
  if (!QDesktopServices::openUrl(url)) return error("no handler of the system could open \"" + text.toStdString() + "\"");
  return {};
}

Result<std::optional<UrlList>> QtApp::deep_link_current() {
  if (args_.empty()) return std::optional<UrlList>();
  return start_links(std::vector<std::string>(args_.begin() + 1, args_.end()), config_.deep_link_schemes);
}

void QtApp::deliver_open_urls(const UrlList& urls) {
  if (deep_link_handler_) deep_link_handler_(urls);
}

Result<std::shared_ptr<FrameChannel>> QtApp::channel_from_arg(const Json& value, std::string_view caller_label) {
  auto w = find(caller_label);
  if (!w) return error("no window labelled \"" + std::string(caller_label) + "\"");
  return w->hub()->open(value);
}

std::optional<std::vector<std::uint8_t>> QtApp::pull(const std::string& token) {
  for (const auto& w : windows_) {
    if (w->alive() && !token.empty() && w->bridge()->token().toStdString() == token) return w->hub()->take_batch();
  }
  return std::nullopt;
}

void QtApp::handle_call(PageBridge& from, std::uint64_t id, const std::string& command, const Json& args) {
  BridgeAnswer answer(from, id);
  auto caller = find(from.label_utf8());
  // The bridge serves the application's own pages only.
  if (!caller || !is_own_origin(caller->view()->page()->url())) {
    answer.reject("commands are open only to the application's own pages");
    return;
  }
  // No exception crosses the bridge: it answers the call as a failure, and
  // what was thrown is written as one line.
  bool handled = false;
  try {
    if (command.rfind("plugin:", 0) == 0) {
      framework_call(from, answer, command, args);
      return;
    }
    if (spec_.command_handler) {
      CommandCall call{.name = command, .args = &args, .window_label = from.label_utf8(), .app = this,
                       .answer = &answer};
      handled = spec_.command_handler(call);
    }
  } catch (...) {
    const std::string what = describe_exception(std::current_exception());
    write_error_line("command " + command + ": " + what);
    answer.reject(what);
    return;
  }
  if (!handled) answer.reject("Command " + command + " not found");
}

Status QtApp::open_url_in_scope(const std::string& url) {
  if (url_in_scope(url, config_.page_grant.opener_scope)) return open_with_system(url);
  return error("Not allowed to open url " + url);
}

void QtApp::framework_call(PageBridge& from, CallAnswer& answer, const std::string& command, const Json& args) {
  const auto& grant = config_.page_grant;
  const bool known = contains(grant.commands, command) ||
                     std::any_of(std::begin(kWithheld), std::end(kWithheld), [&](const char* c) { return command == c; });
  if (!known) {
    answer.reject("Command " + command + " not found");
    return;
  }
  if (!contains(grant.windows, from.label_utf8()) || !contains(grant.commands, command)) {
    answer.reject(command + " not allowed by the page grant");
    return;
  }
  const std::string verb = command.substr(command.find('|') + 1);
  const std::string plugin = command.substr(7, command.find('|') - 7);
  auto settle = [&](const Status& s) {
    if (s) answer.resolve(nullptr);
    else answer.reject(s.error());
  };

  if (plugin == "event") {
    const std::string event = string_arg(args, "event");
    if (event.empty()) return answer.reject("an event name is required");
    const Json payload = args.contains("payload") ? args["payload"] : Json();
    if (verb == "listen") from.add_listened(event), answer.resolve(nullptr);
    else if (verb == "unlisten") from.remove_listened(event), answer.resolve(nullptr);
    else if (verb == "emit") settle(emit(event, payload));
    else settle(emit_to(string_arg(args, "target"), event, payload));
    return;
  }
  if (plugin == "app") {
    if (verb == "version") return answer.resolve(config_.identity.version);
    if (verb == "name") return answer.resolve(config_.identity.product_name);
    return answer.resolve(config_.identity.identifier);
  }
  if (plugin == "opener") {
    if (verb == "open_url") return settle(open_url_in_scope(string_arg(args, "url")));
    const QFileInfo item(QString::fromStdString(string_arg(args, "path")));
    if (!item.exists()) return answer.reject("no such file or folder: " + string_arg(args, "path"));
    return settle(open_with_system(item.absolutePath().toStdString()));
  }
  // Window queries and the attention request, on the named window or the caller's.
  std::string label = string_arg(args, "label");
  if (label.empty()) label = from.label_utf8();
  auto w = find(label);
  if (!w) return answer.reject("no window labelled \"" + label + "\"");
  auto flag = [&](const Result<bool>& r) {
    if (r) answer.resolve(*r);
    else answer.reject(r.error());
  };
  if (verb == "is_focused") return flag(w->is_focused());
  if (verb == "is_minimized") return flag(w->is_minimized());
  if (verb == "is_visible") return answer.resolve(w->is_visible());
  if (verb == "title") return answer.resolve(w->title().toStdString());
  if (verb == "scale_factor") return answer.resolve(w->view()->devicePixelRatioF());
  if (verb == "inner_size") {
    const qreal r = w->view()->devicePixelRatioF();
    return answer.resolve(Json{{"width", std::lround(w->view()->width() * r)}, {"height", std::lround(w->view()->height() * r)}});
  }
  if (verb == "outer_position") {
    const qreal r = w->view()->devicePixelRatioF();
    const QPoint p = w->view()->frameGeometry().topLeft();
    return answer.resolve(Json{{"x", std::lround(p.x() * r)}, {"y", std::lround(p.y() * r)}});
  }
  // request_user_attention: "critical", "informational" or null.
  std::optional<Attention> kind;
  const std::string value = string_arg(args, "value");
  if (value == "critical") kind = Attention::Critical;
  else if (value == "informational") kind = Attention::Informational;
  else if (args.contains("value") && !args["value"].is_null()) return answer.reject("unknown attention kind: " + value);
  settle(w->request_user_attention(kind));
}

}  // namespace kestova::host::qt
