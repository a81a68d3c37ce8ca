/*
 * Serves as the Qt host's application object: it builds the configured windows, keeps them in a
 * list searched by label (only live ones count), and routes everything pages ask for. A page's
 * command call goes from the window's on_call hook into handle_call, which wraps it in a
 * BridgeAnswer and passes it to the host's own commands or to the application's command handler.
 * Events reach only the bridges that listen for them, and pulls reach the page whose bridge token
 * matches. URLs and paths leave through the system's URL handler.
 */
#include "host/qt/qt_app.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <cstdlib>
#include <exception>

#include "host/command_line.h"
#include "host/qt/framework_commands.h"
#include "host/qt/opener_scope.h"
#include "util/error_line.h"

namespace kestova::host::qt {
namespace {

// Answers one bridge call at most once; the QPointer goes null if the bridge is destroyed first,
// and the answer is then dropped.
class BridgeAnswer final : public CallAnswer {
 public:
  BridgeAnswer(PageBridge& bridge, std::uint64_t id) : bridge_(&bridge), id_(id) {}
  void resolve(const Json& value) override { finish(true, value); }
  void reject(const Json& failure) override { finish(false, failure); }

 private:
  void finish(bool ok, const Json& value) {
    // A second resolve or reject, such as a rejection after a handler already resolved and then
    // threw, is ignored.
    if (done_) return;
    done_ = true;
    if (bridge_) bridge_->answer(id_, ok, value);
  }
  QPointer<PageBridge> bridge_;
  std::uint64_t id_;
  bool done_ = false;
};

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
      // The Status is discarded, so a link the system cannot open fails silently.
      hooks.opener = [this](const QUrl& url) { (void)open_with_system(url.toString().toStdString()); };
    }
    // Closing the main window ends the application once its page is down.
    if (record.label == "main") hooks.closed = [] { QCoreApplication::quit(); };
    windows_.push_back(std::make_shared<QtWindow>(record, profile, std::move(hooks)));
  }
  // The windows shown at start load first; the hidden ones once the first
  // shown page has loaded: the pages share renderer processes and the
  // browser's main thread (which serves their assets), and the hidden ones
  // would otherwise hold up the page the user is waiting for.
  std::vector<std::shared_ptr<QtWindow>> later;
  std::shared_ptr<QtWindow> first_shown;
  for (auto& w : windows_) {
    if (!w->shown_at_start()) {
      later.push_back(w);
      continue;
    }
    w->start(base);
    if (!first_shown) first_shown = w;
  }
  // Weak pointers keep windows closed before the first load finishes from being started or kept
  // alive by this lambda.
  auto start_later = [base, later = std::vector<std::weak_ptr<QtWindow>>(later.begin(), later.end())] {
    for (const auto& weak : later) {
      if (auto w = weak.lock()) w->start(base);
    }
  };
  // With no shown window there is no load to wait for, and with no hidden one there is nothing to
  // wait with.
  if (!first_shown || later.empty()) {
    start_later();
    return;
  }
  // Fires once, on the first finished load, whether or not it succeeded; the connection dies with
  // the first view.
  QObject::connect(
      first_shown->view()->page(), &QWebEnginePage::loadFinished, first_shown->view(),
      [start_later](bool) { start_later(); }, Qt::SingleShotConnection);
}

void QtApp::destroy_windows() { windows_.clear(); }

std::shared_ptr<QtWindow> QtApp::window(std::string_view label) const {
  for (const auto& w : windows_) {
    // With duplicate labels, the first live window in creation order wins.
    if (w->label() == label && w->alive()) return w;
  }
  return nullptr;
}

std::shared_ptr<Window> QtApp::get_window(std::string_view label) { return window(label); }

Status QtApp::emit(std::string_view event, const Json& payload) {
  const std::string name(event);
  for (const auto& w : windows_) {
    // Succeeds even when no page listens.
    if (w->alive() && w->bridge()->listens(name)) w->bridge()->event(name, payload);
  }
  return {};
}

Status QtApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  auto w = window(label);
  if (!w) return error("no window labelled \"" + std::string(label) + "\"");
  const std::string name(event);
  if (w->bridge()->listens(name)) w->bridge()->event(name, payload);
  return {};
}

void QtApp::restart() {
  if (restart_) restart_();
  // Ends the process without destructors or atexit handlers, after the restart hook (if any) has
  // run.
  std::_Exit(0);
}

Status QtApp::open_with_system(std::string_view path_or_url) {
  const QString text = QString::fromUtf8(path_or_url.data(), static_cast<qsizetype>(path_or_url.size()));
  QUrl url;
  // An existing file or directory wins over URL parsing; a relative path is made absolute against
  // the current directory.
  if (QFileInfo::exists(text)) {
    url = QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
  } else {
    url = QUrl(text, QUrl::StrictMode);
    // Text without a scheme, such as "example.com", is refused rather than guessed.
    if (!url.isValid() || url.scheme().isEmpty())
      return error("\"" + text.toStdString() + "\" is neither a URL nor an existing path");
  }
  if (!QDesktopServices::openUrl(url))
    return error("no handler of the system could open \"" + text.toStdString() + "\"");
  return {};
}

Result<std::optional<UrlList>> QtApp::deep_link_current() {
  // args_[0] is the program, so only the arguments after it are searched for links.
  if (args_.empty()) return std::optional<UrlList>();
  return start_links(std::vector<std::string>(args_.begin() + 1, args_.end()), config_.deep_link_schemes);
}

void QtApp::deliver_open_urls(const UrlList& urls) {
  if (deep_link_handler_) deep_link_handler_(urls);
}

Result<std::shared_ptr<FrameChannel>> QtApp::channel_from_arg(const Json& value, std::string_view caller_label) {
  auto w = window(caller_label);
  if (!w) return error("no window labelled \"" + std::string(caller_label) + "\"");
  return w->hub()->open(value);
}

bool QtApp::pull(const std::string& token, bool wait, QWebEngineUrlRequestJob* job) {
  for (const auto& w : windows_) {
    // An empty request token never matches, even a bridge whose token is empty.
    if (w->alive() && !token.empty() && w->bridge()->token().toStdString() == token) {
      w->pull_point()->serve(job, wait);
      return true;
    }
  }
  return false;
}

void QtApp::handle_call(PageBridge& from, std::uint64_t id, const std::string& command, const Json& args) {
  BridgeAnswer answer(from, id);
  auto caller = window(from.label_utf8());
  // The bridge serves the application's own pages only.
  if (!caller || !is_own_origin(caller->view()->page()->url())) {
    answer.reject("commands are open only to the application's own pages");
    return;
  }
  // No exception crosses the bridge: it answers the call as a failure, and
  // what was thrown is written as one line.
  bool handled = false;
  try {
    // Host commands answer the call themselves, so nothing below may answer it again.
    if (command.rfind("plugin:", 0) == 0) {
      answer_framework_call(*this, from, answer, command, args);
      return;
    }
    if (spec_.command_handler) {
      CommandCall call{
          .name = command, .args = &args, .window_label = from.label_utf8(), .app = this, .answer = &answer};
      // The handler returns false for a command it does not know, which leads to the "not found"
      // rejection below.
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

}  // namespace kestova::host::qt
