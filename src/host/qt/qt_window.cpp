#include "host/qt/qt_window.h"

#include <QApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWindow>
#include <cmath>

#include "host/qt/asset_scheme.h"
#include "host/qt/new_window_policy.h"
#include "host/qt/xcb_ops.h"

namespace kestova::host::qt {
namespace {

QString fresh_token() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// Cancels, inside the page, every navigation of the document away from the
// application's own origin. The engine asks the host only about navigations
// that fetch something: about:blank, about:srcdoc and the like would commit
// without a word. It runs in a world of its own, which the page's scripts
// cannot reach.
QWebEngineScript own_origin_guard() {
  const QString own = QStringLiteral("%1://%2/").arg(QLatin1String(kScheme), QLatin1String(kOriginHost));
  QWebEngineScript script;
  script.setName(QStringLiteral("own-origin-guard"));
  script.setSourceCode(QStringLiteral("navigation.addEventListener('navigate', (e) => {"
                                      "  if (e.cancelable && !e.destination.url.startsWith('%1')) e.preventDefault();"
                                      "});")
                           .arg(own));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

// Turns a close request of the window (its close button, the window
// manager) into a call, instead of closing.
class CloseWatch : public QObject {
 public:
  CloseWatch(QWidget* widget, std::function<void()> requested) : QObject(widget), requested_(std::move(requested)) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    requested_();
    return true;
  }

 private:
  std::function<void()> requested_;
};

// How long a page has to run its unload handlers, and how long their last
// messages have to leave the engine after it has.
constexpr int kTakeDownMs = 3000;
constexpr int kFlushMs = 300;

// Reports the window's focus changes to its page, once per change.
class FocusWatch : public QObject {
 public:
  FocusWatch(QWidget* widget, std::function<void(bool)> changed)
      : QObject(widget), widget_(widget), changed_(std::move(changed)) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ActivationChange) {
      const bool now = widget_->isActiveWindow();
      if (now != last_) {
        last_ = now;
        changed_(now);
      }
    }
    return false;
  }

 private:
  QWidget* widget_;
  std::function<void(bool)> changed_;
  bool last_ = false;
};

// How often a window shown again asks its page whether it has rendered
// since the show, and how many animation frames count as that. The probe
// reaches the page after everything the host sent it before the show (the
// overlay's clear among them), so the first frame it counts shows the page
// as it was then at the latest; by the start of the third the engine has
// handed that frame on to the view.
constexpr int kPresentedPollMs = 16;
constexpr int kPresentedFrames = 3;

QString presented_probe(std::uint64_t show) {
  return QStringLiteral(
             "(() => {"
             "  const w = window;"
             "  if (w.__kestovaShow !== %1) {"
             "    w.__kestovaShow = %1; w.__kestovaPresented = false;"
             "    let left = %2;"
             "    const tick = () => { if (--left === 0) { if (w.__kestovaShow === %1) w.__kestovaPresented = true; }"
             "                         else requestAnimationFrame(tick); };"
             "    requestAnimationFrame(tick);"
             "  }"
             "  return w.__kestovaPresented === true;"
             "})()")
      .arg(show)
      .arg(kPresentedFrames);
}

// The scene that shows the engine's pictures in the view, once the page
// has its first one.
QQuickItem* picture_layer(QWebEngineView* view) {
  auto* surface = qobject_cast<QQuickWidget*>(view->focusProxy());
  return surface ? surface->quickWindow()->contentItem() : nullptr;
}

}  // namespace

bool is_own_origin(const QUrl& url) { return url.scheme() == kScheme && url.host() == kOriginHost; }

AgentPage::AgentPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool AgentPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  // Only the application's own pages ever load; everything else is refused.
  return is_own_origin(url);
}

QWebEnginePage* AgentPage::createWindow(WebWindowType) {
  return nullptr;  // never a page for a new browsing context (NewWindowPolicy)
}

