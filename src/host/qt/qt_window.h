#pragma once
// One window of the configuration: a top-level web view with its page, its
// bridge and its channels, and the window operations in physical pixels.
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/context.h"
#include "host/qt/frame_channel.h"
#include "host/qt/page_bridge.h"
#include "host/qt/page_pull.h"
#include "host/window.h"

class QWebChannel;
class QWebEngineProfile;

namespace kestova::host::qt {

// Keeps the page on the application's own origin and creates no other
// page (new browsing contexts: NewWindowPolicy).
class AgentPage : public QWebEnginePage {
 public:
  AgentPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

bool is_own_origin(const QUrl& url);

class QtWindow final : public Window {
 public:
  struct Hooks {
    PageBridge::CallHandler on_call;
    std::function<void(const QUrl&)> opener;  // empty: in-page link handling off
    // Set: closing the window takes its page down (unload handlers run),
    // then this is called. Empty: closing only hides the window.
    std::function<void()> closed;
  };

  QtWindow(const WindowConfig& config, QWebEngineProfile* profile, Hooks hooks);
  ~QtWindow() override;

  const std::string& label() const override { return label_; }
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_position(PhysicalPosition position) override;
  Status set_size(PhysicalSize size) override;
  Status set_always_on_top(bool on_top) override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status unminimize() override;
  Status set_title(std::string_view title) override;
  Status request_user_attention(std::optional<Attention> kind) override;
  Result<bool> is_focused() override;
  Result<bool> is_minimized() override;

  // Loads the window's page; shows the window when the record says so.
  void start(const QUrl& base);

  PageBridge* bridge() const { return bridge_; }
  const std::shared_ptr<ChannelHub>& hub() const { return hub_; }
  PagePull* pull_point() const { return pull_; }  // null once the view is gone
  QWebEngineView* view() const { return view_; }
  bool shown_at_start() const { return config_.visible; }
  bool alive() const { return !view_.isNull(); }
  QString title() const;
  bool is_visible() const;

 private:
  Error gone() const { return error("the window \"" + label_ + "\" is gone"); }
  void after_show();
  void hold_back_picture();
  void poll_presented(std::uint64_t show);
  void take_down();
  QUrl own_page_url() const;
  std::uint32_t native_id() const;

  std::string label_;
  WindowConfig config_;
  QUrl base_;
  std::function<void()> closed_;
  bool taking_down_ = false;
  QPointer<QWebEngineView> view_;
  AgentPage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
  PageBridge* bridge_ = nullptr;
  QPointer<PagePull> pull_;  // owned by the view
  // The pull point's queue, held here too: senders and the window's end
  // still reach it after the view (and the pull point) are gone.
  std::shared_ptr<ChannelHub> hub_;
  bool ignore_cursor_ = false;
  bool on_top_ = false;
  std::optional<PhysicalPosition> position_;
  std::optional<PhysicalSize> size_;
  bool last_focus_ = false;
  std::uint64_t shows_ = 0;  // numbers the shows; a hide moves it on too
};

}  // namespace kestova::host::qt