QtWindow::QtWindow(const WindowConfig& config, QWebEngineProfile* profile, Hooks hooks)
    : label_(config.label), config_(config), on_top_(config.always_on_top) {
  view_ = new QWebEngineView();
  page_ = new AgentPage(profile, view_);
  view_->setPage(page_);
  new NewWindowPolicy(page_, hooks.opener);
  page_->scripts().insert(own_origin_guard());

  Qt::WindowFlags flags = Qt::Window;
  if (!config.decorations) flags |= Qt::FramelessWindowHint;
  if (config.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (!config.shadow) flags |= Qt::NoDropShadowWindowHint;
  view_->setWindowFlags(flags);
  if (config.transparent) {
    view_->setAttribute(Qt::WA_TranslucentBackground);
    page_->setBackgroundColor(Qt::transparent);
  }
  if (!config.focus) view_->setAttribute(Qt::WA_ShowWithoutActivating);
  view_->setWindowTitle(QString::fromStdString(config.title));
  const QSize logical(static_cast<int>(std::lround(config.width)), static_cast<int>(std::lround(config.height)));
  if (config.resizable) view_->resize(logical);
  else view_->setFixedSize(logical);

  // The bridge lives as long as the view, which this window owns.
  // A notice has no answer: a channel past the page's bound is not made, and
  // passing it is refused like any channel the page did not make.
  bridge_ = new PageBridge(
      label_, fresh_token(), hooks.on_call, [this](std::uint32_t id) { (void)hub_->created(id); }, view_);
  bridge_->on_channel_closed([this](std::uint32_t id) { hub_->closed(id); });
  pull_ = new PagePull(
      [bridge = QPointer<PageBridge>(bridge_)] {
        if (bridge) bridge->channels_ready();
      },
      view_);
  hub_ = pull_->hub();
  channel_ = new QWebChannel(view_);
  channel_->registerObject(QStringLiteral("bridge"), bridge_);
  page_->setWebChannel(channel_);

  // Should a document of another origin commit all the same, the window's
  // own page comes back.
  QObject::connect(page_, &QWebEnginePage::urlChanged, page_, [this](const QUrl& url) {
    if (!url.isEmpty() && !is_own_origin(url)) page_->load(own_page_url());
  });
  // A new load is a new page: its channels and listened events are gone.
  QObject::connect(page_, &QWebEnginePage::loadStarted, bridge_, [this] {
    hub_->reset();
    pull_->drop_waiting();
    bridge_->reset();
  });
  new FocusWatch(view_, [this](bool focused) {
    if (bridge_) bridge_->focus_changed(focused);
  });
  QObject::connect(view_, &QObject::destroyed, [hub = hub_] { hub->close(); });
  if (hooks.closed) {
    closed_ = std::move(hooks.closed);
    new CloseWatch(view_, [this] { take_down(); });
  }
  view_->winId();  // the native window exists from creation on
}

QtWindow::~QtWindow() {
  hub_->close();
  delete view_.data();
}

void QtWindow::start(const QUrl& base) {
  base_ = base;
  page_->load(own_page_url());
  if (config_.visible) (void)show();
}

void QtWindow::take_down() {
  if (taking_down_) return;
  taking_down_ = true;
  view_->hide();
  // The engine closes a page as a browser closes a tab: beforeunload, then
  // pagehide and unload in the page, then windowCloseRequested. A page that
  // does not get there in time is left behind all the same.
  auto finish = [this, done = std::make_shared<bool>(false)](int delay_ms) {
    if (*done) return;
    *done = true;
    QTimer::singleShot(delay_ms, qApp, [closed = closed_] { closed(); });
  };
  QObject::connect(page_, &QWebEnginePage::windowCloseRequested, page_, [finish] { finish(kFlushMs); });
  QTimer::singleShot(kTakeDownMs, page_, [finish] { finish(0); });
  page_->triggerAction(QWebEnginePage::RequestClose);
}

QUrl QtWindow::own_page_url() const { return base_.resolved(QUrl(QString::fromStdString(config_.url))); }

std::uint32_t QtWindow::native_id() const { return static_cast<std::uint32_t>(view_->winId()); }

QString QtWindow::title() const { return view_ ? view_->windowTitle() : QString(); }
bool QtWindow::is_visible() const { return view_ && view_->isVisible(); }

Status QtWindow::set_ignore_cursor_events(bool ignore) {
  if (!view_) return gone();
  ignore_cursor_ = ignore;
  view_->windowHandle()->setFlag(Qt::WindowTransparentForInput, ignore);
  return {};
}

Status QtWindow::set_position(PhysicalPosition position) {
  if (!view_) return gone();
  const qreal ratio = view_->windowHandle()->devicePixelRatio();
  view_->move(
      QPoint(static_cast<int>(std::lround(position.x / ratio)), static_cast<int>(std::lround(position.y / ratio))));
  position_ = position;
  // Qt's logical placement can land a pixel off at other scale factors; the
  // window's own request is exact. Decorated windows are left to Qt, which
  // places their frame.
  if (!config_.decorations && xcb::available()) xcb::move(native_id(), position.x, position.y);
  return {};
}

Status QtWindow::set_size(PhysicalSize size) {
  if (!view_) return gone();
  if (size.width == 0 || size.height == 0) return error("a window size must be at least 1 × 1");
  const qreal ratio = view_->windowHandle()->devicePixelRatio();
  const QSize logical(std::max(1, static_cast<int>(std::lround(size.width / ratio))),
                      std::max(1, static_cast<int>(std::lround(size.height / ratio))));
  if (config_.resizable) view_->resize(logical);
  else view_->setFixedSize(logical);
  size_ = size;
  if (xcb::available()) xcb::resize(native_id(), size.width, size.height);
  return {};
}

Status QtWindow::set_always_on_top(bool on_top) {
  if (!view_) return gone();
  // The window's own flag: QWidget::setWindowFlag would hide the window.
  view_->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, on_top);
  on_top_ = on_top;
  if (xcb::available() && view_->isVisible()) xcb::set_wm_state(native_id(), "_NET_WM_STATE_ABOVE", on_top);
  return {};
}

void QtWindow::after_show() {
  if (!xcb::available()) return;
  const auto id = native_id();
  // Qt rewrites the window-manager state and the input shape when it maps a
  // window; put back what the record and the commands asked for.
  if (config_.skip_taskbar) {
    xcb::set_wm_state(id, "_NET_WM_STATE_SKIP_TASKBAR", true);
    xcb::set_wm_state(id, "_NET_WM_STATE_SKIP_PAGER", true);
  }
  if (ignore_cursor_) {
    view_->windowHandle()->setFlag(Qt::WindowTransparentForInput, false);
    view_->windowHandle()->setFlag(Qt::WindowTransparentForInput, true);
  }
  if (position_ && !config_.decorations) xcb::move(id, position_->x, position_->y);
  if (size_) xcb::resize(id, size_->width, size_->height);
  xcb::flush();
}

// A hidden view keeps the last picture the engine gave it and, shown again,
// draws it at once, before the engine has rendered anew: what the page
// changed just before the hide (the overlay's clear) would flash by in its
// old state. So hide() leaves the page visible to the engine, which renders
// such a change into the hidden view, and a show holds the picture back
// (the view draws nothing, so a transparent window shows what lies beneath)
// until the page has rendered since the show; the engine's visibility is
// not touched meanwhile, so the page goes on rendering.
void QtWindow::hold_back_picture() {
  QQuickItem* layer = picture_layer(view_);
  if (!layer) return;  // no picture yet: nothing old to show
  layer->setOpacity(0);
  poll_presented(++shows_);
}

void QtWindow::poll_presented(std::uint64_t show) {
  if (!view_ || show != shows_) return;
  page_->runJavaScript(presented_probe(show), QWebEngineScript::ApplicationWorld,
                       [this, view = QPointer<QWebEngineView>(view_), show](const QVariant& presented) {
                         if (!view || show != shows_) return;
                         if (!presented.toBool()) {
                           QTimer::singleShot(kPresentedPollMs, view, [this, show] { poll_presented(show); });
                           return;
                         }
                         // The view takes the engine's newest picture when it
                         // draws the layer again.
                         if (QQuickItem* layer = picture_layer(view)) layer->setOpacity(1);
                       });
}

Status QtWindow::show() {
  if (!view_) return gone();
  if (!view_->isVisible()) hold_back_picture();
  view_->show();
  // Without a window manager nothing keeps an always-on-top window above
  // the others; raising it when it is shown comes closest.
  if (on_top_) view_->raise();
  after_show();
  return {};
}

Status QtWindow::hide() {
  if (!view_) return gone();
  ++shows_;  // a show still waiting for its page's picture is over
  view_->hide();
  // The page stays visible to the engine, which goes on rendering what the
  // page changes (the overlay's clear) into the hidden view; a page that
  // changes nothing renders nothing.
  page_->setVisible(true);
  return {};
}

Status QtWindow::set_focus() {
  if (!view_) return gone();
  view_->raise();
  view_->activateWindow();
  view_->windowHandle()->requestActivate();
  return {};
}

Status QtWindow::unminimize() {
  if (!view_) return gone();
  if (view_->windowState() & Qt::WindowMinimized) {
    view_->setWindowState(view_->windowState() & ~Qt::WindowMinimized);
    if (view_->isVisible()) view_->showNormal();
  }
  return {};
}

Status QtWindow::set_title(std::string_view title) {
  if (!view_) return gone();
  view_->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  return {};
}

Status QtWindow::request_user_attention(std::optional<Attention> kind) {
  if (!view_) return gone();
  if (!xcb::available()) {
    if (kind) QApplication::alert(view_, 0);
    return {};
  }
  // Critical asks until the window comes to the front; informational is the
  // same request on this platform; no kind withdraws it.
  const bool on = kind.has_value();
  xcb::set_wm_state(native_id(), "_NET_WM_STATE_DEMANDS_ATTENTION", on);
  xcb::set_urgency(native_id(), on);
  xcb::flush();  // without it the request shows seconds late
  return {};
}

Result<bool> QtWindow::is_focused() {
  if (!view_) return gone();
  return view_->isActiveWindow();
}

Result<bool> QtWindow::is_minimized() {
  if (!view_) return gone();
  return (view_->windowState() & Qt::WindowMinimized) != 0;
}

}  // namespace kestova::host::qt
